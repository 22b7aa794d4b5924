/*
 * Handles blanks and the sign by hand, then leaves the digits to decimalFromChars or, for
 * integers, to a small loop. readDecimalNumber does the work for parseWholeNumber, which adds the
 * rule that only blanks may follow the number. When readDecimalNumber fails, it leaves both its
 * position and its result as they were.
 */
#include "framework/number_text.h"

#include <limits>

#include "base/strings.h"

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

bool readDecimalNumber(std::string_view text, std::size_t& pos, double& out) {
    std::size_t p = pos;
    while (p < text.size() && isBlank(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    // from_chars would also take "inf" and "nan"; insist on a digit first.
    const bool digitFirst = p < text.size() && isDigit(text[p]);
    // Accepts ".5" but not a lone "."; "5." already passes as digit first.
    const bool pointFirst = p + 1 < text.size() && text[p] == '.' && isDigit(text[p + 1]);
    if (!digitFirst && !pointFirst) return false;
    double value = 0.0;
    const char* begin = text.data() + p;
    const char* end = text.data() + text.size();
    // Beyond a double's range the magnitude gives 0 or infinity, as strtod.
    auto result = decimalFromChars(begin, end, value, std::chars_format::general);
    // Only a missing number fails here; an out-of-range result goes on with the value described
    // above.
    if (result.ec == std::errc::invalid_argument) return false;
    out = negative ? -value : value;
    pos = static_cast<std::size_t>(result.ptr - text.data());
    return true;
}

bool parseWholeNumber(std::string_view text, double& out) {
    std::size_t pos = 0;
    if (!readDecimalNumber(text, pos, out)) return false;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    // For "1 2" this returns false with out already set to 1, so callers must heed the return
    // value.
    return pos == text.size();
}

bool readLeadingInteger(std::string_view text, int32_t& out) {
    std::size_t p = 0;
    while (p < text.size() && isBlank(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    if (p >= text.size() || !isDigit(text[p])) return false;
    int64_t value = 0;
    for (; p < text.size() && isDigit(text[p]); ++p) {
        value = value * 10 + (text[p] - '0');
        // The bound lets 2147483648 through because -2147483648 is valid; the check after the loop
        // rejects the positive one. Stopping here also keeps a long run of digits from overflowing
        // int64_t.
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return false;
    out = static_cast<int32_t>(value);
    return true;
}

float narrowToFloat(double value) {
    // NaN fails both comparisons and stays NaN through the cast.
    if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}
