/*
 * Finds modules beside the running executable and loads, searches and unloads them through the
 * dynamic linker, passing them around as untyped handles.
 */
#include <dlfcn.h>
#include <unistd.h>

#include "framework/registry_loader.h"

namespace registrytest {

std::string modulePath(const std::string& baseName) {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + baseName + ".so";
}

// Local loading keeps each module's statics its own.
void* load(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void unload(void* module) {
    if (module) dlclose(module);
}
bool isLoaded(const std::string& path) {
    // RTLD_NOLOAD loads nothing, but finding the module still adds a reference, which the dlclose
    // below gives back.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (module) dlclose(module);
    return module != nullptr;
}
void* symbol(void* module, const char* name) { return dlsym(module, name); }
std::string loadError() {
    const char* e = dlerror();
    return e ? e : "";
}

} // namespace registrytest
