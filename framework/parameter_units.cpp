/*
 * Each unit bundles what a float parameter needs to show and read its values: a suffix table,
 * optional formatting and a pair of curves. FloatPluginParameter::setUnit copies the primary name
 * and lets configure write into the parameter's display; later the parameter asks formatValue
 * before it tries its own formatting. For typed text, findSuffix picks the conversion of a number
 * with a suffix, adjustBareNumber reinterprets one without, and parseSpecial takes text that holds
 * no number. The unit objects are built once, at the bottom, and are shared through
 * parameterUnits().
 */
#include "framework/parameter_units.h"

#include <cmath>

#include "base/strings.h"
#include "base/level_mapping.h"

// ---- curves

float log2Curve(float x) { return static_cast<float>(std::log(x) * 1.4426950408889634); }

float exp2Curve(float x) { return static_cast<float>(std::exp(x * 0.6931471805599453)); }

// Three pieces that meet without a jump: the line rises from 0 at -5.643856 to 2.643856 *
// 0.04727943 = 0.125 at -3, which is where 2^x takes over. Changing one constant alone opens a
// step there and breaks the inverse.
float expWithZeroCurve(float x) {
    if (x > -3.0f) return exp2Curve(x);
    if (x >= -5.643856f) return (x + 5.643856f) * 0.04727943f;
    return 0.0f;
}

// The slope is the reciprocal of the one in expWithZeroCurve: 0.0625 gives 1.321928 - 5.643856 =
// -4.321928, and back. Zero and negative input give -5.643856, the highest x that maps to 0.
float expWithZeroCurveInverse(float y) {
    if (y > 0.125f) return log2Curve(y);
    const float clamped = y < 0.0f ? 0.0f : (y > 0.125f ? 0.125f : y);
    return clamped * 21.150848f - 5.643856f;
}

float times12Curve(float x) { return x * 12.0f; }

float dividedBy12Curve(float x) { return x * 0.083333336f; }

namespace {

struct Breakpoint {
    float x, y;
};

// Finds the first breakpoint the input does not exceed, scanning upwards from
// the second, and interpolates in the segment that ends there.
template <size_t N>
float piecewiseLinear(const Breakpoint (&points)[N], float x) {
    for (size_t i = 1; i < N; ++i)
        if (x <= points[i].x) {
            const Breakpoint& a = points[i - 1];
            const Breakpoint& b = points[i];
            // With kTaper, 0.25 falls in the segment from 0.2 to 0.3 and gives 0.3 + 0.05 * 0.1 /
            // 0.1 = 0.35. The x values must rise strictly, or this divides by zero.
            return a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
        }
    // Reached when x lies beyond the last point or is not a number.
    return points[N - 1].y;
}

// Steep at the ends (slope 1.5) and flat around the middle (slope 1/3), so input near 0.5 moves
// the output slowly. The table is symmetric about (0.5, 0.5).
constexpr Breakpoint kTaper[] = {{0.0f, 0.0f},       {0.2f, 0.3f}, {0.3f, 0.4f}, {0.4f, 0.4666667f}, {0.5f, 0.5f},
                                 {0.6f, 0.5333334f}, {0.7f, 0.6f}, {0.8f, 0.7f}, {1.0f, 1.0f}};
// The pairs of kTaper with x and y swapped. Both tables must change together, or a value no longer
// survives the round trip.
constexpr Breakpoint kTaperInverse[] = {{0.0f, 0.0f},       {0.3f, 0.2f}, {0.4f, 0.3f},
                                        {0.4666667f, 0.4f}, {0.5f, 0.5f}, {0.5333334f, 0.6f},
                                        {0.6f, 0.7f},       {0.7f, 0.8f}, {1.0f, 1.0f}};

// Amplitude factors typed as gains ("2x").
float amplitudeToDecibels(float x) { return gainToDecibels(x); }

std::string decibelText(float plain) { return formatDecibels(plain, 2, 1); }

} // namespace

float centreWeightedTaper(float x) {
    if (x <= 0.0f) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return piecewiseLinear(kTaper, x);
}

float centreWeightedTaperInverse(float y) {
    if (y <= 0.0f) return 0.0f;
    if (y > 1.0f) return 1.0f;
    return piecewiseLinear(kTaperInverse, y);
}

// ---- base unit

FloatPluginParameterUnit::FloatPluginParameterUnit(const std::string& primaryName) {
    // Derived constructors append after this entry. It has to stay in front because primaryName()
    // reads the first element.
    suffixes.push_back({primaryName, 1.0f, identityCurve});
}

// Returning false sends textOfPlain on to the custom formatter or the number format, and the unit
// text is then appended.
bool FloatPluginParameterUnit::formatValue(float, std::string&) const { return false; }
bool FloatPluginParameterUnit::parseSpecial(const std::string&, float&) const { return false; }
void FloatPluginParameterUnit::configure(FloatParameterDisplay&) const {}
void FloatPluginParameterUnit::adjustBareNumber(float&, float, float, float) const {}

// Compares whole names without regard to case, so "KHZ" finds "kHz", and the first match wins. The
// pointer refers into the vector and holds only while suffixes is not modified.
const FloatPluginParameterUnit::SuffixEntry* FloatPluginParameterUnit::findSuffix(const std::string& suffix) const {
    for (const SuffixEntry& entry : suffixes)
        if (compareNoCase(entry.name, suffix) == 0) return &entry;
    return nullptr;
}

// ---- frequency

FreqParameterUnit::FreqParameterUnit(const std::string& primaryName) : FloatPluginParameterUnit(primaryName) {
    suffixes.push_back({"kHz", 1000.0f, identityCurve});
    suffixes.push_back({"k", 1000.0f, identityCurve});
}

// The result is a log2 even for the linear unit; the parser raises it with exp2Curve before
// clamping.
bool FreqParameterUnit::parseSpecial(const std::string& text, float& log2Plain) const {
    return parseNoteName(text, log2Plain);
}

void FreqParameterUnit::configure(FloatParameterDisplay& display) const {
    display.customFormatter = formatAdaptiveDecimals;
}

void ExpFreqParameterUnit::configure(FloatParameterDisplay& display) const {
    // The base call keeps the adaptive formatter; the curves then make a stored 10 appear as 1024.
    FreqParameterUnit::configure(display);
    display.plainCurve = exp2Curve;
    display.plainCurveInverse = log2Curve;
}

void ExpFreqWithZeroParameterUnit::configure(FloatParameterDisplay& display) const {
    FreqParameterUnit::configure(display);
    display.plainCurve = expWithZeroCurve;
    display.plainCurveInverse = expWithZeroCurveInverse;
}

// ---- time

MsParameterUnit::MsParameterUnit(const std::string& primaryName) : FloatPluginParameterUnit(primaryName) {
    // Plain values are milliseconds, so "2 s" becomes 2000.
    suffixes.push_back({"sec", 1000.0f, identityCurve});
    suffixes.push_back({"s", 1000.0f, identityCurve});
}

// Returning true makes this text final: the parameter adds neither separator nor unit text.
bool MsParameterUnit::formatValue(float plain, std::string& text) const {
    text = formatMilliseconds(plain);
    return true;
}

// With a range of 5 to 5000, a typed 2 lies below it and becomes 2000. While 1500 is current, 3
// becomes 3000, but 6 stays 6 because 6000 exceeds the range. The parser clamps afterwards.
void MsParameterUnit::adjustBareNumber(float& n, float current, float low, float high) const {
    // Below the range the number was meant as seconds; while the value is
    // shown in seconds, a number that fits as seconds is seconds.
    if (n < low)
        n = n * 1000.0f;
    else if (current > 1000.0f && n * 1000.0f < high)
        n = n * 1000.0f;
}

SecParameterUnit::SecParameterUnit(const std::string& primaryName) : FloatPluginParameterUnit(primaryName) {
    suffixes.push_back({"s", 1.0f, identityCurve});
    suffixes.push_back({"ms", 0.001f, identityCurve});
}

bool SecParameterUnit::formatValue(float plain, std::string& text) const {
    text = formatMilliseconds(1000.0f * plain);
    return true;
}

// The mirror image of the millisecond rule: with a range of 0.001 to 10, a typed 250 becomes 0.25.
// While 0.5 is current, 5 is taken as milliseconds and becomes 0.005.
void SecParameterUnit::adjustBareNumber(float& n, float current, float low, float high) const {
    if (n > high)
        n = n * 0.001f;
    else if (current < 1.0f && n * 0.001f > low)
        n = n * 0.001f;
}

// ---- level

DBParameterUnitBase::DBParameterUnitBase(const std::string& primaryName) : FloatPluginParameterUnit(primaryName) {
    // Factor 1 passes the typed number on unchanged; the conversion then turns that gain into
    // decibels.
    suffixes.push_back({"x", 1.0f, amplitudeToDecibels});
    suffixes.push_back({"*", 1.0f, amplitudeToDecibels});
}

void DBParameterUnit::configure(FloatParameterDisplay& display) const { display.customFormatter = decibelText; }

void DBRangeParameterUnit::configure(FloatParameterDisplay& display) const { display.format = "%.2f"; }

// ---- others

OctavesParameterUnit::OctavesParameterUnit(const std::string& primaryName) : FloatPluginParameterUnit(primaryName) {
    // Factors lead to semitones, the plain unit here: "2 oct" gives 24 and "50 cents" gives 0.5.
    suffixes.push_back({"semitone", 1.0f, identityCurve});
    suffixes.push_back({"octaves", 12.0f, identityCurve});
    suffixes.push_back({"octave", 12.0f, identityCurve});
    suffixes.push_back({"oct", 12.0f, identityCurve});
    suffixes.push_back({"notes", 1.0f, identityCurve});
    suffixes.push_back({"note", 1.0f, identityCurve});
    suffixes.push_back({"cents", 0.01f, identityCurve});
    suffixes.push_back({"cent", 0.01f, identityCurve});
}

void OctavesParameterUnit::configure(FloatParameterDisplay& display) const {
    // A stored 1.5 appears as 18, and a typed 18 divides back to 1.5.
    display.plainCurve = times12Curve;
    display.plainCurveInverse = dividedBy12Curve;
}

void PercentParameterUnit::configure(FloatParameterDisplay& display) const {
    display.format = "*2f";
    // The sign follows the number directly. Because the unit text is "%", the parser reads a typed
    // "%" as this unit's suffix and not as a share of the range.
    display.unitSeparator.assign("");
}

void RatioParameterUnit::configure(FloatParameterDisplay& display) const {
    display.format = "%.2f";
    display.unitSeparator.assign("");
}

void SlopeParameterUnit::configure(FloatParameterDisplay& display) const { display.format = "%.1f"; }

// ---- the module's units

namespace {
// Built during static initialisation, so static initialisers in other source files cannot rely on
// it being ready.
const ParameterUnits kUnits;
}

const ParameterUnits& parameterUnits() { return kUnits; }
