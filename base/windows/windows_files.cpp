#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/module.h"
#include "base/settings.h"
#include "base/strings.h"

namespace files_detail {
bool moduleResourceBytes(const std::string& name, const void*& data, std::size_t& size);
}

namespace {

std::wstring wide(const std::string& utf8) {
    const std::u16string text = utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string narrow(const wchar_t* text) { return utf16ToUtf8(reinterpret_cast<const char16_t*>(text)); }

HMODULE ownModule() {
    return libraryModuleHandle ? static_cast<HMODULE>(libraryModuleHandle) : GetModuleHandleW(nullptr);
}

bool shellFolder(int which, std::string& out) {
    wchar_t path[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, which, nullptr, 0, path)) || !path[0]) return false;
    out = narrow(path);
    return true;
}

} // namespace

bool folderExists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool files_detail::createFolder(const std::string& path) { return CreateDirectoryW(wide(path).c_str(), nullptr) != 0; }

std::string documentsFolder() {
    std::string folder;
    return shellFolder(CSIDL_PERSONAL, folder) ? folder : std::string("C:\\My Documents");
}

std::string roamingAppDataFolder() {
    std::string folder;
    if (shellFolder(CSIDL_APPDATA, folder)) return folder;
    RegistryReader reader("Software\\Microsoft\\Windows\\CurrentVersion", RegistryRoot::LocalMachine);
    folder = reader.serializeString("ProgramFilesDir", std::string(), std::string());
    return folder.empty() ? std::string("C:\\Program Files") : folder;
}

std::iostream* openFileStream(const std::string& utf8Path, std::ios::openmode mode) {
    // libstdc++ opens wide paths with _wfopen, which shares the file with
    // other readers and writers; text mode gives CR LF line ends. Reading is
    // always untranslated, as on POSIX: stream positions of translated reads
    // are off by the CRs already buffered, which breaks readers that seek
    // back to a line, and readTextLine ends lines at CR LF anyway.
    if ((mode & std::ios::in) && !(mode & (std::ios::out | std::ios::app))) mode |= std::ios::binary;
    auto* stream = new std::fstream();
    const std::u16string path = utf8ToUtf16(utf8Path);
    if (path.empty())
        stream->setstate(std::ios::failbit);
    else
        stream->open(std::filesystem::path(std::wstring(path.begin(), path.end())), mode);
    return stream;
}

void* findModuleResource(const std::string& name) {
    return FindResourceW(ownModule(), wide(stripExtension(name)).c_str(), MAKEINTRESOURCEW(10));
}

bool files_detail::moduleResourceBytes(const std::string& name, const void*& data, std::size_t& size) {
    HRSRC resource = static_cast<HRSRC>(findModuleResource(name));
    if (!resource) return false;
    HGLOBAL loaded = LoadResource(ownModule(), resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return false;
    data = bytes;
    size = SizeofResource(ownModule(), resource);
    return true;
}

void* createProcessSharedMemory(const std::string& name, std::size_t size) {
    const std::string fullName = name + "." + std::to_string(GetCurrentProcessId());
    const unsigned long long bytes = size;
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, DWORD(bytes >> 32),
                                        DWORD(bytes & 0xFFFFFFFFu), wide(fullName).c_str());
    if (!mapping) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (!view) CloseHandle(mapping);
    // On success the mapping stays open for the life of the process.
    return view;
}
