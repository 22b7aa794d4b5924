/*
 * Implements how parameters store, convert, show and parse their values. A float value passes
 * through the value curve and the typed scale to the typed form, then through the plain scale and
 * curve to the plain form that is shown; parsing runs the same chain backwards and clamps on the
 * way. Units plug into that chain through the display settings, and StereoPanParameter replaces
 * the text side with a pair of levels. Stepped parameters get helpers for rounding, key ranges and
 * name lookup. Shared texts and name lists live in one locked store for the whole process.
 */
#include "framework/plugin_parameter.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <ostream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "base/level_mapping.h"
#include "framework/number_text.h"
#include "framework/parameter_units.h"

float identityCurve(float x) { return x; }

// ---- SharedText

namespace {

// The process's shared texts and name lists; entries are only ever added.
struct ParameterTextStore {
    // Guards both containers during lookup and insertion. Finished entries are not modified, so
    // they can be read through their pointers without it.
    std::mutex lock;
    // Elements of node-based containers keep their address while others are added.
    std::unordered_set<std::string> texts;
    // Keyed by the whole comma-separated string, so equal lists are split once.
    std::unordered_map<std::string, std::vector<std::string>> nameLists;
};

// A local static is built on first use and under the language's own lock, so static initialisers
// elsewhere can already create texts.
ParameterTextStore& parameterTextStore() {
    static ParameterTextStore store;
    return store;
}

// One common target for empty texts: text_ points at a string from construction on, and clearing
// takes no lock.
const std::string& emptySharedText() {
    static const std::string empty;
    return empty;
}

} // namespace

SharedText::SharedText() : text_(&emptySharedText()) {}

SharedText& SharedText::assign(std::string_view text) {
    if (text.empty()) {
        text_ = &emptySharedText();
        return *this;
    }
    ParameterTextStore& store = parameterTextStore();
    const std::lock_guard<std::mutex> guard(store.lock);
    // emplace returns the element already present when the text is known, so equal texts share one
    // address.
    text_ = &*store.texts.emplace(text).first;
    return *this;
}

void SharedText::clear() { text_ = &emptySharedText(); }

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << *text.text_; }

// ---- AbstractPluginParameter

AbstractPluginParameter::AbstractPluginParameter(GenericParameterOwner* ownerIn, int32_t kindIn,
                                                 const std::string& nameIn)
    : name(nameIn), publicName(nameIn), owner(ownerIn), kind(kindIn) {
    // This runs before the derived part exists. The owner may keep the pointer, but must not call
    // virtual methods on it during registration.
    if (owner) index = owner->registerParameter(this);
}

AbstractPluginParameter::~AbstractPluginParameter() = default;

// By default the three forms of a value are the same number; FloatPluginParameter replaces all
// four mappings.
float AbstractPluginParameter::valueFromPlain(float plain) const { return plain; }
float AbstractPluginParameter::valueFromTyped(float typed) const { return typed; }
float AbstractPluginParameter::plainFromValue(float value) const { return value; }
float AbstractPluginParameter::typedFromValue(float value) const { return value; }

float AbstractPluginParameter::normalizedFromValueForKey(float value, int) const { return normalizedFromValue(value); }

// Refuses any text, yet still fills the output with the current value.
bool AbstractPluginParameter::parseText(const std::string&, float& value) const {
    value = this->value();
    return false;
}

bool AbstractPluginParameter::valueFromNormalizedForKey(float normalized, int, float& value) const {
    value = valueFromNormalized(normalized);
    return true;
}

// A limit of 0 or less means no limit. The cut counts bytes and ignores word or unit boundaries.
std::string AbstractPluginParameter::textWithLimit(float value, int maxChars) const {
    std::string result = text(value);
    if (maxChars > 0 && result.size() > static_cast<size_t>(maxChars)) result.resize(static_cast<size_t>(maxChars));
    return result;
}

int32_t AbstractPluginParameter::limitForKey(int) const { return -1; }

// Keeps the ratio between plain values: moving from 100 to 200 takes 300 to 600 when plain equals
// value. Where the starting plain value is near zero no ratio exists, so the difference is added
// instead: 0 to 3 takes 5 to 8. The result is not clamped here.
float AbstractPluginParameter::rescaleRelative(float value, float from, float to) const {
    const float d = plainFromValue(from);
    if (std::fabs(d) > kParameterChangeThreshold) return valueFromPlain(plainFromValue(value) * plainFromValue(to) / d);
    return to - from + value;
}

int32_t AbstractPluginParameter::hostValueInfoCode() const { return 0; }
bool AbstractPluginParameter::hasValueNames() const { return false; }
void AbstractPluginParameter::notifyListeners(float) {}

// ---- FloatPluginParameter

FloatPluginParameter::FloatPluginParameter(GenericParameterOwner* ownerIn, const std::string& nameIn)
    : TypedPluginParameter<float>(ownerIn, Continuous, nameIn) {}

// The order is value curve, typed scale and offset, plain scale and offset, plain curve.
// valueFromPlain undoes these steps from the outside in, so a step added here needs its
// counterpart there.
float FloatPluginParameter::plainFromValue(float v) const {
    const FloatParameterDisplay& d = display;
    return d.plainCurve((d.valueCurve(v) * d.typedScale + d.typedOffset) * d.plainScale + d.plainOffset);
}

// Divides by both scales, so neither may be zero, and each inverse curve must match its forward
// curve.
float FloatPluginParameter::valueFromPlain(float p) const {
    const FloatParameterDisplay& d = display;
    return d.valueCurveInverse(((d.plainCurveInverse(p) - d.plainOffset) / d.plainScale - d.typedOffset) /
                               d.typedScale);
}

// Stops halfway along the chain in plainFromValue, before the plain scale and curve.
float FloatPluginParameter::typedFromValue(float v) const {
    return display.valueCurve(v) * display.typedScale + display.typedOffset;
}

float FloatPluginParameter::valueFromTyped(float t) const {
    return display.valueCurveInverse((t - display.typedOffset) / display.typedScale);
}

float FloatPluginParameter::normalizedFromValue(float v) const {
    const float range = maximum_ - minimum_;
    // A range without width would divide by zero; it reports 0 instead.
    return range != 0.0f ? (v - minimum_) / range : 0.0f;
}

// Not clamped: 1.5 lands beyond the maximum, and callers have to limit the result themselves.
float FloatPluginParameter::valueFromNormalized(float n) const { return (maximum_ - minimum_) * n + minimum_; }

void FloatPluginParameter::setValue(float v, int flags) {
    // Below the minimum, or not a number, gives the minimum.
    const float clamped = !(v >= minimum_) ? minimum_ : (v < maximum_ ? v : maximum_);
    // A change no larger than the threshold is neither stored nor reported to the owner.
    if (!(std::fabs(clamped - value()) > kParameterChangeThreshold)) return;
    // Stored before the owner is told, so an owner that reads the value back sees the new one.
    // Relaxed order makes only this value atomic and publishes no other data with it.
    currentValue.store(clamped, std::memory_order_relaxed);
    if (owner) owner->setParameter(index, clamped, flags);
}

// Listeners receive the typed form, not the stored value.
void FloatPluginParameter::notifyListeners(float v) {
    const float typed = typedFromValue(v);
    for (Listener* listener : listeners) listener->valueChanged(typed, this);
}

std::string FloatPluginParameter::text(float v) const { return textOfPlain(plainFromValue(v)); }

// The unit's own text comes first and is complete in itself. Otherwise a custom formatter takes
// precedence over the number format, and the unit text follows.
std::string FloatPluginParameter::textOfPlain(float p) const {
    std::string result;
    if (display.unit && display.unit->formatValue(p, result)) return result;
    result = display.customFormatter ? display.customFormatter(p) : formatNumber(p, display.format);
    if (!display.unitText.empty()) result += display.unitSeparator.get() + display.unitText;
    return result;
}

bool FloatPluginParameter::parseText(const std::string& input, float& out) const {
    // Set first, so refused text leaves the caller with the current value.
    out = value();
    std::string s = input;
    // A decimal comma is read as a point. Only the copy changes; the end texts are later compared
    // with the untouched input.
    for (char& c : s)
        if (c == ',') c = '.';
    size_t pos = 0;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    // The prefix is optional when typing, but must match in case.
    const std::string& prefixText = display.prefix.get();
    if (!prefixText.empty() && s.compare(pos, prefixText.size(), prefixText) == 0) {
        pos += prefixText.size();
        while (pos < s.size() && s[pos] == ' ') ++pos;
    }
    const FloatPluginParameterUnit* unit = display.unit;
    const float lo = minimum();
    const float hi = maximum();
    // A curve may fall, so the plain ends are sorted: if the maximum maps to 1 and the minimum to
    // 10, the plain range is 1 to 10.
    const float plainA = plainFromValue(hi);
    const float plainB = plainFromValue(lo);
    const float plainHigh = plainA > plainB ? plainA : plainB;
    const float plainLow = plainA > plainB ? plainB : plainA;
    // Takes the word up to the next space and moves the position to its start. Whatever follows
    // that word is ignored.
    const auto suffixAt = [&s](size_t& p) {
        while (p < s.size() && s[p] == ' ') ++p;
        size_t end = s.find(' ', p);
        if (end == std::string::npos) end = s.size();
        return s.substr(p, end - p);
    };

    double number = 0.0;
    if (!readDecimalNumber(s, pos, number)) {
        // "-INF", shown by levels at their floor, is the bottom of the range.
        if (compareNoCase(std::string_view(s).substr(pos, 4), "-inf") == 0) {
            pos += 4;
            const std::string suffix = suffixAt(pos);
            if (!suffix.empty() && !isShownUnit(suffix)) return false;
            // Picks the end with the lower plain value, which is the maximum when the curve falls.
            out = plainA < plainB ? hi : lo;
            return true;
        }
        float log2Plain;
        if (!unit || !unit->parseSpecial(s.substr(pos), log2Plain)) return parseEndText(input, out);
        // A note name is a frequency: refused beyond any number, else clamped
        // like a typed one.
        if (!(std::exp(static_cast<double>(log2Plain) * 0.6931471805599453) <= std::numeric_limits<float>::max()))
            return false;
        const float plain = exp2Curve(log2Plain);
        // Clamped twice: first as a plain value, then as a stored one, because mapping back can
        // round just past an end.
        const float result = valueFromPlain(!(plain >= plainLow) ? plainLow : (plain < plainHigh ? plain : plainHigh));
        out = !(result >= lo) ? lo : (result < hi ? result : hi);
        return true;
    }
    float n = narrowToFloat(number);
    const std::string suffix = suffixAt(pos);

    float result;
    if (suffix == "%" && display.unitText != "%") {
        // A percentage of the range.
        result = valueFromNormalized(n * 0.01f);
    } else {
        if (suffix.empty()) {
            // The unit may rescale a bare number from the current value and range, for example
            // seconds typed for milliseconds. Without a unit the number is plain as it stands.
            if (unit) unit->adjustBareNumber(n, plainFromValue(value()), plainLow, plainHigh);
        } else if (unit) {
            const FloatPluginParameterUnit::SuffixEntry* entry = unit->findSuffix(suffix);
            if (!entry) return false;
            // Factor before conversion: "2.5k" becomes 2500.
            n = entry->convert(n * entry->factor);
        } else if (!isShownUnit(suffix)) {
            return false;
        }
        // A range at or below zero takes typed magnitudes as negative.
        if (plainHigh <= 0.0f) n = -std::fabs(n);
        // Limited before mapping back, so the inverse curves get no input from outside the range.
        // The negated test also sends a non-number to the low end.
        n = !(n >= plainLow) ? plainLow : (n < plainHigh ? n : plainHigh);
        result = valueFromPlain(n);
        result = !(result >= lo) ? lo : (result < hi ? result : hi);
        // Compares with the text of the limited number, so the parameter shows what was typed
        // after rounding by the formatter.
        out = nearestValueShowing(textOfPlain(n), result);
        return true;
    }
    // Reached by percentages only, as the other branch returns above.
    out = !(result >= lo) ? lo : (result < hi ? result : hi);
    return true;
}

float FloatPluginParameter::nearestValueShowing(const std::string& shown, float v) const {
    // The mappings round; where that carries a typed number across an edge of
    // the text (a threshold's "-0.1 dB" next to "Auto"), a value a few float
    // steps away shows it. Four steps cover a mapping's rounding.
    if (textOfPlain(plainFromValue(v)) == shown) return v;
    // Steps outwards in both directions, trying the lower neighbour first, so a value closest in
    // steps is found. nextafter stops at its target, which keeps both walks inside the range.
    float below = v, above = v;
    for (int step = 0; step < 4; ++step) {
        below = std::nextafter(below, minimum_);
        if (textOfPlain(plainFromValue(below)) == shown) return below;
        above = std::nextafter(above, maximum_);
        if (textOfPlain(plainFromValue(above)) == shown) return above;
    }
    return v;
}

// Accepts the text that either end shows, ignoring case and outer spaces. The maximum is tried
// first and wins if both ends show the same text.
bool FloatPluginParameter::parseEndText(const std::string& input, float& out) const {
    const std::string typed = trimWhitespace(input);
    for (const float end : {maximum(), minimum()})
        if (compareNoCase(typed, text(end)) == 0) {
            out = end;
            return true;
        }
    return false;
}

bool FloatPluginParameter::isShownUnit(const std::string& suffix) const {
    if (compareNoCase(suffix, display.unitText) == 0) return true;
    return !display.formatterUnitText.empty() && compareNoCase(suffix, display.formatterUnitText) == 0;
}

// Maps the minimum to low and the maximum to high: a range of 0 to 1 shown as -60 to 0 gets scale
// 60 and offset -60. It reads the range, so setRange must come first and the two ends must differ.
void FloatPluginParameter::setDisplayRange(float low, float high) {
    display.typedScale = (high - low) / (maximum_ - minimum_);
    display.typedOffset = low - minimum_ * display.typedScale;
    display.plainScale = 1.0f;
    display.plainOffset = 0.0f;
}

void FloatPluginParameter::setUnit(const FloatPluginParameterUnit* unit) {
    display.unit = unit;
    // Null only detaches the unit; the unit text and the display settings made earlier stay in
    // place.
    if (!unit) return;
    display.unitText = unit->primaryName();
    // Runs last, so a unit can still adjust what was set before. Fields it does not write keep
    // their values.
    unit->configure(display);
}

// Neither the current value nor the display scale is recomputed, so setDisplayRange has to be
// called again after a new range.
void FloatPluginParameter::setRange(float minimumValue, float maximumValue, float defaultValueIn) {
    minimum_ = minimumValue;
    maximum_ = maximumValue;
    defaultValue_ = defaultValueIn;
}

// ---- StereoPanParameter

namespace {

std::string levelText(float db) {
    return std::fabs(db) > kParameterChangeThreshold ? formatDecibels(db, 2, 1) : std::string("0");
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Skips to the first digit of [from, to) and reads a number there; "-INF", as
// a side at its floor shows, is an endless attenuation.
bool readMagnitude(const std::string& s, size_t from, size_t to, double& out) {
    size_t p = from;
    // Signs and letters before the first digit are skipped, so "-6" reads as 6. "inf" counts only
    // where no letter precedes it, which keeps it from matching inside a word.
    while (p < to && !(s[p] >= '0' && s[p] <= '9')) {
        if (to - p >= 3 && compareNoCase(std::string_view(s).substr(p, 3), "inf") == 0 &&
            (p == from || !isLetter(s[p - 1]))) {
            out = std::numeric_limits<double>::infinity();
            return true;
        }
        ++p;
    }
    if (p >= to) return false;
    // The view ends at the limit so that a number cannot run on past the slash, yet it starts at 0
    // so that p remains a valid index.
    return readDecimalNumber(std::string_view(s).substr(0, to), p, out);
}

char lowerCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void replaceEverywhere(std::string& s, const std::string& what, const std::string& with) {
    s = replaceAll(s, what, with);
}

} // namespace

StereoPanParameter::StereoPanParameter(GenericParameterOwner* ownerIn, const std::string& nameIn)
    : FloatPluginParameter(ownerIn, nameIn) {
    setRange(-1.0f, 1.0f, 0.0f);
}

// One side is attenuated at a time: 0.5 leaves the first side a gain of 0.5 and the second at 0
// dB, and -0.5 does the reverse.
std::string StereoPanParameter::text(float v) const {
    float first, second;
    if (v >= 0.0f) {
        first = gainToDecibels(std::fabs(1.0f - v));
        second = 0.0f;
    } else {
        first = 0.0f;
        second = gainToDecibels(std::fabs(v + 1.0f));
    }
    const char* firstName = midSide ? "Mid" : "Left";
    const char* secondName = midSide ? "Side" : "Right";
    return std::string(firstName) + ": " + levelText(first) + " dB / " + secondName + ": " + levelText(second) + " dB";
}

// Shortens in stages and stops as soon as the text fits: first one-letter names, then no units or
// spaces, then one side alone, and finally a hard cut.
std::string StereoPanParameter::textWithLimit(float v, int maxChars) const {
    std::string s = text(v);
    if (maxChars <= 0 || s.size() <= static_cast<size_t>(maxChars)) return s;
    const size_t budget = static_cast<size_t>(maxChars);
    replaceEverywhere(s, "Mid", "M");
    replaceEverywhere(s, "Side", "S");
    replaceEverywhere(s, "Left", "L");
    replaceEverywhere(s, "Right", "R");
    if (s.size() > budget) {
        replaceEverywhere(s, "dB", "");
        replaceEverywhere(s, " ", "");
    }
    if (s.size() > budget) {
        // Off centre, only the attenuated side is kept, since the other is at 0 dB.
        if (std::fabs(v) > kParameterChangeThreshold) {
            const size_t slash = s.find('/');
            if (slash != std::string::npos) s = v >= 0.0f ? s.substr(0, slash) : s.substr(slash + 1);
        } else {
            s = "0/0";
        }
    }
    if (s.size() > budget) s.resize(budget);
    return s;
}

// With a slash both sides are read; without one, a leading letter names the side and the other
// stays at 0. Text that starts with anything else is parsed as an ordinary number.
bool StereoPanParameter::parseText(const std::string& input, float& out) const {
    double a = 0.0, b = 0.0;
    const size_t slash = input.find('/');
    if (slash != std::string::npos) {
        if (!readMagnitude(input, 0, slash, a) || !readMagnitude(input, slash + 1, input.size(), b)) {
            out = value();
            return false;
        }
    } else {
        size_t p = 0;
        while (p < input.size() && input[p] == ' ') ++p;
        if (p >= input.size() || !isLetter(input[p])) return FloatPluginParameter::parseText(input, out);
        const char letter = lowerCase(input[p]);
        const char firstLetter = midSide ? 'm' : 'l';
        const char secondLetter = midSide ? 's' : 'r';
        double magnitude;
        // The letter must suit the current mode: "L" is refused in mid/side mode and "M" in
        // left/right mode.
        if ((letter != firstLetter && letter != secondLetter) || !readMagnitude(input, p, input.size(), magnitude)) {
            out = value();
            return false;
        }
        (letter == firstLetter ? a : b) = magnitude;
    }
    if (a > kParameterChangeThreshold) {
        // A pan position attenuates one side only, so levels on both have no matching value.
        if (b > kParameterChangeThreshold) {
            out = value();
            return false;
        }
        // The inverse of text(): 20 dB on the first side gives 1 - 0.1 = 0.9, and on the second
        // side -0.9. An infinite attenuation gives exactly 1 or -1.
        out = static_cast<float>(1.0 - std::pow(10.0, -a / 20.0));
    } else {
        out = static_cast<float>(std::pow(10.0, -b / 20.0) - 1.0);
    }
    return true;
}

// ---- stepped parameters

namespace indexed_parameter {

int32_t indexFromNormalized(int32_t minimum, int32_t maximum, double normalized) {
    // Widened first, as the distance between two 32-bit limits may not fit in 32 bits.
    const int64_t d = static_cast<int64_t>(maximum) - minimum;
    if (d <= 0) return minimum;
    // Equals normalized * d + 0.5, so the cast below rounds to the nearest step: with d = 4, 0.3
    // gives 1.7 and step 1, while 0.4 gives 2.1 and step 2.
    const double scaled = (0.5 / static_cast<double>(d) + normalized) * static_cast<double>(d);
    if (!(scaled >= 0.0)) return minimum;
    // Compared before the cast, because converting a double that is too large for the integer is
    // undefined.
    const int64_t b = scaled >= static_cast<double>(d) ? d : static_cast<int64_t>(scaled);
    return static_cast<int32_t>(minimum + (b < d ? b : d));
}

// Expects ranges in ascending key order. With limits 3 at key 10 and 7 at key 20, key 15 gets 3 to
// 7, key 5 gets the minimum to 3 and key 25 gets 7 to the maximum. passed tells whether the key
// lies above at least one entry.
void keyRangeBounds(const std::vector<KeyRange>& ranges, int32_t minimum, int32_t maximum, int key, int32_t& low,
                    int32_t& high, bool& passed) {
    low = minimum;
    high = maximum;
    passed = false;
    for (const KeyRange& range : ranges) {
        if (key > range.key) {
            low = range.limit;
            passed = true;
            continue;
        }
        high = range.limit;
        break;
    }
}

// An exact match anywhere beats one that differs in case, so names that differ only in case stay
// distinguishable. -1 means not found.
int findName(const std::vector<std::string>& names, const std::string& text) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<int>(i);
    for (size_t i = 0; i < names.size(); ++i)
        if (compareNoCase(names[i], text) == 0) return static_cast<int>(i);
    return -1;
}

bool readInteger(const std::string& text, int32_t& out) { return readLeadingInteger(text, out); }

std::vector<std::string> splitNames(const std::string& commaSeparated) { return splitString(commaSeparated, ','); }

const std::vector<std::string>& sharedNames(const std::string& commaSeparated) {
    ParameterTextStore& store = parameterTextStore();
    const std::lock_guard<std::mutex> guard(store.lock);
    auto found = store.nameLists.find(commaSeparated);
    if (found == store.nameLists.end())
        found = store.nameLists.emplace(commaSeparated, splitNames(commaSeparated)).first;
    // The reference outlives the lock: entries are not removed, and growth of the map does not
    // move them.
    return found->second;
}

std::string shorten(const std::string& text, int maxChars) {
    // A negative limit would turn into a huge unsigned number, so it is passed as 0.
    return shortenLabel(text, maxChars > 0 ? static_cast<unsigned>(maxChars) : 0u);
}

std::string integerText(int32_t value) { return std::to_string(value); }

} // namespace indexed_parameter
