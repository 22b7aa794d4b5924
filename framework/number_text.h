// Locale-independent reading of numbers typed by users or stored in text
// files. Only the decimal form is accepted: an optional sign, digits with an
// optional decimal point, an optional exponent (no hexadecimal, no INF/NAN).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads a number at `pos` after optional leading white space; on success
// `pos` stands after the number.
bool readDecimalNumber(std::string_view text, std::size_t& pos, double& out);
// The whole text is one number (surrounding white space allowed).
bool parseWholeNumber(std::string_view text, double& out);
// A leading decimal integer after optional white space, as "%d" reads it;
// trailing text is ignored. False when there is no digit or it overflows.
bool readLeadingInteger(std::string_view text, int32_t& out);

// A double narrowed to float without overflow: out-of-range values become
// infinities of their sign.
float narrowToFloat(double value);
