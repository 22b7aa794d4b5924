// The AAX library's Windows entry point.
#include <windows.h>

#include "adapters/aax/aax_registration.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    return aaxDllMain(module, reason) ? TRUE : FALSE;
}
