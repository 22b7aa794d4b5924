/*
 * Implements the host's library loading on dlopen; a handle from openModule serves moduleSymbol
 * until closeModule releases it.
 */
#include <dlfcn.h>

#include "clap_host.h"

namespace claphost {

void* openModule(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first
    // call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        error = why ? why : "cannot load the library";
    }
    return module;
}

void* moduleSymbol(void* module, const char* name) { return module ? dlsym(module, name) : nullptr; }

void closeModule(void* module) {
    if (module) dlclose(module);
}

} // namespace claphost
