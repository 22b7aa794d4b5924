// Stands in for the program the system opens a document with: writes the
// path it was handed, as UTF-8, into "<path>.opened" next to it.
#include <windows.h>
#include <shellapi.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 2) return 1;
    const std::wstring document = arguments[1];
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, document.c_str(), int(document.size()), nullptr, 0, nullptr, nullptr);
    std::string text(std::size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, document.c_str(), int(document.size()), text.data(), bytes, nullptr, nullptr);
    LocalFree(arguments);
    // Written under another name and renamed, so a reader never sees half a file.
    const std::wstring marker = document + L".opened";
    const std::wstring partial = marker + L".part";
    HANDLE file =
        CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != text.size()) return 3;
    return MoveFileExW(partial.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
