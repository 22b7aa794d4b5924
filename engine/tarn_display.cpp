/*
 * Takes measurement frames from a binary stream into a ring and turns the one due for display into
 * meter levels. readFrame fills a spare frame, then swaps it into the ring under the lock, while
 * the latency and the graphics mode set the ring's length and so the display delay. The two level
 * sources evaluate the displayed frame on request, and both hold and fade by the one timer that
 * readFrame restarts.
 */
#include "engine/tarn_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/stream_util.h"

using Data = TarnPlugin::SpectralAnalyzerData;

void Data::Frame::clear() {
    binWidth = 0.0f;
    range = 0.0f;
    level = kSilence;
    lowerLimit = 0.0f;
    binCount = 0;
    std::fill(bins.begin(), bins.end(), 0.0f);
    emptyBinMask.fill(0);
    samplePosition = 0;
}

Data::SpectralAnalyzerData() : timer(createIntervalTimer()) {
    // The ring is never empty, since displayedFrame and readFrame take their indices modulo its
    // size.
    frames.resize(1);
    incoming.bins.reserve(kMaximumBins);
    for (int32_t i = 0; i < 2; ++i) {
        sources[static_cast<size_t>(i)] = std::make_unique<SpectralLevelSource>(this, i);
        sources[static_cast<size_t>(i)]->update(frames.front());
    }
}

Data::~SpectralAnalyzerData() = default;

namespace {
// Display frames per millisecond by graphics mode: about 30, 20 and 60
// frames per second (one per 33.3, 50 and 16.7 ms).
constexpr float kFramesPerMsAt30Hz = 0.029999997f;
constexpr float kFramesPerMsAt20Hz = 0.02f;
constexpr float kFramesPerMsAt60Hz = 0.059999995f;
// The held value fades out over 300 ms: 1 / 300 per millisecond.
constexpr float kFadePerMs = 0.0033333334f;
} // namespace

float Data::framesPerMillisecond(int32_t graphicsMode) {
    // Only the low four bits choose the rate, so 0x12 counts as 2.
    switch (graphicsMode & 0xF) {
        case 2:
            return kFramesPerMsAt30Hz;
        case 3:
            return kFramesPerMsAt20Hz;
        default:
            return kFramesPerMsAt60Hz;
    }
}

void Data::resize() {
    const float wanted = framesPerMillisecond(GenericPlugin::processWide().graphicsMode) * latency.get();
    // The latency comes from the display stream: one that is no number, or
    // far beyond any real path, must not size the ring without bound.
    const float rounded = std::isfinite(wanted) ? std::round(std::min(wanted, 1000.0f)) : 1.0f;
    // At 60 Hz a latency of 100 ms gives 6 frames; negative or tiny products give one.
    const int32_t n = rounded < 2.0f ? 1 : static_cast<int32_t>(rounded);
    ScopedLock guard(this);
    frames.resize(static_cast<size_t>(n));
    writeIndex = 0;
}

void Data::propertyChanged(AbstractProperty* property) {
    if (property == &range) {
        const auto mode = range.get() >= 0.0f ? ILevelSource::Highest : ILevelSource::Lowest;
        sources[1]->detectionMode.assign(mode);
    } else if (property == &latency) {
        resize();
        ScopedLock guard(this);
        // Frames kept from the old ring no longer match the write order, which restarted at slot
        // 0.
        for (Frame& f : frames) f.clear();
    }
}

const Data::Frame& Data::displayedFrame() const {
    // After a write, writeIndex is the oldest slot and the one after it is shown. With 6 slots and
    // slot 0 just written, that is slot 2, four frames behind the newest.
    return frames[static_cast<size_t>((writeIndex + 1) % static_cast<int32_t>(frames.size()))];
}

namespace {

int64_t readInt64(BinaryDataReader& reader) {
    uint8_t b[8] = {};
    reader.readBytes(b, 8);
    uint64_t u = 0;
    // The stream holds the lowest byte first: 01 02 and six zeros give 513.
    for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
    int64_t v;
    std::memcpy(&v, &u, 8);
    return v;
}

} // namespace

bool Data::readFrame(BinaryDataReader& reader) {
    Frame& f = incoming;
    f.samplePosition = readInt64(reader);
    f.lowerLimit = reader.readFloat();
    f.binWidth = reader.readFloat();
    f.level = reader.readFloat();
    f.range = reader.readFloat();
    f.binCount = reader.readInt32();
    // The count must pass before it sizes the bins; a refused frame has changed only the spare,
    // not the ring.
    if (!reader.stream || reader.stream->fail() || f.binCount < 0 || f.binCount > kMaximumBins) return false;
    f.bins.assign(static_cast<size_t>(f.binCount), 0.0f);
    for (float& v : f.bins) v = reader.readFloat();
    for (uint32_t& word : f.emptyBinMask) word = static_cast<uint32_t>(reader.readInt32());
    if (reader.stream->fail()) return false;

    ScopedLock guard(this);
    Frame& slot = frames[static_cast<size_t>(writeIndex)];
    std::swap(slot, f);
    // A repeated position leaves the timer running, so the hold and fade go on while the same
    // frame keeps arriving.
    if (slot.samplePosition != lastPosition) timer->restart();
    lastPosition = slot.samplePosition;
    writeIndex = (writeIndex + 1) % static_cast<int32_t>(frames.size());
    return true;
}

float Data::SpectralLevelSource::level(int32_t channel) {
    ScopedLock guard(data);
    const Frame& f = data->displayedFrame();
    // A band that stopped sending has faded out: nothing more to compute.
    const bool stale = f.samplePosition == evaluatedPosition && data->timer->elapsed() > kStaleMilliseconds;
    if (!stale) {
        update(f);
        evaluatedPosition = f.samplePosition;
    }
    return channel == 0 ? current : held;
}

void Data::SpectralLevelSource::resetPeaks() {
    ScopedLock guard(data);
    held = kSilence;
    peak = kSilence;
}

void Data::SpectralLevelSource::update(const Frame& f) {
    float b, a;
    if (index == 1) {
        float reduction = 0.0f;
        for (float r : f.bins) {
            const float rest = std::fabs(1.0f - r);
            // A bin of 0.5 gives about 6 dB and a bin of 0 gives 0 dB; near 1 the logarithm would
            // run to infinity, hence the fixed 180.
            const float db = rest <= 1e-10f ? 180.0f : -20.0f * std::log10(rest);
            if (db > reduction) reduction = db; // NaN never wins
        }
        b = std::min(std::fabs(data->range.get()), reduction);
        if (detectionMode.get() == ILevelSource::Lowest) b = -b; // compression shows negative
        a = 0.0f;
    } else {
        b = f.level;
        a = kSilence;
    }
    const int32_t elapsed = data->timer->elapsed();
    if (elapsed > kHoldMilliseconds) {
        // 150 ms past the hold t is 0.5, so a reduction shown as -12 dB stands at -6 dB.
        const float t = std::min(static_cast<float>(elapsed - kHoldMilliseconds) * kFadePerMs, 1.0f);
        b = b + (a - b) * t;
    }
    current = b;
    peak = std::max(peak, b);
    // The peak only rises until resetPeaks, and the held value stops at 0 dB: a peak of 3 reads as
    // 0.
    held = peak < 0.0f ? peak : 0.0f;
}
