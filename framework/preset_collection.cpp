/*
 * Saves and loads a group of plugin parameters as a preset, in a binary or a text form. `saveFile`
 * picks the form from the plugin's flags; a `first` of -1 means the whole group, which is built in
 * memory and then written out. A range save keeps the other stored values: `writeBinary` patches
 * the file in place, `rewriteText` copies the text with new values. Text names lose a shared group
 * prefix on writing, and `rewriteText` adds it back to find parameters through `names`. Loading is
 * handed to `CollectionPresetLoader`.
 */
#include "framework/preset_collection.h"

#include <memory>
#include <set>
#include <sstream>

#include "base/files.h"
#include "base/strings.h"
#include "base/text_file.h"
#include "framework/custom_settings.h"
#include "framework/number_text.h"
#include "framework/plugin_base.h"
#include "framework/preset_loader.h"

namespace {

const char kNumActive[] = "Num Active ";
// The array size includes the closing zero byte, so this is 12 - 1 = 11.
constexpr size_t kNumActiveLength = sizeof(kNumActive) - 1;

bool collectionStartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

using StreamHolder = std::unique_ptr<std::iostream, void (*)(std::ios_base*)>;

StreamHolder openFile(const std::string& path, std::ios::openmode mode) {
    return StreamHolder(openFileStream(path, mode), deleteStream);
}

// An existing, readable, non-empty file (a folder does not read).
bool fileHasData(const std::string& path) {
    StreamHolder stream = openFile(path, std::ios::in | std::ios::binary);
    return stream && stream->good() && stream->peek() != std::char_traits<char>::eof();
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
    StreamHolder output = openFile(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!output || output->fail()) return false;
    output->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Bytes may still be buffered after the write, so some errors show only after this flush.
    output->flush();
    return !output->fail();
}

void writeFourCharacters(BinaryDataWriter& writer, const std::string& signature, int32_t version) {
    writer.writeHeader(signature, version);
}

} // namespace

PresetParameterCollection::PresetParameterCollection(GenericParameterOwner* ownerIn, IPresetPlugin* pluginIn)
    : ParameterCollection(ownerIn), plugin(pluginIn) {}

// Public and alternative names lead to the same position in `parameters`, which is not the
// parameter's own `index`. If a name comes up again, the parameter added last gets it.
int32_t PresetParameterCollection::add(AbstractPluginParameter* parameter) {
    const int32_t position = ParameterCollection::add(parameter);
    names[parameter->publicName] = position;
    for (const std::string& alternative : parameter->alternativeNames) names[alternative] = position;
    return position;
}

int32_t PresetParameterCollection::indexOfName(const std::string& name) const {
    const auto it = names.find(name);
    return it == names.end() ? -1 : it->second;
}

std::string PresetParameterCollection::signature() {
    // Asked of the plugin until it gives a non-empty text, then kept. Without a plugin it stays
    // empty.
    if (signature_.empty() && plugin) signature_ = plugin->pluginBase()->fourCharacterId();
    return signature_;
}

// For a group "Osc 1" the prefix is "Osc 1 ", and both "Osc 1 Level" and "Num Active Osc 1 Voices"
// fit it. A single name that fits neither form turns shortening off for the whole collection, so
// that names can be restored by one rule.
std::string PresetParameterCollection::commonPrefix() {
    if (parameters.empty() || !parameters.front()->owner) return std::string();
    const std::string group = parameters.front()->owner->groupName();
    if (group.empty()) return std::string();
    const std::string prefix = group + " ";
    const std::string activePrefix = kNumActive + prefix;
    for (const AbstractPluginParameter* p : parameters)
        if (!collectionStartsWith(p->publicName, prefix) && !collectionStartsWith(p->publicName, activePrefix))
            return std::string();
    return prefix;
}

std::string PresetParameterCollection::nameWithoutPrefix(const AbstractPluginParameter* parameter,
                                                         const std::string& prefix) {
    const std::string& name = parameter->publicName;
    if (prefix.empty()) return name;
    const std::string activePrefix = kNumActive + prefix;
    // The group is cut out of the middle: with prefix "Osc 1 ", "Num Active Osc 1 Voices" becomes
    // "Num Active Voices".
    if (collectionStartsWith(name, activePrefix)) return kNumActive + name.substr(activePrefix.size());
    return name.size() > prefix.size() ? name.substr(prefix.size()) : std::string();
}

// Compares counts only. When true, text presets also carry the plugin's header entries and
// settings.
bool PresetParameterCollection::coversOwner() {
    return owner && plugin && static_cast<int>(parameters.size()) == owner->parameterCount();
}

bool PresetParameterCollection::containsIndex(int32_t parameterIndex) const {
    for (const AbstractPluginParameter* p : parameters)
        if (p->index == parameterIndex) return true;
    return false;
}

bool PresetParameterCollection::writesTextPresets() {
    return plugin && (plugin->pluginBase()->flags & GenericPluginInfo::TextPresets) != 0;
}

std::string PresetParameterCollection::headerSection() const {
    return sectionName.get().empty() ? std::string("Preset") : sectionName.get();
}

// Tests the parameter's own `index`, not its position: first 4 and count 2 take in 4 and 5. The
// sum is made in 64 bits because a large `first` plus `count` could overflow 32.
bool PresetParameterCollection::inRange(const AbstractPluginParameter* p, int32_t first, int32_t count) const {
    return static_cast<int64_t>(p->index) >= first &&
           static_cast<int64_t>(p->index) < static_cast<int64_t>(first) + count;
}

ErrorResult PresetParameterCollection::loadFile(const std::string& path, int32_t version) {
    StreamHolder stream = openFile(path, std::ios::in | std::ios::binary);
    return loadStream(*stream, version);
}

ErrorResult PresetParameterCollection::loadStream(std::istream& stream, int32_t version) {
    CollectionPresetLoader loader(this);
    return loader.load(stream, version, "");
}

// The layout is header, value count, then one float per parameter in collection order. Values
// carry no names, so the order of `parameters` decides which value belongs to which.
bool PresetParameterCollection::writeBinary(std::iostream& stream, int32_t version, int32_t first, int32_t count) {
    const int32_t n = static_cast<int32_t>(parameters.size());
    const std::string sig = signature();
    BinaryDataWriter writer(&stream);
    if (first == -1) {
        writeFourCharacters(writer, sig, version);
        writer.writeInt32(n);
        for (const AbstractPluginParameter* p : parameters) writer.writeFloat(p->value());
        return writer.succeeded() && !stream.bad();
    }

    // Rewrite only a range: the stored header must be ours, and it must hold
    // as many values as the collection, or the values kept would not match.
    const std::streampos start = stream.tellg();
    BinaryDataReader reader(&stream);
    const bool ours = reader.readHeader(sig) && reader.version == version;
    const int32_t storedCount = reader.readInt32();
    if (!ours || stream.fail() || storedCount != n) return false;
    // Back to the header, which is written again with the same content; this brings the write
    // position to the first value. A file stream also needs a seek between reading and writing.
    stream.seekp(start);
    writeFourCharacters(writer, sig, version);
    writer.writeInt32(n);
    // Walks all values in step with the file, 4 bytes each. For indexes 4, 5, 6 with first 5 and
    // count 1 it skips one value, writes one and skips one.
    for (const AbstractPluginParameter* p : parameters) {
        if (inRange(p, first, count))
            writer.writeFloat(p->value());
        else
            stream.seekp(4, std::ios::cur); // keep the stored value
    }
    return writer.succeeded() && !stream.bad();
}

bool PresetParameterCollection::writeText(std::ostream& stream, int32_t version, int flags) {
    TextFileWriter writer(&stream);
    const bool whole = coversOwner();
    writer.writeSection(headerSection());
    writer.writeString("Signature", signature());
    writer.writeInteger("Version", version);
    // `saveFile` passes no flags, so its files lack these two entries.
    if (whole && (flags & WriteNameAndModified)) {
        writer.writeString("Name", plugin->presetName());
        writer.writeInteger("Modified", plugin->presetModified() ? 1 : 0);
    }
    if (whole) {
        const CustomSettings& settings = plugin->customSettings();
        static const char* const kHeaderKeys[][2] = {
            {"Author", "AUTHOR"}, {"Description", "DESCRIPTION"}, {"Tags", "TAGS"}};
        for (const auto& keys : kHeaderKeys) {
            const auto it = settings.find(keys[1]);
            if (it != settings.end() && !it->second.empty()) writer.writeString(keys[0], it->second);
        }
    }
    writer.writeSection("Parameters");
    const std::string prefix = commonPrefix();
    for (const AbstractPluginParameter* p : parameters) writer.writeNumber(nameWithoutPrefix(p, prefix), p->value());
    if (whole) writeSettingsSection(writer, *plugin);
    return !stream.fail();
}

bool PresetParameterCollection::saveFile(const std::string& path, int32_t version, int32_t first, int32_t count) {
    // A missing or empty file has no values to keep, so a range save becomes a full one.
    if (first != -1 && !fileHasData(path)) first = -1;
    const bool text = writesTextPresets();
    if (text && first != -1) return rewriteText(path, version, first, count);
    if (first == -1) {
        // Built in memory first, so that the file is truncated only when
        // there is something complete to put in its place.
        std::stringstream content;
        if (!(text ? writeText(content, version, 0) : writeBinary(content, version))) return false;
        return writeWholeFile(path, content.str());
    }
    // Opening for reading and writing without truncation keeps the stored bytes that `writeBinary`
    // checks and skips.
    StreamHolder stream = openFile(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!stream || stream->fail()) return false;
    bool result = writeBinary(*stream, version, first, count);
    stream->flush();
    return result && !stream->fail();
}

// Copies the text entry by entry into memory, replacing values in the range. The file is written
// only after the whole text has been read and its signature and version match, so each earlier
// `return false` leaves it as it was.
bool PresetParameterCollection::rewriteText(const std::string& path, int32_t version, int32_t first, int32_t count) {
    std::ostringstream rewritten;
    std::string notedSignature;
    int32_t notedVersion = 0;
    {
        StreamHolder input = openFile(path, std::ios::in | std::ios::binary);
        if (!input || input->fail()) return false;
        TextFileReader reader(input.get());
        TextFileWriter writer(&rewritten);
        std::string key = reader.readKey();
        // A key here would stand before any section. The first section must be the header this
        // collection writes.
        if (!key.empty() || reader.section != headerSection()) return false;
        const std::string prefix = commonPrefix();
        std::set<int32_t> written;
        bool parametersMet = false;
        // Adds parameters of the range that the file does not list, so a range save stores each of
        // them.
        const auto appendMissing = [&] {
            for (size_t i = 0; i < parameters.size(); ++i)
                if (inRange(parameters[i], first, count) && !written.count(static_cast<int32_t>(i)))
                    writer.writeNumber(nameWithoutPrefix(parameters[i], prefix), parameters[i]->value());
        };
        while (!reader.section.empty() && reader.error == 0) {
            // Copied because the reader moves on to the next section's name when `readKey` returns
            // an empty key.
            const std::string section = reader.section;
            const bool isHeader = section == headerSection();
            const bool isParameters = section == "Parameters";
            writer.writeSection(section);
            while (!(key = reader.readKey()).empty()) {
                const std::string value = reader.value;
                if (isHeader && key == "Signature") notedSignature = value;
                if (isHeader && key == "Version") {
                    int32_t number = 0;
                    // A version that is not a number counts as 0 in the comparison at the end.
                    notedVersion = readLeadingInteger(value, number) ? number : 0;
                }
                if (!isParameters) {
                    writer.writeString(key, value);
                    continue;
                }
                // Undoes the shortening: with prefix "Osc 1 ", "Level" is looked up as "Osc 1
                // Level". If that fails, "Num Active Voices" is tried as "Num Active Osc 1
                // Voices". A name still unknown ends the save.
                int32_t position = indexOfName(prefix + key);
                if (position < 0 && !prefix.empty() && collectionStartsWith(key, kNumActive))
                    position = indexOfName(kNumActive + prefix + key.substr(kNumActiveLength));
                if (position < 0) return false;
                AbstractPluginParameter* p = parameters[static_cast<size_t>(position)];
                if (inRange(p, first, count)) {
                    // The key is written as found, so an entry stored under an alternative name
                    // keeps that name.
                    writer.writeNumber(key, p->value());
                    written.insert(position);
                } else {
                    writer.writeString(key, value);
                }
            }
            if (isParameters) {
                parametersMet = true;
                appendMissing();
            }
        }
        if (reader.error != 0) return false;
        if (!parametersMet) {
            writer.writeSection("Parameters");
            appendMissing();
        }
    }
    // Checked after the input stream is closed, and before the same path is opened again and
    // truncated.
    if (notedSignature != signature() || notedVersion != version) return false;
    return writeWholeFile(path, rewritten.str());
}
