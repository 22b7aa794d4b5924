#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "adapters/clap/clap_entry.h"
#include "base/posix/posix_paths.h"

namespace {
std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}
} // namespace

void* loadedModuleAtPath(const std::string& utf8Path) {
    const std::string path = toPosixPath(utf8Path);
    if (path.empty()) return nullptr;
    // RTLD_NOLOAD still counts a reference: give it back at once.
    if (void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        dlclose(handle);
        return handle;
    }
    // The main program is loaded without a name the loader can match.
    const std::string self = canonical("/proc/self/exe");
    if (!self.empty() && canonical(path) == self) return dlopen(nullptr, RTLD_LAZY);
    return nullptr;
}
