// Curve queries answered from the plug-in object's band parameters alone.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/filters/coefficient_design.h"
#include "dsp/filters/eq_filter.h"
#include "engine/tarn_plugin.h"

namespace {

constexpr double kReferenceHz = 640.0;
constexpr double kTwoPiTimesReference = 4021.238596594935; // 2 pi 640
constexpr double kOneOverTwoPi = 0.15915494309189535;
constexpr double kResponseTwoPi = 6.283185307179586;
constexpr float kFloorDb = -180.0f;

// The band's analog prototype at `frequency` and `reference`, in one unit.
void configure(const EQParameterSet& s, double frequency, double reference, AnalogFilterPrototype& prototype) {
    const float order = s.slope.value() - 1.0f;
    // Q runs exponentially around the middle of the parameter's range: 0.5 gives 40^0 = 1, 0 gives
    // 0.025 and 1 gives 40.
    const float q = std::pow(40.0f, 2.0f * s.q.value() - 1.0f);
    setupBandPrototype(s.shapeCode(), order, s.gain.value(), q, frequency, prototype, static_cast<float>(reference));
}

} // namespace

// A band must be used, and then enabled, soloed or auditioned; audition counts only while
// dynamicsAuto is 0. A soloed band therefore shapes the curve even when it is disabled.
bool TarnPlugin::bandActiveForResponse(int32_t band) const {
    const EQParameterSet& s = bands[band];
    if (s.used.value() == 0.0f) return false;
    const bool audition = s.dynamicsAuto.value() == 0.0f && s.sideChainAudition.value() != 0.0f;
    return s.enabled.value() != 0.0f || s.solo.value() != 0.0f || audition;
}

bool TarnPlugin::frequencyResponse(int32_t kind, const float* input, float* output, int32_t count) {
    if (kind == MagnitudeResponse || kind == PhaseResponse) {
        if (count > 0 && (!input || !output)) return false;
        // Bands add onto the output, so it starts at zero and stays a flat 0 when no band is
        // active. It is cleared before the input is read, so the two arrays must not overlap.
        for (int32_t i = 0; i < count; ++i) output[i] = 0.0f;
        for (int32_t b = 0; b < kBandCount; ++b) {
            if (!bandActiveForResponse(b)) continue;
            AnalogFilterPrototype prototype;
            configure(bands[b], std::exp2(static_cast<double>(bands[b].frequency.value())), kReferenceHz, prototype);
            for (int32_t i = 0; i < count; ++i) {
                const double f = input[i];
                if (kind == MagnitudeResponse) {
                    // Decibels add where magnitudes multiply, so the sum over bands is the
                    // combined level. The -180 floor applies per band: two bands at the floor
                    // yield -360.
                    const double magnitude = std::sqrt(prototype.power(f));
                    const double db = magnitude <= 1e-10 ? kFloorDb : std::max(20.0 * std::log10(magnitude), -180.0);
                    output[i] += static_cast<float>(db);
                } else {
                    const ComplexD h = prototype.response(f);
                    // Each band's angle lies within plus or minus pi; the sum is not wrapped again
                    // and can leave that range.
                    output[i] += static_cast<float>(std::atan2(h.imag(), h.real()));
                }
            }
        }
        return true;
    }
    if (kind != MatchingFrequencies && kind != FilterRoots) return false;
    if (kind == MatchingFrequencies && count != 3) return false;
    if (!output) return false;

    // The remaining two kinds describe a single band: the active one with the lowest index.
    int32_t first = -1;
    for (int32_t b = 0; b < kBandCount && first < 0; ++b)
        if (bandActiveForResponse(b)) first = b;
    if (first < 0) return false;

    const double rate = sampleRate;
    // From here frequencies are in radians per sample, not hertz, so the 640 Hz reference is
    // converted as well. 1000 Hz at a rate of 48000 gives about 0.1309.
    const double w = kResponseTwoPi * std::exp2(static_cast<double>(bands[first].frequency.value())) / rate;
    AnalogFilterPrototype prototype;
    configure(bands[first], w, kTwoPiTimesReference / rate, prototype);

    if (kind == MatchingFrequencies) {
        MatchedBiquadDesign design;
        design.setup(prototype, 0, true);
        const double toHz = rate * kOneOverTwoPi;
        output[0] = static_cast<float>(design.w1 * toHz);
        output[1] = static_cast<float>(design.w2 * toHz);
        output[2] = static_cast<float>(design.w3 * toHz);
        return true;
    }

    std::vector<ComplexD> poles, zeros;
    prototype.polesAndZeros(poles, zeros);
    // Two counts and a pair of floats per root.
    const size_t needed = 2 + 2 * (poles.size() + zeros.size());
    // A negative count is refused before the cast, which would turn it into a huge size. The order
    // is pole count, poles, zero count, zeros; two poles and one zero need 2 + 2 * 3 = 8 floats.
    if (count < 0 || static_cast<size_t>(count) < needed) return false;
    float* out = output;
    for (const std::vector<ComplexD>* list : {&poles, &zeros}) {
        *out++ = static_cast<float>(list->size());
        for (const ComplexD& root : *list) {
            *out++ = static_cast<float>(root.real());
            *out++ = static_cast<float>(root.imag());
        }
    }
    return true;
}
