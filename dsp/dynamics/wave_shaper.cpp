/*
 * Evaluates saturation curves by one law in two forms: a double-precision reference in shape, and
 * single-precision kernels that runKernel builds from template flags. Both take the input's
 * magnitude, raise it to a power, keep the part below the knee linear, bend the rest with the
 * curve of the type, then undo the power and restore the sign. create picks a kernel class where
 * one fits and falls back to the reference. A change to a curve belongs in both forms, or blocks
 * and values taken from shape drift apart.
 */
#include "dsp/dynamics/wave_shaper.h"

#include <algorithm>
#include <cmath>

#include "dsp/dynamics/dynamics_math.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The pieces meet at their bounds: near x = -0.08905 both inner ones give about -0.3994, and the
// parabola peaks near 0.32, where the flat top takes over. Bounds and constants belong together;
// moving one alone opens a step in the curve.
double tubeCurve(double x) {
    if (x < -1.754818) return -1.175451;
    if (x < -0.08905) {
        const double u = x + 0.032847;
        // 1 + u is negative below x = -1.032847; the whole, even exponent keeps pow defined and
        // its result positive there.
        return 0.75 * std::pow(1.0 + u, 12.0) + 0.25 * u - 0.76;
    }
    if (x < 0.320018) return 3.9375 * x - 6.153 * x * x;
    return 0.62993276;
}

// Both clamps sit at turning points, so the curve goes flat instead of folding back. At -12.5, c
// is at its minimum of -156.25 and the result is about -7.93; at 7.902206, c is 260 and the result
// is 10.
double triodeCurve(double w) {
    const double b = std::clamp(w, -12.5, 7.902206);
    const double c = b * (b + 25.0);
    return (0.05769231 - 2.844789e-7 * c * c) * c;
}

// S(r) of the reference law; s is the input's sign (used by the signed types).
double referenceCurve(int32_t type, double r, double s) {
    // Types 6, 8, 9, 10 and 13 reach 1 at r = 1 and would fall again beyond it, so they work on
    // the clipped v.
    const double v = std::min(r, 1.0);
    switch (type) {
        case 0:
            return (2.0 / kPi) * std::atan(kPi / 2.0 * r);
        case 1:
            return 2.0 / (1.0 + std::exp(-r)) - 1.0;
        case 2:
            return r / (std::fabs(r) + 1.0);
        case 3:
            return r / std::sqrt(r * r + 1.0);
        case 4:
            return std::tanh(r);
        case 5:
            return r;
        case 6:
            return std::sin(v * kPi / 2.0);
        case 7:
            return r < 1.0 ? 2.0 * r - r * r : 1.0;
        case 8:
            return v * (1.5 - 0.5 * v * v);
        case 9:
            return (4.0 / 3.0) * v - v * v * v * v / 3.0;
        case 10:
            return v * (1.25 - 0.25 * v * v * v * v);
        case 11:
            // The two halves of this curve differ, so it needs the signed input. The outer s turns
            // a negative result back into a magnitude, because the caller applies the sign again
            // at the end.
            return s * tubeCurve(s * r);
        case 12:
            return s * triodeCurve(s * r);
        case 13:
            return 2.0 * v - v * v;
        default:
            return r;
    }
}

// Single-precision curves for the kernels; types 11 and 12 take the signed w.
template <int Type>
inline float fastCurve(float r) {
    if constexpr (Type == 0) {
        return 0.63661977236758134f * dynmath::fastAtan(1.5707963267948966f * r);
    } else if constexpr (Type == 2) {
        return r / (std::fabs(r) + 1.0f);
    } else if constexpr (Type == 4) {
        return dynmath::fastTanh(r);
    } else if constexpr (Type == 6) {
        const float v = r < 1.0f ? r : 1.0f;
        return dynmath::fastSinQuarter(v * 1.5707963267948966f);
    } else if constexpr (Type == 7 || Type == 13) {
        const float v = r < 1.0f ? r : 1.0f;
        return 2.0f * v - v * v;
    } else if constexpr (Type == 8) {
        const float v = r < 1.0f ? r : 1.0f;
        return v * (1.5f - 0.5f * v * v);
    } else if constexpr (Type == 11) {
        // The twelfth power is built from squares (8 + 4) instead of pow. low and mid are both
        // computed before the comparisons pick a piece.
        const float u = r + 0.032847f;
        const float q = 1.0f + u;
        const float q2 = q * q, q4 = q2 * q2, q8 = q4 * q4;
        const float low = 0.75f * (q8 * q4) + 0.25f * u - 0.76f;
        const float mid = 3.9375f * r - 6.153f * r * r;
        return r < -1.754818f ? -1.175451f : (r < -0.08905f ? low : (r < 0.320018f ? mid : 0.62993276f));
    } else {
        // A type without a fast curve fails here at compile time.
        static_assert(Type == 12);
        float b = r < -12.5f ? -12.5f : r;
        b = b > 7.902206f ? 7.902206f : b;
        // The same cubic as triodeCurve with c scaled down by 26: at the upper clamp 260 / 26 =
        // 10, so t = 1 and the result is again 10.
        const float c = b * (b + 25.0f) * (1.0f / 26.0f);
        const float t = 0.1f * c;
        return (1.5f - 0.5f * t * t) * c;
    }
}

// A flag that is false removes its step at compile time, and the matching argument is then
// ignored. It may only be false where that argument is 1, or where there is no knee.
template <int Type, bool Asym, bool Pow, bool Knee>
inline float kernelSample(float x, float d, float p, float invP, float a, float k1, float k2) {
    const float s = x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
    // Only the negative half is scaled by a, and the result is divided by it again. With type 8
    // and a = 2, x = -0.3 is shaped as 0.6, giving 0.792, and comes out as -0.396.
    const float e = Asym ? (x > 0.0f ? 1.0f : a) : 1.0f;
    const float z = std::fabs(x) * e;
    const float l = Pow ? dynmath::fastPow(z, p) : z;
    float r = l, m = 0.0f;
    if constexpr (Knee) {
        // m is the linear part up to the knee and r the rest, stretched over the room above it.
        // For tanh with d = 0.5 and l = 1, r is 1 and v = 0.7616 * 0.5 + 0.5 = 0.8808. A knee of 1
        // or more sets r to 0, which avoids dividing by zero.
        m = l < d ? l : d;
        r = (1.0f - d) > 0.0f ? (l - m) / (1.0f - d) : 0.0f;
    }
    float S;
    if constexpr (Type == 11 || Type == 12) {
        S = s * fastCurve<Type>(s * r);
    } else {
        S = fastCurve<Type>(r);
    }
    // With no knee the law reduces to S * k1 * k2, and the two constants multiply to 1 within
    // rounding, so S alone will do.
    const float v = Knee ? (S * k1 * (1.0f - d) + m) * k2 : S;
    const float y = Pow ? dynmath::fastPow(v, invP) : v;
    // Type 13 drops the sign and so rectifies: -0.5 and 0.5 both give 0.75.
    const float sign = Type == 13 ? 1.0f : s;
    return Asym ? y * sign / e : y * sign;
}

template <int Type, bool Asym, bool Pow, bool Knee>
void runKernel(const float* in, const float* knee, float* out, int32_t n, float p, float a) {
    const WaveShaperCurveScale k = waveShaperCurveScale(Type);
    const float k1 = static_cast<float>(k.k1), k2 = static_cast<float>(k.k2);
    const float invP = 1.0f / p;
    int32_t i = 0;
    // Each input sample is read before its output is written, so in and out may be the same array.
    for (; i + 4 <= n; i += 4) {
        for (int j = 0; j < 4; ++j) {
            const float d = Knee && knee ? knee[i + j] : 0.0f;
            out[i + j] = kernelSample<Type, Asym, Pow, Knee>(in[i + j], d, p, invP, a, k1, k2);
        }
    }
    for (; i < n; ++i) {
        const float d = Knee && knee ? knee[i] : 0.0f;
        out[i] = kernelSample<Type, Asym, Pow, Knee>(in[i], d, p, invP, a, k1, k2);
    }
}

// Settings this close to 1 count as 1, which lets create choose kernels that leave out the power
// or asymmetry steps.
bool differsFromOne(float v) { return std::fabs(v - 1.0f) > dynmath::kEpsilon; }

} // namespace

// k1 is one over the curve's slope at 0 (only roughly for the sine), so the curve leaves the knee
// as steeply as the linear part arrives: type 10 has slope 1.25 and k1 = 0.8. k2 then gives the
// whole result the curve's own slope.
WaveShaperCurveScale waveShaperCurveScale(int32_t type) {
    switch (type) {
        case 1:
            return {2.0, 0.5};
        case 6:
            return {0.6666667, 1.5};
        case 7:
            return {0.5, 2.0};
        case 8:
            return {0.6666667, 1.5};
        case 9:
            return {0.75, 1.3333334};
        case 10:
            return {0.8, 1.25};
        case 11:
            return {0.25396827, 3.9375};
        case 12:
            return {0.6933333, 1.4423077};
        case 13:
            return {0.5, 2.0};
        default:
            return {1.0, 1.0};
    }
}

WaveShaper::WaveShaper(int32_t type, float p, float a) : shapeType(type), power(p), asymmetry(a) {}

// The vector classes inherit this and override process only, so single values come from the
// double-precision curves even where blocks run on the fast ones.
float WaveShaper::shape(float xf, float knee) const {
    const double x = xf;
    const double d = knee;
    const double p = power;
    const double a = asymmetry;
    const double s = x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
    const double e = x > 0.0 ? 1.0 : a;
    const double l = std::pow(std::fabs(x) * e, p);
    const double m = std::min(l, d);
    const double r = 1.0 - d > 0.0 ? (l - m) / (1.0 - d) : 0.0;
    const double S = referenceCurve(shapeType, r, s);
    const WaveShaperCurveScale k = waveShaperCurveScale(shapeType);
    const double v = (S * k.k1 * (1.0 - d) + m) * k.k2;
    const double sign = shapeType == 13 ? 1.0 : s;
    return static_cast<float>(std::pow(v, 1.0 / p) * sign / e);
}

// The virtual call to shape is how WaveShaperScalar gets its function applied to a block.
void WaveShaper::process(const float* input, const float* knee, float* output, int32_t n) const {
    for (int32_t i = 0; i < n; ++i) output[i] = shape(input[i], knee ? knee[i] : 0.0f);
}

float scalarTanh(float x) { return std::tanh(x); }

// These wrappers bind the template flags to plain functions that can serve as ShaperKernel
// arguments. B in a name's ending means asymmetry, PB power and asymmetry, LL a knee.
void vectorClipArcTanFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<0, false, false, false>(i, k, o, n, p, a);
}
void vectorClipArcTanBFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<0, true, false, false>(i, k, o, n, p, a);
}
void vectorClipArcTanPBFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<0, true, true, false>(i, k, o, n, p, a);
}
void vectorClipDivAbsFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<2, false, false, false>(i, k, o, n, p, a);
}
void vectorClipDivAbsBFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<2, true, false, false>(i, k, o, n, p, a);
}
void vectorClipDivAbsPBFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<2, true, true, false>(i, k, o, n, p, a);
}
void vectorClipSineFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<6, false, false, false>(i, k, o, n, p, a);
}
void vectorClipPolynomeOrder2Fast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<7, false, false, false>(i, k, o, n, p, a);
}
void vectorClipPolynomeOrder3Fast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<8, false, false, false>(i, k, o, n, p, a);
}
void vectorClipPolynomeOrder3PBFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<8, true, true, false>(i, k, o, n, p, a);
}
void vectorClipTubeFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<11, false, false, false>(i, k, o, n, p, a);
}
void vectorClipTubePBFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<11, true, true, false>(i, k, o, n, p, a);
}
void vectorClipTriodeFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<12, false, false, false>(i, k, o, n, p, a);
}
void vectorClipTriodePBFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<12, true, true, false>(i, k, o, n, p, a);
}
void vectorClipRectifyFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<13, false, false, false>(i, k, o, n, p, a);
}
void vectorClipTanHyperbolicLLFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<4, false, false, true>(i, k, o, n, p, a);
}
void vectorClipTanHyperbolicLLPBFast(const float* i, const float* k, float* o, int32_t n, float p, float a) {
    runKernel<4, true, true, true>(i, k, o, n, p, a);
}

WaveShaper* WaveShaper::create(int32_t type, float p, float a, bool kneeSignal) {
    const bool powerDiffers = differsFromOne(p);
    const bool asymmetryDiffers = differsFromOne(a);
    if (kneeSignal) {
        // Only tanh has kernels that read a knee; the other types use the reference law sample by
        // sample.
        if (type != 4) return new WaveShaper(type, p, a);
        if (!powerDiffers && !asymmetryDiffers) return new WaveShaperVecLL<vectorClipTanHyperbolicLLFast>();
        return new WaveShaperVecLLPB<vectorClipTanHyperbolicLLPBFast>(p, a);
    }
    if (powerDiffers || asymmetryDiffers) {
        switch (type) {
            case 0:
                if (powerDiffers) return new WaveShaperVecPB<vectorClipArcTanPBFast>(type, p, a);
                return new WaveShaperVecB<vectorClipArcTanBFast>(type, a);
            case 2:
                if (powerDiffers) return new WaveShaperVecPB<vectorClipDivAbsPBFast>(type, p, a);
                return new WaveShaperVecB<vectorClipDivAbsBFast>(type, a);
            case 8:
                // Types 8, 11 and 12 have no kernel for asymmetry alone, so a power of 1 takes the
                // power steps here too.
                return new WaveShaperVecPB<vectorClipPolynomeOrder3PBFast>(type, p, a);
            case 11:
                return new WaveShaperVecPB<vectorClipTubePBFast>(type, p, a);
            case 12:
                return new WaveShaperVecPB<vectorClipTriodePBFast>(type, p, a);
            default:
                return new WaveShaper(type, p, a);
        }
    }
    switch (type) {
        case 0:
            return new WaveShaperVec<vectorClipArcTanFast>(type);
        case 2:
            return new WaveShaperVec<vectorClipDivAbsFast>(type);
        case 4:
            return new WaveShaperScalar<scalarTanh>(type);
        case 6:
            return new WaveShaperVec<vectorClipSineFast>(type);
        case 7:
            return new WaveShaperVec<vectorClipPolynomeOrder2Fast>(type);
        case 8:
            return new WaveShaperVec<vectorClipPolynomeOrder3Fast>(type);
        case 11:
            return new WaveShaperVec<vectorClipTubeFast>(type);
        case 12:
            return new WaveShaperVec<vectorClipTriodeFast>(type);
        case 13:
            return new WaveShaperVec<vectorClipRectifyFast>(type);
        default:
            return new WaveShaper(type, 1.0f, 1.0f);
    }
}
