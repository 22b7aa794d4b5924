#include "dsp/wave/delay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wave {

namespace {
void copySamples(float* dst, const float* src, int32_t n) {
    if (n > 0) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(float));
}

// Keeps a per-sample delay convertible to an integer: NaN and values outside
// the ring would otherwise make the conversion undefined. Delays within the
// ring are unchanged.
float ringDelay(float d, int32_t size) { return d >= 0.0f ? std::min(d, static_cast<float>(size)) : 0.0f; }
} // namespace

Delay::Delay(Environment* env, int32_t maxDelayIn, bool exact)
    : Component(env), maxDelay(maxDelayIn), exactRing(exact) {
    ring.resize(sizeFor(maxDelay));
    mask = ring.size - 1;
    ring.data[0] = 0.0f;
    env->addBlockListener(this);
}

Delay::~Delay() { environment->removeBlockListener(this); }

int32_t Delay::sizeFor(int32_t m) const {
    const int64_t need = static_cast<int64_t>(m) + environment->maxBlockSize();
    if (exactRing) return static_cast<int32_t>(std::max<int64_t>(need, 1));
    int64_t s = 1;
    while (s < need) s <<= 1;
    return static_cast<int32_t>(s);
}

void Delay::setMaxDelay(int32_t m) {
    if (m == maxDelay) return;
    maxDelay = m;
    ring.resize(sizeFor(m));
    mask = ring.size - 1;
    writePos = 0;
    filled = 0;
    delay = std::min(delay, m);
    ring.data[0] = 0.0f;
}

void Delay::maxBlockSizeChanged() {
    ring.resize(sizeFor(maxDelay));
    mask = ring.size - 1;
    clear();
}

void Delay::clear() {
    writePos = 0;
    filled = 0;
    ring.data[0] = 0.0f;
}

void Delay::write(const float* samples, int32_t n) {
    const int32_t size = ring.size;
    const int32_t first = std::min(n, size - writePos);
    copySamples(ring.data + writePos, samples, first);
    copySamples(ring.data, samples + first, n - first);
    writePos = wrap(static_cast<int64_t>(writePos) + n);
    if (filled < size) {
        filled = std::min(filled + n, size);
        // While filling, the sample after the newest is always 0.
        if (filled < size) ring.data[writePos] = 0.0f;
    }
}

void Delay::read(int32_t d, float* out, int32_t n) {
    const int32_t size = ring.size;
    const int32_t s = wrap(static_cast<int64_t>(writePos) + size - d - n);
    const int32_t c = std::min(n, size - s);
    if (s < filled)
        copySamples(out, ring.data + s, c);
    else
        std::fill(out, out + n, 0.0f);
    if (c < n) copySamples(out + c, ring.data, n - c);
}

void Delay::readInterpolated(const float* delays, float* out, int32_t n) {
    const int64_t size = ring.size;
    for (int32_t i = 0; i < n; ++i) {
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

void DelayFilter::produce(BasicBlock<float>* block, int32_t n, int32_t kind) {
    if (kind == kFront) return;
    const uint64_t e = lastEnd;
    lastEnd = environment->clock + static_cast<uint64_t>(n);
    if (e == environment->producerResetMark || e != environment->clock) line.clear();
    if (input) {
        BasicBlock<float>* in = input->pull(n);
        if (in) line.write(in->data, n);
    } else {
        line.write(environment->zeroBlock->data, n);
    }
    filter(block->data, n);
    block->constant = false;
}

} // namespace wave

SampleHistory::SampleHistory(wave::Environment* env, int32_t len)
    : environment(env), base(nullptr), writeOffset(-len), length(len) {
    if (len > 0) buffer.resize(3 * (len + 1));
    base = buffer.data ? buffer.data + len : nullptr;
}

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
