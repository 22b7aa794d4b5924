/*
 * Reduces power responses to one linear make-up factor, the reciprocal of their weighted mean
 * amplitude. The estimate either multiplies the band responses together and reduces the product
 * once, or reduces each chain's response per channel and blends the gains. Both paths overwrite
 * the caller's scratch buffer.
 */
#include "engine/tarn_auto_gain.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kLowestLog2 = 4.321928;  // 20 Hz
constexpr double kStepLog2 = 0.019464422; // log2(1000) / 512
constexpr double kTwoPi = 6.283185307179586;
} // namespace

double autoGainFrequency(int32_t i) { return std::exp2(kLowestLog2 + kStepLog2 * i); }

void buildAutoGainGrid(float* radians, double sampleRate) {
    for (int32_t i = 0; i < kAutoGainPoints; ++i) radians[i] = float(kTwoPi * autoGainFrequency(i) / sampleRate);
}

float autoGainFromResponse(const float* power, const float* weights) {
    double m = 0.0;
    // The root turns power into amplitude: a power of 4 everywhere, with weights summing to 1,
    // gives m = 2 and a gain of 0.5.
    for (int32_t k = 0; k < kAutoGainPoints; ++k) m += std::sqrt(std::max(double(power[k]), 0.0)) * weights[k];
    return float(1.0 / std::max(m, double(kAutoGainFloor)));
}

void combineAutoGainResponses(const float* const* responses, int32_t count, float* out) {
    std::fill(out, out + kAutoGainPoints, 1.0f);
    for (int32_t b = 0; b < count; ++b)
        for (int32_t k = 0; k < kAutoGainPoints; ++k) out[k] *= responses[b][k];
}

bool autoGainBandIsUniform(bool stereoPlacement, int32_t speakerSetCode) {
    return stereoPlacement && (speakerSetCode == 0 || speakerSetCode == 1);
}

float estimateAutoGain(const AutoGainInputs& in) {
    if (!in.enabled || !in.weights || !in.scratch) return 1.0f;
    if (in.perChannel && in.channelCount > 1 && in.chains && in.channels && in.channelWeightSum > 0.0f) {
        double g = 1.0;
        for (int32_t chain = 0; chain < 4; ++chain) {
            for (int32_t c = 0; c < in.channelCount; ++c) {
                if (in.channels[c].lfe) continue;
                in.chains->combinedResponse(chain, c, in.scratch);
                const double share = double(in.channels[c].weight) / double(in.channelWeightSum);
                // Chains multiply, while channels blend geometrically by weight: gains of 0.25 and
                // 1 at equal shares of 0.5 give 0.5.
                g *= std::pow(double(autoGainFromResponse(in.scratch, in.weights)), share);
            }
        }
        return float(g);
    }
    // A null response list counts as no bands, leaving scratch at 1.
    combineAutoGainResponses(in.bandResponses, in.bandResponses ? in.bandCount : 0, in.scratch);
    return autoGainFromResponse(in.scratch, in.weights);
}
