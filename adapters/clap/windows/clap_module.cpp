/*
 * Finds an already loaded module by its UTF-8 path, without adding a reference to it.
 */
#include <windows.h>

#include "adapters/clap/clap_entry.h"
#include "base/strings.h"

void* loadedModuleAtPath(const std::string& utf8Path) {
    if (utf8Path.empty()) return nullptr;
    const std::u16string wide = utf8ToUtf16(utf8Path);
    return GetModuleHandleW(reinterpret_cast<const wchar_t*>(wide.c_str()));
}
