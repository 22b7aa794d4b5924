/*
 * Exercises the display side of the plug-in: the audio ring, the merged spectrum, the level
 * sources and the track context. Chunks are serialised into byte strings and filled into the
 * proxies, then read back the way a display would. Reading has an effect of its own: unlocking
 * marks audio blocks and spectra as consumed, which decides what the next fill does. Readers that
 * keep their own running total can instead catch up independently of that mark.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <thread>
#include <atomic>
#include <chrono>

#include "framework/display_proxies.h"
#include "framework/test_instance.h"
#include "framework/track_context.h"

using namespace frameworktest;

namespace {

// The section is declared before the proxy because members are built in declaration order and the
// proxy's constructor takes its pointer. It is also destroyed after the proxy. The sample rate has
// to be set before the first fill, since the ring's capacity follows from it.
struct Ring {
    Ring() : section(createCriticalSection()), proxy(section.get()) { proxy.sampleRate = 48000.0f; }
    std::unique_ptr<CriticalSection> section;
    AudioSourceProxy proxy;
};

// Layout of a spectrum chunk: the counter, the number of values, then the values as floats.
std::string spectrumChunk(int32_t counter, const std::vector<float>& values) {
    std::ostringstream out(std::ios::binary);
    BinaryDataWriter w(&out);
    w.writeInt32(counter);
    w.writeInt32(static_cast<int32_t>(values.size()));
    for (float v : values) w.writeFloat(v);
    return out.str();
}

void fillSpectrum(SpectrumSourceProxy& s, const std::string& chunk) {
    std::istringstream in(chunk, std::ios::binary);
    BinaryDataReader r(&in);
    s.fill(r);
}

// The level is the fixed value plus the number of the requested kind, so a combined result shows
// that the kind was passed through to the sources.
class FixedLevel : public ILevelSource {
public:
    FixedLevel(Detection d, float v) : mode(d), value(v) {}
    Detection detection() override { return mode; }
    float level(int32_t info) override { return value + info; }
    void resetPeaks() override { ++peakResets; }
    void resetOther() override { ++otherResets; }
    Detection mode;
    float value;
    int peakResets = 0, otherResets = 0;
};

} // namespace

TEST(DisplayProxies, AudioRingHoldsAQuarterSecond) {
    Ring r;
    fillAudio(r.proxy, audioChunk(2, 10, 256, 0.0f));
    // A quarter second at 48000 Hz is 12000 samples; 12000 / 256 = 46.875, rounded up to 47
    // blocks.
    EXPECT_EQ(r.proxy.capacity, 47);
    EXPECT_EQ(r.proxy.storage.size(), 47u * 2u * 256u);
    EXPECT_EQ(r.proxy.blockCount(), 10);
    EXPECT_FLOAT_EQ(r.proxy.block(0, 0)[0], 0.0f);
    // The sample value names its place: block 9 of channel 1 is expected to hold 1009 when the
    // chunk starts at 0.
    EXPECT_FLOAT_EQ(r.proxy.block(9, 1)[255], 1009.0f);
    r.proxy.unlock(); // marks everything as read
    EXPECT_EQ(r.proxy.blockCount(), 0);
    fillAudio(r.proxy, audioChunk(2, 3, 256, 10.0f));
    EXPECT_EQ(r.proxy.blockCount(), 3);
    EXPECT_FLOAT_EQ(r.proxy.block(0, 0)[0], 10.0f);

    // A chunk with zero counts or a truncated header leaves the ring alone.
    fillAudio(r.proxy, audioChunk(2, 0, 256, 0.0f));
    // Four bytes hold just the first header field. The total stays at 10 + 3 = 13.
    fillAudio(r.proxy, std::string("\x02\x00\x00\x00", 4));
    EXPECT_EQ(r.proxy.totalBlocks, 13);

    // A new block length empties the ring first.
    fillAudio(r.proxy, audioChunk(2, 2, 128, 50.0f));
    // 12000 / 128 = 93.75, so the shorter blocks need 94 places.
    EXPECT_EQ(r.proxy.capacity, 94);
    EXPECT_EQ(r.proxy.blockCount(), 2);
    EXPECT_FLOAT_EQ(r.proxy.block(0, 0)[127], 50.0f);
    EXPECT_FLOAT_EQ(r.proxy.block(1, 0)[0], 51.0f);
}

TEST(DisplayProxies, ReadersCatchUpByTotals) {
    Ring r;
    fillAudio(r.proxy, audioChunk(1, 5, 256, 0.0f));
    int64_t lastTotal = 0;
    int32_t count = -1;
    // A last total of 0 marks a reader that has not read before.
    r.proxy.lockForReader(lastTotal, count);
    r.proxy.unlockForReader();
    EXPECT_EQ(count, 0); // a new reader is only synchronised
    EXPECT_EQ(lastTotal, 5);

    fillAudio(r.proxy, audioChunk(1, 4, 256, 5.0f));
    int32_t first = r.proxy.lockForReader(lastTotal, count);
    // The reader stood at 5 and the total is now 9, which leaves 4 blocks.
    EXPECT_EQ(count, 4);
    for (int k = 0; k < count; ++k) EXPECT_FLOAT_EQ(r.proxy.block(first + k, 0)[0], 5.0f + k) << k;
    r.proxy.unlockForReader();

    // Fell behind by more than the ring: exactly the capacity, the newest ones.
    fillAudio(r.proxy, audioChunk(1, 100, 256, 100.0f));
    first = r.proxy.lockForReader(lastTotal, count);
    EXPECT_EQ(count, 47);
    EXPECT_EQ(lastTotal, 109);
    // The last fill carried the values 100 to 199. The newest 47 of them start at 199 - 46 = 153.
    EXPECT_FLOAT_EQ(r.proxy.block(first, 0)[0], 153.0f);
    EXPECT_FLOAT_EQ(r.proxy.block(first + 46, 0)[0], 199.0f);
    r.proxy.unlockForReader();
}

TEST(DisplayProxies, ReaderOnAnotherThreadWaitsForTheOwnersLock) {
    Ring r;
    fillAudio(r.proxy, audioChunk(1, 2, 64, 0.0f));
    // The section is held by this thread, so the reader has to run on another one to be blocked by
    // it.
    r.section->enter(); // the owner is filling
    std::atomic<bool> entered{false};
    std::thread reader([&] {
        int64_t total = 1;
        int32_t count = 0;
        r.proxy.lockForReader(total, count);
        entered = true;
        r.proxy.unlockForReader();
    });
    // Gives the reader time to reach the lock; without the pause the flag could be false simply
    // because the thread had not started.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    r.section->leave();
    reader.join();
    EXPECT_TRUE(entered.load());
}

TEST(DisplayProxies, SpectraMergeByMaximumUntilRead) {
    SpectrumSourceProxy s;
    EXPECT_EQ(s.data(), nullptr);
    fillSpectrum(s, spectrumChunk(1, {1, 5, 3}));
    fillSpectrum(s, spectrumChunk(2, {4, 2, 3.5f}));
    EXPECT_EQ(s.counter(), 2);
    ASSERT_EQ(s.size(), 3);
    // The maximum is taken value by value: max(1, 4), max(5, 2) and max(3, 3.5). The counter is
    // not merged but taken from the newest chunk.
    EXPECT_EQ(std::vector<float>(s.data(), s.data() + 3), (std::vector<float>{4, 5, 3.5f}));
    s.unlock(); // read: the next chunk replaces
    fillSpectrum(s, spectrumChunk(3, {0, 1, 0}));
    EXPECT_EQ(std::vector<float>(s.data(), s.data() + 3), (std::vector<float>{0, 1, 0}));
    fillSpectrum(s, spectrumChunk(4, {9, 9})); // another size replaces
    EXPECT_EQ(s.size(), 2);
    fillSpectrum(s, spectrumChunk(5, {})); // no values: only the counter
    EXPECT_EQ(s.counter(), 5);
    EXPECT_EQ(s.size(), 2);
}

TEST(DisplayProxies, LevelProxyAndCombinedSource) {
    LevelSourceProxy proxy;
    EXPECT_EQ(proxy.detection(), ILevelSource::Highest);
    EXPECT_FLOAT_EQ(proxy.level(ILevelSource::PeakHold), -180.0f);
    proxy.resetOther();
    // The proxy notes a reset as a request for someone else to collect. Taking the requests clears
    // them, so the second call gets 0.
    EXPECT_EQ(proxy.takeRequests(), LevelSourceProxy::ResetOther);
    EXPECT_EQ(proxy.takeRequests(), 0);

    FixedLevel a(ILevelSource::Highest, -20.0f), b(ILevelSource::Lowest, -6.0f), c(ILevelSource::Highest, -30.0f);
    CombinedLevelSource combined;
    // Slots 0, 3 and 7 leave gaps, so the combination must pass over unset slots and still reach
    // the later ones.
    combined.sources[0] = &a;
    combined.sources[3] = &b;
    combined.sources[7] = &c;
    EXPECT_EQ(combined.detection(), ILevelSource::Highest);
    EXPECT_FLOAT_EQ(combined.level(ILevelSource::Level), -6.0f); // the loudest
    EXPECT_FLOAT_EQ(combined.level(ILevelSource::Maximum), -4.0f);
    a.mode = ILevelSource::Lowest; // follows the first source's detection
    // With Lowest in the first slot the smallest of -20, -6 and -30 wins, although the third
    // source still says Highest.
    EXPECT_FLOAT_EQ(combined.level(ILevelSource::Level), -30.0f);
    combined.resetPeaks();
    combined.resetOther();
    EXPECT_EQ(a.peakResets + b.peakResets + c.peakResets, 3);
    EXPECT_EQ(a.otherResets + b.otherResets + c.otherResets, 3);
}

TEST(TrackContext, AssignCopiesThroughTheInterface) {
    GenericPluginTrackContext source;
    source.colourValue = 0xFF102030u;
    source.nameText = "Drums";
    source.path = {2, 5};
    source.trackPosition = -1; // positions given, the track's own not said
    source.projectNameText = "Song";
    GenericPluginTrackContext copy;
    // The cast makes the copy go through the interface, as with a context of another class.
    copy.assign(static_cast<ITrackContext&>(source));
    const int32_t* entries = nullptr;
    int32_t count = 0, position = 7;
    EXPECT_EQ(copy.indexPath(entries, count, position), -1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(entries[1], 5);
    EXPECT_EQ(position, -1);
    EXPECT_STREQ(copy.name(), "Drums");
    EXPECT_STREQ(copy.projectName(), "Song");
    EXPECT_EQ(copy.colour(), 0xFF102030u);

    GenericPluginTrackContext empty;
    copy.assign(static_cast<ITrackContext&>(empty));
    count = 5;
    // A non-null pointer and a count of 5 go in, so the null and 0 checked below must have been
    // written by the call.
    entries = reinterpret_cast<const int32_t*>(&count);
    copy.indexPath(entries, count, position);
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(copy.name(), "");
}
