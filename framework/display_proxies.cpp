/*
 * Unpacks display data from a binary stream into local copies and serves it to readers. Audio goes
 * into a ring whose write position advances with each stored block, and readers find their blocks
 * either from the shared read position or from a running total they keep themselves. A spectrum is
 * held until taken, and several level sources can be read as one.
 */
#include "framework/display_proxies.h"

#include <algorithm>
#include <istream>

// ---- AudioSourceProxy

const float* AudioSourceProxy::block(int32_t index, int32_t channel) {
    if (capacity <= 0 || index < 0 || channel < 0 || channel >= channelCount_) return nullptr;
    // A slot holds its channels one after another, each blockLength_ floats long. With capacity 10
    // and readIndex 8, index 3 is slot 1, while index 13 is slot 3 whatever readIndex is.
    const int32_t slot = index < capacity ? (index + readIndex) % capacity : index % capacity;
    return storage.data() + (static_cast<size_t>(slot) * channelCount_ + channel) * blockLength_;
}

int32_t AudioSourceProxy::blockCount() {
    if (capacity <= 0) return 0;
    // Adding capacity keeps the difference from going negative after a wrap: write 2, read 8 and
    // capacity 10 give 4.
    return (writeIndex + capacity - readIndex) % capacity;
}

int32_t AudioSourceProxy::lockForReader(int64_t& lastTotal, int32_t& count) {
    if (lockSection) lockSection->enter();
    int64_t n = 0;
    // A reader starting with lastTotal 0 gets no blocks, only its starting position.
    if (lastTotal != 0 && totalBlocks - lastTotal >= 0) n = std::min<int64_t>(capacity, totalBlocks - lastTotal);
    count = static_cast<int32_t>(n);
    lastTotal = totalBlocks;
    // As n is at most capacity, the result never drops below capacity, so block() takes it as
    // absolute. With capacity 10, writeIndex 3 and n 4 it is 19, and 19 to 22 are slots 9, 0, 1
    // and 2.
    return writeIndex + 2 * capacity - static_cast<int32_t>(n);
}

void AudioSourceProxy::unlockForReader() {
    if (lockSection) lockSection->leave();
}

void AudioSourceProxy::fill(BinaryDataReader& reader) {
    const int32_t channels = reader.readInt32();
    const int32_t n = reader.readInt32();
    const int32_t length = reader.readInt32();
    if (!reader.stream || reader.stream->fail() || channels <= 0 || n <= 0 || length <= 0) return;
    ScopedLock guard(lockSection);
    if (channels != channelCount_ || length != blockLength_) {
        channelCount_ = channels;
        // Rounded up: 11025 samples in blocks of 512 need 22 blocks.
        blockLength_ = length;
        // A quarter of a second in whole blocks.
        capacity = (static_cast<int32_t>(sampleRate * 0.25f) + length - 1) / length;
        if (capacity < 1) capacity = 1;
        storage.assign(static_cast<size_t>(length) * capacity * channels, 0.0f);
        readIndex = writeIndex = 0;
    }
    totalBlocks += n;
    const size_t blockFloats = static_cast<size_t>(channels) * length;
    for (int32_t b = 0; b < n; ++b) {
        // With more blocks than the ring holds the oldest are overwritten.
        reader.readBytes(storage.data() + static_cast<size_t>(writeIndex) * blockFloats, blockFloats * sizeof(float));
        writeIndex = (writeIndex + 1) % capacity;
    }
}

// ---- LevelSourceProxy

void LevelSourceProxy::fill(BinaryDataReader& reader) {
    for (float& l : levels) l = reader.readFloat();
    detectionValue = reader.readInt32();
}

// ---- SpectrumSourceProxy

void SpectrumSourceProxy::fill(BinaryDataReader& reader) {
    frameCounter = reader.readInt32();
    const int32_t n = reader.readInt32();
    if (n <= 0 || !reader.stream || reader.stream->fail()) return;
    incoming.resize(static_cast<size_t>(n));
    if (!reader.readBytes(incoming.data(), incoming.size() * sizeof(float))) return;
    // A failed read has returned by now, leaving the old spectrum in place. Bins of different
    // sizes cannot be merged, so a new size replaces even an unread spectrum.
    if (static_cast<size_t>(n) != spectrum.size() || consumed) {
        spectrum.swap(incoming);
        consumed = false;
    } else {
        for (size_t j = 0; j < spectrum.size(); ++j) spectrum[j] = std::max(spectrum[j], incoming[j]);
    }
}

// ---- CombinedLevelSource

ILevelSource::Detection CombinedLevelSource::detection() { return sources[0] ? sources[0]->detection() : Highest; }

float CombinedLevelSource::level(int32_t info) {
    if (!sources[0]) return -180.0f;
    const bool highest = sources[0]->detection() == Highest;
    float v = sources[0]->level(info);
    // Null entries after the first are skipped. For -12 and -6 the result is -6 with Highest,
    // otherwise -12.
    const int32_t n = std::min(count, kMaxSources);
    for (int32_t i = 1; i < n; ++i) {
        if (!sources[i]) continue;
        const float other = sources[i]->level(info);
        v = highest ? std::max(v, other) : std::min(v, other);
    }
    return v;
}

void CombinedLevelSource::resetPeaks() {
    const int32_t n = std::min(count, kMaxSources);
    for (int32_t i = 0; i < n; ++i)
        if (sources[i]) sources[i]->resetPeaks();
}

void CombinedLevelSource::resetOther() {
    const int32_t n = std::min(count, kMaxSources);
    for (int32_t i = 0; i < n; ++i)
        if (sources[i]) sources[i]->resetOther();
}
