#include "framework/custom_settings.h"

#include <string>

#include "framework/number_text.h"

const char* const kPresetMetadataKeys[4] = {"NAME", "AUTHOR", "DESCRIPTION", "TAGS"};

namespace {
const char kTag[4] = {'C', 'u', 'S', 'V'};
const char kPerTrackKey[] = "_PerTrackIndex";

bool isHeaderMetadata(const std::string& key) { return key == "AUTHOR" || key == "DESCRIPTION" || key == "TAGS"; }
} // namespace

bool writeCustomSettings(BinaryDataWriter& writer, IPresetPlugin& plugin, bool omitPerTrackIndex) {
    const CustomSettings& settings = plugin.customSettings();
    writer.writeBytes(kTag, 4);
    writer.writeInt32(1);
    writer.writeInt32(static_cast<int32_t>(settings.size() + (omitPerTrackIndex ? 0 : 1)));
    for (const auto& [key, value] : settings) {
        writer.writeString(key);
        writer.writeString(value);
    }
    if (!omitPerTrackIndex) {
        writer.writeString(kPerTrackKey);
        writer.writeString(std::to_string(plugin.perTrackIndex()));
    }
    return writer.succeeded();
}

CustomSettingsBlock parseCustomSettings(BinaryDataReader& reader) {
    CustomSettingsBlock block;
    std::istream* stream = reader.stream;
    if (!stream) return block;
    const std::streampos start =
        stream->rdbuf() ? stream->rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in) : std::streampos(-1);
    char tag[4] = {};
    const bool read = reader.readBytes(tag, 4);
    reader.readInt32(); // the block's version is not used
    if (!read || stream->fail() || std::string_view(tag, 4) != std::string_view(kTag, 4)) {
        // The block is optional: go back to where it would have begun.
        stream->clear();
        if (start != std::streampos(-1)) stream->seekg(start);
        return block;
    }
    const int32_t count = reader.readInt32();
    if (stream->fail() || count < 0) {
        block.state = CustomSettingsBlock::Damaged;
        return block;
    }
    // Every entry takes at least its two lengths: a count that the rest cannot
    // hold ends at the first failed read, keeping the entries read so far.
    for (int32_t i = 0; i < count; ++i) {
        std::string key = reader.readString();
        std::string value = reader.readString();
        if (stream->fail()) {
            block.state = CustomSettingsBlock::Damaged;
            return block;
        }
        block.entries.emplace_back(std::move(key), std::move(value));
    }
    block.state = CustomSettingsBlock::Complete;
    return block;
}

void applyCustomSettings(const CustomSettingsBlock& block, IPresetPlugin& plugin) {
    CustomSettings& settings = plugin.customSettings();
    settings.clear();
    for (const auto& [key, value] : block.entries) {
        if (key == kPerTrackKey) {
            int32_t index;
            plugin.setPerTrackIndex(readLeadingInteger(value, index) ? index : -1);
        } else {
            settings[key] = value;
        }
    }
    if (block.state != CustomSettingsBlock::Damaged) plugin.customSettingsChanged();
}

bool readCustomSettings(BinaryDataReader& reader, IPresetPlugin& plugin) {
    const CustomSettingsBlock block = parseCustomSettings(reader);
    applyCustomSettings(block, plugin);
    return block.state != CustomSettingsBlock::Damaged;
}

void writeSettingsSection(TextFileWriter& writer, IPresetPlugin& plugin) {
    bool started = false;
    for (const auto& [key, value] : plugin.customSettings()) {
        // A key the text form cannot carry stays out: a saved preset must
        // load. The binary form and the host state keep it.
        if (isHeaderMetadata(key) || !isWritableTextKey(key)) continue;
        if (!started) {
            writer.writeSection("Settings");
            started = true;
        }
        writer.writeString(key, value);
    }
}
