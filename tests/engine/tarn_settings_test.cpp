/*
 * Checks how the plug-in's two settings groups are read and written: the shared group and the
 * group of a single plug-in instance. An in-memory serializer reveals the order of the keys, the
 * defaults and the values written, while the remaining tests go through the current user's
 * registry. Those use a product name of their own each time, so values stored by one test do not
 * reach another.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/version_info.h"
#include "engine/tarn_settings.h"
#include "engine/tarn_setup.h"

namespace {

// An in-memory store that remembers the order of the names it was asked for.
class RecordingSerializer : public SettingSerializer {
public:
    explicit RecordingSerializer(bool writing) : writing(writing) {}
    bool isWriting() override { return writing; }
    // Only the name is recorded; the bytes stay as they were.
    void serializeBinary(const std::string& name, std::vector<uint8_t>&) override { names.push_back(name); }
    // Writing stores the value and hands it back. Reading ignores the current value and returns
    // the stored one, or the default when the name is absent, so a test can plant values in `ints`
    // before a read.
    int32_t serializeInt(const std::string& name, int32_t value, int32_t defaultValue) override {
        names.push_back(name);
        if (writing) return ints[name] = value;
        const auto it = ints.find(name);
        return it == ints.end() ? defaultValue : it->second;
    }
    std::string serializeString(const std::string& name, const std::string& value,
                                const std::string& defaultValue) override {
        names.push_back(name);
        // Strings are not kept, so a read gives the default whatever was written earlier.
        return writing ? value : defaultValue;
    }

    bool writing;
    std::vector<std::string> names;
    std::map<std::string, int32_t> ints;
};

// The counter keeps names apart within one run and the clock part tells runs apart, giving for
// example a name ending in 12345678x1 and then one ending in x2.
std::string freshProduct() {
    static int counter = 0;
    return "TarnSettingsTest" +
           std::to_string(std::chrono::system_clock::now().time_since_epoch().count() % 100000000) + "x" +
           std::to_string(++counter);
}

// Writes the raw value past the settings classes, so that a test can plant numbers the settings
// themselves might not store. A failing ASSERT leaves only this helper; the calling test is marked
// failed but carries on.
void storeDword(const std::string& key, const std::string& name, int32_t value) {
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    ASSERT_TRUE(writeRegistryValue(RegistryRoot::CurrentUser, key, name, RegistryDword, bytes, 4));
}

class CountingSharedSettings : public TarnPlugin::TarnSharedSettings {
public:
    using TarnSharedSettings::TarnSharedSettings;
    // Counts whole-group passes and still forwards to the real one, so the registry contents can
    // be checked as well.
    void serialize(SettingSerializer& s) override {
        ++serializations;
        TarnSharedSettings::serialize(s);
    }
    int serializations = 0;
};

// The order matters: it is compared as a sequence with the names the group asks for.
const std::vector<std::string> kSharedKeys = {"AutoAdjustDisplayRange", "AutoEQSketch",
                                              "InstanceListAutoZoom",   "InstanceListKeyAction",
                                              "InstanceListZoomLevel",  "InstanceListShowMinimap",
                                              "ShowMouseFrequency",     "UseAccessibleColors"};

TEST(TarnSettings, SharedGroupReadsDefaultsFromAnEmptyStoreInItsOrder) {
    VersionInfo info(freshProduct());
    TarnPlugin::TarnSharedSettings settings(&info);
    RecordingSerializer base(false);
    // The qualified call bypasses the override and yields the framework's keys alone. The expected
    // list is built from them, so keys added to the framework group do not break this test.
    settings.GenericPlugin::SharedSettings::serialize(base);
    RecordingSerializer reader(false);
    settings.serialize(reader);

    std::vector<std::string> expected = base.names;
    expected.insert(expected.end(), kSharedKeys.begin(), kSharedKeys.end());
    EXPECT_EQ(reader.names, expected);
    // Nothing was planted in the reader, so these are the defaults passed to the serializer.
    EXPECT_TRUE(settings.autoEQSketch.get());
    EXPECT_TRUE(settings.autoAdjustDisplayRange.get());
    EXPECT_FALSE(settings.instanceListAutoZoom.get());
    EXPECT_EQ(static_cast<int32_t>(settings.instanceListKeyAction.get()), 1);
    EXPECT_EQ(settings.instanceListZoomLevel.get(), 2);
    EXPECT_TRUE(settings.instanceListShowMinimap.get());
    EXPECT_TRUE(settings.showMouseFrequency.get());
    EXPECT_FALSE(settings.useAccessibleColors.get());
}

TEST(TarnSettings, InstanceGroupAddsItsKeysAfterTheFrameworkKeys) {
    setUpTarnLibrary();
    TarnPlugin plugin(1);
    // A group of its own: the plug-in's group holds what other tests stored.
    TarnPlugin::TarnSettings settings(&plugin);
    EXPECT_FALSE(settings.gainQInteraction.get());
    EXPECT_FALSE(settings.pianoRoll.get());
    EXPECT_TRUE(settings.showOutputLevelMeter.get());

    RecordingSerializer base(true);
    // Again the framework's part only, as the prefix that the three instance keys must follow.
    settings.GenericPlugin::Settings::serialize(base);
    RecordingSerializer writer(true);
    settings.serialize(writer);
    std::vector<std::string> expected = base.names;
    for (const char* key : {"GainQInteraction", "PianoRoll", "ShowOutputLevelMeter"}) expected.push_back(key);
    EXPECT_EQ(writer.names, expected);
    // Booleans are stored as the integers 1 and 0.
    EXPECT_EQ(writer.ints["ShowOutputLevelMeter"], 1);
    EXPECT_EQ(writer.ints["PianoRoll"], 0);

    // Read back: a stored value replaces the current one.
    RecordingSerializer reader(false);
    // Both planted values are the opposite of the current ones (false and true), so the checks
    // below pass only if the read really replaced them.
    reader.ints["PianoRoll"] = 1;
    reader.ints["ShowOutputLevelMeter"] = 0;
    settings.serialize(reader);
    EXPECT_TRUE(settings.pianoRoll.get());
    EXPECT_FALSE(settings.showOutputLevelMeter.get());
}

TEST(TarnSettings, OneChangeWritesTheWholeSharedGroupOnce) {
    VersionInfo info(freshProduct());
    const std::string key = registryKeyPath(info.productName, info.version.major);
    CountingSharedSettings settings(&info);
    settings.autoSave.assign(true);
    settings.instanceListZoomLevel.assign(5);
    // One pass covers both assignments: switching autoSave on and then changing the zoom level
    // must not add up to two writes.
    EXPECT_EQ(settings.serializations, 1);
    // Only the zoom level was changed, yet each shared key must now exist, which shows that the
    // group is written as a whole.
    for (const std::string& name : kSharedKeys) {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        EXPECT_TRUE(readRegistryValue(RegistryRoot::CurrentUser, key, name, type, data)) << name;
        EXPECT_EQ(type, RegistryDword) << name;
    }
    RegistryReader reader(key);
    // The default passed is 0, so the 5 here and the 1 below can only come from the registry.
    EXPECT_EQ(reader.serializeInt("InstanceListZoomLevel", 0, 0), 5);
    EXPECT_EQ(reader.serializeInt("AutoEQSketch", 0, 0), 1);
}

TEST(TarnSettings, StoredValuesOutOfRangeReadAsTheirNearestValidValue) {
    struct Case {
        int32_t storedZoom;
        int32_t storedColors;
        int32_t zoom;
        bool colors;
    };
    // The zoom level is clamped to 0..7: 12 reads as 7, -3 as 0, and 4 stays. For the colour flag
    // the nonzero values 5 and -1 both read as true, and 0 as false.
    for (const Case& c : {Case{12, 5, 7, true}, Case{-3, 0, 0, false}, Case{4, -1, 4, true}}) {
        VersionInfo info(freshProduct());
        const std::string key = registryKeyPath(info.productName, info.version.major);
        storeDword(key, "InstanceListZoomLevel", c.storedZoom);
        storeDword(key, "UseAccessibleColors", c.storedColors);
        TarnPlugin::TarnSharedSettings settings(&info);
        RegistryReader reader(key);
        settings.serialize(reader);
        EXPECT_EQ(settings.instanceListZoomLevel.get(), c.zoom) << c.storedZoom;
        EXPECT_EQ(settings.useAccessibleColors.get(), c.colors) << c.storedColors;
    }
}

TEST(TarnSettings, AMistypedValueReadsAsTheDefault) {
    VersionInfo info(freshProduct());
    const std::string key = registryKeyPath(info.productName, info.version.major);
    // Stores text under a name that the settings read as an integer.
    RegistryWriter(key).serializeString("ShowMouseFrequency", "no", "no");
    TarnPlugin::TarnSharedSettings settings(&info);
    RegistryReader reader(key);
    settings.serialize(reader);
    // The default is true, so taking the text for a 0 would show up here as false.
    EXPECT_TRUE(settings.showMouseFrequency.get());
}

} // namespace
