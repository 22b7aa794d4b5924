// "PresetCache.dat": "mkPC", int32 version (4), int32 root count and the
// roots (version 3 on), int32 preset count and the records: path, int64 file
// time, name (ignored on reading), bank, program, author, description, tag
// count and tags. Versions 2 and 3 end with a favourites list, which moved
// into the roots' "Favorites.txt" files.
#include <sstream>

#include "base/binary_stream.h"
#include "base/file_operations.h"
#include "framework/preset_cache.h"

namespace {

int64_t cacheReadInt64(BinaryDataReader& reader) {
    unsigned char bytes[8] = {};
    if (!reader.readBytes(bytes, 8)) return 0;
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return static_cast<int64_t>(value);
}

void cacheWriteInt64(BinaryDataWriter& writer, int64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
    writer.writeBytes(bytes, 8);
}

} // namespace

void PresetCache::readCacheFile() {
    ScopedLock lock(this);
    for (auto& [hash, record] : presetsByPath) retire(record);
    presetsByPath.clear();
    searchIndex.clear();
    // The file is closed before it is rewritten: Windows cannot replace an open file.
    if (readCacheStream() > 0) writeCacheFile();
}

int32_t PresetCache::readCacheStream() {
    BinaryFileReader reader(cacheFilePath);
    std::istream& stream = *reader.stream;
    if (!reader.readHeader("mkPC")) return 0;
    const int32_t version = reader.version;

    // Stored counts are only promises: every loop stops at the first failed read.
    if (version >= 3) {
        const int32_t roots = reader.readInt32();
        for (int32_t i = 0; i < roots && !stream.fail(); ++i) {
            std::string root = reader.readString();
            if (!stream.fail()) rootFolders.insert(std::move(root));
        }
    }
    const int32_t count = stream.fail() ? 0 : reader.readInt32();
    for (int32_t i = 0; i < count && !stream.fail(); ++i) {
        const std::string path = reader.readString();
        if (path.empty()) break; // ends the list
        auto* record = new PresetInfo(path);
        record->fileTime = cacheReadInt64(reader);
        reader.readString(); // the name comes from the path
        const int32_t bank = reader.readInt32();
        const int32_t program = reader.readInt32();
        record->setProgramNumber(bank, program);
        record->author = reader.readString();
        record->description = reader.readString();
        const int32_t tags = reader.readInt32();
        for (int32_t t = 0; t < tags && !stream.fail(); ++t) {
            std::string tag = reader.readString();
            if (!stream.fail()) record->tags.push_back(std::move(tag));
        }
        const uint64_t hash = presetTextHash(path);
        if (!presetsByPath.emplace(hash, record).second) {
            delete record; // a repeated path: the first record counts
            continue;
        }
        indexPreset(record);
    }
    int32_t favoritesRead = 0;
    if ((version == 2 || version == 3) && !stream.fail()) {
        const int32_t favorites = reader.readInt32();
        for (int32_t i = 0; i < favorites && !stream.fail(); ++i) {
            const std::string path = reader.readString();
            if (stream.fail()) break;
            favoriteHashes.insert(presetTextHash(path));
            ++favoritesRead;
        }
    }
    readFavoritesOfRoots(rootFolders);
    return favoritesRead;
}

void PresetCache::writeCacheFile() {
    ScopedLock lock(this);
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    writer.writeHeader("mkPC", kCacheFileVersion);
    writer.writeInt32(static_cast<int32_t>(rootFolders.size()));
    for (const std::string& root : rootFolders) writer.writeString(root);
    writer.writeInt32(static_cast<int32_t>(presetsByPath.size()));
    for (const auto& [hash, record] : presetsByPath) {
        writer.writeString(record->path);
        cacheWriteInt64(writer, record->fileTime);
        writer.writeString(record->name);
        writer.writeInt32(record->bank);
        writer.writeInt32(record->program);
        writer.writeString(record->author);
        writer.writeString(record->description);
        writer.writeInt32(static_cast<int32_t>(record->tags.size()));
        for (const std::string& tag : record->tags) writer.writeString(tag);
    }
    // A file that cannot be written is skipped; the cache in memory stands.
    if (writer.succeeded()) writeFileReplacing(cacheFilePath, out.str());
    writeFavoritesFiles(rootFolders, favoriteHashes, presetsByPath);
}
