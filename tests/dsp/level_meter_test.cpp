#include "dsp/fourier/level_meter.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <numbers>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/vector_kernels.h"
#include "dsp/wave/graph.h"

namespace {

class MeterFakeTimer : public IntervalTimer {
public:
    int32_t elapsed() override { return now; }
    uint32_t restart() override {
        now = 0;
        return 0;
    }
    int32_t now = 0;
};

struct MeterRig {
    MeterRig() {
        env.setSampleRate(48000.0f);
        input = std::make_unique<wave::Input>(&env);
        meter = std::make_unique<LevelMeter>(&env);
        meter->input = input.get();
        clock = new MeterFakeTimer;
        meter->timer.reset(clock);
    }
    // One slice through the graph; the meter runs as a scheduled node.
    void slice(const float* x, int n) {
        env.tick();
        input->data = x;
        input->remaining = n;
        env.advance(n);
    }
    void sine(float amp, int slices, int n = 240) {
        std::vector<float> x(static_cast<size_t>(n));
        for (int s = 0; s < slices; ++s) {
            for (int i = 0; i < n; ++i)
                x[size_t(i)] = amp * float(std::sin(2 * std::numbers::pi * 1000.0 * (i + s * n) / 48000.0));
            slice(x.data(), n);
            meter->level(0);
        }
    }
    wave::Environment env;
    std::unique_ptr<wave::Input> input;
    std::unique_ptr<LevelMeter> meter;
    MeterFakeTimer* clock;
};

// A full-scale sine reads 0 dB; in silence the level holds 50 ms then falls
// at 150 dB/s, the peak holds 2 s then falls at 15 dB/s, the maximum stays.
// The sine is steady: every slice reaches the same 0 dB, and the holds must
// still run from the last of them.
TEST(LevelMeter, SineThenSilenceFollowsHoldAndFall) {
    MeterRig rig;
    rig.sine(1.0f, 40);
    EXPECT_NEAR(rig.meter->level(ILevelSource::Level), 0.0f, 1e-6f);
    EXPECT_NEAR(rig.meter->level(ILevelSource::PeakHold), 0.0f, 1e-6f);
    EXPECT_NEAR(rig.meter->level(ILevelSource::Maximum), 0.0f, 1e-6f);
    EXPECT_EQ(rig.meter->level(3), -90.0f);

    const std::vector<float> quiet(240, 0.0f);
    for (int j = 1; j <= 520; ++j) {
        rig.slice(quiet.data(), 240);
        const float level = rig.meter->level(ILevelSource::Level);
        // 240 samples are 5 ms: hold for 10 slices, then 0.75 dB per slice.
        const float expectedLevel = std::max(-90.0f, j <= 10 ? 0.0f : -0.75f * float(j - 10));
        ASSERT_NEAR(level, expectedLevel, 1e-5f * float(j)) << j;
        // 2 s are 400 slices, then 0.075 dB per slice.
        const float expectedPeak = j <= 400 ? 0.0f : -0.075f * float(j - 400);
        ASSERT_NEAR(rig.meter->level(ILevelSource::PeakHold), expectedPeak, 1e-5f * float(j)) << j;
        ASSERT_NEAR(rig.meter->level(ILevelSource::Maximum), 0.0f, 1e-6f);
    }
}

// Above 0 dB the peak latches: it survives silence and a producer reset and
// falls only after resetPeaks.
TEST(LevelMeter, OversLatchUntilPeaksAreReset) {
    MeterRig rig;
    rig.sine(2.0f, 4);
    EXPECT_EQ(rig.meter->level(ILevelSource::PeakHold), 6.0f);
    EXPECT_TRUE(rig.meter->latched);
    const std::vector<float> quiet(240, 0.0f);
    for (int j = 0; j < 800; ++j) {
        rig.slice(quiet.data(), 240);
        rig.meter->level(0);
    }
    EXPECT_EQ(rig.meter->level(ILevelSource::PeakHold), 6.0f);
    EXPECT_EQ(rig.meter->level(ILevelSource::Level), -90.0f);
    rig.meter->reset();
    EXPECT_EQ(rig.meter->level(ILevelSource::PeakHold), 6.0f);
    rig.meter->resetPeaks();
    EXPECT_EQ(rig.meter->level(ILevelSource::Maximum), -90.0f);
    rig.slice(quiet.data(), 240);
    EXPECT_NEAR(rig.meter->level(ILevelSource::PeakHold), 6.0f - 0.075f, 1e-5f);
}

// Without new audio the reading decays by the reader's clock once the
// timeout has passed, and keeps decaying on every later reading.
TEST(LevelMeter, StoppedAudioDecaysByElapsedTime) {
    MeterRig rig;
    rig.sine(1.0f, 4);
    rig.clock->now = 80;
    EXPECT_NEAR(rig.meter->level(0), 0.0f, 1e-6f);
    rig.clock->now = 150;
    // 150 ms = 7200 samples: past the 2400-sample hold, 22.5 dB of fall.
    EXPECT_NEAR(rig.meter->level(0), -22.5f, 1e-3f);
    EXPECT_TRUE(rig.meter->decaying);
    rig.clock->now = 10;
    EXPECT_NEAR(rig.meter->level(0), -24.0f, 1e-3f);
}

// The mailbox index keeps counting without a reader; it must wrap within
// the non-negative range and still combine every posted slice.
TEST(LevelMeter, MailboxIndexWrapsWithoutGoingNegative) {
    MeterRig rig;
    rig.meter->mailbox.store(INT_MAX - 1);
    const float a[4] = {0.1f, -0.5f, 0.2f, 0.0f};
    const float b[4] = {0.25f, 0.0f, 0.0f, 0.0f};
    const float c[4] = {0.0f, 0.125f, 0.0f, 0.0f};
    rig.slice(a, 4);
    rig.slice(b, 4);
    rig.slice(c, 4);
    EXPECT_GE(rig.meter->mailbox.load(), 0);
    EXPECT_NEAR(rig.meter->level(ILevelSource::Level), 20.0f * std::log10(0.5f), 1e-5f);
    EXPECT_EQ(rig.meter->mailbox.load(), -1);
}

// Audio and reader threads at once: no posting is lost, so the maximum
// reading ends at the loudest slice, wherever it fell between readings.
TEST(LevelMeter, ConcurrentReaderSeesTheLoudestSlice) {
    MeterRig rig;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) rig.meter->level(ILevelSource::Maximum);
    });
    std::vector<float> x(64);
    for (int s = 0; s < 20000; ++s) {
        for (int i = 0; i < 64; ++i)
            x[size_t(i)] = (s == 12345 && i == 7) ? -0.9f : 0.5f * float((s * 64 + i) % 97) / 97.0f;
        rig.slice(x.data(), 64);
    }
    done.store(true);
    reader.join();
    EXPECT_NEAR(rig.meter->level(ILevelSource::Maximum), 20.0f * std::log10(0.9f), 1e-5f);
}

// Linear in and linear out compares raw samples: negative ones are no level.
TEST(LevelMeter, LinearDomainComparesRawSamples) {
    MeterRig rig;
    rig.meter->outputDomain.set(LevelMeter::Linear);
    const float x[4] = {-0.8f, 0.3f, -0.9f, 0.1f};
    rig.slice(x, 4);
    EXPECT_EQ(rig.meter->level(0), 0.3f);
    // Decibel output measures magnitudes.
    rig.meter->outputDomain.set(LevelMeter::Decibels);
    rig.slice(x, 4);
    EXPECT_NEAR(rig.meter->level(0), 20.0f * std::log10(0.9f), 1e-5f);
}

// Lowest detection (a gain-reduction reading in dB): the reading follows the
// minimum, rests at the ceiling, holds 50 ms and then rises at 150 dB/s.
TEST(LevelMeter, LowestDetectionFollowsTheMinimum) {
    MeterRig rig;
    rig.meter->detection.set(ILevelSource::Lowest);
    rig.meter->inputDomain.set(LevelMeter::Decibels);
    ILevelSource* source = rig.meter.get();
    EXPECT_EQ(source->detection(), ILevelSource::Lowest);
    EXPECT_EQ(source->level(ILevelSource::Level), 6.0f);
    const std::vector<float> reduced(240, -6.0f), none(240, 0.0f);
    for (int j = 0; j < 20; ++j) {
        rig.slice(reduced.data(), 240);
        ASSERT_EQ(source->level(ILevelSource::Level), -6.0f);
    }
    for (int j = 1; j <= 30; ++j) {
        rig.slice(none.data(), 240);
        const float expected = std::min(0.0f, j <= 10 ? -6.0f : -6.0f + 0.75f * float(j - 10));
        ASSERT_NEAR(source->level(ILevelSource::Level), expected, 1e-5f * float(j)) << j;
    }
    EXPECT_EQ(source->level(ILevelSource::Maximum), -6.0f);
}

} // namespace

namespace {

// The slice's peak is found wherever its sample sits (any lane of a
// four- or sixteen-sample step or the tail past the last full step) and
// whatever the slice's length, for the loudest magnitude, the highest raw
// value and the lowest one, with and without AVX; a NaN in the tail still
// reads as an over.
TEST(LevelMeter, PeakIsFoundAtEveryPositionOfTheSlice) {
    for (const bool avx : {true, false})
        for (int n : {1, 3, 4, 5, 8, 11, 21, 37, 240}) {
            vectordetail::allowAvx(avx);
            for (int at = 0; at < n; ++at) {
                std::vector<float> x(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) x[size_t(i)] = 0.05f * float((i * 7) % 5) - 0.1f;
                MeterRig loud;
                x[size_t(at)] = -0.5f;
                loud.slice(x.data(), n);
                ASSERT_NEAR(loud.meter->level(ILevelSource::Level), 20.0f * std::log10(0.5f), 1e-5f) << n << " " << at;

                MeterRig highest;
                highest.meter->outputDomain.set(LevelMeter::Linear);
                x[size_t(at)] = 0.4f;
                highest.slice(x.data(), n);
                ASSERT_EQ(highest.meter->level(ILevelSource::Level), 0.4f) << n << " " << at;

                MeterRig lowest;
                lowest.meter->detection.set(ILevelSource::Lowest);
                lowest.meter->inputDomain.set(LevelMeter::Decibels);
                x[size_t(at)] = -3.5f;
                lowest.slice(x.data(), n);
                ASSERT_EQ(lowest.meter->level(ILevelSource::Level), -3.5f) << n << " " << at;

                MeterRig broken;
                x[size_t(at)] = std::numeric_limits<float>::quiet_NaN();
                broken.slice(x.data(), n);
                ASSERT_EQ(broken.meter->level(ILevelSource::Level), 6.0f) << n << " " << at;
            }
        }
    vectordetail::allowAvx(true);
}

// A NaN is no silence: the slice reads as an over, clamped to the ceiling,
// just as an infinite sample does.
TEST(LevelMeter, NonFiniteSamplesReadAsOversAtTheCeiling) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, -nan, inf, -inf}) {
        MeterRig rig;
        const float x[4] = {bad, bad, bad, bad};
        rig.slice(x, 4);
        EXPECT_EQ(rig.meter->level(ILevelSource::Level), 6.0f) << bad;
        EXPECT_EQ(rig.meter->level(ILevelSource::Maximum), 6.0f) << bad;
        // One bad sample among quiet ones still counts.
        MeterRig mixed;
        const float y[5] = {0.01f, 0.02f, bad, 0.01f, 0.0f};
        mixed.slice(y, 5);
        EXPECT_EQ(mixed.meter->level(ILevelSource::Maximum), 6.0f) << bad;
    }
}

// The host resets the graph and the user changes the meter's range while an
// editor polls the meter and audio runs: every thread touches only what is
// its own (checked under ThreadSanitizer), and the readings stay in range.
TEST(LevelMeter, ResetAndRangeChangesWhileReadingAreClean) {
    MeterRig rig;
    std::atomic<bool> done{false};
    std::atomic<bool> outOfRange{false};
    std::thread reader([&] {
        while (!done.load()) {
            for (int info = 0; info < 3; ++info) {
                const float v = rig.meter->level(info);
                if (!(v >= -120.0f && v <= 12.0f)) outOfRange.store(true);
            }
            rig.meter->resetPeaks();
        }
    });
    std::thread host([&] {
        for (int i = 0; i < 2000 && !done.load(); ++i) {
            rig.meter->reset();
            rig.meter->floor.set(i % 2 ? -120.0f : -60.0f);
            rig.meter->ceiling.set(i % 3 ? 12.0f : 0.0f);
        }
    });
    std::vector<float> x(64);
    for (int s = 0; s < 4000; ++s) {
        for (int i = 0; i < 64; ++i) x[size_t(i)] = 0.5f * float((s * 64 + i) % 89) / 89.0f;
        rig.slice(x.data(), 64);
    }
    host.join();
    done.store(true);
    reader.join();
    EXPECT_FALSE(outOfRange.load());
    // After the last change the reader works in the last range.
    rig.meter->ceiling.set(0.0f);
    const float loud[4] = {4.0f, 4.0f, 4.0f, 4.0f};
    rig.slice(loud, 4);
    EXPECT_EQ(rig.meter->level(ILevelSource::Maximum), 0.0f);
}

} // namespace
