// Text and number formatting on UTF-8 byte strings.
// Number texts never depend on the process locale: the decimal point is
// always '.', and exponents have at least two digits on every build.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// printf formatting of one double. A pattern "*[+]N<rest>" asks for N decimals
// below 10 and one fewer per further integer digit; "INF"/"-INF" for
// infinities and NaN; a sign is dropped when no digit 1-9 is printed.
std::string formatNumber(double value, std::string_view pattern);

// Signed decibel text; "-INF" below -179.9. Mode 1: N fixed decimals;
// any other mode: N significant decimals as in formatNumber's "*+N" form.
std::string formatDecibels(float value, unsigned precision, int mode);
std::string formatDecibels2(float value);
std::string formatSignificant(float value, bool roundDown, int decimals, int mode);
std::string formatAdaptiveDecimals(float value);
std::string formatMilliseconds(float milliseconds);

// std::from_chars for a double, except that a number beyond a double's range
// still gets a value: the zero or the infinity (with the text's sign) that its
// magnitude rounds to, whatever its spelling. ec stays result_out_of_range,
// so that a caller can refuse an overflow.
std::from_chars_result decimalFromChars(const char* first, const char* last, double& value,
                                        std::chars_format format = std::chars_format::general);

// Note names; frequencies are log2 of Hz with note 69 at 440 Hz.
std::string midiNoteName(float note);
std::string formatNoteAndCents(float log2Frequency);
// False, leaving the output alone, for text that is no note and for cents so
// large that the note is beyond a float.
bool parseNoteName(std::string_view text, float& log2Frequency);

// -1, 0 or 1.
int compareNoCase(std::string_view a, std::string_view b);
// Digit runs compare by value: "Preset 9" < "Preset 10", "Track 007" == "Track7".
int compareNatural(std::string_view a, std::string_view b);

// Boyer-Moore-Horspool search for one pattern in many texts.
class StringSearch {
public:
    explicit StringSearch(std::string pattern);
    // Byte position of the first occurrence, or -1.
    std::ptrdiff_t find(std::string_view text) const;

private:
    std::string needle;
    std::size_t skip[256];
};

std::vector<std::string> splitString(std::string_view text, char separator);
std::string replaceAll(std::string_view text, std::string_view search, std::string_view replacement);
std::string trimWhitespace(std::string_view text);
// Removes a "_<digits> " sort prefix and returns its number; 10000 when the
// name has no prefix.
int stripSortPrefix(std::string& name);
std::string toCrLfLineEndings(std::string_view text);
// Abbreviates a parameter name for hosts with short displays.
std::string shortenLabel(std::string_view text, unsigned budget);

// Conversion at the operating system's edge. Only the text before the first
// NUL is converted; a failed conversion gives the empty string.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
