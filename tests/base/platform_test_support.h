// Platform helpers of the base library's tests; implemented in
// tests/base/windows and tests/base/posix.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace testplatform {

// A new empty folder under the system's temporary folder (no trailing separator).
std::string makeTempFolder();
void removeTree(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
bool setModificationTime(const std::string& path, int64_t secondsSince1970);

// The second test module, built beside the test program.
std::string testModulePath();
void* loadModule(const std::string& path);
void unloadModule(void* module);
bool moduleIsLoaded(const std::string& path);
void* moduleSymbol(void* module, const char* name);

// Removes a settings key and everything below it (HKEY_CURRENT_USER).
void deleteSettingsKey(const std::string& keyPath);
// Removes a block made by createProcessSharedMemory where it outlives the process.
void releaseSharedMemory(const std::string& name);

// Makes the test module the library whose resources are read, for its lifetime
// (Windows); the native build's resources do not depend on a module.
class ScopedTestLibrary {
public:
    ScopedTestLibrary();
    ~ScopedTestLibrary();
    bool ok() const { return loaded; }

private:
    void* module = nullptr;
    void* previous = nullptr;
    bool loaded = false;
};

} // namespace testplatform
