// The native build keeps settings in files that mirror the registry: one
// folder per key under the settings folder, one file per key holding its typed
// values with the same bytes the registry would store.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "base/settings.h"

namespace {

struct StoredValue {
    std::string name;
    uint32_t type;
    std::vector<uint8_t> data;
};

const char magic[4] = {'M', 'K', 'R', 'G'};
const char* const valuesFile = "values.mkreg";
// Serializes reading, changing and replacing key files among the threads of this process; it does
// not hold off other processes.
std::mutex storeMutex;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}

// Falls back step by step: the settings variable, the configuration folder, .config under the home
// folder, .config under /tmp. Empty variables count as unset.
std::string settingsFolder() {
    std::string folder = environment("MT_SETTINGS_DIR");
    if (folder.empty()) {
        const std::string config = environment("XDG_CONFIG_HOME");
        const std::string home = environment("HOME");
        folder = (config.empty() ? (home.empty() ? std::string("/tmp") : home) + "/.config" : config) + "/Marrowick";
    }
    return folder;
}

// The key's folder; false for paths that would leave the store.
bool keyFolder(RegistryRoot root, const std::string& keyPath, std::string& folder) {
    // Each part between backslashes becomes one folder: "Software\App" for the current user ends
    // in /HKEY_CURRENT_USER/Software/App. Empty parts are skipped, so doubled or trailing
    // backslashes change nothing. On false, folder holds an incomplete path.
    folder = settingsFolder() + (root == RegistryRoot::LocalMachine ? "/HKEY_LOCAL_MACHINE" : "/HKEY_CURRENT_USER");
    std::size_t start = 0;
    while (start <= keyPath.size()) {
        std::size_t end = keyPath.find('\\', start);
        if (end == std::string::npos) end = keyPath.size();
        const std::string part = keyPath.substr(start, end - start);
        // A '/' inside a part would add folder levels, and ".." would climb towards the parent.
        if (part == "." || part == ".." || part.find('/') != std::string::npos) return false;
        if (!part.empty()) folder += "/" + part;
        start = end + 1;
    }
    return true;
}

// Folds ASCII letters only; all other bytes must be equal.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool readUint32(const std::string& bytes, std::size_t& at, uint32_t& out) {
    // Needs at to be no larger than the size, as the unsigned subtraction would wrap otherwise;
    // callers move at only past bytes they have checked.
    if (bytes.size() - at < 4) return false;
    std::memcpy(&out, bytes.data() + at, 4);
    at += 4;
    return true;
}

// False when the key does not exist or its file is damaged.
bool loadKey(const std::string& folder, std::vector<StoredValue>& values) {
    std::ifstream file(folder + "/" + valuesFile, std::ios::binary);
    if (!file) return false;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Eight bytes hold the magic and the count, so reading the count below cannot fail.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), magic, 4) != 0) return false;
    std::size_t at = 4;
    uint32_t count = 0;
    readUint32(bytes, at, count);
    // A record is name size, name, type, data size, data, with four bytes for each number: a
    // two-byte name with four bytes of data takes 4 + 2 + 4 + 4 + 4 = 18 bytes. Values read before
    // a damaged record stay in the list.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameSize = 0, type = 0, dataSize = 0;
        if (!readUint32(bytes, at, nameSize) || bytes.size() - at < nameSize) return false;
        StoredValue value;
        value.name = bytes.substr(at, nameSize);
        at += nameSize;
        if (!readUint32(bytes, at, type) || !readUint32(bytes, at, dataSize) || bytes.size() - at < dataSize)
            return false;
        value.type = type;
        value.data.assign(bytes.begin() + long(at), bytes.begin() + long(at + dataSize));
        at += dataSize;
        values.push_back(std::move(value));
    }
    return true;
}

void appendUint32(std::string& bytes, uint32_t value) {
    char raw[4];
    std::memcpy(raw, &value, 4);
    bytes.append(raw, 4);
}

bool createFolders(const std::string& folder) {
    // Makes each parent in turn, for "/a/b" first "/a" and then "/a/b". The search starts at 1 to
    // pass over the leading slash, and npos marks the full path.
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) return true;
    }
}

bool storeKey(const std::string& folder, const std::vector<StoredValue>& values) {
    std::string bytes(magic, 4);
    appendUint32(bytes, uint32_t(values.size()));
    for (const StoredValue& value : values) {
        appendUint32(bytes, uint32_t(value.name.size()));
        bytes += value.name;
        appendUint32(bytes, value.type);
        appendUint32(bytes, uint32_t(value.data.size()));
        bytes.append(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    }
    // Replace the file whole so that a reader never sees half of it.
    const std::string target = folder + "/" + valuesFile;
    // The process id keeps two processes from writing the same temporary file; threads are kept
    // apart by storeMutex, which the caller holds.
    const std::string temporary = target + ".tmp" + std::to_string(getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file.write(bytes.data(), std::streamsize(bytes.size())) || !file.flush()) return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

// Reads the file anew on each call, so changes made by other processes are seen. type and data are
// set only when the value is found.
bool readRegistryValue(RegistryRoot root, const std::string& keyPath, const std::string& name, uint32_t& type,
                       std::vector<uint8_t>& data) {
    std::string folder;
    if (!keyFolder(root, keyPath, folder)) return false;
    std::lock_guard<std::mutex> guard(storeMutex);
    std::vector<StoredValue> values;
    if (!loadKey(folder, values)) return false;
    for (StoredValue& value : values)
        if (sameName(value.name, name)) {
            type = value.type;
            data = std::move(value.data);
            return true;
        }
    return false;
}

bool writeRegistryValue(RegistryRoot root, const std::string& keyPath, const std::string& name, uint32_t type,
                        const uint8_t* data, std::size_t size) {
    std::string folder;
    // Sizes are stored in 32 bits, so larger data is refused.
    if (!keyFolder(root, keyPath, folder) || size > 0xFFFFFFFFu) return false;
    std::lock_guard<std::mutex> guard(storeMutex);
    if (!createFolders(folder)) return false;
    std::vector<StoredValue> values;
    // The result is not needed here: a new key has no file yet and starts with an empty list.
    loadKey(folder, values);
    StoredValue* slot = nullptr;
    for (StoredValue& value : values)
        if (sameName(value.name, name)) slot = &value;
    if (!slot) {
        values.push_back(StoredValue{name, 0, {}});
        // Taken after the push, which may move the elements of the list.
        slot = &values.back();
    }
    // An existing value keeps the stored spelling of its name; only type and data change.
    slot->type = type;
    slot->data.assign(data, data + size);
    return storeKey(folder, values);
}
