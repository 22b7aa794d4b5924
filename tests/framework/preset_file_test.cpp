/*
 * Round-trip and failure tests for reading and writing parameter presets in a binary and a text
 * form. Owners stand in for a plug-in: they hold parameters, a name, a modified flag and custom
 * settings, and they count the begin, end and settings callbacks that a load triggers. Test data
 * is either written by an owner's collection or assembled by hand as bytes, then read through
 * CustomPresetLoader from a string stream or through the collection from a file in a temporary
 * folder. Checks cover the error code and message as well as the state left behind, so owners are
 * often given values beforehand that differ from both the defaults and the preset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "framework/custom_settings.h"
#include "framework/preset_collection.h"
#include "framework/preset_loader.h"
#include "test_owner.h"
#include "framework/byte_text.h"

using frameworktest::TestOwner;

namespace {

constexpr int kParameters = 600;

using frameworktest::int32Bytes;

// Copies the bit pattern instead of converting the number, so subnormals and negative zero reach
// the stream unchanged.
std::string floatBytes(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return int32Bytes(bits);
}

// The count is written as passed and never compared with the number of values, which lets a test
// claim 600 values and supply ten. With a four-character signature the values start at byte 12.
std::string binaryPreset(const std::string& signature, int32_t version, int32_t count,
                         const std::vector<float>& values) {
    std::string s = signature + int32Bytes(version) + int32Bytes(count);
    for (float v : values) s += floatBytes(v);
    return s;
}

// Values that stress the text form: fractions, tiny and large magnitudes.
void fillVaried(TestOwner& owner) {
    for (int i = 0; i < owner.parameterCount(); ++i) {
        // For i = 1 this is 7919 % 2000 - 1000 = 919 plus 1/7, about 919.142857, a fraction that
        // needs all the digits of a float to come back exactly. Callers compare against values()
        // read after the set, so a value that the parameter itself adjusts does no harm.
        float v = static_cast<float>((i * 7919) % 2000 - 1000) + static_cast<float>(i) / 7.0f;
        // i = 3, 53 and 103 stay below the smallest normal float, about 1.18e-38; from i = 153 on
        // the product is a tiny normal number.
        if (i % 50 == 3) v = 1.0e-40f * static_cast<float>(i); // subnormal
        if (i % 50 == 4) v = -999.99994f;
        owner.parameter(i)->setValue(v, 0);
    }
}

// Stricter than ==, since 0.0 and -0.0 differ here. The size test has to come first, or memcmp
// could read past the shorter vector.
bool bitEqual(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The parameters are added in the constructor body, after the TestOwner base is built. The text
// presets in these tests address them as P0, P1 and so on, and they default to 0.
struct PresetOwner : TestOwner {
    explicit PresetOwner(int32_t flags = 0, int parameters = kParameters) : TestOwner(flags) {
        addFloatParameters(parameters);
    }
};

// Uses a fresh loader for each call but the caller's stream, so a second call continues where the
// first one stopped. currentVersion must be set before load; the default of 4 matches the version
// most presets here carry.
ErrorResult loadInto(TestOwner& owner, std::istream& stream, int32_t currentVersion = 4) {
    CustomPresetLoader loader(&owner);
    loader.currentVersion = currentVersion;
    return loader.load(stream);
}

// Despite the name this takes binary presets too: the string is handed over byte for byte,
// embedded zeros included.
ErrorResult loadText(TestOwner& owner, const std::string& text, int32_t currentVersion = 4) {
    std::stringstream stream(text);
    return loadInto(owner, stream, currentVersion);
}

// A folder that lives as long as the object. It is also removed when a failed ASSERT returns early
// from the test, because the destructor still runs.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        // The counter separates folders made within one process; the seed and the object's address
        // make a clash with another test process less likely.
        path = std::filesystem::temp_directory_path() /
               ("mt-framework-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(++counter) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};

// Binary mode keeps line endings as they are on disk, so two reads can be compared byte for byte.
// A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(PresetFiles, BinaryRoundTripIsBitExact) {
    PresetOwner source;
    fillVaried(source);
    std::stringstream stream;
    ASSERT_TRUE(source.collection.writeBinary(stream, 4));
    // 12 header bytes plus 4 for each of the 600 values: 2412 bytes. writeBinary alone therefore
    // adds no settings block.
    EXPECT_EQ(stream.str().size(), 12u + 4u * kParameters);
    EXPECT_EQ(stream.str().substr(0, 12), "MT4p" + int32Bytes(4) + int32Bytes(kParameters));

    PresetOwner target;
    const ErrorResult result = loadInto(target, stream);
    EXPECT_EQ(result.code, 0) << result.message;
    EXPECT_TRUE(bitEqual(target.values(), source.values()));
    // One begin and one end for the whole load, not one pair per parameter.
    EXPECT_EQ(target.beginCount, 1);
    EXPECT_EQ(target.endCount, 1);
    EXPECT_EQ(target.settingsEvents, 1) << "a preset without settings block empties the custom settings";
}

TEST(PresetFiles, TextRoundTripIsBitExact) {
    PresetOwner source(GenericPluginInfo::TextPresets);
    fillVaried(source);
    source.name = "Warm Bass";
    source.modifiedFlag = false;
    // AUTHOR and TAGS move into the [Preset] header as Author and Tags, the other keys go to
    // [Settings]. The NAME key is separate from the owner's name and must survive next to the
    // header's Name line.
    source.settings = {{"AUTHOR", "Tester"}, {"TAGS", "Bass,Warm"}, {"NAME", "Warm Bass"}, {"zoom", "2"}};
    std::stringstream stream;
    ASSERT_TRUE(source.collection.writeText(stream, 4, PresetParameterCollection::WriteNameAndModified));
    const std::string text = stream.str();
    // rfind with position 0 can only match at the start, so a result of 0 means that the text
    // begins with this prefix. The name is quoted because of its blank, while Bass,Warm stays
    // bare.
    EXPECT_EQ(text.rfind("[Preset]\nSignature=MT4p\nVersion=4\nName=\"Warm "
                         "Bass\"\nModified=0\nAuthor=Tester\nTags=Bass,Warm\n\n[Parameters]\nP0=",
                         0),
              0u)
        << text.substr(0, 200);
    EXPECT_NE(text.find("\n\n[Settings]\nNAME=\"Warm Bass\"\nzoom=2\n"), std::string::npos);

    // The target is built without the TextPresets flag: the loader recognises the form from the
    // stream, and the flag matters only for saving.
    PresetOwner target;
    target.modifiedFlag = true;
    // Must be gone afterwards, since a load replaces the settings and does not merge into them.
    target.settings["old"] = "gone";
    const ErrorResult result = loadText(target, text);
    EXPECT_EQ(result.code, 0) << result.message;
    EXPECT_TRUE(bitEqual(target.values(), source.values()));
    EXPECT_EQ(target.settings, source.settings);
    EXPECT_EQ(target.name, "Warm Bass");
    EXPECT_FALSE(target.modifiedFlag);
    EXPECT_EQ(target.beginCount, 1);
    EXPECT_EQ(target.endCount, 1);
}

TEST(PresetFiles, ReaderMessages) {
    struct Case {
        const char* what;
        std::string data;
        const char* message;
    };
    const std::vector<float> ten(10, 5.0f);
    // The cases run from an unreadable header through a wrong signature or version to damage in
    // the body. The zero signature needs the std::string(4, '\0') constructor, because a literal
    // converted from a char pointer would end at its first zero byte.
    const Case cases[] = {
        {"empty stream", "", "Incorrect file permissions or corrupt preset file."},
        {"too short for a header", "MT4", "Incorrect file permissions or corrupt preset file."},
        {"zero signature", std::string(4, '\0') + int32Bytes(4), "Incorrect file permissions or corrupt preset file."},
        {"foreign signature", binaryPreset("MXyz", 4, 0, {}),
         "Unknown preset signature (likely intended for another Marrowick plug-in): MXyz"},
        {"future version", binaryPreset("MT4p", 9, 0, {}), "Preset version not supported: 9"},
        {"version 0", binaryPreset("MT4p", 0, 0, {}), "Preset version not supported: 0"},
        {"cut inside the values", binaryPreset("MT4p", 4, kParameters, ten), "Invalid file format."},
        {"cut inside the count", "MT4p" + int32Bytes(4) + "\x01", "Invalid file format."},
        {"text preset starting with another section", "[Parameters]\nP0=1\n", "Invalid preset header."},
        {"text preset with a key before the header", "P0=1\n[Preset]\nSignature=MT4p\nVersion=4\n",
         "Invalid preset header."},
        {"text preset of another plug-in", "[Preset]\nSignature=MXyz\nVersion=4\n",
         "Unknown preset signature (likely intended for another Marrowick plug-in): MXyz"},
        {"text preset without signature", "[Preset]\nVersion=4\n",
         "Incorrect file permissions or corrupt preset file."},
        {"text preset of an older version", "[Preset]\nSignature=MT4p\nVersion=3\n[Parameters]\nP0=1\n",
         "Preset version not supported: 3"},
        {"text preset with a syntax error", "[Preset]\nSignature=MT4p\nVersion=4\n[Parameters]\nP0=1\nP1\nP2=2\n",
         "Invalid file format."},
        {"unknown parameter", "[Preset]\nSignature=MT4p\nVersion=4\n[Parameters]\nP0=1\nLoudness=3\nP1=2\n",
         "Unknown parameter: Loudness"},
    };
    for (const Case& c : cases) {
        PresetOwner owner;
        // 100 is neither the default nor a value in the data, so a partly applied preset would
        // show up.
        for (int i = 0; i < kParameters; ++i) owner.parameter(i)->setValue(100.0f, 0);
        const std::vector<float> before = owner.values();
        const ErrorResult result = loadText(owner, c.data);
        EXPECT_EQ(result.code, -1) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
        // Only equality is required: a preset refused before any change may leave both counts at
        // 0, while one that got further must have closed what it opened.
        EXPECT_EQ(owner.beginCount, owner.endCount) << c.what << ": the change bracket is closed";
        // The unknown parameter is the one error that still applies the rest. The std::string
        // makes this a comparison of text; two char pointers would compare addresses.
        if (std::string(c.message) != "Unknown parameter: Loudness") {
            EXPECT_TRUE(bitEqual(owner.values(), before)) << c.what << ": a refused or damaged preset changes nothing";
        } else {
            EXPECT_FLOAT_EQ(owner.parameter(0)->value(), 1.0f) << "other values are still applied";
            EXPECT_FLOAT_EQ(owner.parameter(1)->value(), 2.0f);
            EXPECT_FLOAT_EQ(owner.parameter(2)->value(), 0.0f) << "unnamed parameters take their defaults";
        }
    }
}

// A file that cannot be opened gives the same message as an empty stream, so callers cannot tell
// the two apart by the result.
TEST(PresetFiles, MissingFileReadsAsCorrupt) {
    TempFolder folder;
    PresetOwner owner(0, 3);
    const ErrorResult result = owner.collection.loadFile(folder.file("missing.mkp"), 4);
    EXPECT_EQ(result.code, -1);
    EXPECT_EQ(result.message, "Incorrect file permissions or corrupt preset file.");
}

TEST(PresetFiles, BinaryValueCounts) {
    struct Case {
        const char* what;
        int32_t count;
        std::vector<float> values;
        std::vector<float> expected;
    };
    // With four parameters, the reader needs min(count, 4) values. A count of 0x7FFFFFFF is
    // therefore fine with four values present, while the next test refuses the same count with
    // three.
    const Case cases[] = {
        {"fewer values reset the rest", 2, {7, 8}, {7, 8, 0, 0}},
        {"more values set the first n", 6, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4}},
        {"no values reset all", 0, {}, {0, 0, 0, 0}},
        {"values past the parameters need not be there", 0x7FFFFFFF, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        PresetOwner owner(0, 4);
        for (int i = 0; i < 4; ++i) owner.parameter(i)->setValue(50.0f, 0);
        const ErrorResult result = loadText(owner, binaryPreset("MT4p", 4, c.count, c.values));
        EXPECT_EQ(result.code, 0) << c.what << ": " << result.message;
        EXPECT_EQ(owner.values(), c.expected) << c.what;
    }
}

// A damaged file must change nothing, whatever part of it is damaged.
TEST(PresetFiles, DamagedBinaryPresetChangesNothing) {
    // One owner serves all the cases. That works because each load must leave it untouched, so the
    // state from before the loop stays the reference throughout.
    PresetOwner owner(0, 4);
    owner.settings["keep"] = "me";
    owner.trackIndex = 2;
    for (int i = 0; i < 4; ++i) owner.parameter(i)->setValue(50.0f, 0);
    const std::vector<float> before = owner.values();
    // The four values here are complete and valid. In the last two cases the damage lies behind
    // them in the settings block, so the loader has to read that block before it applies any
    // value.
    const std::string values = binaryPreset("MT4p", 4, 4, {1, 2, 3, 4});
    // In the first CuSV case the value claims 1000 bytes but only the five of "short" follow. The
    // second has a negative number where the first has its second 1.
    const std::string damaged[] = {
        binaryPreset("MT4p", 4, 4, {1, 2, 3}),
        binaryPreset("MT4p", 4, -3, {}),
        binaryPreset("MT4p", 4, -1, {1, 2, 3, 4}),
        binaryPreset("MT4p", 4, 0x7FFFFFFF, {1, 2, 3}),
        values + "CuSV" + int32Bytes(1) + int32Bytes(1) + int32Bytes(3) + "key" + int32Bytes(1000) + "short",
        values + "CuSV" + int32Bytes(1) + int32Bytes(-2),
    };
    for (const std::string& data : damaged) {
        const ErrorResult result = loadText(owner, data);
        EXPECT_EQ(result.message, "Invalid file format.");
        EXPECT_EQ(owner.values(), before);
        EXPECT_EQ(owner.settings.size(), 1u);
        EXPECT_EQ(owner.trackIndex, 2);
        EXPECT_EQ(owner.settingsEvents, 0);
    }
    EXPECT_EQ(owner.beginCount, owner.endCount);
}

TEST(PresetFiles, BinaryPresetWithSettingsBlock) {
    PresetOwner source(0, 3);
    source.settings = {{"AUTHOR", "Me"}, {"DESCRIPTION", "A description"}};
    source.parameter(1)->setValue(9.0f, 0);
    std::stringstream stream;
    ASSERT_TRUE(source.collection.writeBinary(stream, 4));
    // Writes to the same stream, so the settings block lands directly behind the values. It has to
    // follow writeBinary for the loader to find it there.
    BinaryDataWriter writer(&stream);
    writeCustomSettings(writer, source, true);

    PresetOwner target(0, 3);
    target.settings["old"] = "gone";
    const ErrorResult result = loadInto(target, stream);
    EXPECT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(target.settings, source.settings);
    EXPECT_FLOAT_EQ(target.parameter(1)->value(), 9.0f);
    EXPECT_EQ(target.settingsEvents, 1);
}

TEST(PresetFiles, TextValuesAndHeaderFlags) {
    struct Case {
        const char* what;
        std::string header;
        bool modified;
    };
    // Only the value 0 clears the flag; a missing key, other text or 1 all leave the preset marked
    // as modified.
    const Case cases[] = {
        {"no Modified key", "", true},
        {"Modified=0", "Modified=0\n", false},
        {"Modified=yes", "Modified=yes\n", true},
        {"Modified=1", "Modified=1\n", true},
    };
    for (const Case& c : cases) {
        PresetOwner owner(0, 3);
        // Starts from the opposite of the expected flag, so a loader that never sets it would fail
        // each case.
        owner.modifiedFlag = !c.modified;
        // A comment and a blank line may precede [Preset], and a section the reader does not know
        // is skipped without an error. P0=1.5abc also loads with code 0, unlike a plain abc, which
        // the next test expects to be refused.
        const std::string text = "; comment\n\n[Preset]\nSignature=MT4p\nVersion=4\nName=Loaded\n" + c.header +
                                 "[Parameters]\nP0=1.5abc\nP1=-2.25\n[Unknown Section]\nx=1\n";
        const ErrorResult result = loadText(owner, text);
        EXPECT_EQ(result.code, 0) << c.what << ": " << result.message;
        EXPECT_FLOAT_EQ(owner.parameter(0)->value(), 0.0f) << "text after the number counts as 0";
        EXPECT_FLOAT_EQ(owner.parameter(1)->value(), -2.25f);
        EXPECT_EQ(owner.name, "Loaded");
        EXPECT_EQ(owner.modifiedFlag, c.modified) << c.what;
        EXPECT_EQ(owner.settingsEvents, 1) << "no Settings section empties the custom settings";
    }
}

// A value that is no finite number is reported like an unknown name: that
// parameter keeps its value, the others are applied.
TEST(PresetFiles, TextValuesThatAreNoFiniteNumbersKeepTheirParameter) {
    struct Case {
        const char* value;
        const char* message; // empty: read as a number
        float p1;
    };
    // An expected p1 of 100 is the value set before the load, which shows that the parameter was
    // left alone and not reset to 0. -1e39 fits a double but exceeds the largest float, about
    // 3.4e38.
    const Case cases[] = {
        {"inf", "Invalid value for parameter: P1", 100},
        {"-INF", "Invalid value for parameter: P1", 100},
        {"nan", "Invalid value for parameter: P1", 100},
        {"1e999", "Invalid value for parameter: P1", 100},
        {"-1e39", "Invalid value for parameter: P1", 100}, // beyond a float
        {"abc", "Invalid value for parameter: P1", 100},
        {"", "Invalid value for parameter: P1", 100},
        {" -7.5 ", "", -7.5f},
        {"1e30", "", 1000}, // clamped to the range like any value
    };
    for (const Case& c : cases) {
        PresetOwner owner(0, 4);
        for (int i = 0; i < 4; ++i) owner.parameter(i)->setValue(100.0f, 0);
        const std::string text = std::string("[Preset]\nSignature=MT4p\nVersion=4\nName=New\n[Parameters]\nP0=1\nP1=") +
                                 c.value + "\nP2=2\n";
        const ErrorResult result = loadText(owner, text);
        EXPECT_EQ(result.message, c.message) << c.value;
        // P0 and P2 are applied even after a bad P1, and P3, which the text does not name, drops
        // from 100 to its default 0.
        EXPECT_EQ(owner.values(), (std::vector<float>{1, c.p1, 2, 0})) << c.value;
        EXPECT_EQ(owner.name, c.message[0] ? "" : "New") << c.value << ": a failed load keeps the name";
        EXPECT_EQ(owner.beginCount, owner.endCount);
    }
    // An unknown name is reported as such whatever its value.
    PresetOwner owner(0, 2);
    EXPECT_EQ(loadText(owner, "[Preset]\nSignature=MT4p\nVersion=4\n[Parameters]\nLoudness=inf\nP0=1\n").message,
              "Unknown parameter: Loudness");
    EXPECT_EQ(owner.values(), (std::vector<float>{1, 0}));
}

TEST(PresetFiles, FollowingPresetStopsTheReader) {
    const std::string first = "[Preset]\nSignature=MT4p\nVersion=4\n[Parameters]\nP0=1\n";
    const std::string second = "[Preset]\nSignature=MT4p\nVersion=4\n[Parameters]\nP0=2\nP1=3\n";
    std::stringstream stream(first + "\n" + second);
    PresetOwner owner(0, 2);
    ASSERT_EQ(loadInto(owner, stream).code, 0);
    EXPECT_EQ(owner.values(), (std::vector<float>{1, 0}));
    // Needs a stream that is still in a good state: after a failed read tellg would return -1 and
    // the substr below would throw.
    const std::streampos here = stream.tellg();
    const std::string rest = stream.str().substr(static_cast<size_t>(here));
    // Leading newlines are skipped because the reader may or may not have consumed the blank line
    // between the two presets.
    EXPECT_EQ(rest.substr(rest.find_first_not_of('\n')), second) << "the stream stands before the next preset";
    ASSERT_EQ(loadInto(owner, stream).code, 0);
    // The second load starts on that same stream without any repositioning.
    EXPECT_EQ(owner.values(), (std::vector<float>{2, 3}));
}

TEST(PresetFiles, CheckTextHeaderLeavesTheStreamAfterTheHeader) {
    PresetOwner owner(0, 1);
    std::stringstream stream("[Preset]\nSignature=MT4p\nVersion=4\nName=X\n[Parameters]\nP0=1\n");
    CustomPresetLoader loader(&owner);
    loader.currentVersion = 4;
    EXPECT_EQ(loader.checkTextHeader(stream).code, 0);
    std::string line;
    // The section line that ended the header must still be unread, so that a later read of the
    // parameters can begin with it.
    std::getline(stream, line);
    EXPECT_EQ(line, "[Parameters]");
    EXPECT_EQ(loader.metadata[0], "X");
    // The text holds P0=1, yet a header check applies no values.
    EXPECT_FLOAT_EQ(owner.parameter(0)->value(), 0.0f);

    std::stringstream foreign("[Preset]\nSignature=MXyz\nVersion=4\n");
    // The signature is refused even though this loader was never given a currentVersion.
    EXPECT_EQ(CustomPresetLoader(&owner).checkTextHeader(foreign).message,
              "Unknown preset signature (likely intended for another Marrowick plug-in): MXyz");
}

TEST(PresetFiles, SaveAndPartialBinaryRewrite) {
    TempFolder folder;
    const std::string path = folder.file("Bass.mkp");
    PresetOwner owner(0, 20);
    for (int i = 0; i < 20; ++i) owner.parameter(i)->setValue(static_cast<float>(i), 0);
    ASSERT_TRUE(owner.collection.saveFile(path, 4));
    const std::string saved = readFile(path);

    // All 20 values change, but only the range below may reach the file; a stray write would
    // appear as a value of 100 or more.
    for (int i = 0; i < 20; ++i) owner.parameter(i)->setValue(static_cast<float>(100 + i), 0);
    // Start index 5 and count 3 rewrite parameters 5, 6 and 7 in place.
    ASSERT_TRUE(owner.collection.saveFile(path, 4, 5, 3));
    PresetOwner reader(0, 20);
    ASSERT_EQ(reader.collection.loadFile(path, 4).code, 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ(reader.parameter(i)->value(), static_cast<float>(i >= 5 && i < 8 ? 100 + i : i)) << i;

    const std::string partial = readFile(path);
    // The existing file holds version 4. A partial rewrite must not mix versions, so it fails and
    // leaves the bytes as they were.
    EXPECT_FALSE(owner.collection.saveFile(path, 3, 5, 3)) << "another version in the file";
    EXPECT_EQ(readFile(path), partial);

    PresetOwner smaller(0, 10);
    EXPECT_FALSE(smaller.collection.saveFile(path, 4, 0, 2)) << "a file of another parameter count";
    EXPECT_EQ(readFile(path), partial);

    const std::string fresh = folder.file("Fresh.mkp");
    // With no file to patch the range is ignored, which is why parameter 0 reads back as 100
    // although the range starts at 5.
    ASSERT_TRUE(owner.collection.saveFile(fresh, 4, 5, 3)) << "a missing file is written whole";
    ASSERT_EQ(reader.collection.loadFile(fresh, 4).code, 0);
    EXPECT_FLOAT_EQ(reader.parameter(0)->value(), 100.0f);
    EXPECT_FALSE(owner.collection.saveFile(folder.file("no folder/x.mkp"), 4)) << "unwritable";
}

TEST(PresetFiles, PartialTextRewrite) {
    TempFolder folder;
    const std::string path = folder.file("Vocal.mkp");
    PresetOwner owner(GenericPluginInfo::TextPresets, 10);
    owner.settings = {{"AUTHOR", "Me"}, {"mode", "1"}};
    for (int i = 0; i < 10; ++i) owner.parameter(i)->setValue(static_cast<float>(i), 0);
    ASSERT_TRUE(owner.collection.saveFile(path, 4));
    EXPECT_EQ(readFile(path).rfind("[Preset]\nSignature=MT4p\nVersion=4\nAuthor=Me\n\n[Parameters]\nP0=0\n", 0), 0u);

    // Drop P8 from the file: a rewrite must append it when it is in range.
    {
        std::string text = readFile(path);
        const size_t at = text.find("P8=8\n");
        ASSERT_NE(at, std::string::npos);
        text.erase(at, 5);
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before saveFile reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
    for (int i = 0; i < 10; ++i) owner.parameter(i)->setValue(static_cast<float>(50 + i), 0);
    ASSERT_TRUE(owner.collection.saveFile(path, 4, 7, 2));
    const std::string rewritten = readFile(path);
    // P7 is replaced where it stands, and the missing P8 is appended after P9, so the order in the
    // file may differ from the parameter order. P6 keeps 6, not the owner's 56, because it is out
    // of range.
    EXPECT_NE(rewritten.find("P6=6\nP7=57\nP9=9\nP8=58\n"), std::string::npos) << rewritten;
    EXPECT_NE(rewritten.find("[Settings]\nmode=1\n"), std::string::npos) << "other sections are kept";

    // The file still has P0=0, so a write in spite of the version mismatch would be visible.
    owner.parameter(0)->setValue(1.0f, 0);
    EXPECT_FALSE(owner.collection.saveFile(path, 5, 0, 1)) << "another version in the file";
    EXPECT_EQ(readFile(path), rewritten);

    {
        std::string text = rewritten;
        // P6 lies outside the requested range of P0 alone, yet an unknown name anywhere among the
        // parameters refuses the whole rewrite.
        text.replace(text.find("P6=6"), 4, "Px=6");
        std::ofstream(path, std::ios::binary) << text;
    }
    const std::string unknown = readFile(path);
    EXPECT_FALSE(owner.collection.saveFile(path, 4, 0, 1)) << "an unknown parameter name";
    EXPECT_EQ(readFile(path), unknown);
}

// Custom settings come from binary presets and host states, so their keys can
// be anything. A text preset keeps every key that its reader gives back
// unchanged and leaves the others out; the binary form keeps them all.
TEST(PresetFiles, TextPresetKeepsOnlyKeysThatReadBack) {
    const std::string bom = "\xEF\xBB\xBF";
    // Special characters are allowed where they cannot be mistaken for syntax, such as a semicolon
    // or bracket after the first character. The values test the escaping: line breaks, outer
    // blanks and a final backslash must all come back.
    const CustomSettings kept = {
        {"AUTHOR", "Tester"},
        {"inner blanks", "v"},
        {"tab\tinside", "v"},
        {"a;b", "v"},
        {"a[b]", "v"},
        {"x]", "v"},
        {"\"quoted\"", "v"},
        {"back\\slash\\", "v"},
        {"Gr\303\274\303\237e", "v"}, // UTF-8
        {bom + "mark", "v"},
        {"_internal", "v"},
        {"#", "v"},
        {"values", " leading blank, \"quotes\", line\nbreak\r\\ and a tab\t"},
        {"empty value", ""},
        {"ends with backslash", "a\\"},
    };
    // Written as key=value, a=b with the value v would become a=b=v and read back under the key a.
    // A leading [ or ; looks like a section or a comment, a line break ends the line, and outer
    // blanks are trimmed.
    const CustomSettings dropped = {
        {"", "empty key"},    {"[Parameters]", "v"},
        {"[x", "v"},          {";comment", "v"},
        {"a=b", "v"},         {"=", "v"},
        {"line\nbreak", "v"}, {"carriage\rreturn", "v"},
        {" leading", "v"},    {"trailing ", "v"},
        {"\ttab", "v"},       {"tab\t", "v"},
    };
    // The first pass mixes both groups, the second has only keys that cannot be written.
    for (int oddOnly = 0; oddOnly < 2; ++oddOnly) {
        PresetOwner source(GenericPluginInfo::TextPresets, 3);
        source.parameter(2)->setValue(-7.5f, 0);
        source.settings = dropped;
        if (!oddOnly) source.settings.insert(kept.begin(), kept.end());
        std::stringstream stream;
        ASSERT_TRUE(source.collection.writeText(stream, 4, 0));

        PresetOwner target(0, 3);
        target.settings["old"] = "gone";
        const ErrorResult result = loadText(target, stream.str());
        EXPECT_EQ(result.code, 0) << result.message << "\n" << stream.str();
        EXPECT_EQ(target.values(), source.values());
        EXPECT_EQ(target.settings, oddOnly ? CustomSettings{} : kept) << stream.str();
        // When no key is left to write, the section heading is left out as well.
        EXPECT_EQ(stream.str().find("[Settings]") != std::string::npos, !oddOnly) << stream.str();

        std::stringstream binary;
        ASSERT_TRUE(source.collection.writeBinary(binary, 4));
        BinaryDataWriter writer(&binary);
        writeCustomSettings(writer, source, true);
        PresetOwner binaryTarget(0, 3);
        // Same source as the text form, including the empty key and the keys with line breaks,
        // which the length-prefixed strings of the binary block can hold.
        ASSERT_EQ(loadInto(binaryTarget, binary).code, 0);
        EXPECT_EQ(binaryTarget.settings, source.settings) << "the binary form keeps every key";
    }
}

// Text presets saved by Windows editors begin with a byte-order mark.
TEST(PresetFiles, TextPresetWithByteOrderMark) {
    PresetOwner source(GenericPluginInfo::TextPresets, 4);
    source.parameter(1)->setValue(3.25f, 0);
    source.settings = {{"AUTHOR", "Me"}, {"zoom", "2"}};
    std::stringstream written;
    ASSERT_TRUE(source.collection.writeText(written, 4, 0));
    const std::string text = "\xEF\xBB\xBF" + written.str();

    PresetOwner target(0, 4);
    const ErrorResult result = loadText(target, text);
    EXPECT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(target.values(), source.values());
    EXPECT_EQ(target.settings, source.settings);

    // The header check is a separate entry point and has to skip the mark as well.
    std::stringstream header(text);
    CustomPresetLoader loader(&target);
    loader.currentVersion = 4;
    EXPECT_EQ(loader.checkTextHeader(header).code, 0);
    EXPECT_EQ(loader.metadata[1], "Me");

    TempFolder folder;
    const std::string path = folder.file("marked.mkp");
    std::ofstream(path, std::ios::binary) << text;
    PresetOwner fromFile(GenericPluginInfo::TextPresets, 4);
    ASSERT_EQ(fromFile.collection.loadFile(path, 4).code, 0);
    EXPECT_EQ(fromFile.values(), source.values());
    fromFile.parameter(0)->setValue(-2.0f, 0);
    ASSERT_TRUE(fromFile.collection.saveFile(path, 4, 0, 1)) << "a partial rewrite reads the marked file";
    PresetOwner rewritten(0, 4);
    ASSERT_EQ(rewritten.collection.loadFile(path, 4).code, 0);
    // P0 comes from the rewrite and P1 from the marked file, so the lines after the mark were
    // understood and kept.
    EXPECT_EQ(rewritten.values(), (std::vector<float>{-2.0f, 3.25f, 0.0f, 0.0f}));
}

// A value written out without exponent that is too small for a double is 0;
// one too large for it is refused rather than taken as the maximum.
TEST(PresetFiles, TextValuesBeyondTheRangeOfADouble) {
    const std::string zeros(400, '0');
    PresetOwner owner(0, 4);
    owner.parameter(2)->setValue(50.0f, 0);
    // P0 is 1e-401, far below the smallest double, about 4.9e-324. P2 is 1e400 times 1e-10 =
    // 1e390, above the maximum of about 1.8e308. P3 has the same long digits, but its exponent
    // brings it to 1e-400, so digits and exponent must be judged together.
    const ErrorResult result =
        loadText(owner, "[Preset]\nSignature=MT4p\nVersion=4\n[Parameters]\nP0=0." + zeros + "1\nP1=-0." + zeros +
                            "1\nP2=1" + zeros + "e-10\nP3=1" + zeros + "e-800\n");
    // Too small gives 0; too large is no finite number and keeps the value.
    EXPECT_EQ(result.message, "Invalid value for parameter: P2");
    // P1 may come back as -0.0; the vector comparison treats that as equal to 0.0.
    EXPECT_EQ(owner.values(), (std::vector<float>{0.0f, 0.0f, 50.0f, 0.0f}));
}
