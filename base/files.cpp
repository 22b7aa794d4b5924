/*
 * Takes paths apart as plain text, creates folder chains, reads whole files and looks up
 * resources. Resource lookups try one mutex-guarded map of registered blocks and turn to the
 * module's own data only on a miss. The map holds borrowed pointers and the mutex covers only the
 * map, so a block must stay valid until openResourceStream has finished copying it.
 */
#include "base/files.h"

#include <istream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

namespace files_detail {
// The library's own RCDATA bytes; the platform layers implement it.
bool moduleResourceBytes(const std::string& name, const void*& data, std::size_t& size);
} // namespace files_detail

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t lastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

std::string fileNamePart(const std::string& path) {
    const auto sep = lastSeparator(path);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

struct MemoryResource {
    const void* data;
    std::size_t size;
};

struct MemoryResources {
    std::mutex mutex;
    std::map<std::string, MemoryResource> byName;
};

// Built on first use, so registration also works from the initialisers of other static objects.
MemoryResources& memoryResources() {
    static MemoryResources resources;
    return resources;
}

bool findMemoryResource(const std::string& name, MemoryResource& out) {
    auto& resources = memoryResources();
    std::lock_guard<std::mutex> guard(resources.mutex);
    const auto it = resources.byName.find(name);
    if (it == resources.byName.end()) return false;
    out = it->second;
    return true;
}

} // namespace

// An empty folder adds no separator, so a relative name is not turned into a rooted one.
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || isSeparator(folder.back())) return folder + name;
    return folder + '\\' + name;
}

std::string folderOfPath(const std::string& path) {
    const auto sep = lastSeparator(path);
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// Searches the whole string, so pass a bare name: "a.b\c" would give "a". fileStem cuts the folder
// off first.
std::string stripExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string fileStem(const std::string& path) { return stripExtension(fileNamePart(path)); }

// A dot in a folder name does not count: "C:\a.b\c" gives "".
std::string fileExtension(const std::string& path) {
    const std::string name = fileNamePart(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string highResolutionResourceName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return name + "_2x";
    return name.substr(0, dot) + "_2x" + name.substr(dot);
}

// Climbs to the nearest existing ancestor, then creates one level per return, outermost first. A
// missing path without any separator ends the climb with false, so a bare relative name is not
// created.
bool createFolderRecursive(const std::string& path) {
    if (folderExists(path)) return true;
    std::string folder = path;
    if (!folder.empty() && isSeparator(folder.back())) folder.pop_back();
    const auto sep = lastSeparator(folder);
    if (sep == std::string::npos) return false;
    if (!createFolderRecursive(folder.substr(0, sep))) return false;
    return files_detail::createFolder(folder);
}

std::string appDataFolder(const std::string& name) {
    return joinPath(roamingAppDataFolder(), "Marrowick\\" + name + "\\");
}

std::string userPresetFolderFor(const std::string& productFolderName) {
    return joinPath(documentsFolder(), "Marrowick\\Presets\\" + productFolderName + "\\");
}

std::string readWholeFile(const std::string& utf8Path) {
    std::iostream* stream = openFileStream(utf8Path, std::ios::in | std::ios::binary);
    std::string bytes;
    if (*stream) bytes.assign(std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>());
    deleteStream(stream);
    return bytes;
}

// ios_base has a virtual destructor, so one function frees input and two-way streams alike.
void deleteStream(std::ios_base* stream) { delete stream; }

void registerResource(const std::string& name, const void* data, std::size_t size) {
    auto& resources = memoryResources();
    std::lock_guard<std::mutex> guard(resources.mutex);
    // Registering a name again replaces its block.
    resources.byName[name] = MemoryResource{data, size};
}

void unregisterResource(const std::string& name) {
    auto& resources = memoryResources();
    std::lock_guard<std::mutex> guard(resources.mutex);
    resources.byName.erase(name);
}

bool resourceExists(const std::string& name) {
    MemoryResource memory;
    return findMemoryResource(name, memory) || findModuleResource(name) != nullptr;
}

// True when either variant exists, so the plain name itself may still fail to open.
bool resourceExistsWithHighRes(const std::string& name) {
    return resourceExists(name) || resourceExists(highResolutionResourceName(name));
}

std::istream* openResourceStream(const std::string& name) {
    MemoryResource found{nullptr, 0};
    if (!findMemoryResource(name, found) && !files_detail::moduleResourceBytes(name, found.data, found.size))
        throw EResource("Resource not found");
    const char* bytes = static_cast<const char*>(found.data);
    // The stream owns a copy, so it stays usable after the block is unregistered and freed.
    return new std::istringstream(std::string(bytes, bytes + found.size), std::ios::in | std::ios::binary);
}
