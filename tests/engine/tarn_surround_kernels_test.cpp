// Linear-phase kernels played across the channels of surround layouts: every
// channel whose bands agree with an earlier channel's plays that channel's
// kernel versions, and each keeps the bits it has when it computes its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/chl/layout.h"
#include "dsp/filters/eq_filter.h"
#include "engine/tarn_channel.h"
#include "engine/tarn_processor.h"
#include "engine/tarn_test_values.h"

namespace {

using namespace tarntest;

constexpr int kSurroundSevenOneFour = 22;
// List indexes of a band's Speakers parameter.
constexpr float kSurroundAllButLfe = 1, kSurroundCentreOnly = 3, kSurroundFront = 4;

struct SurroundKernelRig {
    SurroundKernelRig(int layout, float resolution, bool shared) : p(layout) {
        p.environment->setSampleRate(48000.0f);
        p.pairKernelsShared = shared;
        set(p.processingMode, TarnParameters::LinearPhase);
        set(p.processingResolution, resolution);
        for (int b = 0; b < 8; ++b) bell(b, 50.0f * std::pow(2.0f, float(b)), float(b % 3) * 3.0f - 2.0f);
    }
    void set(AbstractPluginParameter& q, float v) { q.setValue(v, 0); }
    void bell(int b, float hz, float db, float speakers = kSurroundAllButLfe) {
        EQParameterSet& s = p.bands[b];
        set(s.used, 1);
        set(s.shape, kBell);
        set(s.frequency, std::log2(hz));
        set(s.gain, db);
        set(s.q, qUnwarp(1.0f));
        set(s.speakers, speakers);
    }
    PhaseChainKernel* kernel(int c) {
        auto& chain = p.channel(c)->chains[1];
        return chain->convolving && chain->convolver ? chain->convolver->kernel.get() : nullptr;
    }
    void block(const std::vector<std::vector<float>>& x, std::vector<std::vector<float>>& y, int k, int n) {
        std::vector<const float*> in(x.size());
        std::vector<float*> out(x.size());
        for (size_t c = 0; c < x.size(); ++c) {
            in[c] = x[c].data() + size_t(k * n);
            out[c] = y[c].data() + size_t(k * n);
        }
        p.process(in.data(), int32_t(x.size()), out.data(), int32_t(x.size()), n, nullptr);
    }

    TarnProcessor p;
};

// Band 3's gain, changed every block.
void surroundAutomate(SurroundKernelRig& r, int k) { r.set(r.p.bands[3].gain, 6.0f * std::sin(float(k) * 0.1f)); }

// The first channel (front left), which designs for all, alone holds band 5
// from block 40 to 100, its gain changing every block while the others hold
// still; band 3's gain changes every block before and after.
void surroundFirstChannelParts(SurroundKernelRig& r, int k) {
    if (k < 40 || k >= 110) surroundAutomate(r, k);
    if (k == 40) {
        r.set(r.p.bands[5].speakers, kSurroundFront);
        r.set(r.p.bands[5].stereoPlacement, EQParameterSet::Left);
    }
    if (k > 40 && k < 100) r.set(r.p.bands[5].gain, 5.0f * std::sin(float(k) * 0.3f));
    if (k == 100) {
        r.set(r.p.bands[5].speakers, kSurroundAllButLfe);
        r.set(r.p.bands[5].stereoPlacement, EQParameterSet::Stereo);
    }
}

// Every channel but the LFE holds the same bands at first. The cases: all
// stay the same (one gain automated); a band on the centre alone changes
// every block while the others hold still; a band moved to the centre alone
// (the others go on together); the first channel, which designs for all,
// parts with a band of its own that changes every block while the others
// hold still, then rejoins them; the resolution changes while every channel
// plays the first one's versions. Each channel's output equals that of
// channels that each compute their own kernels, over enough blocks for the
// updates and their crossfades.
TEST(TarnProcessorSurroundKernels, ChannelsPlayOneChannelsKernelsSampleForSample) {
    struct Case {
        const char* name;
        int layout;
        float resolution;
        void (*event)(SurroundKernelRig& r, int k);
        bool slotsPassOn; // the first channel's slots pass on to another channel
        bool allBorrow;   // every channel but the first and the LFE borrows
    };
    const Case cases[] = {
        {"all the same", kSurroundSevenOneFour, TarnParameters::Medium, surroundAutomate, false, true},
        {"all the same", kFivePointOne, TarnParameters::Low, surroundAutomate, false, true},
        {"resolution changed", kSurroundSevenOneFour, TarnParameters::Low,
         [](SurroundKernelRig& r, int k) {
             surroundAutomate(r, k);
             if (k == 60) r.set(r.p.processingResolution, TarnParameters::Medium);
         },
         false, true},
        {"centre band changed", kSurroundSevenOneFour, TarnParameters::Low,
         [](SurroundKernelRig& r, int k) {
             if (k == 0) r.bell(9, 3000.0f, 2.0f, kSurroundCentreOnly);
             if (k >= 30 && k < 110) r.set(r.p.bands[9].gain, 4.0f * std::sin(float(k) * 0.2f));
             if (k == 120) r.set(r.p.bands[2].gain, 5.0f);
         },
         false, false},
        {"band moved to the centre", kSurroundSevenOneFour, TarnParameters::Medium,
         [](SurroundKernelRig& r, int k) {
             surroundAutomate(r, k);
             if (k == 40) r.set(r.p.bands[5].speakers, kSurroundCentreOnly);
         },
         false, false},
        {"first channel parts and rejoins", kSurroundSevenOneFour, TarnParameters::Low, surroundFirstChannelParts, true,
         false},
        {"first channel parts and rejoins", kFivePointOne, TarnParameters::Medium, surroundFirstChannelParts, true,
         false},
    };
    const int blocks = 170, block = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " layout " + std::to_string(c.layout));
        std::vector<std::vector<float>> x, y[2];
        uint64_t borrowed[2] = {};
        int passedOn = 0, borrowers = 0;
        for (int pass = 0; pass < 2; ++pass) {
            SurroundKernelRig r(c.layout, c.resolution, pass == 0);
            const size_t channels = size_t(r.p.channelCount);
            if (x.empty()) {
                std::mt19937 rng(11);
                std::uniform_real_distribution<float> u(-0.5f, 0.5f);
                x.assign(channels, std::vector<float>(size_t(blocks * block)));
                for (auto& v : x)
                    for (float& s : v) s = u(rng);
            }
            y[pass].assign(channels, std::vector<float>(x[0].size()));
            for (int k = 0; k < blocks; ++k) {
                c.event(r, k);
                r.block(x, y[pass], k, block);
                PhaseChainKernel* first = r.kernel(0);
                for (int ch = 1; ch < r.p.channelCount; ++ch) {
                    PhaseChainKernel* kernel = r.kernel(ch);
                    if (kernel && kernel->lender && kernel->lender != first) ++passedOn;
                }
            }
            for (int ch = 0; ch < r.p.channelCount; ++ch)
                if (PhaseChainKernel* kernel = r.kernel(ch)) {
                    borrowed[pass] += kernel->versionsBorrowed;
                    if (pass == 0 && kernel->versionsBorrowed > 0) ++borrowers;
                }
        }
        for (size_t ch = 0; ch < x.size(); ++ch) {
            size_t first = 0;
            while (first < x[0].size() && y[0][ch][first] == y[1][ch][first]) ++first;
            EXPECT_EQ(first, x[0].size()) << "channel " << ch << " differs from sample " << first;
        }
        EXPECT_GT(borrowed[0], 0u);
        EXPECT_EQ(borrowed[1], 0u);
        if (c.slotsPassOn) { EXPECT_GT(passedOn, 0); }
        if (c.allBorrow) { EXPECT_EQ(borrowers, int(x.size()) - 2); }
    }
}

// The levels of channel c's linear-phase convolver, top first.
std::vector<Convolver::ProcessorImpl<double>*> surroundLevels(SurroundKernelRig& r, int c) {
    std::vector<Convolver::ProcessorImpl<double>*> levels;
    auto& chain = r.p.channel(c)->chains[1];
    if (!chain->convolving || !chain->convolver) return levels;
    auto* top = dynamic_cast<Convolver::ProcessorImpl<double>*>(chain->convolver->producer()->processor.get());
    for (auto* level = top; level; level = level->child.get()) levels.push_back(level);
    return levels;
}

// Channels that play one kernel's versions sum their products in one pass
// per kernel record. Each channel's output equals that of channels that each
// sum their own, over kernel updates with their crossfades, channels that
// part from the others, levels below the top and blocks of uneven sizes.
TEST(TarnProcessorSurroundKernels, ChannelsSharingKernelsSumTheirProductsTogetherBitForBit) {
    struct Case {
        const char* name;
        float resolution;
        void (*event)(SurroundKernelRig& r, int k);
        bool uneven;
    };
    const Case cases[] = {
        {"one gain automated", TarnParameters::Medium, surroundAutomate, false},
        {"one gain automated, uneven blocks", TarnParameters::Medium, surroundAutomate, true},
        {"band moved to the centre", TarnParameters::Medium,
         [](SurroundKernelRig& r, int k) {
             surroundAutomate(r, k);
             if (k == 40) r.set(r.p.bands[5].speakers, kSurroundCentreOnly);
         },
         true},
        {"first channel parts and rejoins", TarnParameters::Low, surroundFirstChannelParts, false},
        {"two levels, uneven blocks", TarnParameters::High, surroundAutomate, true},
    };
    const int blocks = 170, block = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> sizes(size_t(blocks), block);
        if (c.uneven) {
            std::mt19937 rng(5);
            std::uniform_int_distribution<int> u(1, 2 * block - 1);
            for (int& n : sizes) n = u(rng);
        }
        size_t total = 0;
        for (int n : sizes) total += size_t(n);
        std::vector<std::vector<float>> x, y[2];
        uint64_t together[2] = {};
        for (int pass = 0; pass < 2; ++pass) {
            SurroundKernelRig r(kSurroundSevenOneFour, c.resolution, true);
            const size_t channels = size_t(r.p.channelCount);
            if (x.empty()) {
                std::mt19937 rng(13);
                std::uniform_real_distribution<float> u(-0.5f, 0.5f);
                x.assign(channels, std::vector<float>(total));
                for (auto& v : x)
                    for (float& s : v) s = u(rng);
            }
            y[pass].assign(channels, std::vector<float>(total));
            std::vector<const float*> in(channels);
            std::vector<float*> out(channels);
            size_t at = 0;
            for (int k = 0; k < blocks; ++k) {
                c.event(r, k);
                if (ConvolutionConfiguration* linear = r.p.phaseConfigs.configuration(1))
                    for (auto* level = linear->partition.get(); level; level = level->next.get())
                        level->shareProductSums = pass == 0;
                for (size_t ch = 0; ch < channels; ++ch) {
                    in[ch] = x[ch].data() + at;
                    out[ch] = y[pass][ch].data() + at;
                }
                const int n = sizes[size_t(k)];
                r.p.process(in.data(), int32_t(channels), out.data(), int32_t(channels), n, nullptr);
                at += size_t(n);
            }
            for (int ch = 0; ch < r.p.channelCount; ++ch)
                for (auto* level : surroundLevels(r, ch)) together[pass] += level->productTasks[0]->binsRunByPeers;
        }
        for (size_t ch = 0; ch < x.size(); ++ch) {
            size_t first = 0;
            while (first < total && y[0][ch][first] == y[1][ch][first]) ++first;
            EXPECT_EQ(first, total) << "channel " << ch << " differs from sample " << first;
        }
        EXPECT_GT(together[0], 0u);
        EXPECT_EQ(together[1], 0u);
    }
}

// Channels that hold no band play a delay, whose kernel blocks but one are
// zero: their sums leave those blocks out. Every channel keeps the bits of
// full sums over noise with NaN and infinite samples arriving and leaving,
// exact silence, and a kernel rebuilt in place as the LFE (or, in mono, the
// only channel) gains bands and loses them.
TEST(TarnProcessorSurroundKernels, SumsLeavingOutZeroKernelBlocksKeepTheBits) {
    struct Case {
        const char* name;
        int layout;
        void (*event)(SurroundKernelRig& r, int k);
    };
    const Case cases[] = {
        {"7.1.4, the LFE gains a band", kSurroundSevenOneFour,
         [](SurroundKernelRig& r, int k) {
             surroundAutomate(r, k);
             // Every speaker, then all but the LFE.
             if (k == 40 || k == 100) r.set(r.p.bands[6].speakers, k == 40 ? 0.0f : kSurroundAllButLfe);
         }},
        {"mono, the bands come and go", kMono,
         [](SurroundKernelRig& r, int k) {
             if (k == 20 || k == 100)
                 for (int b = 0; b < 8; ++b) r.set(r.p.bands[b].used, k == 20 ? 0.0f : 1.0f);
             if (k == 60) r.set(r.p.bands[0].used, 1.0f);
             if (k == 75) r.set(r.p.bands[0].used, 0.0f);
         }},
    };
    const int blocks = 170, block = 256;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> x, y[2];
        int64_t zeroRecords[2] = {};
        for (int pass = 0; pass < 2; ++pass) {
            SurroundKernelRig r(c.layout, TarnParameters::Medium, true);
            const size_t channels = size_t(r.p.channelCount);
            if (x.empty()) {
                std::mt19937 rng(17);
                std::uniform_real_distribution<float> u(-0.5f, 0.5f);
                x.assign(channels, std::vector<float>(size_t(blocks * block)));
                for (auto& v : x) {
                    for (float& s : v) s = u(rng);
                    // Non-finite samples in blocks 30 to 32, silence in 45 to 70.
                    for (int i = 30 * block; i < 33 * block; i += 97) v[size_t(i)] = i % 2 ? nan : -inf;
                    std::fill(v.begin() + 45 * block, v.begin() + 71 * block, 0.0f);
                }
            }
            y[pass].assign(channels, std::vector<float>(size_t(blocks * block)));
            for (int k = 0; k < blocks; ++k) {
                c.event(r, k);
                if (ConvolutionConfiguration* linear = r.p.phaseConfigs.configuration(1))
                    for (auto* level = linear->partition.get(); level; level = level->next.get())
                        level->skipZeroKernelBlocks = pass == 0;
                r.block(x, y[pass], k, block);
                for (int ch = 0; ch < r.p.channelCount; ++ch)
                    for (auto* level : surroundLevels(r, ch))
                        for (int32_t i = 0; level->currentSlot && i < level->activeBlocks; ++i)
                            zeroRecords[pass] +=
                                level->currentSlot->spectra[size_t(level->blockOffset + i)]->zeroSpectrum;
            }
        }
        for (size_t ch = 0; ch < x.size(); ++ch) {
            size_t first = 0;
            while (first < x[0].size() && std::memcmp(&y[0][ch][first], &y[1][ch][first], sizeof(float)) == 0) ++first;
            EXPECT_EQ(first, x[0].size()) << "channel " << ch << " differs from sample " << first;
        }
        EXPECT_GT(zeroRecords[0], 0);
    }
}

} // namespace

// While one gain is automated (kernel updates and their crossfades, which
// pair the sums), the channels that play one kernel's versions still take
// each other's sums along at every pass of every spread level: eleven such
// channels at four to a call leave three to run their own bins, and the
// other eight have every bin of every pass run by a peer. The LFE holds no
// band and sums alone.
TEST(TarnProcessorSurroundKernels, ChannelsSharingKernelsFindTheirPeersAtEveryPass) {
    SurroundKernelRig r(kSurroundSevenOneFour, TarnParameters::Medium, true);
    const int channels = r.p.channelCount, block = 256, settle = 20, blocks = 120;
    std::vector<std::vector<float>> x(size_t(channels), std::vector<float>(size_t(block * blocks))), y = x;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (auto& v : x)
        for (float& s : v) s = u(rng);
    // Per channel and level: the bins run by peers before the window.
    std::vector<std::vector<uint64_t>> before;
    bool fadesSeen = false;
    for (int k = 0; k < blocks; ++k) {
        if (k == settle)
            for (int c = 0; c < channels; ++c) {
                before.emplace_back();
                for (auto* level : surroundLevels(r, c))
                    before.back().push_back(level->productTasks[0]->binsRunByPeers);
            }
        surroundAutomate(r, k);
        r.block(x, y, k, block);
        for (int c = 0; c < channels && k >= settle; ++c)
            for (auto* level : surroundLevels(r, c)) fadesSeen |= level->productTasks[0]->second != nullptr;
    }
    EXPECT_TRUE(fadesSeen);
    const auto& levels = surroundLevels(r, 0);
    ASSERT_FALSE(levels.empty());
    int spread = 0;
    for (size_t l = 0; l < levels.size(); ++l) {
        if (levels[l]->wholeBlocks) continue;
        ++spread;
        SCOPED_TRACE(l);
        const int half = levels[l]->partition->fftSize() / 2;
        // Whole passes in the window (it starts and ends on block boundaries).
        const uint64_t passes = uint64_t(block * (blocks - settle) / levels[l]->partition->blockSize);
        int followers = 0, leaders = 0, alone = 0;
        for (int c = 0; c < channels; ++c) {
            const auto& mine = surroundLevels(r, c);
            ASSERT_EQ(mine.size(), levels.size());
            const uint64_t run = mine[l]->productTasks[0]->binsRunByPeers - before[size_t(c)][l];
            if (r.p.channel(c)->speaker & chl::kLfeBit) {
                ++alone;
                EXPECT_EQ(run, 0u) << "channel " << c;
            } else if (run == 0) {
                ++leaders;
            } else {
                ++followers;
                EXPECT_EQ(run, passes * uint64_t(half)) << "channel " << c;
            }
        }
        EXPECT_EQ(alone, 1);
        EXPECT_EQ(leaders, 3);
        EXPECT_EQ(followers, 8);
    }
    EXPECT_GT(spread, 0);
}
