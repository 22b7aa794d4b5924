/*
 * Loads a preset from a stream into parameters. load reads signature and version, and when that
 * signature is not accepted but the version bytes look like text, it rewinds and reads the same
 * data as a text preset. Both formats check signature, then version, call beginLoad, collect the
 * content, apply values by slot, give slots the preset does not mention their default and end with
 * finishLoad. One derived loader maps slots onto a plug-in's parameters, including layouts of
 * earlier versions described by resource files; the other uses a collection's positions as slots.
 */
#include "framework/preset_loader.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "base/files.h"
#include "base/text_file.h"
#include "framework/custom_settings.h"
#include "framework/number_text.h"
#include "framework/plugin_base.h"
#include "framework/plugin_parameter.h"
#include "framework/preset_collection.h"
#include "framework/stream_util.h"

namespace {

const char kCorruptMessage[] = "Incorrect file permissions or corrupt preset file.";
const char kUnknownSignatureMessage[] = "Unknown preset signature (likely intended for another Marrowick plug-in): ";
const char kVersionMessage[] = "Preset version not supported: ";
const char kFormatMessage[] = "Invalid file format.";
const char kHeaderMessage[] = "Invalid preset header.";
const char kUnknownParameterMessage[] = "Unknown parameter: ";
const char kInvalidValueMessage[] = "Invalid value for parameter: ";
const char kLoaderNumActive[] = "Num Active ";

std::streampos currentPosition(std::istream& stream) {
    // Asks the buffer directly, so the stream's state flags are neither consulted nor changed; -1
    // means that the position is unknown.
    return stream.rdbuf() ? stream.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in) : std::streampos(-1);
}

// Assembles the bytes with the lowest first on any processor: 02 01 00 00 gives 258. memcpy keeps
// the bit pattern, so FF FF FF FF gives -1.
int32_t decodeInt32(const unsigned char* b) {
    const uint32_t u = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                       (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    int32_t v;
    std::memcpy(&v, &u, 4);
    return v;
}

bool loaderStartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A value of a text preset's "Parameters" section. Text after the number
// makes it 0; no number at all, or one that is no finite float ("inf",
// "1e999"), is refused. The writer only ever writes finite numbers, since
// every parameter's value lies within its finite range.
bool readStoredValue(const std::string& text, float& out) {
    double number;
    if (parseWholeNumber(text, number)) {
        out = narrowToFloat(number);
        return std::isfinite(out);
    }
    // "0.5" was taken above; "0.5x" comes here and passes as 0, while "abc" has no number and
    // fails.
    std::size_t pos = 0;
    out = 0.0f;
    return readDecimalNumber(text, pos, number);
}

} // namespace

// ---- PresetLoader

PresetLoader::PresetLoader(GenericParameterOwner* ownerIn, const std::string& expected)
    : owner(ownerIn), expectedSignature(expected) {}

void PresetLoader::finishLoad(int32_t) {}
std::string PresetLoader::signature() { return expectedSignature; }
void PresetLoader::beginLoad(int32_t) {}
bool PresetLoader::acceptsSignature(const std::string& s, int32_t) { return s == signature(); }
bool PresetLoader::acceptsVersion(int32_t) { return true; }

void PresetLoader::reportUnknownParameter(const std::string& name) { fail(kUnknownParameterMessage + name); }
void PresetLoader::reportInvalidValue(const std::string& name) { fail(kInvalidValueMessage + name); }

std::string PresetLoader::headerSection() const {
    return sectionName.get().empty() ? std::string("Preset") : sectionName.get();
}

bool PresetLoader::signatureAccepted(const std::string& s, int32_t version, const std::string& override) {
    if (!override.empty()) return s == override;
    return acceptsSignature(s, version);
}

// Only the expected version -1 asks acceptsVersion. Any other value is compared directly, so the
// slot mapping that CustomPresetLoader does in acceptsVersion is not run then.
bool PresetLoader::versionAccepted(int32_t version, int32_t expectedVersion) {
    return expectedVersion == -1 ? acceptsVersion(version) : version == expectedVersion;
}

ErrorResult PresetLoader::load(std::istream& stream, int32_t expectedVersion, const std::string& signatureOverride) {
    // Remembered before anything is read, because the text branch has to start over from here.
    const std::streampos start = currentPosition(stream);
    char signatureBytes[4] = {};
    unsigned char versionBytes[4] = {};
    stream.read(signatureBytes, 4);
    stream.read(reinterpret_cast<char*>(versionBytes), 4);
    const bool readFailed = stream.fail();
    // A signature shorter than four characters is padded with zero bytes.
    const std::string sig = readFailed ? std::string() : std::string(signatureBytes, strnlen(signatureBytes, 4));
    const int32_t version = readFailed ? 0 : decodeInt32(versionBytes);

    code = NoError;
    message.clear();
    valuesApplied = false;

    if (!signatureAccepted(sig, version, signatureOverride)) {
        // A text preset opening with "[Preset]" has "set]" in bytes 4 to 7, which decodes to
        // 0x5D746573. The unsigned comparison also counts negative numbers as text, and without a
        // known start the stream could not be rewound.
        if (!readFailed && static_cast<uint32_t>(version) >= kTextPresetVersionMark && start != std::streampos(-1)) {
            stream.clear();
            stream.seekg(start);
            loadText(stream, expectedVersion, signatureOverride);
        } else if (sig.empty()) {
            fail(kCorruptMessage);
        } else {
            fail(kUnknownSignatureMessage + sig);
        }
        return ErrorResult(static_cast<const ErrorReporter&>(*this));
    }
    // Set before the version test, since CustomPresetLoader::acceptsVersion looks this signature
    // up among the alternatives.
    loadedSignature = sig;
    if (!versionAccepted(version, expectedVersion)) {
        fail(kVersionMessage + std::to_string(version));
        return ErrorResult(static_cast<const ErrorReporter&>(*this));
    }
    loadBinary(stream, version);
    return ErrorResult(static_cast<const ErrorReporter&>(*this));
}

void PresetLoader::loadBinary(std::istream& stream, int32_t version) {
    // Runs even when the data turns out damaged, so endChange below must stay outside the branches
    // to close the bracket.
    if (owner) owner->beginChange();
    beginLoad(version);
    // Asked after beginLoad, which can rebuild the slots.
    int32_t n = parameterCount();
    if (n < 0) n = 0;

    // Everything is read before anything is applied, so that a damaged file
    // changes nothing.
    BinaryDataReader reader(&stream);
    int32_t count = reader.readInt32();
    // A negative count is damage, not an empty preset that resets everything.
    bool complete = !stream.fail() && count >= 0;
    // Values beyond the loader's slots are never read, so only the ones that
    // are read must be there.
    const int32_t stored = complete ? (count < n ? count : n) : 0;
    // A negative result means that the length is unknown; then only the reads themselves reveal a
    // cut file. The product is taken in 64 bits.
    const int64_t remaining = remainingBytes(stream);
    if (complete && remaining >= 0 && static_cast<int64_t>(stored) * 4 > remaining) complete = false;
    std::vector<float> values;
    if (complete) {
        values.resize(static_cast<size_t>(stored));
        for (float& v : values) v = reader.readFloat();
        complete = !stream.fail();
    }
    CustomSettingsBlock settings;
    if (complete && plugin) {
        settings = parseCustomSettings(reader);
        complete = settings.state != CustomSettingsBlock::Damaged && !stream.fail();
    }

    if (complete) {
        // With 6 stored values and 10 slots, slots 0 to 5 are set and 6 to 9 get their defaults.
        for (int32_t i = 0; i < stored; ++i) setValue(i, values[static_cast<size_t>(i)]);
        for (int32_t i = stored; i < n; ++i) resetValue(i);
        if (plugin) applyCustomSettings(settings, *plugin);
        finishLoad(version);
        valuesApplied = true;
    } else {
        fail(kFormatMessage);
    }
    if (owner) owner->endChange();
}

// Reads the first section only; when it returns true, reader.section already names the section
// after it, where loadText goes on. Missing keys leave version 0, modified 1 and empty texts.
bool PresetLoader::readTextHeader(TextFileReader& reader, int32_t expectedVersion,
                                  const std::string& signatureOverride) {
    std::string key = reader.readKey();
    if (!key.empty() || reader.section != headerSection()) {
        fail(kHeaderMessage);
        return false;
    }
    std::string sig;
    for (std::string& text : metadata) text.clear();
    textVersion = 0;
    modified = 1;
    while (!(key = reader.readKey()).empty()) {
        const std::string& value = reader.value;
        // A version that is no number counts as 0. Modified becomes 0 only for a readable zero;
        // other text counts as modified.
        int32_t number;
        if (key == "Signature")
            sig = value;
        else if (key == "Version")
            textVersion = readLeadingInteger(value, number) ? number : 0;
        else if (key == "Modified")
            modified = (readLeadingInteger(value, number) && number == 0) ? 0 : 1;
        else if (key == "Name")
            metadata[0] = value;
        else if (key == "Author")
            metadata[1] = value;
        else if (key == "Description")
            metadata[2] = value;
        else if (key == "Tags")
            metadata[3] = value;
    }
    // Must precede the version test: acceptsVersion then compares with the current version instead
    // of looking for a preset map.
    textHeaderRead = true;
    if (!signatureAccepted(sig, textVersion, signatureOverride)) {
        fail(sig.empty() ? std::string(kCorruptMessage) : kUnknownSignatureMessage + sig);
        return false;
    }
    loadedSignature = sig;
    if (!versionAccepted(textVersion, expectedVersion)) {
        fail(kVersionMessage + std::to_string(textVersion));
        return false;
    }
    return true;
}

void PresetLoader::loadText(std::istream& stream, int32_t expectedVersion, const std::string& signatureOverride) {
    // The reader hands a following preset's header line back when it goes.
    TextFileReader reader(&stream);
    if (!readTextHeader(reader, expectedVersion, signatureOverride)) return;
    if (owner) owner->beginChange();
    beginLoad(textVersion);
    int32_t n = parameterCount();
    if (n < 0) n = 0;

    // Collected first and applied only when the whole text reads cleanly.
    struct StoredValue {
        std::string name;
        float value;
        bool valid;
    };
    // A name that occurs twice is stored twice; applied in order, the later valid value wins.
    std::vector<StoredValue> values;
    CustomSettings settings;
    bool sawSettings = false;
    const std::string header = headerSection();
    std::string key;
    while (!reader.section.empty() && reader.error == 0) {
        const std::string section = reader.section;
        if (section == header) break; // a following preset
        if (section == "Parameters") {
            while (!(key = reader.readKey()).empty()) {
                float value = 0.0f;
                const bool valid = readStoredValue(reader.value, value);
                values.push_back({key, value, valid});
            }
        } else if (section == "Settings" && plugin) {
            sawSettings = true;
            settings.clear();
            while (!(key = reader.readKey()).empty()) settings[key] = reader.value;
        } else {
            // Reading the keys is what moves the reader on to the next section, so an unknown
            // section has to be read to its end.
            while (!reader.readKey().empty()) {}
        }
    }

    if (reader.error == 0) {
        // Marks the slots the text mentioned; the others get their defaults afterwards. An unknown
        // name yields -1 and marks nothing, and does not stop the remaining values.
        std::vector<bool> seen(static_cast<size_t>(n), false);
        for (const StoredValue& v : values) {
            int32_t slot = -1;
            if (v.valid) {
                slot = setValueByName(v.name, v.value);
            } else if ((slot = slotOfName(v.name)) < 0) {
                reportUnknownParameter(v.name);
            } else {
                // Seen, so that it keeps its value instead of its default.
                reportInvalidValue(v.name);
            }
            if (slot >= 0 && slot < n) seen[static_cast<size_t>(slot)] = true;
        }
        for (int32_t i = 0; i < n; ++i)
            if (!seen[static_cast<size_t>(i)]) resetValue(i);
        if (plugin) {
            if (sawSettings) {
                plugin->customSettings() = settings;
                plugin->customSettingsChanged();
            } else {
                plugin->clearCustomSettings();
            }
            // Has to follow the replacement or clearing above, which could wipe these entries.
            // Index 0, the name, is left to setPresetName below.
            for (int i = 1; i <= 3; ++i)
                if (!metadata[i].empty()) plugin->setCustomSetting(i, metadata[i]);
        }
        finishLoad(textVersion);
        valuesApplied = true;
    } else {
        fail(kFormatMessage);
    }
    if (owner) owner->endChange();

    // When an unknown or invalid parameter was reported through fail, the values found are applied
    // but the preset's name is not taken over.
    if (code == NoError && !metadata[0].empty() && plugin) {
        plugin->setPresetModified(modified != 0);
        plugin->setPresetName(metadata[0], -2);
    }
}

// Applies no values or settings, but textHeaderRead, loadedSignature and the header fields change
// as in a load. The inner block ends the reader before the result is made.
ErrorResult PresetLoader::checkTextHeader(std::istream& stream, int32_t expectedVersion,
                                          const std::string& signatureOverride) {
    code = NoError;
    message.clear();
    {
        TextFileReader reader(&stream);
        readTextHeader(reader, expectedVersion, signatureOverride);
    }
    return ErrorResult(static_cast<const ErrorReporter&>(*this));
}

// ---- CustomPresetLoader

CustomPresetLoader::CustomPresetLoader(IPresetPlugin* pluginIn)
    : PresetLoader(pluginIn->pluginBase(), pluginIn->pluginBase()->fourCharacterId()) {
    plugin = pluginIn;
}

int32_t CustomPresetLoader::pluginParameterCount() { return owner ? owner->parameterCount() : 0; }

// An alternative counts only as a pair: its signature with a different version is refused.
bool CustomPresetLoader::acceptsSignature(const std::string& s, int32_t version) {
    if (s == signature()) return true;
    for (const AlternativeSignature& alternative : alternativeSignatures)
        if (alternative.signature == s && alternative.version == version) return true;
    return false;
}

// Does more than answer: for a binary preset it builds the slots so that slot i receives the i-th
// stored value, using the current order or the preset map of an earlier version. A text preset
// needs no map, because remapForText lets its values be found by name. With currentVersion -1,
// versions are not checked and the slots stay as they were mapped before.
bool CustomPresetLoader::acceptsVersion(int32_t version) {
    // Older formats are converted by the product, whatever their version.
    for (const AlternativeSignature& alternative : alternativeSignatures)
        if (alternative.signature == loadedSignature) return true;
    if (currentVersion == -1) return true;
    if (textHeaderRead) return version == currentVersion;

    const int32_t parameters = pluginParameterCount();
    {
        std::vector<int32_t> positions, resets;
        // Goes through the older maps from the version before the current one downwards until one
        // fails to load. A wrong total is printed and ends the walk, but does not reject the
        // preset.
        for (int64_t v = static_cast<int64_t>(currentVersion) - 1;
             v > 0 && loadPresetMap(static_cast<int32_t>(v), positions, resets); --v) {
            int64_t dropped = 0;
            for (int32_t p : positions) dropped += p == -1;
            if (static_cast<int64_t>(positions.size()) + static_cast<int64_t>(resets.size()) - dropped != parameters) {
                std::cerr << "release_assert failed" << std::endl;
                break;
            }
        }
    }

    if (version == mappedVersion) return true;
    if (version <= 0 || version > currentVersion) return false;
    slots.clear();
    slotNames.clear();
    if (version < currentVersion) {
        std::vector<int32_t> positions;
        if (!loadPresetMap(version, positions, resetList)) return false;
        int64_t dropped = 0;
        for (int32_t p : positions) {
            dropped += p == -1;
            if (p < -1 || p >= parameters) return false;
        }
        // By count, the mapped and the reset parameters must make up the whole set: 8 positions
        // with one -1 plus 3 resets account for 10 parameters.
        if (static_cast<int64_t>(positions.size()) + static_cast<int64_t>(resetList.size()) - dropped != parameters)
            return false;
        for (int32_t r : resetList)
            if (r < 0 || r >= parameters) return false;
        for (int32_t p : positions) {
            // A stored value that no longer has a parameter keeps its place through an empty slot:
            // positions 0, -1, 1 drop stored value 1 and send stored value 2 to parameter 1.
            if (p == -1)
                slots.push_back(Slot{});
            else
                mapParameter(owner->parameter(p));
        }
    } else {
        mapParameters(parameters - 1);
        resetList.clear();
    }
    mappedVersion = version;
    return true;
}

// For a binary preset this only notes the resets. They wait for the first slot to be written,
// because the data is not yet known to be whole and must change nothing if damaged.
void CustomPresetLoader::beginLoad(int32_t) {
    if (textHeaderRead)
        remapForText();
    else if (currentVersion != -1)
        resetsPending = !resetList.empty();
}

void CustomPresetLoader::remapForText() {
    // A text preset names its values, so every parameter gets exactly one
    // slot. Parameter slots mapped earlier (at creation, say) would otherwise
    // stay in front of the fresh ones, be missed by the names and be reset
    // after the read. Names mapped earlier (aliases) and slots for stored
    // values that are no parameter stay.
    std::vector<std::pair<std::string, Slot>> earlier;
    // Slots without a name are not carried over, since a text preset could not address them.
    for (const auto& [name, slot] : slotNames)
        if (slot >= 0 && slot < static_cast<int32_t>(slots.size()))
            earlier.emplace_back(name, slots[static_cast<size_t>(slot)]);
    slots.clear();
    slotNames.clear();
    mapParameters(pluginParameterCount() - 1);
    std::map<const AbstractPluginParameter*, int32_t> parameterSlots;
    for (size_t i = 0; i < slots.size(); ++i) parameterSlots.emplace(slots[i].parameter, static_cast<int32_t>(i));
    for (const auto& [name, s] : earlier) {
        if (s.parameter) {
            const auto it = parameterSlots.find(s.parameter);
            // emplace leaves a name alone that the fresh mapping already uses, while the
            // assignment further down lets a stored value take over a parameter's name.
            if (it != parameterSlots.end()) slotNames.emplace(name, it->second);
        } else if (s.target) {
            slotNames[name] = static_cast<int32_t>(slots.size());
            slots.push_back(s);
        }
    }
}

// Gives the parameters in resetList their defaults once, ahead of the first slot written, so that
// it cannot undo a value the preset has just set.
void CustomPresetLoader::applyPendingResets() {
    if (!resetsPending) return;
    resetsPending = false;
    const int32_t parameters = pluginParameterCount();
    for (int32_t index : resetList)
        if (index >= 0 && index < parameters) {
            AbstractPluginParameter* p = owner->parameter(index);
            p->setValue(p->defaultValue(), 0);
        }
}

void CustomPresetLoader::resetValue(int32_t slot) {
    applyPendingResets();
    if (slot < 0 || slot >= static_cast<int32_t>(slots.size())) return;
    if (AbstractPluginParameter* p = slots[static_cast<size_t>(slot)].parameter) p->setValue(p->defaultValue(), 0);
}

int32_t CustomPresetLoader::slotOfName(const std::string& name) {
    const auto it = slotNames.find(name);
    return it == slotNames.end() ? -1 : it->second;
}

int32_t CustomPresetLoader::setValueByName(const std::string& name, float value) {
    const int32_t slot = slotOfName(name);
    if (slot < 0)
        reportUnknownParameter(name);
    else
        setValue(slot, value);
    return slot;
}

void CustomPresetLoader::setValue(int32_t slot, float value) {
    applyPendingResets();
    if (slot < 0 || slot >= static_cast<int32_t>(slots.size())) return;
    Slot& s = slots[static_cast<size_t>(slot)];
    if (s.parameter) s.parameter->setValue(value, 0);
    if (s.target) *s.target = value;
    s.lastValue = value;
}

// An alias replaces the public name, but the alternative names are registered either way. A name
// already in use moves to this slot.
void CustomPresetLoader::mapParameter(AbstractPluginParameter* parameter, const std::string& alias) {
    const int32_t slot = static_cast<int32_t>(slots.size());
    slots.push_back(Slot{parameter, nullptr, 0.0f});
    slotNames[alias.empty() ? parameter->publicName : alias] = slot;
    for (const std::string& alternative : parameter->alternativeNames) slotNames[alternative] = slot;
}

// last is inclusive, so callers pass the parameter count minus one; -1 maps nothing.
void CustomPresetLoader::mapParameters(int32_t last) {
    const int32_t parameters = pluginParameterCount();
    if (parameters <= 0) return;
    const int32_t base = owner->parameter(0)->index;
    for (int32_t i = 0; i <= last; ++i) {
        const int32_t index = base + i;
        if (index >= 0 && index < parameters) mapParameter(owner->parameter(index));
    }
}

// Ties a slot to a plain float instead of a parameter. Only the pointer is kept, so the target
// must live as long as the slot is used.
void CustomPresetLoader::mapValue(float* target, float defaultValue, const std::string& name) {
    const int32_t slot = static_cast<int32_t>(slots.size());
    slots.push_back(Slot{nullptr, target, 0.0f});
    if (!name.empty()) slotNames[name] = slot;
    if (target) *target = defaultValue;
}

// Signature "ABCD" and version 3 give "PresetMap_ABCD_3.mkpresetmap".
std::string CustomPresetLoader::presetMapName(int32_t version) {
    return "PresetMap_" + signature() + "_" + std::to_string(version) + ".mkpresetmap";
}

// The map lists, for each old position, the current parameter index or -1 for a dropped value,
// followed by the parameters to reset. On every false return both lists are empty, so a caller
// never sees half a map.
bool CustomPresetLoader::loadPresetMap(int32_t version, std::vector<int32_t>& oldPositions,
                                       std::vector<int32_t>& resets) {
    oldPositions.clear();
    resets.clear();
    const std::string name = presetMapName(version);
    if (!resourceExists(name)) return false;
    std::unique_ptr<std::istream, void (*)(std::ios_base*)> stream(nullptr, deleteStream);
    try {
        stream.reset(openResourceStream(name));
    } catch (const EResource&) { return false; }
    if (!stream) return false;
    BinaryDataReader reader(stream.get());
    if (!reader.readHeader("PMap")) return false;
    const int32_t total = reader.readInt32();
    const int32_t n = reader.readInt32();
    if (stream->fail() || total <= 0 || n <= 0) return false;
    int64_t remaining = remainingBytes(*stream);
    if (remaining >= 0 && static_cast<int64_t>(n) * 4 > remaining) return false;
    // Entries are appended as they arrive, so that a count the data does not
    // hold never sizes a list, even on a stream that cannot tell its length.
    int64_t dropped = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = reader.readInt32();
        if (stream->fail()) {
            oldPositions.clear();
            return false;
        }
        oldPositions.push_back(p);
        dropped += p == -1;
    }
    // The file does not store this count. A total of 10 with 8 positions, one of them dropped,
    // leaves 10 - 8 + 1 = 3 parameters to reset.
    const int64_t resetCount = static_cast<int64_t>(total) - n + dropped;
    remaining = remainingBytes(*stream);
    if (resetCount < 0 || (remaining >= 0 && resetCount * 4 > remaining)) {
        oldPositions.clear();
        return false;
    }
    for (int64_t i = 0; i < resetCount; ++i) {
        const int32_t r = reader.readInt32();
        if (stream->fail()) {
            oldPositions.clear();
            resets.clear();
            return false;
        }
        resets.push_back(r);
    }
    return true;
}

// ---- CollectionPresetLoader

CollectionPresetLoader::CollectionPresetLoader(PresetParameterCollection* c)
    : PresetLoader(c->owner, c->signature()), collection(c) {
    sectionName.assign(c->sectionName.get());
}

int32_t CollectionPresetLoader::parameterCount() { return static_cast<int32_t>(collection->parameters.size()); }

void CollectionPresetLoader::beginLoad(int32_t) {
    // Taken once per load, since commonPrefix looks at the whole collection. A binary preset goes
    // by position and needs no prefix.
    if (textHeaderRead) namePrefix = collection->commonPrefix();
}

void CollectionPresetLoader::resetValue(int32_t slot) {
    if (slot < 0 || slot >= parameterCount()) return;
    AbstractPluginParameter* p = collection->parameters[static_cast<size_t>(slot)];
    p->setValue(p->defaultValue(), 0);
}

void CollectionPresetLoader::setValue(int32_t slot, float value) {
    if (slot < 0 || slot >= parameterCount()) return;
    collection->parameters[static_cast<size_t>(slot)]->setValue(value, 0);
}

// Adds the prefix that group presets leave out. With prefix "Band 3 ", "Gain" is looked up as
// "Band 3 Gain"; "Num Active Filters", if not found as "Band 3 Num Active Filters", is tried as
// "Num Active Band 3 Filters".
int32_t CollectionPresetLoader::slotOfName(const std::string& name) {
    const int32_t position = collection->indexOfName(namePrefix + name);
    if (position < 0 && !namePrefix.empty() && loaderStartsWith(name, kLoaderNumActive))
        return collection->indexOfName(kLoaderNumActive + namePrefix + name.substr(sizeof(kLoaderNumActive) - 1));
    return position;
}

int32_t CollectionPresetLoader::setValueByName(const std::string& name, float value) {
    const int32_t position = slotOfName(name);
    if (position < 0)
        reportUnknownParameter(name);
    else
        setValue(position, value);
    return position;
}
