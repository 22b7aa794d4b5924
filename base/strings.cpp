/*
 * Formats numbers, levels, times and pitches as text, parses note names, and compares, searches,
 * splits and shortens strings. Numbers go through formatNumber, which handles infinities and
 * chooses the decimals, then formatWithPattern, which isolates the single conversion, and
 * printConversion, which calls the C runtime and undoes its locale. Pitches are base-2 logarithms
 * of frequency, tied to MIDI note numbers by two shared constants. Character tests know only
 * ASCII, so the bytes of longer UTF-8 sequences are never changed in case, but lengths and budgets
 * count bytes, not characters.
 */
#include "base/strings.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Character classes of the C locale on unsigned bytes: only ASCII counts.
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }
bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
unsigned char toLower(unsigned char c) { return isUpper(c) ? static_cast<unsigned char>(c + 32) : c; }
unsigned char toUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Rounds half away from zero; NaN gives 0 and the result saturates, so that
// no conversion to int is undefined.
int roundToInt(double v) {
    // NaN would fail both range checks below and reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    double r = std::round(v);
    if (r >= 2147483647.0) return std::numeric_limits<int>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

// One conversion through the C runtime; the locale's decimal point (which a
// host may have set to a comma) is put back to '.'.
std::string printConversion(const std::string& directive, double value) {
    char buffer[128];
    int n = std::snprintf(buffer, sizeof buffer, directive.c_str(), value);
    if (n < 0) return {};
    std::string out;
    // snprintf returns the length without the terminator, so a result of exactly 128 characters no
    // longer fits. "%f" of 1e300 needs 308 and takes the second call.
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        out.assign(buffer, static_cast<std::size_t>(n));
    } else {
        out.resize(static_cast<std::size_t>(n));
        // The extra byte lets the terminator land on the string's own closing NUL.
        std::snprintf(out.data(), out.size() + 1, directive.c_str(), value);
    }
    const std::lconv* conv = std::localeconv();
    const char* point = conv ? conv->decimal_point : nullptr;
    if (point && *point && std::strcmp(point, ".") != 0) {
        std::size_t pos = out.find(point);
        if (pos != std::string::npos) out.replace(pos, std::strlen(point), ".");
    }
    return out;
}

// printf with one double argument. Only the conversion itself goes through
// the runtime, so literal text of the pattern is never touched by the
// decimal-point repair. Conversions that cannot take a double (and any after
// the first) are copied as they are instead of reading a missing argument.
std::string formatWithPattern(std::string_view pattern, double value) {
    std::string out;
    bool consumed = false;
    std::size_t i = 0;
    const std::size_t size = pattern.size();
    while (i < size) {
        char c = pattern[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < size && pattern[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // The start is kept so that a directive which cannot be used is copied exactly as written.
        const std::size_t start = i++;
        std::string directive = "%";
        // strchr also finds the terminating NUL, so a NUL in the pattern must be ruled out first.
        while (i < size && pattern[i] != '\0' && std::strchr("-+ #0'", pattern[i])) {
            if (pattern[i] != '\'') // grouping would bring the locale back in
                directive += pattern[i];
            ++i;
        }
        while (i < size && isDigit(static_cast<unsigned char>(pattern[i]))) directive += pattern[i++];
        if (i < size && pattern[i] == '.') {
            directive += pattern[i++];
            while (i < size && isDigit(static_cast<unsigned char>(pattern[i]))) directive += pattern[i++];
        }
        while (i < size && pattern[i] != '\0' && std::strchr("hlLqjzt", pattern[i])) ++i;
        if (i >= size) {
            out.append(pattern.substr(start));
            break;
        }
        const char conversion = pattern[i++];
        if (!consumed && conversion != '\0' && std::strchr("eEfFgGaA", conversion)) {
            // Length modifiers were skipped above, so "%Lf" reaches the runtime as "%f" and does
            // not make it read a long double where a double is passed.
            directive += conversion;
            out += printConversion(directive, value);
            consumed = true;
        } else {
            // A star counts as an unsupported conversion, so "%*f" is copied as text and never
            // fetches a width argument.
            out.append(pattern.substr(start, i - start));
        }
    }
    return out;
}

bool hasNonZeroDigit(const std::string& text) { return text.find_first_of("123456789") != std::string::npos; }

} // namespace

// Takes a printf pattern, or a starred one such as "*+3f": an optional plus, the largest number of
// decimals, then the rest of the directive. The starred form gives up one decimal for each further
// digit before the point, so the text keeps about the same width.
std::string formatNumber(double value, std::string_view pattern) {
    if (value >= std::numeric_limits<double>::infinity()) return "INF";
    // The negated comparison also catches NaN, which therefore prints as "-INF".
    if (!(value > -std::numeric_limits<double>::infinity())) return "-INF";

    std::string text;
    if (!pattern.empty() && pattern[0] == '*') {
        std::size_t i = 1;
        bool plus = false;
        if (i < pattern.size() && pattern[i] == '+') {
            plus = true;
            ++i;
        }
        int n = 0;
        while (i < pattern.size() && isDigit(static_cast<unsigned char>(pattern[i]))) {
            // More decimals than a double can show are pointless.
            n = std::min(n * 10 + (pattern[i] - '0'), 1100);
            ++i;
        }
        double b = std::fabs(value);
        // The limit lies half a unit of the last decimal below 10, because a value above it would
        // round up to one more digit. With n = 3 it is 9.9995, so 9.9996 prints as "10.00", not
        // "10.000".
        const double c = 10.0 - 0.5 * std::pow(10.0, -n);
        // For 123.456 and n = 3, b goes to 12.3456 and 1.23456 while n drops to 1, giving "123.5".
        // At n = 0 the loop ends and all integer digits are shown.
        while (n > 0 && b >= c) {
            --n;
            b *= 0.1;
        }
        std::string built = "%";
        if (plus) built += '+';
        built += '.';
        built += std::to_string(n);
        built.append(pattern.substr(i));
        text = formatWithPattern(built, value);
    } else {
        text = formatWithPattern(pattern, value);
    }
    // A value that rounds to zero loses its sign, so "-0.00" and "+0.00" both become "0.00".
    if (!text.empty() && (text[0] == '+' || text[0] == '-') && !hasNonZeroDigit(text)) text.erase(0, 1);
    return text;
}

std::string formatDecibels(float value, unsigned precision, int mode) {
    if (std::isnan(value) || static_cast<double>(value) < -179.9) return "-INF";
    std::string pattern = mode == 1 ? "%+." : "*+";
    pattern += std::to_string(precision);
    pattern += 'f';
    return formatNumber(value, pattern);
}

std::string formatDecibels2(float value) { return formatDecibels(value, 2, 1); }

// Rounds in one chosen direction instead of to nearest and, unless mode is 1, drops a decimal for
// each decade the value reaches. With two decimals and roundDown, 123.45 passes through 123.45 and
// 123.4 to "+123".
std::string formatSignificant(float value, bool roundDown, int decimals, int mode) {
    int n = std::max(decimals, 0); // no decimals is the least a text can have
    double v = value;
    double c = 10.0;
    for (;;) {
        const double d = std::pow(10.0, n);
        // The 0.0005 tolerance keeps a value just short of a step from losing the whole step: with
        // one decimal, 2.9999 rounds down to 3.0, not 2.9.
        v = roundDown ? std::floor((v + 0.0005) * d) / d : std::ceil((v - 0.0005) * d) / d;
        if (mode == 1 || n < 1 || std::fabs(v) < c - 0.0005) break;
        --n;
        c *= 10.0;
    }
    return formatDecibels(static_cast<float>(v), static_cast<unsigned>(n), 1);
}

std::string formatAdaptiveDecimals(float value) {
    const double v = value;
    const char* pattern = "%.3f";
    // Each threshold is the point where the finer pattern would round up to another digit: 99.9996
    // prints as "100.00", not "100.000". Negative values pass none of the tests and keep three
    // decimals.
    if (v > 9999.95)
        pattern = "%.0f";
    else if (v > 999.995)
        pattern = "%.1f";
    else if (v > 99.9995)
        pattern = "%.2f";
    return formatNumber(v, pattern);
}

// The unit depends on the value before rounding: 999.99 prints as "1000 ms", while 1500 prints as
// "1.500 sec".
std::string formatMilliseconds(float milliseconds) {
    if (milliseconds < 1000.0f) return formatNumber(milliseconds, "*3f") + " ms";
    return formatNumber(milliseconds * 0.001, "*3f") + " sec";
}

namespace {
const char* const noteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Pitch is measured in octaves: 440 Hz is MIDI note 69, and a semitone adds one twelfth.
constexpr float log2Of440 = 8.78136f;
constexpr float semitone = 0.083333336f;
} // namespace

std::string midiNoteName(float note) {
    const int n = roundToInt(note);
    // The remainder of a negative number is negative, so 12 is added to keep the table index in
    // range: -1 gives 11, "B".
    const int pitchClass = ((n % 12) + 12) % 12;
    // The octave truncates toward zero, so note -1 is named B-1.
    return std::string(noteNames[pitchClass]) + std::to_string(n / 12 - 1);
}

// The name and the cents both come from the same rounded note, so they agree: 69.25 gives "A4 +25"
// and 69.5 gives "A#4 -50".
std::string formatNoteAndCents(float log2Frequency) {
    const float note = (log2Frequency - log2Of440) * 12.0f + 69.0f;
    const int nearest = roundToInt(note);
    const int cents = roundToInt((static_cast<double>(note) - nearest) * 100.0);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%+03d", cents);
    return midiNoteName(note) + " " + buffer;
}

// Works like from_chars, which leaves the value alone when it is out of range, but here the value
// then becomes a signed infinity or a signed zero. The error code is still returned, so callers
// can decide which of the two they accept.
std::from_chars_result decimalFromChars(const char* first, const char* last, double& value, std::chars_format format) {
    const std::from_chars_result result = std::from_chars(first, last, value, format);
    if (result.ec != std::errc::result_out_of_range) return result;
    // Out of range, the leading digit lies hundreds of decades above or below
    // the units: the sign of its decimal exponent tells overflow from
    // underflow.
    const char* p = first;
    const bool negative = p < result.ptr && *p == '-';
    if (negative) ++p;
    long long integerDigits = 0, fractionZeros = 0;
    bool point = false, significant = false;
    // Finds the decade of the first non-zero digit by counting the integer digits from it on, or
    // the zeros between the point and it.
    for (; p < result.ptr && (isDigit(static_cast<unsigned char>(*p)) || *p == '.'); ++p) {
        if (*p == '.') {
            point = true;
        } else if (!significant) {
            significant = *p != '0';
            if (significant && !point) integerDigits = 1;
            if (!significant && point) ++fractionZeros;
        } else if (!point) {
            ++integerDigits;
        }
    }
    long long exponent = 0;
    if (p < result.ptr && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negativeExponent = p < result.ptr && *p == '-';
        if (p < result.ptr && (*p == '-' || *p == '+')) ++p;
        // The cap keeps a very long exponent from overflowing while its sign still decides the
        // outcome.
        for (; p < result.ptr; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000000000LL);
        if (negativeExponent) exponent = -exponent;
    }
    // "1e400" gives 0 + 400, an overflow; "0.001e-400" has two zeros after the point and gives -3
    // - 400, an underflow.
    const long long leading = (integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1)) + exponent;
    const double magnitude = significant && leading >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    value = negative ? -magnitude : magnitude;
    return result;
}

// Reads a letter, an optional accidental, an optional octave and optional cents, as in "Bb3 +25".
// Letter case does not matter, text after the last part understood is ignored, and the output is
// written only on success.
bool parseNoteName(std::string_view text, float& log2Frequency) {
    std::size_t i = 0;
    const std::size_t size = text.size();
    // Reading past the end yields 0, which belongs to no character class, so the scanning loops
    // need no bounds checks.
    auto at = [&](std::size_t k) -> unsigned char { return k < size ? static_cast<unsigned char>(text[k]) : 0; };
    while (isBlank(at(i))) ++i;
    static const int pitchOfLetter[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    const unsigned char letter = toUpper(at(i));
    if (letter < 'A' || letter > 'G') return false;
    const int pitchClass = pitchOfLetter[letter - 'A'];
    ++i;
    int accidental = 0;
    if (at(i) == '#') {
        accidental = 1;
        ++i;
    } else if (at(i) == 'b' || at(i) == 'B') {
        accidental = -1;
        ++i;
    }

    // A name without octave digits means octave 4, so "A" is 440 Hz.
    double octave = 4.0;
    double cents = 0.0;
    std::size_t k = i;
    while (isSpace(at(k))) ++k;
    bool negative = false;
    if (at(k) == '+' || at(k) == '-') {
        negative = at(k) == '-';
        ++k;
    }
    if (isDigit(at(k))) {
        // The cap is applied at each digit, so a long run of digits stays finite.
        double digits = 0.0;
        while (isDigit(at(k))) digits = std::min(digits * 10.0 + (at(k++) - '0'), 1e9);
        octave = negative ? -digits : digits;
        // Cents follow the octave directly (after an optional blank).
        while (isSpace(at(k))) ++k;
        bool centsNegative = false;
        if (at(k) == '+' || at(k) == '-') {
            centsNegative = at(k) == '-';
            ++k;
        }
        // The sign is already consumed, so a digit is required here; otherwise from_chars would
        // accept a second minus or words such as "inf".
        if (isDigit(at(k)) || (at(k) == '.' && isDigit(at(k + 1)))) {
            double parsed = 0.0;
            // The fixed format leaves exponents unread: "A4 5e3" means 5 cents.
            auto result = decimalFromChars(text.data() + k, text.data() + size, parsed, std::chars_format::fixed);
            if (result.ec == std::errc() || result.ec == std::errc::result_out_of_range)
                cents = centsNegative ? -parsed : parsed;
        }
    }
    // Counts semitones from A4: "Bb3" gives 4 * 12 + 11 - 1 - 69 = -11.
    const double note = (octave + 1.0) * 12.0 + cents * 0.01 + pitchClass + accidental - 69.0;
    // Endless cents make no note.
    if (!(std::fabs(note) <= std::numeric_limits<float>::max())) return false;
    // The range check must come before this cast, because converting a double beyond the range of
    // float is undefined.
    const float result = static_cast<float>(note) * semitone + log2Of440;
    if (!std::isfinite(result)) return false;
    log2Frequency = result;
    return true;
}

// Bytes compare as unsigned, so non-ASCII text sorts after ASCII; when one string is a prefix of
// the other, the shorter comes first.
int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = toLower(static_cast<unsigned char>(a[i]));
        const unsigned char cb = toLower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Orders digit runs by their numeric value, so "Band 2" precedes "Band 10". Case, leading zeros
// and white space before a number do not count, so 0 does not mean that the strings are identical:
// "Band 02" equals "band2".
int compareNatural(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    auto digitA = [&](std::size_t k) { return k < a.size() && isDigit(static_cast<unsigned char>(a[k])); };
    auto digitB = [&](std::size_t k) { return k < b.size() && isDigit(static_cast<unsigned char>(b[k])); };
    for (;;) {
        if (digitA(i)) {
            while (j < b.size() && isSpace(static_cast<unsigned char>(b[j]))) ++j;
        } else if (digitB(j)) {
            while (i < a.size() && isSpace(static_cast<unsigned char>(a[i]))) ++i;
        }
        if (digitA(i) && digitB(j)) {
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            // With leading zeros gone, the longer run is the larger number, and only runs of equal
            // length are decided by their first differing digit. Nothing is converted to an
            // integer, so runs of any length compare without overflow.
            int firstDifference = 0;
            for (;;) {
                const bool moreA = digitA(i);
                const bool moreB = digitB(j);
                if (!moreA && !moreB) break;
                if (!moreA) return -1;
                if (!moreB) return 1;
                if (firstDifference == 0 && a[i] != b[j]) firstDifference = a[i] < b[j] ? -1 : 1;
                ++i;
                ++j;
            }
            if (firstDifference != 0) return firstDifference;
            continue;
        }
        const bool endA = i >= a.size();
        const bool endB = j >= b.size();
        if (endA && endB) return 0;
        if (endA) return -1;
        if (endB) return 1;
        const unsigned char ca = toLower(static_cast<unsigned char>(a[i]));
        const unsigned char cb = toLower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
}

// Fills the table with how far the pattern may move for the text byte under its last position. For
// "abcab" that is 1 for a, 3 for b, 2 for c and 5 for other bytes; the final b is left out because
// its distance would be 0.
StringSearch::StringSearch(std::string pattern) : needle(std::move(pattern)) {
    const std::size_t m = needle.size();
    std::fill(std::begin(skip), std::end(skip), m);
    for (std::size_t i = 0; i + 1 < m; ++i) skip[static_cast<unsigned char>(needle[i])] = m - 1 - i;
}

// Returns the byte offset of the first match, or -1; an empty pattern is never found. Looking for
// "abcab" in "xxabcab", the c under the last position moves the pattern by 2, straight onto the
// match.
std::ptrdiff_t StringSearch::find(std::string_view text) const {
    const std::size_t m = needle.size();
    if (m == 0 || text.size() < m) return -1;
    std::size_t pos = 0;
    while (pos + m <= text.size()) {
        std::size_t k = m - 1;
        while (text[pos + k] == needle[k]) {
            // The test for 0 must precede the decrement, since k is unsigned and would wrap.
            if (k == 0) return static_cast<std::ptrdiff_t>(pos);
            --k;
        }
        pos += std::max<std::size_t>(skip[static_cast<unsigned char>(text[pos + m - 1])], 1);
    }
    return -1;
}

// Empty pieces are kept, so "a,,b" gives three pieces and "a," gives two, but an empty text gives
// none.
std::vector<std::string> splitString(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Matches are taken from the left without overlap, and inserted text is not searched again:
// replacing "aa" by "b" in "aaa" gives "ba". An empty search text would match without advancing,
// so it returns the input at once.
std::string replaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
    if (search.empty()) return std::string(text);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t found = text.find(search, start);
        if (found == std::string_view::npos) break;
        out.append(text.substr(start, found - start));
        out.append(replacement);
        start = found + search.size();
    }
    out.append(text.substr(start));
    return out;
}

std::string trimWhitespace(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

// Removes a leading underscore, its digits and the blanks after them, and returns the number: "_12
// Reverb" becomes "Reverb" with 12. A bare underscore gives 0, and a name without one stays as it
// is and gives 10000.
int stripSortPrefix(std::string& name) {
    if (name.empty() || name[0] != '_') return 10000;
    std::size_t i = 1;
    long long number = 0;
    while (i < name.size() && isDigit(static_cast<unsigned char>(name[i]))) {
        number = std::min<long long>(number * 10 + (name[i] - '0'), std::numeric_limits<int>::max());
        ++i;
    }
    while (i < name.size() && isSpace(static_cast<unsigned char>(name[i]))) ++i;
    name.erase(0, i);
    return static_cast<int>(number);
}

std::string toCrLfLineEndings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // An existing CR LF pair is taken as one line end, so text already converted does not
            // change.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Applies ever harsher abbreviations and mostly stops as soon as the text fits the budget, which
// counts bytes; 0 means no limit. For a budget of 5, "Band 12 Gain" goes through "B12 Gain",
// "B12Gain" and "12Gain" to "12Gn".
std::string shortenLabel(std::string_view source, unsigned budget) {
    std::string text(source);
    if (budget == 0 || text.size() <= budget) return text;
    auto fits = [&] { return text.size() <= budget; };

    text = replaceAll(replaceAll(text, "High ", "Hi"), "Low ", "Lo");
    if (fits()) return text;

    static const char* const shapes[][2] = {{"HiPass", "HP"},  {"HiShelf", "HS"}, {"HiCut", "HC"},    {"LoPass", "LP"},
                                            {"LoShelf", "LS"}, {"LoCut", "LC"},   {"Band Pass", "BP"}};
    // These names exist only after the step above has joined the words: "High Pass" became
    // "HiPass" and now becomes "HP".
    for (const auto& pair : shapes) text = replaceAll(text, pair[0], pair[1]);
    if (fits()) return text;

    static const char* const words[][2] = {{"Filter", "Fil"},      {"Frequency", "Freq"}, {"Delay", "Del"},
                                           {"Reverb", "Rev"},      {"Effect", "FX"},      {"Threshold", "Thresh"},
                                           {"Attack", "Att"},      {"Release", "Rel"},    {"Decay", "Dcy"},
                                           {"Crossover", "Cross"}, {"Side Chain", "SC"}};
    // The fit is tested after each word, so later words stay whole when an earlier one saved
    // enough; the order of the table matters.
    for (const auto& pair : words) {
        text = replaceAll(text, pair[0], pair[1]);
        if (fits()) return text;
    }

    for (char d = '0'; d <= '8'; ++d) {
        const char blankDigit[3] = {' ', d, '\0'};
        text = replaceAll(text, blankDigit, std::string_view(blankDigit + 1, 1));
    }
    if (fits()) return text;

    // A word before a number keeps only its capital: "Band12" -> "B12".
    std::size_t limit = text.size();
    for (;;) {
        // Searches leftwards from the limit for the next digit run; p ends one past its last
        // digit, or at 0 when there is none.
        std::size_t p = std::min(limit, text.size() - 1) + 1;
        while (p > 0 && !isDigit(static_cast<unsigned char>(text[p - 1]))) --p;
        if (p == 0) break;
        std::size_t runStart = p - 1;
        while (runStart > 0 && isDigit(static_cast<unsigned char>(text[runStart - 1]))) --runStart;
        if (runStart == 0) break;
        const std::size_t before = runStart - 1;
        std::size_t capital = before + 1;
        while (capital > 0 && !isUpper(static_cast<unsigned char>(text[capital - 1]))) --capital;
        if (capital == 0) break;
        --capital;
        // The next round starts at the kept capital, which is no digit, so each round moves
        // further left and the loop ends.
        limit = capital;
        if (capital != before) {
            text.erase(capital + 1, before - capital);
            if (fits()) return text;
        }
    }

    // The version with blanks is kept because the next step still needs the word boundaries.
    const std::string withBlanks = text;
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    if (fits()) return text;

    std::vector<std::string> wordList;
    for (auto& piece : splitString(withBlanks, ' '))
        if (!piece.empty()) wordList.push_back(std::move(piece));
    text.clear();
    std::string lastWord = wordList.empty() ? std::string() : wordList.back();
    // Each word except the last shrinks to its first character and the capitals and digits
    // directly after it: "EQ2 Main Gain" becomes "EQ2MGain". Empty pieces were dropped above, so
    // word[0] exists.
    for (std::size_t w = 0; w + 1 < wordList.size(); ++w) {
        const std::string& word = wordList[w];
        text += word[0];
        for (std::size_t k = 1; k < word.size(); ++k) {
            const unsigned char c = static_cast<unsigned char>(word[k]);
            if (!isDigit(c) && !isUpper(c)) break;
            text += word[k];
        }
    }
    // Marks where the last word begins, so that the vowel removal below leaves the initials alone.
    std::size_t prefixLength = text.size();
    text += lastWord;
    if (fits()) return text;

    if (text.size() > 1 && !isDigit(static_cast<unsigned char>(text[0])) &&
        isDigit(static_cast<unsigned char>(text[1]))) {
        text.erase(0, 1);
        // With no prefix the dropped letter belonged to the last word itself.
        if (prefixLength > 0) --prefixLength;
    }

    if (!fits()) {
        const std::string tail = text.substr(prefixLength);
        text.erase(prefixLength);
        for (char c : tail) {
            if (text.size() >= budget) break;
            // Only lower-case vowels, y, parentheses and hyphens are dropped, so a leading capital
            // vowel survives. The NUL test is needed because strchr matches the terminator too.
            if (std::strchr("eyuioa()-", c) && c != '\0') continue;
            text += c;
        }
    }
    // The initials alone may exceed the budget, so the final cut enforces it.
    return text.substr(0, budget);
}
