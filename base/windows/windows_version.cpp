/*
 * Looks up one string in a file's version resource. The index picks the string's name, the file's
 * own translation entry picks the table, and the text found is returned as UTF-8. Every failure on
 * the way gives an empty string.
 */
#include <windows.h>

#include <cwchar>
#include <vector>

#include "base/module.h"
#include "base/strings.h"
#include "base/version_info.h"

namespace {

// The order must match VersionInfo::StringIndex, since the enum value is used directly as the
// index.
const wchar_t* const stringNames[] = {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright",
                                      L"ProductName", L"ProductVersion",  L"Comments"};

std::wstring hex4(unsigned value) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring text(4, L'0');
    // Fills from the last digit backwards, keeping leading zeros: 0x0409 gives "0409".
    for (int i = 3; i >= 0; --i, value >>= 4) text[i] = digits[value & 0xF];
    return text;
}

} // namespace

std::string VersionInfo::readVersionString(int index, const std::string& path) {
    if (index < 0 || index >= int(sizeof stringNames / sizeof stringNames[0])) return std::string();
    std::wstring file;
    if (!path.empty()) {
        const std::u16string wide = utf8ToUtf16(path);
        file.assign(wide.begin(), wide.end());
    } else {
        HMODULE module = libraryModuleHandle ? static_cast<HMODULE>(libraryModuleHandle) : GetModuleHandleW(nullptr);
        wchar_t name[261] = {};
        if (!GetModuleFileNameW(module, name, 260)) return std::string();
        file = name;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return std::string();
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return std::string();

    void* translation = nullptr;
    UINT length = 0;
    // Four bytes hold one pair of words, language and code page; only the first pair is used.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation, &length) || length < 4)
        return std::string();
    const WORD* words = static_cast<const WORD*>(translation);
    const std::wstring name = stringNames[index];

    void* value = nullptr;
    // The words 0x0409 and 0x04B0 with ProductName give \StringFileInfo\040904b0\ProductName.
    std::wstring query = L"\\StringFileInfo\\" + hex4(words[0]) + hex4(words[1]) + L"\\" + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length)) {
        // Some files keep their strings under another table than the one they announce, so one
        // fixed table is tried as well.
        query = L"\\StringFileInfo\\040904E4\\" + name;
        if (!VerQueryValueW(block.data(), query.c_str(), &value, &length)) return std::string();
    }
    const wchar_t* text = static_cast<const wchar_t*>(value);
    // The value points into block and its length may count the terminator, so the text is cut at
    // the first NUL and copied before block goes.
    const std::size_t units = text ? wcsnlen(text, length) : 0;
    return utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(text), units));
}
