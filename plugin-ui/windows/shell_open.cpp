#include "plugin-ui/shell_open.h"

#include <windows.h>

#include <shellapi.h>

#include "base/strings.h"

void openWithShell(const std::string& target) {
    const std::u16string text = utf8ToUtf16(target);
    if (text.empty()) return;
    const std::wstring wide(text.begin(), text.end());
    // Default verb, normal window; the shell reports its own failures.
    ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
