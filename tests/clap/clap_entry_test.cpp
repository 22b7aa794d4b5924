// The library's entry: counted init and deinit, factories and descriptors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clap_test_support.h"

using namespace claptest;

namespace {

// Drives the CLAP entry table as a host would: ask it for a factory, ask the factory for
// descriptors, then create a plug-in and step it through its states. The factory pointer can be
// fetched at any time, even before init, but its answers depend on the count of inits: descriptors
// and plug-ins come only while at least one init is outstanding. Tests that need them therefore
// hold an EntryScope or pair clapEntryInit with clapEntryDeinit themselves. The feature list and
// the thread-attach hook are tested directly, without the factory.
const clap_plugin_factory_t* pluginFactory() {
    return static_cast<const clap_plugin_factory_t*>(clapEntryTable().get_factory(CLAP_PLUGIN_FACTORY_ID));
}

TEST(ClapEntry, VersionAndFactoryIds) {
    const clap_plugin_entry_t& entry = clapEntryTable();
    EXPECT_EQ(entry.clap_version.major, 1u);
    EXPECT_EQ(entry.clap_version.minor, 2u);
    EXPECT_EQ(entry.clap_version.revision, 5u);
    // No init has run here, so both factories must be found by id alone. The draft id of preset
    // discovery gives the same pointer as the final one, so hosts that know either name reach one
    // table.
    const void* presets = entry.get_factory("clap.preset-discovery-factory/2");
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(entry.get_factory("clap.preset-discovery-factory/draft-2"), presets);
    ASSERT_NE(entry.get_factory("clap.plugin-factory"), nullptr);
    EXPECT_NE(entry.get_factory("clap.plugin-factory"), presets);
    // Ids match as whole strings: a change of case, an added suffix, an empty id and an id without
    // its version suffix all count as unknown.
    for (const char* id : {"CLAP.plugin-factory", "clap.plugin-factory/1", "", "clap.preset-discovery-factory"})
        EXPECT_EQ(entry.get_factory(id), nullptr) << id;
    EXPECT_EQ(entry.get_factory(nullptr), nullptr);
}

TEST(ClapEntry, DescriptorsOfTheProduct) {
    // Stays in scope to the end of the test, because d and p are read long after the factory
    // handed them out.
    EntryScope scope;
    ASSERT_TRUE(scope.ok);
    const clap_plugin_factory_t* factory = pluginFactory();
    EXPECT_EQ(factory->get_plugin_count(factory), 1u);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 5u);
    EXPECT_STREQ(d->name, "Tarn 4");
    EXPECT_STREQ(d->vendor, "Marrowick");
    EXPECT_STREQ(d->id, "com.Marrowick.Tarn.4");
    EXPECT_STREQ(d->version, "4.0.0");
    // Pins only how the manual's address follows from url, so url itself can change without
    // touching this test.
    EXPECT_EQ(std::string(d->manual_url), std::string(d->url) + "/help/tarn 4");
    EXPECT_EQ(d->description, nullptr);
    std::vector<std::string> features;
    // The feature array carries no length; a null pointer ends it. Comparing the whole vector
    // afterwards checks the order and the count too.
    for (const char* const* f = d->features; *f; ++f) features.push_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "equalizer"}));

    const auto* presets = static_cast<const clap_preset_discovery_factory_t*>(
        clapEntryTable().get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    EXPECT_EQ(presets->count(presets), 1u);
    const clap_preset_discovery_provider_descriptor_t* p = presets->get_descriptor(presets, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(presets->get_descriptor(presets, 1), nullptr);
    EXPECT_STREQ(p->id, "com.Marrowick.preset-discovery.Tarn.4");
    EXPECT_STREQ(p->name, "Tarn 4 Preset Indexer");
    EXPECT_STREQ(p->vendor, "Marrowick");
    EXPECT_EQ(p->clap_version.revision, 5u);
}

TEST(ClapEntry, FeatureListFollowsTheProductKindAndTheIdFlag) {
    struct Case {
        int32_t kind;
        int32_t flags;
        std::vector<std::string> features;
    };
    // The kind picks the second feature. Kind 9 has none and keeps the main category alone, and
    // kind 1 is an instrument rather than an effect.
    for (const Case& c : {Case{1, 0, {"instrument"}}, Case{2, 0, {"audio-effect", "filter"}},
                          Case{8, 0, {"audio-effect", "reverb"}}, Case{9, 0, {"audio-effect"}},
                          Case{5, GenericPluginInfo::ClapIdentifierText, {"audio-effect", "equalizer"}}}) {
        GenericPluginInfo info;
        info.productKind = c.kind;
        info.flags = c.flags;
        info.productName = "Tarn";
        ClapDescriptors d;
        buildClapDescriptors(d, info);
        std::vector<std::string> features;
        for (const char* const* f = d.plugin.features; *f; ++f) features.push_back(*f);
        EXPECT_EQ(features, c.features) << c.kind;
        // With ClapIdentifierText set, the plug-in and its preset provider carry the same id;
        // without it the two must differ.
        if (c.flags)
            EXPECT_STREQ(d.plugin.id, d.provider.id);
        else
            EXPECT_STRNE(d.plugin.id, d.provider.id);
    }
}

TEST(ClapEntry, InitIsCountedAndCreateNeedsTheExactId) {
    const clap_plugin_factory_t* factory = pluginFactory();
    claphost::RecordingHost host;
    // Before init there is nothing to compare with.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 0), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, host.clapHost(), "com.Marrowick.Tarn.4"), nullptr);
    // A failed init must not count. The count goes 0, still 0 after this call, then 1, 2, 1 and 0
    // below; had the failure counted, the last deinit would leave 1 and the descriptor would still
    // be there.
    EXPECT_FALSE(clapEntryInit("no such library here"));
    EXPECT_EQ(clapDescriptors(), nullptr);

    ASSERT_TRUE(clapEntryInit(clapTestProgramPath().c_str()));
    ASSERT_TRUE(clapEntryInit(clapTestProgramPath().c_str()));
    clapEntryDeinit();
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "Tarn 4");
    EXPECT_EQ(factory->create_plugin(factory, host.clapHost(), "com.marrowick.tarn.4"), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, host.clapHost(), "com.Marrowick.Tarn.4x"), nullptr);
    // A copy, so the recording host keeps its own version. CLAP treats versions below 1.0.0 as
    // incompatible, so create has to refuse 0.9.0 even with the right id.
    clap_host_t old = *host.clapHost();
    old.clap_version = {0, 9, 0};
    EXPECT_EQ(factory->create_plugin(factory, &old, "com.Marrowick.Tarn.4"), nullptr);
    const clap_plugin_t* plugin = factory->create_plugin(factory, host.clapHost(), "com.Marrowick.Tarn.4");
    ASSERT_NE(plugin, nullptr);
    // The same pointer, not merely equal text: the plug-in refers to the descriptor that the
    // factory hands out.
    EXPECT_EQ(plugin->desc, d);
    plugin->destroy(plugin);
    clapEntryDeinit();
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 0), nullptr);
}

TEST(ClapEntry, CallsInTheWrongStateAreRefused) {
    EntryScope scope;
    const clap_plugin_factory_t* factory = pluginFactory();
    claphost::RecordingHost host;
    const clap_plugin_t* p = factory->create_plugin(factory, host.clapHost(), "com.Marrowick.Tarn.4");
    ASSERT_NE(p, nullptr);
    // Before init: no extensions, no activation, no processing.
    EXPECT_EQ(p->get_extension(p, CLAP_EXT_PARAMS), nullptr);
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 256));
    EXPECT_FALSE(p->start_processing(p));
    // All zero, so its buffer and event pointers are null. Each process call below has to be
    // refused from the state alone, before the block is read.
    clap_process_t process{};
    EXPECT_EQ(p->process(p, &process), CLAP_PROCESS_ERROR);
    // Neither call returns an answer; what counts is that they come back and that init still
    // succeeds after them.
    p->reset(p);
    p->deactivate(p);
    ASSERT_TRUE(p->init(p));
    EXPECT_FALSE(p->init(p));
    // Initialised but inactive.
    EXPECT_FALSE(p->start_processing(p));
    EXPECT_EQ(p->process(p, &process), CLAP_PROCESS_ERROR);
    // A zero sample rate and a zero maximum block size are refused, and the plug-in stays
    // inactive, so the valid activation after them goes through.
    EXPECT_FALSE(p->activate(p, 0.0, 1, 256));
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 0));
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 256));
    // Active: processing only between start and stop, started once.
    EXPECT_EQ(p->process(p, &process), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(p->start_processing(p));
    EXPECT_FALSE(p->start_processing(p));
    p->stop_processing(p);
    // A repeated stop, like the repeated deactivate below, changes nothing.
    p->stop_processing(p);
    EXPECT_EQ(p->process(p, &process), CLAP_PROCESS_ERROR);
    p->deactivate(p);
    p->deactivate(p);
    EXPECT_FALSE(p->start_processing(p));
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 256));
    // Destroyed while still active, with no deactivate before it.
    p->destroy(p);
}

TEST(ClapEntry, ThreadAttachHookRunsOnlyOnceInstalled) {
    // Static so that the lambda can count without a capture. It is set to zero again by hand
    // because a static keeps its value when the test is repeated in one process.
    static int calls = 0;
    calls = 0;
    clapThreadAttached();
    EXPECT_EQ(calls, 0);
    setClapThreadAttachHook([] { ++calls; });
    clapThreadAttached();
    EXPECT_EQ(calls, 1);
    // The hook outlives the test unless it is taken out, and later thread attaches would go on
    // counting.
    setClapThreadAttachHook(nullptr);
}

} // namespace
