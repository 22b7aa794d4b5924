/*
 * Delays sample streams through ring buffers. A Delay writes each block at its write position and
 * reads at a distance behind it, as whole samples, linearly interpolated or through an allpass; it
 * uses a ring of its own or a DelayRing that several lines with the same input share. The count of
 * samples written since the start, filled, decides what reads as silence, so a line is reset
 * without wiping its ring. DelayFilter drives a line: the block is written first, then read.
 * SampleHistory separately keeps the latest samples in one contiguous run.
 */
#include "dsp/wave/delay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/wave/sample_loops.h"

namespace wave {

namespace {
// Counts of zero or less copy nothing, so callers can pass the wrapped part of a block without
// testing it; the two areas may overlap.
void copySamples(float* dst, const float* src, int32_t n) {
    if (n > 0) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(float));
}

// A line's samples are touched once per trip round its ring, long after
// their last use, so they are mostly out of cache: asking for every cache
// line of a copy before it starts overlaps the fetches instead of waiting on
// them one after another. Write = 1 for lines about to be written.
template <int Write>
void fetchLines(const float* p, int32_t n) {
    constexpr int32_t kLineFloats = 16;
    for (int32_t i = 0; i < n; i += kLineFloats) __builtin_prefetch(p + i, Write, 3);
    // An unaligned run can touch one cache line more than the loop asks for. Starting 8 floats
    // into a line with n = 25, the loop asks at floats 8 and 24, while the last sample lies at 32,
    // in a third line.
    if (n > 0) __builtin_prefetch(p + n - 1, Write, 3);
}

// Keeps a per-sample delay convertible to an integer: NaN and values outside
// the ring would otherwise make the conversion undefined. Delays within the
// ring are unchanged.
float ringDelay(float d, int32_t size) { return d >= 0.0f ? std::min(d, static_cast<float>(size)) : 0.0f; }
} // namespace

Delay::Delay(Environment* env, int32_t maxDelayIn, bool exact)
    : Component(env), maxDelay(maxDelayIn), sizedFor(maxDelayIn), exactRing(exact) {
    ring.resize(sizeFor(maxDelay));
    // Usable as an index mask only where sizeFor gave a power of two, which an exact ring need not
    // be.
    mask = ring.size - 1;
    ring.data[0] = 0.0f;
    env->addBlockListener(this);
}

Delay::~Delay() {
    environment->removeBlockListener(this);
    if (sharedRing) {
        auto& lines = sharedRing->lines;
        // fit() walks this list and writes to each line in it, so a destroyed line must not stay
        // there.
        lines.erase(std::remove(lines.begin(), lines.end(), this), lines.end());
    }
}

int32_t Delay::ringSize() const { return sharedRing ? sharedRing->size() : ring.size; }

// Moves the line to another shared ring, or back to its own for null. Either way it starts from
// silence. The ring it leaves is not refitted here and keeps its size until its next fit().
void Delay::shareRing(DelayRing* shared, bool keepOwn) {
    if (sharedRing == shared || !exactRing) return;
    keepsOwnRing = keepOwn && shared;
    if (sharedRing) {
        // A line of its own again, sized as it was sized, from silence.
        auto& lines = sharedRing->lines;
        lines.erase(std::remove(lines.begin(), lines.end(), this), lines.end());
        sharedRing = nullptr;
        maxDelay = sizedFor;
        ring.resize(sizeFor(maxDelay));
        mask = ring.size - 1;
        clear();
    }
    if (!shared) return;
    // With keepsOwnRing the private ring stays allocated at full size, which lets
    // leaveRingKeepingSamples() return to it without allocating.
    ring.resize(keepsOwnRing ? sizeFor(sizedFor) : 0);
    mask = 0;
    writePos = 0;
    filled = 0;
    sharedRing = shared;
    shared->lines.push_back(this);
    shared->fit();
}

int32_t Delay::sizeFor(int32_t m) const {
    // A read at delay d after writing n samples reaches d + n back, so the ring holds the longest
    // delay plus the largest block. 1000 and 128 need 1128: an exact ring gets that, any other
    // 2048. The sum is taken in 64 bits so that it cannot overflow.
    const int64_t need = static_cast<int64_t>(m) + environment->maxBlockSize();
    if (exactRing) return static_cast<int32_t>(std::max<int64_t>(need, 1));
    int64_t s = 1;
    while (s < need) s <<= 1;
    return static_cast<int32_t>(s);
}

void Delay::setMaxDelay(int32_t m) {
    if (sharedRing) {
        // Compared with sizedFor because fit() sets maxDelay to what the shared ring offers, which
        // can be more than this line asked for.
        if (m == sizedFor) return;
        sizedFor = m;
        if (keepsOwnRing) ring.resize(sizeFor(m));
        sharedRing->fit();
        filled = 0;
        delay = std::min(delay, m);
        return;
    }
    if (m == maxDelay) return;
    maxDelay = sizedFor = m;
    ring.resize(sizeFor(m));
    mask = ring.size - 1;
    writePos = 0;
    filled = 0;
    delay = std::min(delay, m);
    ring.data[0] = 0.0f;
}

void Delay::maxBlockSizeChanged() {
    if (sharedRing) {
        if (keepsOwnRing) ring.resize(sizeFor(sizedFor));
        sharedRing->fit();
        filled = 0;
        return;
    }
    ring.resize(sizeFor(maxDelay));
    mask = ring.size - 1;
    clear();
}

// Takes the same time for any ring size: with filled at 0 the old samples count as unwritten. In a
// shared ring, the other lines keep their sound.
void Delay::clear() {
    if (sharedRing) {
        filled = 0;
        return;
    }
    writePos = 0;
    filled = 0;
    ring.data[0] = 0.0f;
}

void Delay::leaveRingKeepingSamples() {
    if (!sharedRing || !keepsOwnRing) return;
    // A line of its own that wrote `keep` samples since it started holds
    // them from its start, oldest first; a full one reads the same wherever
    // its write position is.
    const int32_t size = ring.size;
    const int32_t keep = std::min(filled, size);
    // Has to run while sharedRing is still set, as read() would otherwise take the private ring as
    // its source.
    read(0, ring.data, keep);
    auto& lines = sharedRing->lines;
    lines.erase(std::remove(lines.begin(), lines.end(), this), lines.end());
    sharedRing = nullptr;
    keepsOwnRing = false;
    maxDelay = sizedFor;
    mask = size - 1;
    filled = keep;
    writePos = keep % size;
    if (filled < size) ring.data[writePos] = 0.0f;
}

float* Delay::writableInPlace(int32_t n) const {
    // Producers may write on to a multiple of four samples, over the oldest
    // ages: only where a read of the longest delay does not reach them.
    const int32_t w = roundUp4(n);
    // A maximum delay of 1000 with blocks of 126 in an exact ring of 1126 gives null: w = 128, and
    // 1128 would overwrite samples still in reach. After filling the place, the caller has to call
    // wrote().
    if (sharedRing || n <= 0 || writePos + w > ring.size || int64_t(maxDelay) + w > ring.size) return nullptr;
    return ring.data + writePos;
}

void Delay::write(const float* samples, int32_t n) {
    if (sharedRing) {
        sharedRing->write(samples, n);
        filled = std::min(filled + n, sharedRing->size());
        return;
    }
    const int32_t size = ring.size;
    // The block is split at the ring's end. The second part is not checked, so n must not exceed
    // the ring's size.
    const int32_t first = std::min(n, size - writePos);
    fetchLines<1>(ring.data + writePos, first);
    fetchLines<1>(ring.data, n - first);
    copySamples(ring.data + writePos, samples, first);
    copySamples(ring.data, samples + first, n - first);
    wrote(n);
}

void Delay::wrote(int32_t n) {
    const int32_t size = ring.size;
    writePos = wrap(static_cast<int64_t>(writePos) + n);
    if (filled < size) {
        filled = std::min(filled + n, size);
        // While filling, the sample after the newest is always 0.
        if (filled < size) ring.data[writePos] = 0.0f;
    }
}

void Delay::read(int32_t d, float* out, int32_t n) {
    if (sharedRing) {
        // What a line of its own holds: silence before its start, then the input.
        const int32_t size = sharedRing->size();
        // With 100 samples written, a block of 64 at delay 60 reaches 124 back: 24 zeros, then 40
        // samples.
        const int32_t silent = std::clamp(d + n - filled, 0, n);
        std::fill(out, out + silent, 0.0f);
        const int64_t first = (int64_t(sharedRing->writePos) - d - n + silent) % size;
        const int32_t s = static_cast<int32_t>(first < 0 ? first + size : first);
        const int32_t count = n - silent;
        const int32_t c = std::min(count, size - s);
        copySamples(out + silent, sharedRing->samples.data + s, c);
        copySamples(out + silent + c, sharedRing->samples.data, count - c);
        return;
    }
    const int32_t size = ring.size;
    const int32_t s = wrap(static_cast<int64_t>(writePos) + size - d - n);
    const int32_t c = std::min(n, size - s);
    fetchLines<0>(ring.data + s, c);
    fetchLines<0>(ring.data, n - c);
    // While the ring fills, a start at or past filled lies before the first sample. With size 8
    // and 5 written, d = 3 and n = 4 give s = 6: two zeros, then the samples at 0 and 1.
    if (s < filled)
        copySamples(out, ring.data + s, c);
    else
        std::fill(out, out + n, 0.0f);
    if (c < n) copySamples(out + c, ring.data, n - c);
}

const float* Delay::readableInPlace(int32_t d, int32_t n) const {
    if (sharedRing || n <= 0) return nullptr;
    const int32_t size = ring.size;
    const int32_t s = wrap(static_cast<int64_t>(writePos) + size - d - n);
    // Readers may read on to a multiple of four samples.
    if (s >= filled || s + roundUp4(n) > size) return nullptr;
    return ring.data + s;
}

void Delay::readInterpolated(const float* delays, float* out, int32_t n) {
    const int64_t size = ring.size;
    for (int32_t i = 0; i < n; ++i) {
        // For a delay of 2.25 the position falls three quarters of the way from the sample 3 back
        // to the one 2 back, so f = 0.75 weights the newer one.
        const double p = static_cast<double>(writePos + size - n + i) -
                         static_cast<double>(ringDelay(delays[i], static_cast<int32_t>(size)));
        const double kd = std::trunc(p);
        const int64_t k = static_cast<int64_t>(kd);
        const double f = p - kd;
        const int32_t i0 = wrap(k);
        const int32_t i1 = wrap(k + 1);
        if (i0 < filled)
            out[i] = static_cast<float>(ring.data[i0] + (ring.data[i1] - ring.data[i0]) * f);
        else if (i1 < filled)
            out[i] = static_cast<float>(f * ring.data[i1]);
        else
            out[i] = 0.0f;
    }
}

void Delay::readAllpass(const float* delays, float* out, float* state, int32_t n) {
    const int32_t size = ring.size;
    float yPrev = *state;
    for (int32_t i = 0; i < n; ++i) {
        const float D = delays[i] > 0.618f ? ringDelay(delays[i], size) : 0.0f;
        int32_t m = static_cast<int32_t>(D);
        float f = D - static_cast<float>(m);
        // Keeps f in 0.618 .. 1.618 and so c within about ±0.236, which lets the recursion settle
        // quickly. D = 5.25 becomes m = 4 and f = 1.25, with c = -0.111. D = 0 becomes m = -1 and
        // f = 1, so c = 0 and the input passes undelayed.
        if (f < 0.618f) {
            m -= 1;
            f += 1.0f;
        }
        const float c = (1.0f - f) / (1.0f + f);
        const int64_t at = static_cast<int64_t>(writePos) + size - n + i - m;
        // Indices past the filled part read the zero kept after the newest sample.
        const int32_t i0 = std::min(wrap(at), filled);
        const int32_t i1 = std::min(wrap(at - 1), filled);
        const float x0 = i0 < size ? ring.data[i0] : 0.0f;
        const float x1 = i1 < size ? ring.data[i1] : 0.0f;
        const float y = c * (x0 - yPrev) + x1;
        out[i] = y;
        yPrev = y;
    }
    if (n > 0) *state = out[n - 1];
}

// A scheduled run only writes the input and leaves the read owed; a pull later in the same tick
// then skips the write and filters. A pull without such a run does both.
void DelayFilter::produce(BasicBlock<float>* block, int32_t n, int32_t kind) {
    if (kind == kFront) return;
    // A pull after this tick's scheduled run: the input is in the line.
    if (!readOwed || writtenTick != environment->tickCount) {
        const uint64_t e = lastEnd;
        lastEnd = environment->clock + static_cast<uint64_t>(n);
        // A block that does not begin where the last one ended has no connection to the samples in
        // the ring. After blocks of 64 at clocks 0 and 64, one at 192 finds 128 and starts from
        // silence.
        if (e == environment->producerResetMark || e != environment->clock) line.clear();
        float* place = input && inputWritesRing ? line.writableInPlace(n) : nullptr;
        if (place) {
            fetchLines<1>(place, n);
            ringPlace.data = place;
            ringPlace.size = n;
            BasicBlock<float>* in = input->pullInto(&ringPlace, n);
            if (in == &ringPlace)
                line.wrote(n);
            else if (in)
                line.write(in->data, n);
        } else if (input) {
            BasicBlock<float>* in = input->pull(n);
            if (in) line.write(in->data, n);
        } else {
            // Without an input, zeros are written so that what the line still holds keeps moving.
            line.write(environment->zeroBlock->data, n);
        }
    }
    readOwed = kind == kScheduled;
    writtenTick = environment->tickCount;
    if (readOwed) {
        blockOwed = true;
        return;
    }
    if (handsOnRing) {
        if (const float* run = line.readableInPlace(line.delay, n)) {
            fetchLines<0>(run, n);
            ringRun.data = const_cast<float*>(run);
            ringRun.size = n;
            handOn(&ringRun);
            return;
        }
    }
    filter(block->data, n);
    block->constant = false;
}

DelayRing::~DelayRing() {
    // Lines may outlive the ring; the null keeps their destructors from reaching into it.
    for (Delay* line : lines) line->sharedRing = nullptr;
}

void DelayRing::write(const float* x, int32_t n) {
    const uint64_t clock = environment->clock;
    const uint32_t tick = environment->tickCount;
    // The first line to write in a tick stores the block and the rest only count it, which relies
    // on all of them having the same input. anyWritten lets the very first write through whatever
    // the stored tick and clock hold.
    if (anyWritten && writtenTick == tick && writtenClock == clock) return;
    anyWritten = true;
    writtenTick = tick;
    writtenClock = clock;
    const int32_t size = samples.size;
    const int32_t first = std::min(n, size - writePos);
    copySamples(samples.data + writePos, x, first);
    copySamples(samples.data, x + first, n - first);
    writePos = static_cast<int32_t>((int64_t(writePos) + n) % size);
    kept = std::min(kept + n, size);
}

void DelayRing::fit() {
    int32_t longest = 0;
    for (const Delay* line : lines) longest = std::max(longest, line->sizedFor);
    const int32_t size = static_cast<int32_t>(std::max<int64_t>(int64_t(longest) + environment->maxBlockSize(), 1));
    if (size != samples.size) {
        // The newest samples move to the start, in order.
        AlignedBuffer<float> fresh(size);
        const int32_t keep = std::min(kept, size);
        const int32_t old = samples.size;
        // With an old size of 8, write position 3 and 5 samples to keep, this reads 6, 7, 0, 1, 2.
        for (int32_t i = 0; i < keep; ++i)
            fresh.data[i] = samples.data[static_cast<int32_t>((int64_t(writePos) + old - keep + i) % old)];
        samples = std::move(fresh);
        writePos = keep % size;
        kept = keep;
    }
    for (Delay* line : lines) {
        // Each line may now read as far as the longest of them; its own request stays in sizedFor.
        line->maxDelay = size - environment->maxBlockSize();
        line->filled = std::min(line->filled, kept);
    }
}

} // namespace wave

SampleHistory::SampleHistory(wave::Environment* env, int32_t len)
    : environment(env), base(nullptr), writeOffset(-len), length(len) {
    // The floats in front of base are for the start: while fewer than len samples have come in,
    // writeOffset is negative and the window of the last len begins there.
    if (len > 0) buffer.resize(3 * (len + 1));
    base = buffer.data ? buffer.data + len : nullptr;
}

// Afterwards the latest L samples lie in one run from base + writeOffset, because samples are
// stored twice, L apart. With L = 8, offset 7 and n = 3, they go to 7 .. 9, the offset becomes 2,
// and the last two are also put at 0 and 1 for later windows; the current one is 2 .. 9. This
// holds for n up to L, which keeps the offset in -L .. L - 1.
void SampleHistory::push(const float* x, int32_t n) {
    if (length <= 0 || n <= 0) return;
    int32_t w = writeOffset;
    const int32_t L = length;
    if (w >= 0)
        wave::copySamples(base + w, x, n);
    else if (w + n > 0)
        wave::copySamples(base, x - w, n + w);
    w += n;
    if (w < L) {
        wave::copySamples(base + w - n + L, x, n);
    } else {
        w -= L;
        wave::copySamples(base, x + n - w, w);
    }
    writeOffset = w;
}
