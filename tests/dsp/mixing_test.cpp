// Mixer, router, level/pan and mid/side nodes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "dsp/vector_kernels.h"
#include "dsp/wave/float_parameter.h"
#include "dsp/wave/graph.h"
#include "dsp/wave/mixing.h"
#include "dynamics_rig.h"

namespace {

using wave::BasicBlock;
using wave::Environment;
using wave::Producer;

// Repeats a pattern of values; a single value makes a constant block.
class Fixed : public Producer {
public:
    Fixed(Environment* env, std::vector<float> v) : Producer(env), values(std::move(v)) {}
    void produce(BasicBlock<float>* block, int32_t n, int32_t) override {
        for (int32_t i = 0; i < n; ++i) block->data[i] = values[static_cast<size_t>(i) % values.size()];
        block->constant = values.size() == 1;
    }
    std::vector<float> values;
};

struct Rig {
    Rig() {
        env.setSampleRate(48000.0f);
        a = std::make_unique<Fixed>(&env, std::vector<float>{1.0f, -2.0f, 0.5f, 0.0f});
        b = std::make_unique<Fixed>(&env, std::vector<float>{-0.5f, 0.25f, 0.0f, 4.0f});
        c = std::make_unique<Fixed>(&env, std::vector<float>{3.0f});
    }
    template <typename T, typename... Args>
    T* make(Args&&... args) {
        auto node = std::make_unique<T>(&env, std::forward<Args>(args)...);
        T* raw = node.get();
        keep.push_back(std::shared_ptr<void>(node.release(), [](void* p) { delete static_cast<T*>(p); }));
        return raw;
    }
    Environment env;
    std::unique_ptr<Fixed> a, b, c;
    std::vector<std::shared_ptr<void>> keep;
};

enum class Expect { Values, ZeroBlock, BlockOfA, BlockOfB };

struct MixingRow {
    const char* name;
    std::function<Producer*(Rig&)> build; // returns the producer to pull
    Expect expect;
    std::vector<float> values; // first four samples, repeating
    float tolerance;
};

Mixer* mixerOf(Rig& r, Mixer::Operation op, std::initializer_list<std::pair<Producer*, float>> inputs) {
    Mixer* m = r.make<Mixer>();
    m->operation.set(op);
    for (auto& in : inputs) m->addInput(in.first, in.second);
    return m;
}

TEST(MixingTest, NodeEdgeCases) {
    const float big = 1e9f; // max(y, 1e-9) / 1e-9 for y = 1
    // Ratio multiplies by a reciprocal estimate (relative error below
    // 1.5 * 2^-12) refined by one Newton step, which squares that error
    // (about 1.4e-7); with the roundings of the step it stays below 1e-6.
    const MixingRow rows[] = {
        {"sum 0,1,0 hands on the second input",
         [](Rig& r) {
             return mixerOf(r, Mixer::Sum, {{r.a.get(), 0.0f}, {r.b.get(), 1.0f}, {r.c.get(), 0.0f}});
         },
         Expect::BlockOfB,
         {},
         0},
        {"sum with all gains 0",
         [](Rig& r) {
             return mixerOf(r, Mixer::Sum, {{r.a.get(), 0.0f}, {r.b.get(), 0.0f}});
         },
         Expect::ZeroBlock,
         {},
         0},
        {"no connected input", [](Rig& r) { return r.make<Mixer>(3); }, Expect::ZeroBlock, {}, 0},
        {"sum with scalar and unity gains",
         [](Rig& r) {
             return mixerOf(r, Mixer::Sum, {{r.a.get(), 0.5f}, {r.b.get(), 1.0f}, {r.c.get(), 0.25f}});
         },
         Expect::Values,
         {0.75f, -0.0f, 1.0f, 4.75f},
         0},
        {"addInput with gain 2 widens the range",
         [](Rig& r) {
             Mixer* m = mixerOf(r, Mixer::Sum, {{r.a.get(), 2.0f}});
             EXPECT_EQ(m->slot(0).gain.parameter().maximum, 2.0f);
             EXPECT_EQ(m->slot(0).gain.parameter().minimum, 0.0f);
             return m;
         },
         Expect::Values,
         {2.0f, -4.0f, 1.0f, 0.0f},
         0},
        {"difference",
         [](Rig& r) {
             return mixerOf(r, Mixer::Difference, {{r.a.get(), 1.0f}, {r.b.get(), 1.0f}});
         },
         Expect::Values,
         {1.5f, -2.25f, 0.5f, -4.0f},
         0},
        {"max magnitude of -0.5 and 0.25",
         [](Rig& r) {
             Fixed* x = r.make<Fixed>(std::vector<float>{-0.5f});
             Fixed* y = r.make<Fixed>(std::vector<float>{0.25f});
             return mixerOf(r, Mixer::MaxMagnitude, {{x, 1.0f}, {y, 1.0f}});
         },
         Expect::Values,
         {0.5f, 0.5f, 0.5f, 0.5f},
         0},
        {"product",
         [](Rig& r) {
             return mixerOf(r, Mixer::Product, {{r.a.get(), 1.0f}, {r.b.get(), 1.0f}, {r.c.get(), 1.0f}});
         },
         Expect::Values,
         {-1.5f, -1.5f, 0.0f, 0.0f},
         0},
        {"limited ratio",
         [](Rig& r) {
             // |a| / (b) clipped to 1, 0 for zero or negative ratios.
             return mixerOf(r, Mixer::LimitedRatio, {{r.a.get(), 1.0f}, {r.b.get(), 1.0f}});
         },
         Expect::Values,
         {1.0f, 1.0f, 0.0f, 0.0f},
         0},
        {"limited ratio below one, and a zero divisor",
         [](Rig& r) {
             Fixed* num = r.make<Fixed>(std::vector<float>{0.5f, 1.0f, 3.0f, 2.0f});
             Fixed* den = r.make<Fixed>(std::vector<float>{1.0f, -4.0f, 2.0f, 0.0f});
             return mixerOf(r, Mixer::LimitedRatio, {{num, 1.0f}, {den, 1.0f}});
         },
         Expect::Values,
         {0.5f, 0.25f, 1.0f, 0.0f},
         0},
        {"limited ratio of a negative result is 0",
         [](Rig& r) {
             return mixerOf(r, Mixer::LimitedRatio, {{r.a.get(), -1.0f}, {r.b.get(), 1.0f}});
         },
         Expect::Values,
         {0.0f, 0.0f, 0.0f, 0.0f},
         0},
        {"ratio, zero divisor floored at 1e-9",
         [](Rig& r) {
             return mixerOf(r, Mixer::Ratio, {{r.a.get(), 1.0f}, {r.b.get(), 1.0f}});
         },
         Expect::Values,
         {2.0f, 8.0f, 0.5f / 1e-9f, 1e-9f / 4.0f},
         1e-6f},
        {"ratio with zero divisor",
         [big](Rig& r) {
             Fixed* one = r.make<Fixed>(std::vector<float>{1.0f});
             Fixed* zero = r.make<Fixed>(std::vector<float>{0.0f});
             (void)big;
             return mixerOf(r, Mixer::Ratio, {{one, 1.0f}, {zero, 1.0f}});
         },
         Expect::Values,
         {big, big, big, big},
         1e-6f},
        {"held ratio keeps the last usable ratio per lane",
         [](Rig& r) {
             return mixerOf(r, Mixer::HeldRatio, {{r.a.get(), 1.0f}, {r.b.get(), 1.0f}});
         },
         Expect::Values,
         {2.0f, 8.0f, 1.0f, 0.0f},
         0},
        {"maximum",
         [](Rig& r) {
             return mixerOf(r, Mixer::Maximum, {{r.a.get(), 1.0f}, {r.b.get(), 1.0f}});
         },
         Expect::Values,
         {1.0f, 0.25f, 0.5f, 4.0f},
         0},
        {"minimum",
         [](Rig& r) {
             return mixerOf(r, Mixer::Minimum, {{r.a.get(), 1.0f}, {r.b.get(), 1.0f}});
         },
         Expect::Values,
         {-0.5f, -2.0f, 0.0f, 0.0f},
         0},
        {"router settled on route 0 forwards its source",
         [](Rig& r) {
             Router* router = r.make<Router>();
             router->entries[0]->source = r.a.get();
             router->entries[1]->source = r.b.get();
             return router;
         },
         Expect::BlockOfA,
         {},
         0},
        {"router with route outside the entries is silent",
         [](Rig& r) {
             Router* router = r.make<Router>();
             router->entries[0]->source = r.a.get();
             router->route.set(5);
             return router;
         },
         Expect::ZeroBlock,
         {},
         0},
        {"router with both routes at unity sums",
         [](Rig& r) {
             Router* router = r.make<Router>();
             router->entries[0]->source = r.a.get();
             router->entries[1]->source = r.b.get();
             router->entries[1]->gain.setTarget(1.0f, 0.0f);
             return router;
         },
         Expect::Values,
         {0.5f, -1.75f, 0.5f, 4.0f},
         0},
        {"pan +1: left 0",
         [](Rig& r) {
             auto* lp = r.make<LevelPanConverter>();
             lp->level.assign(3.0f);
             lp->pan.assign(1.0f);
             return lp->output(0);
         },
         Expect::Values,
         {0.0f, 0.0f, 0.0f, 0.0f},
         0},
        {"pan +1: right = level",
         [](Rig& r) {
             auto* lp = r.make<LevelPanConverter>();
             lp->level.assign(3.0f);
             lp->pan.assign(1.0f);
             return lp->output(1);
         },
         Expect::Values,
         {3.0f, 3.0f, 3.0f, 3.0f},
         0},
        {"pan -0.5: left = level",
         [](Rig& r) {
             auto* lp = r.make<LevelPanConverter>();
             lp->level.assign(3.0f);
             lp->pan.assign(-0.5f);
             return lp->output(0);
         },
         Expect::Values,
         {3.0f, 3.0f, 3.0f, 3.0f},
         0},
        {"pan -0.5: right = half level, inverted",
         [](Rig& r) {
             auto* lp = r.make<LevelPanConverter>();
             lp->level.assign(3.0f);
             lp->pan.assign(-0.5f);
             lp->invert.set(true);
             return lp->output(1);
         },
         Expect::Values,
         {-1.5f, -1.5f, -1.5f, -1.5f},
         0},
        {"pan 0 hands on the level block",
         [](Rig& r) {
             auto* lp = r.make<LevelPanConverter>();
             lp->level.source = r.a.get();
             return lp->output(1);
         },
         Expect::BlockOfA,
         {},
         0},
        {"pan 0 inverted: both outputs -level",
         [](Rig& r) {
             auto* lp = r.make<LevelPanConverter>();
             lp->level.source = r.a.get();
             lp->invert.set(true);
             EXPECT_EQ(lp->output(1)->pull(8), lp->output(0)->pull(8));
             return lp->output(1);
         },
         Expect::Values,
         {-1.0f, 2.0f, -0.5f, -0.0f},
         0},
        {"mid/side through hands on the inputs",
         [](Rig& r) {
             auto* ms = r.make<MidSideConverter>();
             ms->inputs[0] = r.b.get();
             ms->inputs[1] = r.a.get();
             return ms->output(0);
         },
         Expect::BlockOfB,
         {},
         0},
        {"to mid/side: side",
         [](Rig& r) {
             auto* ms = r.make<MidSideConverter>();
             ms->inputs[0] = r.a.get();
             ms->inputs[1] = r.b.get();
             ms->conversion.set(MidSideConverter::ToMidSide);
             return ms->output(1);
         },
         Expect::Values,
         {-0.75f, 1.125f, -0.25f, 2.0f},
         0},
    };

    for (const MixingRow& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        Producer* node = row.build(rig);
        rig.env.tick();
        BasicBlock<float>* out = node->pull(8);
        switch (row.expect) {
            case Expect::ZeroBlock:
                EXPECT_EQ(out, rig.env.zeroBlock);
                break;
            case Expect::BlockOfA:
                EXPECT_EQ(out, rig.a->ownBlock);
                break;
            case Expect::BlockOfB:
                EXPECT_EQ(out, rig.b->ownBlock);
                break;
            case Expect::Values:
                for (int i = 0; i < 8; ++i) {
                    const float want = row.values[static_cast<size_t>(i % 4)];
                    if (row.tolerance == 0)
                        EXPECT_EQ(out->data[i], want) << "sample " << i;
                    else
                        EXPECT_NEAR(out->data[i], want, std::fabs(want) * row.tolerance) << "sample " << i;
                }
                break;
        }
        rig.env.advance(8, 0);
    }
}

// Every lane of the next slice starts from the first lane's last ratio.
TEST(MixingTest, HeldRatioCarriesTheFirstLaneAcrossSlices) {
    Rig r;
    Mixer m(&r.env);
    m.operation.set(Mixer::HeldRatio);
    m.addInput(r.a.get(), 1.0f);
    m.addInput(r.b.get(), 1.0f);
    r.env.tick();
    BasicBlock<float>* out = m.pull(8);
    EXPECT_EQ(out->data[0], 2.0f);
    EXPECT_EQ(out->data[2], 1.0f); // no usable divisor yet: the initial 1
    EXPECT_EQ(m.heldRatio, 2.0f);
    r.env.advance(8, 0);
    r.b->values = {0.0f, 0.0f, 0.0f, 0.5f};
    r.env.tick();
    out = m.pull(8);
    const float want[] = {2.0f, 2.0f, 2.0f, 0.0f, 2.0f, 2.0f, 2.0f, 0.0f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out->data[i], want[i]) << i;
}

// The largest magnitude runs four or eight samples at a time, the first two
// inputs in one pass: every sample keeps the in-order max(y, g|x|) of its
// inputs bit for bit, NaNs on either side (each with its own payload),
// infinities, zeros and denormals included, under a ramping gain, in slices
// of every length up to a block, with one, two or three inputs, with and
// without AVX.
TEST(MixingTest, MaxMagnitudeKeepsTheInOrderMaximum) {
    const auto bits = [](uint32_t u) {
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    };
    const float nanA = bits(0x7fc00001u), nanB = bits(0xffc00002u), inf = INFINITY;
    for (const bool avx : {true, false})
        for (int count = 1; count <= 3; ++count) {
            vectordetail::allowAvx(avx);
            Rig r;
            Fixed* x0 = r.make<Fixed>(std::vector<float>{nanA, 1.0f, -0.0f, 2.0f, inf, 0.5f, -3.0f});
            Fixed* x1 = r.make<Fixed>(std::vector<float>{nanB, nanB, 1.0f, -2.0f, 1e-40f});
            Fixed* x2 = r.make<Fixed>(std::vector<float>{0.0f, -inf, nanA});
            Producer* inputs[3] = {x0, x1, x2};
            const float gains[3] = {1.0f, 0.5f, 0.25f};
            Mixer* m = r.make<Mixer>();
            m->operation.set(Mixer::MaxMagnitude);
            for (int k = 0; k < count; ++k) m->addInput(inputs[k], gains[k]);
            m->slot(count > 1 ? 1 : 0).gain.parameter().setTarget(1.0f, 2.0f);
            for (int32_t n = 1; n <= 256; n += 17) {
                r.env.tick();
                const float* y = m->pull(n)->data;
                for (int32_t i = 0; i < n; ++i) {
                    float want = 0.0f;
                    for (int k = 0; k < count; ++k) {
                        const float v = m->slot(k).gain.pull(n)->data[i] * std::fabs(inputs[k]->pull(n)->data[i]);
                        want = k == 0 ? v : std::max(want, v);
                    }
                    uint32_t got, expected;
                    std::memcpy(&got, y + i, 4);
                    std::memcpy(&expected, &want, 4);
                    ASSERT_EQ(got, expected) << avx << " " << count << " " << n << " " << i;
                }
                r.env.advance(n);
            }
        }
    vectordetail::allowAvx(true);
}

TEST(MixingTest, TwoInputSumGivesTheInputByInputBits) {
    // Every pairing of a unity, a constant and a ramping gain (settling at
    // unity), over blocks of uneven sizes: the sum equals the first input's
    // product plus the second's, each product formed as for one input, bit
    // for bit.
    const float gains[3][2] = {{1.0f, 1.0f}, {0.37f, 0.37f}, {0.3f, 1.0f}}; // start, target
    for (int first = 0; first < 3; ++first)
        for (int second = 0; second < 3; ++second) {
            Rig r;
            Fixed* x0 = r.make<Fixed>(std::vector<float>{0.7f, -1.3f, 1e-3f, 2.9f, -0.11f, INFINITY, 3.3f});
            Fixed* x1 = r.make<Fixed>(std::vector<float>{-0.9f, 0.31f, 1.7f, -2.2f, 0.013f});
            Mixer* m = mixerOf(r, Mixer::Sum, {{x0, gains[first][0]}, {x1, gains[second][0]}});
            for (int32_t n = 1; n <= 256; n += 17) {
                if (n == 18) // ramps start once the gains run
                    for (int k = 0; k < 2; ++k)
                        m->slot(k).gain.parameter().setTarget(gains[k ? second : first][1], 20.0f);
                r.env.tick();
                const float* y = m->pull(n)->data;
                const BasicBlock<float>* g[2] = {m->slot(0).gain.pull(n), m->slot(1).gain.pull(n)};
                const float* x[2] = {x0->pull(n)->data, x1->pull(n)->data};
                for (int32_t i = 0; i < n; ++i) {
                    const auto product = [&](int k) {
                        const float gk = g[k]->constant ? g[k]->data[0] : g[k]->data[i];
                        return k == 0 && g[k]->constant && gk == 1.0f ? x[k][i] : x[k][i] * gk;
                    };
                    const float want = product(0) + product(1);
                    ASSERT_EQ(std::bit_cast<uint32_t>(y[i]), std::bit_cast<uint32_t>(want))
                        << first << " " << second << " " << n << " " << i;
                }
                r.env.advance(n);
            }
        }
}

TEST(MixingTest, ConstantGainLargestMagnitudeGivesTheStreamedBits) {
    // A two-input largest magnitude under constant gains (read once, sixteen
    // samples at a time with AVX-512, then four at a time) against a twin whose
    // gains arrive as per-sample blocks of the same values (the streamed
    // path), over slices of every remainder: the same bits, NaNs meeting
    // NaNs of another payload, infinities, zeros of both signs, denormals
    // and a gain of 0 included.
    const auto bits = [](uint32_t u) { return std::bit_cast<float>(u); };
    const float nanA = bits(0x7fc00001u), nanB = bits(0xffc00002u), inf = INFINITY;
    const std::vector<float> v0{nanA, 1.0f, -0.0f, 2.0f, inf, 0.5f, -3.0f, nanA, 1e-40f, -inf, 0.0f};
    const std::vector<float> v1{nanB, nanB, 1.0f, -2.0f, -inf, 1e-40f, -0.0f, 7.0f, 0.0f, inf, -0.0f, 3.0f, nanB};
    const float gains[][2] = {{1.0f, 1.0f}, {0.37f, 1.0f}, {1.0f, 0.0f}, {0.0f, 2.5f}};
    for (const bool wide : {true, false})
        for (const auto& g : gains) {
            SCOPED_TRACE(testing::Message() << wide << " " << g[0] << " " << g[1]);
            vectordetail::allowAvx512(wide);
            Rig r;
            Fixed* x[2] = {r.make<Fixed>(v0), r.make<Fixed>(v1)};
            Mixer* constant = mixerOf(r, Mixer::MaxMagnitude, {{x[0], g[0]}, {x[1], g[1]}});
            // The twin's gains: the same value twice over, so never a constant block.
            Mixer* streamed = mixerOf(r, Mixer::MaxMagnitude, {{x[0], 1.0f}, {x[1], 1.0f}});
            for (int k = 0; k < 2; ++k) streamed->slot(k).gain.source = r.make<Fixed>(std::vector<float>{g[k], g[k]});
            for (int32_t n = 1; n <= 256; n += 5) {
                r.env.tick();
                const BasicBlock<float>* y = constant->pull(n);
                const BasicBlock<float>* want = streamed->pull(n);
                ASSERT_TRUE(constant->slot(0).gain.pull(n)->constant);
                ASSERT_FALSE(streamed->slot(0).gain.pull(n)->constant);
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(y->data[i]), std::bit_cast<uint32_t>(want->data[i]))
                        << n << " " << i;
                r.env.advance(n);
            }
        }
    vectordetail::allowAvx512(true);
}

TEST(MixingTest, FastPathConditions) {
    Rig r;
    Mixer m(&r.env);
    EXPECT_TRUE(m.fastPath);
    m.inputCount.set(2);
    EXPECT_FALSE(m.fastPath); // unconnected slots
    m.setInput(0, r.a.get());
    m.setInput(1, r.b.get());
    EXPECT_TRUE(m.fastPath);
    m.operation.set(Mixer::Maximum);
    EXPECT_FALSE(m.fastPath);
    m.operation.set(Mixer::Sum);
    for (int i = 2; i < 16; ++i) m.addInput(r.c.get(), 0.0f);
    EXPECT_TRUE(m.fastPath);
    m.addInput(r.c.get(), 0.0f); // the 17th
    EXPECT_FALSE(m.fastPath);

    // Both paths give the same sum.
    m.slot(16).gain.parameter().setTarget(0.5f, 0.0f);
    r.env.tick();
    std::vector<float> general(m.pull(8)->data, m.pull(8)->data + 8);
    r.env.advance(8, 0);
    m.inputCount.set(16);
    m.slot(15).gain.parameter().setTarget(0.5f, 0.0f);
    ASSERT_TRUE(m.fastPath);
    r.env.tick();
    BasicBlock<float>* fast = m.pull(8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fast->data[i], general[static_cast<size_t>(i)]) << i;
}

TEST(MixingTest, RouterCrossfadesThenForwardsByPointer) {
    Rig r;
    Router router(&r.env);
    Fixed one(&r.env, {1.0f}), two(&r.env, {2.0f});
    router.entries[0]->source = &one;
    router.entries[1]->source = &two;
    auto slice = [&](int32_t n) {
        r.env.tick();
        BasicBlock<float>* b = router.pull(n);
        r.env.advance(n, 0);
        return b;
    };
    EXPECT_EQ(slice(64), one.ownBlock);
    EXPECT_EQ(router.settled, &one);

    router.route.set(1);
    EXPECT_EQ(router.settled, nullptr);
    // 20 ms at 48 kHz: 960 samples from 1 to 2.
    std::vector<float> out;
    for (int s = 0; s < 4; ++s) {
        BasicBlock<float>* b = slice(240);
        EXPECT_EQ(b, router.ownBlock);
        out.insert(out.end(), b->data, b->data + 240);
    }
    for (int i = 0; i < 960; ++i) ASSERT_NEAR(out[static_cast<size_t>(i)], 1.0 + i / 960.0, 2e-6) << i;
    EXPECT_EQ(slice(64), two.ownBlock);
    EXPECT_EQ(router.settled, &two);
    EXPECT_EQ(slice(64), two.ownBlock);
}

// With nothing routed the router's own block would keep the last audio it
// mixed; it must hand out silence instead.
TEST(MixingTest, RouterWithoutContributionOutputsSilence) {
    Rig r;
    Router router(&r.env);
    router.entries[0]->source = r.a.get();
    router.entries[1]->source = r.b.get();
    router.entries[1]->gain.setTarget(0.5f, 0.0f);
    r.env.tick();
    ASSERT_EQ(router.pull(8), router.ownBlock); // mixing: the own block holds audio
    r.env.advance(8, 0);
    router.rampMs.set(0.0f);
    router.route.set(7);
    r.env.tick();
    BasicBlock<float>* out = router.pull(8);
    EXPECT_EQ(out, r.env.zeroBlock);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out->data[i], 0.0f);
}

TEST(MixingTest, MidSideRoundTrip) {
    Environment env;
    std::mt19937 rng(7);
    // Values on a 2^-20 grid below 8 keep every sum and half exact, so the
    // round trip returns the input bit for bit.
    std::uniform_int_distribution<int> grid(-(8 << 20) + 1, (8 << 20) - 1);
    std::uniform_real_distribution<float> any(-1000.0f, 1000.0f);
    for (bool exactGrid : {true, false}) {
        std::vector<float> left(256), right(256);
        for (int i = 0; i < 256; ++i) {
            left[static_cast<size_t>(i)] = exactGrid ? std::ldexp(static_cast<float>(grid(rng)), -20) : any(rng);
            right[static_cast<size_t>(i)] = exactGrid ? std::ldexp(static_cast<float>(grid(rng)), -20) : any(rng);
        }
        Fixed l(&env, left), rr(&env, right);
        MidSideConverter toMs(&env), back(&env);
        toMs.inputs[0] = &l;
        toMs.inputs[1] = &rr;
        toMs.conversion.set(MidSideConverter::ToMidSide);
        back.inputs[0] = toMs.output(0);
        back.inputs[1] = toMs.output(1);
        back.conversion.set(MidSideConverter::ToLeftRight);
        env.tick();
        const float* outL = back.output(0)->pull(256)->data;
        const float* outR = back.output(1)->pull(256)->data;
        for (size_t i = 0; i < 256; ++i) {
            if (exactGrid) {
                ASSERT_EQ(outL[i], left[i]) << i;
                ASSERT_EQ(outR[i], right[i]) << i;
            } else {
                // Each of the four roundings is at most half an ulp of the
                // larger magnitude: 2 ulps in all.
                const float ulp = std::ldexp(1.0f, std::ilogb(std::max(std::fabs(left[i]), std::fabs(right[i]))) - 23);
                ASSERT_NEAR(outL[i], left[i], 2 * ulp) << i;
                ASSERT_NEAR(outR[i], right[i], 2 * ulp) << i;
            }
        }
        env.advance(256, 0);
    }
}

TEST(MixingTest, HeldOnlyWhileEveryBlockReadIsASettledParameter) {
    // A held mixer's block may go unpulled until a control changes: an input
    // that is no parameter, read with a gain off 0, or a ramp, must clear it.
    Rig r;
    auto* p = r.make<FloatParameterSource>(2.0f);
    auto* m = r.make<Mixer>(2);
    m->setInput(0, p);
    m->setInput(1, r.c.get()); // constant, but no parameter
    const auto heldWith = [&](float gainOfC) {
        m->slot(1).gain.parameter().setTarget(gainOfC, 0.0f);
        r.env.tick();
        m->pull(64);
        r.env.advance(64);
        return m->heldByControls;
    };
    EXPECT_TRUE(heldWith(0.0f));
    EXPECT_FALSE(heldWith(1.0f));
    p->parameter.setTarget(1.0f, 10.0f);
    EXPECT_FALSE(heldWith(0.0f));
}

TEST(MixingTest, HeldMixerTellsWhetherItsOwnControlsChanged) {
    // A held mixer (a parameter at gain 1, a plain input at gain 0) after a
    // change of some control: only a change of what its block follows, or a
    // rewiring, counts; other parameters' changes do not.
    struct Case {
        const char* name;
        std::function<void(Rig&, FloatParameterSource*, FloatParameterSource*, Mixer*)> change;
        bool unchanged;
        bool revisionMoves;
    };
    const Case cases[] = {
        {"another parameter", [](Rig&, auto*, auto* other, auto*) { other->parameter.setTarget(0.5f, 0.0f); }, true,
         true},
        {"the same target", [](Rig&, auto* p, auto*, auto*) { p->parameter.setTarget(2.0f, 0.0f); }, true, false},
        {"a range around the target", [](Rig&, auto* p, auto*, auto*) { p->parameter.setRange(-4.0f, 4.0f); }, true,
         false},
        {"its parameter", [](Rig&, auto* p, auto*, auto*) { p->parameter.setTarget(1.5f, 0.0f); }, false, true},
        {"its parameter's range", [](Rig&, auto* p, auto*, auto*) { p->parameter.setRange(0.0f, 1.0f); }, false, true},
        {"a slot gain", [](Rig&, auto*, auto*, auto* m) { m->slot(0).gain.parameter().setTarget(0.5f, 0.0f); }, false,
         true},
        {"the gain of the plain input",
         [](Rig&, auto*, auto*, auto* m) { m->slot(1).gain.parameter().setTarget(1.0f, 0.0f); }, false, true},
        {"an input", [](Rig&, auto*, auto* other, auto* m) { m->setInput(0, other); }, false, true},
        {"the operation", [](Rig&, auto*, auto*, auto* m) { m->operation.set(Mixer::Difference); }, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig r;
        auto* p = r.make<FloatParameterSource>(2.0f);
        auto* other = r.make<FloatParameterSource>(3.0f);
        auto* m = r.make<Mixer>(2);
        m->setInput(0, p);
        m->setInput(1, r.c.get());
        m->slot(1).gain.parameter().setTarget(0.0f, 0.0f);
        r.env.tick();
        m->pull(64);
        r.env.advance(64);
        ASSERT_TRUE(m->heldByControls);
        const uint64_t revision = r.env.controlRevision;
        EXPECT_TRUE(m->controlsUnchangedSince(revision));
        k.change(r, p, other, m);
        EXPECT_EQ(r.env.controlRevision > revision, k.revisionMoves);
        EXPECT_EQ(m->controlsUnchangedSince(revision), k.unchanged);
    }
}

TEST(MixingTest, KeptHeldMixerRampsItsParametersAsAfterAPull) {
    // A parameter left unrendered for a block jumps to its next target; one
    // kept through its held mixer ramps, as when the mixer is pulled.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        Rig r;
        auto* p = r.make<FloatParameterSource>(2.0f);
        auto* m = r.make<Mixer>(1);
        m->setInput(0, p);
        r.env.tick();
        m->pull(64);
        r.env.advance(64);
        ASSERT_TRUE(m->heldByControls);
        r.env.tick();
        if (keep) m->keepHeld(r.env.clock + 64);
        r.env.advance(64);
        p->assign(1.0f);
        r.env.tick();
        EXPECT_EQ(m->pull(64)->constant, !keep);
    }
}

TEST(MixingTest, ListedHeldControlsAreTheOnesTheWalksFollow) {
    // Twin held mixers (a parameter, a held mixer of two more, a plain input),
    // one moved on through its listed controls, the other by keepHeld: every
    // parameter's state matches after each held slice, and the ramps after a
    // change start from the same place. The list tells a change of each
    // parameter, and a rewiring, as controlsUnchangedSince does. Gains at 0
    // leave their inputs out; a plain input read, or more controls than a
    // list holds, cannot be listed.
    struct Case {
        const char* name;
        float gains[3]; // of the parameter, the inner mixer, the plain input
        int extraInputs;
        bool listed;
    };
    const Case cases[] = {
        {"all read", {1.0f, 0.5f, 0.0f}, 0, true},
        {"the parameter at 0", {0.0f, 0.5f, 0.0f}, 0, true},
        {"the inner mixer at 0", {1.0f, 0.0f, 0.0f}, 0, true},
        {"the plain input read", {1.0f, 0.5f, 2.0f}, 0, false},
        {"more than the list holds", {1.0f, 0.5f, 0.0f}, 4, false},
    };
    // A mixer as in the case; its mixers and parameters in one order.
    const auto build = [](Rig& r, const Case& k, std::vector<Mixer*>& mixers, std::vector<FloatParameter*>& params) {
        auto* p = r.make<FloatParameterSource>(2.0f);
        Mixer* inner = r.make<Mixer>(2);
        for (int s = 0; s < 2; ++s) inner->setInput(s, r.make<FloatParameterSource>(0.25f * float(s + 1)));
        inner->slot(1).gain.parameter().setTarget(0.0f, 0.0f);
        Mixer* m = r.make<Mixer>(3 + k.extraInputs);
        m->setInput(0, p);
        m->setInput(1, inner);
        m->setInput(2, r.c.get());
        for (int s = 0; s < 3; ++s) m->slot(s).gain.parameter().setTarget(k.gains[s], 0.0f);
        for (int s = 3; s < 3 + k.extraInputs; ++s) m->setInput(s, r.make<FloatParameterSource>(1.0f));
        mixers = {m, inner};
        for (Mixer* x : mixers)
            for (auto& s : x->slots) {
                params.push_back(&s->gain.parameter());
                if (auto* q = dynamic_cast<FloatParameterSource*>(s->input)) params.push_back(&q->parameter);
            }
        return m;
    };
    const auto pull = [](Rig& r, std::initializer_list<Mixer*> ms) {
        r.env.tick();
        for (Mixer* m : ms) m->pull(64);
        r.env.advance(64);
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig r;
        Mixer* outer[2];
        std::vector<Mixer*> mixers;
        std::vector<FloatParameter*> params[2];
        for (int t = 0; t < 2; ++t) outer[t] = build(r, k, mixers, params[t]);
        pull(r, {outer[0], outer[1]});
        wave::HeldControls controls;
        EXPECT_EQ(outer[0]->listHeldControls(controls), k.listed);
        if (!k.listed) continue;
        ASSERT_TRUE(outer[0]->heldByControls && outer[1]->heldByControls);
        for (int32_t n : {64, 77, 1, 256}) {
            r.env.tick();
            controls.keepHeld(r.env.clock + uint64_t(n));
            outer[1]->keepHeld(r.env.clock + uint64_t(n));
            r.env.advance(n);
            for (size_t i = 0; i < params[0].size(); ++i)
                ASSERT_EQ(params[0][i]->lastClock, params[1][i]->lastClock) << i;
        }
        // Every parameter moves: the ones kept running ramp, the others jump.
        for (int t = 0; t < 2; ++t)
            for (FloatParameter* q : params[t]) q->setTarget(q->target * 0.5f + 0.125f, -1.0f);
        r.env.tick();
        for (size_t i = 0; i < params[0].size(); ++i) {
            const BasicBlock<float>* a = params[0][i]->render(64);
            const BasicBlock<float>* b = params[1][i]->render(64);
            ASSERT_EQ(std::memcmp(a->data, b->data, 64 * sizeof(float)), 0) << i;
        }
        r.env.advance(64);
        // One change at a time on fresh mixers: each parameter, then a rewiring of either mixer.
        for (size_t i = 0; i < params[0].size() + mixers.size(); ++i) {
            Rig f;
            std::vector<Mixer*> ms;
            std::vector<FloatParameter*> ps;
            Mixer* m = build(f, k, ms, ps);
            pull(f, {m});
            wave::HeldControls listed;
            ASSERT_TRUE(m->listHeldControls(listed));
            const uint64_t revision = f.env.controlRevision;
            if (i < ps.size())
                ps[i]->setTarget(ps[i]->target > 0.5f ? 0.25f : 0.75f, 0.0f);
            else
                ms[i - ps.size()]->setInput(0, f.a.get());
            ASSERT_GT(f.env.controlRevision, revision);
            EXPECT_EQ(listed.unchangedSince(revision), m->controlsUnchangedSince(revision)) << i;
        }
    }
}

TEST(MixingTest, HeldGainsAndInputsGiveThePulledBits) {
    // A sum (the fast path) and a largest magnitude (the general one) of a
    // settled parameter and a moving input, against twins that reach their
    // parameters through producers never marked held, so pull them every
    // slice: the same bits through held stretches, gain ramps, a gain at 0,
    // a jump of the settled input and slices longer than the ones before.
    for (Mixer::Operation op : {Mixer::Sum, Mixer::MaxMagnitude}) {
        SCOPED_TRACE(op);
        Rig r;
        Mixer* mixers[2];
        FloatParameterSource* levels[2];
        for (int k = 0; k < 2; ++k) {
            levels[k] = r.make<FloatParameterSource>(0.5f);
            levels[k]->parameter.setRange(-4.0f, 4.0f);
            mixers[k] = r.make<Mixer>(2);
            mixers[k]->operation.set(op);
            mixers[k]->setInput(1, r.a.get());
        }
        mixers[0]->setInput(0, levels[0]);
        mixers[1]->setInput(0, r.make<dynrig::Unkept>(levels[1]));
        for (int s = 0; s < 2; ++s)
            mixers[1]->slot(s).gain.source = r.make<dynrig::Unkept>(&mixers[1]->slot(s).gain.own);
        const auto gain = [&](int s, float v, float ms) {
            for (Mixer* m : mixers) m->slot(s).gain.parameter().setTarget(v, ms);
        };
        const auto level = [&](float v) {
            for (FloatParameterSource* l : levels) l->parameter.setTarget(v, 0.0f);
        };
        const std::function<void()> none = [] {};
        const std::pair<int32_t, std::function<void()>> slices[] = {{64, none},
                                                                    {64, none},
                                                                    {256, none},
                                                                    {77, [&] { gain(0, 0.25f, 2.0f); }},
                                                                    {77, none},
                                                                    {256, none},
                                                                    {256, none},
                                                                    {64, [&] { gain(1, 0.0f, 0.0f); }},
                                                                    {64, none},
                                                                    {200, none},
                                                                    {5, [&] { level(-3.0f); }},
                                                                    {5, none},
                                                                    {256, [&] { gain(1, 0.75f, 0.0f); }},
                                                                    {256, none}};
        int index = 0;
        for (const auto& [n, change] : slices) {
            SCOPED_TRACE(index++);
            change();
            r.env.tick();
            const BasicBlock<float>* held = mixers[0]->pull(n);
            const BasicBlock<float>* pulled = mixers[1]->pull(n);
            EXPECT_EQ(held->constant, pulled->constant);
            for (int32_t i = 0; i < n; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(held->data[i]), std::bit_cast<uint32_t>(pulled->data[i])) << i;
            r.env.advance(n);
        }
        EXPECT_NE(levels[0]->producedTick, r.env.tickCount);
    }
}

} // namespace
