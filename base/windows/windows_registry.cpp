/*
 * Reads and writes single registry values as raw bytes with a type. Each call opens its own key
 * and closes it again, so no state is kept between calls. Reading does not create a missing key,
 * while writing does.
 */
#include <windows.h>

#include "base/settings.h"
#include "base/strings.h"

namespace {

HKEY rootKey(RegistryRoot root) { return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

std::wstring wide(const std::string& utf8) {
    const std::u16string text = utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

} // namespace

bool readRegistryValue(RegistryRoot root, const std::string& keyPath, const std::string& name, uint32_t& type,
                       std::vector<uint8_t>& data) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(rootKey(root), wide(keyPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    const std::wstring valueName = wide(name);
    bool found = false;
    // Each attempt asks for the size, then for the data. After four attempts that find the value
    // grown, the read fails.
    for (int attempt = 0; attempt < 4 && !found; ++attempt) {
        DWORD valueType = 0;
        DWORD size = 0;
        if (RegQueryValueExW(key, valueName.c_str(), nullptr, &valueType, nullptr, &size) != ERROR_SUCCESS) break;
        // The caller's data may already be changed when the read fails, whereas type is set only
        // on success.
        data.assign(size, 0);
        // The value may grow between the two calls; ask again then.
        const LONG result =
            RegQueryValueExW(key, valueName.c_str(), nullptr, &valueType, size ? data.data() : nullptr, &size);
        if (result == ERROR_MORE_DATA) continue;
        if (result != ERROR_SUCCESS) break;
        // The second call reports the bytes actually stored, which may be fewer than were first
        // announced.
        data.resize(size);
        type = valueType;
        found = true;
    }
    RegCloseKey(key);
    return found;
}

bool writeRegistryValue(RegistryRoot root, const std::string& keyPath, const std::string& name, uint32_t type,
                        const uint8_t* data, std::size_t size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(rootKey(root), wide(keyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The bytes go in as given, so data must already have the layout that type calls for.
    const LONG result = RegSetValueExW(key, wide(name).c_str(), 0, type, data, DWORD(size));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}
