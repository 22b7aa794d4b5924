/*
 * Checks wave shapers at three levels. Single samples from shape() are held to closed formulas,
 * which makes shape() the reference law for the rest. Whole arrays run through process() are then
 * compared with shape() sample by sample, for the classes that the factory returns over a grid of
 * settings. The last test pins which class create() picks for given type, power, second parameter
 * and knee flag, so a silent fall back to another class shows even when the output is still right.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <typeinfo>
#include <vector>
#include <numbers>

#include "dsp/dynamics/wave_shaper.h"

namespace {

// Takes ownership of the raw pointer from create(), so each shaper is freed at the end of its
// scope.
std::unique_ptr<WaveShaper> makeShaper(int type, float p, float a, bool knee) {
    return std::unique_ptr<WaveShaper>(WaveShaper::create(type, p, a, knee));
}

// The reference law against closed forms of each curve.
TEST(WaveShaperLaw, MatchesClosedForms) {
    struct Case {
        int type;
        float p, a, knee, x;
        double expected;
    };
    // Knee rows: with knee 0.5, an input of 0.3 lies below it and returns unchanged. For 0.9 the
    // excess is rescaled to the room left, (0.9 - 0.5) / (1 - 0.5) = 0.8, and the result is 0.5 +
    // 0.5 * tanh(0.8).
    const double t08 = std::tanh(0.8);
    // Rows with a = 2 scale the input by a and divide the result by it: type 2 at x = -1 gives (-2
    // / 3) / 2 = -1/3. With p = 2 the curve sees x squared and the root is taken afterwards, hence
    // 0.25 inside the type 0 row for x = 0.5.
    const Case cases[] = {
        {0, 1, 1, 0, 1.0f, 2.0 / std::numbers::pi * std::atan(std::numbers::pi / 2.0)},
        {0, 2, 1, 0, 0.5f, std::sqrt(2.0 / std::numbers::pi * std::atan(std::numbers::pi / 2.0 * 0.25))},
        {1, 1, 1, 0, 1.0f, 2.0 / (1.0 + std::exp(-1.0)) - 1.0},
        {2, 1, 1, 0, -3.0f, -0.75},
        {2, 1, 2, 0, -1.0f, -1.0 / 3.0},
        {3, 1, 1, 0, 1.0f, 1.0 / std::sqrt(2.0)},
        {4, 1, 1, 0.5f, 0.3f, 0.3},
        {4, 1, 1, 0.5f, 0.9f, 0.5 + 0.5 * t08},
        {4, 1, 1, 0.5f, -0.9f, -(0.5 + 0.5 * t08)},
        {5, 2, 1, 0, -0.7f, -0.7},
        {6, 1, 1, 0, 0.5f, std::sin(std::numbers::pi / 4.0)},
        {6, 1, 1, 0, 3.0f, 1.0},
        {7, 1, 1, 0, 0.5f, 0.75},
        {7, 1, 1, 0, 2.0f, 1.0},
        {8, 1, 1, 0, -0.5f, -0.6875},
        {9, 1, 1, 0, 0.5f, 2.0 / 3.0 - 0.0625 / 3.0},
        {10, 1, 1, 0, 0.5f, 0.5 * (1.25 - 0.25 * 0.0625)},
        // Tube: each piece of T(x), and the sign restored for negative input.
        {11, 1, 1, 0, 0.1f, 3.9375 * 0.1 - 6.153 * 0.01},
        {11, 1, 1, 0, -0.05f, 3.9375 * -0.05 - 6.153 * 0.0025},
        {11, 1, 1, 0, -0.5f, 0.75 * std::pow(1.0 - 0.5 + 0.032847, 12) + 0.25 * (-0.5 + 0.032847) - 0.76},
        {11, 1, 1, 0, -3.0f, -1.175451},
        {11, 1, 1, 0, 2.0f, 0.62993276},
        // Triode: clamps at -12.5 and 7.902206, where it reaches +-its extremes.
        {12, 1, 1, 0, 1.0f, (0.05769231 - 2.844789e-7 * 26.0 * 26.0) * 26.0},
        {12, 1, 1, 0, 9.0f, 10.0},
        {12, 1, 1, 0, -20.0f, (0.05769231 - 2.844789e-7 * 156.25 * 156.25) * -156.25},
        {13, 1, 1, 0, -0.5f, 0.75},
        {13, 1, 1, 0, 0.5f, 0.75},
        {13, 1, 2, 0, -0.25f, 0.75 / 2.0},
    };
    for (const Case& c : cases) {
        WaveShaper w(c.type, c.p, c.a);
        // The tolerance is absolute up to a magnitude of 1 and relative above it, so the expected
        // 10.0 may be off by 1e-5.
        EXPECT_NEAR(w.shape(c.x, c.knee), c.expected, 1e-6 * std::max(1.0, std::fabs(c.expected)))
            << "type " << c.type << " x " << c.x;
    }
    for (int type = 0; type <= 13; ++type) {
        WaveShaper w(type, 1.0f, 1.0f);
        EXPECT_EQ(w.shape(0.0f, 0.0f), 0.0f) << type;
        EXPECT_EQ(w.shape(0.0f, 0.5f), 0.0f) << type;
    }
}

// Slope continuity at the knee: k2 is the curve's slope at 0 (types 6 excepted).
TEST(WaveShaperLaw, KneeJoinsWithContinuousSlope) {
    for (int type : {0, 2, 4, 7, 8, 11, 12, 13}) {
        WaveShaper w(type, 1.0f, 1.0f);
        const float d = 0.4f, h = 1e-3f;
        // One-sided differences over 0.399 to 0.4 and 0.4 to 0.401 share the value at the knee.
        // Curvature makes them differ slightly even on a smooth join, hence the 2 percent
        // allowance.
        const double below = (w.shape(d, d) - w.shape(d - h, d)) / h;
        const double above = (w.shape(d + h, d) - w.shape(d, d)) / h;
        EXPECT_NEAR(below, above, 0.02 * std::fabs(below)) << type;
    }
}

// Every class the factory picks processes arrays as its reference law does.
TEST(WaveShaperKernels, MatchReferenceLawOverFullRange) {
    const float variants[][2] = {{1, 1}, {1, 2}, {1, 0.5f}, {0.5f, 1}, {2, 0.5f}, {3, 1.5f}};
    std::vector<float> x, knee;
    // Inputs run from -4 to 4 in steps of 0.0005, 16001 in all, which leaves one sample after the
    // groups of four.
    for (int i = -8000; i <= 8000; ++i) {
        x.push_back(static_cast<float>(i) * 0.0005f);
        // The remainder of a negative i is negative in C++, so it is folded to 0..6. Knees thus
        // run from 0 to 0.84 and differ between neighbouring samples, which catches a kernel that
        // applies one knee to a whole group.
        knee.push_back(static_cast<float>(i % 7 < 0 ? -(i % 7) : i % 7) * 0.14f);
    }
    std::vector<float> y(x.size());
    for (int type = 0; type <= 13; ++type) {
        for (const auto& v : variants) {
            for (bool withKnee : {false, true}) {
                auto w = makeShaper(type, v[0], v[1], withKnee);
                // The pointer must agree with the flag given to the factory; a null knee array is
                // compared with shape() at knee 0.
                const float* k = withKnee ? knee.data() : nullptr;
                // An odd count exercises the tail after the groups of four.
                const int32_t n = static_cast<int32_t>(x.size());
                w->process(x.data(), k, y.data(), n);
                double worst = 0.0;
                for (size_t i = 0; i < x.size(); ++i) {
                    const double r = w->shape(x[i], k ? k[i] : 0.0f);
                    worst = std::max(worst, std::fabs(y[i] - r) / std::max(1.0, std::fabs(r)));
                }
                // Single-precision kernels: a few ulp (2^-23 each) of the result.
                EXPECT_LE(worst, 1e-6) << "type " << type << " p " << v[0] << " a " << v[1] << " knee " << withKnee
                                       << " (" << typeid(*w).name() << ")";
            }
        }
    }
}

TEST(WaveShaperFactory, PicksTheKernelClass) {
    struct Case {
        int type;
        float p, a;
        bool knee;
        // A reference, because type_info cannot be copied; typeid results live until the program
        // ends.
        const std::type_info& cls;
    };
    // Plain WaveShaper is expected where no special kernel is chosen, as for type 1, or type 7
    // once a is 2. A changed a alone selects the B form for types 0 and 2, but the PB form for
    // types 8 and 12.
    const Case cases[] = {
        {0, 1, 1, false, typeid(WaveShaperVec<vectorClipArcTanFast>)},
        {1, 1, 1, false, typeid(WaveShaper)},
        {2, 1, 1, false, typeid(WaveShaperVec<vectorClipDivAbsFast>)},
        {4, 1, 1, false, typeid(WaveShaperScalar<scalarTanh>)},
        {6, 1, 1, false, typeid(WaveShaperVec<vectorClipSineFast>)},
        {7, 1, 1, false, typeid(WaveShaperVec<vectorClipPolynomeOrder2Fast>)},
        {8, 1, 1, false, typeid(WaveShaperVec<vectorClipPolynomeOrder3Fast>)},
        {11, 1, 1, false, typeid(WaveShaperVec<vectorClipTubeFast>)},
        {12, 1, 1, false, typeid(WaveShaperVec<vectorClipTriodeFast>)},
        {13, 1, 1, false, typeid(WaveShaperVec<vectorClipRectifyFast>)},
        {0, 1, 2, false, typeid(WaveShaperVecB<vectorClipArcTanBFast>)},
        {0, 2, 1, false, typeid(WaveShaperVecPB<vectorClipArcTanPBFast>)},
        {2, 1, 2, false, typeid(WaveShaperVecB<vectorClipDivAbsBFast>)},
        {2, 2, 2, false, typeid(WaveShaperVecPB<vectorClipDivAbsPBFast>)},
        {8, 1, 2, false, typeid(WaveShaperVecPB<vectorClipPolynomeOrder3PBFast>)},
        {11, 2, 1, false, typeid(WaveShaperVecPB<vectorClipTubePBFast>)},
        {12, 1, 0.5f, false, typeid(WaveShaperVecPB<vectorClipTriodePBFast>)},
        {7, 1, 2, false, typeid(WaveShaper)},
        {4, 1, 1, true, typeid(WaveShaperVecLL<vectorClipTanHyperbolicLLFast>)},
        {4, 1.5f, 1, true, typeid(WaveShaperVecLLPB<vectorClipTanHyperbolicLLPBFast>)},
        {0, 1, 1, true, typeid(WaveShaper)},
        // Within 2^-23 of 1 counts as 1.
        {0, 1.0000001f, 1, false, typeid(WaveShaperVec<vectorClipArcTanFast>)},
    };
    for (const Case& c : cases) {
        auto w = makeShaper(c.type, c.p, c.a, c.knee);
        // Dereferencing makes typeid report the class actually created, not the pointer's declared
        // type.
        EXPECT_EQ(typeid(*w), c.cls) << "type " << c.type << " p " << c.p << " a " << c.a;
        EXPECT_EQ(w->shapeType, c.type);
    }
    // The literal rounds to the next float above 1. The stored power must be exactly 1, so the
    // value itself is snapped and not just the choice of class.
    auto plain = makeShaper(0, 1.0000001f, 1.0f, false);
    EXPECT_EQ(plain->power, 1.0f);
}

} // namespace
