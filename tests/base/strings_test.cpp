/*
 * Checks the text helpers: number formatting, note names, comparison and search, string editing,
 * label shortening and UTF conversion. Most tests walk a table of inputs and expected results, and
 * add the input to the failure message so that a broken row can be found. The comparisons are also
 * run with swapped arguments, the search is held against std::string on random texts, and label
 * shortening is tried at every budget up to the label's length. The last fixture repeats some of
 * the number checks under a decimal-comma locale.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "support/comma_locale.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One row for formatNumber; `expected` is compared with the whole result, including any unit that
// the pattern carries.
struct NumberCase {
    double value;
    const char* pattern;
    const char* expected;
};

// In the '*' rows the number is the count of decimals for one digit before the point, and each
// further digit costs one: with "*3f", 123.456 gives 123.5 and 12345.6 gives 12346. The digits are
// counted after rounding, so 9.9996 becomes 10.00 and not 10.000. A '+' asks for a sign on
// positive values, but a text that shows zero gets none.
const NumberCase numberCases[] = {
    {-0.001, "%.2f", "0.00"}, // no sign on a zero text
    {-0.01, "%.2f", "-0.01"},
    {nan, "%.2f", "-INF"},
    {inf, "%.2f", "INF"},
    {-inf, "*3f", "-INF"},
    {9.9994, "*3f", "9.999"},
    {9.9996, "*3f", "10.00"},
    {123.456, "*3f", "123.5"},
    {12345.6, "*3f", "12346"},
    {-123.456, "*3f", "-123.5"},
    {0.0, "*3f", "0.000"},
    {2.5, "*+2f", "+2.50"},
    {-0.0001, "*+2f", "0.00"},
    {12.34, "*1f kHz", "12 kHz"},
    {9.94, "*1f kHz", "9.9 kHz"},
    {0.1 + 0.2, "%.15g", "0.3"},
    {1e-20, "%.15g", "1e-20"},
    {-1.5e300, "%.15g", "-1.5e+300"},
    {1e5, "%.3e", "1.000e+05"},
    {1.26, "%.1f Hz", "1.3 Hz"},
    {50.0, "%.0f%%", "50%"},
    {7.0, "%d", "%d"},                // no double conversion: left as written
    {-0.0, "%.0f and 1", "-0 and 1"}, // a digit 1-9 anywhere keeps the sign
};

TEST(FormatNumber, Patterns) {
    for (const auto& c : numberCases)
        EXPECT_EQ(formatNumber(c.value, c.pattern), c.expected) << c.value << " with " << c.pattern;
}

TEST(FormatNumber, DecibelsAndFriends) {
    struct Case {
        float value;
        unsigned precision;
        int mode;
        const char* expected;
    };
    // Mode 1 keeps the given precision, while mode 0 gives up a decimal once the rounded number
    // has two digits: 9.94 stays +9.9, but 9.96 rounds to +10. Infinity and -INF carry no plus
    // sign, and neither does zero.
    const Case cases[] = {
        {-180.0f, 2, 1, "-INF"},
        {-179.95f, 1, 0, "-INF"},
        {-179.9f, 1, 1, "-179.9"}, // the float just above -179.9
        {std::numeric_limits<float>::quiet_NaN(), 1, 1, "-INF"},
        {std::numeric_limits<float>::infinity(), 1, 1, "INF"},
        {3.5f, 1, 1, "+3.5"},
        {3.5f, 1, 0, "+3.5"},
        {-12.0f, 1, 0, "-12"},
        {9.96f, 1, 0, "+10"},
        {9.94f, 1, 0, "+9.9"},
        {12.345f, 2, 1, "+12.35"},
        {0.0f, 2, 1, "0.00"},
        {-0.001f, 2, 1, "0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDecibels(c.value, c.precision, c.mode), c.expected)
            << c.value << " precision " << c.precision << " mode " << c.mode;
    EXPECT_EQ(formatDecibels2(1.234f), "+1.23");
    EXPECT_EQ(formatDecibels2(-200.0f), "-INF");
}

TEST(FormatNumber, Significant) {
    struct Case {
        float value;
        bool roundDown;
        int decimals;
        int mode;
        const char* expected;
    };
    // A remainder that is a tiny part of the last decimal is dropped in both directions: 3.1402
    // rounded up stays 3.14, and -0.0001 rounded down gives 0.00 instead of -0.01. In mode 0 every
    // further digit before the point costs a decimal, and a negative count works like none.
    const Case cases[] = {
        {3.14159f, true, 2, 1, "+3.14"}, {3.14159f, false, 2, 1, "+3.15"}, // rounds up
        {3.1402f, false, 2, 1, "+3.14"}, {3.146f, false, 2, 1, "+3.15"},
        {3.146f, true, 2, 1, "+3.14"},   {12.345f, true, 2, 0, "+12.3"},  // one decimal fewer from 10 on
        {12.345f, false, 2, 0, "+12.4"}, {12.345f, true, 2, 1, "+12.34"}, // mode 1 keeps the decimals
        {1234.5f, true, 2, 0, "+1234"},  {-47.25f, true, 1, 0, "-48"} /* floor goes down */,
        {-0.0001f, true, 2, 1, "0.00"},  {5.0f, true, -3, 0, "+5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatSignificant(c.value, c.roundDown, c.decimals, c.mode), c.expected)
            << c.value << " down " << c.roundDown << " decimals " << c.decimals << " mode " << c.mode;
}

TEST(FormatNumber, AdaptiveDecimalsAndMilliseconds) {
    // The decimals shrink from three to none as the value passes 100, 1000 and 10000. The choice
    // looks at the signed value, so -500 keeps three decimals where 100.5 has two.
    const std::pair<float, const char*> adaptive[] = {
        {1.23456f, "1.235"},  {99.99f, "99.990"},  {100.5f, "100.50"},
        {1234.56f, "1234.6"}, {12345.6f, "12346"}, {-500.0f, "-500.000"},
    };
    for (const auto& [value, expected] : adaptive) EXPECT_EQ(formatAdaptiveDecimals(value), expected) << value;

    // From 1000 on the value is divided by 1000 and shown in seconds. Both units keep four digits:
    // 12.5 gives 12.50 ms and 60000 gives 60.00 sec.
    const std::pair<float, const char*> times[] = {
        {999.9f, "999.9 ms"}, {1500.0f, "1.500 sec"}, {5.0f, "5.000 ms"},
        {12.5f, "12.50 ms"},  {1000.0f, "1.000 sec"}, {60000.0f, "60.00 sec"},
    };
    for (const auto& [value, expected] : times) EXPECT_EQ(formatMilliseconds(value), expected) << value;
}

// The note is rounded first, halves away from zero: 61.5 becomes 62, D4, and -0.5 becomes -1. The
// octave is the note divided by 12, less one, so 60 gives 4; the division cuts towards zero, which
// puts both 0 and -1 in octave -1.
TEST(NoteNames, MidiNoteName) {
    const std::pair<float, const char*> cases[] = {
        {60.0f, "C4"},  {69.0f, "A4"}, {0.0f, "C-1"},  {-1.0f, "B-1"},  {127.0f, "G9"},
        {61.4f, "C#4"}, {61.5f, "D4"}, {-0.5f, "B-1"}, {-13.0f, "B-2"}, {70.0f, "A#4"},
    };
    for (const auto& [note, expected] : cases) EXPECT_EQ(midiNoteName(note), expected) << note;
}

// The input is the base-2 logarithm of the frequency in Hz: 8.78136 is log2(440), or A4, and a
// semitone is 1/12. Cents count from the nearest note, so 72.88 is C#5 less 12 and not C5 plus 88.
TEST(NoteNames, NoteAndCents) {
    EXPECT_EQ(formatNoteAndCents(8.78136f), "A4 +00");
    EXPECT_EQ(formatNoteAndCents(8.78136f + (72.88f - 69.0f) / 12.0f), "C#5 -12");
    EXPECT_EQ(formatNoteAndCents(8.78136f + (60.2f - 69.0f) / 12.0f), "C4 +20");
    EXPECT_EQ(formatNoteAndCents(8.78136f - 1.0f), "A3 +00");
}

TEST(NoteNames, Parse) {
    struct Case {
        const char* text;
        bool ok;
        double note;
    };
    // `note` is a MIDI number, so that rows stay readable; the loop converts it to the log2 scale
    // that the parser returns. A missing octave means 4. A minus directly after the note letter
    // belongs to the octave, as in C-1, while a number after the octave is cents: "C#4 -25" is 61
    // - 0.25.
    const Case cases[] = {
        {"C#4+50", true, 61.5},   {"A4", true, 69.0},        {"  a4", true, 69.0},
        {"C", true, 60.0},        {"F#", true, 66.0},        {"Bb3", true, 58.0},
        {"bb3", true, 58.0},      {"CB4", true, 59.0},       {"C-1", true, 0.0},
        {"C#4 -25", true, 60.75}, {"E4 12.5", true, 64.125}, {"G10", true, 139.0},
        {"C45", true, 552.0},     {"H4", false, 0},          {"", false, 0},
        {"#4", false, 0},         {"  ", false, 0},
    };
    for (const auto& c : cases) {
        float result = -1.0f;
        EXPECT_EQ(parseNoteName(c.text, result), c.ok) << c.text;
        // The float constants and float arithmetic allow a few ulps.
        const double expected = std::log2(440.0) + (c.note - 69.0) / 12.0;
        if (c.ok) { EXPECT_NEAR(result, expected, 4 * std::numeric_limits<float>::epsilon() * expected) << c.text; }
    }
}

// Cents of any length read by their magnitude; a note beyond a float's range
// is refused and leaves the output alone.
TEST(NoteNames, ParseHugeAndTinyCents) {
    const std::string zeros(400, '0');
    // The text with 44 zeros is the subtle one: 1e44 cents fits a double, and just the conversion
    // to float overflows. The check must therefore look at the final float and not merely at the
    // parsed number.
    for (const std::string& text : {"C4 1" + zeros, "C4 -1" + zeros, "C4 1" + zeros.substr(0, 44), "C4+1" + zeros}) {
        float result = -1.0f;
        EXPECT_FALSE(parseNoteName(text, result)) << text.substr(0, 12) << "... (" << text.size() << " characters)";
        EXPECT_EQ(result, -1.0f);
    }
    float result = -1.0f;
    ASSERT_TRUE(parseNoteName("C4 0." + zeros + "1", result));
    const double c4 = std::log2(440.0) - 9.0 / 12.0;
    EXPECT_NEAR(result, c4, 4 * std::numeric_limits<float>::epsilon() * c4) << "tiny cents are no cents";
    ASSERT_TRUE(parseNoteName("C200", result))
        << "a far octave is still a note; its frequency is the caller's to judge";
    // C200 is note 2412, about 204 on the log2 scale. That is an ordinary float, although 2 to the
    // power of 204 would be too large for one.
    EXPECT_TRUE(std::isfinite(result));
}

TEST(Compare, NoCase) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // '[' sorts before 'a' only if letters fold to lower case; folded to upper case, 'A' would
    // come first. The row with \x80 fails if bytes are compared as signed characters, where \x80
    // would be negative.
    const Case cases[] = {
        {"abc", "ABC", 0},     {"abc", "abd", -1}, {"ab", "abc", -1}, {"b", "A", 1},
        {"", "", 0},           {"Z", "a", 1},      {"[", "a", -1}, // '[' lies between the cases
        {"\xC4", "\xE4", -1},                                      // only ASCII letters fold, bytes unsigned
        {"a\x80", "A\x01", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareNoCase(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign exactly, as a sort relies on. It also fixes
        // the results to -1, 0 and 1.
        EXPECT_EQ(compareNoCase(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(Compare, Natural) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Runs of digits compare by their number, so leading zeros do not count, and blanks are
    // skipped. A result of 0 therefore does not mean equal strings: "Track 007" and "Track7" tie.
    // A difference in number outweighs what follows it, so x123a comes before x124.
    const Case cases[] = {
        {"Preset 9", "Preset 10", -1},
        {"Track 007", "Track7", 0},
        {"a10", "a9", 1},
        {"abc", "ABC", 0},
        {"x 2", "x2", 0},
        {"x01", "x1", 0},
        {"x12y", "x12z", -1},
        {"x123", "x124", -1},
        {"x123a", "x124", -1},
        {"", "a", -1},
        {"file2b", "file10a", -1},
        {"v1.10", "v1.9", 1},
        {"a 0", "a", 1},
        {"\xE4", "a", 1},
        {"Bass", "bass 2", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareNatural(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compareNatural(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(StringSearch, FindsFirstOccurrence) {
    struct Case {
        const char* pattern;
        const char* text;
        std::ptrdiff_t expected;
    };
    // An empty pattern is never found, unlike with std::string::find, which would report position
    // 0.
    const Case cases[] = {
        {"abc", "xxabcxx", 2},      {"abc", "ab", -1},    {"", "abc", -1},          {"aa", "baaa", 1},
        {"needle", "haystack", -1}, {"\xFF", "a\xFF", 1}, {"abcab", "abcabcab", 0}, {"x", "x", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringSearch(c.pattern).find(c.text), c.expected) << c.pattern << " in " << c.text;

    // Against the library search on random texts over a small alphabet, where
    // partial matches and skips interact most.
    std::mt19937 random(42);
    // Uses the generator's raw output, which the standard fixes for a given seed, so each platform
    // tests the same texts. Length 0 is possible, so empty patterns and empty texts take part as
    // well.
    auto randomText = [&](std::size_t maxLength) {
        std::string s(random() % (maxLength + 1), 'a');
        for (char& ch : s) ch = "ab\xC3"[random() % 3];
        return s;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::string pattern = randomText(5);
        const std::string text = randomText(30);
        const auto found = text.find(pattern);
        // Translates the library's answer to the convention tested here: -1 for "not found" and
        // also for an empty pattern.
        const std::ptrdiff_t expected =
            pattern.empty() || found == std::string::npos ? -1 : static_cast<std::ptrdiff_t>(found);
        ASSERT_EQ(StringSearch(pattern).find(text), expected) << pattern << " in " << text;
    }
}

TEST(Editing, SplitReplaceTrim) {
    // A separator at the end yields a last empty part, but an empty text yields no parts at all
    // rather than one empty part.
    EXPECT_EQ(splitString("a,b,", ','), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(splitString(",,x", ','), (std::vector<std::string>{"", "", "x"}));
    EXPECT_EQ(splitString("abc", ','), (std::vector<std::string>{"abc"}));
    EXPECT_TRUE(splitString("", ',').empty());

    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa"); // continues after the insertion
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(replaceAll("a.b.c", ".", ""), "abc");
    EXPECT_EQ(replaceAll("xyz", "xyzw", "q"), "xyz");

    EXPECT_EQ(trimWhitespace(" \t\n\v\f\rab c\r\n"), "ab c");
    EXPECT_EQ(trimWhitespace(" \t "), "");

    // A CR LF pair counts as one line break, while LF CR is two, so the text ends in two breaks.
    // In the next check CR, CR LF and LF make three.
    EXPECT_EQ(toCrLfLineEndings("a\r\nb\rc\nd\n\r"), "a\r\nb\r\nc\r\nd\r\n\r\n");
    EXPECT_EQ(toCrLfLineEndings("\r\r\n\n"), "\r\n\r\n\r\n");
}

// The name is changed in place and the number returned. A name without a leading underscore stays
// as it is and gives 10000, an underscore without digits gives 0, and a number too large for an
// int stops at the maximum instead of wrapping.
TEST(Editing, StripSortPrefix) {
    struct Case {
        const char* name;
        int number;
        const char* rest;
    };
    const Case cases[] = {
        {"_12 Bass", 12, "Bass"},
        {"_Bass", 0, "Bass"},
        {"Bass", 10000, "Bass"},
        {"_7", 7, ""},
        {"_3\t Lead 2", 3, "Lead 2"},
        {"_99999999999 x", std::numeric_limits<int>::max(), "x"},
        {"", 10000, ""},
        {" _1 x", 10000, " _1 x"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(stripSortPrefix(name), c.number) << c.name;
        EXPECT_EQ(name, c.rest) << c.name;
    }
}

TEST(Editing, ShortenLabelStages) {
    struct Case {
        const char* text;
        unsigned budget;
        const char* expected;
    };
    // The stages run one after another and stop as soon as the label fits. "Band 1 Gain" has 11
    // characters: a budget of 10 is met by closing the blank before the digit, while 9 also needs
    // the word cut to "B1". For "Output Level Compensation" even OLCompensation, at 14, is too
    // long for 10, so its vowels go as well. If nothing else helps, the end is cut off.
    const Case cases[] = {
        {"Gain", 4, "Gain"},              // fits
        {"Gain Level", 0, "Gain Level"},  // no limit
        {"High Gain", 7, "HiGain"},       // High/Low
        {"High Pass Freq", 9, "HP Freq"}, // shape names
        {"Band Pass Q", 5, "BP Q"},
        {"Filter Frequency", 13, "Fil Frequency"}, // one word pair at a time
        {"Filter Frequency", 12, "Fil Freq"},
        {"Side Chain Threshold", 9, "SC Thresh"},
        {"Band 1 Gain", 10, "Band1 Gain"}, // blank before a digit
        {"Band 1 Gain", 9, "B1 Gain"},     // word before a number
        {"Band 9 Gain", 10, "B9 Gain"},    // 9 keeps its blank
        {"Band12 Gain Level3", 14, "Band12 Gain L3"},
        {"Band12 Gain Level3", 12, "B12 Gain L3"},
        {"Mix Wet Dry", 9, "MixWetDry"},                // blanks removed
        {"Output Gain Level", 12, "OGLevel"},           // initials and the last word
        {"EQ Band Level", 8, "EQBLevel"},               // capitals after the initial stay
        {"Output Level Compensation", 10, "OLCmpnstn"}, // vowels dropped
        {"B 9 Modulation", 6, "9Mdltn"},                // letter before a digit dropped
        {"Band (Pre-Amp)", 6, "BPrAmp"},
        {"Alpha Beta Gamma Delta Epsilon Zeta", 3, "ABG"},
        {"B1234567890", 5, "12345"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortenLabel(c.text, c.budget), c.expected) << c.text << " / " << c.budget;

    // Whatever the stages do, the result never exceeds the budget.
    const char* labels[] = {"Band 12 Dynamic Threshold",
                            "Side Chain High Pass Frequency",
                            "Low Shelf (Pre) Gain 3",
                            "aeiou aeiou",
                            "  12  34  ",
                            "X"};
    // Budgets start at 1 because 0 means no limit.
    for (const char* label : labels)
        for (unsigned budget = 1; budget <= std::strlen(label); ++budget)
            EXPECT_LE(shortenLabel(label, budget).size(), budget) << label << " / " << budget;
}

TEST(Utf, ConversionBothWays) {
    // U+1F600 takes four bytes in UTF-8 and a surrogate pair in UTF-16, so both lengths of encoded
    // character are covered. The literal is split because "\x9Fe" would read as a single escape.
    const std::string utf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::u16string utf16 = u"Gr\u00FC\u00DFe \u20AC\U0001F600";
    EXPECT_EQ(utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(utf16ToUtf8(utf16), utf8);
    EXPECT_EQ(utf8ToUtf16(""), u"");
    EXPECT_EQ(utf16ToUtf8(u""), "");

    // Only the text before the first NUL.
    EXPECT_EQ(utf8ToUtf16(std::string("ab\0cd", 5)), u"ab");
    EXPECT_EQ(utf16ToUtf8(std::u16string(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(utf8ToUtf16(std::string("\0x", 2)), u"");

    // Ill-formed input becomes U+FFFD, as the system's own conversion does.
    EXPECT_EQ(utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf8ToUtf16("a\xE2\x82"
                          "b"),
              u"a\uFFFDb");
    // The two bytes of an unfinished sequence become one replacement character, not two, whether a
    // letter or the end of the text cuts it short.
    EXPECT_EQ(utf8ToUtf16("a\xE2\x82"), u"a\uFFFD");
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(utf16ToUtf8(u"x" + std::u16string(1, char16_t(0xDC00))), "x\xEF\xBF\xBD");
}

// A host may switch the process to a decimal-comma locale; number texts must
// not follow it.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without such a locale
        // reports a skip and not a pass that proved nothing.
        if (!locale.active) GTEST_SKIP() << "no German locale with a decimal comma installed";
    }
    // As a member it is constructed before SetUp runs and destroyed after the test body, so its
    // lifetime spans the whole test.
    testsupport::CommaLocaleScope locale;
};

TEST_F(CommaLocale, NumberTextsUnchanged) {
    EXPECT_EQ(formatNumber(1234.5678, "%.15g"), "1234.5678");
    EXPECT_EQ(formatNumber(1e-20, "%.15g"), "1e-20");
    EXPECT_EQ(formatNumber(1.5, "%.3f"), "1.500");
    EXPECT_EQ(formatNumber(9.9996, "*3f"), "10.00");
    EXPECT_EQ(formatNumber(2.5, "*+2f"), "+2.50");
    // Just the first conversion is filled in; the second stays as text. The comma belongs to the
    // pattern, so turning every comma of the result into a point would break this case.
    EXPECT_EQ(formatNumber(2.5, "%.1f, %.1f"), "2.5, %.1f"); // literal commas stay
    EXPECT_EQ(formatDecibels(3.5f, 1, 1), "+3.5");
    float note = 0;
    // Parsing must not follow the locale either: if it did, "12.5" could stop at the point and
    // lose half a cent.
    ASSERT_TRUE(parseNoteName("E4 12.5", note));
    const double expected = std::log2(440.0) + (64.125 - 69.0) / 12.0;
    EXPECT_NEAR(note, expected, 4 * std::numeric_limits<float>::epsilon() * expected);
}

} // namespace
