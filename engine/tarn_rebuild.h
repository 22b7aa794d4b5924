// Rebuilds that a parameter event asks for inside a block (Processing Mode,
// Processing Resolution, the spectral flag) run on a builder thread, so that
// no block waits for kernels, grids and delay lines to be made.
//
// Threading model
// - Audio thread: the block that asks keeps its graph untouched and plays the
//   dry path for its remaining slices; after the block it lends the graph to
//   the builder (handOff: one atomic store). While the graph is lent, every
//   block is the input delayed by the latency the graph had, the environment
//   and the parameter queue are left alone, and nothing allocates. At the
//   start of a block after the builder has finished, the audio thread takes
//   the graph back: pointer swaps and an environment reset.
// - Builder thread: polls for a hand-off, applies the change with the graph
//   to itself (the synchronous rebuild), sizes the next dry lines and frees
//   the ones retired at the previous take-back.
// - Main thread: creates the builder once the processor is hosted and destroys
//   it (waiting for a running rebuild); a rate change there waits for a
//   rebuild in flight before it touches the graph.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/aligned_buffer.h"
#include "dsp/wave/delay.h"

// Every channel's input delayed by a chosen latency, up to a fixed capacity.
class DryDelayLines {
public:
    DryDelayLines(wave::Environment* env, int32_t channels, int32_t capacity);
    DryDelayLines(const DryDelayLines&) = delete;
    DryDelayLines& operator=(const DryDelayLines&) = delete;

    bool holds(int32_t latency) const { return latency <= capacity; }
    // n is at most the environment's maximum block size; null input is silence.
    void write(int32_t channel, const float* input, int32_t n);
    // The n samples written last, `latency` samples late, in the channel's
    // own block (valid until its next read).
    const float* read(int32_t channel, int32_t latency, int32_t n);
    void clear();

    const int32_t capacity;
    const int32_t blockSize;

private:
    std::vector<std::unique_ptr<wave::Delay>> lines;
    AlignedBuffer<float> zeros;
    AlignedBuffer<float> outputs;
};

// The builder thread and the hand-off counters.
class GraphRebuilder {
public:
    // job runs on the builder thread once per hand-off.
    explicit GraphRebuilder(std::function<void()> job);
    ~GraphRebuilder();
    GraphRebuilder(const GraphRebuilder&) = delete;
    GraphRebuilder& operator=(const GraphRebuilder&) = delete;

    // Audio thread: the builder takes over. Never blocks or allocates.
    void handOff() { handed.fetch_add(1, std::memory_order_release); }
    // Whether the job of the last hand-off has finished.
    bool finished() const { return done.load(std::memory_order_acquire) == handed.load(std::memory_order_relaxed); }
    // Not on the audio thread: waits until finished.
    void waitFinished() const;
    // Ends the thread after a job in progress; a job not started is dropped.
    void stop();

private:
    void run();

    std::function<void()> job;
    std::atomic<uint32_t> handed{0};
    std::atomic<uint32_t> done{0};
    std::atomic<bool> stopping{false};
    std::mutex sleepMutex;
    std::condition_variable sleeper;
    std::thread thread;
};
