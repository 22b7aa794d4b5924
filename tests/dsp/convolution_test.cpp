#include "dsp/fourier/convolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/lock.h"
#include "dsp/cpu_features.h"
#include "dsp/vector_kernels.h"
#include "support/alloc_counter.h"

namespace {

// A response given bin by bin on the grid of the kernel's response plan.
class ConvTableResponse : public DiscreteFrequencyResponseSource {
public:
    void responseAt(ComplexF* out, int32_t index) override { *out = values[size_t(index)]; }
    void responses(int32_t index, ComplexF* out, int32_t n) override {
        for (int32_t i = 0; i < n; ++i) out[i] = values[size_t(index + i)];
        evaluated += n;
    }
    float powerAt(int32_t index) override { return std::norm(values[size_t(index)]); }
    void powers(int32_t index, float* out, int32_t n) override {
        for (int32_t i = 0; i < n; ++i) out[i] = powerAt(index + i);
    }
    void notifyProgress(int32_t units) override { progress.push_back(units); }
    int32_t evaluationUnits() const override { return units; }

    void randomize(int n, unsigned seed) {
        std::mt19937 rng(seed);
        std::normal_distribution<float> d(0.0f, 1.0f);
        values.assign(size_t(n / 2 + 1), ComplexF());
        for (auto& v : values) v = ComplexF(d(rng), d(rng));
    }
    std::vector<ComplexF> values;
    std::vector<int32_t> progress;
    int64_t evaluated = 0;
    int32_t units = 0;
};

struct ConvRig {
    ConvRig(int length, int firstSize, float crossfadeMs = 20.0f) {
        env.setSampleRate(48000.0f);
        chain = new Convolver::Partition(length, firstSize);
        chain->setValueForAllLevels(crossfadeMs);
        chain->responseFft = std::make_unique<FFT<double>>(length);
        chain->responseFft->setSize(length);
        kernel = new FrequencyResponseKernel<double>(&env, chain);
        kernel->source = &response;
        input = new wave::Input(&env);
        conv = new Convolver(&env, kernel);
        conv->input = input;
        randomize(1);
    }
    // Random response on the bins of the response plan.
    void randomize(unsigned seed) { response.randomize(chain->responseFft->size, seed); }
    ~ConvRig() {
        delete conv;
        delete input;
        delete kernel;
        delete chain;
    }
    void slice(const float* x, float* y, int n) {
        env.tick();
        input->data = x;
        input->remaining = n;
        wave::BasicBlock<float>* b = conv->pull(n);
        std::memcpy(y, b->data, sizeof(float) * size_t(n));
        env.advance(n);
    }
    // Whole signal in slices of `fixed` samples, or random 1..256 when 0.
    std::vector<float> run(const std::vector<float>& x, int fixed, unsigned seed = 3) {
        std::vector<float> y(x.size());
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> len(1, 256);
        for (size_t at = 0; at < x.size();) {
            int n = int(std::min<size_t>(size_t(fixed > 0 ? fixed : len(rng)), x.size() - at));
            slice(x.data() + at, y.data() + at, n);
            at += size_t(n);
        }
        return y;
    }
    void silence(int samples) { run(std::vector<float>(size_t(samples), 0.0f), 256); }
    // Runs silence until a new kernel is published, installed and faded in.
    void settle() {
        const int32_t before = kernel->currentSlot;
        for (int i = 0; i < 400 && kernel->currentSlot == before; ++i) silence(1024);
        silence(2 * chain->fftSize() + 4096);
    }
    std::vector<float> taps() const {
        const Convolver::KernelSlot* s = kernel->publishedSlot();
        return std::vector<float>(s->taps.data, s->taps.data + s->tapCount);
    }
    Convolver::ProcessorImpl<double>* top() {
        return static_cast<Convolver::ProcessorImpl<double>*>(conv->processor.get());
    }

    wave::Environment env;
    ConvTableResponse response;
    Convolver::Partition* chain;
    FrequencyResponseKernel<double>* kernel;
    wave::Input* input;
    Convolver* conv;
};

std::vector<float> convNoise(size_t n, unsigned seed, float amp = 0.5f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> x(n);
    for (float& v : x) v = d(rng);
    return x;
}

double convDirectAt(const std::vector<float>& x, const std::vector<float>& h, long t, long latency) {
    double acc = 0;
    for (long j = 0; j < long(h.size()); ++j) {
        long i = t - latency - j;
        if (i < 0) break;
        if (i < long(x.size())) acc += double(h[size_t(j)]) * x[size_t(i)];
    }
    return acc;
}

TEST(ConvolverPartition, ChainsOfTheProduct) {
    struct Level {
        int fft;
        int blocks;
    };
    struct Case {
        int length, first, latency;
        std::vector<Level> levels;
    };
    const std::vector<Case> cases{
        {65536, 0, 0, {{4096, 30}, {512, 14}, {64, 14}}},
        {65536, 256, 256, {{16384, 6}, {2048, 14}, {256, 16}}},
        {1000, 0, 0, {{64, 30}}},
        {1000, 64, 64, {{64, 32}}},
        {2047, 0, 0, {{64, 62}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length * 1000 + c.first);
        Convolver::Partition chain(c.length, c.first);
        const Convolver::Partition* p = &chain;
        for (const Level& l : c.levels) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->fftSize(), l.fft);
            EXPECT_EQ(p->blockCount, l.blocks);
            EXPECT_EQ(p->activeBlockCount, l.blocks);
            EXPECT_EQ(p->latency, c.latency);
            EXPECT_EQ(p->fft->size, l.fft);
            EXPECT_EQ(p->fft->windowType, 0);
            p = p->next.get();
        }
        EXPECT_EQ(p, nullptr);
    }
}

TEST(ConvolverKernel, SlotCountsFollowCrossfadeAndMode) {
    struct Case {
        int first;
        float ms;
        int slots;
        bool delay;
    };
    for (const Case& c : std::vector<Case>{{0, 20.0f, 5, false}, {256, 20.0f, 4, true}, {0, 0.0f, 3, false}}) {
        ConvRig rig(8192, c.first, c.ms);
        EXPECT_EQ(rig.kernel->slotCount(), c.slots);
        EXPECT_EQ(rig.conv->inputDelay != nullptr, c.delay);
    }
    ConvRig single(1000, 0);
    EXPECT_EQ(single.conv->inputDelay, nullptr);
}

// Taps are the inverse transform of the response, rotated by half a frame
// and windowed; checked against a long double inverse DFT.
TEST(ConvolverKernel, TapsFollowTheResponse) {
    const int n = 1024;
    ConvRig rig(n, 0);
    rig.randomize(11);
    rig.settle();
    std::vector<float> taps = rig.taps();
    ASSERT_EQ(int(taps.size()), n);
    const long double pi2 = 6.283185307179586476925286766559L;
    float largest = 0;
    for (float t : taps) largest = std::max(largest, std::fabs(t));
    for (int j = 0; j < n; ++j) {
        const int m = (j + n / 2) % n;
        long double y = rig.response.values[0].real() + (m % 2 ? -1.0L : 1.0L) * rig.response.values[n / 2].real();
        for (int k = 1; k < n / 2; ++k) {
            const ComplexF v = rig.response.values[size_t(k)];
            const long double a = pi2 * ((long(k) * m) % n) / n;
            y += 2.0L * (v.real() * std::cos(a) - v.imag() * std::sin(a));
        }
        const double ref = double(y / n) * rig.chain->responseFft->window[j];
        ASSERT_NEAR(taps[size_t(j)], ref, 2e-6 * largest) << j;
    }

    // A flat response gives one tap at n/2 equal to the window there.
    rig.response.values.assign(size_t(n / 2 + 1), ComplexF(1.0f, 0.0f));
    rig.kernel->updateRequested = true;
    rig.settle();
    taps = rig.taps();
    for (int j = 0; j < n; ++j) EXPECT_NEAR(taps[size_t(j)], j == n / 2 ? 1.0 : 0.0, 1e-7) << j;
}

namespace {
// The published taps are those of the response's inverse run at once, on a
// record of its own, bit for bit.
void expectTapsOfOneWholeInverse(const ConvRig& rig, int n) {
    const std::vector<float> taps = rig.taps();
    ASSERT_EQ(int(taps.size()), n);
    FFT<double>& plan = *rig.chain->responseFft;
    FFT<double>::Buffer whole(plan);
    const int half = n / 2;
    for (int k = 0; k <= half; ++k) whole.data[k] = rig.response.values[size_t(k)].real();
    for (int k = 1; k < half; ++k) whole.data[half + k] = -double(rig.response.values[size_t(k)].imag());
    whole.markSpectrum();
    whole.advanceInverse(plan.totalWork);
    for (int j = 0; j < n; ++j) {
        const float scaled = float(double(float(plan.inverseSize)) * whole.data[(j + half) % n]);
        ASSERT_EQ(taps[size_t(j)], float(double(scaled) * plan.window[j])) << n << " " << j;
    }
}
} // namespace

// Design transforms large enough that their passes are weighed one by one
// (with and without the two costliest): the update spread over slices
// publishes the taps of the whole inverse run at once, bit for bit.
TEST(ConvolverKernel, WeighedInversePassesGiveTheTapsOfOneWholeInverse) {
    for (const int n : {32768, 131072}) {
        ConvRig rig(n, 1024);
        rig.randomize(17);
        rig.settle();
        expectTapsOfOneWholeInverse(rig, n);
    }
}

// The design transform spread over slices of random lengths, zero latency
// and latency chains, below and from the sizes whose levels run block by
// block, and over a second update that starts mid-stream: the taps of one
// whole inverse each time.
TEST(ConvolverKernel, DesignTransformInUnevenSlicesGivesTheTapsOfOneWholeInverse) {
    for (const auto& [n, firstSize] : {std::pair{1024, 0}, {2048, 64}, {4096, 0}, {8192, 256}, {16384, 0}}) {
        SCOPED_TRACE(testing::Message() << "n " << n << " first size " << firstSize);
        ConvRig rig(n, firstSize);
        rig.randomize(19);
        const auto settleUnevenly = [&rig] {
            const int32_t before = rig.kernel->currentSlot;
            for (int i = 0; i < 400 && rig.kernel->currentSlot == before; ++i)
                rig.run(std::vector<float>(1024, 0.0f), 0, unsigned(i));
        };
        settleUnevenly();
        expectTapsOfOneWholeInverse(rig, n);
        rig.randomize(23);
        rig.kernel->updateRequested = true;
        settleUnevenly();
        expectTapsOfOneWholeInverse(rig, n);
    }
}

// A long kernel's design transform, whose passes are weighed by the steps
// that run them, in slices of random lengths, for an update after a reset and
// one that starts mid-stream: published in the slice that holds the last
// sample of its budget, with the taps of one whole inverse.
TEST(ConvolverKernel, LongDesignTransformInUnevenSlicesKeepsItsEndAndTaps) {
    const int n = 131072;
    ConvRig rig(n, 1024);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> length(1, 256);
    std::vector<float> x(256, 0.0f), y(256);
    for (const unsigned seed : {29u, 31u}) {
        SCOPED_TRACE(seed);
        rig.randomize(seed);
        rig.kernel->updateRequested = true;
        const int32_t before = rig.kernel->currentSlot;
        int last = 0;
        for (int i = 0; i < 8000 && rig.kernel->currentSlot == before; ++i) {
            last = length(rng);
            rig.slice(x.data(), y.data(), last);
        }
        ASSERT_NE(rig.kernel->currentSlot, before);
        const int64_t end = rig.kernel->updateStartedAt + rig.kernel->updateList.totalUnits;
        EXPECT_LT(rig.kernel->publishedAt, end);
        EXPECT_GE(rig.kernel->publishedAt + last, end);
        expectTapsOfOneWholeInverse(rig, n);
    }
}

// Against direct convolution in double, for the chains the product uses,
// with random slice lengths; then fixed slices must give the same samples.
TEST(Convolver, MatchesDirectConvolutionWhateverTheSlices) {
    struct Case {
        int length, first;
    };
    for (const Case& c : std::vector<Case>{{65536, 0}, {65536, 256}, {8192, 0}, {8192, 256}, {1000, 0}, {1000, 64}}) {
        SCOPED_TRACE(c.length * 1000 + c.first);
        ConvRig rig(c.length, c.first);
        rig.randomize(unsigned(c.length + c.first));
        rig.settle();
        const std::vector<float> h = rig.taps();
        ASSERT_EQ(int(h.size()), c.length);
        const long latency = rig.conv->latency();

        // Impulse after a reset: the taps, from sample 0 or from the latency.
        rig.env.reset(0);
        std::vector<float> impulse(size_t(c.length + latency + 512), 0.0f);
        impulse[0] = 1.0f;
        std::vector<float> y = rig.run(impulse, 0);
        for (size_t t = 0; t < y.size(); ++t) {
            const long j = long(t) - latency;
            const float expected = j >= 0 && j < long(h.size()) ? h[size_t(j)] : 0.0f;
            ASSERT_NEAR(y[t], expected, 1e-6) << t;
        }

        rig.env.reset(0);
        const std::vector<float> x = convNoise(size_t(c.length + latency) + 6000, 77);
        y = rig.run(x, 0);
        std::mt19937 rng(9);
        std::uniform_int_distribution<long> pick(0, long(x.size()) - 1);
        double worst = 0;
        for (long i = 0; i < 3000; ++i) {
            const long t = i < 1500 ? i : pick(rng);
            worst = std::max(worst, std::fabs(double(y[size_t(t)]) - convDirectAt(x, h, t, latency)));
        }
        EXPECT_LE(worst, 1e-5);

        rig.env.reset(0);
        const std::vector<float> fixed = rig.run(x, 256);
        ASSERT_EQ(0, std::memcmp(fixed.data(), y.data(), sizeof(float) * y.size()));
    }
}

// A NaN or infinite input sample enters as silence: the output is, bit for
// bit, that of the same input with zeros in their place, in both modes, and
// nothing is allocated for it.
TEST(Convolver, NonFiniteInputSamplesEnterAsSilence) {
    for (int first : {0, 256}) {
        SCOPED_TRACE(first);
        ConvRig bad(8192, first), clean(8192, first);
        bad.randomize(5);
        clean.randomize(5);
        bad.settle();
        clean.settle();
        std::vector<float> x = convNoise(20000, 8), zeroed = x;
        x[300] = std::numeric_limits<float>::quiet_NaN();
        x[301] = std::numeric_limits<float>::infinity();
        x[9000] = -std::numeric_limits<float>::infinity();
        zeroed[300] = zeroed[301] = zeroed[9000] = 0.0f;
        std::vector<float> y(x.size());
        size_t allocations = 0;
        {
            testsupport::AllocationScope scope;
            for (size_t at = 0; at < x.size(); at += 200) bad.slice(x.data() + at, y.data() + at, 200);
            allocations = scope.count();
        }
        EXPECT_EQ(allocations, 0u);
        const std::vector<float> expected = clean.run(zeroed, 200);
        ASSERT_EQ(0, std::memcmp(y.data(), expected.data(), sizeof(float) * y.size()));
    }
}

// A jump of the sample clock forgets the input heard before it.
TEST(Convolver, ClockJumpResetsTheLevels) {
    ConvRig rig(1000, 64);
    rig.settle();
    const std::vector<float> h = rig.taps();
    rig.run(convNoise(3000, 4), 0);
    rig.env.advance(100, 1);
    std::vector<float> impulse(1200, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> y = rig.run(impulse, 0);
    for (size_t t = 0; t < y.size(); ++t) {
        const long j = long(t) - 64;
        ASSERT_NEAR(y[t], j >= 0 && j < 1000 ? h[size_t(j)] : 0.0f, 1e-6) << t;
    }
}

// Output during a kernel switch, one sample per slice so the install is
// seen: the old kernel until the block start after the install, then a
// linear ramp of crossfadeMs (none with 0) to the new kernel. No allocation
// and no lock throughout, update and crossfade included.
TEST(Convolver, KernelSwitchCrossfades) {
    struct Case {
        int first;
        float ms;
    };
    for (const Case& c : std::vector<Case>{{0, 20.0f}, {64, 20.0f}, {0, 0.0f}}) {
        SCOPED_TRACE(c.first * 100 + int(c.ms));
        ConvRig rig(1000, c.first, c.ms);
        rig.randomize(21);
        rig.settle();
        const std::vector<float> hA = rig.taps();
        const long latency = rig.conv->latency();
        const int F = int(c.ms * 0.001f * 48000.0f);
        const int B = rig.chain->blockSize;

        const std::vector<float> x = convNoise(12000, 5);
        std::vector<float> y(x.size());
        rig.randomize(22);
        rig.kernel->updateRequested = true;
        const int32_t before = rig.kernel->currentSlot;
        long published = -1, installed = -1;
        {
            testsupport::AllocationScope allocations;
            const unsigned long long locks = threadLockCount();
            for (size_t t = 0; t < x.size(); ++t) {
                rig.slice(&x[t], &y[t], 1);
                if (published < 0 && rig.kernel->currentSlot != before) published = long(t);
                if (installed < 0 && published >= 0 && rig.top()->currentSlot == rig.kernel->publishedSlot())
                    installed = long(t) + 1;
                if (F > 0 && installed >= 0 && long(t) + 1 == installed + B) { EXPECT_EQ(rig.top()->fadeRemaining, F); }
            }
            EXPECT_EQ(allocations.count(), 0u);
            EXPECT_EQ(threadLockCount(), locks);
        }
        ASSERT_GE(published, 0);
        ASSERT_GT(installed, published);
        const long rampStart = installed + B;
        const std::vector<float> hB = rig.taps();
        for (long t = 0; t < long(x.size()); ++t) {
            const double g = t < rampStart ? 0.0 : (F == 0 ? 1.0 : std::min(1.0, double(t - rampStart) / F));
            const double a = convDirectAt(x, hA, t, latency), b = convDirectAt(x, hB, t, latency);
            ASSERT_NEAR(y[size_t(t)], a + g * (b - a), 1e-5) << t << " ramp " << rampStart;
        }
    }
}

// Two requests in quick succession on a two-level chain: the second kernel
// is published no earlier than the crossfade length after the first, every
// ramp runs to its end before the next begins, and all levels end up on the
// last kernel.
TEST(Convolver, QuickSuccessiveChangesKeepEachCrossfadeWhole) {
    ConvRig rig(8192, 0);
    rig.settle();
    const int F = 960;
    std::vector<long> publications;
    int ramps = 0;
    int32_t slot = rig.kernel->currentSlot;
    const std::vector<float> x = convNoise(60000, 12);
    std::vector<float> y(x.size());
    for (long t = 0; t < long(x.size()); ++t) {
        if (t == 0 || t == 300) {
            rig.randomize(unsigned(t + 1));
            rig.kernel->updateRequested = true;
        }
        const int32_t fadeBefore = rig.top()->fadeRemaining;
        rig.slice(&x[size_t(t)], &y[size_t(t)], 1);
        const int32_t fadeAfter = rig.top()->fadeRemaining;
        if (fadeAfter > fadeBefore) {
            ASSERT_EQ(fadeBefore, 0) << "a ramp restarted before its end at " << t;
            ++ramps;
        }
        if (rig.kernel->currentSlot != slot) {
            slot = rig.kernel->currentSlot;
            publications.push_back(t);
        }
    }
    ASSERT_EQ(publications.size(), 2u);
    EXPECT_GE(publications[1] - publications[0], F);
    EXPECT_EQ(ramps, 2);
    const std::vector<float> h = rig.taps();
    for (long t = long(x.size()) - 2000; t < long(x.size()); ++t)
        ASSERT_NEAR(y[size_t(t)], convDirectAt(x, h, t, 0), 1e-5) << t;
}

// Lowering the top level's active blocks shortens the kernel: the levels
// reset and a new kernel is computed for the blocks still in use.
TEST(Convolver, FewerActiveBlocksShortenTheKernel) {
    ConvRig rig(8192, 0);
    rig.settle();
    const int32_t published = rig.kernel->currentSlot;
    rig.chain->activeBlockCount = 3;
    rig.settle();
    EXPECT_NE(rig.kernel->currentSlot, published);
    EXPECT_FALSE(rig.kernel->storeTasks[3]->enabled.value);
    EXPECT_TRUE(rig.kernel->storeTasks[2]->enabled.value);
    std::vector<float> h = rig.taps();
    // Taps beyond the active top blocks are not heard.
    const int B = rig.chain->blockSize;
    h.resize(size_t((3 + 2) * B));
    rig.env.reset(0);
    const std::vector<float> x = convNoise(9000, 8);
    const std::vector<float> y = rig.run(x, 0);
    for (long t = 0; t < long(x.size()); t += 7) ASSERT_NEAR(y[size_t(t)], convDirectAt(x, h, t, 0), 1e-5) << t;
}

TEST(ConvolverKernel, BlockAlignedUpdatesReportProgressAtTopBlocks) {
    ConvRig rig(8192, 0);
    rig.kernel->blockAligned.set(true);
    rig.silence(3 * 4096);
    // Every top-level block start reports the units run there.
    ASSERT_GE(rig.response.progress.size(), 20u);
    for (int32_t u : rig.response.progress) EXPECT_LE(u, rig.chain->blockSize);
    EXPECT_GT(rig.kernel->currentSlot, 0);
}

// Response evaluations cost far more than transform units; an update must
// not evaluate the whole response within one slice.
TEST(ConvolverKernel, UpdateSpreadsResponseEvaluations) {
    ConvRig rig(8192, 0);
    rig.settle();
    const int64_t bins = rig.chain->responseFft->size / 2 + 1;
    rig.response.evaluated = 0;
    rig.kernel->updateRequested = true;
    int64_t most = 0;
    for (int i = 0; i < 64; ++i) {
        const int64_t before = rig.response.evaluated;
        rig.silence(256);
        most = std::max(most, rig.response.evaluated - before);
    }
    EXPECT_EQ(rig.response.evaluated, bins);
    EXPECT_LT(most, bins / 2);
}

// What a source says a point costs decides only how the update spreads its
// evaluations: the new kernel is published in the same slice and the output
// keeps its bits.
TEST(ConvolverKernel, EvaluationCostSpreadsTheUpdateOnly) {
    struct Run {
        std::vector<float> output;
        std::vector<int64_t> evaluatedPerSlice;
        int publishedAt = -1;
    };
    const auto update = [](int32_t units) {
        ConvRig rig(8192, 0);
        rig.response.units = units;
        rig.settle();
        rig.randomize(5);
        rig.response.evaluated = 0;
        rig.kernel->updateRequested = true;
        const std::vector<float> x = convNoise(64 * 256, 9);
        Run r;
        r.output.resize(x.size());
        const int32_t before = rig.kernel->currentSlot;
        for (int i = 0; i < 64; ++i) {
            const int64_t was = rig.response.evaluated;
            rig.slice(x.data() + 256 * i, r.output.data() + 256 * i, 256);
            r.evaluatedPerSlice.push_back(rig.response.evaluated - was);
            if (r.publishedAt < 0 && rig.kernel->currentSlot != before) r.publishedAt = i;
        }
        return r;
    };
    const Run reference = update(0);
    ASSERT_GE(reference.publishedAt, 0);
    const int64_t bins = 8192 / 2 + 1;
    // Slices that evaluate, against the reference: 0 means the kernel's own
    // estimate (64 units a point), so 64 spreads exactly as it does.
    struct Case {
        int32_t units;
        int slicesVersusReference; // -1 fewer, 0 the same, 1 more
    };
    for (const Case c : {Case{64, 0}, Case{4, -1}, Case{400, 1}}) {
        const Run r = update(c.units);
        EXPECT_EQ(r.publishedAt, reference.publishedAt) << c.units;
        EXPECT_EQ(r.output, reference.output) << c.units;
        int64_t total = 0;
        int slices = 0, referenceSlices = 0;
        for (size_t i = 0; i < r.evaluatedPerSlice.size(); ++i) {
            total += r.evaluatedPerSlice[i];
            slices += r.evaluatedPerSlice[i] > 0 ? 1 : 0;
            referenceSlices += reference.evaluatedPerSlice[i] > 0 ? 1 : 0;
        }
        EXPECT_EQ(total, bins) << c.units;
        EXPECT_EQ((slices > referenceSlices) - (slices < referenceSlices), c.slicesVersusReference) << c.units;
        if (c.slicesVersusReference == 0) { EXPECT_EQ(r.evaluatedPerSlice, reference.evaluatedPerSlice); }
    }
}

// While the levels convolve with the fading kernel as well, an update in
// progress does less of its work per slice and makes it up afterwards: the
// kernels publish in the same slices and the output keeps its bits.
TEST(ConvolverKernel, UpdatesYieldToTheLevelsCrossfade) {
    struct Run {
        std::vector<float> output;
        std::vector<int> publications;
        int64_t fadingEvaluations = 0; // in the slices where the levels fade
    };
    const auto run = [](bool yield) {
        ConvRig rig(8192, 0);
        rig.kernel->yieldToFades = yield;
        rig.settle();
        const int slices = 200;
        const std::vector<float> x = convNoise(size_t(slices) * 256, 21);
        Run r;
        r.output.resize(x.size());
        for (int i = 0; i < slices; ++i) {
            rig.kernel->updateRequested = true;
            const bool fading = rig.kernel->levelFadeWork > 0;
            const int32_t slot = rig.kernel->currentSlot;
            const int64_t was = rig.response.evaluated;
            rig.slice(x.data() + 256 * i, r.output.data() + 256 * i, 256);
            if (fading) r.fadingEvaluations += rig.response.evaluated - was;
            if (rig.kernel->currentSlot != slot) {
                r.publications.push_back(i);
                // Published with the last sample of the update's budget.
                EXPECT_EQ(rig.kernel->updateElapsed, rig.kernel->updateList.totalUnits) << i;
                // Between updates only: what an update reads stays as it was.
                rig.randomize(unsigned(40 + i));
            }
        }
        return r;
    };
    const Run even = run(false);
    ASSERT_GE(even.publications.size(), 10u);
    ASSERT_GT(even.fadingEvaluations, 0) << "updates must overlap the crossfades";
    const Run r = run(true);
    EXPECT_EQ(r.publications, even.publications);
    EXPECT_EQ(r.output, even.output);
    // The fading kernel adds about a quarter of the update's pace to the
    // levels here: at least a twentieth of the fading slices' evaluations
    // moves on.
    EXPECT_LT(r.fadingEvaluations * 20, even.fadingEvaluations * 19);
}

// Once an update has sampled its response, it also yields to the smaller
// levels' fades, from the slice in which the sampling ends on. The response
// changes in every slice here, as under automation, and the slices are
// uneven: a bin sampled in another slice would change the output, so the
// bits show that the sampling kept its slices; the kernels publish in the
// same slices either way.
TEST(ConvolverKernel, SampledUpdatesYieldToTheSmallerLevelsFades) {
    struct Run {
        std::vector<float> output;
        std::vector<int> publications;
        int64_t innerFadingWork = 0; // update work in slices where a smaller level fades
        int innerFadingSlices = 0;
        int64_t readingEndWork = 0; // the same in the slices where the reading ends
        int readingEnds = 0;
    };
    const auto run = [](bool yield) {
        ConvRig rig(32768, 1024);
        // The cost per bin of 24 bands on this grid: the sampling ends in
        // the slices where the smaller level fades, as it does there.
        rig.response.units = 88;
        rig.kernel->yieldToInnerFades = yield;
        rig.settle();
        const int slices = 320;
        const std::vector<float> x = convNoise(size_t(slices) * 256, 23);
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> len(1, 256);
        Run r;
        r.output.resize(x.size());
        size_t at = 0;
        for (int i = 0; i < slices; ++i) {
            rig.kernel->updateRequested = true;
            rig.randomize(unsigned(60 + i));
            const bool read = rig.kernel->sourceRead();
            const bool fading = rig.kernel->innerFadeWork > 0;
            const int64_t started = rig.kernel->updateStartedAt;
            const int32_t done = rig.kernel->updateList.workDone;
            const int32_t slot = rig.kernel->currentSlot;
            const int n = len(rng);
            rig.slice(x.data() + at, r.output.data() + at, n);
            at += size_t(n);
            if (fading && rig.kernel->updateStartedAt == started) {
                const int64_t work = rig.kernel->updateList.workDone - done;
                if (read) {
                    r.innerFadingWork += work;
                    ++r.innerFadingSlices;
                } else if (rig.kernel->sourceRead()) {
                    r.readingEndWork += work;
                    ++r.readingEnds;
                }
            }
            if (rig.kernel->currentSlot != slot) r.publications.push_back(i);
        }
        r.output.resize(at);
        return r;
    };
    const Run even = run(false);
    ASSERT_GE(even.publications.size(), 4u);
    ASSERT_GT(even.innerFadingSlices, 0) << "sampled updates must overlap the smaller levels' fades";
    ASSERT_GT(even.readingEnds, 0) << "readings must end while a smaller level fades";
    const Run r = run(true);
    EXPECT_EQ(r.publications, even.publications);
    EXPECT_EQ(r.output, even.output);
    // The slice in which the reading ends does only the reading's work, and
    // the fading slices together do less.
    EXPECT_EQ(r.readingEnds, even.readingEnds);
    EXPECT_LT(r.readingEndWork * 2, even.readingEndWork);
    EXPECT_LT(r.readingEndWork + r.innerFadingWork, even.readingEndWork + even.innerFadingWork);
}

// A kernel that may take its partner's versions (a pair's second channel).
class ConvMirrorKernel : public FrequencyResponseKernel<double> {
public:
    using FrequencyResponseKernel<double>::FrequencyResponseKernel;
    Kernel* mirrorSource() override { return sameValues ? partner : nullptr; }
    // hiddenWhileMirroring: the partner is gone by the time a mirrored update ends.
    Kernel* mirrorPartner() override { return hiddenWhileMirroring && mirroring ? nullptr : partner; }
    Kernel* partner = nullptr;
    bool sameValues = true;
    bool hiddenWhileMirroring = false;
};

// One slice of x through the convolvers still there, in the given order.
void convSliceInOrder(wave::Environment& env, std::initializer_list<int> order, std::unique_ptr<wave::Input>* inputs,
                      std::unique_ptr<Convolver>* convs, const float* x, float* const* y, int n) {
    env.tick();
    for (int k : order) {
        if (!convs[k]) continue;
        inputs[k]->data = x;
        inputs[k]->remaining = n;
        std::memcpy(y[k], convs[k]->pull(n)->data, sizeof(float) * size_t(n));
    }
    env.advance(n);
}

// Kernel 1 may mirror kernel 0; kernel 2 reads kernel 1's response alone.
struct ConvMirrorRig {
    explicit ConvMirrorRig(int32_t firstSize = 1024, int32_t length = 8192) {
        env.setSampleRate(48000.0f);
        chain = std::make_unique<Convolver::Partition>(length, firstSize);
        chain->setValueForAllLevels(20.0f);
        chain->responseFft = std::make_unique<FFT<double>>(length);
        chain->responseFft->setSize(length);
        for (int k = 0; k < 3; ++k) {
            kernels[k] = std::make_unique<ConvMirrorKernel>(&env, chain.get());
            kernels[k]->source = &responses[k == 0 ? 0 : 1];
            inputs[k] = std::make_unique<wave::Input>(&env);
            convs[k] = std::make_unique<Convolver>(&env, kernels[k].get());
            convs[k]->input = inputs[k].get();
        }
        kernels[1]->partner = kernels[0].get();
    }
    ~ConvMirrorRig() {
        for (auto& c : convs) c.reset();
    }
    // The follower runs first: it makes its partner's slice run before its own.
    void slice(const float* x, float* const* y, int n) { convSliceInOrder(env, {1, 0, 2}, inputs, convs, x, y, n); }

    wave::Environment env;
    ConvTableResponse responses[2];
    std::unique_ptr<Convolver::Partition> chain;
    std::unique_ptr<ConvMirrorKernel> kernels[3];
    std::unique_ptr<wave::Input> inputs[3];
    std::unique_ptr<Convolver> convs[3];
};

// A kernel that mirrors its partner's updates plays the same output and
// publishes in the same slices as one that computes every version itself,
// also through jumps of the clock, whether the values agree throughout,
// differ now and then (it must sample its own), or the partner goes away
// while mirroring (it must do all its own work at once).
TEST(ConvolverKernel, MirroredUpdatesPlayAsTheirOwn) {
    enum Case { Agree, DifferAtTimes, PartnerLost };
    for (const Case c : {Agree, DifferAtTimes, PartnerLost}) {
        ConvMirrorRig rig;
        const int slices = 300;
        const std::vector<float> x = convNoise(size_t(slices) * 256, 31);
        std::vector<float> y[3];
        for (auto& v : y) v.resize(x.size());
        int lost = 0, mirrored = 0;
        for (int i = 0; i < slices; ++i) {
            if (i % 3 == 0) rig.responses[0].randomize(8192, unsigned(100 + i));
            rig.responses[1].values = rig.responses[0].values;
            const bool differ = c == DifferAtTimes && i % 11 == 5;
            if (differ) rig.responses[1].randomize(8192, unsigned(900 + i));
            rig.kernels[1]->sameValues = !differ;
            if (c == PartnerLost && rig.kernels[1]->mirroring) {
                rig.kernels[1]->partner = nullptr;
                ++lost;
            }
            // Jumps of the clock: short updates that follow each other
            // closely enough for a slot still held to hold the next one back.
            if (i >= 100 && i < 130 && i % 2 == 0) rig.env.advance(512);
            for (auto& k : rig.kernels) k->updateRequested = true;
            mirrored += rig.kernels[1]->mirroring ? 1 : 0;
            const int32_t slots[2] = {rig.kernels[1]->currentSlot, rig.kernels[2]->currentSlot};
            float* out[3] = {y[0].data() + 256 * i, y[1].data() + 256 * i, y[2].data() + 256 * i};
            rig.slice(x.data() + 256 * i, out, 256);
            EXPECT_EQ(rig.kernels[1]->currentSlot != slots[0], rig.kernels[2]->currentSlot != slots[1])
                << c << " " << i;
        }
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[1][i], y[2][i]) << c << " " << i;
        EXPECT_GT(mirrored, 0) << c;
        if (c == PartnerLost) {
            EXPECT_EQ(lost, 1);
            EXPECT_EQ(rig.kernels[1]->versionsBorrowed, 0u);
        } else {
            EXPECT_GE(rig.kernels[1]->versionsBorrowed, 5u) << c;
        }
        EXPECT_EQ(rig.kernels[0]->versionsBorrowed, 0u);
    }
}

// Once a follower has taken a version of its partner's, the partner's
// design transform of 32768 points waits for the slice after the one in
// which its reading ends: the follower copies every response sample of the
// following updates and evaluates none itself (it may copy only before that
// transform begins), and it still plays and publishes as a kernel on its own.
TEST(ConvolverKernel, FollowersCopyEveryResponseSampleOfTheirPartner) {
    constexpr int32_t kLength = 32768;
    ConvMirrorRig rig(1024, kLength);
    // The kernel on its own reads a source of its own, so that the
    // follower's source counts the follower's evaluations alone.
    ConvTableResponse alone;
    rig.kernels[2]->source = &alone;
    const int slices = 240;
    const std::vector<float> x = convNoise(size_t(slices) * 256, 57);
    std::vector<float> y[3];
    for (auto& v : y) v.resize(x.size());
    int64_t evaluatedAfterFirst = -1;
    uint64_t borrowedAtFirst = 0;
    for (int i = 0; i < slices; ++i) {
        if (i % 5 == 0) rig.responses[0].randomize(kLength, unsigned(300 + i));
        rig.responses[1].values = alone.values = rig.responses[0].values;
        for (auto& k : rig.kernels) k->updateRequested = true;
        const int32_t slots[2] = {rig.kernels[1]->currentSlot, rig.kernels[2]->currentSlot};
        float* out[3] = {y[0].data() + 256 * i, y[1].data() + 256 * i, y[2].data() + 256 * i};
        rig.slice(x.data() + 256 * i, out, 256);
        ASSERT_EQ(rig.kernels[1]->currentSlot != slots[0], rig.kernels[2]->currentSlot != slots[1]) << i;
        if (evaluatedAfterFirst < 0 && rig.kernels[1]->versionsBorrowed > 0) {
            evaluatedAfterFirst = rig.responses[1].evaluated;
            borrowedAtFirst = rig.kernels[1]->versionsBorrowed;
        }
    }
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[1][i], y[2][i]) << i;
    ASSERT_GE(evaluatedAfterFirst, 0);
    EXPECT_GE(rig.kernels[1]->versionsBorrowed, borrowedAtFirst + 4);
    EXPECT_EQ(rig.responses[1].evaluated, evaluatedAfterFirst);
    EXPECT_GT(alone.evaluated, 4 * (kLength / 2 + 1));
}

// Updates whose sampling outweighs their transforms, one block long after
// each jump of the clock: the follower's mirroring begins in the slice that
// grants the update its last units (no slice starts with it mirroring). It
// still publishes in that slice, the partner's version or, with the partner
// gone, all of its own work at once.
TEST(ConvolverKernel, MirroringThatBeginsInTheLastSlicePublishesInIt) {
    for (const bool partnerGone : {false, true}) {
        ConvMirrorRig rig;
        for (auto& r : rig.responses) r.units = 300;
        rig.kernels[1]->hiddenWhileMirroring = partnerGone;
        const int slices = 120;
        const std::vector<float> x = convNoise(size_t(slices) * 256, 43);
        std::vector<float> y[3];
        for (auto& v : y) v.resize(x.size());
        int published = 0;
        for (int i = 0; i < slices; ++i) {
            if (i % 4 == 0) rig.responses[0].randomize(8192, unsigned(600 + i));
            rig.responses[1].values = rig.responses[0].values;
            if (i % 3 == 0) rig.env.advance(512);
            for (auto& k : rig.kernels) k->updateRequested = true;
            ASSERT_FALSE(rig.kernels[1]->mirroring) << partnerGone << " " << i;
            const int32_t slots[2] = {rig.kernels[1]->currentSlot, rig.kernels[2]->currentSlot};
            float* out[3] = {y[0].data() + 256 * i, y[1].data() + 256 * i, y[2].data() + 256 * i};
            rig.slice(x.data() + 256 * i, out, 256);
            ASSERT_EQ(rig.kernels[1]->currentSlot != slots[0], rig.kernels[2]->currentSlot != slots[1])
                << partnerGone << " " << i;
            published += rig.kernels[1]->currentSlot != slots[0] ? 1 : 0;
        }
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[1][i], y[2][i]) << partnerGone << " " << i;
        EXPECT_GE(published, 30) << partnerGone;
        EXPECT_EQ(rig.kernels[1]->versionsBorrowed, partnerGone ? 0u : uint64_t(published)) << partnerGone;
    }
}

// A chain without latency keeps to its own versions, even beside a partner
// whose values always agree.
TEST(ConvolverKernel, ZeroLatencyChainsKeepToTheirOwnVersions) {
    ConvMirrorRig rig(0);
    const int slices = 120;
    const std::vector<float> x = convNoise(size_t(slices) * 256, 37);
    std::vector<float> y[3];
    for (auto& v : y) v.resize(x.size());
    for (int i = 0; i < slices; ++i) {
        if (i % 3 == 0) rig.responses[0].randomize(8192, unsigned(500 + i));
        rig.responses[1].values = rig.responses[0].values;
        for (auto& k : rig.kernels) k->updateRequested = true;
        float* out[3] = {y[0].data() + 256 * i, y[1].data() + 256 * i, y[2].data() + 256 * i};
        rig.slice(x.data() + 256 * i, out, 256);
        ASSERT_FALSE(rig.kernels[1]->mirroring) << i;
    }
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[1][i], y[2][i]) << i;
    EXPECT_EQ(rig.kernels[1]->versionsBorrowed, 0u);
}

// While the follower plays its partner's version the two may part ways: one
// of them asks for updates the other does not (also through jumps of the
// clock, whose short updates make the holds bite), the values differ for a
// while (the follower computes its own while still playing the borrowed
// version), the partner's levels restart alone. The follower keeps the bits
// of a kernel that computes every version itself: a slot it reads being
// overwritten, or an update started where its own would wait, would show.
TEST(ConvolverKernel, BorrowedVersionsStayHeldWhileThePairParts) {
    enum Case { FollowerPaces, PartnerPaces, ValuesPart, PartnerRestarts, FollowerIdle, PartnerDestroyed };
    for (const Case c : {FollowerIdle, FollowerPaces, PartnerPaces, ValuesPart, PartnerRestarts, PartnerDestroyed}) {
        int partnerPublished = 0;
        ConvMirrorRig rig;
        const int slices = 240;
        const std::vector<float> x = convNoise(size_t(slices) * 256, 41);
        std::vector<float> y[3];
        for (auto& v : y) v.resize(x.size());
        for (int i = 0; i < slices; ++i) {
            if (i % 4 == 0) rig.responses[0].randomize(8192, unsigned(300 + i));
            rig.responses[1].values = rig.responses[0].values;
            const bool differ = c == ValuesPart && i >= 60 && i < 90;
            if (differ) rig.responses[1].randomize(8192, unsigned(700 + i));
            rig.kernels[1]->sameValues = !differ;
            const bool paced = c == FollowerPaces || c == PartnerPaces;
            if (paced && i >= 100 && i < 160 && i % 2 == 0) rig.env.advance(512);
            if (rig.kernels[0] && (c != PartnerPaces || i % 3 == 0)) rig.kernels[0]->updateRequested = true;
            const bool followerAsked = c == FollowerIdle ? i < 60 : c != FollowerPaces || i % 2 == 0;
            if (followerAsked) rig.kernels[1]->updateRequested = rig.kernels[2]->updateRequested = true;
            const int64_t partnerAt = rig.kernels[0] ? rig.kernels[0]->publishedAt : 0;
            if (c == PartnerRestarts && i % 37 == 20) rig.convs[0]->processor->reset();
            if (c == PartnerDestroyed && i >= 60 && rig.kernels[0] && rig.kernels[1]->borrowedSlot) {
                rig.convs[0].reset();
                rig.kernels[0].reset();
                rig.kernels[1]->partner = nullptr;
            }
            float* out[3] = {y[0].data() + 256 * i, y[1].data() + 256 * i, y[2].data() + 256 * i};
            rig.slice(x.data() + 256 * i, out, 256);
            if (c == FollowerIdle && i >= 80 && rig.kernels[0]->publishedAt != partnerAt) ++partnerPublished;
        }
        if (c == FollowerIdle) {
            // The partner goes on publishing (held by the idle follower it stops after three).
            EXPECT_GE(partnerPublished, 10);
        }
        size_t differing = 0, first = x.size();
        for (size_t i = 0; i < x.size(); ++i)
            if (y[1][i] != y[2][i] && differing++ == 0) first = i;
        EXPECT_EQ(differing, 0u) << c << " from sample " << first;
        if (c == PartnerDestroyed) { EXPECT_FALSE(rig.kernels[0]) << "the partner must go while lending"; }
        EXPECT_GT(rig.kernels[1]->versionsBorrowed, 0u) << c;
    }
}

// Kernel 0 is the source of followers 1 to 3; kernels 4 to 6 read the
// followers' responses alone.
struct ConvStarRig {
    static constexpr int kFollowers = 3;
    ConvStarRig() {
        env.setSampleRate(48000.0f);
        chain = std::make_unique<Convolver::Partition>(8192, 1024);
        chain->setValueForAllLevels(20.0f);
        chain->responseFft = std::make_unique<FFT<double>>(8192);
        chain->responseFft->setSize(8192);
        for (int k = 0; k < 1 + 2 * kFollowers; ++k) {
            kernels[k] = std::make_unique<ConvMirrorKernel>(&env, chain.get());
            kernels[k]->source = &responses[k == 0 ? 0 : 1 + (k - 1) % kFollowers];
            inputs[k] = std::make_unique<wave::Input>(&env);
            convs[k] = std::make_unique<Convolver>(&env, kernels[k].get());
            convs[k]->input = inputs[k].get();
        }
        for (int k = 1; k <= kFollowers; ++k) kernels[k]->partner = kernels[0].get();
    }
    ~ConvStarRig() {
        for (auto& c : convs) c.reset();
    }
    void remove(int k) {
        convs[k].reset();
        kernels[k].reset();
        for (int f = 1; f <= kFollowers; ++f)
            if (kernels[f] && kernels[f]->partner && !kernels[0]) kernels[f]->partner = nullptr;
    }
    // Followers first: each makes the source's slice run before its own.
    void slice(const float* x, float* const* y, int n) {
        convSliceInOrder(env, {1, 2, 3, 0, 4, 5, 6}, inputs, convs, x, y, n);
    }

    wave::Environment env;
    ConvTableResponse responses[1 + kFollowers];
    std::unique_ptr<Convolver::Partition> chain;
    std::unique_ptr<ConvMirrorKernel> kernels[1 + 2 * kFollowers];
    std::unique_ptr<wave::Input> inputs[1 + 2 * kFollowers];
    std::unique_ptr<Convolver> convs[1 + 2 * kFollowers];
};

// Three followers play one source's versions and part from it in different
// ways: two fall idle together while the source goes on (the slot they share
// passes to one of them, the other reads it from that one, and the first
// later computes versions of its own into its slots), one paces
// differently through jumps of the clock, one's values part for a while, the
// source goes while lending to all three, a follower goes. Every follower
// keeps the bits of a kernel that computes every version itself.
TEST(ConvolverKernel, ThreeFollowersKeepTheirBitsWhileTheyPart) {
    enum Case { Agree, TwoIdle, Paced, ValuesPart, SourceDestroyed, FollowerDestroyed };
    for (const Case c : {Agree, TwoIdle, Paced, ValuesPart, SourceDestroyed, FollowerDestroyed}) {
        ConvStarRig rig;
        const int slices = 240;
        const std::vector<float> x = convNoise(size_t(slices) * 256, 43);
        std::vector<float> y[7];
        for (auto& v : y) v.resize(x.size());
        int rehomed = 0;
        for (int i = 0; i < slices; ++i) {
            if (i % 4 == 0) rig.responses[0].randomize(8192, unsigned(500 + i));
            for (int f = 1; f <= 3; ++f) {
                rig.responses[f].values = rig.responses[0].values;
                const bool differ =
                    (c == ValuesPart && f == 2 && i >= 60 && i < 90) || (c == TwoIdle && f == 1 && i >= 150);
                if (differ) rig.responses[f].randomize(8192, unsigned(800 + i));
                if (rig.kernels[f]) rig.kernels[f]->sameValues = !differ;
            }
            if (c == Paced && i >= 100 && i < 160 && i % 2 == 0) rig.env.advance(512);
            if (rig.kernels[0]) rig.kernels[0]->updateRequested = true;
            for (int f = 1; f <= 3; ++f) {
                bool asked = true;
                if (c == TwoIdle) asked = f == 3 ? i < 150 : i < 60 || (f == 1 && i >= 150);
                if (c == Paced) asked = f != 2 || i % 2 == 0;
                if (rig.kernels[f] && asked)
                    rig.kernels[f]->updateRequested = rig.kernels[f + 3]->updateRequested = true;
            }
            if (c == SourceDestroyed && i == 70) {
                for (int f = 1; f <= 3; ++f) ASSERT_TRUE(rig.kernels[f]->borrowedSlot) << f;
                rig.remove(0);
            }
            if (c == FollowerDestroyed && i == 70) {
                ASSERT_TRUE(rig.kernels[1]->borrowedSlot);
                rig.remove(1);
                rig.remove(4);
            }
            for (int f = 1; f <= 3; ++f)
                if (rig.kernels[f] && rig.kernels[f]->lender && rig.kernels[f]->lender != rig.kernels[0].get())
                    ++rehomed;
            float* out[7];
            for (int k = 0; k < 7; ++k) out[k] = y[k].data() + 256 * i;
            rig.slice(x.data() + 256 * i, out, 256);
        }
        for (int f = 1; f <= 3; ++f) {
            if (!rig.kernels[f]) continue;
            size_t differing = 0, first = x.size();
            for (size_t i = 0; i < x.size(); ++i)
                if (y[f][i] != y[f + 3][i] && differing++ == 0) first = i;
            EXPECT_EQ(differing, 0u) << c << " follower " << f << " from sample " << first;
            EXPECT_GT(rig.kernels[f]->versionsBorrowed, 0u) << c << " follower " << f;
        }
        if (c == TwoIdle || c == SourceDestroyed) { EXPECT_GT(rehomed, 0) << c; }
    }
}

// Three convolvers play one kernel on one chain and take each other's sums
// along only while their sums agree: the last one misses a block and refills
// its level from scratch, so for sixteen blocks it sums fewer products than
// the others at the same place in the block, through a kernel change whose
// crossfade pairs every sum. Each convolver keeps the bits of sums run alone.
TEST(Convolver, ConvolversOfOneKernelShareOnlySumsThatAgree) {
    constexpr int kLength = 8192, kSlice = 256, kSlices = 200, kChannels = 3;
    std::vector<float> y[2][kChannels];
    uint64_t shared[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        wave::Environment env;
        env.setSampleRate(48000.0f);
        Convolver::Partition chain(kLength, 1024);
        chain.setValueForAllLevels(20.0f);
        chain.shareProductSums = pass == 0;
        chain.responseFft = std::make_unique<FFT<double>>(kLength);
        chain.responseFft->setSize(kLength);
        ConvTableResponse response;
        response.randomize(kLength, 1);
        FrequencyResponseKernel<double> kernel(&env, &chain);
        kernel.source = &response;
        std::unique_ptr<wave::Input> inputs[kChannels];
        std::unique_ptr<Convolver> convs[kChannels];
        std::vector<float> x[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            inputs[c] = std::make_unique<wave::Input>(&env);
            convs[c] = std::make_unique<Convolver>(&env, &kernel);
            convs[c]->input = inputs[c].get();
            x[c] = convNoise(size_t(kSlice * kSlices), unsigned(40 + c));
            y[pass][c].assign(x[c].size(), 0.0f);
        }
        for (int i = 0; i < kSlices; ++i) {
            if (i == 110) {
                response.randomize(kLength, 2);
                kernel.updateRequested = true;
            }
            env.tick();
            for (int c = 0; c < kChannels; ++c) {
                // Two slices, one block of the chain's only level.
                if (c == kChannels - 1 && (i == 100 || i == 101)) continue;
                const size_t at = size_t(i * kSlice);
                inputs[c]->data = x[c].data() + at;
                inputs[c]->remaining = kSlice;
                std::memcpy(y[pass][c].data() + at, convs[c]->pull(kSlice)->data, sizeof(float) * kSlice);
            }
            env.advance(kSlice);
        }
        for (auto& conv : convs) {
            auto* top = static_cast<Convolver::ProcessorImpl<double>*>(conv->processor.get());
            shared[pass] += top->productTasks[0]->binsRunByPeers;
        }
    }
    for (int c = 0; c < kChannels; ++c) {
        size_t first = 0;
        while (first < y[0][c].size() && y[0][c][first] == y[1][c][first]) ++first;
        EXPECT_EQ(first, y[0][c].size()) << "convolver " << c << " differs from sample " << first;
    }
    EXPECT_GT(shared[0], 0u);
    EXPECT_EQ(shared[1], 0u);
    float peak = 0;
    for (float v : y[0][kChannels - 1]) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f) << "the comparison must cover real output";
}

// The AVX transforms and spectral products give the convolver the same
// output bits as the SSE2 ones: kernel computation, levels, direct part and
// crossfades, in random slices.
TEST(Convolver, AvxAndSse2GiveIdenticalBits) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: only the SSE2 path exists";
    for (int first : {0, 256}) {
        std::vector<float> out[2];
        for (int avx : {0, 1}) {
            fftdetail::allowAvx(avx != 0);
            ConvRig rig(8192, first);
            rig.randomize(5);
            const auto x = convNoise(40000, 8);
            out[avx] = rig.run(x, 0);
            // A kernel change mid-signal runs the crossfade on both paths.
            rig.randomize(6);
            rig.kernel->updateRequested = true;
            const auto y = rig.run(x, 0, 4);
            out[avx].insert(out[avx].end(), y.begin(), y.end());
        }
        fftdetail::allowAvx(true);
        ASSERT_EQ(out[0].size(), out[1].size());
        ASSERT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0) << "first " << first;
        float peak = 0;
        for (float v : out[0]) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01f) << "the comparison must cover real output";
    }
}

// A level's input and output steps, one pass each, give the bits of the
// record's own steps: its float-to-double stores of the new samples and of
// the block before them (the history then taking the new ones), and its
// scaled copy out; in both vector forms, at uneven offsets and lengths,
// with specials, and not a value past the end.
TEST(Convolver, LevelStepsGiveTheBitsOfTheRecordsOwnStoreAndCopy) {
    constexpr int kSize = 1024, kHalf = kSize / 2;
    FFT<double> plan(kSize);
    plan.setSize(kSize);
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::uniform_real_distribution<double> spectral(-3e3, 3e3);
    const float specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              1e-30f};
    constexpr int kSpecials = int(std::size(specials));
    std::vector<float> x(kHalf), history(kHalf);
    for (int i = 0; i < kHalf; ++i) {
        x[size_t(i)] = i < kSpecials ? specials[i] : value(rng);
        history[size_t(i)] = i >= kHalf - kSpecials ? specials[i - (kHalf - kSpecials)] : value(rng);
    }
    FFT<double>::Buffer spectrum(plan, false);
    for (int i = 0; i < kSize; ++i) spectrum.data[size_t(i)] = spectral(rng);
    // Beyond float's range both ways, and a NaN; then values that scale into
    // float's denormals, where rounding before the scale would show.
    spectrum.data[kHalf + 1] = 1e300;
    spectrum.data[kHalf + 2] = -1e-300;
    spectrum.data[kHalf + 3] = std::numeric_limits<double>::quiet_NaN();
    for (int i = 4; i < 40; ++i) spectrum.data[size_t(kHalf + i)] = spectral(rng) * 1e-39;
    for (const bool avx : {false, true}) {
        if (avx && !cpuHasAvx()) continue;
        vectordetail::allowAvx(avx);
        for (const int at : {0, 1, 6, 256, 499})
            for (const int k : {1, 3, 4, 7, 8, 9, 12, 13, 16, 17, 31, 256, 512}) {
                if (at + k > kHalf) continue;
                SCOPED_TRACE(testing::Message() << (avx ? "AVX" : "SSE2") << " at " << at << ", " << k);
                FFT<double>::Buffer plain(plan, false), fused(plan, false);
                std::vector<float> plainHistory = history, fusedHistory = history;
                plain.storeInput(kHalf + at, x.data() + at, k);
                plain.storeInput(at, plainHistory.data() + at, k);
                std::memcpy(plainHistory.data() + at, x.data() + at, sizeof(float) * size_t(k));
                double* d = fused.data.data();
                widenWithHistory(x.data() + at, fusedHistory.data() + at, d + kHalf + at, d + at, k);
                ASSERT_EQ(std::memcmp(plain.data.data() + at, d + at, sizeof(double) * size_t(k)), 0);
                ASSERT_EQ(std::memcmp(plain.data.data() + kHalf + at, d + kHalf + at, sizeof(double) * size_t(k)), 0);
                ASSERT_EQ(std::memcmp(plainHistory.data(), fusedHistory.data(), sizeof(float) * size_t(kHalf)), 0);

                std::vector<float> plainOut(size_t(k) + 1, 7.0f), fusedOut(size_t(k) + 1, 7.0f);
                spectrum.storeScaledTo(kHalf + at, plainOut.data(), k);
                narrowScaled(spectrum.data.data() + kHalf + at, float(plan.inverseSize), fusedOut.data(), k);
                ASSERT_EQ(std::memcmp(plainOut.data(), fusedOut.data(), sizeof(float) * size_t(k + 1)), 0);
            }
    }
    vectordetail::allowAvx(true);
}

// Short blocks do their whole work at the block's first slice instead of
// spreading it over the block: the samples are the same bits as with the
// spread schedule, through a kernel change and its crossfade.
// `x` through the kernel of response seed `a`, then again through the new
// kernel of seed `b`, in random slices (seeds sliceSeed and sliceSeed + 1).
std::vector<float> runAcrossKernelChange(ConvRig& rig, const std::vector<float>& x, unsigned a, unsigned b,
                                         unsigned sliceSeed) {
    rig.randomize(a);
    std::vector<float> out = rig.run(x, 0, sliceSeed);
    rig.randomize(b);
    rig.kernel->updateRequested = true;
    const std::vector<float> y = rig.run(x, 0, sliceSeed + 1);
    out.insert(out.end(), y.begin(), y.end());
    return out;
}

// A chain with an 8192-point level, whose inverse transforms weigh their
// last pass double when spread: spread over the slices, and with every level
// doing its block's work at once, the output keeps its bits, across a
// kernel change (two kernels' inverses in the crossfade).
TEST(Convolver, SpreadLargeLevelsMatchTheirWholeBlockWork) {
    std::vector<float> out[2];
    for (int spread : {0, 1}) {
        ConvRig rig(32768, 1024);
        ASSERT_EQ(rig.chain->fftSize(), 8192);
        if (!spread)
            for (auto* level = rig.top(); level; level = level->child.get()) level->wholeBlocks = true;
        out[spread] = runAcrossKernelChange(rig, convNoise(60000, 22), 21, 23, 7);
    }
    ASSERT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0);
    float peak = 0;
    for (size_t i = 0; i < out[0].size(); ++i) peak = std::max(peak, std::fabs(out[0][i]));
    EXPECT_GT(peak, 0.01f);
}

TEST(Convolver, WholeBlockWorkMatchesTheSpreadSchedule) {
    struct Case {
        int length, first;
    };
    for (const Case& c : std::vector<Case>{{1000, 64}, {8192, 0}, {512, 64}}) {
        SCOPED_TRACE(c.length * 1000 + c.first);
        std::vector<float> out[2];
        for (int spread : {0, 1}) {
            ConvRig rig(c.length, c.first);
            int wholeLevels = 0;
            for (auto* level = rig.top(); level; level = level->child.get()) {
                wholeLevels += level->wholeBlocks ? 1 : 0;
                if (spread) level->wholeBlocks = false;
            }
            ASSERT_EQ(wholeLevels, 1) << "the smallest level works in whole blocks";
            out[spread] = runAcrossKernelChange(rig, convNoise(12000, 12), 11, 12, 5);
        }
        ASSERT_EQ(out[0].size(), out[1].size());
        ASSERT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0);
        float peak = 0;
        for (float v : out[0]) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01f);
    }
}

} // namespace
