/*
 * Reads and writes the author, description and tags inside preset files and keeps the favourites
 * lists. Both metadata directions read the first eight bytes to tell a binary preset from a text
 * one, then either walk the binary layout or hand the rewound stream to the text functions.
 * Writing builds the complete new contents in memory and replaces the file only after that has
 * succeeded. Favourites are known by the hash of their full path, so a line in a list, a cached
 * record and the set of favourites meet through that hash.
 */
#include "framework/preset_info.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "base/binary_stream.h"
#include "base/file_enumerator.h"
#include "base/file_operations.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/text_file.h"
#include "framework/preset_plugin.h"

const char* const kPresetMetadataTextKeys[4] = {"Name", "Author", "Description", "Tags"};

// The '#' at the start of each line makes readFavoritesFile skip it and writeFavoritesFiles carry
// it over unchanged.
const char* const kFavoritesFileHeader[5] = {
    "# == Marrowick Preset Favorites File ==",
    "# This file contains all favorites in this folder and its subfolders.",
    "# Each file must be a valid relative *nix path (for example \"Bass/Test.mkp\").",
    "# Note: Paths are case sensitive across all operating systems.",
    "# Lines starting with a '#' will be ignored.",
};

namespace {

using StreamHolder = std::unique_ptr<std::iostream, void (*)(std::ios_base*)>;

StreamHolder openForReading(const std::string& path) {
    return StreamHolder(openFileStream(path, std::ios::in | std::ios::binary), deleteStream);
}

// Text presets begin with a section line, whose bytes 4 to 7 read as a
// version of at least 0x10000.
bool isTextVersion(int32_t version) { return static_cast<uint32_t>(version) > 0xFFFF; }

// Appends without clearing, so reading metadata twice into one record would list its tags twice.
void appendTags(std::vector<std::string>& tags, const std::string& value) {
    for (std::string& tag : splitString(value, ',')) tags.push_back(std::move(tag));
}

// Favourites files are written with the line ends text files have on Windows.
constexpr const char* kLineEnd = "\r\n";

std::string infoWithSeparator(const std::string& folder) {
    return folder.empty() || folder.back() == '\\' ? folder : folder + '\\';
}

} // namespace

// The unsigned char matters: a signed one would extend bytes from 128 up into the high bits and
// give non-ASCII paths another hash. The multiplication wraps modulo 2^64.
uint64_t presetTextHash(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

PresetInfo::PresetInfo(const std::string& pathIn) : path(pathIn), name(fileStem(pathIn)) {}

void PresetInfo::setProgramNumber(int32_t bankIn, int32_t programIn) {
    bank = bankIn;
    program = programIn;
    // Large enough for any pair: two numbers of up to 11 characters, four characters of
    // punctuation and the terminator make 27.
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "(%d/%d) ", static_cast<int>(bank), static_cast<int>(program));
    displayText = numbers + name;
}

std::string PresetInfo::tagsText() const {
    std::string text;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i) text += ',';
        text += tags[i];
    }
    return text;
}

bool PresetInfo::lessByName(const PresetInfo* a, const PresetInfo* b) { return compareNoCase(a->name, b->name) < 0; }

bool PresetInfo::readMetadata() {
    StreamHolder stream = openForReading(path);
    BinaryDataReader reader(stream.get());
    char signature[4];
    reader.readBytes(signature, 4);
    int32_t version = reader.readInt32();
    // A file shorter than eight bytes is treated as binary with version 0, and the failed stream
    // then makes the function report no metadata.
    if (stream->fail()) version = 0;
    if (isTextVersion(version)) {
        stream->clear();
        stream->seekg(0);
        return readTextMetadata(*stream, *this);
    }
    const int32_t count = reader.readInt32();
    if (stream->fail() || count < 0) return true;
    // Skips the parameter values: a count of 10 moves 40 bytes on, to offset 52 from the start.
    // The cast comes before the multiplication so that a large count cannot overflow 32 bits.
    stream->seekg(static_cast<std::streamoff>(count) * 4, std::ios::cur);
    char tag[4];
    reader.readBytes(tag, 4);
    // This number is read only to get past it; writeMetadata stores 1 here.
    reader.readInt32();
    if (stream->fail() || std::memcmp(tag, "CuSV", 4) != 0) return true;
    const int32_t pairs = reader.readInt32();
    // A stored count is only a promise: stop at the first pair that fails.
    for (int32_t i = 0; i < pairs && !stream->fail(); ++i) {
        const std::string key = reader.readString();
        const std::string value = reader.readString();
        if (stream->fail()) break;
        if (key == kPresetMetadataKeys[PresetMetadataAuthor])
            author = value;
        else if (key == kPresetMetadataKeys[PresetMetadataDescription])
            description = value;
        else if (key == kPresetMetadataKeys[PresetMetadataTags])
            appendTags(tags, value);
    }
    return true;
}

// Parameter words are copied as raw bytes and the pairs of other keys are kept, so only the three
// metadata entries change. Unlike readMetadata, which keeps what it could read, a failure while
// reading the pairs ends the call without writing.
bool PresetInfo::writeMetadata() {
    StreamHolder stream = openForReading(path);
    if (stream->fail()) return false;
    BinaryDataReader reader(stream.get());
    char signature[4] = {0, 0, 0, 0};
    if (!reader.readBytes(signature, 4)) std::memset(signature, 0, 4);
    const int32_t version = reader.readInt32();
    if (stream->fail()) return false; // nothing that could be rewritten
    if (isTextVersion(version)) {
        stream->clear();
        stream->seekg(0);
        std::string text;
        if (!rewriteTextMetadata(*this, *stream, text)) return false;
        // Closes the file before it is replaced, because Windows can refuse to replace a file that
        // is still open.
        stream.reset();
        return writeFileReplacing(path, text);
    }
    const int32_t count = reader.readInt32();
    // The unsigned comparison turns away negative counts too, and the limit keeps the buffer below
    // at 40000 bytes or less.
    if (stream->fail() || static_cast<uint32_t>(count) > 10000) return false;
    std::string words(static_cast<size_t>(count) * 4, '\0');
    // A cut file is left alone: its missing words would be written as zeros.
    if (count > 0 && !reader.readBytes(words.data(), words.size())) return false;
    std::map<std::string, std::string> entries;
    char tag[4];
    reader.readBytes(tag, 4);
    reader.readInt32();
    if (!stream->fail() && std::memcmp(tag, "CuSV", 4) == 0) {
        const int32_t pairs = reader.readInt32();
        for (int32_t i = 0; i < pairs; ++i) {
            std::string key = reader.readString();
            std::string value = reader.readString();
            if (stream->fail()) return false; // a damaged block: keep the file as it is
            // A later duplicate of a key replaces the earlier one, and the map writes the keys in
            // sorted order.
            entries[std::move(key)] = std::move(value);
        }
        if (stream->fail()) return false;
    }
    stream.reset();
    entries[kPresetMetadataKeys[PresetMetadataAuthor]] = author;
    entries[kPresetMetadataKeys[PresetMetadataDescription]] = description;
    entries[kPresetMetadataKeys[PresetMetadataTags]] = tagsText();

    std::ostringstream out;
    BinaryDataWriter writer(&out);
    writer.writeBytes(signature, 4);
    writer.writeInt32(version);
    writer.writeInt32(count);
    writer.writeBytes(words.data(), words.size());
    writer.writeBytes("CuSV", 4);
    writer.writeInt32(1);
    writer.writeInt32(static_cast<int32_t>(entries.size()));
    for (const auto& [key, value] : entries) {
        writer.writeString(key);
        writer.writeString(value);
    }
    if (!writer.succeeded() || !writeFileReplacing(path, out.str())) return false;
    std::unique_ptr<FileEnumerator> files(FileEnumerator::create(path, FileEnumerator::Files));
    if (files && files->next()) fileTime = files->modificationTime();
    return true;
}

PresetSubfolder::PresetSubfolder(const std::string& name) : folderName(name), displayName(name) {
    sortIndex = stripSortPrefix(displayName);
}

bool PresetSubfolder::lessBySortIndex(const PresetSubfolder& a, const PresetSubfolder& b) {
    if (a.sortIndex != b.sortIndex) return a.sortIndex < b.sortIndex;
    return compareNoCase(a.folderName, b.folderName) < 0;
}

bool atSection(TextFileReader& reader, const std::string& sectionName) {
    const std::string wanted = sectionName.empty() ? std::string("Preset") : sectionName;
    // readKey returns an empty key on reaching a section header and puts its name into
    // reader.section, so a key returned here stands before the first header.
    const std::string key = reader.readKey();
    return key.empty() && reader.error == 0 && reader.section == wanted;
}

bool readTextMetadata(std::istream& stream, PresetInfo& record) {
    TextFileReader reader(&stream);
    if (!atSection(reader)) return false;
    std::string key;
    while (!(key = reader.readKey()).empty()) {
        if (key == kPresetMetadataTextKeys[PresetMetadataAuthor])
            record.author = reader.value;
        else if (key == kPresetMetadataTextKeys[PresetMetadataDescription])
            record.description = reader.value;
        else if (key == kPresetMetadataTextKeys[PresetMetadataTags])
            appendTags(record.tags, reader.value);
    }
    return reader.error == 0;
}

void writeMetadataKey(std::string& out, PresetMetadataKey key, const std::string& value) {
    // rewriteTextMetadata drops the old lines first, so an empty value removes the key from the
    // file.
    if (value.empty()) return;
    out += kPresetMetadataTextKeys[key];
    out += '=';
    out += quoteTextValue(value);
    out += '\n';
}

bool rewriteTextMetadata(PresetInfo& record, std::istream& stream, std::string& out) {
    out.clear();
    std::string text;
    {
        TextFileReader reader(&stream);
        if (!atSection(reader)) return false;
        bool first = true;
        while (!reader.section.empty()) {
            // Copied because readKey moves reader.section on to the next header when this
            // section's keys end.
            const std::string section = reader.section;
            const bool header = section == "Preset";
            if (!first) text += '\n';
            first = false;
            text += '[' + section + "]\n";
            std::string key;
            while (!(key = reader.readKey()).empty()) {
                // Only these three are dropped, to be written again after the section's other
                // keys; Name passes through with the rest.
                if (header && (key == kPresetMetadataTextKeys[PresetMetadataAuthor] ||
                               key == kPresetMetadataTextKeys[PresetMetadataDescription] ||
                               key == kPresetMetadataTextKeys[PresetMetadataTags]))
                    continue;
                text += key + '=' + quoteTextValue(reader.value) + '\n';
            }
            if (header) {
                writeMetadataKey(text, PresetMetadataAuthor, record.author);
                writeMetadataKey(text, PresetMetadataDescription, record.description);
                writeMetadataKey(text, PresetMetadataTags, record.tagsText());
            }
        }
        if (reader.error != 0) return false;
    }
    out = std::move(text);
    return true;
}

// The result has to equal the scanned path byte for byte, since the two are matched by hash:
// "Bass/Test.mkp" in folder "Presets" gives "Presets\Bass\Test.mkp".
std::string favoriteLineToPath(std::string line, const std::string& folder) {
    for (char& c : line)
        if (c == '/') c = '\\';
    return infoWithSeparator(folder) + line;
}

void readFavoritesFile(const std::string& file, std::vector<std::string>& paths) {
    if (!fileExists(file)) return;
    const std::string folder = folderOfPath(file);
    StreamHolder stream = openForReading(file);
    while (stream->good()) {
        const std::string line = trimWhitespace(readTextLine(*stream));
        if (line.empty() || line[0] == '#') continue;
        paths.push_back(favoriteLineToPath(line, folder));
    }
}

// Works in two passes. The first reads each existing file and keeps its comments, blank lines and
// the entries that are still favourites; the second adds favourites that no file listed. Only
// roots with an entry in lines are written, so a folder with neither a list nor new favourites
// gets no file.
void writeFavoritesFiles(const std::set<std::string>& roots, const std::unordered_set<uint64_t>& favorites,
                         const std::unordered_map<uint64_t, PresetInfo*>& presets) {
    std::map<std::string, std::vector<std::string>> lines;
    std::unordered_set<uint64_t> written;
    for (const std::string& root : roots) {
        const std::string file = infoWithSeparator(root) + kFavoritesFileName;
        if (!fileExists(file)) continue;
        // Creates the entry even if no line survives, so that a file whose favourites were all
        // removed is still rewritten.
        std::vector<std::string>& kept = lines[root];
        StreamHolder stream = openForReading(file);
        while (stream->good()) {
            std::string line = trimWhitespace(readTextLine(*stream));
            // Without this, the read after the final line end would add an empty line on each
            // save.
            if (stream->fail() && line.empty()) break;
            if (line.empty() || line[0] == '#') {
                kept.push_back(std::move(line));
                continue;
            }
            const std::string path = favoriteLineToPath(line, root);
            const uint64_t hash = presetTextHash(path);
            // A favourite stays listed while its file exists, also when the
            // scan's time budget ran out before it was cached.
            if (!favorites.count(hash) || !(presets.count(hash) || fileExists(path))) continue;
            written.insert(hash);
            kept.push_back(std::move(line));
        }
    }
    for (uint64_t hash : favorites) {
        const auto found = presets.find(hash);
        // A hash cannot be turned back into a path, so a favourite without a cached record cannot
        // be added.
        if (found == presets.end() || written.count(hash)) continue;
        const std::string& path = found->second->path;
        for (const std::string& root : roots) {
            const std::string prefix = infoWithSeparator(root);
            // The separator in the prefix keeps the root "Presets\Bass" from matching a path in
            // "Presets\Bass2".
            if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0) continue;
            std::string line = path.substr(prefix.size());
            for (char& c : line)
                if (c == '\\') c = '/';
            lines[root].push_back(std::move(line));
            written.insert(hash);
            break;
        }
    }
    for (const auto& [root, list] : lines) {
        const std::string file = infoWithSeparator(root) + kFavoritesFileName;
        std::string content;
        // Header lines of an existing file were kept by the first pass, so they are added only for
        // a new file.
        if (!fileExists(file)) {
            for (const char* header : kFavoritesFileHeader) content += std::string(header) + kLineEnd;
            content += kLineEnd;
        }
        for (const std::string& line : list) content += line + kLineEnd;
        writeFileReplacing(file, content);
    }
}
