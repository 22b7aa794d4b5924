/*
 * Pins how decimal text becomes a double at the edges of the type's range. Both entry points are
 * covered: readDecimalNumber, which reads from a position and moves it past the number, and
 * parseWholeNumber, which is given the number alone. One test runs a table of out-of-range
 * spellings through both; the other checks that values just inside the range are not mistaken for
 * overflow or underflow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "framework/number_text.h"

namespace {

// Doubles span roughly 4.9e-324 to 1.8e308, so 400 zeros pass either limit without an exponent:
// "0." + zeros + "1" is 1e-401 and "1" + zeros is 1e400.
const std::string zeros400(400, '0');

struct RangeCase {
    std::string text;
    double expected; // 0 or an infinity, with the sign the text carries
};

} // namespace

// A number beyond a double's range reads as the zero or the infinity that its
// magnitude rounds to, however it is spelled.
TEST(NumberText, OutOfRangeNumbersFollowTheirMagnitude) {
    const double inf = std::numeric_limits<double>::infinity();
    const RangeCase cases[] = {
        {"0." + zeros400 + "1", 0.0},
        {"-0." + zeros400 + "1", -0.0},
        {"." + zeros400 + "1", 0.0},
        {"0." + zeros400 + "1e+5", 0.0}, // still 1e-396
        {"0." + zeros400 + "1E25", 0.0}, // 1e-376
        {"1" + zeros400, inf},
        {"-1" + zeros400 + ".5", -inf},
        {"1" + zeros400 + "e-10", inf},  // still 1e390
        {"1" + zeros400 + "e-800", 0.0}, // 1e-400
        {"1e-400", 0.0},
        {"-1e400", -inf},
        {"1e99999999999999999999999", inf},
        {"1e-99999999999999999999999", 0.0},
    };
    for (const RangeCase& c : cases) {
        // Starts at a value no case expects, so a call that succeeds without writing its result is
        // caught.
        double value = 12345.0;
        std::size_t pos = 0;
        // The appended " Hz" shows that reading stops at the end of the number and leaves the
        // position there.
        ASSERT_TRUE(readDecimalNumber(c.text + " Hz", pos, value)) << c.text;
        EXPECT_EQ(pos, c.text.size()) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
        // 0.0 and -0.0 compare equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(value), std::signbit(c.expected)) << c.text;
        ASSERT_TRUE(parseWholeNumber(c.text, value)) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

TEST(NumberText, NumbersNearTheLimitsKeepTheirValue) {
    double value = 0.0;
    // Neither part fits a double alone: 1e-401 times 1e400 is 0.1, so the exponent must be
    // combined with the written zeros before the range is judged.
    ASSERT_TRUE(parseWholeNumber("0." + zeros400 + "1e+400", value));
    EXPECT_DOUBLE_EQ(value, 0.1);
    ASSERT_TRUE(parseWholeNumber("4.9406564584124654e-324", value));
    EXPECT_EQ(value, std::numeric_limits<double>::denorm_min()) << "the smallest denormal is no underflow";
    ASSERT_TRUE(parseWholeNumber("2.2250738585072014e-308", value));
    EXPECT_EQ(value, std::numeric_limits<double>::min());
    ASSERT_TRUE(parseWholeNumber("1.7976931348623157e308", value));
    EXPECT_EQ(value, std::numeric_limits<double>::max());
    // Zero digits stay zero whatever the exponent, so a huge exponent alone must not give
    // infinity.
    ASSERT_TRUE(parseWholeNumber("0e999999", value));
    EXPECT_EQ(value, 0.0);
}
