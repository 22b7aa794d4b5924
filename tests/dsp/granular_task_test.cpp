#include "dsp/fourier/granular_task.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records every call as text so the schedule can be compared whole.
class GranularProbe : public GranularTask {
public:
    GranularProbe(std::string n, int granules, std::vector<std::string>* log)
        : name(std::move(n)), granules(granules), log(log) {}
    void prepare() override { granuleCount = granules; }
    void start() override { log->push_back(name + ":start"); }
    void run(int32_t first, int32_t count) override {
        log->push_back(name + ":" + std::to_string(first) + "+" + std::to_string(count));
        ran += count;
    }
    void finished() override { log->push_back(name + ":end"); }
    std::string name;
    int granules;
    int ran = 0;
    std::vector<std::string>* log;
};

TEST(GranularTaskList, SpreadsWorkInWholeGranules) {
    struct Case {
        int granules;
        int units;
        std::vector<int> perCall;
    };
    const std::vector<Case> cases{
        {100, 10, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {7, 10, {0, 1, 1, 0, 1, 1, 0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        GranularTaskList list(c.units);
        auto* t = new GranularProbe("a", c.granules, &log);
        list.add(t, true);
        list.reset();
        int before = 0;
        for (size_t i = 0; i < c.perCall.size(); ++i) {
            bool last = list.run(1);
            EXPECT_EQ(t->ran - before, c.perCall[i]) << "call " << i;
            EXPECT_EQ(last, i + 1 == c.perCall.size());
            before = t->ran;
        }
        EXPECT_FALSE(list.run(5));
        EXPECT_EQ(t->ran, c.granules);
    }
}

TEST(GranularTaskList, OrderDisabledAndEmptyTasks) {
    std::vector<std::string> log;
    GranularTaskList list(4);
    EXPECT_TRUE(list.isFinished());
    list.add(new GranularProbe("c", 2, &log), true);
    list.add(new GranularProbe("a", 2, &log), false);
    auto* off = new GranularProbe("off", 3, &log);
    off->enabled.set(false);
    list.add(off, true);
    list.add(new GranularProbe("empty", 0, &log), true);
    list.add(new GranularProbe("b", 2, &log), false);
    list.add(new GranularProbe("d", 2, &log), true);
    list.reset();
    EXPECT_EQ(list.totalWork, 8);
    EXPECT_FALSE(list.run(1));
    EXPECT_FALSE(list.run(2));
    EXPECT_TRUE(list.run(100));
    const std::vector<std::string> expected{"a:start", "a:0+2", "a:end", "b:start", "b:0+2", "b:end",
                                            "c:start", "c:0+2", "c:end", "d:start", "d:0+2", "d:end"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(off->ran, 0);
}

// A probe whose runs of one call may be handed over together.
class BatchProbe : public GranularProbe {
public:
    BatchProbe(std::string n, int granules, const void* key, std::vector<std::string>* log)
        : GranularProbe(std::move(n), granules, log), key(key) {}
    const void* batchKey() const override { return key; }
    void runBatch(const GranularRun* runs, int32_t count) override {
        log->push_back("batch of " + std::to_string(count));
        GranularTask::runBatch(runs, count);
    }
    const void* key;
};

// Consecutive tasks with one key run together, in list order, between the
// runs before and after them; each call still does the same granules.
TEST(GranularTaskList, BatchesConsecutiveRunsWithOneKey) {
    std::vector<std::string> log;
    int keyA = 0, keyB = 0;
    GranularTaskList list(4);
    list.add(new GranularProbe("p", 2, &log), true);
    list.add(new BatchProbe("a1", 2, &keyA, &log), true);
    list.add(new BatchProbe("a2", 2, &keyA, &log), true);
    list.add(new BatchProbe("b", 2, &keyB, &log), true);
    list.add(new BatchProbe("a3", 2, &keyA, &log), true);
    list.reset();
    EXPECT_EQ(list.totalWork, 10);
    EXPECT_FALSE(list.run(1)); // 2 granules: p
    EXPECT_FALSE(list.run(1)); // 3 more: a1 and half of a2
    const std::vector<std::string> firstCalls{"p:start",  "p:0+2",      "p:end",  "a1:start", "a1:end",
                                              "a2:start", "batch of 2", "a1:0+2", "a2:0+1"};
    EXPECT_EQ(log, firstCalls);
    log.clear();
    EXPECT_TRUE(list.run(2));
    const std::vector<std::string> lastCalls{"a2:end", "batch of 1", "a2:1+1", "b:start",    "b:end", "batch of 1",
                                             "b:0+2",  "a3:start",   "a3:end", "batch of 1", "a3:0+2"};
    EXPECT_EQ(log, lastCalls);
}

// Products of many blocks into one spectrum, metered by a task list with
// uneven slices: the batched AVX products give the bits of the products
// run one after another.
TEST(FFTMultiplyTask, BatchedProductsGiveTheBitsOfSingleRuns) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: products always run one by one";
    for (int n : {8, 64, 512}) {
        SCOPED_TRACE(n);
        FFT<double> plan(n);
        plan.setSize(n);
        const int blocks = 5;
        std::vector<std::unique_ptr<FFT<double>::Buffer>> x, h;
        std::mt19937 rng{static_cast<unsigned>(n)};
        std::uniform_real_distribution<float> dist(-1, 1);
        std::vector<float> v(static_cast<size_t>(n));
        for (int b = 0; b < blocks; ++b) {
            for (auto* set : {&x, &h}) {
                for (float& s : v) s = dist(rng);
                set->push_back(std::make_unique<FFT<double>::Buffer>(plan));
                set->back()->storeInput(0, v.data(), n);
                set->back()->advance(plan.totalWork);
            }
        }
        auto product = [&](bool avx, int units) {
            fftdetail::allowAvx(avx);
            FFT<double>::Buffer y(plan);
            GranularTaskList list(units);
            for (int b = 0; b < blocks; ++b) {
                auto* t = new FFTMultiplyTask<double>(&y);
                t->input = x[size_t(b)].get();
                t->kernel = h[size_t(b)].get();
                t->accumulate = b > 0;
                list.add(t, true);
            }
            list.reset();
            for (int step = 1; !list.isFinished(); step = step % 3 + 1) list.run(step);
            fftdetail::allowAvx(true);
            return std::vector<double>(y.data.data(), y.data.data() + n);
        };
        const std::vector<double> single = product(false, 1);
        for (int units : {1, 7, 40}) {
            const std::vector<double> batched = product(true, units);
            ASSERT_EQ(0, std::memcmp(single.data(), batched.data(), sizeof(double) * size_t(n))) << units;
        }
    }
}

// The multiply task cut into uneven runs gives the circular convolution.
TEST(FFTMultiplyTask, SplitRunsGiveCircularConvolution) {
    const int n = 64;
    FFT<double> plan(n);
    plan.setSize(n);
    FFT<double>::Buffer x(plan), h(plan), y(plan);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<float> xs(n), hs(n);
    for (int i = 0; i < n; ++i) {
        xs[size_t(i)] = dist(rng);
        hs[size_t(i)] = dist(rng);
    }
    x.storeInput(0, xs.data(), n);
    h.storeInput(0, hs.data(), n);
    x.advance(plan.totalWork);
    h.advance(plan.totalWork);
    for (bool accumulate : {false, true}) {
        FFTMultiplyTask<double> task(&y);
        task.input = &x;
        task.kernel = &h;
        task.accumulate = accumulate;
        task.prepare();
        ASSERT_EQ(task.granuleCount, n);
        if (accumulate) {
            // Accumulating onto a copy of the product doubles it.
            FFTMultiplyTask<double> first(&y);
            first.input = &x;
            first.kernel = &h;
            first.prepare();
            first.run(0, n);
        }
        for (int g = 0, step = 1; g < n; g += step, step = step % 5 + 1) task.run(g, std::min(step, n - g));
        ASSERT_EQ(y.stage, plan.stageCount);
        y.advanceInverse(plan.totalWork);
        const double factor = accumulate ? 2.0 : 1.0;
        for (int i = 0; i < n; ++i) {
            double ref = 0;
            for (int j = 0; j < n; ++j) ref += double(xs[size_t(j)]) * hs[size_t((i - j + n) % n)];
            EXPECT_NEAR(y.data[i] / n, factor * ref, 1e-12);
        }
    }
}

} // namespace

namespace {

// Spectra of random frames of one plan.
std::vector<std::unique_ptr<FFT<double>::Buffer>> productSumSpectra(FFT<double>& plan, int count, unsigned seed) {
    std::vector<std::unique_ptr<FFT<double>::Buffer>> out;
    std::mt19937 rng{seed};
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<float> v(size_t(plan.size));
    for (int b = 0; b < count; ++b) {
        for (float& s : v) s = dist(rng);
        out.push_back(std::make_unique<FFT<double>::Buffer>(plan));
        out.back()->storeInput(0, v.data(), plan.size);
        out.back()->advance(plan.totalWork);
    }
    return out;
}

// The products run one after another over all bins, by the scalar rule.
void productSumReference(FFT<double>::Buffer& single, const std::vector<std::unique_ptr<FFT<double>::Buffer>>& x,
                         const std::vector<std::unique_ptr<FFT<double>::Buffer>>& h, int products) {
    fftdetail::allowAvx(false);
    for (int b = 0; b < products; ++b) {
        FFTMultiplyTask<double> t(&single);
        t.input = x[size_t(b)].get();
        t.kernel = h[size_t(b)].get();
        t.accumulate = b > 0;
        t.prepare();
        t.run(0, t.granuleCount);
    }
    fftdetail::allowAvx(true);
}

} // namespace

// A sum of products metered bin range by bin range, in uneven slices and
// whatever a granule weighs, holds the bits of the products run one after
// another over all bins; more products than one batch takes, and fewer
// products than the task has room for. Scalar, four and (where the processor
// has them) eight bins to a register.
TEST(FFTProductSumTask, GivesTheBitsOfProductsRunOneAfterAnother) {
    const bool avx = fftdetail::avxAvailable();
    const bool avx512 = avx && fftdetail::avx512Available();
    for (int n : {8, 64, 512}) {
        FFT<double> plan(n);
        plan.setSize(n);
        const auto x = productSumSpectra(plan, 11, unsigned(n));
        const auto h = productSumSpectra(plan, 11, unsigned(n) + 1);
        for (int products : {1, 9, 11}) {
            SCOPED_TRACE(n * 100 + products);
            FFT<double>::Buffer single(plan);
            productSumReference(single, x, h, products);
            for (int useAvx : {0, 1, 2}) {
                if ((useAvx && !avx) || (useAvx == 2 && !avx512)) continue;
                for (int weight : {1, 3}) {
                    fftdetail::allowAvx(useAvx != 0);
                    fftdetail::allowAvx512(useAvx == 2);
                    FFT<double>::Buffer sum(plan);
                    // Stale values that the first product must overwrite.
                    for (int i = 0; i < n; ++i) sum.data[i] = 1e6;
                    GranularTaskList list(n);
                    auto* task = new FFTProductSumTask<double>(&sum, 11);
                    for (int b = 0; b < products; ++b) task->setProduct(b, x[size_t(b)].get(), h[size_t(b)].get());
                    task->active = products;
                    task->unitsPerProduct = weight;
                    list.add(task, true);
                    list.reset();
                    EXPECT_EQ(list.totalWork, n * products * weight);
                    int calls = 0;
                    for (int step = 1; !list.isFinished(); step = step % 7 + 1, ++calls) list.run(step);
                    fftdetail::allowAvx(true);
                    fftdetail::allowAvx512(true);
                    EXPECT_GT(calls, 2) << "the sum must be spread over several calls";
                    EXPECT_EQ(sum.stage, plan.stageCount);
                    ASSERT_EQ(0, std::memcmp(single.data.data(), sum.data.data(), sizeof(double) * size_t(n)))
                        << "avx " << useAvx << " weight " << weight;
                }
            }
        }
    }
}

// A sum that leaves out its all-zero kernel records (finite inputs) holds
// the bits of the full sum, zeros' signs included: zero records first, in
// the middle, all but one and all of them; random inputs with bins whose
// kept products give -0 where the full sum gives +0, and silent inputs.
TEST(FFTProductSumTask, LeavingOutZeroKernelsKeepsTheFullSumsBits) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "only the AVX sums leave products out";
    const std::vector<std::vector<int>> zeroSets{
        {0}, {0, 5, 10}, {3, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    const int products = 11;
    for (int n : {64, 512}) {
        FFT<double> plan(n);
        plan.setSize(n);
        const int half = n / 2;
        for (bool silent : {false, true}) {
            auto x = productSumSpectra(plan, products, unsigned(n) + 7);
            auto h = productSumSpectra(plan, products, unsigned(n) + 8);
            std::mt19937 rng{unsigned(n)};
            for (int i = 0; i < products; ++i)
                for (int b : {0, 5, 6, 17}) {
                    // x (1, 0) times a kept kernel (-0, 0): (-0, +0); times a
                    // zero kernel of +0s: (+0, +0).
                    x[size_t(i)]->data[b] = silent ? 0.0 : 1.0;
                    x[size_t(i)]->data[half + b] = 0.0;
                    h[size_t(i)]->data[b] = -0.0;
                    h[size_t(i)]->data[half + b] = 0.0;
                }
            if (silent)
                for (auto& r : x) std::fill(r->data.data(), r->data.data() + n, 0.0);
            for (const auto& zeros : zeroSets) {
                SCOPED_TRACE(testing::Message() << n << (silent ? " silent" : "") << " zero records " << zeros.size()
                                                << " from " << zeros[0]);
                for (auto& r : h) r->zeroSpectrum = false;
                for (int z : zeros) {
                    auto& r = *h[size_t(z)];
                    for (int i = 0; i < n; ++i) r.data[i] = rng() % 2 ? 0.0 : -0.0;
                    if (z % 2) std::fill(r.data.data(), r.data.data() + n, 0.0);
                    r.zeroSpectrum = true;
                }
                std::unique_ptr<FFT<double>::Buffer> sums[2];
                for (int skip = 0; skip < 2; ++skip) {
                    sums[skip] = std::make_unique<FFT<double>::Buffer>(plan);
                    // Stale values that the sum must overwrite.
                    std::fill(sums[skip]->data.data(), sums[skip]->data.data() + n, 1e6);
                    GranularTaskList list(n);
                    auto* task = new FFTProductSumTask<double>(sums[skip].get(), products);
                    for (int b = 0; b < products; ++b) task->setProduct(b, x[size_t(b)].get(), h[size_t(b)].get());
                    task->active = products;
                    task->skipZeroKernels = skip == 1;
                    list.add(task, true);
                    list.reset();
                    for (int step = 1; !list.isFinished(); step = step % 7 + 1) list.run(step);
                }
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(0, std::memcmp(&sums[0]->data[i], &sums[1]->data[i], sizeof(double)))
                        << "value " << i << ": " << sums[0]->data[i] << " and " << sums[1]->data[i];
            }
        }
    }
}

namespace {
// Hands a sum the other sums whose bins no call ran yet.
struct ListedPeers : FFTProductSumTask<double>::Peers {
    int32_t find(FFTProductSumTask<double>** out, int32_t max, int lo, int hi) override {
        int32_t found = 0;
        for (auto* t : sums)
            if (found < max && !t->runByPeer(lo, hi)) out[found++] = t;
        return found;
    }
    std::vector<FFTProductSumTask<double>*> sums;
};

using Spectra = std::vector<std::unique_ptr<FFT<double>::Buffer>>;

// Channels' sums of their own inputs (seeds seed + c) with the kernel records
// h and, when g is given, paired with the second kernels g; outputs start
// stale. The first sum takes the others along through `peers`.
struct SharedSumsRig {
    SharedSumsRig(FFT<double>& plan, int channels, int products, const Spectra& h, const Spectra* g, unsigned seed,
                  int32_t unitsPerProduct) {
        const int n = plan.size;
        for (int c = 0; c < channels; ++c) {
            x.push_back(productSumSpectra(plan, products, seed + unsigned(c)));
            for (int v = 0; v < (g ? 2 : 1); ++v) {
                reference[v].push_back(std::make_unique<FFT<double>::Buffer>(plan));
                productSumReference(*reference[v].back(), x.back(), v == 0 ? h : *g, products);
                sums[v].push_back(std::make_unique<FFT<double>::Buffer>(plan));
                for (int i = 0; i < n; ++i) sums[v].back()->data[i] = 1e6;
            }
            lists.push_back(std::make_unique<GranularTaskList>(n));
            auto* task = new FFTProductSumTask<double>(sums[0].back().get(), products);
            for (int b = 0; b < products; ++b) {
                task->setProduct(b, x.back()[size_t(b)].get(), h[size_t(b)].get());
                if (g) task->setSecondKernel(b, (*g)[size_t(b)].get());
            }
            task->active = products;
            task->unitsPerProduct = unitsPerProduct;
            if (g) task->second = sums[1].back().get();
            lists.back()->add(task, true);
            lists.back()->reset();
            tasks.push_back(task);
            if (c > 0) peers.sums.push_back(task);
        }
    }
    // Every list in uneven slices, side by side; then each channel's sums
    // against the products run one after another.
    // Slices of 1 to 7 units, each times `scale`.
    void runAndCheck(FFT<double>& plan, bool avx512, int scale = 1) {
        tasks[0]->peers = &peers;
        fftdetail::allowAvx512(avx512);
        for (int step = 1; !lists[0]->isFinished(); step = step % 7 + 1)
            for (auto& list : lists) list->run(step * scale);
        fftdetail::allowAvx512(true);
        for (size_t c = 0; c < tasks.size(); ++c) {
            EXPECT_TRUE(lists[c]->isFinished());
            for (int v = 0; v < 2 && !sums[v].empty(); ++v) {
                EXPECT_EQ(sums[v][c]->stage, plan.stageCount);
                EXPECT_EQ(0, std::memcmp(reference[v][c]->data.data(), sums[v][c]->data.data(),
                                         sizeof(double) * size_t(plan.size)))
                    << "channel " << c << " sum " << v;
            }
            // The first sum takes at most three others along.
            if (c > 0) { EXPECT_EQ(tasks[c]->binsRunByPeers > 0, c <= 3) << "channel " << c; }
        }
    }
    std::vector<Spectra> x;
    Spectra reference[2], sums[2];
    std::vector<std::unique_ptr<GranularTaskList>> lists;
    std::vector<FFTProductSumTask<double>*> tasks;
    ListedPeers peers;
};
} // namespace

// Sums of several channels' inputs with one set of kernel records, the first
// running the others' bins along in uneven slices (as many at a time as a
// call takes, or fewer), give each channel the bits of its products run one
// after another; the others' own passes then skip those bins. Four and
// (where the processor has them) eight bins to a register.
TEST(FFTProductSumTask, ChannelsSharingKernelsGetTheBitsOfTheirOwnSums) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX";
    const int n = 512, products = 9;
    FFT<double> plan(n);
    plan.setSize(n);
    const auto h = productSumSpectra(plan, products, 7);
    for (int channels : {2, 4, 6}) {
        for (int useAvx : {1, 2}) {
            if (useAvx == 2 && !fftdetail::avx512Available()) continue;
            SCOPED_TRACE(channels * 10 + useAvx);
            SharedSumsRig rig(plan, channels, products, h, nullptr, 100, 1);
            rig.runAndCheck(plan, useAvx == 2);
        }
    }
}

// Paired sums (a level fading between two kernels) of several channels with
// the same two sets of kernel records, the first running the others' bins of
// both sums along in uneven slices: each channel gets the bits of each of its
// products run one after another. A paired sum shares only with paired sums
// of the same second kernels.
TEST(FFTProductSumTask, PairedChannelsSharingKernelsGetTheBitsOfTheirOwnSums) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX";
    const int n = 512, products = 9;
    FFT<double> plan(n);
    plan.setSize(n);
    const auto h = productSumSpectra(plan, products, 7);
    const auto g = productSumSpectra(plan, products, 8);
    for (int channels : {2, 3, 5}) {
        for (int useAvx : {1, 2}) {
            if (useAvx == 2 && !fftdetail::avx512Available()) continue;
            SCOPED_TRACE(channels * 10 + useAvx);
            SharedSumsRig rig(plan, channels, products, h, &g, 200, 3);
            auto& other = *rig.tasks[1];
            ASSERT_TRUE(rig.tasks[0]->sameKernelsAs(other));
            other.setSecondKernel(products - 1, h[0].get());
            EXPECT_FALSE(rig.tasks[0]->sameKernelsAs(other));
            other.setSecondKernel(products - 1, g[size_t(products - 1)].get());
            FFT<double>::Buffer* second = other.second;
            other.second = nullptr;
            EXPECT_FALSE(rig.tasks[0]->sameKernelsAs(other));
            other.second = second;
            rig.runAndCheck(plan, useAvx == 2);
        }
    }
}

// More products than a shared call takes at a time: the later batches add
// to what the earlier ones wrote, for every channel and both sums of a pair,
// and a partial last batch ends the sum. Each channel keeps the bits of its
// own products run one after another.
TEST(FFTProductSumTask, SharedSumsOverSeveralBatchesKeepEachChannelsBits) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX";
    const int n = 256, products = 37, channels = 3;
    FFT<double> plan(n);
    plan.setSize(n);
    const auto h = productSumSpectra(plan, products, 5);
    const auto g = productSumSpectra(plan, products, 6);
    for (bool paired : {false, true}) {
        for (int useAvx : {1, 2}) {
            if (useAvx == 2 && !fftdetail::avx512Available()) continue;
            SCOPED_TRACE(paired * 10 + useAvx);
            SharedSumsRig rig(plan, channels, products, h, paired ? &g : nullptr, 200, 1);
            rig.runAndCheck(plan, useAvx == 2);
        }
    }
}

// The 8192-point levels' shared sums, alone and paired (a fade), whose
// spectra are prefetched ahead of the bins being summed: in slices from a few
// bins (none ahead) to hundreds, over more products than a shared call takes
// at a time, every channel gets the bits of its own products run one after
// another.
TEST(FFTProductSumTask, StreamedSharedSumsKeepEachChannelsBits) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX";
    const int n = 8192, products = 18;
    FFT<double> plan(n);
    plan.setSize(n);
    const auto h = productSumSpectra(plan, products, 9);
    const auto g = productSumSpectra(plan, products, 10);
    for (bool paired : {false, true}) {
        for (int channels : {2, 4}) {
            for (int scale : {1, 97}) {
                for (int useAvx : {1, 2}) {
                    if (useAvx == 2 && !fftdetail::avx512Available()) continue;
                    SCOPED_TRACE(testing::Message() << "paired " << paired << " channels " << channels << " scale "
                                                    << scale << " avx " << useAvx);
                    SharedSumsRig rig(plan, channels, products, h, paired ? &g : nullptr, 300, 3);
                    rig.runAndCheck(plan, useAvx == 2, scale);
                }
            }
        }
    }
}

// The same sums straight through the kernels, alone and paired, over ranges
// that end before, at and past the prefetch distance and at the spectrum's
// end, written or added over stale output: eight bins to a register
// (prefetching on these spectra) give every channel the bits of the four-bin
// kernel, and each sum of a pair the bits of that sum alone.
TEST(FFTProductSumTask, StreamedSharedKernelBinsGiveTheBitsOfTheFourBinKernel) {
    if (!fftdetail::avx512Available() || !fftdetail::avxAvailable())
        GTEST_SKIP() << "no AVX-512 on this processor: the four-bin kernel always runs";
    const int n = 8192, half = n / 2, products = 5, maxChannels = 4;
    FFT<double> plan(n);
    plan.setSize(n);
    const auto h = productSumSpectra(plan, products, 31);
    const auto x = productSumSpectra(plan, products * maxChannels, 32);
    std::vector<const double*> k, xs;
    for (int i = 0; i < products; ++i) k.push_back(h[size_t(i)]->data.data());
    for (auto& r : x) xs.push_back(r->data.data());
    // The second kernels of a pair: the same records in reverse order.
    const std::vector<const double*> k2(k.rbegin(), k.rend());
    const int ranges[][2] = {{0, 8}, {0, 20}, {0, 24}, {4, 36}, {0, 256}, {4, 4092}, {0, half}, {4068, half}};
    for (int channels = 2; channels <= maxChannels; ++channels) {
        // Every channel's output over stale values.
        struct Outputs {
            Outputs(int channels, int n, double offset) : values(size_t(channels), std::vector<double>(size_t(n))) {
                for (size_t c = 0; c < values.size(); ++c) {
                    for (int i = 0; i < n; ++i) values[c][size_t(i)] = 0.25 * i - 3.0 + double(c) + offset;
                    pointers.push_back(values[c].data());
                }
            }
            std::vector<std::vector<double>> values;
            std::vector<double*> pointers;
        };
        for (bool accumulate : {false, true}) {
            for (const auto& range : ranges) {
                SCOPED_TRACE(testing::Message() << "channels " << channels << " accumulate " << accumulate << " bins "
                                                << range[0] << ".." << range[1]);
                Outputs four(channels, n, 0.0), eight(channels, n, 0.0), fourSecond(channels, n, 7.0);
                Outputs first(channels, n, 0.0), second(channels, n, 7.0);
                fftdetail::multiplySharedKernelBinsAvx(k.data(), xs.data(), products, channels, four.pointers.data(),
                                                       half, range[0], range[1], accumulate);
                fftdetail::multiplySharedKernelBinsAvx(k2.data(), xs.data(), products, channels,
                                                       fourSecond.pointers.data(), half, range[0], range[1],
                                                       accumulate);
                fftdetail::multiplySharedKernelBinsAvx512(k.data(), xs.data(), products, channels,
                                                          eight.pointers.data(), half, range[0], range[1], accumulate);
                fftdetail::multiplySharedKernelPairBinsAvx512(k.data(), k2.data(), xs.data(), products, channels,
                                                              first.pointers.data(), second.pointers.data(), half,
                                                              range[0], range[1], accumulate);
                for (int c = 0; c < channels; ++c) {
                    const size_t bytes = sizeof(double) * size_t(n);
                    const auto i = size_t(c);
                    EXPECT_EQ(0, std::memcmp(four.values[i].data(), eight.values[i].data(), bytes)) << "channel " << c;
                    EXPECT_EQ(0, std::memcmp(four.values[i].data(), first.values[i].data(), bytes))
                        << "first of a pair, channel " << c;
                    EXPECT_EQ(0, std::memcmp(fourSecond.values[i].data(), second.values[i].data(), bytes))
                        << "second of a pair, channel " << c;
                }
            }
        }
    }
}

// A level that does its whole block at once takes every bin of the sum in
// one pass: the bits of the products run one after another, down to the
// shared DC/Nyquist bin, over stale output and with more products than the
// batched path takes at a time.
TEST(FFTProductSumTask, AllBinsAtOnceGiveTheBitsOfProductsRunOneAfterAnother) {
    for (int n : {4, 8, 64, 512}) {
        FFT<double> plan(n);
        plan.setSize(n);
        const auto x = productSumSpectra(plan, 40, unsigned(n) + 7);
        const auto h = productSumSpectra(plan, 40, unsigned(n) + 8);
        for (int products : {1, 2, 16, 40}) {
            SCOPED_TRACE(n * 100 + products);
            FFT<double>::Buffer single(plan);
            productSumReference(single, x, h, products);
            for (int useAvx : {0, 1}) {
                if (useAvx && !fftdetail::avxAvailable()) continue;
                fftdetail::allowAvx(useAvx != 0);
                FFT<double>::Buffer sum(plan);
                for (int i = 0; i < n; ++i) sum.data[i] = 1e6;
                FFTProductSumTask<double> task(&sum, 40);
                for (int b = 0; b < products; ++b) task.setProduct(b, x[size_t(b)].get(), h[size_t(b)].get());
                task.active = products;
                task.runAllBins();
                fftdetail::allowAvx(true);
                EXPECT_EQ(sum.stage, plan.stageCount);
                ASSERT_EQ(0, std::memcmp(single.data.data(), sum.data.data(), sizeof(double) * size_t(n)))
                    << "avx " << useAvx;
            }
        }
    }
}

// Products noted as a ring (input i is the entry `newest` - i, wrapping) give
// the bits of the same products set one by one, whether the sum runs at once
// or spread over a task list, and a product set afterwards replaces its ring
// entry.
TEST(FFTProductSumTask, RingProductsGiveTheBitsOfProductsSetOneByOne) {
    constexpr int n = 64, ringSize = 7;
    FFT<double> plan(n);
    plan.setSize(n);
    const auto ring = productSumSpectra(plan, ringSize, 91);
    const auto h = productSumSpectra(plan, ringSize, 92);
    const auto other = productSumSpectra(plan, 1, 93);
    struct Case {
        int newest, count;
        bool replaceSecond;
    };
    for (const Case c :
         {Case{0, 1, false}, Case{3, 3, false}, Case{2, 6, false}, Case{6, 7, false}, Case{1, 5, true}}) {
        SCOPED_TRACE(testing::Message() << "newest " << c.newest << " count " << c.count);
        std::vector<FFT<double>::Buffer*> inputs;
        for (int i = 0; i < c.count; ++i) inputs.push_back(ring[size_t((c.newest - i + ringSize) % ringSize)].get());
        if (c.replaceSecond) inputs[1] = other[0].get();
        FFT<double>::Buffer expected(plan);
        fftdetail::allowAvx(false);
        for (int i = 0; i < c.count; ++i) {
            FFTMultiplyTask<double> t(&expected);
            t.input = inputs[size_t(i)];
            t.kernel = h[size_t(i)].get();
            t.accumulate = i > 0;
            t.prepare();
            t.run(0, t.granuleCount);
        }
        for (int useAvx : {0, 1}) {
            if (useAvx && !fftdetail::avxAvailable()) continue;
            for (bool atOnce : {true, false}) {
                fftdetail::allowAvx(useAvx != 0);
                FFT<double>::Buffer sum(plan);
                for (int i = 0; i < n; ++i) sum.data[i] = 1e6;
                GranularTaskList list(n);
                auto* task = new FFTProductSumTask<double>(&sum, ringSize);
                list.add(task, true);
                // Stale products that the ring must replace.
                for (int i = 0; i < ringSize; ++i) task->setProduct(i, other[0].get(), other[0].get());
                task->setRingProducts(ring.data(), ringSize, c.newest, h.data(), c.count);
                if (c.replaceSecond) task->setProduct(1, other[0].get(), h[1].get());
                task->active = c.count;
                if (atOnce) {
                    task->runAllBins();
                } else {
                    list.reset();
                    for (int step = 1; !list.isFinished(); step = step % 5 + 1) list.run(step);
                }
                fftdetail::allowAvx(true);
                ASSERT_EQ(0, std::memcmp(expected.data.data(), sum.data.data(), sizeof(double) * size_t(n)))
                    << "avx " << useAvx << " at once " << atOnce;
            }
        }
    }
}

// Two sums of the same inputs taken in one pass (a crossfade's current and
// previous kernels) each hold the bits of their products run one after
// another, metered in uneven slices over stale outputs, with more products
// than one batch takes; the pair weighs what the two sums weigh apart.
TEST(FFTProductSumTask, PairedSumsEachGiveTheBitsOfTheirProducts) {
    for (int n : {8, 64, 512}) {
        FFT<double> plan(n);
        plan.setSize(n);
        const auto x = productSumSpectra(plan, 9, unsigned(n) + 20);
        const auto h = productSumSpectra(plan, 9, unsigned(n) + 21);
        const auto g = productSumSpectra(plan, 9, unsigned(n) + 22);
        for (int products : {1, 6, 9}) {
            SCOPED_TRACE(n * 100 + products);
            FFT<double>::Buffer first(plan), second(plan);
            productSumReference(first, x, h, products);
            productSumReference(second, x, g, products);
            for (int useAvx : {0, 1}) {
                if (useAvx && !fftdetail::avxAvailable()) continue;
                fftdetail::allowAvx(useAvx != 0);
                FFT<double>::Buffer sum(plan), sum2(plan);
                for (int i = 0; i < n; ++i) sum.data[i] = sum2.data[i] = 1e6;
                GranularTaskList list(n);
                auto* task = new FFTProductSumTask<double>(&sum, 9);
                for (int b = 0; b < products; ++b) {
                    task->setProduct(b, x[size_t(b)].get(), h[size_t(b)].get());
                    task->setSecondKernel(b, g[size_t(b)].get());
                }
                task->active = products;
                task->unitsPerProduct = 3;
                task->second = &sum2;
                list.add(task, true);
                list.reset();
                EXPECT_EQ(list.totalWork, 2 * n * products * 3);
                for (int step = 1; !list.isFinished(); step = step % 5 + 1) list.run(step);
                fftdetail::allowAvx(true);
                EXPECT_EQ(sum.stage, plan.stageCount);
                EXPECT_EQ(sum2.stage, plan.stageCount);
                ASSERT_EQ(0, std::memcmp(first.data.data(), sum.data.data(), sizeof(double) * size_t(n)))
                    << "avx " << useAvx;
                ASSERT_EQ(0, std::memcmp(second.data.data(), sum2.data.data(), sizeof(double) * size_t(n)))
                    << "avx " << useAvx;
            }
        }
    }
}

// One task over several spread passes, as a level reuses it block after
// block: each pass reads the records set for it (one by one, then from the
// ring) and the arrays they hold when it starts, also where a transform
// swapped a record's arrays between passes and where the pass's first call
// covers no whole bin.
TEST(FFTProductSumTask, EachSpreadPassReadsTheRecordsOfItsStart) {
    constexpr int n = 64, products = 4;
    FFT<double> plan(n);
    plan.setSize(n);
    const auto x = productSumSpectra(plan, 8, 41);
    const auto h = productSumSpectra(plan, 8, 42);
    const auto other = productSumSpectra(plan, 1, 43);
    FFT<double>::Buffer sum(plan);
    GranularTaskList list(n);
    auto* task = new FFTProductSumTask<double>(&sum, products);
    list.add(task, true);
    task->active = products;
    for (int pass = 0; pass < 4; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<FFT<double>::Buffer*> inputs, kernels;
        if (pass < 2) {
            for (int i = 0; i < products; ++i) {
                task->setProduct(i, x[size_t(4 * pass + i)].get(), h[size_t(i)].get());
                inputs.push_back(x[size_t(4 * pass + i)].get());
                kernels.push_back(h[size_t(i)].get());
            }
        } else {
            // Entries 5, 4, 3, 2 of the ring, kernels 2..5.
            task->setRingProducts(x.data(), 8, 5, h.data() + 2, products);
            for (int i = 0; i < products; ++i) {
                inputs.push_back(x[size_t(5 - i)].get());
                kernels.push_back(h[size_t(2 + i)].get());
            }
            if (pass == 3) {
                // Input 3's record now holds another spectrum in its other array.
                std::memcpy(x[2]->destination.data(), other[0]->data.data(), sizeof(double) * size_t(n));
                x[2]->data.swap(x[2]->destination);
            }
        }
        list.reset();
        int calls = 0;
        for (int step = 1; !list.isFinished(); step = step % 5 + 1, ++calls) list.run(step);
        EXPECT_GT(calls, 4);
        // The same products in a task of their own, every bin at once.
        FFT<double>::Buffer expected(plan);
        FFTProductSumTask<double> fresh(&expected, products);
        for (int i = 0; i < products; ++i) fresh.setProduct(i, inputs[size_t(i)], kernels[size_t(i)]);
        fresh.active = products;
        fresh.runAllBins();
        ASSERT_EQ(0, std::memcmp(expected.data.data(), sum.data.data(), sizeof(double) * size_t(n)));
    }
}

// The sums with eight bins to a register give the bits of the four-bin
// kernel over every range of whole groups of four (the sixteen-, eight- and
// four-bin steps and their tails), written or added over stale output; so
// do the paired sums, each output the bits of its single sum.
TEST(FFTProductSumTask, EightBinRegistersGiveTheBitsOfTheFourBinKernel) {
    if (!fftdetail::avx512Available() || !fftdetail::avxAvailable())
        GTEST_SKIP() << "no AVX-512 on this processor: the four-bin kernel always runs";
    for (int n : {8, 64, 512}) {
        FFT<double> plan(n);
        plan.setSize(n);
        const int half = n / 2;
        const auto x = productSumSpectra(plan, 16, unsigned(n) + 21);
        const auto h = productSumSpectra(plan, 16, unsigned(n) + 22);
        for (int products : {1, 3, 16}) {
            for (bool accumulate : {false, true}) {
                std::vector<fftdetail::SpectrumProduct> e;
                for (int i = 0; i < products; ++i)
                    e.push_back({x[size_t(i)]->data.data(), h[size_t(i)]->data.data(), 0, half, accumulate || i > 0});
                std::vector<fftdetail::SpectrumProduct> e2(e);
                for (int i = 0; i < products; ++i) e2[size_t(i)].k = h[size_t(15 - i)]->data.data();
                for (int from = 0; from <= half; from += 4) {
                    for (int to = from; to <= half; to += n == 512 ? 36 : 4) {
                        SCOPED_TRACE(testing::Message() << "n " << n << " products " << products << " accumulate "
                                                        << accumulate << " bins " << from << ".." << to);
                        std::vector<double> four(static_cast<size_t>(n)), eight(static_cast<size_t>(n));
                        for (int i = 0; i < n; ++i) four[size_t(i)] = eight[size_t(i)] = 0.25 * i - 3.0;
                        fftdetail::multiplySpectraBinsAvx(e.data(), products, four.data(), half, from, to);
                        fftdetail::multiplySpectraBinsAvx512(e.data(), products, eight.data(), half, from, to);
                        ASSERT_EQ(0, std::memcmp(four.data(), eight.data(), sizeof(double) * size_t(n)));
                        // The paired sums: e and the same inputs with other kernels.
                        std::vector<double> fourFirst(static_cast<size_t>(n)), eightFirst(static_cast<size_t>(n));
                        std::vector<double> fourPair(static_cast<size_t>(n)), eightPair(static_cast<size_t>(n));
                        for (int i = 0; i < n; ++i) {
                            fourFirst[size_t(i)] = eightFirst[size_t(i)] = 0.25 * i - 3.0;
                            fourPair[size_t(i)] = eightPair[size_t(i)] = 1.5 - 0.125 * i;
                        }
                        fftdetail::multiplySpectraPairBinsAvx(e.data(), e2.data(), products, fourFirst.data(),
                                                              fourPair.data(), half, from, to);
                        fftdetail::multiplySpectraPairBinsAvx512(e.data(), e2.data(), products, eightFirst.data(),
                                                                 eightPair.data(), half, from, to);
                        ASSERT_EQ(0, std::memcmp(four.data(), eightFirst.data(), sizeof(double) * size_t(n)));
                        ASSERT_EQ(0, std::memcmp(fourPair.data(), eightPair.data(), sizeof(double) * size_t(n)));
                    }
                }
            }
        }
    }
}
