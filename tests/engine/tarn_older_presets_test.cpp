/*
 * Checks how TarnPlugin loads presets from older generations, which are told apart by the
 * signature and version in their header. Preset bytes are built in memory, as a flat float array
 * behind a binary header or as text, and go through loadPresetFromStream; the tests then read the
 * parameters back. The fixture first moves newer settings off their defaults, so a load that
 * converts has to reset them and a load that is refused has to leave them alone. The array
 * builders give plain bands to start from, and the tests overwrite the slots they are about.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "engine/tarn_older_presets.h"
#include "engine/tarn_setup.h"
#include "engine/tarn_test_values.h"

namespace {

using namespace tarntest;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Lays out the header, an int32 value count and then that many floats. The count comes from the
// vector, so it matches the data here; the case of a damaged count writes its stream by hand
// instead.
std::string binaryPreset(const char* signature, int32_t version, const std::vector<float>& values) {
    std::ostringstream out;
    BinaryDataWriter w(&out);
    w.writeHeader(signature, version);
    w.writeInt32(static_cast<int32_t>(values.size()));
    for (float v : values) w.writeFloat(v);
    return out.str();
}

// The stored Q position whose filter Q is q.
float qPosition(float q) { return 0.5f * (std::log(q) / std::log(40.0f) + 1.0f); }

// Gives every test a fresh plug-in with newer settings off their defaults. Without that, a loader
// that forgot to reset one would still pass, because it would be at its default anyway.
class OlderPresets : public ::testing::Test {
protected:
    void SetUp() override {
        setUpTarnLibrary();
        plugin = std::make_unique<TarnPlugin>(1);
        // Settings the older generations did not have, away from their defaults.
        plugin->character.setValue(TarnParameters::Warm, 0);
        for (int b = 0; b < TarnParameters::kBandCount; ++b) {
            EQParameterSet& s = plugin->bands[b];
            s.sideChainFiltering.setValue(1, 0);
            s.sideChainLowFrequency.setValue(8.0f, 0);
            s.sideChainAudition.setValue(1, 0);
            s.spectralEnabled.setValue(1, 0);
            s.spectralDensity.setValue(90.0f, 0);
            s.attack.setValue(80.0f, 0);
            s.release.setValue(10.0f, 0);
            // First and second generation presets must bring this back to 0, while a third
            // generation preset carries its own range.
            s.dynamicRange.setValue(-10.0f, 0);
            plugin->bandExtensions[b].spectralTilt.setValue(1, 0);
        }
    }
    ErrorResult load(const std::string& bytes) {
        std::istringstream in(bytes);
        return plugin->loadPresetFromStream(in);
    }
    EQParameterSet& band(int b) { return plugin->bands[b]; }
    // Goes through the parameter's own mapping, so that expectations can be written as the plain Q
    // and not as a stored position.
    float shownQ(int b) { return band(b).q.plainFromValue(band(b).q.value()); }

    // Everything an older preset cannot have set.
    void expectNewerSettingsAtDefaults(bool keepsDynamics) {
        EXPECT_EQ(plugin->character.value(), TarnParameters::Clean);
        for (int b = 0; b < TarnParameters::kBandCount; ++b) {
            EQParameterSet& s = band(b);
            const std::vector<AbstractPluginParameter*> newer = {&s.sideChainFiltering,
                                                                 &s.sideChainLowFrequency,
                                                                 &s.sideChainHighFrequency,
                                                                 &s.sideChainAudition,
                                                                 &s.spectralEnabled,
                                                                 &s.spectralDensity,
                                                                 &s.attack,
                                                                 &s.release,
                                                                 &plugin->bandExtensions[b].spectralTilt};
            for (AbstractPluginParameter* p : newer) EXPECT_EQ(p->value(), p->defaultValue()) << p->name;
            // The third generation stores dynamic range and threshold itself, so its test passes
            // true and skips these two checks.
            if (!keepsDynamics) {
                EXPECT_EQ(s.dynamicRange.value(), 0.0f) << b;
                EXPECT_EQ(s.threshold.value(), s.threshold.defaultValue()) << b;
            }
        }
    }

    std::unique_ptr<TarnPlugin> plugin;
};

// Builds 190 values: 24 bands of 7, so band b starts at 7 * b and the bands end at index 167, with
// the global values behind them. Within a band, offset 0 is the state (0 used but bypassed, 1 used
// and on, 2 not in use), 1 the base-2 logarithm of the frequency, 3 the Q position, 4 the shape, 5
// the slope and 6 the placement.
std::vector<float> secondGeneration() {
    std::vector<float> v(190, 0.0f);
    for (int b = 0; b < 24; ++b) {
        float* band = &v[static_cast<size_t>(7 * b)];
        band[0] = 2; // not in use
        band[1] = std::log2(1000.0f);
        // Position 0.5 is Q 1, since Q = 40^(2p - 1): position 0 gives 0.025 and position 1 gives
        // 40.
        band[3] = 0.5f;
        band[4] = kBell;
        band[5] = 1; // slope
        band[6] = 2; // Stereo
    }
    v[188] = -1; // no solo band
    return v;
}

TEST_F(OlderPresets, SecondGenerationBandStatesPlacementsAndSolo) {
    std::vector<float> v = secondGeneration();
    v[0] = 0; // band 1 used, bypassed, Left
    v[6] = 0;
    v[7] = 1; // band 2 used and on, Right
    v[13] = 1;
    v[14] = 1;  // band 3 used and on, Stereo
    v[12] = 3;  // band 2 slope 3
    v[170] = 1; // "Channel Mode": Mid/Side
    v[188] = 1; // band 2 soloed
    const ErrorResult result = load(binaryPreset("MT2p", 2, v));
    ASSERT_EQ(result.code, ErrorReporter::NoError) << result.message;

    EXPECT_EQ(band(0).used.value(), 1.0f);
    EXPECT_EQ(band(0).enabled.value(), 0.0f);
    EXPECT_EQ(band(1).used.value(), 1.0f);
    EXPECT_EQ(band(1).enabled.value(), 1.0f);
    EXPECT_EQ(band(3).used.value(), 0.0f);
    // The channel mode decides what the stored placements mean: under Mid/Side, Left (0) becomes
    // Mid and Right (1) becomes Side, while Stereo (2) stays.
    EXPECT_EQ(band(0).stereoPlacement.value(), EQParameterSet::Mid);
    EXPECT_EQ(band(1).stereoPlacement.value(), EQParameterSet::Side);
    EXPECT_EQ(band(2).stereoPlacement.value(), EQParameterSet::Stereo);
    EXPECT_EQ(plugin->outputPanMode.value(), TarnParameters::MidSide);
    // One stored index, counted from 0, turns into a solo flag per band: 1 sets the flag of
    // band(1) only.
    EXPECT_EQ(band(1).solo.value(), 1.0f);
    EXPECT_EQ(band(0).solo.value(), 0.0f);
    // Slopes move up by one: the stored 3 becomes 4, and the 1 that the builder gives the other
    // bands becomes 2.
    EXPECT_EQ(band(1).slope.value(), 4.0f);
    EXPECT_EQ(band(0).slope.value(), 2.0f);
    expectNewerSettingsAtDefaults(false);
}

TEST_F(OlderPresets, SecondGenerationWithoutSoloOrMidSideKeepsPlacements) {
    std::vector<float> v = secondGeneration();
    v[0] = 1;
    v[6] = 0; // Left stays Left in Left/Right
    // A solo flag left from before the load; the stored -1 has to clear it, not merely set
    // nothing.
    band(4).solo.setValue(1, 0);
    ASSERT_EQ(load(binaryPreset("MT2p", 2, v)).code, ErrorReporter::NoError);
    EXPECT_EQ(band(0).stereoPlacement.value(), EQParameterSet::Left);
    for (int b = 0; b < TarnParameters::kBandCount; ++b) EXPECT_EQ(band(b).solo.value(), 0.0f) << b;
}

// Values are matched by parameter name, and a name that is absent counts as its second generation
// default. The conversions are those of the binary form: slope 5 becomes 6, placement 1 under
// channel mode 1 becomes Side, and solo band 0 is the first band.
TEST_F(OlderPresets, SecondGenerationTextPresetMapsByName) {
    const std::string text =
        "[Preset]\nSignature=MT2p\nVersion=2\n\n[Parameters]\nBand 1 State=1\nBand 1 Stereo Placement=1\n"
        "Band 1 Slope=5\nChannel Mode=1\nSolo Band=0\nBand 2 State=0\n";
    const ErrorResult result = load(text);
    ASSERT_EQ(result.code, ErrorReporter::NoError) << result.message;
    EXPECT_EQ(band(0).used.value(), 1.0f);
    EXPECT_EQ(band(0).enabled.value(), 1.0f);
    EXPECT_EQ(band(0).stereoPlacement.value(), EQParameterSet::Side);
    EXPECT_EQ(band(0).slope.value(), 6.0f);
    EXPECT_EQ(band(0).solo.value(), 1.0f);
    EXPECT_EQ(band(1).used.value(), 1.0f);
    EXPECT_EQ(band(1).enabled.value(), 0.0f);
    EXPECT_EQ(band(2).used.value(), 0.0f); // missing state: its default 2
    expectNewerSettingsAtDefaults(false);
}

// Builds 180 values: slot 0 is the number of bands in use, then come 24 bands of 7, so band b
// starts at 1 + 7 * b. A band counts as used when its index is below slot 0. Within a band, offset
// 0 is the frequency, 2 the Q position, 3 the shape, 4 the slope, 5 the placement and 6 whether it
// is on.
std::vector<float> firstGeneration(float bands) {
    std::vector<float> v(180, 0.0f);
    v[0] = bands;
    for (int b = 0; b < 24; ++b) {
        float* band = &v[static_cast<size_t>(1 + 7 * b)];
        band[0] = std::log2(1000.0f);
        band[2] = 0.5f;
        band[3] = kBell;
        band[4] = 1;
        band[5] = 2;
        band[6] = 1; // enabled
    }
    v[179] = -1;
    return v;
}

// Slopes convert by shape: cuts with old slope 1, 2 and 3 get 2, 4 and 7, while a Bell gets 2
// whatever it stored. The two steeper cuts also have their Q converted, 1.0 to 0.74 and 0.6 to
// 0.422, but the cut with old slope 1 keeps its 1.0.
TEST_F(OlderPresets, FirstGenerationBandsCutSlopesAndProcessing) {
    std::vector<float> v = firstGeneration(5);
    // Band 1: Low Cut, old slope 2, Q 1.0.
    v[1 + 2] = qPosition(1.0f);
    v[1 + 3] = kLowCut;
    v[1 + 4] = 2;
    // Band 2: Bell with an old slope of 3.
    v[8 + 4] = 3;
    // Band 3: High Cut, old slope 3, Q 0.6.
    v[15 + 2] = qPosition(0.6f);
    v[15 + 3] = kHighCut;
    v[15 + 4] = 3;
    // Band 4: Low Cut with old slope 1 keeps its Q.
    v[22 + 2] = qPosition(1.0f);
    v[22 + 3] = kLowCut;
    v[22 + 4] = 1;
    v[171] = 3; // display range
    v[172] = 3; // processing
    const ErrorResult result = load(binaryPreset("MRTr", 2, v));
    ASSERT_EQ(result.code, ErrorReporter::NoError) << result.message;

    for (int b = 0; b < TarnParameters::kBandCount; ++b) EXPECT_EQ(band(b).used.value(), b < 5 ? 1.0f : 0.0f) << b;
    EXPECT_EQ(band(0).slope.value(), 4.0f);
    EXPECT_NEAR(shownQ(0), 0.74f, 1e-4f);
    EXPECT_EQ(band(1).slope.value(), 2.0f);
    EXPECT_EQ(band(2).slope.value(), 7.0f);
    EXPECT_NEAR(shownQ(2), 0.422f, 1e-4f);
    EXPECT_EQ(band(3).slope.value(), 2.0f);
    EXPECT_NEAR(shownQ(3), 1.0f, 1e-4f);
    // A stored 3 comes out as 0 and, in the next test, a stored 1 as 2, which fits a step of one
    // that wraps round after 3.
    EXPECT_EQ(plugin->displayRange.value(), 0.0f);
    // One old processing value splits into two parameters: 3 stands for Linear Phase at the High
    // resolution.
    EXPECT_EQ(plugin->processingMode.value(), TarnParameters::LinearPhase);
    EXPECT_EQ(plugin->processingResolution.value(), TarnParameters::High);
    expectNewerSettingsAtDefaults(false);
}

TEST_F(OlderPresets, FirstGenerationZeroLatencyAndDisplayRangeRotation) {
    // Set beforehand, because a Zero Latency preset has to put the resolution back to its default
    // and not leave it as it was.
    plugin->processingResolution.setValue(TarnParameters::Maximum, 0);
    std::vector<float> v = firstGeneration(0);
    v[171] = 1;
    v[172] = 0;
    ASSERT_EQ(load(binaryPreset("MRTr", 2, v)).code, ErrorReporter::NoError);
    EXPECT_EQ(plugin->processingMode.value(), TarnParameters::ZeroLatency);
    EXPECT_EQ(plugin->processingResolution.value(), plugin->processingResolution.defaultValue());
    EXPECT_EQ(plugin->displayRange.value(), 2.0f);
    for (int b = 0; b < TarnParameters::kBandCount; ++b) EXPECT_EQ(band(b).used.value(), 0.0f);
}

TEST_F(OlderPresets, FirstGenerationQTable) {
    struct Case {
        float in, out;
    };
    // Up to 0.6 the expected values follow a straight line from (0.01, 0.01) to (0.6, 0.422), so
    // 0.3 gives about 0.2125. That line would put 0.025 at about 0.0205, but results are held
    // within 0.025 to 40, so 0.001 and 100 land on the ends, and NaN on the lower one.
    for (const Case& c :
         {Case{0.001f, 0.025f}, Case{0.025f, 0.025f}, Case{0.3f, 0.01f + (0.29f / 0.59f) * 0.412f}, Case{0.6f, 0.422f},
          Case{0.8f, 0.581f}, Case{1.35f, 1.325f}, Case{40.0f, 40.0f}, Case{100.0f, 40.0f}, Case{kNaN, 0.025f}})
        EXPECT_NEAR(TarnPresetLoader::convertFirstGenerationQ(c.in), c.out, 1e-5f) << c.in;
}

// Stored numbers that are no integer a band count, state or mode can have.
TEST_F(OlderPresets, StoredNumbersThatAreNoIntegersFallBackAndAreClamped) {
    const float inf = std::numeric_limits<float>::infinity();
    // A band count of NaN falls back to 0, so no band is in use.
    std::vector<float> v = firstGeneration(kNaN);
    v[1 + 4] = kNaN;  // band 1 slope
    v[8 + 4] = 1e30f; // band 2 slope
    v[172] = kNaN;    // processing
    v[179] = -inf;    // solo band
    ASSERT_EQ(load(binaryPreset("MRTr", 2, v)).code, ErrorReporter::NoError);
    for (int b = 0; b < TarnParameters::kBandCount; ++b) EXPECT_EQ(band(b).used.value(), 0.0f);
    EXPECT_EQ(band(0).slope.value(), 2.0f);
    EXPECT_EQ(band(1).slope.value(), 2.0f); // a Bell gets 12 dB/oct whatever was stored
    EXPECT_EQ(plugin->processingMode.value(), TarnParameters::ZeroLatency);

    // 1e30 is finite and therefore clamped: the count reaches all the bands, where NaN gave none.
    v = firstGeneration(1e30f);
    v[172] = 1e30f;
    ASSERT_EQ(load(binaryPreset("MRTr", 2, v)).code, ErrorReporter::NoError);
    for (int b = 0; b < TarnParameters::kBandCount; ++b) EXPECT_EQ(band(b).used.value(), 1.0f);
    EXPECT_EQ(plugin->processingMode.value(), TarnParameters::LinearPhase);
    EXPECT_EQ(plugin->processingResolution.value(), 0.0f); // no such resolution: the first entry

    // Finite numbers are clamped and the others replaced by a default. State -1e30 becomes 0, used
    // but bypassed, while NaN becomes 2. Slope 1e30 is held at the top and comes out as 10, while
    // infinity takes the stored default 1 and comes out as 2.
    std::vector<float> w = secondGeneration();
    w[0] = kNaN;
    w[7] = -1e30f;
    w[5] = 1e30f; // band 1 slope
    w[12] = inf;  // band 2 slope
    w[188] = kNaN;
    ASSERT_EQ(load(binaryPreset("MT2p", 2, w)).code, ErrorReporter::NoError);
    EXPECT_EQ(band(0).used.value(), 0.0f); // the state's default: not in use
    EXPECT_EQ(band(1).used.value(), 1.0f);
    EXPECT_EQ(band(1).enabled.value(), 0.0f);
    EXPECT_EQ(band(0).slope.value(), 10.0f);
    EXPECT_EQ(band(1).slope.value(), 2.0f);
    for (int b = 0; b < TarnParameters::kBandCount; ++b) EXPECT_EQ(band(b).solo.value(), 0.0f);
}

// This layout has 13 values per band, so band b starts at 13 * b and the global values at 312.
// From 334 to the end there is one external side chain flag per band.
TEST_F(OlderPresets, ThirdGenerationVersionFourLoadsAndKeepsItsDynamics) {
    std::vector<float> v(358, 0.0f);
    for (int b = 0; b < 24; ++b) {
        float* s = &v[static_cast<size_t>(13 * b)];
        s[1] = 1;
        s[2] = std::log2(1000.0f);
        s[6] = 0.5f; // threshold
        s[7] = 0.5f;
        s[9] = 1;
        s[10] = 2;
    }
    v[0] = 1;       // band 1 used
    v[4] = -8;      // its dynamic range
    v[6] = 1.0f;    // threshold at the top
    v[13 + 0] = 1;  // band 2 used, threshold in the middle
    v[13 + 9] = 2;  // band 2 slope
    v[312] = 2;     // Linear Phase
    v[334 + 1] = 1; // band 2 external side chain

    // The same values under version 3 first: the refusal must write nothing, so band 1 stays
    // unused and the character stays as SetUp left it.
    std::istringstream refused(binaryPreset("MT3p", 3, v));
    const ErrorResult wrongVersion = plugin->loadPresetFromStream(refused);
    EXPECT_NE(wrongVersion.code, ErrorReporter::NoError);
    EXPECT_EQ(band(0).used.value(), 0.0f);
    EXPECT_EQ(plugin->character.value(), TarnParameters::Warm);

    const ErrorResult result = load(binaryPreset("MT3p", 4, v));
    ASSERT_EQ(result.code, ErrorReporter::NoError) << result.message;
    EXPECT_EQ(band(0).used.value(), 1.0f);
    EXPECT_EQ(band(0).dynamicRange.value(), -8.0f);
    // A threshold stored at the very top, 1.0, turns automatic dynamics on; 0.5 is an ordinary
    // threshold and leaves it off.
    EXPECT_EQ(band(0).dynamicsAuto.value(), 1.0f);
    EXPECT_EQ(band(1).dynamicsAuto.value(), 0.0f);
    EXPECT_EQ(band(1).slope.value(), 3.0f);
    EXPECT_EQ(band(1).externalSideChain.value(), 1.0f);
    EXPECT_EQ(plugin->processingMode.value(), TarnParameters::LinearPhase);
    expectNewerSettingsAtDefaults(true);
    // SetUp put the attack at 80, so 50 shows the reset to the default.
    EXPECT_EQ(band(0).attack.value(), 50.0f);
}

TEST_F(OlderPresets, OtherSignaturesAndVersionsAreRefused) {
    // Signature and version are judged as a pair: MT2p and MRTr load with version 2 in the tests
    // above, yet are refused with 3 and 1, and version 2 does not help an unknown signature.
    for (const auto& [signature, version] :
         std::vector<std::pair<const char*, int32_t>>{{"MT2p", 3}, {"MRTr", 1}, {"MT1p", 2}}) {
        const ErrorResult result = load(binaryPreset(signature, version, secondGeneration()));
        EXPECT_NE(result.code, ErrorReporter::NoError) << signature;
        EXPECT_EQ(plugin->character.value(), TarnParameters::Warm) << signature;
    }
}

TEST_F(OlderPresets, UnreadableLinesKeepTheirParameterAndDamageChangesNothing) {
    band(0).gain.setValue(5.0f, 0);
    band(3).gain.setValue(4.0f, 0);
    std::stringstream own;
    ASSERT_TRUE(plugin->parameters.writeText(own, 4));
    std::string text = own.str();
    // 13 is the length of the section line with its line break, so the unknown name lands ahead of
    // the real parameters and shows that reading goes on after it.
    const size_t values = text.find("[Parameters]\n") + 13;
    text.insert(values, "Not A Parameter=1\n");
    band(3).gain.setValue(0.0f, 0);
    EXPECT_EQ(load(text).message, "Unknown parameter: Not A Parameter");
    EXPECT_EQ(band(3).gain.value(), 4.0f) << "the other values are applied";

    // An older generation's value slot keeps its default, a parameter its value.
    const ErrorResult older = load(
        "[Preset]\nSignature=MT2p\nVersion=2\n[Parameters]\nBand 1 Gain=abc\n"
        "Band 1 State=1\nBand 1 Slope=1e999\n");
    // Two lines are unreadable, abc and the overflowing 1e999, and the message names the first.
    EXPECT_EQ(older.message, "Invalid value for parameter: Band 1 Gain");
    EXPECT_EQ(band(0).gain.value(), 5.0f);
    EXPECT_EQ(band(0).used.value(), 1.0f);
    EXPECT_EQ(band(0).slope.value(), 2.0f) << "the stored slope's default, 12 dB/oct";

    // A negative value count is damage: nothing changes, nothing is reset.
    band(3).gain.setValue(-2.0f, 0);
    // The older preset just loaded resets the character, so it is put back before the damaged
    // streams are tried.
    plugin->character.setValue(TarnParameters::Warm, 0);
    for (const char* signature : {"MT4p", "MT3p"}) {
        std::ostringstream out;
        BinaryDataWriter w(&out);
        w.writeHeader(signature, 4);
        w.writeInt32(-1);
        w.writeFloat(1.0f);
        EXPECT_EQ(load(out.str()).message, "Invalid file format.") << signature;
        EXPECT_EQ(band(3).gain.value(), -2.0f) << signature;
        EXPECT_EQ(plugin->character.value(), TarnParameters::Warm) << signature;
    }
}

TEST_F(OlderPresets, OwnPresetsLoadWithoutConversionInBothForms) {
    band(3).used.setValue(1, 0);
    band(3).gain.setValue(4.0f, 0);
    for (const bool text : {false, true}) {
        std::stringstream stream;
        ASSERT_TRUE(text ? plugin->parameters.writeText(stream, 4) : plugin->parameters.writeBinary(stream, 4));
        // The stream is written before the gain is cleared, so the 4.0 can only come from the
        // load, which also restores it for the second round to write.
        band(3).gain.setValue(0.0f, 0);
        const ErrorResult result = plugin->loadPresetFromStream(stream);
        ASSERT_EQ(result.code, ErrorReporter::NoError) << result.message;
        EXPECT_EQ(band(3).gain.value(), 4.0f) << text;
        EXPECT_EQ(band(3).used.value(), 1.0f) << text;
        // The values from SetUp survive here, unlike with an older preset, because this format
        // stores them itself.
        EXPECT_EQ(plugin->character.value(), TarnParameters::Warm) << text;
        EXPECT_EQ(band(3).spectralEnabled.value(), 1.0f) << text;
    }
}

} // namespace
