/*
 * Loads a library from a UTF-8 path, looks up its exports and releases it, carrying the Windows
 * module handle between the calls as a plain void pointer.
 */
#include <windows.h>

#include <string>

#include "clap_host.h"

namespace claphost {

namespace {
std::wstring wide(const std::string& text) {
    // Length -1 makes the count include the terminator, so "abc" gives 4 and pop_back later trims
    // it to 3; a failed conversion gives 0 and an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    if (!out.empty()) out.pop_back();
    return out;
}
} // namespace

void* openModule(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryW(wide(path).c_str());
    if (!module) error = "cannot load the library (error " + std::to_string(GetLastError()) + ")";
    return module;
}

void* moduleSymbol(void* module, const char* name) {
    return module ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)) : nullptr;
}

void closeModule(void* module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

} // namespace claphost
