/*
 * Builds the file's state from two queries on the open handle, because only FILE_BASIC_INFO
 * carries the change time; if either fails, there is no state.
 */
#include <io.h>
#include <windows.h>

#include "host/reading/file_state.h"

namespace tavix::host {

std::optional<FileState> state_of(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    // Widened before the shift, which a 32-bit DWORD could not hold: high 1, low 2 give
    // 4294967298.
    const auto joined = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
    return FileState{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
                     joined(info.nFileSizeHigh, info.nFileSizeLow), basic.LastWriteTime.QuadPart,
                     basic.ChangeTime.QuadPart};
}

}  // namespace tavix::host
