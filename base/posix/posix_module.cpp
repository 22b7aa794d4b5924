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

// The native build has no windows.
int visibleWindowProbe(void*, std::intptr_t) { return 1; }

bool currentThreadHasVisibleWindow() { return false; }
