// The natural logarithm's series of the decibel kernels, shared by every
// width so that all of them give the same bits: log(1 + u) = u - u^2 / 2 +
// u^3 P(u), P's coefficients highest power first (Horner order: p = p u + c
// a term, a multiply and an add, never fused), and ln 2 in two parts, the
// first with few enough bits that e times it is exact.
#pragma once

namespace logseries {

inline constexpr int kTerms = 9;
inline constexpr float kCoefficients[kTerms] = {7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f,
                                                -1.2420140846e-1f, 1.4249322787e-1f,  -1.6668057665e-1f,
                                                2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f};
inline constexpr float kLn2High = 0.693359375f;
inline constexpr float kLn2Low = -2.12194440e-4f;

} // namespace logseries
