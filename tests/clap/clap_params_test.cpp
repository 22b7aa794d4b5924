// Parameters both ways: the params table, texts, and the plug-in's own edits
// reaching the host as gesture and value events.
#include <gtest/gtest.h>

#include <cstring>

#include "clap_test_support.h"
#include "framework/plugin_parameter.h"

using namespace claptest;

namespace {

// Exercises parameters through the params extension alone, with no audio processed. Edits made on
// the plug-in's side wait in the adapter until the host calls flush, which writes them to the
// output list in order and empties the store. Host events given to the same flush go the other
// way: they are applied and not echoed. Each test declares its EntryScope before its Instance, so
// that the entry is still initialised when the plug-in is destroyed.
TEST(ClapParams, InfoTable) {
    EntryScope scope;
    Instance i;
    const clap_plugin_params_t* params = i.plugin.params;
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(i.p()), 600u);
    struct Case {
        const char* name;
        uint32_t flags;
        const char* module;
    };
    // The flags are CLAP's bits: 32 is automatable and 1 is stepped, so 33 is both, while
    // "Processing Mode" is stepped but cannot be automated. Parameters outside a band have an
    // empty module.
    for (const Case& c : {Case{"Band 1 Used", 33, "Band 1"}, Case{"Band 24 Gain", 32, "Band 24"},
                          Case{"Processing Mode", 1, ""}, Case{"Output Level", 32, ""}}) {
        const clap_id id = i.plugin.parameterId(c.name);
        ASSERT_NE(id, CLAP_INVALID_ID) << c.name;
        clap_param_info_t info;
        // Filled with a pattern so that a field get_info fails to write shows up, such as a cookie
        // left other than null or a module without its end.
        std::memset(&info, 0xAB, sizeof info);
        // get_info takes an index, not an id. Passing the id works because the two are equal here,
        // which the next check confirms.
        ASSERT_TRUE(params->get_info(i.p(), id, &info));
        EXPECT_EQ(info.id, id);
        EXPECT_EQ(info.flags, c.flags) << c.name;
        EXPECT_STREQ(info.module, c.module) << c.name;
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_LE(info.min_value, info.default_value);
        EXPECT_LE(info.default_value, info.max_value);
    }
    clap_param_info_t info{};
    ASSERT_TRUE(params->get_info(i.p(), i.plugin.parameterId("Output Level"), &info));
    EXPECT_EQ(info.min_value, -1.0);
    EXPECT_EQ(info.max_value, 1.0);
    EXPECT_EQ(i.plugin.parameterId("Processing Mode"), 552u);
    // The ids run from 0 to 599, so 600 is the first one past the end.
    EXPECT_FALSE(params->get_info(i.p(), 600, &info));
    double value = 0;
    char text[64];
    EXPECT_FALSE(params->get_value(i.p(), 600, &value));
    EXPECT_FALSE(params->value_to_text(i.p(), 600, 0.0, text, sizeof text));
    EXPECT_FALSE(params->text_to_value(i.p(), 0xFFFFFFFF, "1", &value));
}

TEST(ClapParams, TextsAreThePluginsOwn) {
    EntryScope scope;
    Instance i;
    const clap_plugin_params_t* params = i.plugin.params;
    double value = -7.0;
    // Typed in lower case but written back as "Linear Phase": reading a text ignores case.
    ASSERT_TRUE(params->text_to_value(i.p(), 552, "linear phase", &value));
    EXPECT_EQ(value, 2.0);
    char text[256];
    ASSERT_TRUE(params->value_to_text(i.p(), 552, 2.0, text, sizeof text));
    EXPECT_STREQ(text, "Linear Phase");
    // The text is cut to the host's buffer, terminated.
    ASSERT_TRUE(params->value_to_text(i.p(), 552, 2.0, text, 5));
    // Five bytes hold four characters and the terminator.
    EXPECT_STREQ(text, "Line");
    // A value the parser would not produce, so the check below shows that a refused text leaves
    // the output alone.
    value = -7.0;
    EXPECT_FALSE(params->text_to_value(i.p(), 552, "sideways", &value));
    EXPECT_EQ(value, -7.0);
    const clap_id gain = i.plugin.parameterId("Band 1 Gain");
    ASSERT_TRUE(params->text_to_value(i.p(), gain, "6", &value));
    EXPECT_DOUBLE_EQ(value, 6.0);
    ASSERT_TRUE(params->value_to_text(i.p(), gain, 6.0, text, sizeof text));
    double back = 0;
    // The plug-in must be able to read back the text it writes, whatever it adds to the number.
    // The tolerance allows for digits the text drops.
    ASSERT_TRUE(params->text_to_value(i.p(), gain, text, &back));
    EXPECT_NEAR(back, 6.0, 0.01);
}

TEST(ClapParams, EditOutsideProcessingReachesTheHostThroughFlush) {
    EntryScope scope;
    Instance i;
    GenericPlugin& plugin = *i.adapter().plugin;
    const clap_id gain = i.plugin.parameterId("Band 1 Gain");
    // Forgets the calls made while the instance was set up, so that the flush request counted
    // below comes from this edit.
    i.host.clear();
    plugin.beginEdit(int32_t(gain));
    plugin.sendValueToHost(int32_t(gain), 4.5f);
    plugin.endEdit(int32_t(gain));
    EXPECT_GE(i.host.count(claphost::Call::ParamsRequestFlush), 1);
    // The processor already has the value.
    EXPECT_FLOAT_EQ(i.adapter().processor->parameter(int(gain))->value(), 4.5f);
    claphost::InputEvents none;
    claphost::OutputEvents out;
    i.plugin.params->flush(i.p(), none.list(), out.list());
    ASSERT_EQ(out.items.size(), 3u);
    EXPECT_EQ(out.items[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    // The 16-byte event header and a 4-byte parameter id. The value event is larger, 56 bytes, as
    // it also holds the cookie, the note fields and the value.
    EXPECT_EQ(out.items[0].size, 20u);
    EXPECT_EQ(out.items[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(out.items[1].size, 56u);
    // 4.5 has an exact float form, so widening it to double loses nothing.
    EXPECT_EQ(out.items[1].value, 4.5);
    EXPECT_EQ(out.items[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& item : out.items) EXPECT_EQ(item.paramId, gain);
    // Nothing is sent twice.
    claphost::OutputEvents again;
    i.plugin.params->flush(i.p(), none.list(), again.list());
    EXPECT_TRUE(again.items.empty());
}

TEST(ClapParams, FlushAppliesEveryEventWhateverItsTime) {
    EntryScope scope;
    Instance i;
    claphost::InputEvents in;
    in.paramValue(0, 0, 1.0);
    // The times 0, 40 and 7 are deliberately out of order: a flush has no block to place them in,
    // so each event must apply at once.
    in.paramValue(40, i.plugin.parameterId("Band 1 Gain"), -4.0);
    in.paramValue(7, i.plugin.parameterId("Band 2 Used"), 1.0);
    claphost::OutputEvents out;
    i.plugin.params->flush(i.p(), in.list(), out.list());
    EXPECT_EQ(i.plugin.value(0), 1.0);
    EXPECT_EQ(i.plugin.value(i.plugin.parameterId("Band 1 Gain")), -4.0);
    EXPECT_EQ(i.plugin.value(i.plugin.parameterId("Band 2 Used")), 1.0);
    // Host values are not echoed back.
    EXPECT_TRUE(out.items.empty());
}

TEST(ClapParams, FullPoolDropsOnlyLaterEvents) {
    EntryScope scope;
    Instance i;
    ClapPluginAdapter& a = i.adapter();
    // More than the pool can hold. The bounds below only place its capacity between 60000 and
    // 70000 events, so the exact size can change.
    const int pushes = 70000;
    std::vector<clap_id> gains;
    for (int b = 1; b <= 20; ++b) gains.push_back(i.plugin.parameterId("Band " + std::to_string(b) + " Gain"));
    // Parameter and value both follow from k: push 25 sets the sixth gain to 4. The pair repeats
    // only every 140 pushes, so an event lost from the middle shifts the rest and fails the
    // comparison at its own index.
    for (int k = 0; k < pushes; ++k) a.updateHostValue(int32_t(gains[size_t(k % 20)]), float(k % 7));
    claphost::InputEvents none;
    claphost::OutputEvents out;
    i.plugin.params->flush(i.p(), none.list(), out.list());
    ASSERT_GT(out.items.size(), 60000u);
    ASSERT_LT(out.items.size(), size_t(pushes));
    for (size_t k = 0; k < out.items.size(); ++k) {
        ASSERT_EQ(out.items[k].paramId, gains[k % 20]) << k;
        ASSERT_EQ(out.items[k].value, double(k % 7)) << k;
    }
    // The pool serves again once drained.
    a.updateHostValue(3, 1.0f);
    claphost::OutputEvents next;
    i.plugin.params->flush(i.p(), none.list(), next.list());
    // One push gives one event, with no gesture around it.
    ASSERT_EQ(next.items.size(), 1u);
}

TEST(ClapParams, GroupChangesReachTheProcessorWithoutTheHostsParams) {
    EntryScope scope;
    // Runs with and without the host's params extension, because the processor's copy must not
    // depend on a host call.
    for (bool hostParams : {true, false}) {
        claphost::HostOptions options;
        options.params = hostParams;
        Instance i(options);
        GenericPlugin& plugin = *i.adapter().plugin;
        const int gain = int(i.plugin.parameterId("Band 3 Gain"));
        // A change group of the plug-in's own, as a preset load or undo makes.
        plugin.beginChange();
        plugin.parameter(gain)->setValue(-9.0f, 0);
        plugin.endChange();
        // No flush or process call has run, so ending the group must itself have carried the value
        // over.
        EXPECT_FLOAT_EQ(i.adapter().processor->parameter(gain)->value(), -9.0f) << hostParams;
        // The rescan is requested only from a host that offers the extension; the other has
        // nothing to call.
        EXPECT_EQ(i.host.count(claphost::Call::ParamsRescan) > 0, hostParams);
    }
}

} // namespace
