/*
 * Loads the library with dlopen and finds exports with dlsym; names are plain here, so the
 * decorated spelling is the one that must not resolve.
 */
#include <dlfcn.h>

#include "host_library.h"

HostLibrary::HostLibrary(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
HostLibrary::~HostLibrary() {
    if (handle_) dlclose(handle_);
}
void* HostLibrary::resolve(const std::string& name) const { return dlsym(handle_, name.c_str()); }
std::string HostLibrary::import_name(const char* name, int) { return name; }
std::string HostLibrary::foreign_name(const char* name, int argumentBytes) {
    return std::string(name) + "@" + std::to_string(argumentBytes);
}
