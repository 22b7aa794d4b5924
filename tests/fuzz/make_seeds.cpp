// Writes the preset fuzzer's seed corpus with the project's own writers:
//   preset_fuzz_seeds <folder>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/binary_stream.h"
#include "framework/custom_settings.h"
#include "fuzz/fuzz_fixture.h"

namespace {

using fuzzfixture::FuzzPlugin;

void setSound(FuzzPlugin& plugin) {
    plugin.parameter(0)->setValue(std::log2(1000.0f), 0);
    plugin.parameter(1)->setValue(-4.5f, 0);
    plugin.parameter(2)->setValue(25.0f, 0);
    plugin.parameter(3)->setValue(2.0f, 0);
    plugin.parameter(4)->setValue(0.25f, 0);
    plugin.parameter(5)->setValue(3.0f, 0);
    plugin.parameter(6)->setValue(2.0f, 0);
    plugin.name = "Warm Vocal";
    plugin.settings = {{"AUTHOR", "Fuzz Seeds"}, {"TAGS", "Vocal,Warm"}, {"NAME", "Warm Vocal"}, {"layout", "wide"}};
    plugin.trackIndex = 2;
}

bool save(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

// Only MT4p with the current version goes through the plug-in's collection. Other pairs, such as
// the alternative signature with version 4, get a header, a count and five fixed values, which
// setSound does not affect. The callers' literal 4 has to equal kCurrentVersion, or the current
// seeds would take the older branch too.
std::string binaryPreset(FuzzPlugin& plugin, const std::string& signature, int32_t version, bool withSettings) {
    std::stringstream stream;
    if (signature == "MT4p" && version == fuzzfixture::kCurrentVersion) {
        plugin.collection.writeBinary(stream, version);
    } else {
        // Older layouts: the same writer's encoding, five stored values.
        BinaryDataWriter writer(&stream);
        writer.writeHeader(signature, version);
        // The count has to match the number of floats in the loop below.
        writer.writeInt32(5);
        for (float v : {-4.5f, 99.0f, 10.0f, 1.0f, -0.5f}) writer.writeFloat(v);
    }
    if (withSettings) {
        BinaryDataWriter writer(&stream);
        writeCustomSettings(writer, plugin, true);
    }
    return stream.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: preset_fuzz_seeds <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    FuzzPlugin plugin;
    // Has to run before the streams below are filled, as they are written from the plug-in's state
    // at that moment.
    setSound(plugin);

    std::ostringstream text;
    plugin.collection.writeText(text, fuzzfixture::kCurrentVersion, PresetParameterCollection::WriteNameAndModified);
    std::ostringstream twoPresets;
    // Two whole presets back to back in one stream: the first is written without options, the
    // second with the name and modified option.
    plugin.collection.writeText(twoPresets, fuzzfixture::kCurrentVersion, 0);
    plugin.collection.writeText(twoPresets, fuzzfixture::kCurrentVersion,
                                PresetParameterCollection::WriteNameAndModified);
    std::ostringstream band;
    plugin.band->collection.writeText(band, 1);
    std::stringstream bandBinary;
    plugin.band->collection.writeBinary(bandBinary, 1);
    std::stringstream block;
    BinaryDataWriter blockWriter(&block);
    // The block alone, with no preset before it, and with false where binaryPreset passes true.
    writeCustomSettings(blockWriter, plugin, false);

    bool ok = true;
    ok &= save(folder, "binary-current.mkp", binaryPreset(plugin, "MT4p", 4, false));
    ok &= save(folder, "binary-current-settings.mkp", binaryPreset(plugin, "MT4p", 4, true));
    ok &= save(folder, "binary-old-version.mkp", binaryPreset(plugin, "MT4p", fuzzfixture::kOldVersion, true));
    ok &= save(folder, "binary-alternative.mkp", binaryPreset(plugin, fuzzfixture::kAlternativeSignature, 4, false));
    ok &= save(folder, "text.mkp", text.str());
    ok &= save(folder, "text-two-presets.mkp", twoPresets.str());
    ok &= save(folder, "band-text.mkp", band.str());
    ok &= save(folder, "band-binary.mkp", bandBinary.str());
    ok &= save(folder, "settings-block.bin", block.str());
    // Lines the reader reports while it applies the others: an unknown name,
    // values that are no finite number.
    std::string unreadable = text.str();
    // "[Parameters]\n" is 13 characters long, so the lines land right below the section header,
    // ahead of what followed it. 1e999 lies beyond the range of float and double. The header has
    // to be present: otherwise npos + 13 wraps round to 12 and the lines split the text there.
    unreadable.insert(unreadable.find("[Parameters]\n") + 13, "Not A Parameter=1\nGain=inf\nAttack=1e999\nMode=abc\n");
    ok &= save(folder, "text-unreadable-lines.mkp", unreadable);
    // A negative value count.
    std::string negative = binaryPreset(plugin, "MT4p", 4, true);
    // The count sits at bytes 8 to 11, after the four signature characters and the four-byte
    // version. Four 0xFF bytes read as -1 in a signed 32-bit integer.
    negative.replace(8, 4, std::string("\xFF\xFF\xFF\xFF", 4));
    ok &= save(folder, "binary-negative-count.mkp", negative);
    // As a Windows editor saves it, with a byte-order mark.
    ok &= save(folder, "text-bom.mkp", "\xEF\xBB\xBF" + text.str());
    // Keys from a host state that the text form cannot carry.
    plugin.settings.insert(
        {{"", "empty"}, {"[Parameters]", "x"}, {";note", "x"}, {"a=b", "x"}, {"line\nbreak", "x"}, {" padded ", "x"}});
    // Has to stay the last seed made from the settings: the inserted keys remain in the plug-in,
    // and binaryPreset writes the settings as they are when it is called.
    ok &= save(folder, "binary-odd-keys.mkp", binaryPreset(plugin, "MT4p", 4, true));
    if (!ok) {
        std::cerr << "could not write the seeds into " << folder << "\n";
        return 1;
    }
    return 0;
}
