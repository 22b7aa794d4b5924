// Vector kernels of the biquad cascade shared by the scalar and the AVX
// paths. Every path performs the same double operations in the same order
// (no contraction), so their results are bit-identical.
#pragma once

#include <cstdint>

namespace biquad {

// One direct-form section of one channel (5 coefficients, 4 states as
// below); the scalar kernel every other path matches.
void directSection(const double* c, double* st, const float* in, float* out, int32_t n);
// One section of each channel of a pair (sets ca and cb, states sa and sb)
// in one pass, with directSection's arithmetic.
void directPairSection(const double* ca, const double* cb, double* sa, double* sb, const float* ina, const float* inb,
                       float* outa, float* outb, int32_t n);

// Sections per call of directPairCascadeAvx: at most this many, an even count.
inline constexpr int32_t avxWavefrontSections = 4;
// The most sections per call that pairWavefrontSections() can ask for.
inline constexpr int32_t widestWavefrontSections = 8;

// True when the processor and the operating system run AVX (checked once).
bool avxAvailable();
// The cascade uses AVX when available and allowed; tests switch it off to
// compare both paths on the same input.
void allowAvx(bool allowed);
bool avxActive();
// The AVX kernels run from their AVX-512VL build where the processor and the
// operating system offer it (same bits); tests switch it off to compare.
bool avx512Available();
void allowAvx512(bool allowed);
bool avx512Active();
// The sections per directPairCascadeAvx call that run fastest: eight where
// the AVX-512VL build runs a register of eight lanes, else avxWavefrontSections.
int32_t pairWavefrontSections();

// Direct-form sections of a linked pair (channel a, channel b), `sections`
// of them (even, 2 ... widestWavefrontSections), each one sample behind the one
// before it. Coefficients: 5 doubles per section; state: 4 doubles per
// section (x1, x2, y1, y2). Output may alias input. Needs AVX.
void directPairCascadeAvx(const double* ca, const double* cb, double* sa, double* sb, int32_t sections,
                          const float* ina, const float* inb, float* outa, float* outb, int32_t n);

// A section whose set changes within a call: run r (lengths[r] samples,
// from the call's first sample on) uses the set at sets + r * stride; run 0's
// set is the one the call is given.
struct SectionSchedule {
    int32_t section; // within the call
    const int32_t* lengths;
    const double* sets;
    int32_t stride;
    int32_t runCount;
};

// directPairCascadeAvx with one set for both channels (sections 2, 4 or 8) and
// some of the sections switching sets on their schedules, with the same
// arithmetic as a call per run.
void directPairCascadeAvxSwitching(const double* c, double* sa, double* sb, int32_t sections,
                                   const SectionSchedule* schedules, int32_t scheduleCount, const float* ina,
                                   const float* inb, float* outa, float* outb, int32_t n);

// Runs shorter than this stay on the SSE2 kernels: filling and draining the
// wavefront costs about as much as a short run itself.
inline constexpr int32_t avxMinimumRun = 64;

// Direct-form sections of one channel, 4 or 8 of them, in a wavefront as
// above. Output may alias input. Needs AVX.
void directMonoCascadeAvx(const double* c, double* st, int32_t sections, const float* in, float* out, int32_t n);

} // namespace biquad
