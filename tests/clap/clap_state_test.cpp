// State through host streams, latency and tail, note ports, and the host's
// track and project information.
#include <gtest/gtest.h>

#include <cstring>

#include "adapters/clap/clap_gui.h"
#include "clap_test_support.h"

using namespace claptest;

namespace {

// Moves plug-in state through host streams, follows a latency change to the host, and feeds in
// track and project information. A test judges the outcome by the parameter values read back and
// by the raw state bytes, where equal bytes stand for an unchanged plug-in. Parameters are set by
// flush; the plug-in object takes them up in on_main_thread, so a test that waits for the
// consequences has to make that call. The constant is the length of the leading part of a state:
// 12 bytes and 4 for each of 600 parameters, 2412 in all.
constexpr size_t kParameterBlockBytes = 12 + 4 * 600;

std::vector<double> allValues(const Instance& i) {
    std::vector<double> v;
    // Parameter ids run from 0 to 599 without gaps, the same 600 that the state's leading block
    // holds.
    for (clap_id id = 0; id < 600; ++id) v.push_back(i.plugin.value(id));
    return v;
}

void setSome(Instance& i) {
    claphost::InputEvents in;
    in.paramValue(0, 0, 1.0);
    // 7.25 has an exact float form, so it survives a stored value of four bytes unchanged.
    in.paramValue(0, i.plugin.parameterId("Band 1 Gain"), 7.25);
    in.paramValue(0, i.plugin.parameterId("Band 5 Used"), 1.0);
    in.paramValue(0, 552, 1.0);
    claphost::OutputEvents out;
    i.plugin.params->flush(i.p(), in.list(), out.list());
}

TEST(ClapState, RoundTripThroughSmallStreamSteps) {
    EntryScope scope;
    Instance a;
    setSome(a);
    // With steps this small, save and load must carry on after a partial write or read. 17 and 23
    // are no multiples of 4, so steps end in the middle of values.
    for (uint64_t step : {1u, 17u, 23u}) {
        claphost::OutputStream out(step);
        ASSERT_TRUE(a.plugin.state->save(a.p(), out.stream()));
        ASSERT_GT(out.bytes.size(), kParameterBlockBytes);
        EXPECT_EQ(out.bytes.compare(0, 4, "MKBS"), 0);
        // A new instance each time, so that the values can only come from the stream.
        Instance b;
        claphost::InputStream in(out.bytes, step);
        ASSERT_TRUE(b.plugin.state->load(b.p(), in.stream())) << step;
        EXPECT_EQ(allValues(b), allValues(a)) << step;
        std::string again;
        ASSERT_TRUE(b.plugin.saveState(again));
        // Only the leading block has to match byte for byte; nothing is asked of what follows it.
        EXPECT_TRUE(again.substr(0, kParameterBlockBytes) == out.bytes.substr(0, kParameterBlockBytes)) << step;
        // The processor follows the loaded values.
        const int gain = int(a.plugin.parameterId("Band 1 Gain"));
        EXPECT_FLOAT_EQ(b.adapter().processor->parameter(gain)->value(), 7.25f);
    }
}

TEST(ClapState, BadStreamsChangeNothing) {
    EntryScope scope;
    Instance a;
    setSome(a);
    std::string good;
    ASSERT_TRUE(a.plugin.saveState(good));
    std::string foreign = good;
    // Everything behind the four tag bytes stays valid, so only the tag can cause the refusal.
    std::memcpy(foreign.data(), "XXBS", 4);
    // One instance takes all the bad streams in turn, and each result is compared with the same
    // first snapshot.
    Instance b;
    std::string before;
    ASSERT_TRUE(b.plugin.saveState(before));
    const std::vector<double> values = allValues(b);
    struct Case {
        const char* what;
        std::string bytes;
        int64_t failAt;
        int64_t failure;
    };
    // The "cut" case ends right after the parameter block: all values are readable, yet the load
    // must fail without applying them. The read errors at 100 and 2000 both fall inside that
    // block, and -17 shows that any negative result counts as an error, not just -1.
    for (const Case& c :
         {Case{"empty", "", -1, -1}, Case{"cut", good.substr(0, kParameterBlockBytes), -1, -1},
          Case{"foreign tag", foreign, -1, -1}, Case{"read error", good, 100, -1},
          Case{"negative read", good, 2000, -17}, Case{"one byte short", good.substr(0, good.size() - 1), -1, -1}}) {
        claphost::InputStream in(c.bytes);
        in.failAt = c.failAt;
        in.failure = c.failure;
        EXPECT_FALSE(b.plugin.state->load(b.p(), in.stream())) << c.what;
        std::string after;
        ASSERT_TRUE(b.plugin.saveState(after));
        EXPECT_TRUE(after == before) << c.what;
        EXPECT_EQ(allValues(b), values) << c.what;
    }
    // A host stream that stops taking bytes fails the save.
    claphost::OutputStream refusing;
    // 100 bytes end inside the parameter block, so the save fails halfway through.
    refusing.refuseAfter = 100;
    EXPECT_FALSE(a.plugin.state->save(a.p(), refusing.stream()));
}

TEST(ClapState, LatencyChangeWhileActiveAsksForARestart) {
    EntryScope scope;
    Instance i;
    // CLAP takes this value, the largest 32-bit signed integer, as an endless tail.
    EXPECT_EQ(i.plugin.tail->get(i.p()), 2147483647u);
    ASSERT_TRUE(i.activate(48000.0, 512));
    EXPECT_EQ(i.plugin.latency->get(i.p()), 0u);
    i.host.clear();
    claphost::InputEvents in;
    in.paramValue(0, 552, 2.0); // Linear Phase
    claphost::OutputEvents out;
    i.plugin.params->flush(i.p(), in.list(), out.list());
    // The plug-in object takes the host's value on the main thread.
    EXPECT_EQ(i.host.count(claphost::Call::RequestRestart), 0);
    // The flush itself only asks the host for a main-thread call; the restart request follows from
    // that call.
    ASSERT_TRUE(i.host.takeCallbackRequest());
    i.p()->on_main_thread(i.p());
    EXPECT_EQ(i.host.count(claphost::Call::RequestRestart), 1);
    // CLAP lets the latency change only during activation, so an active plug-in asks for a restart
    // and does not report the change yet.
    EXPECT_EQ(i.host.count(claphost::Call::LatencyChanged), 0);
    i.deactivate();
    ASSERT_TRUE(i.activate(48000.0, 512));
    // The report comes during this activate. The second activate below finds the same latency, so
    // the count stays at 1.
    EXPECT_EQ(i.host.count(claphost::Call::LatencyChanged), 1);
    EXPECT_EQ(i.plugin.latency->get(i.p()), 5120u);
    i.deactivate();
    ASSERT_TRUE(i.activate(48000.0, 512));
    EXPECT_EQ(i.host.count(claphost::Call::LatencyChanged), 1);
    EXPECT_FALSE(i.p()->activate(i.p(), 48000.0, 1, 512)); // already active
}

TEST(ClapState, NotePortsTailAndAbsentExtensions) {
    EntryScope scope;
    Instance i;
    const auto* notes = static_cast<const clap_plugin_note_ports_t*>(i.p()->get_extension(i.p(), CLAP_EXT_NOTE_PORTS));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->count(i.p(), true), 1u);
    EXPECT_EQ(notes->count(i.p(), false), 0u);
    clap_note_port_info_t info{};
    EXPECT_FALSE(notes->get(i.p(), 0, false, &info));
    EXPECT_FALSE(notes->get(i.p(), 1, true, &info));
    ASSERT_TRUE(notes->get(i.p(), 0, true, &info));
    // 3 joins the CLAP dialect, bit 1, with the MIDI dialect, bit 2; the preferred one is MIDI.
    EXPECT_EQ(info.supported_dialects, 3u);
    EXPECT_EQ(info.preferred_dialect, 2u);
    EXPECT_STREQ(info.name, "Note Port");
    // Only a build with an editor window offers the editor.
    EXPECT_EQ(i.p()->get_extension(i.p(), "clap.gui"),
              clapEditorFactory ? static_cast<const void*>(&clapGuiTable()) : nullptr);
    EXPECT_EQ(i.p()->get_extension(i.p(), "clap.gain-adjustment-metering/0"), nullptr);
    // Draft and final names must lead to the same table, so that hosts knowing only the older name
    // are served too.
    EXPECT_EQ(i.p()->get_extension(i.p(), "clap.track-info.draft/1"), i.p()->get_extension(i.p(), "clap.track-info/1"));
    EXPECT_EQ(i.p()->get_extension(i.p(), "clap.preset-load.draft/2"),
              i.p()->get_extension(i.p(), "clap.preset-load/2"));
    // The trailing space makes it another id: names have to match in full, not by their beginning.
    EXPECT_EQ(i.p()->get_extension(i.p(), "clap.params "), nullptr);
}

clap_project_location_element_t element(uint32_t kind, uint32_t index, const char* id, const char* name) {
    clap_project_location_element_t e{};
    e.kind = kind;
    e.index = index;
    // snprintf cuts a text that is too long for the fixed array and still ends it with a zero.
    std::snprintf(e.id, sizeof e.id, "%s", id);
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.color = {255, 10, 20, 30};
    return e;
}

struct EventCounter : GenericPlugin::Listener {
    // This listener has no lock to offer.
    ILock* interfaceLock() override { return nullptr; }
    bool pluginEvent(int32_t code, int32_t) override {
        // The comparison adds 1 or 0, so other event codes are accepted without being counted.
        trackEvents += code == TrackContextEvent;
        return true;
    }
    int trackEvents = 0;
};

TEST(ClapState, TrackInfoAndProjectLocation) {
    EntryScope scope;
    Instance i;
    GenericPlugin& plugin = *i.adapter().plugin;
    ITrackContext& context = *plugin.trackContext();
    EventCounter listener;
    // The plug-in keeps a pointer to a local object, so the test has to detach it before the end.
    plugin.setListener(&listener);
    // Neither name nor colour: the plug-in is not told.
    i.host.trackInfo.flags = 0;
    i.plugin.trackInfo->changed(i.p());
    EXPECT_EQ(listener.trackEvents, 0);
    // Name and colour.
    i.host.trackInfo.flags = CLAP_TRACK_INFO_HAS_TRACK_NAME | CLAP_TRACK_INFO_HAS_TRACK_COLOR;
    std::snprintf(i.host.trackInfo.name, sizeof i.host.trackInfo.name, "Vocals");
    i.host.trackInfo.color = {255, 1, 2, 3};
    i.plugin.trackInfo->changed(i.p());
    EXPECT_STREQ(context.name(), "Vocals");
    // Alpha, red, green and blue from the top byte down: 255, 1, 2, 3 give 0xFF010203.
    EXPECT_EQ(context.colour(), 0xFF010203u);
    EXPECT_EQ(listener.trackEvents, 1);
    // Colour only: the name stays.
    i.host.trackInfo.flags = CLAP_TRACK_INFO_HAS_TRACK_COLOR;
    i.host.trackInfo.color = {255, 9, 8, 7};
    // The name changes but its flag is not set, so the plug-in must go by the flags and not by the
    // field.
    std::snprintf(i.host.trackInfo.name, sizeof i.host.trackInfo.name, "Ignored");
    i.plugin.trackInfo->changed(i.p());
    EXPECT_STREQ(context.name(), "Vocals");
    EXPECT_EQ(context.colour(), 0xFF090807u);
    // A false answer changes nothing.
    i.host.trackInfoAnswer = false;
    i.host.trackInfo.color = {255, 0, 0, 0};
    i.plugin.trackInfo->changed(i.p());
    EXPECT_EQ(context.colour(), 0xFF090807u);
    i.host.trackInfoAnswer = true;

    // Project location: project, track group 2, track 5.
    const clap_project_location_element_t path[] = {element(CLAP_PROJECT_LOCATION_PROJECT, 77, "Session A", "p"),
                                                    element(CLAP_PROJECT_LOCATION_TRACK_GROUP, 2, "g", "Group"),
                                                    element(CLAP_PROJECT_LOCATION_TRACK, 5, "t", "Bass")};
    i.plugin.projectLocation->set(i.p(), path, 3);
    const int32_t* entries = nullptr;
    int32_t count = 0, position = -2;
    EXPECT_EQ(context.indexPath(entries, count, position), 1);
    // The path holds the indices of the group and the track, 2 and 5. The project element adds no
    // entry, so its 77 does not appear.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(entries[0], 2);
    EXPECT_EQ(entries[1], 5);
    // The project name is taken from the element's id, while the track name below comes from its
    // name field.
    EXPECT_STREQ(context.projectName(), "Session A");
    EXPECT_STREQ(context.name(), "Bass");
    EXPECT_EQ(context.colour(), 0xFF0A141Eu);
    // From now on the project location speaks for the track.
    i.host.clear();
    i.host.trackInfo.flags = CLAP_TRACK_INFO_HAS_TRACK_NAME;
    std::snprintf(i.host.trackInfo.name, sizeof i.host.trackInfo.name, "Other");
    i.plugin.trackInfo->changed(i.p());
    EXPECT_STREQ(context.name(), "Bass");
    // The plug-in must not even ask the host, so a later track-info change cannot replace the
    // name.
    EXPECT_EQ(i.host.count(claphost::Call::TrackInfoGet), 0);
    // The listener was created after the instance and is destroyed before it, so the pointer has
    // to go first.
    plugin.setListener(nullptr);
}

TEST(ClapState, HostWithoutExtensionsIsServedSafely) {
    EntryScope scope;
    // All host options are off, so each call below has to manage without the host's help.
    Instance i(claphost::HostOptions{false, false, false, false, false});
    ASSERT_NE(i.p(), nullptr);
    // There is no track information to fetch, so the call must simply return.
    i.plugin.trackInfo->changed(i.p());
    setSome(i);
    std::string bytes;
    ASSERT_TRUE(i.plugin.saveState(bytes));
    ASSERT_TRUE(i.plugin.loadState(bytes));
    ASSERT_TRUE(i.activate());
    claphost::InputEvents in;
    in.paramValue(0, 552, 2.0);
    claphost::OutputEvents out;
    i.plugin.params->flush(i.p(), in.list(), out.list());
    // No restart request is awaited here. The test restarts the plug-in itself, and the new
    // latency must still be in force afterwards.
    i.deactivate();
    ASSERT_TRUE(i.activate());
    EXPECT_EQ(i.plugin.latency->get(i.p()), 5120u);
}

} // namespace
