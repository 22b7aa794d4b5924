// Delay lines and the contiguous sample history.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/wave/graph.h"

namespace wave {

class DelayRing;

class AbstractDelay {
public:
    // The n samples that end `delay` samples before the write position.
    virtual void read(int32_t delay, float* out, int32_t n) = 0;
    // Per-sample fractional delays, linear interpolation.
    virtual void readInterpolated(const float* delays, float* out, int32_t n) = 0;
    // Per-sample fractional delays, first-order allpass interpolation;
    // *state carries the previous output between calls.
    virtual void readAllpass(const float* delays, float* out, float* state, int32_t n) = 0;
    virtual ~AbstractDelay() = default;
};

// A power-of-two ring of at least maxDelay + the maximum block size samples,
// or with exactRing exactly that many: long latency lines would otherwise
// carry up to as much again in rounding.
//
// A line that joined a DelayRing keeps no samples of its own: it reads the
// ring, which all lines of one input share, and keeps only its own start.
// It reaches the largest delay any line of the ring was sized for (maxDelay)
// and reads exactly what a line of its own would (read() only).
class Delay : public AbstractDelay, public DynamicMaxBlockSizeListener, public Component {
public:
    Delay(Environment* env, int32_t maxDelay, bool exactRing = false);
    ~Delay() override;
    Delay(const Delay&) = delete;
    Delay& operator=(const Delay&) = delete;

    // Sizes the line for delays up to m and starts it from silence (a line
    // of a ring: only when m differs from the delay it was last sized for).
    void setMaxDelay(int32_t m);
    // From now on reads `shared`, or with null keeps its own samples again
    // (exact lines only; allocates: not on the audio thread). keepOwn keeps
    // storage for a line of its own, which leaveRingKeepingSamples needs.
    void shareRing(DelayRing* shared, bool keepOwn = false);
    // Audio thread, for a line that kept its own storage: leaves the ring and
    // from now on keeps its own samples, starting with those it read there.
    void leaveRingKeepingSamples();
    void write(const float* samples, int32_t n);
    void clear();
    void read(int32_t d, float* out, int32_t n) override;
    void readInterpolated(const float* delays, float* out, int32_t n) override;
    void readAllpass(const float* delays, float* out, float* state, int32_t n) override;
    // Where read(d, out, n) would copy from, when it copies one run of the
    // line's own ring whole; null otherwise.
    const float* readableInPlace(int32_t d, int32_t n) const;
    // Where write(samples, n) would copy to, when that is one run of the
    // line's own ring; null otherwise. wrote(n) then does the rest of the
    // write.
    float* writableInPlace(int32_t n) const;
    void wrote(int32_t n);
    void maxBlockSizeChanged() override;

    int32_t ringSize() const;

    BasicBlock<float> ring;
    int32_t delay = 0;
    int32_t mask = 0;
    int32_t maxDelay = 0;
    // The delay this line was sized for: maxDelay, or less in a ring whose
    // other lines reach further.
    int32_t sizedFor = 0;
    int32_t filled = 0;
    int32_t writePos = 0;
    const bool exactRing;
    DelayRing* sharedRing = nullptr;
    bool keepsOwnRing = false;

private:
    int32_t sizeFor(int32_t m) const;
    // Position x of the ring's circle (x may be negative or past the end).
    int32_t wrap(int64_t x) const {
        if (!exactRing) return static_cast<int32_t>(x & mask);
        const int64_t r = x % ring.size;
        return static_cast<int32_t>(r < 0 ? r + ring.size : r);
    }
};

// The samples of one input that several exact lines delay by different
// amounts. Each slice's samples are written once, by the first line that
// runs in it; the ring holds the largest delay its lines were sized for and
// a block. Every line of a ring must read the same input.
class DelayRing : public Component {
public:
    explicit DelayRing(Environment* env) : Component(env) {}
    ~DelayRing();
    DelayRing(const DelayRing&) = delete;
    DelayRing& operator=(const DelayRing&) = delete;

    // This slice's n samples, unless a line already wrote them.
    void write(const float* samples, int32_t n);
    // Sizes the ring for its lines, keeping the newest samples in order
    // (allocates when the size changes).
    void fit();
    int32_t size() const { return samples.size; }

    AlignedBuffer<float> samples;
    std::vector<Delay*> lines;
    int32_t writePos = 0;
    // Samples written since the storage began, up to its size.
    int32_t kept = 0;
    uint64_t writtenClock = 0;
    uint32_t writtenTick = 0;
    bool anyWritten = false;
};

class DelayFilterBase : public FilterBase {
public:
    DelayFilterBase(Environment* env, int32_t maxDelay = 0, bool exactRing = false)
        : FilterBase(env), line(env, maxDelay, exactRing) {}
    virtual void filter(float* out, int32_t n) = 0;

    Delay line;
    int32_t mode = 0;
    uint64_t lastEnd = 0;
};

// Its input delayed by line.delay samples; starts from silence after a
// producer reset or a slice in which it did not run. Run by advance because
// nobody pulled it, it only writes its input: most such delays (the latency
// delays of taps that are off) are never read, and a pull later in the tick
// reads the line then.
class DelayFilter : public DelayFilterBase {
public:
    using DelayFilterBase::DelayFilterBase;
    void produce(BasicBlock<float>* block, int32_t n, int32_t kind) override;
    void filter(float* out, int32_t n) override { line.read(line.delay, out, n); }

    // Set where every consumer only reads the block it pulls: the output may
    // then be handed on as a run of the ring itself, not copied out of it.
    bool handsOnRing = false;
    // Set where the input writes any block it is given (and nothing else
    // reads it before this delay): it then produces straight into the ring.
    bool inputWritesRing = false;

private:
    // A block that borrows the ring's storage.
    struct RingRun : BasicBlock<float> {
        ~RingRun() override { data = nullptr; }
    };
    RingRun ringRun;
    RingRun ringPlace;
    // The line holds the input of tick writtenTick, whose read is owed.
    bool readOwed = false;
    uint32_t writtenTick = 0;
};

} // namespace wave

// Keeps the newest `length` samples of a stream readable as one contiguous
// run: every sample is written at its place and again one length further on.
class SampleHistory {
public:
    SampleHistory(wave::Environment* env, int32_t length);
    SampleHistory(const SampleHistory&) = delete;
    SampleHistory& operator=(const SampleHistory&) = delete;

    // n must not exceed length + 3.
    void push(const float* samples, int32_t n);
    // The newest k samples (k <= length), oldest first.
    const float* newest(int32_t k) const { return base + writeOffset + length - k; }

    wave::Environment* environment;
    wave::BasicBlock<float> buffer;
    float* base;
    int32_t writeOffset;
    int32_t length;
};
