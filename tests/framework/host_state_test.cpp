// The host state: the parameter block followed by the state block.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "framework/custom_settings.h"
#include "framework/instance_list.h"
#include "test_plugin.h"

using namespace frameworktest;

namespace {

// Used to make good chunks from a live plug-in. A failed write is reported but the bytes so far
// are still returned.
std::string stateOf(GenericPlugin& plugin) {
    std::stringstream out;
    BinaryDataWriter writer(&out);
    EXPECT_TRUE(plugin.writeHostState(writer));
    return out.str();
}

bool restore(GenericPlugin& plugin, const std::string& bytes) {
    std::stringstream in(bytes);
    BinaryDataReader reader(&in);
    return plugin.readHostState(reader);
}

// A state block of any version, written field by field.
std::string stateBlock(const char* tag, int32_t version, const std::string& preset, int32_t number, bool follows,
                       const std::string& name, bool modified) {
    std::stringstream out;
    BinaryDataWriter w(&out);
    w.writeBytes(tag, 4);
    w.writeInt32(version);
    w.writeString(preset);
    w.writeInt32(number);
    w.writeInt32(follows ? 1 : 0);
    w.writeString(name);
    // Version 1 ends after the name and version 2 adds this flag. The custom settings of version 3
    // are not written here; a test that wants them appends them itself.
    if (version >= 2) w.writeInt32(modified ? 1 : 0);
    return out.str();
}

// The count is stored as passed, independently of how many values follow. It sits at byte 8,
// behind the four-byte tag and the four-byte version.
std::string parameterBlock(const std::vector<float>& values, int32_t storedCount) {
    std::stringstream out;
    BinaryDataWriter w(&out);
    w.writeHeader("MKBS", 1);
    w.writeInt32(storedCount);
    for (float v : values) w.writeFloat(v);
    return out.str();
}

// What a refused state must leave untouched. The instance number is not part of it, so tests that
// care about the number check it separately. Equality is the defaulted one and compares member by
// member, which means a new member is checked automatically once snapshotOf() fills it.
struct Snapshot {
    std::vector<float> values;
    std::string preset, name;
    bool follows, modified;
    CustomSettings custom;
    int32_t perTrack;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshotOf(TestPlugin& p) {
    return {p.values(),         p.presetName(),     p.instanceName(), p.nameFollowsTrack,
            p.presetModified(), p.customSettings(), p.perTrackIndex()};
}

// Both instances belong to the same product, which lets a test save from one and restore into the
// other, and lets them compete for instance numbers.
class HostState : public ::testing::Test {
protected:
    void SetUp() override {
        product = freshProductName("State");
        source = makeInstance(product);
        target = makeInstance(product);
    }
    TestPlugin& src() { return pluginOf(*source); }
    TestPlugin& dst() { return pluginOf(*target); }

    std::string product;
    std::unique_ptr<TestFormatAdapter> source, target;
};

TEST_F(HostState, RoundTripRestoresEverythingSaved) {
    src().floatParameter(0).setValue(0.5f, 0);
    src().floatParameter(3).setValue(0.875f, 0);
    src().setPresetName("Warm Mix", -1);
    src().setInstanceName("Lead Vox");
    src().setCustomSetting(1, "Ann");
    src().customSettings()["zeta"] = "last";
    src().setPerTrackIndex(3);
    src().setPresetModified(true);
    // Asked for before saving, so that the number has been taken by the time the state is written.
    const int32_t number = src().instanceNumber();
    const std::string bytes = stateOf(src());
    src().shutdown(); // frees its number for the restored instance

    TestListener listener;
    dst().setListener(&listener);
    std::stringstream in(bytes);
    BinaryDataReader reader(&in);
    ASSERT_TRUE(target->restoreState(reader));
    // Parameters 1, 2 and 4 were not touched and come back with their defaults of 0.25, 0.25 and
    // 0.
    EXPECT_EQ(snapshotOf(dst()).values, (std::vector<float>{0.5f, 0.25f, 0.25f, 0.875f, 0.0f}));
    EXPECT_EQ(dst().presetName(), "Warm Mix");
    EXPECT_EQ(std::string(dst().instanceName()), "Lead Vox");
    EXPECT_FALSE(dst().nameFollowsTrack);
    EXPECT_TRUE(dst().presetModified());
    EXPECT_EQ(dst().customSettings(), (CustomSettings{{"AUTHOR", "Ann"}, {"zeta", "last"}}));
    EXPECT_EQ(dst().perTrackIndex(), 3);
    EXPECT_EQ(dst().instanceNumber(), number);
    EXPECT_EQ(listener.count(CustomSettingsEvent), 1);
    EXPECT_EQ(listener.count(InstanceNameEvent), 1);
    // The processor and the host received the restored values.
    EXPECT_FLOAT_EQ(processorOf(*target).parameter(3)->value(), 0.875f);
    dst().setListener(nullptr);
}

TEST_F(HostState, FewerValuesTakeDefaultsAndSurplusIsDropped) {
    std::string state = stateBlock("MT4p", 3, "", -1, true, "", false);
    {
        std::stringstream cs;
        BinaryDataWriter w(&cs);
        // Version 3 may carry custom settings behind the state block. The per-track entry is left
        // out here, as for a preset.
        writeCustomSettings(w, dst(), true);
        state += cs.str();
    }
    // Moved away from its default first: 0.25 afterwards proves that a missing value is reset and
    // does not keep the old 0.9.
    dst().floatParameter(3).setValue(0.9f, 0);
    ASSERT_TRUE(restore(dst(), parameterBlock({0.1f, 0.2f}, 2) + state));
    EXPECT_EQ(dst().values(), (std::vector<float>{0.1f, 0.2f, 0.25f, 0.25f, 0.0f}));
    // Seven values are stored for five parameters. The last two must still be read past, or the
    // state block's tag would be looked for in the wrong place.
    ASSERT_TRUE(restore(dst(), parameterBlock({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}, 7) + state));
    EXPECT_EQ(dst().values(), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
}

TEST_F(HostState, ForeignTagAnswersFalseAndChangesNothing) {
    dst().setPresetName("Mine", -1);
    const Snapshot before = snapshotOf(dst());
    const std::string block = stateBlock("XXXX", 3, "Other", -1, false, "Other", true);
    std::stringstream in(block);
    BinaryDataReader reader(&in);
    EXPECT_FALSE(dst().readState(reader));
    // The parameter block is valid on its own. Its 0.9 values must still not be applied, so
    // nothing may be taken over before the state block has been accepted too.
    EXPECT_FALSE(restore(dst(), parameterBlock({0.9f, 0.9f, 0.9f, 0.9f, 0.9f}, 5) + block));
    EXPECT_EQ(snapshotOf(dst()), before);
}

TEST_F(HostState, OlderVersionsClearTheCustomSettings) {
    for (int32_t version : {1, 2}) {
        dst().customSettings()["AUTHOR"] = "kept?";
        // Set to true while the block says false: version 2 has to clear the flag, version 1 has
        // no field that could.
        dst().setPresetModified(true);
        const std::string block = stateBlock("MT4p", version, "Old", -1, false, "Old Name", false);
        std::stringstream in(block);
        BinaryDataReader reader(&in);
        ASSERT_TRUE(dst().readState(reader)) << version;
        EXPECT_TRUE(dst().customSettings().empty()) << version;
        EXPECT_EQ(std::string(dst().instanceName()), "Old Name");
        // Version 1 has no modified flag: it stays.
        EXPECT_EQ(dst().presetModified(), version == 1) << version;
    }
}

TEST_F(HostState, StoredInstanceNumberIsClaimedWhenFree) {
    const int32_t taken = src().instanceNumber();
    // Far enough from the taken number not to be held by the other instance.
    const int32_t free = taken + 1000;
    std::stringstream in(stateBlock("MT4p", 2, "", free, true, "", false));
    BinaryDataReader reader(&in);
    ASSERT_TRUE(dst().readState(reader));
    EXPECT_EQ(dst().instanceNumber(), free);
    // A number another instance holds is not taken.
    std::stringstream again(stateBlock("MT4p", 2, "", taken, true, "", false));
    BinaryDataReader reader2(&again);
    ASSERT_TRUE(dst().readState(reader2));
    // The clash does not make the read fail; the instance simply stays with the number it claimed
    // before.
    EXPECT_EQ(dst().instanceNumber(), free);
}

TEST_F(HostState, MatchesStateComparesEverythingButCustomSettings) {
    dst().setPresetName("Match", -1);
    dst().setInstanceName("Hand");
    const std::string bytes = stateOf(dst());
    // Each call reads the bytes from the start through a new stream, so earlier comparisons do not
    // move the position.
    const auto matches = [&](const std::string& b) {
        std::stringstream in(b);
        BinaryDataReader reader(&in);
        return dst().matchesState(reader);
    };
    EXPECT_TRUE(matches(bytes));
    dst().customSettings()["TAGS"] = "changed";
    EXPECT_TRUE(matches(bytes));
    dst().setPresetName("Other", -1);
    EXPECT_FALSE(matches(bytes));
    // The name is put back first, so the next mismatch can come from the parameter alone.
    dst().setPresetName("Match", -1);
    dst().floatParameter(1).setValue(0.7f, 0);
    EXPECT_FALSE(matches(bytes));
    // Ten bytes end in the middle of the parameter count, which starts at byte 8 and takes four. A
    // chunk that cannot be read does not match.
    EXPECT_FALSE(matches(bytes.substr(0, 10)));
}

TEST_F(HostState, DamagedChunksChangeNothing) {
    src().floatParameter(0).setValue(0.75f, 0);
    src().setPresetName("Saved", -1);
    src().setCustomSetting(0, "Saved");
    const std::string good = stateOf(src());
    dst().setPresetName("Current", -1);
    dst().customSettings()["NAME"] = "Current";
    // The target has its own name and settings, different from those in the chunk, so a partly
    // applied state would be noticed.
    const Snapshot before = snapshotOf(dst());
    // Every truncation of a good chunk.
    // Cut right before the custom-settings block, the chunk reads as one
    // without that optional block.
    const size_t optionalFrom = good.find("CuSV");
    ASSERT_NE(optionalFrom, std::string::npos);
    for (size_t n = 0; n < good.size(); ++n) {
        if (n == optionalFrom) continue;
        // Fatal checks stop at the first bad length; after a wrongly accepted chunk the later
        // comparisons with the snapshot would mean nothing.
        ASSERT_FALSE(restore(dst(), good.substr(0, n))) << n;
        ASSERT_EQ(snapshotOf(dst()), before) << n;
    }
    // Negative and huge stored counts.
    for (int32_t count : {-1, -2147483647 - 1, 0x7FFFFFFF, 1000000}) {
        std::string bad = good;
        // Replaces the stored count behind the tag and version and leaves the remaining bytes as
        // they were.
        std::memcpy(bad.data() + 8, &count, 4);
        EXPECT_FALSE(restore(dst(), bad)) << count;
        EXPECT_EQ(snapshotOf(dst()), before) << count;
        std::stringstream in(bad);
        BinaryDataReader reader(&in);
        // Called directly as well, because the parameter block must refuse a bad count by itself,
        // without help from the state block behind it.
        EXPECT_FALSE(dst().readParameterBlock(reader)) << count;
        EXPECT_EQ(snapshotOf(dst()), before) << count;
    }
    // The unmodified chunk is accepted by the same instance. This shows that the refusals came
    // from the damage, and that they did not leave the plug-in unable to load.
    ASSERT_TRUE(restore(dst(), good));
    EXPECT_EQ(dst().presetName(), "Saved");
}

} // namespace
