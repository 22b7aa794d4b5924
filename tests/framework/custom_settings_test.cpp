/*
 * Checks the reading and writing of the custom settings block against bytes assembled by hand. The
 * helpers lay down tag, version, entry count and length-prefixed texts, so a changed format shows
 * up here even when writer and reader still agree with each other. TestOwner holds the settings
 * map and the track index, and counts the change events. The last test covers the text form, where
 * the same kind of map becomes a [Settings] section.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/binary_stream.h"
#include "base/text_file.h"
#include "framework/custom_settings.h"
#include "test_owner.h"
#include "framework/byte_text.h"

using frameworktest::TestOwner;

namespace {

using frameworktest::int32Bytes;

// A text is its byte count followed by the bytes without a terminator: "Me" gives 02 00 00 00 4D
// 65.
std::string text(const std::string& t) { return int32Bytes(static_cast<int32_t>(t.size())) + t; }

// The count is written as given and not derived from the entries, so a damaged block can claim
// more entries than it holds.
std::string block(int32_t count, const std::string& entries) {
    return "CuSV" + int32Bytes(1) + int32Bytes(count) + entries;
}

} // namespace

TEST(CustomSettingsBlock, WrittenInKeyOrderWithPerTrackEntryLast) {
    TestOwner owner;
    owner.settings["zeta"] = "last";
    owner.settings["AUTHOR"] = "Me";
    // The backtick (0x60) sorts just after the underscore (0x5F). If "_PerTrackIndex" were sorted
    // in with the keys it would come before this one; the expected bytes have it at the very end.
    owner.settings["`after underscore"] = "x";
    owner.trackIndex = 7;
    std::stringstream stream;
    BinaryDataWriter writer(&stream);
    ASSERT_TRUE(writeCustomSettings(writer, owner, false));
    const std::string expected = block(4, text("AUTHOR") + text("Me") + text("`after underscore") + text("x") +
                                              text("zeta") + text("last") + text("_PerTrackIndex") + text("7"));
    EXPECT_EQ(stream.str(), expected);

    std::stringstream presetStream;
    BinaryDataWriter presetWriter(&presetStream);
    // With true the per-track entry is left out, and the stored count must drop from 4 to 3 with
    // it.
    ASSERT_TRUE(writeCustomSettings(presetWriter, owner, true));
    EXPECT_EQ(presetStream.str(), block(3, text("AUTHOR") + text("Me") + text("`after underscore") + text("x") +
                                               text("zeta") + text("last")));
}

TEST(CustomSettingsBlock, RoundTripAndEvents) {
    TestOwner writerOwner;
    writerOwner.settings = {{"NAME", "Warm"}, {"TAGS", "Bass,Vocal"}, {"custom", "with \"quotes\" and\nlines"}};
    writerOwner.trackIndex = 3;
    std::stringstream stream;
    BinaryDataWriter writer(&stream);
    writeCustomSettings(writer, writerOwner, false);
    // Bytes behind the block show that reading stops exactly at its end and leaves what follows to
    // the next reader.
    stream << "tail";

    TestOwner reader;
    // An old entry has to vanish, because reading replaces the map and does not merge into it.
    reader.settings["stale"] = "gone";
    BinaryDataReader binaryReader(&stream);
    ASSERT_TRUE(readCustomSettings(binaryReader, reader));
    EXPECT_EQ(reader.settings, writerOwner.settings);
    EXPECT_EQ(reader.trackIndex, 3);
    EXPECT_EQ(reader.settingsEvents, 1);
    std::string rest;
    stream >> rest;
    EXPECT_EQ(rest, "tail");
}

TEST(CustomSettingsBlock, AbsentBlockRewindsAndEmpties) {
    // A foreign tag, a tag cut after three bytes and no data at all count as an absent block,
    // which is a success with empty settings.
    for (const std::string& data : {std::string("MKBSxxxxyyyy"), std::string("CuS"), std::string()}) {
        TestOwner owner;
        owner.settings["stale"] = "gone";
        std::stringstream stream(data);
        BinaryDataReader reader(&stream);
        EXPECT_TRUE(readCustomSettings(reader, owner));
        EXPECT_TRUE(owner.settings.empty());
        EXPECT_EQ(owner.settingsEvents, 1);
        // Running out of data sets error bits on a standard stream, and these have to be cleared
        // before the position can be restored.
        EXPECT_TRUE(stream.good());
        EXPECT_EQ(stream.tellg(), std::streampos(0)) << "the stream is back where the block would have begun";
    }
}

TEST(CustomSettingsBlock, EmptyAndDamagedBlocks) {
    struct Case {
        const char* what;
        std::string data;
        bool result;
        size_t entries;
        int events;
        int32_t trackIndex;
    };
    // Blocks read to the end raise one event. Failed reads raise none but keep the entries
    // completed before the damage, so "a" survives when "b" claims 50 bytes and has 2.
    const Case cases[] = {
        {"count 0", block(0, ""), true, 0, 1, -1},
        {"per-track text without number", block(1, text("_PerTrackIndex") + text("x5")), true, 0, 1, -1},
        {"per-track number", block(1, text("_PerTrackIndex") + text("12")), true, 0, 1, 12},
        {"negative count", block(-1, ""), false, 0, 0, -1},
        {"cut inside an entry", block(2, text("a") + text("1") + text("b") + int32Bytes(50) + "xy"), false, 1, 0, -1},
        {"count beyond the data keeps what was read", block(0x7FFFFFFF, text("a") + text("1")), false, 1, 0, -1},
        {"huge text length", block(1, int32Bytes(0x7FFFFFF0) + "abc"), false, 0, 0, -1},
    };
    for (const Case& c : cases) {
        TestOwner owner;
        owner.trackIndex = 99;
        owner.trackIndex = -1;
        // The negative count expects 0 entries, so the old ones are dropped even when the read
        // fails.
        owner.settings["stale"] = "gone";
        std::stringstream stream(c.data);
        BinaryDataReader reader(&stream);
        EXPECT_EQ(readCustomSettings(reader, owner), c.result) << c.what;
        EXPECT_EQ(owner.settings.size(), c.entries) << c.what;
        EXPECT_EQ(owner.settingsEvents, c.events) << c.what;
        EXPECT_EQ(owner.trackIndex, c.trackIndex) << c.what;
    }
}

TEST(CustomSettingsBlock, SettingsSectionLeavesHeaderMetadataOut) {
    TestOwner owner;
    owner.settings = {{"AUTHOR", "Me"}, {"DESCRIPTION", "d"}, {"TAGS", "t"}, {"NAME", "Warm Bass"}, {"mode", "2"}};
    std::ostringstream out;
    TextFileWriter writer(&out);
    writer.writeSection("Parameters");
    writeSettingsSection(writer, owner);
    EXPECT_EQ(out.str(), "[Parameters]\n\n[Settings]\nNAME=\"Warm Bass\"\nmode=2\n");

    // With nothing left to write, the section heading must be missing too.
    owner.settings = {{"AUTHOR", "Me"}};
    std::ostringstream none;
    TextFileWriter emptyWriter(&none);
    writeSettingsSection(emptyWriter, owner);
    EXPECT_EQ(none.str(), "");
}
