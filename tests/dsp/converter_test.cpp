/*
 * Checks the sample-rate converters on both their designs and their output. A style, bound to an
 * environment that supplies the sample rate, holds the settings and creates an interpolator and a
 * decimator; a signal goes through the first into a buffer at the raised rate and through the
 * second back to its own rate. The FIR tests compare tap tables, latencies and round trips, and
 * the IIR tests rebuild frequency responses from the stored coefficients. The factor is set before
 * converters are created, because buffer sizes and the expected delay follow from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>
#include <numbers>

#include "dsp/sr/converter.h"

namespace {

// The phase is computed from the index in double instead of being accumulated, so rounding does
// not build up and consecutive blocks join without a step. At 1000 Hz and 48000 Hz one period is
// 48 samples.
std::vector<float> sine(size_t n, double freq, double rate, float amplitude = 0.5f) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * freq * i / rate));
    return x;
}

// Up by the style's factor, then down again, in blocks of `block` samples.
std::vector<float> roundTrip(sr::ConverterStyleBase& style, const std::vector<float>& x, int32_t block) {
    // New converters on each call, so no filter history carries over from an earlier signal and
    // two calls can be compared directly.
    std::unique_ptr<sr::ConverterBase> up(style.createInterpolator());
    std::unique_ptr<sr::ConverterBase> down(style.createDecimator());
    const int32_t f = style.factor();
    // Room for 256 input samples after raising, so `block` must not exceed 256. It must also be
    // above zero, or the loop below never advances.
    std::vector<float> high(static_cast<size_t>(256 * f)), y(x.size());
    for (size_t done = 0; done < x.size(); done += static_cast<size_t>(block)) {
        // The last block may be short: 8192 samples in blocks of 100 give 81 full blocks and one
        // of 92.
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), x.size() - done));
        EXPECT_TRUE(up->process(x.data() + done, high.data(), n));
        EXPECT_TRUE(down->process(high.data(), y.data() + done, n));
    }
    return y;
}

TEST(FirConverterDesign, TapCountsAndLatency) {
    wave::Environment env;
    env.setSampleRate(44100.0f);
    sr::ConverterStyle style(&env);
    EXPECT_EQ(style.attenuation.value, 90.0f);
    EXPECT_EQ(style.edge.value, 20000.0f);
    EXPECT_EQ(style.getDesign(1).tapCount, 125);

    // Less attenuation needs fewer taps: the kind 1 design drops from 125 to 93 at the same rate.
    style.attenuation.assign(70.0f);
    const struct { int kind, taps; } designs[] = {{0, 17}, {1, 93}, {2, 46}, {3, 8}};
    for (const auto& d : designs) {
        const sr::ConverterStyle::Design g = style.getDesign(d.kind);
        ASSERT_EQ(g.tapCount, d.taps) << d.kind;
        double sum = 0.0;
        for (int i = 0; i < g.tapCount; ++i) {
            sum += g.taps[i];
            // Exact symmetry makes the delay the same at every frequency, (93 - 1) / 2 = 46
            // samples for kind 1, which lets a single latency figure describe the filter.
            EXPECT_EQ(g.taps[i], g.taps[g.tapCount - 1 - i]) << d.kind << " tap " << i;
        }
        // Taps that sum to one pass a constant at unchanged level.
        EXPECT_NEAR(sum, 1.0, 1e-6) << d.kind;
        if (d.kind <= 1) {
            // A half-band: every second tap but the centre is zero.
            for (int i = 0; i < g.tapCount; i += 2) {
                // The lengths 17 and 93 have the form 4k + 1, so the centre index (8 or 46) is
                // even and the zeros fall on the even indices, both end taps included.
                if (i != g.tapCount / 2) { EXPECT_EQ(g.taps[i], 0.0f) << d.kind << " tap " << i; }
            }
        }
    }
    // Each pass through 93 taps delays by 46 samples at the doubled rate; up and down make 92,
    // which is 46 at the input rate.
    EXPECT_EQ(style.latency(2), 46);
    // 2 x ceil(46 / 2) + 2 x ceil(8 / 4) + 2 x ceil(8 / 8) ...
    EXPECT_EQ(style.latency(4), 50);
    EXPECT_EQ(style.latency(8), 52);
    EXPECT_EQ(style.latency(32), 56);
    // The narrow design follows the rate: 48 kHz has a wider transition.
    env.setSampleRate(48000.0f);
    // With the edge at 20000 Hz the transition is 48000 - 2 x 20000 = 8000 Hz wide, passed as a
    // fraction of the rate; at 44100 Hz it is only 4100 Hz.
    EXPECT_EQ(style.getDesign(1).tapCount, 4 * sr::ConverterStyle::halfBandK(70.0, 8000.0 / 48000.0) + 1);
}

// Up then down by every factor: the input, delayed by the reported latency.
TEST(FirConverterDesign, RoundTripIsADelayByTheLatency) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        wave::Environment env;
        env.setSampleRate(rate);
        sr::ConverterStyle style(&env);
        style.attenuation.assign(70.0f);
        for (int32_t f = 2; f <= 32; f *= 2) {
            style.setFactor(f);
            const auto x = sine(8192, 1000.0, rate);
            // Factor 8 runs in blocks of 100, so filter state must also carry over block lengths
            // that are no power of two.
            const auto y = roundTrip(style, x, f == 8 ? 100 : 256);
            const int32_t lat = style.latency(f);
            double err = 0.0, sig = 0.0;
            // Skips the start, where the histories still hold silence. It also keeps the delayed
            // index below from going negative, as long as the latency is at most 1024.
            for (size_t i = 1024; i < x.size(); ++i) {
                const double d = y[i] - x[i - static_cast<size_t>(lat)];
                err += d * d;
                sig += static_cast<double>(x[i]) * x[i];
            }
            // -50 dB bounds the error power to 1e-5 of the signal's, about 0.3 % in amplitude.
            EXPECT_LE(10.0 * std::log10(err / sig), -50.0) << "rate " << rate << " factor " << f;
        }
    }
}

TEST(ConverterStyles, FactorOneDoesNothing) {
    wave::Environment env;
    sr::ConverterStyle fir(&env);
    fir.setFactor(1);
    std::unique_ptr<sr::ConverterBase> up(fir.createInterpolator());
    // The 7 marks the output: finding it again shows that process() returned false without writing
    // there.
    std::vector<float> a(256, 1.0f), b(256, 7.0f);
    EXPECT_FALSE(up->process(a.data(), b.data(), 256));
    EXPECT_EQ(b[0], 7.0f);

    // Even doubling this rate passes the highest rate the IIR style runs at, so the factor 4 asked
    // for below becomes 1.
    env.setSampleRate(800000.0f);
    sr::IIRConverterStyle iir(&env);
    iir.setFactor(4);
    EXPECT_EQ(iir.factor(), 1);
    std::unique_ptr<sr::ConverterBase> down(iir.createDecimator());
    EXPECT_FALSE(down->process(a.data(), b.data(), 64));
}

// Counts the resets it receives. It registers itself in its constructor, so a reset issued through
// the environment reaches it without any audio being pulled.
class CountingProducer : public wave::Producer {
public:
    explicit CountingProducer(wave::Environment* env) : wave::Producer(env) { registerResettable(); }
    void produce(wave::BasicBlock<float>*, int32_t, int32_t) override {}
    void reset() override { ++resets; }
    int resets = 0;
};

TEST(ConverterStyles, FactorChangeResetsActiveProducers) {
    wave::Environment env;
    CountingProducer p(&env);
    sr::ConverterStyle style(&env);
    // Moves the clock off zero, so that the mark checked below can only match if it was taken at
    // the time of the factor change.
    env.advance(100);
    style.setFactor(4);
    EXPECT_EQ(p.resets, 1);
    EXPECT_EQ(env.producerResetMark, 100u);
    // Asking for the factor already in force must not reset the producers again.
    style.setFactor(4);
    EXPECT_EQ(p.resets, 1);

    // The factor kept is the one the cascade runs: whole octaves up to 32x.
    const struct { int32_t asked, kept; } factors[] = {{1, 1}, {0, 0}, {3, 4}, {64, 32}, {1000, 32}};
    // In-between values go up to the next power of two (3 becomes 4) and large ones stop at 32,
    // while 0 is kept as it is.
    for (const auto& f : factors) {
        style.setFactor(f.asked);
        EXPECT_EQ(style.factor(), f.kept) << f.asked;
    }
}

// Settings changed under running converters (before their owner rebuilds
// them): they switch to the new designs instead of reading the old taps.
TEST(FirConverterDesign, RunningConvertersFollowChangedDesigns) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    sr::ConverterStyle style(&env);
    style.attenuation.assign(70.0f);
    style.setFactor(8);
    std::unique_ptr<sr::ConverterBase> up(style.createInterpolator()), down(style.createDecimator());
    const auto x = sine(256 * 12, 1000.0, 48000.0);
    std::vector<float> high(256 * 8), y(256), fresh(256);
    for (int block = 0; block < 4; ++block) {
        up->process(x.data() + block * 256, high.data(), 256);
        down->process(high.data(), y.data(), 256);
    }
    // Both settings change while `up` and `down` hold history filtered with the old taps; neither
    // converter is recreated.
    style.attenuation.assign(90.0f);
    style.edge.assign(18000.0f);
    std::unique_ptr<sr::ConverterBase> up2(style.createInterpolator()), down2(style.createDecimator());
    // Eight blocks, 2048 input samples, flush the old history. `high` is shared, so each decimator
    // must run before the other interpolator overwrites it.
    for (int block = 4; block < 12; ++block) {
        up->process(x.data() + block * 256, high.data(), 256);
        down->process(high.data(), y.data(), 256);
        up2->process(x.data() + block * 256, high.data(), 256);
        down2->process(high.data(), fresh.data(), 256);
    }
    // Once the histories hold only new samples, old and new converters agree.
    EXPECT_EQ(y, fresh);
}

TEST(IirConverterDesign, FactorAndLatencyTables) {
    struct Case {
        float rate;
        int32_t asked, used, latency;
    };
    // The raised rate stays within 1536000 Hz: 48000 x 32 just fits, 96000 is cut to 16, and
    // 768001 cannot even be doubled.
    const Case cases[] = {
        {44100, 2, 2, 3},   {96000, 2, 2, 2},   {44100, 8, 8, 4},   {96000, 8, 8, 4},
        {44100, 4, 4, 4},   {44100, 32, 32, 5}, {48000, 32, 32, 5}, {96000, 32, 16, 4},
        {192000, 32, 8, 4}, {768000, 32, 2, 2}, {768001, 32, 1, 0},
    };
    for (const Case& c : cases) {
        wave::Environment env;
        env.setSampleRate(c.rate);
        sr::IIRConverterStyle style(&env);
        style.setFactor(c.asked);
        EXPECT_EQ(style.factor(), c.used) << c.rate << " " << c.asked;
        // Takes the factor asked for, not the one used, so latency() has to apply the same
        // reduction itself: 32 at 768001 Hz gives 0.
        EXPECT_EQ(style.latency(c.asked), c.latency) << c.rate << " " << c.asked;
    }
}

// |H(w)|^2 + |H(pi - w)|^2 = 1 for every stage's two-branch half-band, with
// the stop band of an elliptic design.
TEST(IirConverterDesign, HalfBandsArePowerComplementary) {
    for (float rate : {44100.0f, 96000.0f}) {
        for (int32_t f = 2; f <= 32; f *= 2) {
            wave::Environment env;
            env.setSampleRate(rate);
            sr::IIRConverterStyle style(&env);
            style.setFactor(f);
            const int32_t used = style.factor();
            // The coefficients of all stages lie end to end; the running offset finds where each
            // stage's begin.
            size_t offset = 0;
            for (int32_t s = 0; s < style.stageCount; ++s) {
                const int32_t count = style.coefficientCounts[static_cast<size_t>(s)];
                const float* a = style.coefficients.data() + offset;
                offset += static_cast<size_t>(count);
                // Evaluates one stage at angle w. Even-numbered coefficients form all-pass
                // sections of one branch and odd-numbered ones of the other, which is delayed by
                // one sample. The branches add up at w = 0 and cancel at pi.
                auto response = [&](double w) {
                    const std::complex<double> z2 = std::polar(1.0, -2.0 * w);
                    std::complex<double> b0 = 1.0, b1 = 1.0;
                    for (int32_t j = 0; j < count; ++j) {
                        const std::complex<double> ap =
                            (static_cast<double>(a[j]) + z2) / (1.0 + static_cast<double>(a[j]) * z2);
                        (j % 2 ? b1 : b0) *= ap;
                    }
                    return 0.5 * (b0 + std::polar(1.0, -w) * b1);
                };
                double worstSum = 0.0, worstStop = -1000.0;
                for (int i = 0; i <= 1000; ++i) {
                    const double w = std::numbers::pi * i / 1000.0;
                    worstSum = std::max(
                        worstSum, std::fabs(std::norm(response(w)) + std::norm(response(std::numbers::pi - w)) - 1.0));
                    if (w >= 0.7 * std::numbers::pi)
                        worstStop = std::max(worstStop, 10.0 * std::log10(std::norm(response(w))));
                }
                EXPECT_LE(worstSum, 1e-6) << rate << " " << used << " stage " << s;
                EXPECT_LE(worstStop, -60.0) << rate << " " << used << " stage " << s;
                // At pi / 2 both terms of the power sum are the same, so each is one half: 10
                // log10(0.5) = -3.0103 dB.
                EXPECT_NEAR(10.0 * std::log10(std::norm(response(std::numbers::pi / 2))), -3.0103, 1e-3);
            }
        }
    }
}

// A constant goes up and down unchanged once the filters have settled.
TEST(ConverterStyles, ConstantInConstantOut) {
    for (int design = 0; design < 2; ++design) {
        wave::Environment env;
        env.setSampleRate(48000.0f);
        std::unique_ptr<sr::ConverterStyleBase> style;
        if (design == 0)
            style = std::make_unique<sr::ConverterStyle>(&env);
        else
            style = std::make_unique<sr::IIRConverterStyle>(&env);
        for (int32_t f = 2; f <= 32; f *= 2) {
            style->setFactor(f);
            std::unique_ptr<sr::ConverterBase> up(style->createInterpolator());
            std::unique_ptr<sr::ConverterBase> down(style->createDecimator());
            // Sized by the factor asked for. At 48000 Hz the IIR style keeps even 32; at a rate
            // where it ran a lower factor, the unwritten tail of `high` would fail the check.
            std::vector<float> x(256, 0.7f), high(static_cast<size_t>(256 * f)), y(256);
            // Each pass overwrites both buffers, so only the eighth block is checked, after 1792
            // samples of settling.
            for (int block = 0; block < 8; ++block) {
                up->process(x.data(), high.data(), 256);
                down->process(high.data(), y.data(), 256);
            }
            for (float v : high) ASSERT_NEAR(v, 0.7f, 1e-5) << design << " " << f;
            for (float v : y) ASSERT_NEAR(v, 0.7f, 1e-5) << design << " " << f;
        }
    }
}

// A style limited to a factor never runs above it, and its converters, built
// with room for that factor only, give the bits of converters built with room
// for every factor.
TEST(ConverterStyles, ALimitedStyleRunsItsLargestFactorAsAnUnlimitedOne) {
    const std::vector<float> x = sine(256 * 6, 997.0, 48000.0);
    for (int design = 0; design < 2; ++design) {
        for (int32_t limit : {2, 4}) {
            SCOPED_TRACE(testing::Message() << design << " limit " << limit);
            wave::Environment env;
            env.setSampleRate(48000.0f);
            std::unique_ptr<sr::ConverterStyleBase> limited, full;
            if (design == 0) {
                limited = std::make_unique<sr::ConverterStyle>(&env);
                full = std::make_unique<sr::ConverterStyle>(&env);
            } else {
                limited = std::make_unique<sr::IIRConverterStyle>(&env);
                full = std::make_unique<sr::IIRConverterStyle>(&env);
            }
            // Set above the limit first, so the limit arrives with a larger factor in force; 32 is
            // then asked for again and must end at the limit.
            limited->setFactor(32);
            limited->limitFactor(limit);
            EXPECT_EQ(limited->maxFactor(), limit);
            limited->setFactor(32);
            EXPECT_EQ(limited->factor(), limit);
            full->setFactor(limit);
            // Stops here if the unlimited style runs another factor, since the outputs below would
            // then not be comparable.
            ASSERT_EQ(full->factor(), limit);
            // Odd block lengths as well as full ones.
            EXPECT_EQ(roundTrip(*limited, x, 256), roundTrip(*full, x, 256));
            // 1536 samples in blocks of 97 make 15 full blocks and a last one of 81.
            EXPECT_EQ(roundTrip(*limited, x, 97), roundTrip(*full, x, 97));
        }
    }
}

} // namespace
