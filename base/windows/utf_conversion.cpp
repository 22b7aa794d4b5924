/*
 * Converts between UTF-8 and UTF-16 with two system calls each way, the first to measure and the
 * second to fill. Text ends at its first NUL, and empty, oversized or failed input gives an empty
 * string, so callers cannot tell a failure from empty text.
 */
#include "base/strings.h"

#include <windows.h>

#include <climits>

// The system's own UTF-8 conversion (no flags), so that names reach the
// operating system exactly as it would convert them itself.

std::u16string utf8ToUtf16(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    // The length is passed explicitly, so no terminator is counted: the two bytes of "é" need one
    // unit.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    const int written = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
    if (written <= 0) return {};
    return std::u16string(wide.begin(), wide.begin() + written);
}

std::string utf16ToUtf8(std::u16string_view text) {
    text = text.substr(0, text.find(u'\0'));
    if (text.empty() || text.size() > INT_MAX) return {};
    // wchar_t is 16 bits on Windows, so this copies unit for unit.
    const std::wstring wide(text.begin(), text.end());
    const int length = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string out(static_cast<std::size_t>(needed), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), needed, nullptr, nullptr);
    if (written <= 0) return {};
    out.resize(static_cast<std::size_t>(written));
    return out;
}
