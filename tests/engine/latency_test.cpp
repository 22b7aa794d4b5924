// Processing paths, latency and the strongest boost, from parameter values.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/lock.h"
#include "engine_test_owner.h"
#include "support/alloc_counter.h"

using enginetest::ProcessorSideOwner;

namespace {

// Checks the answers TarnParameters computes from its values: which processing paths the bands
// need, how many samples of latency result, which parameter ids can move that number, and the
// strongest boost among the active bands. Band and Setting hold a state as plain data; apply
// writes it into a newly built ProcessorSideOwner, and the queries then read it. Expected
// latencies are written out as sample counts, so a changed kernel size or rate factor shows up as
// a wrong number. The last two tests repeat the queries under allocation and lock counters, and
// while a second thread sets values.
struct Band {
    int shape = 0; // list index: 0 Bell, 2 Low Cut, 4 High Cut, 5 Notch
    int placement = EQParameterSet::Stereo;
    bool spectral = false;
    float dynamicRange = 0.0f;
    // The Used parameter itself defaults to 0, so apply has to switch on a band that is listed;
    // the others stay out.
    bool used = true;
};

struct Setting {
    // Not explicit, so that a braced list converts to a Setting in the tables and in calls of
    // apply. {TP::LinearPhase} alone means Medium, Clean and no bands.
    Setting(int m = TarnParameters::ZeroLatency, int r = TarnParameters::Medium, int c = TarnParameters::Clean,
            std::vector<Band> b = {})
        : mode(m), resolution(r), character(c), bands(std::move(b)) {}
    int mode;
    int resolution;
    int character;
    std::vector<Band> bands;
};

// Writes stepped values as the float of their list index. Entry i goes to band i, and bands past
// the end of the list keep what they had, so a second call with fewer bands would leave old ones
// in use. Give it a new owner and at most kBandCount bands.
void apply(TarnParameters& p, const Setting& s) {
    p.processingMode.setValue(static_cast<float>(s.mode), 0);
    p.processingResolution.setValue(static_cast<float>(s.resolution), 0);
    p.character.setValue(static_cast<float>(s.character), 0);
    for (size_t i = 0; i < s.bands.size(); ++i) {
        EQParameterSet& band = p.bands[static_cast<int>(i)];
        const Band& b = s.bands[i];
        band.used.setValue(b.used ? 1.0f : 0.0f, 0);
        band.shape.setValue(static_cast<float>(b.shape), 0);
        band.stereoPlacement.setValue(static_cast<float>(b.placement), 0);
        band.spectralEnabled.setValue(b.spectral ? 1.0f : 0.0f, 0);
        band.dynamicRange.setValue(b.dynamicRange, 0);
    }
}

// Joins the four members so that one comparison covers them all. 1010 means that the left/right
// minimum and left/right linear paths are in use and neither mid/side path is.
std::string usageText(const TarnParameters::PathUsage& u) {
    return std::to_string(u.leftRightMinimum) + std::to_string(u.midSideMinimum) + std::to_string(u.leftRightLinear) +
           std::to_string(u.midSideLinear);
}

const Band kStereoBell{};
const Band kMidBell{0, EQParameterSet::Mid};
const Band kSideBell{0, EQParameterSet::Side};
const Band kLeftBell{0, EQParameterSet::Left};
const Band kRightBell{0, EQParameterSet::Right};
const Band kSpectralBell{0, EQParameterSet::Stereo, true, 0.0f};
const Band kSpectralDynamicBell{0, EQParameterSet::Stereo, true, -6.0f};
// Differs from kSpectralDynamicBell in the shape alone. A Notch has no gain to apply, so it stays
// on the minimum path (1000) where the Bell moves to the linear one (0010).
const Band kSpectralNotch{5, EQParameterSet::Stereo, true, -6.0f};
const Band kUnusedLeftBell{0, EQParameterSet::Left, false, 0.0f, false};

} // namespace

// Latencies of the paths in use add up: in Natural Phase one minimum path costs 320, two cost 640,
// and one beside a linear path costs 320 + 5120. With no band in use the mode still costs one
// path, 320 or 5120.
TEST(TarnLatency, TableOfSettings) {
    using TP = TarnParameters;
    struct Case {
        const char* what;
        double rate;
        Setting setting;
        const char* usage; // u0 u1 u2 u3
        int latency;
    };
    // A linear path costs factor * (1024 + kernel / 2) samples. At 48 kHz, Medium gives 1024 +
    // 8192 / 2 = 5120 and Maximum gives 1024 + 131072 / 2 = 66560. The factor follows the rate: 60
    // kHz gives 1, 96 kHz gives 2, 120 kHz gives 4. Saturation adds a delay that depends on mode
    // and rate: at 48 kHz 3 samples outside Linear Phase and 26 within it, hence 66560 + 26 =
    // 66586.
    const Case cases[] = {
        {"no band, Zero Latency", 48000, {TP::ZeroLatency}, "0000", 0},
        {"no band, Natural Phase", 48000, {TP::NaturalPhase}, "0000", 320},
        {"no band, Linear Phase Medium", 48000, {TP::LinearPhase}, "0000", 5120},
        {"Linear Phase Low", 48000, {TP::LinearPhase, TP::Low}, "0000", 3072},
        {"Linear Phase High", 48000, {TP::LinearPhase, TP::High}, "0000", 9216},
        {"Linear Phase Very High", 48000, {TP::LinearPhase, TP::VeryHigh}, "0000", 17408},
        {"Linear Phase Maximum", 48000, {TP::LinearPhase, TP::Maximum}, "0000", 66560},
        {"Linear Phase Medium 44.1 kHz", 44100, {TP::LinearPhase}, "0000", 5120},
        {"Linear Phase Medium 96 kHz", 96000, {TP::LinearPhase}, "0000", 10240},
        {"rate factor 2 at 88.2 kHz", 88200, {TP::LinearPhase}, "0000", 2 * 1024 + 2 * 8192 / 2},
        {"rate factor 4 at 176.4 kHz", 176400, {TP::LinearPhase}, "0000", 4 * 1024 + 4 * 8192 / 2},
        {"rate factor 1 at 60 kHz", 60000, {TP::LinearPhase}, "0000", 5120},
        {"rate factor 4 at 120 kHz (2.5 rounds up)", 120000, {TP::LinearPhase}, "0000", 4 * 1024 + 4 * 8192 / 2},
        // Saturation's oversampling filters.
        {"Subtle, Zero Latency 48 kHz", 48000, {TP::ZeroLatency, TP::Medium, TP::Subtle}, "0000", 3},
        {"Warm, Natural Phase 48 kHz", 48000, {TP::NaturalPhase, TP::Medium, TP::Warm}, "0000", 323},
        {"Subtle, Zero Latency 48.001 kHz", 48001, {TP::ZeroLatency, TP::Medium, TP::Subtle}, "0000", 3},
        {"Subtle, Zero Latency 96 kHz", 96000, {TP::ZeroLatency, TP::Medium, TP::Subtle}, "0000", 2},
        {"Subtle, Zero Latency 768 kHz", 768000, {TP::ZeroLatency, TP::Medium, TP::Subtle}, "0000", 2},
        {"Subtle, Zero Latency 768.001 kHz", 768001, {TP::ZeroLatency, TP::Medium, TP::Subtle}, "0000", 0},
        {"Subtle, Linear Phase 48 kHz", 48000, {TP::LinearPhase, TP::Medium, TP::Subtle}, "0000", 5120 + 26},
        {"Warm, Linear Phase 44.1 kHz", 44100, {TP::LinearPhase, TP::Medium, TP::Warm}, "0000", 5120 + 46},
        {"Warm, Linear Phase 96 kHz", 96000, {TP::LinearPhase, TP::Medium, TP::Warm}, "0000", 10240 + 8},
        {"Warm, Linear Phase 192 kHz", 192000, {TP::LinearPhase, TP::Medium, TP::Warm}, "0000", 20480 + 6},
        {"Warm, Linear Phase 32 kHz", 32000, {TP::LinearPhase, TP::Medium, TP::Warm}, "0000", 5120 + 48},
        {"Warm, Linear Phase Maximum 48 kHz", 48000, {TP::LinearPhase, TP::Maximum, TP::Warm}, "0000", 66586},
        // Paths chosen by the bands.
        {"stereo Bell, Natural Phase", 48000, {TP::NaturalPhase, TP::Medium, TP::Clean, {kStereoBell}}, "1000", 320},
        {"stereo and Mid Bell, Natural Phase",
         48000,
         {TP::NaturalPhase, TP::Medium, TP::Clean, {kStereoBell, kMidBell}},
         "0100",
         320},
        {"stereo, Mid and Left Bell, Natural Phase",
         48000,
         {TP::NaturalPhase, TP::Medium, TP::Clean, {kStereoBell, kMidBell, kLeftBell}},
         "1100",
         640},
        {"stereo Bell, Zero Latency", 48000, {TP::ZeroLatency, TP::Medium, TP::Clean, {kStereoBell}}, "1000", 0},
        {"spectral Bell without range, Medium",
         48000,
         {TP::ZeroLatency, TP::Medium, TP::Clean, {kSpectralBell}},
         "1010",
         5120},
        {"spectral Bell without range, Very High",
         48000,
         {TP::ZeroLatency, TP::VeryHigh, TP::Clean, {kSpectralBell}},
         "1000",
         0},
        {"spectral Bell with range, Medium",
         48000,
         {TP::ZeroLatency, TP::Medium, TP::Clean, {kSpectralDynamicBell}},
         "0010",
         5120},
        {"spectral Bell with range, Maximum",
         48000,
         {TP::ZeroLatency, TP::Maximum, TP::Clean, {kSpectralDynamicBell}},
         "1000",
         0},
        {"spectral Notch is no gain shape", 48000, {TP::ZeroLatency, TP::Low, TP::Clean, {kSpectralNotch}}, "1000", 0},
        {"spectral Side band with range, Natural Phase",
         48000,
         {TP::NaturalPhase, TP::Medium, TP::Clean, {{0, EQParameterSet::Side, true, -3.0f}}},
         "0001",
         5120},
        {"stereo joins the mid/side linear path",
         48000,
         {TP::LinearPhase, TP::Medium, TP::Clean, {kStereoBell, kSideBell}},
         "0001",
         5120},
        {"Left and Mid bands in Linear Phase",
         48000,
         {TP::LinearPhase, TP::Medium, TP::Clean, {kRightBell, kMidBell}},
         "0011",
         10240},
        {"an unused band takes no part",
         48000,
         {TP::NaturalPhase, TP::Medium, TP::Clean, {kUnusedLeftBell}},
         "0000",
         320},
        {"Natural Phase with a linear spectral band",
         48000,
         {TP::NaturalPhase, TP::Medium, TP::Clean, {kLeftBell, kSpectralDynamicBell}},
         "1010",
         320 + 5120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessorSideOwner owner;
        apply(owner, c.setting);
        // Compared apart from the latency because different paths can cost the same: 1000 and 0100
        // both give 320 in Natural Phase.
        EXPECT_EQ(usageText(owner.pathUsage()), c.usage);
        EXPECT_EQ(owner.latencySamples(c.rate), c.latency);
    }
}

TEST(TarnLatency, PathKinds) {
    ProcessorSideOwner owner;
    EXPECT_EQ(owner.pathLatency(TarnParameters::MinimumPhasePath, 48000), 0);
    EXPECT_EQ(owner.pathLatency(TarnParameters::NaturalPhasePath, 48000), 320);
    EXPECT_EQ(owner.pathLatency(TarnParameters::LinearPhasePath, 48000), 5120);
    // A kind outside the three named ones costs nothing, on either side of the range.
    EXPECT_EQ(owner.pathLatency(3, 48000), 0);
    EXPECT_EQ(owner.pathLatency(-1, 48000), 0);
    // The linear-phase path does not depend on the mode, only on resolution and rate.
    owner.processingResolution.setValue(TarnParameters::Maximum, 0);
    EXPECT_EQ(owner.pathLatency(TarnParameters::LinearPhasePath, 48000), 66560);
    // Factor 2 doubles both parts: 2 * 1024 + 2 * 131072 / 2 = 133120.
    EXPECT_EQ(owner.pathLatency(TarnParameters::LinearPhasePath, 96000), 2 * 1024 + 131072);
}

// The first pass finds by trial which ids move the latency. The second holds affectsLatency
// against the expected ids and then against what the trial found.
TEST(TarnLatency, RelevantParametersAreExactlyThoseItReads) {
    // Every id whose change moves the latency in one of these settings must be
    // relevant; the relevant ids are the globals Processing Mode, Processing
    // Resolution and Character and per band Used, Shape, Stereo Placement,
    // Dynamic Range and Spectral Enabled (23 b + 0, 5, 7, 9, 20).
    using TP = TarnParameters;
    const Band spectralLeft{0, EQParameterSet::Left, true, -6.0f};
    const Setting settings[] = {{TP::ZeroLatency, TP::Medium, TP::Clean, {spectralLeft, kMidBell}},
                                {TP::NaturalPhase, TP::Medium, TP::Subtle, {kStereoBell, kLeftBell}},
                                {TP::LinearPhase, TP::High, TP::Warm, {kSpectralDynamicBell}},
                                {TP::NaturalPhase, TP::Medium, TP::Clean, {spectralLeft, kMidBell}}};
    std::vector<bool> moves(TP::kParameterCount, false);
    for (const Setting& setting : settings) {
        ProcessorSideOwner owner;
        apply(owner, setting);
        const int32_t base = owner.latencySamples(48000.0);
        for (int i = 0; i < TP::kParameterCount; ++i) {
            AbstractPluginParameter* p = owner.parameter(i);
            const float value = p->value();
            // Both ends and the middle, so a parameter that already stands at one end still gets a
            // different value.
            for (float other : {p->minimum(), 0.5f * (p->minimum() + p->maximum()), p->maximum()}) {
                p->setValue(other, 0);
                if (owner.latencySamples(48000.0) != base) moves[static_cast<size_t>(i)] = true;
            }
            // Puts the setting's own value back; otherwise the next parameter would be compared
            // with a base that no longer applies.
            p->setValue(value, 0);
        }
    }
    ProcessorSideOwner owner;
    // Index -1 names no single parameter. PluginSideOwner::setParameter also reads it as a change
    // that may include the one it watches, so it has to count as relevant.
    EXPECT_TRUE(owner.affectsLatency(-1));
    int relevant = 0;
    for (int i = 0; i < TP::kParameterCount; ++i) {
        // The remainder has a meaning only below 552 = 24 * 23. Output Pan, id 557, also leaves 5
        // and would pass for a Shape without bandParameter.
        const int k = i % EQParameterSet::kParameterCount;
        const bool bandParameter = i < TP::kBandCount * EQParameterSet::kParameterCount;
        const bool expected =
            bandParameter ? (k == 0 || k == 5 || k == 7 || k == 9 || k == 20) : (i >= 552 && i <= 554);
        EXPECT_EQ(owner.affectsLatency(i), expected) << "id " << i;
        // The reverse is not required: Shape of band 24 is relevant, but changing it alone moves
        // nothing while that band is unused.
        if (moves[static_cast<size_t>(i)]) {
            EXPECT_TRUE(owner.affectsLatency(i)) << "id " << i << " moves the latency";
        }
        relevant += moves[static_cast<size_t>(i)] ? 1 : 0;
    }
    // The settings exercise the rule: the globals and band 0's parameters move it.
    EXPECT_TRUE(moves[552] && moves[553] && moves[554]);
    for (int k : {0, 5, 7, 9, 20}) EXPECT_TRUE(moves[static_cast<size_t>(k)]) << "band 0, parameter " << k;
    EXPECT_GE(relevant, 8);
}

// Zero and negative rates get the answer of factor 1. A huge rate has to be limited: 1e12 Hz is
// about 20.8 million times 48 kHz, and that many times 66560 does not fit an int32_t.
TEST(TarnLatency, UnusableRatesGiveFiniteAnswers) {
    ProcessorSideOwner owner;
    owner.processingMode.setValue(TarnParameters::LinearPhase, 0);
    owner.character.setValue(TarnParameters::Warm, 0);
    owner.processingResolution.setValue(TarnParameters::Maximum, 0);
    // Rates below 24 kHz round to the smallest kernel; absurd ones are held.
    EXPECT_EQ(owner.pathLatency(TarnParameters::LinearPhasePath, 0.0), 66560);
    EXPECT_EQ(owner.pathLatency(TarnParameters::LinearPhasePath, -48000.0), 66560);
    EXPECT_GT(owner.latencySamples(1.0e12), 0);
    EXPECT_GT(owner.latencySamples(0.0), 0);
    owner.processingMode.setValue(TarnParameters::ZeroLatency, 0);
    // Only the saturation delay is left in this mode, and it is 0 above 768 kHz.
    EXPECT_EQ(owner.latencySamples(1.0e12), 0);
    EXPECT_EQ(owner.latencySamples(-1.0), 3);
}

// A used band counts when it is enabled or soloed, or when it is auditioned with manual dynamics.
// The bypassed cases try these conditions one by one.
TEST(TarnMaxBandBoost, ActiveBandsAndShapes) {
    struct Case {
        const char* what;
        int shape;
        float gain;
        float q;
        bool enabled, solo, dynamicsAuto, audition, used;
        float expected;
    };
    // A Bell or shelf reports its gain, and a negative gain reports 0. Low Cut and High Cut ignore
    // the gain and go by q: the expected values follow 60 * (q - 0.5), so 0.75 gives 15 and 1.0
    // gives 30. Notch and All Pass give 0 in spite of a gain of 12.
    const Case cases[] = {
        {"Bell -6 dB", 0, -6, 0.5f, true, false, true, false, true, 0},
        {"Bell +6 dB", 0, 6, 0.5f, true, false, true, false, true, 6},
        {"Low Shelf +4.5 dB", 1, 4.5f, 0.5f, true, false, true, false, true, 4.5f},
        {"bypassed Bell", 0, 6, 0.5f, false, false, true, false, true, 0},
        {"bypassed soloed Bell", 0, 6, 0.5f, false, true, true, false, true, 6},
        {"bypassed Bell auditioned, manual dynamics", 0, 6, 0.5f, false, false, false, true, true, 6},
        {"bypassed Bell auditioned, automatic dynamics", 0, 6, 0.5f, false, false, true, true, true, 0},
        {"unused Bell", 0, 12, 0.5f, true, false, true, false, false, 0},
        {"Low Cut at the default Q", 2, 12, 0.5f, true, false, true, false, true, 0},
        {"High Cut at the default Q", 4, -12, 0.5f, true, false, true, false, true, 0},
        {"Low Cut at Q 0.75", 2, 0, 0.75f, true, false, true, false, true, 15},
        {"High Cut at Q 1", 4, 0, 1.0f, true, false, true, false, true, 30},
        {"Notch", 5, 12, 1.0f, true, false, true, false, true, 0},
        {"All Pass", 9, 12, 1.0f, true, false, true, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessorSideOwner owner;
        EXPECT_EQ(owner.maxBandBoost(), 0.0f);
        EQParameterSet& band = owner.bands[5];
        band.used.setValue(c.used, 0);
        band.shape.setValue(static_cast<float>(c.shape), 0);
        band.gain.setValue(c.gain, 0);
        band.q.setValue(c.q, 0);
        band.enabled.setValue(c.enabled, 0);
        band.solo.setValue(c.solo, 0);
        band.dynamicsAuto.setValue(c.dynamicsAuto, 0);
        band.sideChainAudition.setValue(c.audition, 0);
        EXPECT_EQ(owner.maxBandBoost(), c.expected);
    }
}

// The largest gain is neither first nor last, and -20 has the largest magnitude, so keeping the
// last band or comparing magnitudes would fail here.
TEST(TarnMaxBandBoost, LargestOverBands) {
    ProcessorSideOwner owner;
    const float gains[] = {3, -20, 9.5f, 2};
    for (int i = 0; i < 4; ++i) {
        owner.bands[i * 5].used.setValue(1, 0);
        owner.bands[i * 5].gain.setValue(gains[i], 0);
    }
    EXPECT_EQ(owner.maxBandBoost(), 9.5f);
}

// The audio thread asks these queries, so they may neither allocate nor lock. The bands occupy
// both minimum paths and a linear one, with saturation on top.
TEST(TarnQueries, NoAllocationAndNoLock) {
    ProcessorSideOwner owner;
    apply(owner, {TarnParameters::NaturalPhase,
                  TarnParameters::Medium,
                  TarnParameters::Warm,
                  {kStereoBell, kMidBell, kLeftBell, kSpectralDynamicBell}});
    const unsigned long long locksBefore = threadLockCount();
    int64_t sum = 0;
    // Outlives the scope on purpose: the count is read while the scope is alive, and the checks
    // run after it has ended.
    size_t allocations;
    {
        testsupport::AllocationScope scope;
        for (int i = 0; i < 100; ++i) {
            const TarnParameters::PathUsage u = owner.pathUsage();
            sum += u.leftRightMinimum + u.midSideMinimum + u.leftRightLinear + u.midSideLinear;
            sum += owner.pathLatency(TarnParameters::LinearPhasePath, 44100.0 + i);
            sum += owner.latencySamples(48000.0 * (1 + i % 4));
            sum += static_cast<int64_t>(owner.maxBandBoost());
        }
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(threadLockCount(), locksBefore);
    EXPECT_GT(sum, 0);
}

TEST(TarnQueriesThreads, QueriesWhileAnotherThreadSets) {
    // The setting thread changes values while the audio thread asks; every
    // answer is one of the two settings' answers.
    ProcessorSideOwner owner;
    apply(owner, {TarnParameters::ZeroLatency, TarnParameters::Medium, TarnParameters::Clean, {kSpectralDynamicBell}});
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; i < 20000; ++i) owner.bands[0].spectralEnabled.setValue(static_cast<float>(i & 1), 0);
        done = true;
    });
    int unexpected = 0;
    while (!done.load()) {
        const int32_t latency = owner.latencySamples(48000.0);
        // Spectral on takes the linear path at 5120, off the minimum path at 0. Another number
        // would mean an answer mixed from both states.
        if (latency != 0 && latency != 5120) ++unexpected;
        if (owner.maxBandBoost() != 0.0f) ++unexpected;
    }
    // Destroying a std::thread that is still joinable calls std::terminate, and the thread uses
    // owner and done by reference.
    setter.join();
    EXPECT_EQ(unexpected, 0);
}
