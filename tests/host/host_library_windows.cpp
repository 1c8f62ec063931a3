/*
 * Loads the DLL with LoadLibraryA and finds exports with GetProcAddress; a host imports the
 * decorated Name@bytes here, so the plain spelling is the one that must not resolve.
 */
#include <windows.h>

#include "host_library.h"

HostLibrary::HostLibrary(const char* path) : handle_(LoadLibraryA(path)) {}
HostLibrary::~HostLibrary() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}
void* HostLibrary::resolve(const std::string& name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name.c_str()));
}
std::string HostLibrary::import_name(const char* name, int argumentBytes) {
    return std::string(name) + "@" + std::to_string(argumentBytes);
}
std::string HostLibrary::foreign_name(const char* name, int) { return name; }
