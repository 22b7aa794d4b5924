/*
 * Turns frames of FFT magnitudes into one smoothed decibel level per display column. An update
 * first rebuilds the records if the FFT size or geometry changed, then takes a new frame or checks
 * for a stalled source, moves the levels by averaging or by rise and fall times, and finally
 * smooths them into the output that levels() hands out. A record stands for a run of FFT bins and
 * the first column showing it, so neighbouring columns can share one. Its value is a linear sum
 * while accumulating and a decibel target otherwise, which is why switching modes resets it.
 */
#include "eq-display/analyzer/presenter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <emmintrin.h>

#include "dsp/fourier/fft.h"
#include "gui/curve.h"

namespace {

constexpr float kLog2Of1kHz = 9.965784f;
// ln 10: a coefficient 1 - exp(-ln10 * t / T) closes the gap tenfold per T.
constexpr float kPresenterLn10 = 2.3025851f;
// 44100 / 2048: the rise time is given for a 2048-point FFT at 44.1 kHz.
constexpr float kReferenceFrameRate = 21.533203f;
// -90 dB: quieter frames do not count toward an average.
constexpr float kSilentMagnitude = 3.1622778e-5f;

// Next multiple of four, for counts of zero or more: 5 becomes 8, 8 stays 8.
int32_t roundUp4(int32_t n) { return (n + 3) & ~3; }

float magnitudeToDb(float m) {
    const float a = std::fabs(m);
    // Also maps NaN to the bottom.
    if (!(a > 1e-10f)) return -180.0f;
    return std::max(20.0f * std::log10(a), -180.0f);
}

} // namespace

SpectrumPresenter::SpectrumPresenter(SpectrumSource* s, IntervalTimer* clock)
    : source(s),
      binCount(this, 0),
      riseTime(0.025f),
      accumulate(this, false),
      running(true),
      hold(false),
      riseDamping(nullptr, 0.0f, 0.0f, 1.0f),
      focusBin(-1),
      fallDamping(nullptr, 0.0f, 0.0f, 1.0f),
      maxFrequency(this, 14.287712f),
      minFrequency(this, 4.321928f),
      floor(this, -60.0f),
      fallTime(2.0f),
      sampleRate(this, 44100.0f),
      smoothingWidth(this, 3, 1, 16),
      tilt(this, 0.0f),
      frameTimer(clock ? clock : createIntervalTimer()) {
    kernel.resize(kKernelTaps);
    // Gives levels() a readable array before the first update.
    output.resize(4);
    std::fill(output.data, output.data + 4, floor.value);
    frameTimer->restart();
    buildKernel();
    updateGeometry();
}

SpectrumPresenter::~SpectrumPresenter() = default;

void SpectrumPresenter::buildKernel() {
    const int32_t w = smoothingWidth.value;
    std::fill(kernel.data, kernel.data + kKernelTaps, 0.0f);
    // A Hann window of w + 2 points without its zero end points.
    fillWindow(1, kernel.data, 1, w, w + 2, 0.0f, nullptr);
    // Dividing by the sum keeps a flat spectrum at its level. Width 3 gives 0.5, 1, 0.5 and so the
    // weights 0.25, 0.5, 0.25.
    float sum = 0.0f;
    for (int32_t k = 0; k < w; ++k) sum += kernel.data[k];
    for (int32_t k = 0; k < w; ++k) kernel.data[k] /= sum;
}

void SpectrumPresenter::updateGeometry() {
    const float span = maxFrequency.value - minFrequency.value;
    // Fewer than two bins have no spacing: no tilt slope and no records.
    if (binCount.value < 2) {
        octavesPerBin = 0.0f;
        kiloHertzBin = 0.0f;
        return;
    }
    // With 1001 columns from 4 to 14, a column spans 0.01 octaves and 1 kHz falls at column 596.6.
    // A zero span is kept out of the division.
    const float steps = float(binCount.value - 1);
    octavesPerBin = span / steps;
    kiloHertzBin = span != 0.0f ? (kLog2Of1kHz - minFrequency.value) * steps / span : 0.0f;
}

void SpectrumPresenter::propertyChanged(AbstractProperty* property) {
    if (property == &smoothingWidth) {
        buildKernel();
        return;
    }
    if (property == &accumulate) {
        accumulatedFrames = 0;
        for (Bin& b : bins) {
            b.value = accumulate.value ? 0.0f : floor.value;
            b.level = floor.value;
        }
        return;
    }
    updateGeometry();
    // Tilt is added when levels are computed and does not affect which bins a column covers, so
    // the records can stay.
    if (property != &tilt) rebuildPending = true;
}

// The array belongs to the presenter, and a later update may reallocate it.
const float* SpectrumPresenter::levels(int32_t& count, float& floorOut, float& tiltOut) {
    // Between a width change and the next update only the old output exists.
    count = std::clamp(binCount.value, 0, output.size);
    floorOut = floor.value;
    tiltOut = tilt.value;
    return output.data;
}

void SpectrumPresenter::rebuildBins() {
    const int32_t n = source ? source->size() : 0;
    const int32_t oldN = fftSize;
    const int32_t count = binCount.value;
    // There are never more records than columns; both lists keep their
    // storage, so only a wider display allocates.
    const std::size_t most = std::size_t(std::max(count, 0));
    bins.reserve(most);
    oldBins.reserve(most);
    // The previous records survive in oldBins so that their levels can carry over to the new
    // layout.
    std::swap(bins, oldBins);
    bins.clear();

    const double rate = sampleRate.value;
    const double low = minFrequency.value, span = double(maxFrequency.value) - low;
    const int32_t lastFftBin = n / 2 - 1;
    const bool usable =
        count >= 2 && lastFftBin >= 0 && rate > 0.0 && std::isfinite(rate) && std::isfinite(low) && std::isfinite(span);
    if (usable) {
        std::size_t cursor = 0;
        int32_t previous = -1;
        for (int32_t i = 0; i < count; ++i) {
            // For a 2048-point FFT at 44100 Hz, a column at 1000 Hz gives position 46.4 and thus
            // bin 46. At low frequencies several columns hit the same bin, and only the first of
            // them makes a record.
            const double f = std::exp2(double(i) * span / double(count - 1) + low);
            const double position = double(n) * f / rate;
            int32_t k = lastFftBin;
            if (!(position >= 0.0))
                k = 0;
            else if (position < double(lastFftBin))
                k = int32_t(position);
            if (k == previous) continue;
            previous = k;

            Bin b{i, k, accumulate.value ? 0.0f : floor.value, floor.value};
            // The old record that covered the same spot, searched forward only.
            const int64_t h = n > 0 ? int64_t(k) * oldN / n : 0;
            while (cursor < oldBins.size() && oldBins[cursor].fftBin < h) ++cursor;
            if (cursor < oldBins.size() && !timedOut) {
                const Bin& old = oldBins[cursor];
                // Levels within 1 dB of the previous floor are not carried over, so resting
                // records start at the new floor. A spot before the first old record is not
                // covered either. After a doubling of the FFT size, new bin 100 looks up old bin
                // 50.
                if (old.level > floorAtRebuild + 1.0f && (cursor > 0 || old.fftBin == h)) {
                    b.value = old.value;
                    b.level = old.level;
                }
            }
            bins.push_back(b);
        }
    }

    // Set after the loop, which still needs the floor of the previous rebuild.
    fftSize = n;
    floorAtRebuild = floor.value;
    // Room for the smoothing's whole groups of four past the last column.
    const int32_t padded = roundUp4(std::max(count, 1));
    // Column 0 sits kLead entries in, leaving room for the kernel to look back; the tail of work
    // lets the peak search read ahead. Both must cover the widest smoothing.
    if (work.size < padded + kLead + kKernelTaps) {
        work.resize(padded + kLead + kKernelTaps);
        peaks.resize(padded + kLead);
    }
    if (output.size < padded) output.resize(padded);
    rebuildPending = false;
}

bool SpectrumPresenter::takeFrame() {
    // A paused or missing source also counts as no new frame, so update goes on to the timeout
    // check.
    if (!running.value || !source || bins.empty()) return false;
    const int32_t counter = source->counter();
    if (counter == lastFrameCounter) return false;
    lastFrameCounter = counter;

    const float* magnitudes = source->data();
    float loudest = 0.0f;
    int32_t from = 0;
    for (Bin& b : bins) {
        float m = 0.0f;
        // A record takes the loudest bin since the previous record: after one ending at bin 46, a
        // record at bin 49 covers 47 to 49. No narrow peak is lost where columns skip bins.
        for (int32_t k = from; k <= b.fftBin; ++k) m = std::max(m, magnitudes[k]);
        from = b.fftBin + 1;
        if (accumulate.value) {
            b.value += m;
            loudest = std::max(loudest, m);
        } else {
            b.value = std::max(magnitudeToDb(m) + tiltOffset(float(b.firstBin)), floor.value);
        }
    }
    frameTimer->restart();
    timedOut = false;
    // Quiet frames are still added to the sums, but not counted, so pauses do not pull the average
    // down.
    if (accumulate.value && loudest > kSilentMagnitude) ++accumulatedFrames;
    return true;
}

void SpectrumPresenter::checkTimeout() {
    if (accumulate.value || timedOut) return;
    // Up to 8192 points this gives 185 ms and a limit of 555 ms; long FFTs are capped at 1500 ms.
    const int32_t frameMs = int32_t(std::max(fftSize, 8192) * 1000LL / 44100);
    const int32_t limit = 3 * std::clamp(frameMs, 20, 500);
    if (frameTimer->elapsed() <= limit) return;
    timedOut = true;
    // Only the targets drop to the floor; the levels follow at the fall time instead of jumping.
    for (Bin& b : bins) b.value = floor.value;
}

void SpectrumPresenter::accumulatedLevels() {
    const float frames = float(accumulatedFrames);
    // Fades the average in over the first half second of material.
    const float fadeIn = std::min(float(fftSize) * frames * 2.0f / sampleRate.value, 1.0f);
    // Five frames of 2048 points at 44100 Hz fade in to 0.46, so the sum is scaled by about 0.093.
    // The lower bound of 1 avoids dividing by zero before the first counted frame.
    const float d = fadeIn / std::max(frames, 1.0f);
    for (Bin& b : bins) b.level = tiltOffset(float(b.firstBin)) + magnitudeToDb(d * b.value);
}

void SpectrumPresenter::ballistics(int32_t elapsedMs) {
    const float t = float(elapsedMs);
    // For 2048 points at 44100 Hz this equals riseTime itself; 4096 points double it. At 0.025 s,
    // a 16 ms update closes about 77 % of the gap.
    const float riseConstant = float(fftSize) * riseTime.value * (kReferenceFrameRate / sampleRate.value);
    const float a = riseConstant > 0.0f ? 1.0f - std::exp(-kPresenterLn10 * 0.001f * t / riseConstant) : 1.0f;

    // Holding fades the fall out over 350 ms, and releasing brings it back over a second. Rises
    // are unaffected, so held peaks can still grow.
    const float goal = hold.value ? 0.0f : 1.0f;
    if (std::fabs(holdFade - goal) > 1.1920929e-7f) {
        holdFade += hold.value ? -t * 0.0028571428f : t * 0.001f;
        holdFade = std::clamp(holdFade, 0.0f, 1.0f);
    }
    float b = fallTime.value > 0.0f ? 1.0f - std::exp(-kPresenterLn10 * 0.001f * t / fallTime.value) : 1.0f;
    b *= holdFade;

    // A negative focus turns the damping off. With 1000 columns g is 1 up to 20 columns from the
    // focus, 0.75 at 70 and 0 from 120 on.
    const int32_t focus = focusBin.value;
    const float c = float(binCount.value) * 0.1f;
    const int32_t inner = int32_t(c * 0.2f);
    for (Bin& r : bins) {
        const float d = r.value - r.level;
        float g = 0.0f;
        if (focus >= 0) {
            const float e = float(std::max(0, std::abs(r.firstBin - focus) - inner));
            if (e < c) g = 1.0f - (e / c) * (e / c);
        }
        if (d > 0.0f)
            r.level += a * d * (1.0f - riseDamping.value * g);
        else
            r.level += b * d * (1.0f - fallDamping.value * g);
    }
}

void SpectrumPresenter::smooth() {
    const int32_t count = binCount.value;
    const std::size_t records = bins.size();
    // The four-point interpolation needs enough records; with fewer the whole output shows the
    // floor.
    if (records < 4 || count < 1) {
        std::fill(output.data, output.data + output.size, floor.value);
        return;
    }
    float* bin = work.data + kLead;
    auto yAt = [this](const Bin& r) {
        float y = r.level;
        for (const auto& curve : offsetCurves) y += curve(r.firstBin);
        return y;
    };

    // Cubic segments between the records, all but the last one.
    gui::Cubic cubic;
    // An invented point left of the first record, at its height, gives the first segment a
    // neighbour.
    gui::Point p0{-1.0f, yAt(bins[0])};
    gui::Point p1{float(bins[0].firstBin), p0.y};
    gui::Point p2{float(bins[1].firstBin), yAt(bins[1])};
    for (std::size_t j = 0; j + 2 < records; ++j) {
        const gui::Point p3{float(bins[j + 2].firstBin), yAt(bins[j + 2])};
        const int32_t x1 = bins[j].firstBin, x2 = bins[j + 1].firstBin;
        if (x2 - x1 >= 2) {
            gui::cubicSegmentControls(cubic, p0, p1, p2, p3);
            for (int32_t x = x1; x < x2; ++x) bin[x] = cubic.valueAt(float(x));
        } else {
            bin[x1] = p1.y;
        }
        p0 = p1;
        p1 = p2;
        p2 = p3;
    }
    // The last segment is held flat; nothing is shown past the last record.
    const int32_t secondLast = bins[records - 2].firstBin, last = bins[records - 1].firstBin;
    // After the loop p1 is the second-last record and p2 the last.
    std::fill(bin + secondLast, bin + last, p1.y);
    bin[last] = p2.y;
    std::fill(bin + last + 1, bin + count, floor.value);
    // The lead repeats column 0 so that the kernel sees a flat run at the left edge, and the tail
    // is so low that it cannot win a maximum.
    std::fill(work.data, bin, bin[0]);
    std::fill(bin + count, bin + roundUp4(count) + kKernelTaps, -FLT_MAX);

    // Peak keeping looks ahead, the kernel looks back, so peaks keep their
    // place and height.
    // Four columns at a time; the buffers are padded to whole groups.
    const int32_t w = smoothingWidth.value;
    const int32_t groups = roundUp4(count);
    float* peak = peaks.data + kLead;
    std::copy(work.data, bin, peaks.data);
    // With width 3, a peak at column 10 fills peak columns 8 to 10. The kernel at column 10 reads
    // those three, and as its weights sum to 1 the full height returns there.
    for (int32_t m = 0; m < groups; m += 4) {
        __m128 v = _mm_loadu_ps(bin + m);
        for (int32_t k = 1; k < w; ++k) v = _mm_max_ps(v, _mm_loadu_ps(bin + m + k));
        _mm_storeu_ps(peak + m, v);
    }
    float* out = output.data;
    for (int32_t i = 0; i < groups; i += 4) {
        __m128 sum = _mm_setzero_ps();
        for (int32_t k = 0; k < w; ++k)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kernel.data[k]), _mm_loadu_ps(peak + i - k)));
        _mm_storeu_ps(out + i, sum);
    }
}

void SpectrumPresenter::update(int32_t elapsedMs) {
    const int32_t n = source ? source->size() : 0;
    // Must precede takeFrame, which indexes the source's data by the bins in the records; they
    // have to fit the current FFT size.
    if (n != fftSize || rebuildPending) rebuildBins();
    if (!takeFrame()) checkTimeout();
    if (accumulate.value)
        accumulatedLevels();
    else
        ballistics(elapsedMs);
    smooth();
}
