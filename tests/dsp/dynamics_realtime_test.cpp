/*
 * Runs a chain of dynamics nodes, with a compander beside it, through 2420 slices and checks that
 * the output stays finite and that neither allocations nor locks are counted. One source feeds the
 * noise filter, two clippers on different converters and the limiter in turn, and feeds the
 * compander directly. A short run with fixed settings comes first; then the counters start and a
 * long run changes the settings as it goes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/lock.h"
#include "dsp/dynamics/band_compander.h"
#include "dsp/dynamics/safety_limiter.h"
#include "dsp/dynamics/wave_shaper_nodes.h"
#include "dynamics_rig.h"
#include "support/alloc_counter.h"

namespace {

// Every dynamics node, both converter designs at every factor, resets and
// rate changes up to 768 kHz: all on the audio thread without allocating or locking.
TEST(DynamicsRealTime, NoAllocationOrLockWhileProcessing) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    dynrig::ArraySource src(&env);
    std::vector<float> signal(1 << 16);
    // The product of two sines peaks near 1.2, past full scale, and fades through zero as the slow
    // one turns, so the nodes get both loud and quiet stretches.
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 1.2f * static_cast<float>(std::sin(0.03 * static_cast<double>(i)) *
                                              std::sin(0.0007 * static_cast<double>(i)));
    src.samples = signal;

    sr::ConverterStyle fir(&env);
    fir.attenuation.assign(70.0f);
    fir.setFactor(4);
    sr::IIRConverterStyle iir(&env);
    iir.setFactor(8);

    NoiseFilter noise(&env);
    noise.input = &src;
    FunctionTableClipper warm(&fir);
    warm.style = &FunctionTableClipper::secondStyle;
    warm.input = &noise;
    FunctionTableClipper subtle(&iir);
    subtle.style = &FunctionTableClipper::firstStyle;
    subtle.input = &warm;
    SafetyLimiter limiter(&env);
    limiter.input = &subtle;
    BandCompander compander(&env);
    compander.input = &src;
    compander.knee.assign(6.0f);
    compander.ratio.assign(3.0f);

    const int32_t slices[] = {256, 17, 64, 255, 1, 128};
    const int32_t factors[] = {1, 2, 4, 8, 16, 32};
    const float rates[] = {44100.0f, 96000.0f, 768000.0f, 48000.0f};
    auto runSlices = [&](int count, bool change) {
        for (int k = 0; k < count; ++k) {
            const int32_t n = slices[k % 6];
            if (change) {
                // The differing intervals make the changes meet in varying combinations. Over 2400
                // slices fir goes through its six factors eight times and the four rates come
                // round twice.
                if (k % 50 == 10) fir.setFactor(factors[(k / 50) % 6]);
                if (k % 70 == 20) iir.setFactor(factors[(k / 70) % 6]);
                if (k % 300 == 150) env.setSampleRate(rates[(k / 300) % 4]);
                if (k % 97 == 5) env.reset(0);
                warm.drive.assign(static_cast<float>(k % 11) / 10.0f);
                subtle.drive.assign(static_cast<float>(k % 7) / 6.0f);
                noise.level.assign(k % 3 ? 0.01f : 0.0f);
                noise.thresholdDb.assign(-40.0f - static_cast<float>(k % 5));
                limiter.threshold.assign(k % 2 ? -6.0f : -1.0f);
                limiter.hold.assign(static_cast<float>(k % 60));
                compander.threshold.assign(-static_cast<float>(k % 40));
                compander.attack.assign(static_cast<float>(k % 100));
                compander.range.assign(k % 2 ? 12.0f : -12.0f);
            }
            // Rewinds while the longest slice still fits, since past the end the source would
            // repeat its last sample. 2400 slices take 288,400 samples, more than the array's
            // 65,536.
            if (src.position + 256 > signal.size()) src.position = 0;
            env.tick();
            const float* a = limiter.pull(n)->data;
            const float* b = subtle.pull(n)->data;
            const float* c = compander.pull(n)->data;
            // A failed ASSERT_TRUE leaves the lambda but not the test, which still goes on to
            // compare the counts.
            for (int32_t i = 0; i < n; ++i)
                ASSERT_TRUE(std::isfinite(a[i]) && std::isfinite(b[i]) && std::isfinite(c[i]));
            env.advance(n);
        }
    };
    // Anything the nodes set up on first use falls in this run, ahead of the counting.
    runSlices(20, false);
    // Kept for a comparison at the end, because the setup above may itself have taken locks.
    const unsigned long long locks = threadLockCount();
    testsupport::AllocationScope scope;
    runSlices(2400, true);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(threadLockCount(), locks);
}

} // namespace
