/*
 * Implements the test helpers with POSIX calls and std::filesystem. A static object makes a
 * private folder and points the environment variables for home, configuration and settings into it
 * before main runs; the temporary folders of the tests lie below it and go with it at exit. The
 * tests write paths with backslashes, so helpers that work on test files translate them first.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/platform_test_support.h"

namespace testplatform {

namespace {

// Works on its own copy: "/tmp/x\\a" becomes "/tmp/x/a" and the caller's string stays as it was.
std::string posixPath(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Every run gets its own home, configuration and settings folders, so that
// no test reaches the real ones.
struct NativeTestEnvironment {
    std::string root;
    NativeTestEnvironment() {
        // A writable array, because mkdtemp replaces the six X in place.
        char pattern[] = "/tmp/mt-base-tests-XXXXXX";
        root = mkdtemp(pattern);
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
        setenv("MT_SETTINGS_DIR", (root + "/settings").c_str(), 1);
        std::filesystem::create_directories(root + "/home/Documents");
        std::filesystem::create_directories(root + "/home/.config");
    }
    ~NativeTestEnvironment() {
        // The overload with an error code does not throw on file system errors, which would end
        // the program if it happened in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};
NativeTestEnvironment environment;

} // namespace

std::string makeTempFolder() {
    std::string pattern = environment.root + "/tmp-XXXXXX";
    // On success pattern itself holds the final name; on failure the empty string makes the
    // caller's check fail.
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(posixPath(path), ignored);
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(posixPath(path), std::ios::binary | std::ios::trunc);
    return bool(file.write(bytes.data(), std::streamsize(bytes.size())));
}

bool setModificationTime(const std::string& path, int64_t secondsSince1970) {
    timespec times[2];
    // Entry 0 is the access time and entry 1 the modification time. Both get whole seconds, so a
    // test can compare for equality.
    times[0].tv_sec = time_t(secondsSince1970);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return utimensat(AT_FDCWD, posixPath(path).c_str(), times, 0) == 0;
}

std::string testModulePath() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no terminating zero, so the length comes from its result. If it fails the path
    // is empty, rfind gives npos, npos + 1 wraps to 0, and the bare module name remains.
    std::string path(exe, n > 0 ? std::size_t(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "mt_test_module.so";
}

void* loadModule(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void unloadModule(void* module) { dlclose(module); }

bool moduleIsLoaded(const std::string& path) {
    // RTLD_NOLOAD gives a handle only if the module is already loaded, but that handle counts as
    // one more reference and has to be closed again.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module) dlclose(module);
    return module != nullptr;
}

void* moduleSymbol(void* module, const char* name) { return dlsym(module, name); }

void deleteSettingsKey(const std::string& keyPath) {
    removeTree(std::string(std::getenv("MT_SETTINGS_DIR")) + "/HKEY_CURRENT_USER/" + keyPath);
}

// The block's name carries the process id, so this works only from the process that made it.
void releaseSharedMemory(const std::string& name) { shm_unlink(("/" + name + "." + std::to_string(getpid())).c_str()); }

// Nothing has to be loaded here, so ok() is true at once and the destructor has nothing to undo.
ScopedTestLibrary::ScopedTestLibrary() : loaded(true) {}
ScopedTestLibrary::~ScopedTestLibrary() {}

} // namespace testplatform
