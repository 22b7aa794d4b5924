// Indexed values and code tables, and the texts and mappings of the band and
// global parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/band_mappings.h"
#include "engine_test_owner.h"

using enginetest::PluginSideOwner;
using enginetest::ProcessorSideOwner;

// No row has the same code and index, so value() must look the stored code up in the list: at
// index 9 the raw value is 11 while value() gives 9.
TEST(TarnIndexedValues, ShapeIndexStoresTheShapeCode) {
    ProcessorSideOwner owner;
    EQParameterSet& band = owner.bands[3];
    // index: name, stored code, host value-info code
    struct Case {
        const char* name;
        int code;
        int info;
    };
    const Case cases[10] = {{"Bell", 7, 1},       {"Low Shelf", 2, 1}, {"Low Cut", 3, 5},   {"High Shelf", 5, 1},
                            {"High Cut", 0, 3},   {"Notch", 10, 6},    {"Band Pass", 8, 1}, {"Tilt Shelf", 6, 1},
                            {"Flat Tilt", 12, 1}, {"All Pass", 11, 1}};
    // Walk downwards so that every step is a change (the default is index 0).
    for (int i = 9; i >= 0; --i) {
        SCOPED_TRACE(i);
        band.shape.setValue(static_cast<float>(i), 0);
        EXPECT_EQ(band.shape.currentRaw.load(), cases[i].code);
        EXPECT_EQ(band.shapeCode(), cases[i].code);
        EXPECT_EQ(band.shape.value(), static_cast<float>(i)); // the value is the list index
        EXPECT_EQ(band.shape.text(static_cast<float>(i)), cases[i].name);
        EXPECT_EQ(band.shape.hostValueInfoCode(), cases[i].info);
    }
    // Setting index 9 reaches the owner as index 9 of parameter 23 x 3 + 5.
    ASSERT_FALSE(owner.changes.empty());
    // The oldest entry is the loop's first step, i = 9. Band 3 makes the stride count: 23 x 3 + 5
    // = 74, whereas band 0 would give 5 with a wrong stride too.
    EXPECT_EQ(owner.changes.front().index, 23 * 3 + 5);
    EXPECT_EQ(owner.changes.front().value, 9.0f);

    // A stored code outside the table reads as Bell.
    band.shape.currentRaw.store(4);
    EXPECT_EQ(band.shape.value(), 0.0f);
    EXPECT_EQ(band.shape.text(band.shape.value()), "Bell");
    // The host code is taken from the raw code and skips the fallback: raw 4 gives 4, while a real
    // Bell gives 1.
    EXPECT_EQ(band.shape.hostValueInfoCode(), 4);
    band.shape.currentRaw.store(1);
    EXPECT_EQ(band.shape.hostValueInfoCode(), 2);
    // Takes the shape code, not the list index; All Pass is code 11 at index 9.
    band.shape.setTypedValue(AnalogFilterPrototype::AllPass);
    EXPECT_EQ(band.shape.value(), 9.0f);
    EXPECT_EQ(band.shape.hostValueInfoCode(), 1);
}

TEST(TarnIndexedValues, SpeakerIndexStoresTheSpeakerSetCode) {
    ProcessorSideOwner owner;
    IndexedPluginParameter<chl::SpeakerSet>& speakers = owner.bands[0].speakers;
    // The position is the list index, the content the stored code. They agree only at 0, 1 and 13;
    // index 2, for example, stores code 4.
    const int codes[15] = {0, 1, 4, 5, 6, 7, 9, 10, 11, 12, 14, 3, 8, 13, 15};
    // Must be read before the loop, which overwrites the default.
    EXPECT_EQ(speakers.currentRaw.load(), 1); // All (excl. LFE)
    for (int i = 14; i >= 0; --i) {
        SCOPED_TRACE(i);
        speakers.setValue(static_cast<float>(i), 0);
        EXPECT_EQ(speakers.currentRaw.load(), codes[i]);
        EXPECT_EQ(speakers.value(), static_cast<float>(i));
        EXPECT_EQ(speakers.typedFromValue(static_cast<float>(i)), static_cast<float>(codes[i]));
    }
    EXPECT_EQ(speakers.text(11), "L/C/R (Front + Center)");
    speakers.currentRaw.store(chl::HeightSpeakers); // code 2 is not offered
    EXPECT_EQ(speakers.value(), 0.0f);
}

// The host code follows the current value: 7 when on, 8 when off. The first check sets nothing, so
// it also pins "on" as the default.
TEST(TarnIndexedValues, EnabledAnswersItsHostCodeByState) {
    PluginSideOwner owner;
    EQParameterSet& band = owner.bands[23];
    EXPECT_EQ(band.enabled.hostValueInfoCode(), 7);
    band.enabled.setValue(0.0f, 0);
    EXPECT_EQ(band.enabled.hostValueInfoCode(), 8);
    band.enabled.setValue(1.0f, 0);
    EXPECT_EQ(band.enabled.hostValueInfoCode(), 7);
    EXPECT_EQ(band.used.hostValueInfoCode(), 0);
    EXPECT_EQ(owner.gainScale.hostValueInfoCode(), 0);
}

TEST(TarnIndexedValues, AnalyzerExternalSpectrumIsANumber) {
    ProcessorSideOwner owner;
    IndexedPluginParameter<int>& p = owner.analyzer.externalSpectrum;
    // Same class template as the shape, but without names the text is the bare whole number.
    EXPECT_FALSE(p.hasValueNames());
    EXPECT_TRUE(p.isNumeric());
    EXPECT_EQ(p.text(-1.0f), "-1");
    EXPECT_EQ(p.text(65536.0f), "65536");
    float v = 0;
    EXPECT_TRUE(p.parseText("12", v));
    EXPECT_EQ(v, 12.0f);
}

TEST(TarnTexts, Threshold) {
    ProcessorSideOwner owner;
    FloatPluginParameter& t = owner.bands[0].threshold;
    EXPECT_EQ(t.text(1.0f), "Auto");
    EXPECT_EQ(t.text(t.defaultValue()), "-20.0 dB");
    EXPECT_EQ(formatThresholdText(-0.1f), "-0.1 dB");
    // The limit to "Auto" lies between these two inputs: -0.1 dB is still a level, -0.09 dB is
    // not.
    EXPECT_EQ(formatThresholdText(-0.09f), "Auto");
    EXPECT_EQ(formatThresholdText(-180.0f), "-INF");
    // Breakpoints; single-precision arithmetic on values below 100 is good to 1e-4.
    const float stored[] = {0.0f, 0.1f, 0.2f, 1.0f};
    const float shown[] = {-90.0f, -72.0f, -48.0f, 0.0f};
    const char* texts[] = {"-90.0 dB", "-72.0 dB", "-48.0 dB", "Auto"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(t.plainFromValue(stored[i]), shown[i], 1e-4);
        EXPECT_NEAR(t.valueFromPlain(shown[i]), stored[i], 1e-6);
        EXPECT_EQ(t.text(stored[i]), texts[i]);
    }
    // The typed view (what the processor gets) is dB as well.
    EXPECT_NEAR(t.typedFromValue(t.defaultValue()), -20.0f, 1e-4);
    // The level next to "Auto" typed back stays a manual threshold, although
    // the mapping's rounding would carry -0.1 dB just above it.
    float v = 0;
    ASSERT_TRUE(t.parseText("-0.1 dB", v));
    EXPECT_EQ(t.text(v), "-0.1 dB");
    EXPECT_LE(t.typedFromValue(v), -0.1f);
    ASSERT_TRUE(t.parseText("auto", v));
    EXPECT_EQ(v, 1.0f);
    // Inputs outside 0..1 are held at the ends.
    EXPECT_EQ(thresholdWarp(-1.0f), 0.0f);
    EXPECT_EQ(thresholdWarp(2.0f), 1.0f);
    // The warp yields a fraction of the 90 dB span: 0.2 x 90 - 90 = -72 dB, the second breakpoint
    // above. The next line goes back from (-48 + 90) / 90 = 0.4667 to the stored 0.2.
    EXPECT_FLOAT_EQ(thresholdWarp(0.1f), 0.2f);
    EXPECT_FLOAT_EQ(thresholdUnwarp(0.46666667f), 0.2f);
}

TEST(TarnTexts, ThresholdMeterScale) {
    // Levels below -90 dB pass unchanged; the clamp in thresholdWarp() alone would lift -100 to
    // -90.
    EXPECT_EQ(warpThresholdMeterLevel(-100.0f), -100.0f);
    EXPECT_EQ(warpThresholdMeterLevel(-90.0f), -90.0f);
    // (db + 90) x 0.011111111 is one float ulp below 1 at 0 dB; 90 ulp(1) ~ 1e-5.
    EXPECT_NEAR(warpThresholdMeterLevel(0.0f), 0.0f, 1e-5);
    // (-81 + 90) / 90 = 0.1 is warped to 0.2, and 0.2 x 90 - 90 = -72 dB.
    EXPECT_NEAR(warpThresholdMeterLevel(-81.0f), -72.0f, 1e-4);
    EXPECT_NEAR(unwarpThresholdMeterLevel(-72.0f), -81.0f, 1e-4);
    EXPECT_EQ(unwarpThresholdMeterLevel(-120.0f), -120.0f);
}

TEST(TarnTexts, SlopeTextFunction) {
    struct Case {
        float order;
        const char* text;
    };
    // The input is a filter order. Up to 5 the text is 6 x (order + 1), so 0.25 gives 7.5. From
    // there the steps widen to 48, 72 and 96 for orders 6, 7 and 8, and orders in between are
    // interpolated: 6.5 gives 60. Just past 8 it is already "Brickwall".
    const Case cases[] = {{1.0f, "12 dB/oct"},  {8.0f, "96 dB/oct"},   {9.0f, "Brickwall"},
                          {8.02f, "Brickwall"}, {1.5f, "15.0 dB/oct"}, {-1.0f, "0 dB/oct"},
                          {5.0f, "36 dB/oct"},  {6.5f, "60 dB/oct"},   {0.25f, "7.5 dB/oct"}};
    for (const Case& c : cases) EXPECT_EQ(formatSlopeText(c.order), c.text) << c.order;
    // Takes dB per octave instead of an order; 100 is the number that stands for "Brickwall".
    EXPECT_EQ(formatSlopeParameterText(18.05f), "18 dB/oct");
    EXPECT_EQ(formatSlopeParameterText(100.0f), "Brickwall");
}

TEST(TarnTexts, SlopeParameterStoredValues) {
    ProcessorSideOwner owner;
    FloatPluginParameter& s = owner.bands[0].slope;
    const char* texts[11] = {"0 dB/oct",  "6 dB/oct",  "12 dB/oct", "18 dB/oct", "24 dB/oct", "30 dB/oct",
                             "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct", "Brickwall"};
    const float dbPerOctave[11] = {0, 6, 12, 18, 24, 30, 36, 48, 72, 96, 100};
    for (int v = 0; v <= 10; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(s.text(static_cast<float>(v)), texts[v]);
        EXPECT_NEAR(s.plainFromValue(static_cast<float>(v)), dbPerOctave[v], 1e-4);
        // Order units reach the filters.
        EXPECT_EQ(s.typedFromValue(static_cast<float>(v)), static_cast<float>(v - 1));
    }
    float v = 0;
    ASSERT_TRUE(s.parseText("BRICKWALL", v));
    EXPECT_EQ(v, 10.0f);
    ASSERT_TRUE(s.parseText("24 db/oct", v));
    EXPECT_EQ(s.text(v), "24 dB/oct");
    EXPECT_FALSE(s.parseText("24 dB", v)) << "not the slope's unit";
}

TEST(TarnTexts, QMappingAndPrefix) {
    ProcessorSideOwner owner;
    FloatPluginParameter& q = owner.bands[0].q;
    // pow in single precision: within one ulp.
    EXPECT_FLOAT_EQ(q.plainFromValue(0.0f), 0.025f);
    // The mapping is 0.025 x 1600^v. As 1600^0.5 = 40, the middle of the range is Q 1 and the top
    // is 40.
    EXPECT_EQ(q.plainFromValue(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(q.plainFromValue(1.0f), 40.0f);
    EXPECT_EQ(q.text(0.5f), "1.000");
    EXPECT_EQ(q.text(1.0f), "40.00"); // three significant decimals, one fewer per digit
    EXPECT_EQ(q.text(0.0f), "0.025");
    float v = 0;
    ASSERT_TRUE(q.parseText("Q: 2", v));
    // The inverse mapping: 0.13554251 is 1 / ln(1600), so Q 2 lands at 0.6931 x 0.13554 + 0.5 =
    // 0.594.
    EXPECT_NEAR(v, std::log(2.0f) * 0.13554251f + 0.5f, 1e-6);
    ASSERT_TRUE(q.parseText("Q:40", v));
    EXPECT_NEAR(v, 1.0f, 1e-6);
    ASSERT_TRUE(q.parseText("1", v));
    EXPECT_NEAR(v, 0.5f, 1e-6);
    // The prefix is optional, the number is not.
    EXPECT_FALSE(q.parseText("Q:", v));
}

TEST(TarnTexts, OutputLevel) {
    ProcessorSideOwner owner;
    FloatPluginParameter& level = owner.outputLevel;
    EXPECT_EQ(level.text(0.5f), "+18.00 dB");
    // The square law reaches a gain of 0 at the bottom, so this is silence and not 36 x -1 = -36
    // dB.
    EXPECT_EQ(level.text(-1.0f), "-INF dB");
    EXPECT_EQ(level.text(0.0f), "0.00 dB");
    EXPECT_EQ(level.text(1.0f), "+36.00 dB");
    // The typed view is the gain factor: the square law 0.1^2 x 2.0794094 =
    // 0.020794094, whose first seven decimals are 0.0207940 (about -33.64 dB).
    EXPECT_FLOAT_EQ(level.typedFromValue(-0.8f), 0.020794094f);
    EXPECT_NEAR(level.typedFromValue(-0.8f), 0.0207940f, 1e-7);
    // A straight 36 dB per unit would give -28.8 dB here; the square law falls faster.
    EXPECT_NEAR(level.plainFromValue(-0.8f), -33.6f, 0.05);
    // Both laws agree at this point: 36 x -0.6 = -21.6 dB, and 0.2^2 x 2.0794094 = 0.08318 is the
    // same level.
    EXPECT_NEAR(level.plainFromValue(-0.6f), -21.6f, 1e-3);
    float v = 0;
    ASSERT_TRUE(level.parseText("18 dB", v));
    EXPECT_NEAR(v, 0.5f, 1e-5);
}

TEST(TarnTexts, GainScaleInPercent) {
    ProcessorSideOwner owner;
    FloatPluginParameter& g = owner.gainScale;
    EXPECT_EQ(g.text(1.0f), "100.0%");
    EXPECT_EQ(g.text(2.0f), "200.0%");
    EXPECT_EQ(g.text(0.0f), "0.000%");
    EXPECT_EQ(g.typedFromValue(1.5f), 1.5f); // the bands get the factor
    float v = 0;
    ASSERT_TRUE(g.parseText("150%", v));
    EXPECT_FLOAT_EQ(v, 1.5f);
    EXPECT_EQ(percentFromValue(0.5f), 50.0f);
    EXPECT_EQ(percentToValue(50.0f), 0.5f);
}

TEST(TarnTexts, BandUnitsAndNamedValues) {
    ProcessorSideOwner owner;
    EQParameterSet& band = owner.bands[0];
    EXPECT_EQ(band.dynamicsAuto.text(1.0f), "Dynamics Auto");
    EXPECT_EQ(band.dynamicsAuto.text(0.0f), "Dynamics Manual");
    EXPECT_EQ(band.gain.text(6.0f), "+6.00 dB");
    // The attack value already is a percentage, so unlike the gain scale it is not multiplied by
    // 100 for display.
    EXPECT_EQ(band.attack.text(50.0f), "50.0%");
    // Each of the three tolerances is 1e-5 of its frequency, because a single fixed one would be
    // too strict at 20 kHz or too loose at 10 Hz.
    EXPECT_NEAR(band.frequency.plainFromValue(band.frequency.defaultValue()), 1000.0f, 0.01f);
    EXPECT_NEAR(band.sideChainHighFrequency.plainFromValue(band.sideChainHighFrequency.defaultValue()), 20000.0f, 0.2f);
    EXPECT_NEAR(band.sideChainLowFrequency.plainFromValue(band.sideChainLowFrequency.defaultValue()), 10.0f, 1e-4f);
    EXPECT_EQ(owner.soloGain.text(0.0f), "0.000");
    // Value 0 is the enabled state here, the reverse of the usual on/off number.
    EXPECT_EQ(owner.receiveMidi.text(0.0f), "Enabled");
}

TEST(TarnTexts, OutputPanFollowsThePanMode) {
    PluginSideOwner owner;
    EXPECT_EQ(owner.outputPan.text(0.0f), "Left: 0 dB / Right: 0 dB");
    // The sign picks the channel that is turned down. At 0.5 Left keeps a gain of 1 - 0.5, which
    // is 20 log10(0.5) = -6.02 dB, and Right stays untouched.
    EXPECT_EQ(owner.outputPan.text(0.5f), "Left: -6.02 dB / Right: 0 dB");
    owner.outputPanMode.setValue(1.0f, 0);
    // The same value now reads with other labels, so the text depends on the owner's current mode
    // as well as on the value passed in.
    EXPECT_EQ(owner.outputPan.text(0.5f), "Mid: -6.02 dB / Side: 0 dB");
    float v = 0;
    // The letter names the channel and the unsigned number is its cut: 10^(-6.02 / 20) = 0.50003,
    // so the pan is about -0.5, negative because Side is the second channel.
    ASSERT_TRUE(owner.outputPan.parseText("S 6.02", v));
    EXPECT_NEAR(v, -0.5f, 1e-3);
    owner.outputPanMode.setValue(0.0f, 0);
    EXPECT_EQ(owner.outputPan.text(-0.5f), "Left: 0 dB / Right: -6.02 dB");
}
