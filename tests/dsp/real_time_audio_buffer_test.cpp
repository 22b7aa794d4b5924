#include "dsp/fourier/real_time_audio_buffer.h"

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/alloc_counter.h"

namespace {

// Ramps whose value encodes the running sample index, one per producer.
class HistoryRamp : public wave::Producer {
public:
    HistoryRamp(wave::Environment* env, float offset) : wave::Producer(env), next(offset) {}
    void produce(wave::BasicBlock<float>* block, int32_t n, int32_t) override {
        for (int32_t i = 0; i < n; ++i) block->data[i] = next++;
    }
    float next;
};

struct HistoryRig {
    explicit HistoryRig(int channels, float rate = 48000.0f, int frames = 36) {
        env.setSampleRate(rate);
        buffer = std::make_unique<RealTimeAudioBuffer>(&env);
        buffer->initialize(channels, 256, frames);
        for (int m = 0; m < 3; ++m)
            for (int c = 0; c < channels; ++c) {
                ramps.push_back(std::make_unique<HistoryRamp>(&env, float(1000000 * (m * channels + c + 1))));
                buffer->measurements[size_t(m)]->inputs[size_t(c)] = ramps.back().get();
            }
    }
    void slice(int n) {
        env.tick();
        env.advance(n);
    }
    int frames() const { return int(buffer->buffers.size()) / (3 * buffer->channels); }
    wave::Environment env;
    std::vector<std::unique_ptr<HistoryRamp>> ramps;
    std::unique_ptr<RealTimeAudioBuffer> buffer;
};

// A reader on another thread receives every frame of every channel in
// order. The test's audio thread never runs more than 24 frames ahead of
// the reader, as the product's readers do at 100 ms per lock.
TEST(RealTimeAudioBuffer, ReaderThreadGetsEveryFrameInOrder) {
    HistoryRig rig(2);
    const int totalFrames = 3000;
    std::atomic<int> consumed{0};
    std::atomic<bool> failed{false};
    std::thread reader([&] {
        std::vector<float> expected(6);
        for (int m = 0; m < 3; ++m)
            for (int c = 0; c < 2; ++c) expected[size_t(m * 2 + c)] = float(1000000 * (m * 2 + c + 1));
        while (consumed.load() < totalFrames && !failed.load()) {
            int got = 0;
            for (int m = 0; m < 3; ++m) {
                IAudioSource* src = rig.buffer->measurements[size_t(m)].get();
                src->lock();
                got = src->blockCount();
                for (int k = 0; k < src->blockCount(); ++k)
                    for (int c = 0; c < src->channelCount(); ++c) {
                        const float* b = src->block(k, c);
                        float& e = expected[size_t(m * 2 + c)];
                        for (int i = 0; i < src->blockLength(); ++i, e += 1.0f)
                            if (b[i] != e) failed.store(true);
                    }
            }
            for (int m = 2; m >= 0; --m) rig.buffer->measurements[size_t(m)]->unlock();
            consumed.fetch_add(got);
            if (got == 0) std::this_thread::yield();
        }
    });
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> len(1, 256);
    long produced = 0;
    {
        testsupport::AllocationScope allocations;
        while (produced < long(totalFrames) * 256 && !failed.load()) {
            while (produced / 256 - consumed.load() > 24 && !failed.load()) std::this_thread::yield();
            const int n = int(std::min<long>(len(rng), long(totalFrames) * 256 - produced));
            rig.slice(n);
            produced += n;
        }
        EXPECT_EQ(allocations.count(), 0u);
    }
    reader.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(consumed.load(), totalFrames);
    EXPECT_FALSE(rig.buffer->overflow.load());
}

TEST(RealTimeAudioBuffer, FramesFollowTheRate) {
    struct Case {
        float rate;
        int frames;
    };
    for (const Case& c :
         std::vector<Case>{{48000.0f, 36}, {96000.0f, 36}, {192000.0f, 72}, {768000.0f, 288}, {1536000.0f, 288}}) {
        HistoryRig rig(1, c.rate);
        EXPECT_EQ(rig.frames(), c.frames) << c.rate;
    }
    // A rate increase adds frames at the next reset; frames are never removed.
    HistoryRig rig(1, 48000.0f);
    rig.env.setSampleRate(192000.0f);
    EXPECT_EQ(rig.frames(), 72);
    rig.env.setSampleRate(48000.0f);
    EXPECT_EQ(rig.frames(), 72);
}

// Without a reader recording stops; the next lock sees nothing, the one
// after it the audio recorded since. An unconnected channel records zeros.
TEST(RealTimeAudioBuffer, OverflowDropsStaleAudioAndResumes) {
    HistoryRig rig(2, 48000.0f, 4);
    rig.buffer->measurements[1]->inputs[1] = nullptr;
    for (int i = 0; i < 40; ++i) rig.slice(256);
    EXPECT_TRUE(rig.buffer->overflow.load());
    IAudioSource* src = rig.buffer->measurements[0].get();
    src->lock();
    EXPECT_EQ(src->blockCount(), 0);
    src->unlock();
    rig.slice(200);
    rig.slice(100);
    src->lock();
    ASSERT_EQ(src->blockCount(), 1);
    // Recording resumed with the slices after the first lock.
    const float start = rig.ramps[0]->next - 300.0f;
    EXPECT_EQ(src->block(0, 0)[0], start);
    EXPECT_EQ(src->block(0, 0)[255], start + 255.0f);
    IAudioSource* second = rig.buffer->measurements[1].get();
    EXPECT_EQ(second->block(0, 1)[7], 0.0f);
    EXPECT_NE(second->block(0, 0)[7], 0.0f);
    src->unlock();
}

// With keepOldest off the audio thread reuses the oldest unread frames, so a
// late reader gets the newest audio.
TEST(RealTimeAudioBuffer, ReusesOldestFramesWhenNotKeepingThem) {
    HistoryRig rig(1, 48000.0f, 4);
    rig.buffer->keepOldest.set(false);
    for (int i = 0; i < 40; ++i) rig.slice(256);
    IAudioSource* src = rig.buffer->measurements[0].get();
    src->lock();
    ASSERT_GT(src->blockCount(), 0);
    const int last = src->blockCount() - 1;
    EXPECT_EQ(src->block(last, 0)[255], rig.ramps[0]->next - 1.0f);
    for (int k = 1; k < src->blockCount(); ++k) EXPECT_EQ(src->block(k, 0)[0], src->block(k - 1, 0)[0] + 256.0f);
    src->unlock();
}

// Disabling every measurement makes the buffer inactive: nothing is recorded.
TEST(RealTimeAudioBuffer, DisabledMeasurementsStopRecording) {
    HistoryRig rig(1);
    for (auto& m : rig.buffer->measurements) m->enabled.set(false);
    EXPECT_FALSE(rig.buffer->active);
    for (int i = 0; i < 4; ++i) rig.slice(256);
    IAudioSource* src = rig.buffer->measurements[0].get();
    src->lock();
    EXPECT_EQ(src->blockCount(), 0);
    src->unlock();
    rig.buffer->measurements[2]->enabled.set(true);
    EXPECT_TRUE(rig.buffer->active);
    rig.slice(256);
    src->lock();
    EXPECT_EQ(src->blockCount(), 1);
    src->unlock();
}

// A second initialize with a larger block or more channels rebuilds every
// frame to the new sizes: the audio thread then writes whole new blocks and
// readers see only audio recorded after it.
TEST(RealTimeAudioBuffer, SecondInitializeRebuildsToNewSizes) {
    HistoryRig rig(1, 48000.0f, 4);
    rig.slice(64);
    rig.buffer->initialize(2, 1024, 4);
    EXPECT_EQ(rig.buffer->measurements.size(), 3u);
    EXPECT_EQ(rig.frames(), 4);
    for (int m = 0; m < 3; ++m) {
        ASSERT_EQ(rig.buffer->measurements[size_t(m)]->inputs.size(), 2u);
        rig.buffer->measurements[size_t(m)]->inputs[1] = rig.ramps[size_t(m)].get();
    }
    for (int i = 0; i < 4; ++i) rig.slice(256);
    IAudioSource* src = rig.buffer->measurements[0].get();
    src->lock();
    ASSERT_EQ(src->blockCount(), 1);
    EXPECT_EQ(src->blockLength(), 1024);
    EXPECT_EQ(src->channelCount(), 2);
    const float first = rig.ramps[0]->next - 1024.0f;
    EXPECT_EQ(src->block(0, 0)[0], first);
    EXPECT_EQ(src->block(0, 0)[1023], first + 1023.0f);
    EXPECT_EQ(src->block(0, 1)[1023], first + 1023.0f);
    src->unlock();
}

} // namespace
