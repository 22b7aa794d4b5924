// The record of one preset file with the metadata the preset browser shows
// (author, description, tags), read from and written into binary and text
// presets, and the per-root-folder favourites file "Favorites.txt".
#pragma once

#include <cstdint>
#include <istream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TextFileReader;

// Indices of the metadata texts; kPresetMetadataKeys (preset_plugin.h) holds
// their custom-settings form, kPresetMetadataTextKeys their text-preset form.
enum PresetMetadataKey : int32_t {
    PresetMetadataName = 0,
    PresetMetadataAuthor,
    PresetMetadataDescription,
    PresetMetadataTags
};
extern const char* const kPresetMetadataTextKeys[4]; // "Name", "Author", "Description", "Tags"

class PresetInfo {
public:
    // name = the file name without folder and extension; bank and program -1.
    explicit PresetInfo(const std::string& path);

    // Also sets displayText to "(bank/program) name".
    void setProgramNumber(int32_t bank, int32_t program);
    // The tags joined with ",".
    std::string tagsText() const;
    // Adds author, description and tags from the file. False only for a text
    // preset whose header cannot be read; a binary preset without metadata
    // reads as none.
    bool readMetadata();
    // Puts author, description and tags into the file, keeping everything
    // else the file holds. The file is replaced only when it was read whole;
    // false when nothing was written. A binary preset's new file time goes
    // into fileTime, so the next cache scan need not read it again.
    bool writeMetadata();

    static bool lessByName(const PresetInfo* a, const PresetInfo* b);

    std::string author;
    std::string description;
    std::string path;
    int64_t fileTime = 0;
    std::string name;
    std::string displayText;
    int32_t bank = -1;
    int32_t program = -1;
    std::vector<std::string> tags;
};

// A folder below a listed folder, as the preset browser shows it.
struct PresetSubfolder {
    std::string folderName;  // as in the path, with its sort prefix
    std::string displayName; // without the sort prefix
    int32_t sortIndex = 10000;

    explicit PresetSubfolder(const std::string& name);
    static bool lessBySortIndex(const PresetSubfolder& a, const PresetSubfolder& b);
};

// 64-bit FNV-1a over the bytes: the identity of a preset path and of a
// searchable text.
uint64_t presetTextHash(std::string_view text);

// True when the reader's next item is the header of the named section
// ("Preset" for an empty name) with no key before it.
bool atSection(TextFileReader& reader, const std::string& sectionName = std::string());
bool readTextMetadata(std::istream& stream, PresetInfo& record);
// The text preset with the record's metadata at the end of its "Preset"
// section; false (and nothing in `out`) when the text cannot be read.
bool rewriteTextMetadata(PresetInfo& record, std::istream& stream, std::string& out);
// key=value line, only when the value is not empty.
void writeMetadataKey(std::string& out, PresetMetadataKey key, const std::string& value);

inline constexpr const char* kFavoritesFileName = "Favorites.txt";
// The five comment lines and the empty line that start a new favourites file.
extern const char* const kFavoritesFileHeader[5];

// A favourites line ('/'-separated, relative) as a path below the folder.
std::string favoriteLineToPath(std::string line, const std::string& folder);
// Appends the presets the file lists; a missing file lists nothing.
void readFavoritesFile(const std::string& file, std::vector<std::string>& paths);
// Rewrites the favourites file of every root: lines of favourites stay,
// favourites not yet listed are added to the root that holds them.
void writeFavoritesFiles(const std::set<std::string>& roots, const std::unordered_set<uint64_t>& favorites,
                         const std::unordered_map<uint64_t, PresetInfo*>& presets);
