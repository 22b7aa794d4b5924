// Processing graph core: pull once per tick, scheduling, resets, delay lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/lock.h"
#include "dsp/wave/delay.h"
#include "dsp/wave/float_parameter.h"
#include "dsp/wave/graph.h"
#include "dsp/wave/mixing.h"
#include "support/alloc_counter.h"

namespace {

using wave::BasicBlock;
using wave::Environment;
using wave::Producer;

// Writes its tick number into its block and records every run.
class Recorder : public Producer {
public:
    Recorder(Environment* env, std::string n, std::vector<std::string>* log = nullptr)
        : Producer(env), name(std::move(n)), runLog(log) {
        registerResettable();
    }
    void produce(BasicBlock<float>* block, int32_t n, int32_t kind) override {
        if (record) kinds.push_back(kind);
        if (runLog) runLog->push_back(name);
        for (int32_t i = 0; i < n; ++i) block->data[i] = static_cast<float>(environment->tickCount);
    }
    void reset() override { ++resets; }
    bool isSettled() const override { return settledAnswer; }

    std::string name;
    std::vector<std::string>* runLog;
    std::vector<int32_t> kinds;
    int resets = 0;
    bool settledAnswer = true;
    bool record = true;
};

// Pulls its input and records the block it got.
class Probe : public wave::Filter {
public:
    explicit Probe(Environment* env) : wave::Filter(env) {}
    void filter(BasicBlock<float>* in, BasicBlock<float>* out, int32_t n, int32_t) override {
        seen = in;
        for (int32_t i = 0; i < n; ++i) out->data[i] = in->data[i];
    }
    BasicBlock<float>* seen = nullptr;
};

// Counts how often a node computes.
template <typename Node>
class Counted : public Node {
public:
    using Node::Node;
    void produce(BasicBlock<float>* block, int32_t n, int32_t kind) override {
        ++runs;
        Node::produce(block, n, kind);
    }
    int runs = 0;
};

std::vector<std::string> order(const Environment& env) {
    std::vector<std::string> names;
    for (Producer* p : env.processingList) names.push_back(static_cast<Recorder*>(p)->name);
    return names;
}

TEST(GraphTest, EnvironmentDefaultsAndSharedBlocks) {
    Environment env;
    EXPECT_EQ(env.sliceLength, 256);
    EXPECT_EQ(env.maxBlockSize(), 256);
    EXPECT_EQ(env.sampleRate, 44100.0f);
    EXPECT_EQ(env.tickCount, 0u);
    EXPECT_EQ(env.clock, 0u);
    std::vector<BasicBlock<float>*> blocks = {env.zeroBlock, env.scratchBlocks[0], env.scratchBlocks[1]};
    wave::BasicBlock<double> wide(&env);
    for (BasicBlock<float>* b : blocks) {
        EXPECT_EQ(b->size, 256);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data) % 32, 0u);
    }
    EXPECT_EQ(wide.size, 256);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.data) % 32, 0u);
    EXPECT_TRUE(env.zeroBlock->constant);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(env.zeroBlock->data[i], 0.0f);

    // A new producer hands out silence until it first produces.
    Recorder r(&env, "r");
    EXPECT_EQ(r.current, env.zeroBlock);
    EXPECT_EQ(r.ownBlock->size, 256);
    EXPECT_EQ(r.currentValue(), 0.0f);

    EXPECT_EQ(wave::processWideTable().size, 512);
}

// Processors starting on several threads at once fill the shared table once,
// and each returns only when it is complete.
TEST(GraphTest, ProcessWideTableIsFilledOnceAcrossThreads) {
    static std::atomic<int> fills{0};
    const auto fill = [](float* table, int32_t size) {
        fills.fetch_add(1);
        for (int32_t i = 0; i < size; ++i) table[i] = float(i + 1);
    };
    std::vector<std::thread> threads;
    std::atomic<bool> torn{false};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            const AlignedBuffer<float>& table = wave::fillProcessWideTable(fill);
            for (int32_t i = 0; i < table.size; ++i)
                if (table.data[i] != float(i + 1)) torn.store(true);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(fills.load(), 1);
    EXPECT_FALSE(torn.load());
    EXPECT_EQ(wave::processWideTable().data[511], 512.0f);
}

TEST(GraphTest, TestGraphRunsEachProducerOncePerTick) {
    Environment env;
    env.setSampleRate(48000.0f);
    std::vector<float> host(1024);
    for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<float>(i);
    wave::Input input(&env);
    input.data = host.data();
    input.remaining = 1024;

    // Input -> volume (ramping, so it computes) -> mixer -> two consumers.
    Counted<VolumeFilter> volume(&env);
    volume.input = &input;
    volume.gain.parameter().setTarget(0.5f, 0.0f);
    Counted<Mixer> mixer(&env);
    mixer.addInput(&volume, 1.0f);
    mixer.addInput(&input, 0.25f);
    Probe a(&env), b(&env);
    a.input = &mixer;
    b.input = &mixer;
    std::vector<std::string> log;
    Recorder front(&env, "front", &log);
    Recorder back(&env, "back", &log);
    front.setPosition(0);
    back.setPosition(1);

    const float* hostAt = host.data();
    for (int slice = 0; slice < 4; ++slice) {
        const int32_t n = slice == 3 ? 100 : 256;
        env.tick();
        a.pull(n);
        b.pull(n);
        front.pull(n); // pulled front members still run again in advance
        env.advance(n, 0);
        ASSERT_EQ(a.seen, b.seen) << "both consumers read the mixer's one block";
        ASSERT_EQ(a.seen, mixer.current);
        for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(a.seen->data[i], hostAt[i] * 0.5f + hostAt[i] * 0.25f) << "slice " << slice << " i " << i;
        hostAt += n;
        ASSERT_EQ(volume.runs, slice + 1);
        ASSERT_EQ(mixer.runs, slice + 1);
    }
    EXPECT_EQ(env.clock, 868u);
    EXPECT_EQ(input.remaining, 1024 - 868);
    EXPECT_EQ(front.kinds, (std::vector<int32_t>{0, 2, 0, 2, 0, 2, 0, 2}));
    EXPECT_EQ(back.kinds, (std::vector<int32_t>{1, 1, 1, 1}));

    // A pulled position-1 producer does not run again in advance.
    env.tick();
    back.pull(16);
    env.advance(16, 0);
    EXPECT_EQ(back.kinds.back(), 0);
    EXPECT_EQ(back.kinds.size(), 5u);

    // Flag bit 0 runs nothing and still moves the clock.
    const size_t runs = log.size();
    env.tick();
    env.advance(64, 1);
    EXPECT_EQ(log.size(), runs);
    EXPECT_EQ(env.clock, 868u + 16u + 64u);
}

TEST(GraphTest, SchedulingOrderAndActivation) {
    Environment env;
    Recorder a(&env, "A"), b(&env, "B"), c(&env, "C"), d(&env, "D"), e(&env, "E"), f(&env, "F");
    a.setPosition(0);
    b.setPosition(0);
    c.setPosition(0);
    d.setPosition(1);
    e.setPosition(1);
    f.setPosition(2);
    EXPECT_EQ(order(env), (std::vector<std::string>{"C", "B", "A", "E", "D", "F"}));
    EXPECT_EQ(env.frontCount, 3);

    b.setActive(false);
    EXPECT_EQ(order(env), (std::vector<std::string>{"C", "A", "E", "D", "F"}));
    EXPECT_EQ(env.frontCount, 2);
    b.resets = 0;
    b.setActive(true); // rescheduled at its position and reset
    EXPECT_EQ(order(env), (std::vector<std::string>{"B", "C", "A", "E", "D", "F"}));
    EXPECT_EQ(b.resets, 1);

    // Moving a front member behind keeps the front count right.
    a.setPosition(2);
    EXPECT_EQ(env.frontCount, 2);
    d.setPosition(1);
    EXPECT_EQ(order(env), (std::vector<std::string>{"B", "C", "D", "E", "F", "A"}));

    // An inactive producer still answers pulls but is not scheduled.
    e.setActive(false);
    env.tick();
    e.pull(8);
    EXPECT_EQ(e.kinds.size(), 1u);
    env.advance(8, 0);
    EXPECT_EQ(e.kinds.size(), 1u);
}

TEST(GraphTest, ProducerLeavesTheListsUnlessShuttingDown) {
    Environment env;
    Recorder keep(&env, "keep");
    keep.setPosition(0);
    {
        Recorder gone(&env, "gone");
        gone.setPosition(0);
        EXPECT_EQ(env.frontCount, 2);
    }
    EXPECT_EQ(order(env), (std::vector<std::string>{"keep"}));
    EXPECT_EQ(env.frontCount, 1);
    EXPECT_EQ(env.resettables.size(), 1u);
    EXPECT_GE(env.processingList.capacity(), 2u);

    env.beginShutdown();
    {
        Recorder late(&env, "late");
        late.setPosition(1);
        // Shutting down: removal is skipped, the lists are about to go anyway.
        late.setActive(false);
        EXPECT_EQ(env.processingList.size(), 2u);
    }
    EXPECT_EQ(env.processingList.size(), 2u);
    env.processingList.clear();
    env.resettables.clear();
}

TEST(GraphTest, SampleRateChangeResetsOnlyForRealChanges) {
    Environment env;
    int fired = 0;
    env.sampleRateChanged.addHandler(new NotifyEvent::HandlerImplFunc([&](void* sender) {
        EXPECT_EQ(sender, &env);
        ++fired;
    }));
    Recorder active(&env, "active"), inactive(&env, "inactive");
    inactive.setActive(false);
    inactive.resets = 0;
    env.tick();
    env.advance(32, 0);

    struct Step {
        float rate;
        bool resets;
    } steps[] = {
        {1.0f, true},
        {1.0f, false},
        {1.0f + 1.1920929e-7f, false}, // exactly 2^-23 away
        {1.0f, false},                 // back by 2^-23
        {1.0f + 2.3841858e-7f, true},  // 2^-22 away
        {48000.0f, true},
        {48000.0f, false},
    };
    int expectedResets = 0;
    for (const Step& s : steps) {
        env.setSampleRate(s.rate);
        expectedResets += s.resets ? 1 : 0;
        EXPECT_EQ(env.sampleRate, s.rate);
        EXPECT_EQ(active.resets, expectedResets) << s.rate;
        EXPECT_EQ(inactive.resets, expectedResets) << s.rate;
        EXPECT_EQ(fired, expectedResets) << s.rate;
    }
    EXPECT_EQ(env.resetMark, 32u);
    EXPECT_EQ(env.producerResetMark, 32u);
}

TEST(GraphTest, ResetKinds) {
    struct Case {
        int32_t kind;
        int activeResets;
        int inactiveResets;
        bool producerMark;
    } cases[] = {
        {0, 1, 0, true},
        {1, 1, 1, true},
        {2, 0, 0, false},
        {3, 1, 0, true},
    };
    for (const Case& c : cases) {
        Environment env;
        Recorder active(&env, "a"), inactive(&env, "i");
        inactive.setActive(false);
        inactive.resets = 0;
        env.tick();
        env.advance(64, 0);
        env.reset(c.kind);
        EXPECT_EQ(active.resets, c.activeResets) << "kind " << c.kind;
        EXPECT_EQ(inactive.resets, c.inactiveResets) << "kind " << c.kind;
        EXPECT_EQ(env.resetMark, 64u);
        EXPECT_EQ(env.producerResetMark, c.producerMark ? 64u : 0u) << "kind " << c.kind;
    }
}

TEST(GraphTest, SettledWhenEveryResettableIs) {
    Environment env;
    Recorder a(&env, "a"), b(&env, "b");
    EXPECT_TRUE(env.isSettled());
    b.settledAnswer = false;
    EXPECT_FALSE(env.isSettled());
}

// Two outputs: the tick number and its negation.
class Pair : public wave::MultiProducer {
public:
    explicit Pair(Environment* env) : wave::MultiProducer(env, 2) {}
    void produceAll(BasicBlock<float>** blocks, int32_t n, int32_t kind) override {
        ++runs;
        lastKind = kind;
        for (int32_t i = 0; i < n; ++i) {
            blocks[0]->data[i] = static_cast<float>(environment->tickCount);
            blocks[1]->data[i] = -static_cast<float>(environment->tickCount);
        }
    }
    int runs = 0;
    int32_t lastKind = -1;
};

TEST(GraphTest, MultiProducerOutputsCompleteTogether) {
    Environment env;
    Pair pair(&env);
    Probe left(&env), right(&env);
    left.input = pair.output(0);
    right.input = pair.output(1);
    for (int t = 1; t <= 3; ++t) {
        env.tick();
        right.pull(8);
        left.pull(8);
        env.advance(8, 0);
        EXPECT_EQ(pair.runs, t);
        EXPECT_EQ(pair.output(0)->currentValue(), static_cast<float>(t));
        EXPECT_EQ(pair.output(1)->currentValue(), -static_cast<float>(t));
        EXPECT_EQ(left.seen, pair.ownBlocks[0]);
        EXPECT_EQ(right.seen, pair.ownBlocks[1]);
    }
}

TEST(GraphTest, InputForwarderFollowsItsSlot) {
    Environment env;
    Recorder a(&env, "a"), b(&env, "b");
    Producer* slot = &a;
    wave::InputForwarder forwarder(&env, &slot);
    env.tick();
    EXPECT_EQ(forwarder.pull(4), a.ownBlock);
    env.advance(4, 0);
    slot = &b;
    env.tick();
    EXPECT_EQ(forwarder.pull(4), b.ownBlock);
    EXPECT_EQ(b.kinds.size(), 1u);
}

TEST(GraphTest, DelayRingSizesAndReads) {
    Environment env;
    struct {
        int32_t maxDelay;
        int32_t ring;
    } sizes[] = {{0, 256}, {1, 512}, {1000, 2048}};
    for (auto s : sizes) EXPECT_EQ(wave::Delay(&env, s.maxDelay).ringSize(), s.ring) << s.maxDelay;

    wave::Delay line(&env, 100);
    float block[64], out[64];
    for (int i = 0; i < 64; ++i) block[i] = static_cast<float>(i + 1);
    line.write(block, 64);
    line.read(0, out, 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], block[i]);
    // The start lies in the unwritten part of the ring: zeros.
    line.read(64, out, 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 0.0f);
    // Straddling the write start: the wrapped part is the written block.
    line.read(10, out, 64);
    for (int i = 0; i < 54; ++i) EXPECT_EQ(out[i + 10], block[i]) << i;

    line.setMaxDelay(100); // same maximum keeps the contents
    line.read(0, out, 64);
    EXPECT_EQ(out[63], 64.0f);
    line.setMaxDelay(300);
    EXPECT_EQ(line.ringSize(), 1024);
    EXPECT_EQ(line.filled, 0);
    line.read(0, out, 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 0.0f);
}

// An exact ring holds maxDelay + the block size and nothing more; every read
// within that reach returns what a power-of-two ring returns, through
// wrap-arounds, the filling phase, clears and a new maximum.
TEST(GraphTest, ExactDelayRingsReadAsPowerOfTwoRings) {
    Environment env;
    const int32_t block = env.maxBlockSize();
    for (const int32_t maxDelay : {1, 300, 1000, 1792}) {
        SCOPED_TRACE(maxDelay);
        wave::Delay exact(&env, maxDelay, true), rounded(&env, maxDelay);
        EXPECT_EQ(exact.ringSize(), maxDelay + block);
        std::mt19937 g{uint32_t(maxDelay)};
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::vector<float> x(static_cast<size_t>(block)), a(x.size()), b(x.size()), delays(x.size());
        float stateA = 0.0f, stateB = 0.0f;
        for (int step = 0; step < 200; ++step) {
            if (step == 120) {
                exact.clear();
                rounded.clear();
            }
            const int32_t n = 1 + int32_t(g() % uint32_t(block));
            for (int32_t i = 0; i < n; ++i) x[size_t(i)] = sample(g);
            exact.write(x.data(), n);
            rounded.write(x.data(), n);
            const int32_t d = int32_t(g() % uint32_t(maxDelay + 1));
            exact.read(d, a.data(), n);
            rounded.read(d, b.data(), n);
            ASSERT_EQ(a, b) << "step " << step << ", delay " << d;
            for (int32_t i = 0; i < n; ++i)
                delays[size_t(i)] = std::uniform_real_distribution<float>(0.0f, float(maxDelay))(g);
            exact.readInterpolated(delays.data(), a.data(), n);
            rounded.readInterpolated(delays.data(), b.data(), n);
            ASSERT_EQ(a, b) << "interpolated, step " << step;
            exact.readAllpass(delays.data(), a.data(), &stateA, n);
            rounded.readAllpass(delays.data(), b.data(), &stateB, n);
            ASSERT_EQ(a, b) << "allpass, step " << step;
        }
    }
    // A new maximum sizes the ring exactly again and starts it empty.
    wave::Delay line(&env, 100, true);
    float ones[16], out[16];
    std::fill(ones, ones + 16, 1.0f);
    line.write(ones, 16);
    line.setMaxDelay(700);
    EXPECT_EQ(line.ringSize(), 700 + block);
    line.read(0, out, 16);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(GraphTest, DelayFractionalReads) {
    Environment env;
    wave::Delay line(&env, 16);
    float ramp[32], out[32], delays[32];
    for (int i = 0; i < 32; ++i) ramp[i] = static_cast<float>(i);
    line.write(ramp, 32);

    // Allpass with delay 0 passes the current input (coefficient 0).
    float state = 5.0f;
    for (float& d : delays) d = 0.0f;
    line.readAllpass(delays, out, &state, 32);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], ramp[i]);
    EXPECT_EQ(state, 31.0f);

    // Linear interpolation on a ramp is exact; reads before the first
    // written sample see the zero history.
    for (float& d : delays) d = 2.5f;
    line.readInterpolated(delays, out, 32);
    for (int i = 3; i < 32; ++i) EXPECT_FLOAT_EQ(out[i], static_cast<float>(i) - 2.5f) << i;
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);

    // An allpass delay of 1.618 or more takes the integer part plus a
    // fraction in [0.618, 1.618): D = 2 reads one sample further back with
    // f = 1, so the output is the input delayed by 2 once settled.
    for (float& d : delays) d = 2.0f;
    state = 0.0f;
    line.readAllpass(delays, out, &state, 32);
    for (int i = 3; i < 32; ++i) EXPECT_FLOAT_EQ(out[i], static_cast<float>(i - 2)) << i;

    // A NaN delay reads as no delay; a huge one stays inside the ring.
    delays[0] = std::numeric_limits<float>::quiet_NaN();
    delays[1] = 1e30f;
    line.readInterpolated(delays, out, 2);
    EXPECT_EQ(out[0], 30.0f);
    EXPECT_TRUE(std::isfinite(out[1]));
}

TEST(GraphTest, DelayFilterStartsFromSilenceAfterAGapOrReset) {
    Environment env;
    std::vector<float> host(16384);
    for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<float>(i + 1);
    wave::Input input(&env);
    input.data = host.data();
    wave::DelayFilter delay(&env, 50);
    delay.input = &input;
    delay.line.delay = 40;

    auto slice = [&](int32_t n, bool pull) -> BasicBlock<float>* {
        env.tick();
        BasicBlock<float>* b = pull ? delay.pull(n) : nullptr;
        if (!pull) input.pull(n);
        env.advance(n, 0);
        return b;
    };
    BasicBlock<float>* b = slice(64, true);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(b->data[i], 0.0f);
    EXPECT_EQ(b->data[40], 1.0f);
    b = slice(64, true);
    EXPECT_EQ(b->data[0], 25.0f); // continuous across slices

    slice(64, false); // the filter misses a slice
    b = slice(64, true);
    EXPECT_EQ(b->data[39], 0.0f);
    EXPECT_EQ(b->data[40], 193.0f);

    env.reset(0);
    b = slice(64, true);
    EXPECT_EQ(b->data[39], 0.0f);
    EXPECT_EQ(b->data[40], 257.0f);

    // Slices of every length run the 512-sample ring round many times; the
    // output stays the input delayed by 40 samples.
    uint64_t produced = 320;
    for (int s = 0; s < 60; ++s) {
        const int32_t n = 1 + (s * 97) % 256;
        b = slice(n, true);
        for (int32_t i = 0; i < n; ++i) {
            const int64_t source = static_cast<int64_t>(produced) + i - 40;
            ASSERT_EQ(b->data[i], source >= 256 ? host[static_cast<size_t>(source)] : 0.0f) << s << " " << i;
        }
        produced += static_cast<uint64_t>(n);
    }
    ASSERT_LT(produced, host.size());
}

// A scheduled delay that nobody pulls moves its line on unread; a pull later
// in the tick (a consumer scheduled after it, or one after advance) still
// gets the delayed slice. Against a delay pulled in every slice, over random
// slice lengths and pull points, on a line of its own and on a ring.
TEST(GraphTest, ScheduledDelayReadsWhenPulledAfterItsRun) {
    for (const bool onRing : {false, true}) {
        SCOPED_TRACE(onRing);
        Environment env;
        std::vector<float> host(1 << 17);
        std::mt19937 g(5);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        for (float& v : host) v = sample(g);
        wave::Input input(&env);
        input.data = host.data();
        wave::DelayRing ring(&env);
        wave::DelayFilter scheduled(&env, onRing ? 0 : 700, true), reference(&env, 700, true);
        if (onRing) {
            scheduled.line.shareRing(&ring);
            scheduled.line.setMaxDelay(700);
        }
        scheduled.input = reference.input = &input;
        scheduled.line.delay = reference.line.delay = 650;
        scheduled.setPosition(2);
        Probe late(&env);
        late.input = &scheduled;
        late.setPosition(2);
        std::uniform_int_distribution<int32_t> length(1, 256), when(0, 3);
        std::vector<float> want;
        size_t used = 0;
        for (int s = 0; s < 600; ++s) {
            const int32_t n = length(g);
            // 0: pulled before advance, 1: by nobody, 2: by the later node, 3: after advance.
            const int32_t mode = when(g);
            late.setActive(mode == 2);
            env.tick();
            const BasicBlock<float>* r = reference.pull(n);
            want.assign(r->data, r->data + n);
            const BasicBlock<float>* got = mode == 0 ? scheduled.pull(n) : nullptr;
            env.advance(n, 0);
            if (mode == 2) got = late.current;
            if (mode == 3) got = scheduled.pull(n);
            used += size_t(n);
            if (!got) continue;
            ASSERT_TRUE(std::equal(want.begin(), want.end(), got->data)) << "slice " << s << ", mode " << mode;
        }
        ASSERT_LT(used, host.size());
    }
}

// Two side-chain style mixers (largest magnitude) of one noise input: mixers
// write whatever block they are given, on to a multiple of four.
struct TwinMaxMagnitudeMixers {
    TwinMaxMagnitudeMixers(Environment* env, std::mt19937& g, size_t length)
        : host(length), input(env), mixers{Mixer(env, 1), Mixer(env, 1)} {
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::generate(host.begin(), host.end(), [&] { return sample(g); });
        input.data = host.data();
        for (Mixer& m : mixers) {
            m.operation.set(Mixer::MaxMagnitude);
            m.setInput(0, &input);
        }
    }
    std::vector<float> host;
    wave::Input input;
    Mixer mixers[2];
};

// Two delays in series that hand on runs of their rings, the first with an
// input that produces straight into its ring, beside two that copy: random
// slice lengths (runs that wrap, lengths that are not multiples of four),
// pulls before and after advance or by nobody, delays and ring sizes changed
// while playing, and resets. Both stages read bit for bit the same, and both
// kinds of block and of write come by.
TEST(GraphTest, DelaysUsingTheirRingsInPlacePlayAsDelaysThatCopy) {
    std::mt19937 g(11);
    Environment env;
    TwinMaxMagnitudeMixers feed(&env, g, 1 << 18);
    std::vector<float>& host = feed.host;
    Mixer(&mixers)[2] = feed.mixers;
    // Odd exact rings, so that runs start at any offset.
    wave::DelayFilter copies[2] = {{&env, 701, true}, {&env, 333, true}};
    wave::DelayFilter inPlace[2] = {{&env, 701, true}, {&env, 333, true}};
    copies[0].input = &mixers[0];
    inPlace[0].input = &mixers[1];
    copies[1].input = &copies[0];
    inPlace[1].input = &inPlace[0];
    for (wave::DelayFilter* d : {&copies[0], &copies[1], &inPlace[0], &inPlace[1]}) d->setPosition(2);
    for (wave::DelayFilter& d : inPlace) d.handsOnRing = true;
    inPlace[0].inputWritesRing = true;
    Probe late[2] = {Probe(&env), Probe(&env)};
    late[0].input = &copies[1];
    late[1].input = &inPlace[1];
    for (Probe& p : late) p.setPosition(3);
    std::uniform_int_distribution<int32_t> length(1, 256), when(0, 3), delay(0, 701);
    int32_t borrowed = 0, copied = 0, placed = 0;
    size_t used = 0;
    for (int s = 0; s < 1500; ++s) {
        if (s % 97 == 40) {
            const int32_t d = delay(g);
            copies[0].line.delay = inPlace[0].line.delay = d;
            copies[1].line.delay = inPlace[1].line.delay = d % 334;
        }
        if (s == 700)
            for (wave::DelayFilter* d : {&copies[1], &inPlace[1]}) d->line.setMaxDelay(500);
        if (s % 331 == 200) env.reset(0);
        const int32_t n = length(g);
        // 0: pulled before advance, 1: by nobody, 2: by the later node, 3: after advance.
        const int32_t mode = when(g);
        for (Probe& p : late) p.setActive(mode == 2);
        env.tick();
        if (mode == 0)
            for (Probe& p : late) p.input->pull(n);
        env.advance(n, 0);
        if (mode == 3)
            for (Probe& p : late) p.input->pull(n);
        used += size_t(n);
        if (mixers[1].current != mixers[1].ownBlock) ++placed;
        if (mode == 1) continue;
        for (int stage = 0; stage < 2; ++stage) {
            const BasicBlock<float>* want = copies[stage].current;
            const BasicBlock<float>* got = inPlace[stage].current;
            ASSERT_EQ(inPlace[stage].producedTick, env.tickCount);
            ASSERT_EQ(std::memcmp(want->data, got->data, size_t(n) * sizeof(float)), 0)
                << "slice " << s << ", mode " << mode << ", stage " << stage;
            (got == inPlace[stage].ownBlock ? copied : borrowed) += 1;
        }
    }
    ASSERT_LT(used, host.size());
    EXPECT_GT(borrowed, 1000);
    EXPECT_GT(copied, 0);
    EXPECT_GT(placed, 200);
    EXPECT_LT(placed, 1500);
}

// With a largest block that is not a multiple of four, a producer's writes
// on to the next multiple would reach the oldest samples of a ring sized for
// the longest delay and the largest block, which a read of that delay still
// needs: such slices take the copying write.
TEST(GraphTest, DelaysWritingInPlaceKeepTheLongestReadsSamples) {
    std::mt19937 g(5);
    Environment env;
    env.maxBlockSizeValue = 255;
    TwinMaxMagnitudeMixers feed(&env, g, 1 << 16);
    Mixer(&mixers)[2] = feed.mixers;
    wave::DelayFilter copies(&env, 701, true), inPlace(&env, 701, true);
    copies.input = &mixers[0];
    inPlace.input = &mixers[1];
    inPlace.inputWritesRing = true;
    for (wave::DelayFilter* d : {&copies, &inPlace}) d->line.delay = 701;
    int32_t placed = 0;
    size_t used = 0;
    for (int s = 0; s < 200; ++s) {
        // Slices at the largest block and just under it, and short ones.
        const int32_t n = s % 3 == 0 ? 255 : s % 3 == 1 ? 253 : 250;
        env.tick();
        const BasicBlock<float>* want = copies.pull(n);
        const BasicBlock<float>* got = inPlace.pull(n);
        env.advance(n, 0);
        used += size_t(n);
        if (mixers[1].current != mixers[1].ownBlock) ++placed;
        ASSERT_EQ(std::memcmp(want->data, got->data, size_t(n) * sizeof(float)), 0) << "slice " << s;
    }
    ASSERT_LT(used, feed.host.size());
    EXPECT_GT(placed, 0);
}

TEST(GraphTest, SampleHistoryKeepsTheNewestContiguous) {
    Environment env;
    SampleHistory h(&env, 4);
    const float a[] = {1, 2}, b[] = {3, 4}, c[] = {5, 6}, d[] = {7, 8};
    h.push(a, 2);
    EXPECT_EQ(std::vector<float>(h.newest(4), h.newest(4) + 4), (std::vector<float>{0, 0, 1, 2}));
    h.push(b, 2);
    h.push(c, 2);
    EXPECT_EQ(std::vector<float>(h.newest(4), h.newest(4) + 4), (std::vector<float>{3, 4, 5, 6}));
    h.push(d, 2);
    EXPECT_EQ(std::vector<float>(h.newest(4), h.newest(4) + 4), (std::vector<float>{5, 6, 7, 8}));
    // Longest allowed push: length + 3 samples.
    const float e[] = {9, 10, 11, 12, 13, 14, 15};
    h.push(e, 7);
    EXPECT_EQ(std::vector<float>(h.newest(4), h.newest(4) + 4), (std::vector<float>{12, 13, 14, 15}));
    EXPECT_EQ(*h.newest(1), 15.0f);
}

// A graph of every node kind, run for 10,000 slices of varying length with
// ramps retargeted and nodes toggled between slices.
TEST(GraphTest, RealTimeSlicesNeitherAllocateNorLock) {
    Environment env;
    env.setSampleRate(48000.0f);
    std::vector<float> host(256, 0.25f);
    wave::Input in(&env);
    VolumeFilter vol(&env);
    vol.input = &in;
    Mixer mix(&env);
    mix.addInput(&vol, 1.0f);
    mix.addInput(&in, 0.5f);
    Mixer maxMix(&env);
    maxMix.operation.set(Mixer::HeldRatio);
    maxMix.addInput(&mix, 1.0f);
    maxMix.addInput(&in, 1.0f);
    Router router(&env);
    router.entries[0]->source = &mix;
    router.entries[1]->source = &maxMix;
    LevelPanConverter levelPan(&env);
    MidSideConverter ms(&env);
    ms.inputs[0] = &router;
    ms.inputs[1] = levelPan.output(1);
    ms.conversion.set(MidSideConverter::ToMidSide);
    wave::DelayFilter delay(&env, 300);
    delay.input = ms.output(0);
    Recorder meter(&env, "meter");
    meter.setPosition(0);
    Recorder side(&env, "side");
    side.setPosition(1);
    meter.record = side.record = false;

    testsupport::AllocationScope allocations;
    const unsigned long long locks = threadLockCount();
    for (int s = 0; s < 10000; ++s) {
        const int32_t n = 1 + (s * 37) % 256;
        in.data = host.data();
        in.remaining = n;
        env.tick();
        delay.pull(n);
        ms.output(1)->pull(n);
        levelPan.output(0)->pull(n);
        env.advance(n, 0);
        // Between slices: retarget ramps, reroute, toggle nodes.
        vol.gain.assign(static_cast<float>(s % 7) / 6.0f);
        mix.slot(1).gain.assign(static_cast<float>(s % 3) * 0.25f);
        levelPan.pan.assign(static_cast<float>(s % 5) * 0.5f - 1.0f);
        if (s % 50 == 0) router.route.set((s / 50) % 3);
        if (s % 17 == 0) side.setActive(!side.active);
        if (s % 23 == 0) meter.setPosition(meter.position == 0 ? 2 : 0);
        if (s % 101 == 0) delay.line.delay = s % 300;
        if (s % 997 == 0) env.reset(s % 4);
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(threadLockCount(), locks);
    EXPECT_TRUE(std::isfinite(delay.current->data[0]));
}

} // namespace
