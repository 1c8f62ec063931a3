// The host side of the export tests: loads the built library the way a host
// program does and resolves its exports by name.
#pragma once

#include <string>

class HostLibrary {
public:
    explicit HostLibrary(const char* path);
    ~HostLibrary();
    HostLibrary(const HostLibrary&) = delete;
    HostLibrary& operator=(const HostLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    void* resolve(const std::string& name) const;

    // The name a host imports: decorated (Name@bytes) in the Windows DLL,
    // plain in the ELF library.
    static std::string import_name(const char* name, int argumentBytes);
    // The other spelling, which must not resolve.
    static std::string foreign_name(const char* name, int argumentBytes);

private:
    void* handle_;
};
