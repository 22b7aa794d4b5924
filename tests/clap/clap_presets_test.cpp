// Preset discovery against a temporary preset folder, and preset loading by
// location.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/settings.h"
#include "base/version_info.h"
#include "clap_test_support.h"
#include "framework/preset_info.h"

using namespace claptest;

namespace {

// Runs preset discovery and preset loading against real files in a temporary folder. The fixture
// points the stored PresetFolder setting at that folder and lets a plug-in instance write presets
// into it. The tests then hand the provider C callbacks that turn what they are told into plain
// records, and compare those records with the expected text. Callbacks find their record through
// the user-data pointer of the CLAP struct, so a record has to outlive the struct that points to
// it. The setting lies outside the test, so SetUp keeps the old value and TearDown puts one back.
struct IndexerRecord {
    std::vector<std::string> locations;
    // Starts at 99 because the expected kind is 0: a zero start would hide a location that was
    // never declared.
    uint32_t locationFlags = 0, locationKind = 99;
    std::string locationName;
    std::string fileTypeName, fileTypeExtension;
};

struct ReceiverRecord {
    // Each callback becomes one string, in order of arrival, so a single vector comparison checks
    // content, order and the absence of extra calls.
    std::vector<std::string> calls;
    // What begin_preset answers. False plays a host that does not want the preset.
    bool accept = true;
};

// Copies the strings into the record, so the test does not depend on how long the provider keeps
// its own memory alive.
bool CLAP_ABI declareFiletype(const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_filetype_t* f) {
    auto* r = static_cast<IndexerRecord*>(i->indexer_data);
    r->fileTypeName = f->name;
    r->fileTypeExtension = f->file_extension;
    return true;
}
// Locations are appended, so a second declaration would show in the size, while the other fields
// keep just the last one.
bool CLAP_ABI declareLocation(const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_location_t* l) {
    auto* r = static_cast<IndexerRecord*>(i->indexer_data);
    r->locations.push_back(l->location);
    r->locationFlags = l->flags;
    r->locationKind = l->kind;
    r->locationName = l->name;
    return true;
}

// The callbacks are lambdas without captures, as they must turn into plain function pointers; this
// pointer is their one way to the record.
ReceiverRecord* recordOf(const clap_preset_discovery_metadata_receiver_t* r) {
    return static_cast<ReceiverRecord*>(r->receiver_data);
}

// The struct comes back by value but holds the address of the record, so the record must stay in
// place as long as the receiver is used.
clap_preset_discovery_metadata_receiver_t makeReceiver(ReceiverRecord& record) {
    clap_preset_discovery_metadata_receiver_t r{};
    r.receiver_data = &record;
    r.on_error = [](auto* self, int32_t, const char* m) { recordOf(self)->calls.push_back(std::string("error ") + m); };
    // Name and key are joined by a bar, as in "begin Good|" followed by the full path. Neither may
    // be null, since both are appended as C strings.
    r.begin_preset = [](auto* self, const char* name, const char* key) {
        recordOf(self)->calls.push_back(std::string("begin ") + name + "|" + key);
        return recordOf(self)->accept;
    };
    r.add_plugin_id = [](auto* self, const clap_universal_plugin_id_t* id) {
        recordOf(self)->calls.push_back(std::string("plugin ") + id->abi + " " + id->id);
    };
    // No expected list contains "soundpack", "times" or "extra", so a call to one of those three
    // fails the comparison whatever its arguments are.
    r.set_soundpack_id = [](auto* self, const char*) { recordOf(self)->calls.push_back("soundpack"); };
    r.set_flags = [](auto* self, uint32_t f) { recordOf(self)->calls.push_back("flags " + std::to_string(f)); };
    r.add_creator = [](auto* self, const char* c) { recordOf(self)->calls.push_back(std::string("creator ") + c); };
    r.set_description = [](auto* self, const char* d) {
        recordOf(self)->calls.push_back(std::string("description ") + d);
    };
    r.set_timestamps = [](auto* self, clap_timestamp, clap_timestamp) { recordOf(self)->calls.push_back("times"); };
    r.add_feature = [](auto* self, const char* f) { recordOf(self)->calls.push_back(std::string("feature ") + f); };
    r.add_extra_info = [](auto* self, const char*, const char*) { recordOf(self)->calls.push_back("extra"); };
    return r;
}

// One separator throughout, none doubled: the settings keep the folder with
// the system's own separator added.
std::string samePath(std::string path) {
    std::string out;
    for (char c : path) {
        if (c == '\\') c = '/';
        // Looks at the converted output, not at the input, so mixed pairs fold too: "a\\/b"
        // becomes "a/b".
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

// A preset folder of its own, named to the provider through the settings,
// with two presets written by the plug-in itself.
class ClapPresets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scope.ok);
        // The clock count gives each run a folder name of its own, so files left by an earlier run
        // are not found.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        folder = (std::filesystem::temp_directory_path() / ("mt-clap-presets-" + std::to_string(stamp))).string();
        std::filesystem::create_directories(folder);
        // From here on the folder ends in a separator, and file paths are made by plain
        // concatenation.
        folder += std::string(1, std::filesystem::path::preferred_separator);
        key = registryKeyPath("Tarn", 4);
        uint32_t type = 0;
        // Must come before the write below, or the temporary path itself would be kept as the old
        // value. The bytes stay raw, so they can go back unchanged.
        hadFolder = readRegistryValue(RegistryRoot::CurrentUser, key, "PresetFolder", type, previous);
        RegistryWriter writer(key);
        writer.serializeString("PresetFolder", folder, std::string());

        {
            Instance maker;
            writePresets(maker);
        }
        // Written once no instance is left to rewrite it.
        std::ofstream(folder + "Favorites.txt") << "# mine\nFav.mkp\n";
        // Has the right extension but no preset inside. The provider is still expected to announce
        // it by its file name.
        std::ofstream(folder + "Junk.mkp") << "not a preset";
    }
    // A failed ASSERT leaves only this helper, but gtest sees the fatal failure after SetUp and
    // skips the test body.
    void writePresets(Instance& maker) {
        GenericPlugin& plugin = *maker.adapter().plugin;
        // 5.5 has an exact float form, so the loading test can later compare it as a double
        // without a tolerance.
        plugin.parameter(int(maker.plugin.parameterId("Band 2 Gain")))->setValue(5.5f, 0);
        ASSERT_TRUE(plugin.savePresetFile(PresetInfo(folder + "Good.mkp")));
        PresetInfo good(folder + "Good.mkp");
        // These come back from the provider as one creator call, one description call and one
        // feature call for each tag. Fav.mkp gets none of them.
        good.author = "Ada";
        good.description = "Bright top";
        good.tags = {"Mix", "Vocal"};
        ASSERT_TRUE(good.writeMetadata());
        ASSERT_TRUE(plugin.savePresetFile(PresetInfo(folder + "Fav.mkp")));
    }
    // Runs after a failed test too, so the user's setting does not stay on the deleted folder.
    // Without an old value the default user folder is written.
    void TearDown() override {
        RegistryWriter writer(key);
        if (hadFolder)
            writeRegistryValue(RegistryRoot::CurrentUser, key, "PresetFolder", RegistryString, previous.data(),
                               previous.size());
        else
            writer.serializeString("PresetFolder", userPresetFolder(VersionInfo("Tarn")), std::string());
        // With an error code remove_all reports a failure instead of throwing, so a file that
        // cannot be deleted does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // As a member it lives from before SetUp until after TearDown, around every instance the
    // fixture and the tests make.
    EntryScope scope;
    std::string folder, key;
    bool hadFolder = false;
    std::vector<uint8_t> previous;
};

TEST_F(ClapPresets, ProviderDeclaresTheFolderAndReadsMetadata) {
    const auto* factory = static_cast<const clap_preset_discovery_factory_t*>(
        clapEntryTable().get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    IndexerRecord record;
    clap_preset_discovery_indexer_t indexer{};
    indexer.clap_version = CLAP_VERSION;
    indexer.name = "test indexer";
    indexer.indexer_data = &record;
    indexer.declare_filetype = declareFiletype;
    indexer.declare_location = declareLocation;
    // The id asked for is not the provider's own. A provider is still expected, and its descriptor
    // carries the real id.
    const clap_preset_discovery_provider_t* provider = factory->create(factory, &indexer, "anything");
    ASSERT_NE(provider, nullptr);
    EXPECT_STREQ(provider->desc->id, "com.Marrowick.preset-discovery.Tarn.4");
    // The indexer callbacks are expected to run in here, so the record is read only afterwards.
    ASSERT_TRUE(provider->init(provider));
    ASSERT_EQ(record.locations.size(), 1u);
    EXPECT_EQ(samePath(record.locations[0]), samePath(folder));
    EXPECT_EQ(record.locationFlags, 3u);
    EXPECT_EQ(record.locationKind, 0u);
    EXPECT_EQ(record.locationName, "Tarn Preset Folder");
    EXPECT_EQ(record.fileTypeName, "Marrowick Preset");
    EXPECT_EQ(record.fileTypeExtension, "mkp");
    EXPECT_EQ(provider->get_extension(provider, "anything"), nullptr);

    struct Case {
        std::string file;
        std::vector<std::string> calls;
    };
    const std::string plugin = "plugin clap com.Marrowick.Tarn.4";
    // Fav.mkp is listed in Favorites.txt and reports flags 11, the location's 3 with 8 added. The
    // other two expect no flags call at all.
    for (const Case& c : {Case{"Good.mkp",
                               {"begin Good|" + folder + "Good.mkp", "creator Ada", "description Bright top", plugin,
                                "feature Mix", "feature Vocal"}},
                          Case{"Fav.mkp", {"begin Fav|" + folder + "Fav.mkp", "flags 11", plugin}},
                          Case{"Junk.mkp", {"begin Junk|" + folder + "Junk.mkp", plugin}}}) {
        ReceiverRecord calls;
        const clap_preset_discovery_metadata_receiver_t receiver = makeReceiver(calls);
        const std::string location = folder + c.file;
        EXPECT_TRUE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, location.c_str(), &receiver));
        EXPECT_EQ(calls.calls, c.calls) << c.file;
    }
    // One receiver serves the three refusals below: the folder itself, the wrong location kind and
    // a missing file. The empty list then proves that none of them reached a callback, not even
    // on_error.
    ReceiverRecord calls;
    const clap_preset_discovery_metadata_receiver_t receiver = makeReceiver(calls);
    const std::string good = folder + "Good.mkp";
    EXPECT_FALSE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, folder.c_str(), &receiver));
    EXPECT_FALSE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, good.c_str(), &receiver));
    EXPECT_FALSE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, (folder + "Missing.mkp").c_str(),
                                        &receiver));
    EXPECT_TRUE(calls.calls.empty());
    // Once begin_preset says no, the provider must stop: the one recorded call is the begin
    // itself.
    calls.accept = false;
    EXPECT_FALSE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, good.c_str(), &receiver));
    EXPECT_EQ(calls.calls.size(), 1u);
    provider->destroy(provider);
}

TEST_F(ClapPresets, LoadFromLocation) {
    Instance i;
    const clap_id gain = i.plugin.parameterId("Band 2 Gain");
    ASSERT_NE(i.plugin.presetLoad, nullptr);
    const std::string good = folder + "Good.mkp";
    i.host.clear();
    ASSERT_TRUE(i.plugin.presetLoad->from_location(i.p(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, good.c_str(), nullptr));
    // The value the host reads and the value the processor works with are checked apart, as a load
    // has to reach both.
    EXPECT_DOUBLE_EQ(i.plugin.value(gain), 5.5);
    EXPECT_FLOAT_EQ(i.adapter().processor->parameter(int(gain))->value(), 5.5f);
    EXPECT_EQ(i.host.count(claphost::Call::PresetError), 0);
    // More than one report is allowed, but each has to name the file that was loaded.
    EXPECT_GE(i.host.count(claphost::Call::PresetLoaded), 1);
    for (const std::string& report : i.host.presetReports) EXPECT_EQ(report, "loaded:" + good);

    // State bytes taken before the failing load; equal bytes afterwards show that it changed
    // nothing.
    std::string before;
    ASSERT_TRUE(i.plugin.saveState(before));
    i.host.clear();
    const std::string missing = folder + "Missing.mkp";
    EXPECT_FALSE(
        i.plugin.presetLoad->from_location(i.p(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, missing.c_str(), nullptr));
    ASSERT_EQ(i.host.presetReports.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The size check
    // after it demands some message text behind the prefix.
    EXPECT_EQ(i.host.presetReports[0].rfind("error:" + missing + ":", 0), 0u);
    EXPECT_GT(i.host.presetReports[0].size(), ("error:" + missing + ":").size());
    EXPECT_EQ(i.host.count(claphost::Call::PresetLoaded), 0);
    std::string after;
    ASSERT_TRUE(i.plugin.saveState(after));
    EXPECT_TRUE(after == before);
    // The path is good but the location kind is not, so the kind alone must cause the refusal.
    EXPECT_FALSE(
        i.plugin.presetLoad->from_location(i.p(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, good.c_str(), nullptr));
}

} // namespace
