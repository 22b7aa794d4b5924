/*
 * Gives the running program's own path in UTF-8, read as UTF-16 from Windows.
 */
#include <windows.h>

#include "base/strings.h"
#include "../clap_test_support.h"

std::string clapTestProgramPath() {
    wchar_t name[1024] = {};
    const DWORD n = GetModuleFileNameW(nullptr, name, 1024);
    return utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(name), n));
}
