// Module entry on Windows.  Process attach sets the loading thread's x87
// control to the model's; thread attach and detach and process detach have
// nothing of the library's own to do.
#include <windows.h>

#include "fp_control.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) tavix::set_model_x87_control();
    return TRUE;
}
