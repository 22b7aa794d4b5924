// Lines that share a ring read exactly what lines of their own read.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dsp/wave/delay.h"
#include "support/alloc_counter.h"

namespace {

// Three lines of one input on a ring, each beside a line of its own fed the
// same way: random slice lengths and delays, lines that sit out slices (and
// so start again from silence, as a delay node does), and a line sized anew
// while the others keep playing. Every read must match bit for bit.
TEST(DelayRingTest, SharedLinesReadAsLinesOfTheirOwn) {
    wave::Environment env;
    const int32_t block = env.maxBlockSize();
    wave::DelayRing ring(&env);
    const int32_t sizes[3] = {300, 1000, 40};
    std::vector<std::unique_ptr<wave::Delay>> shared, own;
    for (int32_t size : sizes) {
        shared.push_back(std::make_unique<wave::Delay>(&env, 0, true));
        shared.back()->shareRing(&ring);
        shared.back()->setMaxDelay(size);
        own.push_back(std::make_unique<wave::Delay>(&env, size, true));
    }
    // The ring holds the longest line and a block; every line reaches that far.
    EXPECT_EQ(ring.size(), 1000 + block);
    for (const auto& line : shared) {
        EXPECT_EQ(line->maxDelay, 1000);
        EXPECT_EQ(line->ringSize(), line->maxDelay + block);
    }

    std::mt19937 g(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(block)), a(x.size()), b(x.size());
    bool ranBefore[3] = {true, true, true};
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        if (step == 150) {
            // The longest line is sized anew: it starts from silence, the others keep their samples.
            shared[1]->setMaxDelay(600);
            own[1]->setMaxDelay(600);
            EXPECT_EQ(ring.size(), 600 + block);
        }
        if (step == 250) {
            shared[2]->setMaxDelay(1500);
            own[2]->setMaxDelay(1500);
            EXPECT_EQ(shared[0]->maxDelay, 1500);
        }
        env.tick();
        const int32_t n = 1 + int32_t(g() % uint32_t(block));
        for (int32_t i = 0; i < n; ++i) x[size_t(i)] = sample(g);
        for (size_t k = 0; k < 3; ++k) {
            // Line 0 always runs; the others sit out about one slice in five.
            const bool runs = k == 0 || g() % 5 != 0;
            if (runs && !ranBefore[k]) {
                shared[k]->clear();
                own[k]->clear();
            }
            ranBefore[k] = runs;
            if (!runs) continue;
            shared[k]->write(x.data(), n);
            own[k]->write(x.data(), n);
            const int32_t d = int32_t(g() % uint32_t(own[k]->maxDelay + 1));
            shared[k]->read(d, a.data(), n);
            own[k]->read(d, b.data(), n);
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + n, b.begin())) << "line " << k << ", delay " << d;
        }
        env.clock += uint64_t(n);
    }

    // A line that leaves the ring keeps its own samples again, sized as before.
    shared[0]->shareRing(nullptr);
    EXPECT_EQ(shared[0]->ringSize(), 300 + block);
    EXPECT_EQ(ring.lines.size(), 2u);
}

// A line that kept its own storage leaves the ring on the audio thread with
// the samples it read there: while filling, once full, and after it was
// sized anew; the ring's other line writes on alone. It then reads as
// its twin of its own, allocating nothing.
TEST(DelayRingTest, ALineLeavingWithItsSamplesReadsAsALineOfItsOwn) {
    const int32_t leaveAt[] = {3, 5, 40, 70};
    for (const int32_t leaveStep : leaveAt) {
        SCOPED_TRACE(leaveStep);
        wave::Environment env;
        const int32_t block = env.maxBlockSize();
        wave::DelayRing ring(&env);
        wave::Delay other(&env, 0, true), shared(&env, 700, true), own(&env, 700, true);
        other.shareRing(&ring);
        other.setMaxDelay(2000);
        shared.shareRing(&ring, true);
        std::mt19937 g{uint32_t(leaveStep)};
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::vector<float> x(static_cast<size_t>(block)), a(x.size()), b(x.size());
        for (int step = 0; step < 100; ++step) {
            SCOPED_TRACE(step);
            if (step == 60) {
                shared.setMaxDelay(900);
                own.setMaxDelay(900);
            }
            env.tick();
            const int32_t n = 1 + int32_t(g() % uint32_t(block));
            for (int32_t i = 0; i < n; ++i) x[size_t(i)] = sample(g);
            if (step == leaveStep) {
                testsupport::AllocationScope scope;
                shared.leaveRingKeepingSamples();
                EXPECT_EQ(scope.count(), 0u);
                EXPECT_EQ(shared.sharedRing, nullptr);
                EXPECT_EQ(ring.lines.size(), 1u);
            }
            other.write(x.data(), n);
            shared.write(x.data(), n);
            own.write(x.data(), n);
            const int32_t d = int32_t(g() % uint32_t(own.maxDelay + 1));
            shared.read(d, a.data(), n);
            own.read(d, b.data(), n);
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + n, b.begin())) << "delay " << d;
            env.clock += uint64_t(n);
        }
    }
}

} // namespace
