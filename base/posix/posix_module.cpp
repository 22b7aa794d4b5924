#include <dlfcn.h>

#include "base/module.h"

void* libraryModuleHandle = nullptr;

namespace {
// Any address inside this module tells dladdr which file it came from.
void moduleAnchor() {}
} // namespace

bool keepModuleLoaded() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&moduleAnchor), &info) || !info.dli_fname) return false;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_LOCAL) != nullptr;
}

void* currentModuleHandle() {
    if (libraryModuleHandle) return libraryModuleHandle;
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&moduleAnchor), &info) && info.dli_fname) {
        // RTLD_NOLOAD still counts a reference: give it back at once.
        if (void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(handle);
            return handle;
        }
    }
    return dlopen(nullptr, RTLD_NOW);
}

void releaseModule(void* module) {
    if (module) dlclose(module);
}

// The native build has no windows.
int visibleWindowProbe(void*, std::intptr_t) { return 1; }

bool currentThreadHasVisibleWindow() { return false; }
