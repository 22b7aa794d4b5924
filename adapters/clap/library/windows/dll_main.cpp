#include <windows.h>

#include "adapters/clap/clap_entry.h"

// The module handle is taken from the plug-in path in the first init; here
// only newly attached threads are seen.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_THREAD_ATTACH) clapThreadAttached();
    return TRUE;
}
