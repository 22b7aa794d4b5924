// The library's own module and its lifetime.
#pragma once
#include <cstdint>

// Set by the library's entry point on load; resources, version resource and
// window classes use it, falling back to the process's main module when null.
extern void* libraryModuleHandle;

// Loads the library once more by its own path, so that it stays loaded until
// one matching release by whoever received one of its objects.
bool keepModuleLoaded();

// This library's handle as releaseModule takes it: the handle stored at load,
// else the one the loader gives for this module (the main program's when it
// is not a loadable module). Valid while the module stays loaded.
void* currentModuleHandle();
// Gives back one reference of a module (one keepModuleLoaded); null is ignored.
void releaseModule(void* module);

// Window-enumeration callback: stops at the first visible window and sets the
// int flag that userFlag points to. Matches the system's enumeration callback.
int visibleWindowProbe(void* window, std::intptr_t userFlag);

// True when the calling thread owns a visible window (uses visibleWindowProbe).
bool currentThreadHasVisibleWindow();
