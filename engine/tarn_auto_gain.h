// Automatic gain: the make-up gain that undoes the loudness change of the EQ
// curve, from band power responses on 512 log-spaced frequencies averaged
// with the process-wide perceptual weighting
// (TarnProcessor::fillAutoGainWeights builds that table).
//
// Everything here is a pure function of its inputs: it allocates nothing and
// runs wherever the processor applies its parameters.
#pragma once

#include <cstdint>

inline constexpr int32_t kAutoGainPoints = 512;
// The make-up gain never exceeds +30 dB.
inline constexpr float kAutoGainFloor = 0.031622775f;

// f_i in Hz: 20 Hz up to about 19.73 kHz in steps of log2(1000) / 512 octaves.
double autoGainFrequency(int32_t i);
// The processor's grid: 2 pi f_i / sample rate, 512 values.
void buildAutoGainGrid(float* radians, double sampleRate);
// 1 / max(sum of sqrt(power) x weight, floor).
float autoGainFromResponse(const float* power, const float* weights);
// Product of band power responses (1 everywhere without bands).
void combineAutoGainResponses(const float* const* responses, int32_t count, float* out);
// A band acts on every channel alike when it is placed Stereo on all
// speakers or all but the LFE (speaker-set codes 0 and 1).
bool autoGainBandIsUniform(bool stereoPlacement, int32_t speakerSetCode);

struct AutoGainChannel {
    bool lfe = false;
    float weight = 1.0f;
};

// Per-channel responses: the combined response of chain `chain` (0..3) in
// channel `channel`, written to out (512 values).
class AutoGainChainResponses {
public:
    virtual void combinedResponse(int32_t chain, int32_t channel, float* out) = 0;

protected:
    ~AutoGainChainResponses() = default;
};

struct AutoGainInputs {
    bool enabled = false;
    const float* weights = nullptr; // 512, summing to 1
    // Auto-gain responses of the active bands.
    const float* const* bandResponses = nullptr;
    int32_t bandCount = 0;
    // Some active band acts on the channels differently (and there is more than one).
    bool perChannel = false;
    int32_t channelCount = 0;
    const AutoGainChannel* channels = nullptr;
    float channelWeightSum = 0.0f;
    AutoGainChainResponses* chains = nullptr;
    float* scratch = nullptr; // 512
};

float estimateAutoGain(const AutoGainInputs& in);
