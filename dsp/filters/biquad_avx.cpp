// AVX kernels of the biquad cascade. Built with -mavx and -ffp-contract=off;
// called only after the run-time check in biquad.cpp. Where the processor has
// AVX-512VL the same kernels run from the build with its wider register file.
#include "dsp/filters/biquad_wavefront.h"

namespace biquad {

void directMonoCascadeAvx(const double* c, double* st, int32_t sections, const float* in, float* out, int32_t n) {
    if (avx512Active())
        avx512detail::directMonoCascade(c, st, sections, in, out, n);
    else
        wavefrontMonoCascade(c, st, sections, in, out, n);
}

void directPairCascadeAvx(const double* ca, const double* cb, double* sa, double* sb, int32_t sections,
                          const float* ina, const float* inb, float* outa, float* outb, int32_t n) {
    if (avx512Active())
        avx512detail::directPairCascade(ca, cb, sa, sb, sections, ina, inb, outa, outb, n);
    else
        wavefrontPairCascade(ca, cb, sa, sb, sections, ina, inb, outa, outb, n);
}

void directPairCascadeAvxSwitching(const double* c, double* sa, double* sb, int32_t sections,
                                   const SectionSchedule* schedules, int32_t scheduleCount, const float* ina,
                                   const float* inb, float* outa, float* outb, int32_t n) {
    if (avx512Active())
        avx512detail::directPairCascadeSwitching(c, sa, sb, sections, schedules, scheduleCount, ina, inb, outa, outb,
                                                 n);
    else
        wavefrontPairCascadeSwitching(c, sa, sb, sections, schedules, scheduleCount, ina, inb, outa, outb, n);
}

} // namespace biquad
