/*
 * Keeps one process-wide list of factory presets with their checksums, and uses it to delete
 * preset files from a folder. Registering a table replaces the whole list, so it must happen
 * before the deletion, which otherwise finds nothing to do.
 */
#include "framework/factory_presets.h"

#include <zlib.h>

#include "base/file_operations.h"
#include "base/files.h"

namespace {

std::vector<FactoryPresetEntry>& processList() {
    // Built on first use, so registration also works from another file's static initialisation.
    static std::vector<FactoryPresetEntry> list;
    return list;
}

} // namespace

const std::vector<FactoryPresetEntry>& factoryPresetList() { return processList(); }

void registerFactoryPresetTable(const FactoryPresetTableRow* rows, size_t count) {
    std::vector<FactoryPresetEntry> table;
    table.reserve(count);
    for (size_t i = 0; i < count; ++i) table.emplace_back(rows[i].relativePath, &rows[i].checksum);
    copyFactoryPresetList(table.data(), table.data() + table.size());
}

void copyFactoryPresetList(const FactoryPresetEntry* begin, const FactoryPresetEntry* end) {
    std::vector<FactoryPresetEntry> copy;
    for (const FactoryPresetEntry* entry = begin; entry != end; ++entry) copy.push_back(*entry);
    // Replaced only after copying, so the range may lie in the current list itself.
    processList() = std::move(copy);
}

uint32_t fileAdler32(const std::string& bytes) {
    uLong sum = adler32(0L, Z_NULL, 0);
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        // zlib takes a 32-bit length, so larger data goes in pieces of at most 1 GiB. Empty data
        // gives 1.
        const uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        sum = adler32(sum, data, chunk);
        data += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(sum);
}

int deleteUnchangedFactoryPresets(const std::string& presetFolder) {
    std::string folder = presetFolder;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    int deleted = 0;
    for (const FactoryPresetEntry& entry : factoryPresetList()) {
        std::string path = folder + entry.relativePath;
        for (char& c : path)
            if (c == '/') c = '\\';
        if (!fileExists(path)) continue;
        // A file whose contents differ from the registered checksum stays, and a failed deletion
        // is not counted.
        if (fileAdler32(readWholeFile(path)) == entry.checksum && deleteFile(path)) ++deleted;
    }
    return deleted;
}
