// Single-precision approximations shared by the dynamics and shaper kernels.
// Written branch-free so four-sample loops vectorise; accuracy is a few ulp.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/log_series.h"

namespace dynmath {

constexpr float kEpsilon = 1.1920929e-7f; // 2^-23
constexpr float kExpClamp = 88.37626f;
constexpr double kDbToLn = 0.1151292546497023; // ln(10) / 20
constexpr float kLnToDb = 8.685889638065037f;  // 20 / ln(10)
constexpr double kLn10 = 2.302585;

inline float bitsToFloat(std::int32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}
inline std::int32_t floatToBits(float f) {
    std::int32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// e^x with the argument clamped to +-88.37626.
inline float fastExp(float x) {
    x = x > kExpClamp ? kExpClamp : (x < -kExpClamp ? -kExpClamp : x);
    float fx = std::floor(x * 1.44269504088896341f + 0.5f);
    x -= fx * 0.693359375f;
    x -= fx * -2.12194440e-4f;
    const float z = x * x;
    float y = ((((1.9875691500e-4f * x + 1.3981999507e-3f) * x + 8.3334519073e-3f) * x + 4.1665795894e-2f) * x +
               1.6666665459e-1f) *
                  x +
              5.0000001201e-1f;
    y = y * z + x + 1.0f;
    // Two half scalings keep 2^128 (reached at the clamp) representable.
    const std::int32_t e = static_cast<std::int32_t>(fx);
    const std::int32_t e1 = e >> 1;
    const std::int32_t e2 = e - e1;
    return y * bitsToFloat((e1 + 127) << 23) * bitsToFloat((e2 + 127) << 23);
}

// Natural logarithm of x > 0 (denormals and zero give a large negative value).
inline float fastLog(float x) {
    x = x < 1.17549435e-38f ? 1.17549435e-38f : x;
    const std::int32_t bits = floatToBits(x);
    float e = static_cast<float>(((bits >> 23) & 0xff) - 126);
    float m = bitsToFloat((bits & 0x007fffff) | 0x3f000000); // [0.5, 1)
    const bool small = m < 0.707106781186547524f;
    e = small ? e - 1.0f : e;
    m = small ? m + m - 1.0f : m - 1.0f;
    const float z = m * m;
    float p = logseries::kCoefficients[0];
    for (int j = 1; j < logseries::kTerms; ++j) p = p * m + logseries::kCoefficients[j];
    float y = p * m * z;
    y += logseries::kLn2Low * e;
    y += -0.5f * z;
    return m + y + logseries::kLn2High * e;
}

// 20*log10|x| floored at 1e-10 and then at -180 dB.
inline float fastMagnitudeToDb(float x) {
    float a = std::fabs(x);
    a = a > 1e-10f ? a : 1e-10f;
    const float d = fastLog(a) * kLnToDb;
    return d > -180.0f ? d : -180.0f;
}

inline float fastDbToGain(float db) { return fastExp(db * static_cast<float>(kDbToLn)); }

// atan(x), Cephes reduction at tan(pi/8) and tan(3pi/8).
inline float fastAtan(float x) {
    const float ax = std::fabs(x);
    const bool big = ax > 2.414213562373095f;
    const bool mid = !big && ax > 0.4142135623730950f;
    const float base = big ? 1.5707963267948966f : (mid ? 0.7853981633974483f : 0.0f);
    const float t = big ? -1.0f / (ax > 0.0f ? ax : 1.0f) : (mid ? (ax - 1.0f) / (ax + 1.0f) : ax);
    const float z = t * t;
    const float y =
        base +
        ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t);
    return x < 0.0f ? -y : y;
}

// sin(x) for x in [0, pi/2]; the upper half is evaluated as cos(pi/2 - x).
inline float fastSinQuarter(float x) {
    const bool upper = x > 0.7853981633974483f;
    const float u = upper ? 1.5707963267948966f - x : x;
    const float z = u * u;
    const float s = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * u + u;
    const float c =
        ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z - 0.5f * z + 1.0f;
    return upper ? c : s;
}

// tanh(x) as 1 - 2/(e^(2x) + 1), with 2x limited to +-44; an odd polynomial
// below 0.625 keeps small values accurate relative to themselves.
inline float fastTanh(float x) {
    float t = 2.0f * x;
    t = t > 44.0f ? 44.0f : (t < -44.0f ? -44.0f : t);
    const float big = 1.0f - 2.0f / (fastExp(t) + 1.0f);
    const float z = x * x;
    const float small =
        ((((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z + 1.33314422036e-1f) * z -
         3.33332819422e-1f) *
            z * x +
        x;
    return std::fabs(x) < 0.625f ? small : big;
}

// x^p for x >= 0.
inline float fastPow(float x, float p) { return x > 0.0f ? fastExp(p * fastLog(x)) : 0.0f; }

} // namespace dynmath
