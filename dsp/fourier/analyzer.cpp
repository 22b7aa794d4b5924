/*
 * Turns recent audio into magnitude spectra and picks peaks out of a spectrum. The analyzer's
 * first lock copies the sources' blocks into one ring per channel; whenever a quarter of the
 * transform size has been gathered, the latest window of each channel is transformed and merged
 * into its measurement's spectrum. The measurements share one plan, write position and lock count,
 * so they advance in step. The peak finder is independent of this: it scans a given array once,
 * then ranks what it found.
 */
#include "dsp/fourier/analyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

RealTimeFrequencyAnalyzer::SpectrumMeasurement::SpectrumMeasurement(RealTimeFrequencyAnalyzer* owner)
    : analyzer(owner) {
    spectrum.resize(owner->plan.maxSize + 4);
}

void RealTimeFrequencyAnalyzer::SpectrumMeasurement::lock() {
    // The count belongs to the analyzer, so locking a second measurement while one is held reuses
    // the same analysis instead of replacing spectra in use.
    if (analyzer->lockCount++ == 0) analyzer->analyse();
}

void RealTimeFrequencyAnalyzer::SpectrumMeasurement::unlock() {
    // A count below zero would make the next lock miss zero and skip its analysis.
    if (analyzer->lockCount > 0) --analyzer->lockCount;
}

RealTimeFrequencyAnalyzer::RealTimeFrequencyAnalyzer(int32_t count, int32_t, int32_t smallerSize, int32_t largerSize)
    : resolution(std::max(smallerSize, largerSize)),
      plan(std::max(smallerSize, largerSize)),
      timer(createIntervalTimer()) {
    plan.setWindow(3, 120.0f);
    plan.setSize(resolution.value);
    for (int32_t i = 0; i < count; ++i) measurements.push_back(new SpectrumMeasurement(this));
    // Both lists are flat: channel c of measurement mi sits at mi * channelsPerMeasurement + c, so
    // that factor must not change after construction.
    for (int32_t i = 0; i < count * channelsPerMeasurement; ++i) {
        auto* block = new wave::BasicBlock<float>();
        block->resize(plan.maxSize);
        history.push_back(block);
        records.push_back(new FFT<float>::Buffer(plan));
    }
}

RealTimeFrequencyAnalyzer::~RealTimeFrequencyAnalyzer() {
    for (auto* m : measurements) delete m;
    for (auto* h : history) delete h;
    for (auto* r : records) delete r;
}

int32_t RealTimeFrequencyAnalyzer::staleAfterMs(int32_t n) {
    // Sizes up to 8192 give 185 ms, 16384 gives 371; the 64-bit product keeps large sizes from
    // overflowing.
    return std::clamp(int32_t(int64_t(std::max(n, 8192)) * 1000 / 44100), 20, 500);
}

void RealTimeFrequencyAnalyzer::analyse() {
    // Leaves before any source is locked, so there is nothing to unlock; the spectra keep their
    // last contents.
    for (auto* m : measurements)
        if (!m->source) return;
    for (auto* m : measurements) m->source->lock();
    IAudioSource* first = measurements[0]->source;
    const int32_t L = first->blockLength();
    const int32_t B = first->blockCount();

    // The resolution is the owner's; the tables only go up to maxSize.
    plan.setSize(std::clamp(resolution.value, 4, plan.maxSize));
    const int32_t n = plan.size;
    const int32_t hop = n / 4;

    // With n = 4096 the limit is 555 ms. Restarting keeps a window from joining samples from both
    // sides of the gap.
    if (B > 0 && timer->elapsed() > 3 * staleAfterMs(n)) {
        primed = false;
        writePosition = 0;
        timer->restart();
    }

    int32_t frame = 0, cursor = 0, offset = 0;
    for (;;) {
        // The write position outlives the call, so a partly filled hop continues here: hop 1024 at
        // position 1500 leaves room for 548.
        int32_t room = hop - writePosition % hop;
        bool exhausted = false;
        while (room > 0) {
            if (cursor >= B || L <= 0) {
                exhausted = true;
                break;
            }
            const int32_t k = std::min(room, L - offset);
            for (size_t mi = 0; mi < measurements.size(); ++mi) {
                IAudioSource* src = measurements[mi]->source;
                // The first source sets the pace. One lacking this stretch is skipped, and its
                // ring keeps older samples there.
                if (cursor >= src->blockCount() || offset + k > src->blockLength()) continue;
                const int32_t channels = std::min(src->channelCount(), channelsPerMeasurement);
                for (int32_t c = 0; c < channels; ++c)
                    std::memcpy(history[mi * size_t(channelsPerMeasurement) + size_t(c)]->data + writePosition,
                                src->block(cursor, c) + offset, sizeof(float) * size_t(k));
            }
            offset += k;
            if (offset >= L) {
                ++cursor;
                offset = 0;
            }
            writePosition += k;
            room -= k;
        }
        if (exhausted) break;
        // Must precede the wrap below, since the window ends at writePosition, which may equal
        // maxSize here.
        analyseFrame(frame);
        if (writePosition >= plan.maxSize) {
            primed = true;
            writePosition = 0;
        }
        timer->restart();
        ++frame;
    }
    for (auto* m : measurements) m->source->unlock();
}

void RealTimeFrequencyAnalyzer::analyseFrame(int32_t frame) {
    const int32_t n = plan.size;
    const int32_t bins = n / 2 + 1;
    for (size_t mi = 0; mi < measurements.size(); ++mi) {
        SpectrumMeasurement* m = measurements[mi];
        ++m->updateCount;
        const int32_t channels = std::min(m->source->channelCount(), channelsPerMeasurement);
        for (int32_t c = 0; c < channels; ++c) {
            const float* h = history[mi * size_t(channelsPerMeasurement) + size_t(c)]->data;
            FFT<float>::Buffer* r = records[mi * size_t(channelsPerMeasurement) + size_t(c)];
            // Negative when the window reaches back past the ring's start. With maxSize 8192, n
            // 4096 and position 1024, d is -3072: 3072 samples come from offset 5120, or are zeros
            // before the first wrap, then 1024 from the start.
            const int32_t d = writePosition - n;
            if (d >= 0) {
                r->loadInput(0, h + d, n);
            } else {
                if (primed)
                    r->loadInput(0, h + plan.maxSize + d, -d);
                else
                    std::memset(r->data.data(), 0, sizeof(float) * size_t(-d));
                r->loadInput(-d, h, writePosition);
            }
            r->advance(plan.totalWork);
            // The call's first transform overwrites the spectrum; other channels and later frames
            // only raise bins, so short peaks between two locks survive.
            if (c == 0 && frame == 0)
                r->magnitudes(m->spectrum.data, bins);
            else
                r->peakMagnitudes(m->spectrum.data, bins);
        }
    }
}

void SpectrumPeakFinder::find() {
    peaks.clear();
    const int32_t w = width.value;
    const float g = 1.0f / float(std::max(w, 1));
    float prev = 0.0f;
    float lastValue = 0.0f;
    bool rising = false;
    double sum = 0.0;
    auto valueAt = [&](int32_t i) { return absolute.value ? std::fabs(values[i]) : values[i]; };
    for (int32_t i = std::max(firstIndex.value, 0); i < valueCount; ++i) {
        const float v = valueAt(i);
        if (v >= prev) {
            rising = true;
        } else {
            // A peak is known one bin late, at the first fall; a plateau reports its last bin.
            if (rising && prev >= threshold.value) {
                // The sum still ends at bin i - 1, so this averages the w bins up to and including
                // the peak. For w = 4 and values 0, 0, 1, 8, 3 the mean is 2.25 and the score
                // 6.875.
                const float mean = float(double(g) * sum);
                const Peak peak{i - 1, prev - 0.5f * mean};
                // Peaks closer than w compete by raw height, not score; on a tie the later one
                // wins.
                if (peaks.empty() || (i - 1) - peaks.back().bin >= w) {
                    peaks.push_back(peak);
                    lastValue = prev;
                } else if (prev >= lastValue) {
                    peaks.back() = peak;
                    lastValue = prev;
                }
            }
            rising = false;
        }
        if (w > 1) {
            sum += v;
            const int32_t j = i - w;
            if (j >= firstIndex.value) {
                sum -= valueAt(j);
                // The sum now covers the w bins after j, so the score becomes the lower of its two
                // sides' results.
                if (!peaks.empty() && peaks.back().bin == j) {
                    const float mean = float(double(g) * sum);
                    peaks.back().score = std::min(peaks.back().score, valueAt(j) - 0.5f * mean);
                }
            }
        }
        prev = v;
    }
    if (maxPeaks.value <= 0) {
        std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.score > b.score; });
        return;
    }
    // Best first, equal scores in bin order, as a stable sort would leave them;
    // kept in place among the leading entries, so that a caller that reserved
    // the list searches without allocating (stable_sort takes a buffer).
    const size_t limit = size_t(maxPeaks.value);
    size_t kept = 0;
    for (size_t i = 0; i < peaks.size(); ++i) {
        const Peak p = peaks[i];
        // Stopping at equal scores keeps the earlier bin ahead.
        size_t at = kept;
        while (at > 0 && peaks[at - 1].score < p.score) --at;
        if (at >= limit) continue;
        const size_t end = std::min(kept + 1, limit);
        // Writes reach index kept at most, never beyond i, so unread entries stay intact. With
        // limit 3, a 9 arriving at 7, 7, 5 leaves 9, 7, 7.
        for (size_t k = end - 1; k > at; --k) peaks[k] = peaks[k - 1];
        peaks[at] = p;
        kept = end;
    }
    peaks.resize(kept);
}
