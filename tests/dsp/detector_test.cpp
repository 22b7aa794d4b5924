/*
 * Checks the gain law of Detector in two forms: the plain function scalarLaw, fed one sample at a
 * time, and the graph node, pulled in blocks by dynrig::run. A Settings value describes each case;
 * scalarLaw takes it directly, while apply copies it into the node's parameters, so both work from
 * the same numbers. The curve test compares both with worked results and the noise test compares
 * them with each other. The rest cover the gate, whose state carries over from sample to sample,
 * and the detector's constant outputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/dynamics/detector.h"
#include "dynamics_rig.h"

namespace {

using Settings = Detector::Settings;

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// A target set with time 0 is reached without a glide, so the first block already runs on the
// final values. A field added to Settings must be copied here too, or the node would keep its own
// value while scalarLaw uses the new one.
void apply(Detector& d, const Settings& s) {
    d.gainChangeDomain.assign(static_cast<GainChangeDomain>(s.domain));
    d.purpose.assign(static_cast<Detector::Purpose>(s.purpose));
    d.kneeStyle.assign(static_cast<Detector::KneeStyle>(s.kneeStyle));
    d.ignoreInput.assign(s.ignoreInput);
    d.hysteresis.parameter().setTarget(s.hysteresis, 0.0f);
    d.knee.parameter().setTarget(s.knee, 0.0f);
    d.rangeKnee.parameter().setTarget(s.rangeKnee, 0.0f);
    d.range.parameter().setTarget(s.range, 0.0f);
    d.ratio.parameter().setTarget(s.ratio, 0.0f);
    d.threshold.parameter().setTarget(s.threshold, 0.0f);
}

// Output tolerance equivalent to 1e-4 dB.
void expectWithinTenThousandthDb(double got, double expected, bool dbDomain, const char* what) {
    // An error of 1e-4 dB is a factor of 10^(1e-4 / 20), about 1 + 1.15e-5, hence 1.2e-5 for
    // gains. That tolerance grows with expected values above 1 and stays absolute below.
    if (dbDomain)
        EXPECT_NEAR(got, expected, 1e-4) << what;
    else
        EXPECT_NEAR(got, expected, 1.2e-5 * std::max(1.0, std::fabs(expected))) << what;
}

// Input and expected follow the domain: decibels for kDb; for kLin a sample value goes in and a
// gain comes out, or 1 - gain for compression and the level style.
struct CurveCase {
    const char* name;
    Settings s;
    float input;
    double expected;
};

// Leaves hysteresis and ignoreInput at their defaults; a test that needs them sets them on the
// result. The default range of 180 dB is wide enough not to cap the curves that leave it out.
Settings make(int domain, int purpose, float threshold, float ratio, float knee = 0, float range = 180,
              float rangeKnee = 0, int kneeStyle = 0) {
    Settings s;
    s.domain = domain;
    s.purpose = purpose;
    s.threshold = threshold;
    s.ratio = ratio;
    s.knee = knee;
    s.range = range;
    s.rangeKnee = rangeKnee;
    s.kneeStyle = kneeStyle;
    return s;
}

constexpr int kLin = LinearGainDomain, kDb = DecibelGainDomain;

// Static curves against hand-derived values of the law, through the block path
// (constant settings) and the scalar law.
TEST(DetectorCurves, MatchClosedFormLaw) {
    // Ratio 4 with input 10 dB over the threshold gives 10 * (1 - 1/4) = 7.5. At the centre of a
    // 10 dB knee the excess counts as 5 * 5 / (2 * 10) = 1.25 before that factor. The expander's
    // knee lies wholly below its threshold: at -44, with threshold -40 and knee 8, 4 * 4 / 16 = 1
    // times (3 - 1) gives 2, and past the knee at -50 it is (10 - 4) * 2 = 12. A range knee of 6
    // takes 6 / 8 = 0.75 off the cap of 12 at its centre.
    const CurveCase cases[] = {
        {"comp ratio 4 above", make(kDb, 0, -20, 4), -10, 7.5},
        {"comp below threshold", make(kDb, 0, -20, 4), -30, 0.0},
        {"comp ratio 100 is infinite", make(kDb, 0, -20, 100), -10, 10.0},
        {"comp knee start", make(kDb, 0, -20, 4, 10), -25, 0.0},
        {"comp knee centre", make(kDb, 0, -20, 4, 10), -20, 1.25 * 0.75},
        {"comp knee end", make(kDb, 0, -20, 4, 10), -15, 3.75},
        {"comp linear -1 dB at full scale", make(kLin, 0, -1, 100), 1.0f, 1.0 - dbToGain(-1)},
        {"comp linear below threshold", make(kLin, 0, -1, 100), 0.89f, 0.0},
        {"comp linear ratio 2", make(kLin, 0, -20, 2), 1.0f, 1.0 - dbToGain(-10)},
        {"range cap", make(kDb, 0, -40, 100, 0, 12), -10, 12.0},
        {"range knee centre", make(kDb, 0, -40, 100, 0, 12, 6), -28, 11.25},
        {"range knee start", make(kDb, 0, -40, 100, 0, 12, 6), -31, 9.0},
        {"range knee above", make(kDb, 0, -40, 100, 0, 12, 6), -10, 12.0},
        {"upward dB", make(kDb, 2, -20, 2), -10, 10.0},
        {"upward knee centre", make(kDb, 2, -20, 2, 10), -20, 1.25},
        {"upward linear", make(kLin, 2, -20, 2), static_cast<float>(dbToGain(-10)), dbToGain(10)},
        {"upward below", make(kLin, 2, -20, 2), 0.01f, 1.0},
        {"expander closed gate", make(kDb, 1, -40, 3), -50, 20.0},
        {"expander knee", make(kDb, 1, -40, 3, 8), -44, 2.0},
        {"expander knee edge", make(kDb, 1, -40, 3, 8), -48, 8.0},
        {"expander beyond knee", make(kDb, 1, -40, 3, 8), -50, 12.0},
        {"expander opens", make(kDb, 1, -40, 3), -30, 0.0},
        {"expander linear", make(kLin, 1, -40, 3), static_cast<float>(dbToGain(-50)), 0.1},
        {"expander silence is -180 dB", make(kLin, 1, -40, 2), 0.0f, dbToGain(-140)},
        {"level style full scale", make(kDb, 0, -20, 1, 0, 180, 0, 1), 0, 20.0},
        {"level style -20 dB", make(kDb, 0, -20, 1, 0, 180, 0, 1), -20, 20.0 * std::log10(1.9)},
        {"level style threshold 0", make(kDb, 0, 0, 1, 0, 180, 0, 1), 0, 0.0},
        {"level style reports as compression", make(kLin, 2, -20, 1, 0, 180, 0, 1), 1.0f, 0.9},
        {"ignored input reads as 1",
         [] {
             // An input of -100 would give 0 here; read as 1 it lies 21 dB over the threshold, and
             // ratio 100 counts as infinite, so all 21 are returned.
             Settings s = make(kDb, 0, -20, 100);
             s.ignoreInput = true;
             return s;
         }(),
         -100, 21.0},
    };
    for (const CurveCase& c : cases) {
        // Each case starts with a closed gate, so no expander case depends on the one before it.
        bool gate = false;
        expectWithinTenThousandthDb(Detector::scalarLaw(c.s, c.input, gate), c.expected, c.s.domain == kDb, c.name);

        wave::Environment env;
        env.setSampleRate(48000.0f);
        dynrig::ArraySource src(&env);
        Detector d(&env);
        d.input = &src;
        apply(d, c.s);
        const auto out = dynrig::run(env, src, d, std::vector<float>(8, c.input));
        expectWithinTenThousandthDb(out[7], c.expected, c.s.domain == kDb, c.name);
    }
}

// The four-sample path with fast log/exp against the scalar law on noise.
TEST(DetectorCurves, FastPathMatchesScalarLaw) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> level(-100.0f, 20.0f);
    const Settings settings[] = {
        make(kLin, 0, -12, 3, 6, 24, 4), make(kLin, 1, -50, 4, 10, 60, 3), make(kLin, 2, -30, 1.5f, 5, 20, 2),
        make(kDb, 0, -24, 8, 12),        make(kDb, 1, -40, 2, 0, 30),      make(kLin, 0, -6, 1, 0, 60, 0, 1),
    };
    for (const Settings& s : settings) {
        std::vector<float> in(1024);
        for (float& v : in) {
            const float db = level(rng);
            // Linear samples get a random sign, so negative input has to give the same result on
            // both paths.
            v = s.domain == kDb ? db : static_cast<float>(dbToGain(db)) * (rng() & 1 ? 1.0f : -1.0f);
        }
        wave::Environment env;
        env.setSampleRate(48000.0f);
        dynrig::ArraySource src(&env);
        Detector d(&env);
        d.input = &src;
        apply(d, s);
        // The lengths repeat and the last block is cut to 50 samples, so some blocks are not a
        // multiple of four, and a block of 3 is shorter than one group.
        const auto out = dynrig::run(env, src, d, in, {256, 100, 3});
        // Declared outside the loop because an expander's gate depends on earlier samples; the
        // detector likewise keeps its gate between blocks.
        bool gate = false;
        for (size_t i = 0; i < in.size(); ++i) {
            const double ref = Detector::scalarLaw(s, in[i], gate);
            if (s.domain == kDb) {
                ASSERT_NEAR(out[i], ref, 1e-4) << i;
            } else {
                // 1e-4 dB of the gain (purpose 0 reports 1 - gain).
                const double gain = s.purpose == 0 || s.kneeStyle == 1 ? 1.0 - ref : ref;
                // Where 1 - gain is reported, the tolerance follows the gain: a result of 0.9
                // means gain 0.1 and allows 1.2e-6. The extra 1e-7, about one float step near 1,
                // covers rounding of the result itself.
                ASSERT_NEAR(out[i], ref, 1.2e-5 * std::max(gain, 1e-30) + 1e-7) << i;
            }
        }
    }
}

// Once open, the gate stays open until the level falls hysteresis dB below
// the threshold, across block boundaries.
TEST(DetectorGate, HysteresisHoldsTheGateOpen) {
    Settings s = make(kDb, 1, -40, 10);
    s.hysteresis = 6;
    // With threshold -40 and hysteresis 6 the gate closes below -46. The first level finds it
    // closed and gives 10 * (10 - 1) = 90; -30 opens it, -45.9 keeps it open, and -46.5 closes it
    // and gives 6.5 * 9 = 58.5. Then -44, which gave 0 before, gives 4 * 9 = 36 until -39 opens
    // the gate again.
    const std::vector<float> levels = {-50, -30, -44, -45.9f, -46.5f, -44, -39, -45};
    const std::vector<float> expected = {90, 0, 0, 0, 58.5f, 36, 0, 0};
    bool gate = false;
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR(Detector::scalarLaw(s, levels[i], gate), expected[i], 1e-4) << i;

    wave::Environment env;
    dynrig::ArraySource src(&env);
    Detector d(&env);
    d.input = &src;
    apply(d, s);
    // Both block boundaries fall while the gate is open, on either side of -45.9. A gate forgotten
    // at the first would give 5.9 * 9 = 53.1 there instead of 0.
    const auto out = dynrig::run(env, src, d, levels, {3, 1, 4});
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-4) << i;

    // A purpose change resets the gate.
    EXPECT_TRUE(d.gateOpen);
    // The last level, -45, left the gate open; assign alone must close it, with no block pulled in
    // between.
    d.purpose.assign(Detector::Compression);
    EXPECT_FALSE(d.gateOpen);
}

TEST(DetectorShortcuts, RatioOneAndSteadyState) {
    wave::Environment env;
    dynrig::ArraySource src(&env);
    Detector d(&env);
    d.input = &src;
    std::vector<const wave::BasicBlock<float>*> blocks;
    dynrig::run(env, src, d, {0.5f, 2.0f}, {256}, &blocks);
    // Compares addresses, not samples: with its initial settings the detector hands on the
    // environment's shared zero block instead of one of its own.
    EXPECT_EQ(blocks[0], env.zeroBlock);
    EXPECT_EQ(d.steadyState(), 0.0f);

    apply(d, make(kLin, 1, -40, 1));
    // Expansion at ratio 1 leaves the gain at 1 for all three levels, silence included, so the
    // steady state is 1 as well.
    const auto ones = dynrig::run(env, src, d, {0.5f, 0.0f, 3.0f});
    EXPECT_EQ(ones, std::vector<float>({1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(d.steadyState(), 1.0f);

    // Downward expansion of silence: (ratio - 1)(threshold + 180 - knee/2), capped by the range.
    apply(d, make(kDb, 1, -40, 2, 4, 180));
    // Here (2 - 1) * (-40 + 180 - 4 / 2) = 138, which is under the range of 180.
    dynrig::run(env, src, d, {-200.0f});
    EXPECT_FLOAT_EQ(d.steadyState(), 138.0f);
    // The same 138 dB now exceed the range of 100, so the gain is 10^(-100 / 20) = 1e-5, and the
    // tolerance below is relative to that small value.
    apply(d, make(kLin, 1, -40, 2, 4, 100));
    dynrig::run(env, src, d, {0.0f});
    EXPECT_NEAR(d.steadyState(), 1e-5, 1e-5 * 1.2e-5);
}

} // namespace
