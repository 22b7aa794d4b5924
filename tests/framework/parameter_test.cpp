/*
 * Tests the way between text and parameter values for float, stepped and pan parameters, together
 * with clamping, change reports, listeners and shared texts. A float parameter has several views
 * of one number: the stored value, the typed value, the plain value in the shown unit and the
 * normalized 0 to 1 position. Parsing returns a stored-view value without setting the parameter,
 * and a refused text returns the current value. TestOwner creates and keeps the parameters and
 * logs each reported change, so the tests set a range, act, and then read the result or the log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/level_mapping.h"
#include "base/strings.h"
#include "framework/parameter_units.h"
#include "framework/plugin_parameter.h"
#include "test_owner.h"

using frameworktest::TestOwner;

namespace {

// The range comes before the value because setValue clamps to it. The default is the minimum, and
// the current value is given in the stored view. Callers keep several returned references in use
// while making more parameters, so the owner must not move those it already holds.
FloatPluginParameter& makeFloat(TestOwner& owner, float minimum, float maximum, const FloatPluginParameterUnit* unit,
                                float current) {
    auto& p = owner.make<FloatPluginParameter>("Test");
    p.setRange(minimum, maximum, minimum);
    p.setUnit(unit);
    p.setValue(current, 0);
    return p;
}

// The limits and the current value are in the stored view but the expected result is in plain
// units. For the exponential frequency a current value of 10 means 1024 Hz, while "2k" is expected
// as 2000.
struct ParseCase {
    const char* what;
    float minimum, maximum;
    const FloatPluginParameterUnit* unit;
    float current; // in the value view
    const char* text;
    bool parses;
    float plain; // expected plain result
};

} // namespace

// What users type, on parameters with the product's and the framework's units.
TEST(FloatParameterParse, TypedTexts) {
    const ParameterUnits& u = parameterUnits();
    // The exponential frequency stores log2 of the frequency, so the same 20 to 20000 Hz range
    // runs from about 4.32 to 14.29.
    const float log2of20 = std::log2(20.0f), log2of20k = std::log2(20000.0f);
    // Rules behind the less obvious rows: a percentage is a share of the range, so 50% of 20 to
    // 20020 is 20 + 10000 = 10020, but on a percent unit it is the number itself. A gain factor
    // becomes decibels, 20 * log10(2) = 6.02. A bare time takes the unit the current value is
    // shown in: at 1500 ms, shown in seconds, "2" means 2000 ms. If that reading falls outside the
    // range the other time unit is tried: "0.5" on a 1 ms minimum becomes 500 ms.
    const ParseCase cases[] = {
        {"decimal comma", 20, 20000, &u.linearFrequency, 1000, "1,5 kHz", true, 1500},
        {"k suffix", 20, 20000, &u.linearFrequency, 1000, "2k", true, 2000},
        {"k suffix upper case", 20, 20000, &u.linearFrequency, 1000, "2 KHZ", true, 2000},
        {"primary unit", 20, 20000, &u.linearFrequency, 1000, "  250 hz", true, 250},
        {"above the range", 20, 20000, &u.linearFrequency, 1000, "100000", true, 20000},
        {"below the range", 20, 20000, &u.linearFrequency, 1000, "5", true, 20},
        {"percent of the range", 0, 100, nullptr, 10, "50%", true, 50},
        {"percent of a Hz range", 20, 20020, &u.linearFrequency, 1000, "50%", true, 10020},
        {"percent on a percent unit", 0, 200, &u.percent, 10, "50%", true, 50},
        {"exponential frequency", log2of20, log2of20k, &u.exponentialFrequency, 10, "2k", true, 2000},
        {"positive number in a negative range", -30, 0, &u.decibels, -3, "6", true, -6},
        {"below a negative range", -30, 0, &u.decibels, -3, "-40", true, -30},
        {"gain factor", -30, 30, &u.decibels, 0, "2x", true, 6.0206f},
        {"gain factor star", -30, 30, &u.decibels, 0, "0.5*", true, -6.0206f},
        {"zero gain factor clamps", -30, 30, &u.decibels, 0, "0x", true, -30},
        {"dB suffix in another case", -30, 30, &u.decibels, 0, "-6 DB", true, -6},
        {"bare ms, value shown in sec", 1, 3000, &u.milliseconds, 1500, "2", true, 2000},
        {"bare ms, value shown in ms", 1, 3000, &u.milliseconds, 500, "2", true, 2},
        {"bare ms below the minimum", 1, 3000, &u.milliseconds, 500, "0.5", true, 500},
        {"seconds on a ms unit", 1, 3000, &u.milliseconds, 500, "1,5 Sec", true, 1500},
        {"bare sec above the maximum", 0.001f, 10, &u.seconds, 0.5f, "200", true, 0.2f},
        {"bare sec, value shown in ms", 0.001f, 10, &u.seconds, 0.5f, "5", true, 0.005f},
        {"bare sec, value shown in sec", 0.001f, 10, &u.seconds, 1, "5", true, 5},
        {"ms on a sec unit", 0.001f, 10, &u.seconds, 1, "300 ms", true, 0.3f},
        {"octaves", -4, 4, &u.pitchInterval, 0, "1 oct", true, 12},
        {"cents", -4, 4, &u.pitchInterval, 0, "50 cents", true, 0.5f},
        {"ratio suffix", 1, 100, &u.ratio, 2, "4:1", true, 4},
        {"slope suffix", 6, 96, &u.slope, 12, "24 dB/oct", true, 24},
        {"unknown suffix", 20, 20000, &u.linearFrequency, 1000, "5 parsecs", false, 0},
        {"no number", 20, 20000, &u.linearFrequency, 1000, "loud", false, 0},
        {"empty", 20, 20000, &u.linearFrequency, 1000, "", false, 0},
        {"no unit, foreign suffix", 0, 10, nullptr, 1, "5 abc", false, 0},
        {"hexadecimal is no number", 0, 10, nullptr, 1, "0x1A", false, 0},
        {"infinity is no number", -30, 30, &u.decibels, 0, "inf", false, 0},
    };
    for (const ParseCase& c : cases) {
        // A fresh owner per row keeps one case's parameter from affecting the next.
        TestOwner owner;
        FloatPluginParameter& p = makeFloat(owner, c.minimum, c.maximum, c.unit, c.current);
        // Guards the table itself: a current value outside its range would be clamped, and the row
        // would then test something else.
        ASSERT_FLOAT_EQ(p.value(), c.current) << c.what;
        // Lies outside the ranges in the table, so a result that was never written shows up in
        // both branches below.
        float result = -12345.0f;
        EXPECT_EQ(p.parseText(c.text, result), c.parses) << c.what;
        if (c.parses) {
            // The comparison is in plain units, so "1 oct" is checked as 12 semitones though the
            // stored result is 1. The tolerance is mostly relative because a stored exponent near
            // 11 moves in steps that shift 2000 Hz by about 0.0013; the constant part covers
            // results near zero.
            EXPECT_NEAR(p.plainFromValue(result), c.plain, std::fabs(c.plain) * 4e-6f + 1e-6f) << c.what;
        } else {
            EXPECT_FLOAT_EQ(result, c.current) << c.what << ": a refused text leaves the current value";
        }
        EXPECT_FLOAT_EQ(p.value(), c.current) << c.what << ": parsing never sets the parameter";
    }
}

// Note names give 2^f Hz on either frequency unit, clamped to the range like
// any typed number.
TEST(FloatParameterParse, NoteNames) {
    const ParameterUnits& u = parameterUnits();
    // log2(440) is taken as the float 8.78136, within 5e-8 of the true value.
    const float tolerance = 440.0f * 4e-7f;
    TestOwner owner;
    FloatPluginParameter& linear = makeFloat(owner, 20, 20000, &u.linearFrequency, 1000);
    FloatPluginParameter& exponential =
        makeFloat(owner, std::log2(20.0f), std::log2(20000.0f), &u.exponentialFrequency, 10);
    // Its range starts above 440 Hz, so A4 has to be clamped up to 1000.
    FloatPluginParameter& narrow = makeFloat(owner, 1000, 2000, &u.linearFrequency, 1500);
    float v;
    ASSERT_TRUE(linear.parseText("A4", v));
    EXPECT_NEAR(v, 440.0f, tolerance);
    ASSERT_TRUE(exponential.parseText("A4", v));
    EXPECT_NEAR(exponential.plainFromValue(v), 440.0f, tolerance);
    ASSERT_TRUE(narrow.parseText("A4", v));
    EXPECT_FLOAT_EQ(v, 1000.0f) << "a note below the range gives the minimum";
    ASSERT_TRUE(linear.parseText("A5", v));
    // One octave up doubles the frequency, and doubling the tolerance keeps the same relative
    // precision.
    EXPECT_NEAR(v, 880.0f, 2 * tolerance);
    // H is not accepted as a note letter.
    EXPECT_FALSE(linear.parseText("H4", v));
}

// A note far above the range is clamped; one whose frequency is beyond any
// number is refused and leaves the current value.
TEST(FloatParameterParse, FarNotesAreClampedOrRefused) {
    const ParameterUnits& u = parameterUnits();
    TestOwner owner;
    FloatPluginParameter& linear = makeFloat(owner, 20, 20000, &u.linearFrequency, 1000);
    FloatPluginParameter& exponential =
        makeFloat(owner, std::log2(20.0f), std::log2(20000.0f), &u.exponentialFrequency, 10);
    FloatPluginParameter& withZero = makeFloat(owner, -6, std::log2(20000.0f), &u.exponentialFrequencyWithZero, 10);
    float v = 0;
    // A20 is 16 octaves above A4, 440 * 65536 Hz. That still fits a float, so it is clamped
    // instead of refused.
    ASSERT_TRUE(linear.parseText("A20", v)) << "28.8 MHz";
    EXPECT_FLOAT_EQ(v, 20000.0f);
    ASSERT_TRUE(exponential.parseText("A20", v));
    EXPECT_FLOAT_EQ(v, exponential.maximum());
    ASSERT_TRUE(withZero.parseText("A20", v));
    EXPECT_FLOAT_EQ(v, withZero.maximum());
    // log2(8.18) is about 3.03, below the range's start at log2(20), about 4.32.
    ASSERT_TRUE(exponential.parseText("C-1", v)) << "8.18 Hz";
    EXPECT_FLOAT_EQ(v, exponential.minimum());

    // C200 would be near 2^204 Hz, beyond the float limit of 2^128. In the second text the number
    // after the note exceeds a float, in the third even a double, and the last has an octave of a
    // million.
    const std::string refused[] = {"C200", "A4 " + std::string(40, '9'), "A4 1" + std::string(400, '0'), "C#1000000"};
    for (FloatPluginParameter* p : {&linear, &exponential, &withZero}) {
        for (const std::string& text : refused) {
            // Reset for each text, so a value left from an earlier parse cannot pass for the
            // current value.
            v = -12345.0f;
            // Only the first 12 characters are printed because one of the texts is over 400
            // characters long.
            EXPECT_FALSE(p->parseText(text, v)) << text.substr(0, 12);
            EXPECT_FLOAT_EQ(v, p->value()) << text.substr(0, 12);
        }
    }
    EXPECT_FLOAT_EQ(linear.value(), 1000.0f);
}

// A number written out without exponent that is too small for a double is
// zero, not infinity.
TEST(FloatParameterParse, TinyNumberWithoutExponent) {
    TestOwner owner;
    // Zero lies inside this range and differs from both ends and from the current 0.5. A tiny
    // number misread as infinity would show as 1, and a refused one as 0.5.
    FloatPluginParameter& p = makeFloat(owner, -1, 1, nullptr, 0.5f);
    const std::string tiny = "0." + std::string(400, '0') + "1";
    float v = -12345.0f;
    ASSERT_TRUE(p.parseText(tiny, v));
    EXPECT_EQ(v, 0.0f);
    ASSERT_TRUE(p.parseText("-" + tiny, v));
    EXPECT_EQ(v, 0.0f);
    // The written zeros outweigh the exponent: 400 - 10 leaves 1e390, which is clamped to the
    // maximum. Judging by the sign of the exponent alone would give zero.
    ASSERT_TRUE(p.parseText("1" + std::string(400, '0') + "e-10", v)) << "1e390 is large whatever its exponent";
    EXPECT_EQ(v, 1.0f);
}

// Every text a level shows can be typed back, "-INF dB" included, in any
// letter case and with or without its unit.
TEST(FloatParameterParse, MinusInfinityAtTheFloor) {
    const ParameterUnits& u = parameterUnits();
    TestOwner owner;
    FloatPluginParameter& gain = makeFloat(owner, -180, 30, &u.decibels, 0);
    FloatPluginParameter& truePeak = makeFloat(owner, -180, 0, &u.truePeakDecibels, -1);
    // The output level: fader law from the value to an amplitude, shown in dB.
    FloatPluginParameter& fader = owner.make<FloatPluginParameter>("Output");
    fader.setRange(-1.0f, 1.0f, 0.0f);
    // Showing a value runs it through valueCurve to an amplitude and then plainCurve to decibels.
    // Typed text goes back in the reverse order, decibelsToGain first and outputLevelUnwarp
    // second, so each curve needs its inverse here.
    fader.display.valueCurve = outputLevelWarp;
    fader.display.valueCurveInverse = outputLevelUnwarp;
    fader.display.plainCurve = gainToDecibels;
    fader.display.plainCurveInverse = decibelsToGain;
    fader.setUnit(&u.decibels);
    fader.setValue(0.5f, 0);

    // First confirms that the bottom of each range really shows as minus infinity; reading it back
    // would prove little otherwise.
    ASSERT_EQ(gain.text(-180.0f), "-INF dB");
    ASSERT_EQ(truePeak.text(-180.0f), "-INF dBTP");
    ASSERT_EQ(fader.text(-1.0f), "-INF dB");
    for (const char* text : {"-INF dB", "-inf", "  -Inf DB", "-INF"}) {
        float v = 0;
        ASSERT_TRUE(gain.parseText(text, v)) << text;
        // Compared exactly, because the floor must come back as the end of the range itself and
        // not as a large negative number close to it.
        EXPECT_EQ(v, -180.0f) << text;
        ASSERT_TRUE(fader.parseText(text, v)) << text;
        EXPECT_EQ(v, -1.0f) << text << ": the bottom of the fader, exactly";
    }
    float v = 0;
    ASSERT_TRUE(truePeak.parseText("-inf dBTP", v));
    EXPECT_EQ(v, -180.0f);

    // The word needs a directly attached minus sign, must end after INF, and may be followed only
    // by the parameter's own unit. A gain factor's "x" and a spelled-out "infinity" are refused
    // too.
    for (const char* text : {"-INF Hz", "-INF x", "-infinity", "- INF", "--INF", "inf"}) {
        v = -12345.0f;
        EXPECT_FALSE(gain.parseText(text, v)) << text;
        EXPECT_FLOAT_EQ(v, 0.0f) << text;
    }

    // Texts across the travel read back to the same text.
    for (float value : {-180.0f, -179.95f, -179.8f, -60.0f, 0.0f, 12.5f, 30.0f}) {
        // Compares texts, not values, since showing a value rounds it: -179.95 appears as "-INF
        // dB" and reads back as -180, which shows the same text.
        ASSERT_TRUE(gain.parseText(gain.text(value), v)) << gain.text(value);
        EXPECT_EQ(gain.text(v), gain.text(value));
    }
    for (float value : {-1.0f, -0.99f, -0.6f, 0.0f, 1.0f}) {
        // The same round trip through the fader's curves, where typed decibels must find their way
        // back to a position between -1 and 1.
        ASSERT_TRUE(fader.parseText(fader.text(value), v)) << fader.text(value);
        EXPECT_EQ(fader.text(v), fader.text(value));
    }
}

namespace {
// A text function that writes its own unit word, and words at both ends.
std::string stepsText(float plain) {
    if (plain <= 0.0f) return "Off";
    if (plain >= 10.0f) return "Open";
    return formatNumber(plain, "%.1f") + " steps";
}
} // namespace

// What such a text function shows reads back: its words as the ends of the
// range, its unit word after a number.
TEST(FloatParameterParse, TextFunctionWordsAndUnit) {
    TestOwner owner;
    FloatPluginParameter& p = makeFloat(owner, 0, 10, nullptr, 5);
    p.display.customFormatter = stepsText;
    // The unit word is stated separately because the formatter returns finished text; the parser
    // needs it to split "2.5 steps" into number and unit.
    p.display.formatterUnitText = "steps";
    ASSERT_EQ(p.text(10.0f), "Open");
    ASSERT_EQ(p.text(2.5f), "2.5 steps");
    // Words must match whole, ignoring case and surrounding spaces, so "Opened" and "Off 2" fail.
    // The unit may be left out but not cut short, and a comma works as the decimal sign here too.
    const struct {
        const char* text;
        bool parses;
        float value;
    } cases[] = {
        {"Open", true, 10},        {" open ", true, 10}, {"OFF", true, 0},       {"2.5 steps", true, 2.5f},
        {"2,5 STEPS", true, 2.5f}, {"2.5", true, 2.5f},  {"2.5 step", false, 0}, {"2.5 Hz", false, 0},
        {"Opened", false, 0},      {"Off 2", false, 0},  {"Half", false, 0},
    };
    for (const auto& c : cases) {
        // Lies outside the range, so an unwritten result cannot match an expected one.
        float v = -1;
        ASSERT_EQ(p.parseText(c.text, v), c.parses) << c.text;
        if (c.parses) { EXPECT_EQ(v, c.value) << c.text; }
    }
}

TEST(FloatParameterParse, PrefixIsSkipped) {
    TestOwner owner;
    FloatPluginParameter& p = makeFloat(owner, 0, 10, nullptr, 1);
    // The prefix is optional in typed text: the first parse has it after a leading space, the
    // second leaves it out.
    p.display.prefix.assign("Q");
    float v;
    ASSERT_TRUE(p.parseText(" Q 2.5", v));
    EXPECT_FLOAT_EQ(v, 2.5f);
    ASSERT_TRUE(p.parseText("3", v));
    EXPECT_FLOAT_EQ(v, 3.0f);
}

// The value is in the stored view, as the limits are, and the text is what its unit makes of it:
// the exponential 10 shows as "1024.0 Hz".
struct TextCase {
    const char* what;
    float minimum, maximum;
    const FloatPluginParameterUnit* unit;
    float value;
    const char* text;
};

TEST(FloatParameterText, UnitTexts) {
    const ParameterUnits& u = parameterUnits();
    // Frequencies lose a decimal at 100, 1000 and 10000, which keeps five digits on display. Times
    // change unit by size: 1500 ms shows in seconds and 0.25 sec in milliseconds. A plus sign
    // appears on positive decibels but not on zero, and values just above -180 dB already show as
    // minus infinity.
    const TextCase cases[] = {
        {"Hz below 100", 20, 20000, &u.linearFrequency, 20, "20.000 Hz"},
        {"Hz below 1000", 20, 20000, &u.linearFrequency, 440, "440.00 Hz"},
        {"Hz below 10000", 20, 20000, &u.linearFrequency, 1000, "1000.0 Hz"},
        {"Hz from 10000", 20, 20000, &u.linearFrequency, 12000, "12000 Hz"},
        {"exponential frequency", 4, 15, &u.exponentialFrequency, 10, "1024.0 Hz"},
        {"dB zero has no sign", -30, 30, &u.decibels, 0, "0.00 dB"},
        {"dB positive", -30, 30, &u.decibels, 6.0206f, "+6.02 dB"},
        {"dB negative", -30, 30, &u.decibels, -12.5f, "-12.50 dB"},
        {"dB floor", -180, 30, &u.decibels, -180, "-INF dB"},
        {"dB just below the floor", -180, 30, &u.decibels, -179.95f, "-INF dB"},
        {"true-peak dB", -30, 0, &u.truePeakDecibels, -1, "-1.00 dBTP"},
        {"dB range", -30, 30, &u.decibelRange, -12.5f, "-12.50 dB"},
        {"percent", 0, 100, &u.percent, 50, "50.0%"},
        {"small percent", 0, 100, &u.percent, 5, "5.00%"},
        {"full percent", 0, 100, &u.percent, 100, "100%"},
        {"ratio", 1, 100, &u.ratio, 4, "4.00:1"},
        {"milliseconds", 1, 3000, &u.milliseconds, 999.9f, "999.9 ms"},
        {"milliseconds in seconds", 1, 3000, &u.milliseconds, 1500, "1.500 sec"},
        {"seconds in milliseconds", 0.001f, 10, &u.seconds, 0.25f, "250.0 ms"},
        {"seconds", 0.001f, 10, &u.seconds, 2, "2.000 sec"},
        {"pitch interval in semitones", -4, 4, &u.pitchInterval, 1, "12.000 semitones"},
        {"slope", 6, 96, &u.slope, 12, "12.0 dB/oct"},
        {"no unit", 0, 1, nullptr, 0.5f, "0.500"},
    };
    for (const TextCase& c : cases) {
        TestOwner owner;
        // The parameter itself stays at its minimum, so the result must come from the value passed
        // to text and not from the current one.
        FloatPluginParameter& p = makeFloat(owner, c.minimum, c.maximum, c.unit, c.minimum);
        EXPECT_EQ(p.text(c.value), c.text) << c.what;
    }
}

TEST(FloatParameterText, LimitCutsAndZeroMeansNoLimit) {
    TestOwner owner;
    FloatPluginParameter& p = makeFloat(owner, 20, 20000, &parameterUnits().linearFrequency, 20);
    // The limit counts characters and simply cuts: the first five of "440.00 Hz" are "440.0".
    EXPECT_EQ(p.textWithLimit(440, 5), "440.0");
    EXPECT_EQ(p.textWithLimit(440, 0), "440.00 Hz");
}

TEST(FloatParameter, SetValueClampsAndReportsRealChanges) {
    TestOwner owner;
    // Takes index 0, so the index 1 reported below cannot be a forgotten zero.
    owner.addFloatParameters(1);
    FloatPluginParameter& p = owner.make<FloatPluginParameter>("Level");
    p.setRange(0.0f, 1.0f, 0.0f);
    ASSERT_EQ(p.index, 1);

    // The tiny step is dropped altogether: the owner hears nothing and the stored value stays at
    // 0.
    p.setValue(1.1920929e-7f, 1);
    EXPECT_TRUE(owner.changes.empty()) << "a change of 2^-23 is no change";
    EXPECT_FLOAT_EQ(p.value(), 0.0f);

    // The owner receives the clamped 1, not the 2 that was passed in.
    p.setValue(2.0f, 1);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].index, 1);
    EXPECT_FLOAT_EQ(owner.changes[0].value, 1.0f);
    EXPECT_EQ(owner.changes[0].flags, 1);

    // Comparisons with NaN are false, so ordinary limit checks can let it through; it needs a rule
    // of its own. The fall from 1 to 0 is the second change in the log.
    p.setValue(std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_FLOAT_EQ(p.value(), 0.0f) << "not a number becomes the minimum";
    // Clamps to 0, which is already the value, so the log stays at two entries.
    p.setValue(-5.0f, 0);
    EXPECT_EQ(owner.changes.size(), 2u);
}

TEST(FloatParameter, ViewsAndListeners) {
    // Keeps both what it is told and by whom, so the test can check the view of the number and the
    // sender.
    struct Recorder : ParameterValueListener<float> {
        void valueChanged(float typed, AbstractPluginParameter* p) override { received.push_back({typed, p}); }
        std::vector<std::pair<float, AbstractPluginParameter*>> received;
    } recorder;

    TestOwner owner;
    FloatPluginParameter& p = owner.make<FloatPluginParameter>("Mix");
    p.setRange(0.0f, 1.0f, 0.0f);
    // Maps the stored 0 to 1 linearly onto 20 to 40, so 0.5 becomes 20 + 0.5 * 20 = 30. The
    // normalized position still follows the stored range.
    p.setDisplayRange(20.0f, 40.0f);
    EXPECT_FLOAT_EQ(p.typedFromValue(0.5f), 30.0f);
    EXPECT_FLOAT_EQ(p.plainFromValue(0.5f), 30.0f);
    EXPECT_FLOAT_EQ(p.valueFromTyped(30.0f), 0.5f);
    EXPECT_FLOAT_EQ(p.valueFromPlain(40.0f), 1.0f);
    EXPECT_FLOAT_EQ(p.normalizedFromValue(0.25f), 0.25f);

    p.addListener(&recorder);
    // The argument is in the stored view, but listeners get the typed one: 20 + 0.25 * 20 = 25.
    p.notifyListeners(0.25f);
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_FLOAT_EQ(recorder.received[0].first, 25.0f);
    EXPECT_EQ(recorder.received[0].second, &p);
}

TEST(FloatParameter, RescaleRelative) {
    TestOwner owner;
    FloatPluginParameter& p = makeFloat(owner, -100, 100, nullptr, 0);
    // The lead goes from 4 to 8, a factor of 2, so 2 becomes 4. Starting from zero there is no
    // factor to form, so the lead's difference of 8 is added instead: 2 + 8 = 10.
    EXPECT_FLOAT_EQ(p.rescaleRelative(2.0f, 4.0f, 8.0f), 4.0f) << "proportional in plain units";
    EXPECT_FLOAT_EQ(p.rescaleRelative(2.0f, 0.0f, 8.0f), 10.0f) << "additive when the lead starts at zero";
}

// ---- stepped parameters

TEST(IndexedParameter, NamesExactFirstThenIgnoringCase) {
    TestOwner owner;
    auto& p = owner.make<IndexedPluginParameter<int>>("Mode");
    p.setRange(0, 2, 0);
    // A name's place in the list is its index. "Left" and "left" differ only in case, which makes
    // the search order visible.
    p.setValueNames("Left,left,Right");
    float v;
    ASSERT_TRUE(p.parseText("left", v));
    EXPECT_FLOAT_EQ(v, 1.0f) << "an exact match wins over an earlier match ignoring case";
    ASSERT_TRUE(p.parseText("RIGHT", v));
    EXPECT_FLOAT_EQ(v, 2.0f);
    // With names set, a typed number is still taken as an index.
    ASSERT_TRUE(p.parseText("1", v));
    EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_EQ(p.text(2.0f), "Right");
    EXPECT_TRUE(p.hasValueNames());
    EXPECT_FALSE(p.isNumeric());
}

TEST(IndexedParameter, RefusedTextsKeepTheCurrentIndex) {
    TestOwner owner;
    auto& p = owner.make<IndexedPluginParameter<bool>>("Enable");
    p.setValueNames("Disabled,Enabled");
    p.setValue(1.0f, 0);
    float v = -1.0f;
    ASSERT_TRUE(p.parseText("enabled", v));
    EXPECT_FLOAT_EQ(v, 1.0f);
    // Numbers outside the two indices are refused, not clamped as on a float parameter. A word
    // that is not in the list, and empty text, are refused as well.
    for (const char* text : {"7", "-1", "on", ""}) {
        v = -1.0f;
        EXPECT_FALSE(p.parseText(text, v)) << text;
        EXPECT_FLOAT_EQ(v, 1.0f) << text;
    }
}

// The gaps between the raw values are uneven, so neither an index nor a straight-line formula
// could pass for the table lookup.
enum class Colour : int32_t { Red = 10, Green = 20, Blue = 40 };

TEST(IndexedParameter, RawTableMapsRawValuesAndIndices) {
    static const int32_t table[] = {10, 20, 40};
    struct Recorder : ParameterValueListener<Colour> {
        void valueChanged(Colour c, AbstractPluginParameter*) override { received.push_back(c); }
        std::vector<Colour> received;
    } recorder;

    TestOwner owner;
    auto& p = owner.make<IndexedPluginParameter<Colour>>("Colour");
    // The limits are indices but the default is a raw value. It is given before the table is
    // attached and still reads as index 1 below, so setRange cannot be the place where it is
    // looked up.
    p.setRange(0, 2, 20);
    // Only a pointer and a count are handed over, so the array has to live as long as the
    // parameter uses it.
    p.rawTable = table;
    p.rawTableCount = 3;
    EXPECT_FLOAT_EQ(p.defaultValue(), 1.0f);
    float v;
    ASSERT_TRUE(p.parseText("40", v));
    EXPECT_FLOAT_EQ(v, 2.0f);
    ASSERT_TRUE(p.parseText("30", v)) << "a raw value missing from the table reads as the table's first index";
    EXPECT_FLOAT_EQ(v, 0.0f);
    // Without names the text shows the raw value behind index 2, not the index, which matches what
    // parsing accepts.
    EXPECT_EQ(p.text(2.0f), "40");
    EXPECT_FLOAT_EQ(p.typedFromValue(1.0f), 20.0f);
    EXPECT_FLOAT_EQ(p.valueFromTyped(40.0f), 2.0f);

    // Callers use the enum, while the parameter stores its index: Blue is raw 40, index 2.
    EXPECT_EQ(p.setTypedValue(Colour::Blue), Colour::Blue);
    EXPECT_EQ(p.typedValue(), Colour::Blue);
    EXPECT_FLOAT_EQ(p.value(), 2.0f);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_FLOAT_EQ(owner.changes[0].value, 2.0f) << "the owner receives the index";

    p.addListener(&recorder);
    // Passes index 1, which the table turns into raw 20 before the listener sees it.
    p.notifyListeners(1.0f);
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(recorder.received[0], Colour::Green);
}

TEST(IndexedParameter, SetValueTakesTheClampedIntegerPart) {
    TestOwner owner;
    auto& p = owner.make<IndexedPluginParameter<int>>("Steps");
    p.setRange(0, 4, 0);
    // The fraction is dropped, not rounded: 1.7 becomes 1.
    p.setValue(1.7f, 0);
    EXPECT_FLOAT_EQ(p.value(), 1.0f);
    p.setValue(1.2f, 0);
    EXPECT_EQ(owner.changes.size(), 1u) << "the same index reports nothing";
    p.setValue(99.0f, 0);
    EXPECT_FLOAT_EQ(p.value(), 4.0f);
    // Converting NaN to an integer is undefined in C++, so it must be caught before the fraction
    // is dropped.
    p.setValue(std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_FLOAT_EQ(p.value(), 0.0f);
}

TEST(IndexedParameter, NormalizedMapping) {
    TestOwner owner;
    auto& p = owner.make<IndexedPluginParameter<int>>("Steps");
    p.setRange(0, 4, 0);
    // Five indices span four steps, and the position is rounded to the nearest with halves going
    // up: 0.125 * 4 = 0.5 gives 1 and 0.874 * 4 = 3.496 gives 3. Rounding halves to even would
    // fail the 0.125 case. Positions outside 0 to 1 are clamped.
    const std::pair<float, float> cases[] = {{0.1f, 0}, {0.125f, 1}, {0.874f, 3}, {0.875f, 4},
                                             {1.0f, 4}, {-0.5f, 0},  {7.0f, 4}};
    for (auto [n, index] : cases) EXPECT_FLOAT_EQ(p.valueFromNormalized(n), index) << n;
    EXPECT_FLOAT_EQ(p.normalizedFromValue(3.0f), 0.75f);

    auto& shifted = owner.make<IndexedPluginParameter<int>>("Shifted");
    // The minimum has to be added and removed again: 2 + 0.5 * 4 = 4, and (3 - 2) / 4 = 0.25.
    shifted.setRange(2, 6, 2);
    EXPECT_FLOAT_EQ(shifted.valueFromNormalized(0.5f), 4.0f);
    EXPECT_FLOAT_EQ(shifted.normalizedFromValue(3.0f), 0.25f);
}

TEST(IndexedParameter, KeyRangesSplitTheIndexRange) {
    TestOwner owner;
    auto& p = owner.make<IndexedPluginParameter<int>>("Keyed");
    p.setRange(0, 10, 0);
    // Each entry pairs the last index of a range with its key; a range starts after the previous
    // entry's limit. The last range needs no entry and runs to the maximum.
    p.keyRanges = {{4, 0}, {7, 1}};
    // key 0: (0, 4]; key 1: (4, 7]; key 2: (7, 10].
    EXPECT_FLOAT_EQ(p.normalizedFromValueForKey(2.0f, 0), 0.5f);
    // Index 5 is one step into a range of three: (5 - 4) / (7 - 4).
    EXPECT_FLOAT_EQ(p.normalizedFromValueForKey(5.0f, 1), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(p.normalizedFromValueForKey(4.0f, 1), 0.0f) << "the lower limit belongs to the previous range";
    // An index outside the key's range gives 0, even when it lies above the range.
    EXPECT_FLOAT_EQ(p.normalizedFromValueForKey(8.0f, 1), 0.0f);
    EXPECT_FLOAT_EQ(p.normalizedFromValueForKey(10.0f, 2), 1.0f);

    float v;
    EXPECT_TRUE(p.valueFromNormalizedForKey(0.0f, 0, v));
    EXPECT_FLOAT_EQ(v, 0.0f);
    // Position 0 of key 1 is index 4, which key 0 already owns. The call returns false but still
    // writes that index. Key 0 has no range before it, so its position 0 is valid above.
    EXPECT_FALSE(p.valueFromNormalizedForKey(0.0f, 1, v)) << "would fall on the previous range's limit";
    EXPECT_FLOAT_EQ(v, 4.0f);
    // 4 + 0.6 * 3 = 5.8, rounded to 6.
    EXPECT_TRUE(p.valueFromNormalizedForKey(0.6f, 1, v));
    EXPECT_FLOAT_EQ(v, 6.0f);
    EXPECT_TRUE(p.valueFromNormalizedForKey(1.0f, 2, v));
    EXPECT_FLOAT_EQ(v, 10.0f);
    EXPECT_EQ(p.limitForKey(1), 7);
    // A key without an entry has no limit to report, so the answer is -1.
    EXPECT_EQ(p.limitForKey(5), -1);

    auto& plain = owner.make<IndexedPluginParameter<int>>("Plain");
    plain.setRange(0, 4, 0);
    EXPECT_TRUE(plain.valueFromNormalizedForKey(0.125f, 3, v));
    EXPECT_FLOAT_EQ(v, 1.0f) << "without key ranges the key is ignored";
}

TEST(IndexedParameter, TextWithLimitShortensLabels) {
    TestOwner owner;
    auto& p = owner.make<IndexedPluginParameter<int>>("Shape");
    p.setRange(0, 1, 0);
    p.setValueNames("Low Shelf,Bell");
    // A label of several words that is too long shrinks to its initials; a limit of 0 keeps it
    // whole.
    EXPECT_EQ(p.textWithLimit(0.0f, 4), "LS");
    EXPECT_EQ(p.textWithLimit(0.0f, 0), "Low Shelf");
    auto& numbers = owner.make<IndexedPluginParameter<int>>("Count");
    // No names are set here, so the text is the number itself and the parameter counts as numeric.
    numbers.setRange(-5, 5, 0);
    EXPECT_EQ(numbers.text(-3.0f), "-3");
    EXPECT_TRUE(numbers.isNumeric());
}

// ---- pan

TEST(StereoPanParameter, Texts) {
    TestOwner owner;
    auto& p = owner.make<StereoPanParameter>("Pan");
    EXPECT_EQ(p.text(0.0f), "Left: 0 dB / Right: 0 dB");
    // A positive pan lowers the left side to a gain of 1 - 0.5, and 20 * log10(0.5) is -6.02 dB; a
    // negative pan lowers the right side. At 1 the gain is zero, which shows as minus infinity.
    EXPECT_EQ(p.text(0.5f), "Left: -6.02 dB / Right: 0 dB");
    EXPECT_EQ(p.text(-0.5f), "Left: 0 dB / Right: -6.02 dB");
    EXPECT_EQ(p.text(1.0f), "Left: -INF dB / Right: 0 dB");
    // Changes only the channel names: Mid takes the place of Left and Side that of Right.
    p.midSide = 1;
    EXPECT_EQ(p.text(0.5f), "Mid: -6.02 dB / Side: 0 dB");
    p.midSide = 0;

    EXPECT_EQ(p.textWithLimit(0.0f, 6), "0/0");
    // The short form with both sides has 11 characters and fits 12. With room for 8 only the
    // attenuated side is kept, since the other is at 0 dB anyway.
    EXPECT_EQ(p.textWithLimit(0.5f, 12), "L:-6.02/R:0");
    EXPECT_EQ(p.textWithLimit(0.5f, 8), "L:-6.02");
    EXPECT_EQ(p.textWithLimit(-0.5f, 8), "R:-6.02");
    EXPECT_EQ(p.textWithLimit(0.5f, 0), "Left: -6.02 dB / Right: 0 dB");
}

TEST(StereoPanParameter, Parsing) {
    TestOwner owner;
    auto& p = owner.make<StereoPanParameter>("Pan");
    // The reverse of the text's formula: 6.02 dB is a gain of about 0.5, so the pan is about 0.5.
    // The caller adds the sign, negative for the right side.
    const auto attenuation = [](double db) { return static_cast<float>(1.0 - std::pow(10.0, -db / 20.0)); };
    float v;
    ASSERT_TRUE(p.parseText("Left: -6.02 dB / Right: 0 dB", v));
    EXPECT_FLOAT_EQ(v, attenuation(6.02));
    ASSERT_TRUE(p.parseText("L:0/R:-6", v));
    EXPECT_FLOAT_EQ(v, -attenuation(6.0));
    // A lower-case letter is enough, and an attenuation may be typed without its minus sign.
    ASSERT_TRUE(p.parseText("r 6", v));
    EXPECT_FLOAT_EQ(v, -attenuation(6.0));
    ASSERT_TRUE(p.parseText("Left: 0 dB / Right: 0 dB", v));
    EXPECT_FLOAT_EQ(v, 0.0f);
    ASSERT_TRUE(p.parseText("0,25", v)) << "a number alone is a plain pan value";
    EXPECT_FLOAT_EQ(v, 0.25f);
    // One pan value can lower only one side, so a text that lowers both has no value to return.
    EXPECT_FALSE(p.parseText("L6/R6", v)) << "both sides attenuated";
    EXPECT_FALSE(p.parseText("Mid 3", v)) << "the letter must name a channel of the current naming";
    // A channel name needs a number after it, also when it is the second of two.
    EXPECT_FALSE(p.parseText("Left", v));
    EXPECT_FALSE(p.parseText("L3/R", v));
    p.midSide = 1;
    ASSERT_TRUE(p.parseText("Mid 3", v));
    EXPECT_FLOAT_EQ(v, attenuation(3.0));
}

// The "-INF dB" side of a pan at either end reads back, in every shortened form.
TEST(StereoPanParameter, InfiniteAttenuationReadsBack) {
    TestOwner owner;
    auto& p = owner.make<StereoPanParameter>("Pan");
    // Runs both namings, five positions and four lengths, so each shortened form has to be
    // readable on its own.
    for (int midSide : {0, 1}) {
        p.midSide = midSide;
        for (float value : {1.0f, -1.0f, 0.5f, -0.25f, 0.0f}) {
            for (int budget : {0, 12, 8, 6}) {
                const std::string text = p.textWithLimit(value, budget);
                float v = -12345.0f;
                ASSERT_TRUE(p.parseText(text, v)) << text;
                // The text is compared because a shown -6.02 does not give back exactly 0.5.
                EXPECT_EQ(p.textWithLimit(v, budget), text);
                // The two ends must return exactly, since minus infinity involves no rounding.
                if (std::fabs(value) == 1.0f) { EXPECT_EQ(v, value) << text; }
            }
        }
    }
    p.midSide = 0;
    ASSERT_EQ(p.text(-1.0f), "Left: 0 dB / Right: -INF dB");
    float v = 0;
    ASSERT_TRUE(p.parseText("left -inf", v));
    EXPECT_EQ(v, 1.0f);
    ASSERT_TRUE(p.parseText("R: -Inf dB", v));
    EXPECT_EQ(v, -1.0f);
    // Without a channel letter the text is read as a number, so it means the bottom of the range,
    // -1, the same as a fully lowered right side.
    ASSERT_TRUE(p.parseText("-INF", v)) << "a plain number at the floor of the range";
    EXPECT_EQ(v, -1.0f);
    EXPECT_FALSE(p.parseText("L -INF / R -INF", v)) << "both sides attenuated";
}

// Help texts and value names are kept once per process: parameters of two
// instances, set up on two threads at once, read the same text storage.
TEST(SharedParameterTexts, InstancesOnTwoThreadsShareOneCopy) {
    constexpr int kPerThread = 200;
    const std::string help = "Sets how much the band boosts or cuts.\n\nAlso reachable by dragging.";
    const std::string list = "Off,Slow,Fast";
    // The owner keeps the parameters alive; the vector only remembers where they are, in creation
    // order.
    struct Holder {
        TestOwner owner;
        std::vector<IndexedPluginParameter<int>*> params;
    };
    Holder holders[2];
    // The parameters are made before a thread starts. During the parallel part each thread touches
    // only its own holder, which leaves the shared text storage as the one thing both use.
    for (Holder& h : holders)
        for (int i = 0; i < kPerThread; ++i)
            h.params.push_back(&h.owner.make<IndexedPluginParameter<int>>("P" + std::to_string(i)));
    auto setUp = [&](Holder& h) {
        for (int i = 0; i < kPerThread; ++i) {
            // Odd parameters share one help text and even ones rotate through seven variants, so
            // 400 parameters use eight texts. The threads thus both add new texts and look up
            // existing ones at the same time.
            h.params[size_t(i)]->helpText = i % 2 ? help : help + std::to_string(i % 7);
            // Every third parameter gets a fourth name, which gives two lists to keep apart.
            h.params[size_t(i)]->setValueNames(i % 3 ? list : list + ",Auto");
        }
    };
    // The thread works on local variables by reference, so it must be joined before they are read
    // or go out of scope.
    std::thread other([&] { setUp(holders[1]); });
    setUp(holders[0]);
    other.join();
    for (int i = 0; i < kPerThread; ++i) {
        const IndexedPluginParameter<int>& a = *holders[0].params[size_t(i)];
        const IndexedPluginParameter<int>& b = *holders[1].params[size_t(i)];
        const std::string expected = i % 2 ? help : help + std::to_string(i % 7);
        EXPECT_EQ(a.helpText.str(), expected);
        // Compares addresses, not characters: equal content in two copies would fail. The names
        // are compared in the same way.
        EXPECT_EQ(a.helpText.c_str(), b.helpText.c_str()) << i;
        EXPECT_EQ(a.names, b.names) << i;
        ASSERT_EQ(a.names->size(), i % 3 ? 3u : 4u);
        EXPECT_EQ(a.text(1.0f), "Slow");
    }
    // Equal texts from different sources are one copy; clearing leaves it to the others.
    SharedText first = std::string(help), second = help.c_str();
    EXPECT_EQ(first.c_str(), second.c_str());
    // Clearing drops only this object's hold on the text, so the second one must still read it in
    // full.
    first.clear();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.str(), help);
}
