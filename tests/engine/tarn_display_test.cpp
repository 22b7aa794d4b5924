/*
 * Tests the receiving end of the spectral display stream: record bytes become frames in a ring
 * held for each band, and level sources turn the displayed frame into levels that hold and fade.
 * Record, writeRecord and block build the bytes by hand, so the reader is checked against a layout
 * spelled out here; the last test takes them from the processor's own writer instead.
 * SpectralDisplay drives one data object directly and moves time through ManualTimer, while
 * SpectralDisplayOfPlugin sends whole blocks through a TarnPlugin. A latency has to be assigned
 * before frames are fed, because a changed latency empties the ring.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "engine/tarn_display.h"
#include "engine/tarn_processor.h"
#include "engine/tarn_setup.h"
#include "engine/tarn_bin_dynamics.h"

namespace {

using Data = TarnPlugin::SpectralAnalyzerData;

// A clock the test moves by hand.
class ManualTimer : public IntervalTimer {
public:
    explicit ManualTimer(int32_t* clock) : now(clock) {}
    int32_t elapsed() override { return *now - start; }
    // Makes the present clock value the new zero, so elapsed() reads 0 until the test adds to the
    // clock.
    uint32_t restart() override {
        start = *now;
        return static_cast<uint32_t>(start);
    }
    // Borrowed, not owned: the pointed-to clock must outlive the timer.
    int32_t* now;
    int32_t start = 0;
};

struct Record {
    int32_t band = 0;
    float latencyMs = 0.0f;
    int64_t position = 1;
    float lowerLimit = 5.0f;
    float binWidth = 0.125f;
    float level = -20.0f;
    float range = 12.0f;
    std::vector<float> bins = std::vector<float>(8, 0.0f);
    // Sets the lowest bit of the first word and the highest of the last, so a lost or reordered
    // word shows.
    uint32_t mask[4] = {0x1, 0, 0, 0x80000000u};
    // Lets a record announce a bin count that differs from the bins that follow it, for the
    // damaged cases.
    bool overrideBinCount = false;
    int32_t binCount = 0;
};

// The record's bytes as the display stream carries them: little-endian, no padding.
void writeRecord(BinaryDataWriter& w, const Record& r, bool withHeader = true) {
    // Band and latency belong to the block level: readSpectralBlock takes them, while readFrame
    // starts at the position.
    if (withHeader) {
        w.writeInt32(r.band);
        w.writeFloat(r.latencyMs);
    }
    uint8_t position[8];
    const uint64_t u = static_cast<uint64_t>(r.position);
    // Shifting puts the low byte first whatever the host's byte order: 0x0102030405060708 goes out
    // as 08 07 and so on down to 01.
    for (int i = 0; i < 8; ++i) position[i] = static_cast<uint8_t>(u >> (8 * i));
    w.writeBytes(position, 8);
    w.writeFloat(r.lowerLimit);
    w.writeFloat(r.binWidth);
    w.writeFloat(r.level);
    w.writeFloat(r.range);
    w.writeInt32(r.overrideBinCount ? r.binCount : static_cast<int32_t>(r.bins.size()));
    for (float v : r.bins) w.writeFloat(v);
    for (uint32_t m : r.mask) w.writeInt32(static_cast<int32_t>(m));
}

// Builds a whole block: the record count, then each record with its band and latency.
std::string block(const std::vector<Record>& records) {
    std::ostringstream out;
    BinaryDataWriter w(&out);
    w.writeInt32(static_cast<int32_t>(records.size()));
    for (const Record& r : records) writeRecord(w, r);
    return out.str();
}

class SpectralDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        data = std::make_unique<Data>();
        data->timer = std::make_unique<ManualTimer>(&clock);
    }
    // Sends one frame straight to readFrame, so the record's band and latency play no part, and
    // returns whether it was accepted.
    bool feed(const Record& r) {
        std::ostringstream out;
        BinaryDataWriter w(&out);
        writeRecord(w, r, false);
        std::istringstream in(out.str());
        BinaryDataReader reader(&in);
        return data->readFrame(reader);
    }

    // Declared before data, so it is destroyed after the timer that points to it.
    int32_t clock = 1000;
    std::unique_ptr<Data> data;
};

TEST_F(SpectralDisplay, RecordBytesAreReadIntoTheFrame) {
    Record r;
    // Eight different bytes, so that any swapped or dropped byte changes the value read.
    r.position = 0x0102030405060708LL;
    r.bins = {0.0f, 0.25f, 0.5f, 0.9f};
    std::ostringstream out;
    BinaryDataWriter w(&out);
    writeRecord(w, r, false);
    // For four bins that is 60 bytes: 8 for the position, 16 for four floats, 4 for the count, 16
    // for the bins and 16 for the mask.
    EXPECT_EQ(out.str().size(), 52u - 8u + 4u * 4u); // a record is 52 + 4B bytes with band and latency
    ASSERT_TRUE(feed(r));
    ASSERT_EQ(data->ringLength(), 1);
    const Data::Frame& f = data->displayedFrame();
    EXPECT_EQ(f.samplePosition, r.position);
    EXPECT_EQ(f.lowerLimit, 5.0f);
    EXPECT_EQ(f.binWidth, 0.125f);
    EXPECT_EQ(f.level, -20.0f);
    EXPECT_EQ(f.range, 12.0f);
    EXPECT_EQ(f.binCount, 4);
    EXPECT_EQ(f.bins, r.bins);
    EXPECT_EQ(f.emptyBinMask[0], 1u);
    EXPECT_EQ(f.emptyBinMask[3], 0x80000000u);
}

TEST_F(SpectralDisplay, RingLengthFollowsLatencyAndGraphicsSetting) {
    struct Case {
        int32_t mode;
        float latency;
        int32_t frames;
    };
    // The graphics mode is shared by the whole process, so it is put back at the end; the checks
    // in the loop are non-fatal, since a fatal one would return before that.
    const int32_t before = GenericPlugin::processWide().graphicsMode;
    for (const Case& c : {Case{1, 0.0f, 1}, Case{1, 100.0f, 6}, Case{1, 26.0f, 2}, Case{1, 25.0f, 1}, Case{1, 24.0f, 1},
                          Case{0x12, 100.0f, 3}, Case{3, 100.0f, 2}, Case{1, -50.0f, 1},
                          // A latency no real path has.
                          Case{1, 1e30f, 1000}}) {
        GenericPlugin::processWide().graphicsMode = c.mode;
        data->latency.assign(c.latency);
        // Needed where only the mode differs, as between the two cases before the negative
        // latency: assigning an equal latency leaves the ring alone.
        data->resize();
        EXPECT_EQ(data->ringLength(), c.frames) << c.mode << " " << c.latency;
        EXPECT_EQ(data->writeIndex, 0);
    }
    GenericPlugin::processWide().graphicsMode = before;
}

TEST_F(SpectralDisplay, DisplayedFrameIsRingLengthMinusTwoWritesOld) {
    for (const float latency : {0.0f, 34.0f, 100.0f}) {
        data->latency.assign(latency);
        const int32_t n = data->ringLength();
        for (int64_t p = 1; p <= 10; ++p) {
            Record r;
            r.position = p;
            ASSERT_TRUE(feed(r));
            // With 6 frames the display lags 4 writes, so write 5 shows position 1; with 2 frames
            // it shows the newest, as it does with 1.
            const int64_t expected = n == 1 ? p : p - (n - 2);
            // Below 1 the displayed slot has not been written since the ring was emptied, so there
            // is no fed position to compare.
            if (expected >= 1) { EXPECT_EQ(data->displayedFrame().samplePosition, expected) << n << " " << p; }
        }
    }
}

TEST_F(SpectralDisplay, LatencyChangeEmptiesTheRingAndAnEqualOneDoesNot) {
    data->latency.assign(100.0f);
    Record r;
    r.position = 5;
    feed(r);
    data->latency.assign(100.0f);
    // The frame is still in its slot, so the equal assignment did not clear the ring.
    EXPECT_EQ(data->frames[0].samplePosition, 5);
    data->latency.assign(50.0f);
    ASSERT_EQ(data->ringLength(), 3);
    for (const Data::Frame& f : data->frames) {
        EXPECT_EQ(f.samplePosition, 0);
        EXPECT_EQ(f.level, Data::kSilence);
    }
}

TEST_F(SpectralDisplay, LevelHoldsThenFallsAndIsNoLongerRecomputedOnceFaded) {
    Record r;
    r.level = -20.0f;
    feed(r);
    // Source 0 follows the frame's level and source 1 its gain change. Reading with 0 gives the
    // current value and with 1 the held peak.
    Data::SpectralLevelSource& level = *data->sources[0];
    EXPECT_EQ(level.level(0), -20.0f);
    // A level stands still for 300 ms, then takes another 300 ms to fall to -180 dB.
    clock += 300;
    EXPECT_EQ(level.level(0), -20.0f);
    clock += 150;
    // Half of the 160 dB between -20 and -180 has gone, which leaves -20 - 80 = -100.
    EXPECT_NEAR(level.level(0), -100.0f, 1e-3f); // half-way: 150 ms x 0.0033333334
    clock += 150;
    EXPECT_NEAR(level.level(0), -180.0f, 1e-3f);
    EXPECT_NEAR(level.level(1), -20.0f, 1e-3f); // the held value keeps the peak
    // The same frame after 610 ms is not looked at again.
    data->frames[0].level = 0.0f;
    // The clock now stands 620 ms after the frame's first reading.
    clock += 20;
    EXPECT_NEAR(level.level(0), -180.0f, 1e-3f);
    // A new frame restarts the clock.
    r.position = 2;
    r.level = -30.0f;
    feed(r);
    EXPECT_EQ(level.level(0), -30.0f);
    // Drops the held -20, so the peak starts again from the current -30.
    level.resetPeaks();
    EXPECT_EQ(level.level(1), -30.0f);
}

TEST_F(SpectralDisplay, GainChangeIsTheLargestBinReductionWithinTheRange) {
    Record r;
    // A bin holds the share taken away: 0.9 leaves 0.1, and 20 log10(0.1) is -20 dB.
    r.bins = {0.0f, 0.5f, 0.9f, 0.2f}; // 0.9 reduces by 20 dB
    feed(r);
    Data::SpectralLevelSource& change = *data->sources[1];
    // The limit is the range assigned to the data object, not the 12 dB carried in the frame. The
    // sign gives the direction: the 20 dB reduction reads as -12 here and as +6 with a range of 6.
    data->range.assign(-12.0f);
    EXPECT_NEAR(change.level(0), -12.0f, 1e-5f);
    EXPECT_EQ(change.detection(), ILevelSource::Lowest);
    data->range.assign(6.0f);
    EXPECT_NEAR(change.level(0), 6.0f, 1e-5f);
    EXPECT_EQ(change.detection(), ILevelSource::Highest);
    // With 30 dB allowed, the bin's own 20 dB is the smaller and comes through unlimited.
    data->range.assign(-30.0f);
    EXPECT_NEAR(change.level(0), -20.0f, 1e-4f);
    // A bin that removes everything counts as 180 dB.
    r.position = 2;
    r.bins = {1.0f};
    feed(r);
    EXPECT_NEAR(change.level(0), -30.0f, 1e-5f);
    // Fades back to no change.
    clock += 600;
    EXPECT_NEAR(change.level(0), 0.0f, 1e-4f);
}

TEST_F(SpectralDisplay, NewDataObjectShowsSilenceAndNoChange) {
    EXPECT_EQ(data->sources[0]->level(0), Data::kSilence);
    EXPECT_EQ(data->sources[1]->level(0), 0.0f);
    EXPECT_EQ(data->ringLength(), 1);
}

TEST_F(SpectralDisplay, DamagedRecordsStoreNothing) {
    Record good;
    good.position = 9;
    feed(good);
    Record tooMany;
    tooMany.position = 10;
    tooMany.overrideBinCount = true;
    // One more than the 128 bins a record may hold; a full 128 is read further down.
    tooMany.binCount = 129;
    EXPECT_FALSE(feed(tooMany));
    Record negative;
    negative.position = 11;
    negative.overrideBinCount = true;
    negative.binCount = -4;
    EXPECT_FALSE(feed(negative));
    // Cut short inside the bins.
    std::ostringstream out;
    BinaryDataWriter w(&out);
    Record cut;
    cut.position = 12;
    writeRecord(w, cut, false);
    // The fields before the bins take 28 bytes, so 40 bytes leave room for three of the eight
    // bins.
    std::istringstream in(out.str().substr(0, 40));
    BinaryDataReader reader(&in);
    EXPECT_FALSE(data->readFrame(reader));
    // The ring has a single slot here, so any rejected record that had been stored would have
    // replaced position 9.
    EXPECT_EQ(data->displayedFrame().samplePosition, 9);
}

class SpectralDisplayOfPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        setUpTarnLibrary();
        plugin = std::make_unique<TarnPlugin>(1);
    }
    void read(const std::string& bytes) {
        std::istringstream in(bytes);
        BinaryDataReader reader(&in);
        plugin->readSpectralBlock(reader);
    }
    Data& band(int b) { return *plugin->spectralData[static_cast<size_t>(b)]; }

    std::unique_ptr<TarnPlugin> plugin;
};

TEST_F(SpectralDisplayOfPlugin, RecordsGoToTheirBandsAndSetTheirLatency) {
    Record a;
    a.band = 2;
    a.latencyMs = 100.0f;
    a.position = 7;
    Record b;
    b.band = 23;
    b.position = 8;
    b.bins = std::vector<float>(128, 0.1f);
    read(block({a, b}));
    EXPECT_EQ(band(2).latency.get(), 100.0f);
    EXPECT_EQ(band(2).ringLength(), 6);
    // The first slot holds the frame, so the latency was applied before the frame was stored; the
    // other way round, the resize would have wiped it. The displayed frame would not do here,
    // since a ring of 6 shows it four writes late.
    EXPECT_EQ(band(2).frames[0].samplePosition, 7);
    EXPECT_EQ(band(23).displayedFrame().samplePosition, 8);
    EXPECT_EQ(band(23).displayedFrame().binCount, 128);
    EXPECT_EQ(band(0).displayedFrame().samplePosition, 0);

    // The same latency again keeps the ring.
    a.position = 9;
    read(block({a}));
    EXPECT_EQ(band(2).frames[0].samplePosition, 7);
    EXPECT_EQ(band(2).frames[1].samplePosition, 9);
}

TEST_F(SpectralDisplayOfPlugin, ABadRecordEndsTheBlockAndKeepsWhatCameBefore) {
    Record a;
    a.band = 1;
    a.position = 3;
    Record outside;
    // Bands run from 0 to 23, so this is the first index outside.
    outside.band = 24;
    Record after;
    after.band = 4;
    after.position = 5;
    read(block({a, outside, after}));
    EXPECT_EQ(band(1).displayedFrame().samplePosition, 3);
    EXPECT_EQ(band(4).displayedFrame().samplePosition, 0);

    // A count no stream can hold.
    std::string bytes = block({after});
    const int32_t huge = 1 << 30;
    // Overwrites the record count at the front of the block; the one record behind it stays valid,
    // yet must not be stored.
    std::memcpy(&bytes[0], &huge, 4);
    read(bytes);
    EXPECT_EQ(band(4).displayedFrame().samplePosition, 0);
    // The explicit length keeps the zero byte in the string. Two bytes are too few even for the
    // count.
    read(std::string("\x01\x00", 2));
    EXPECT_EQ(band(4).displayedFrame().samplePosition, 0);
}

TEST_F(SpectralDisplayOfPlugin, DynamicRangeParameterSetsTheGainChangeDirection) {
    Record r;
    r.band = 6;
    r.bins = {0.9f};
    read(block({r}));
    // No new record is sent: the parameter alone changes the limit on the frame already received.
    plugin->bands[6].dynamicRange.setValue(-12.0f, 0);
    EXPECT_NEAR(band(6).sources[1]->level(0), -12.0f, 1e-5f);
    plugin->bands[6].dynamicRange.setValue(6.0f, 0);
    EXPECT_NEAR(band(6).sources[1]->level(0), 6.0f, 1e-5f);
}

} // namespace

namespace {

// The whole stream: the framework's block as the processor writes it, then the bands.
TEST_F(SpectralDisplayOfPlugin, ProductBlockFollowsTheFrameworkBlock) {
    std::unique_ptr<TarnProcessor> processor = plugin->createProcessor();
    std::stringstream stream;
    BinaryDataWriter writer(&stream);
    // The qualified call skips any override in TarnProcessor, so only the framework's part is
    // written and the bands can be appended by hand.
    processor->GenericPluginProcessor::writeDisplayData(writer);
    Record r;
    r.band = 9;
    r.position = 44;
    stream << block({r});
    BinaryDataReader reader(&stream);
    plugin->readDisplayData(reader);
    EXPECT_EQ(band(9).displayedFrame().samplePosition, 44);
    EXPECT_EQ(band(9).displayedFrame().binCount, 8);
}

// The processor's writer of the spectral block, read back by the plug-in object.
TEST_F(SpectralDisplayOfPlugin, BlockWrittenForTheProcessorIsReadBack) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    SpectralFftSetup setup(&env);
    SpectralAnalyzer analyzer(&env, &setup);
    const int32_t bins = analyzer.binCount.load();
    ASSERT_GT(bins, 0);
    analyzer.lastPosition.store(96000);
    analyzer.frameLevel.store(-24.5f);
    analyzer.publishedRange.store(12.0f);
    // Each bin gets its own value, so a shifted or repeated bin would be noticed.
    for (int32_t i = 0; i < bins; ++i) analyzer.reductions[i].store(0.001f * static_cast<float>(i));
    analyzer.emptyBins[0].store(0x6u);

    // 1536 samples at 48 kHz are 32 ms.
    const float ms = spectralDisplayLatencyMs(1536, 48000.0);
    // Both records read the same analyzer, so the two bands must end up with equal frames although
    // their latencies differ.
    const SpectralDisplayBand records[] = {{5, ms, &analyzer}, {17, 0.0f, &analyzer}};
    std::vector<uint8_t> buffer(kMaxSpectralDisplayBytes);
    const int32_t size = writeSpectralDisplayBlock(buffer.data(), static_cast<int32_t>(buffer.size()), records, 2);
    ASSERT_GT(size, 0);
    read(std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(size)));

    EXPECT_EQ(band(5).latency.get(), ms);
    EXPECT_EQ(band(5).ringLength(), 2); // 32 ms at the default graphics setting
    EXPECT_EQ(band(17).ringLength(), 1);
    for (int b : {5, 17}) {
        // A ring of 2 shows its newest write, just as a ring of 1 does, so one block is enough for
        // both bands.
        const Data::Frame& f = band(b).displayedFrame();
        EXPECT_EQ(f.samplePosition, 96000) << b;
        EXPECT_EQ(f.level, -24.5f);
        EXPECT_EQ(f.range, 12.0f);
        EXPECT_EQ(f.lowerLimit, analyzer.currentLower.load());
        EXPECT_EQ(f.binWidth, analyzer.binWidth.load());
        ASSERT_EQ(f.binCount, bins);
        for (int32_t i = 0; i < bins; ++i) EXPECT_EQ(f.bins[static_cast<size_t>(i)], 0.001f * static_cast<float>(i));
        EXPECT_EQ(f.emptyBinMask[0], 0x6u);
    }
}

} // namespace
