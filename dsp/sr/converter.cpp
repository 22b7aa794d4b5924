/*
 * Raises or lowers the rate of a signal by a power of two through a chain of 2x FIR half-band
 * stages. A style turns attenuation, band edge and sample rate into four tap sets; decimators and
 * interpolators borrow pointers to those taps and keep their own histories. Stage 0 sits next to
 * the base rate and uses the narrow design, later stages the wide one, so interpolators climb from
 * stage 0 and decimators descend to it. A generation counter on the style links the two sides:
 * process checks it before filtering and fetches the taps again through reset when it has moved.
 */
#include "dsp/sr/converter.h"

#include <algorithm>
#include <cmath>

namespace sr {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kMaxStages = 5; // 32x

// Zeroth-order modified Bessel function by its power series.
double besselI0(double z) {
    double sum = 1.0, term = 1.0;
    for (int j = 1; j < 500; ++j) {
        term *= (z * 0.5) / j;
        const double t2 = term * term;
        sum += t2;
        if (t2 <= 1e-9 * sum) break;
    }
    return sum;
}

int32_t roundedBlock(int32_t count) { return (count + 6) / 4 * 4; }

// Full Kaiser half-band of 4k + 1 taps, normalised to unit sum. Two passes
// (sum, then taps) keep the normalisation in double without a work array.
double kaiserTap(int32_t i, int32_t k, double beta, double i0Beta) {
    if (i == 0) return 0.5;
    const double r = static_cast<double>(i) / (2.0 * k);
    const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
    // sin(i pi / 2), exact: even taps other than the centre are zero.
    const int32_t phase = ((i % 4) + 4) % 4;
    // C++ remainders keep the sign, so i = -1 has to be shifted to phase 3; its sine of -1 over
    // -pi then equals the tap at i = 1, which keeps the filter symmetric.
    const double sine = phase == 1 ? 1.0 : (phase == 3 ? -1.0 : 0.0);
    return window * sine / (i * kPi);
}

int32_t designFull(double attenuation, double width, float* taps, int32_t capacity) {
    const int32_t k = ConverterStyle::halfBandK(attenuation, width);
    const int32_t n = 4 * k + 1;
    const double beta = 0.1102 * (attenuation - 8.7);
    const double i0Beta = besselI0(beta);
    double sum = 0.0;
    for (int32_t j = 0; j < n; ++j) sum += kaiserTap(j - 2 * k, k, beta, i0Beta);
    std::fill(taps, taps + capacity, 0.0f);
    for (int32_t j = 0; j < n && j < capacity; ++j)
        taps[j] = static_cast<float>(kaiserTap(j - 2 * k, k, beta, i0Beta) / sum);
    return n;
}

// The 2k odd taps (doubled, renormalised) of a full design of 4k + 1 taps:
// the interpolator's branch between two input samples.
int32_t designOdd(const float* full, int32_t fullCount, float* taps, int32_t capacity) {
    // Index 2j + 1 is an odd distance from the centre at 2k, so the zero taps drop out: 129 full
    // taps leave 64. Dividing by their sum gives this branch unit gain at DC.
    const int32_t n = (fullCount - 1) / 2;
    double sum = 0.0;
    for (int32_t j = 0; j < n; ++j) sum += 2.0 * full[2 * j + 1];
    std::fill(taps, taps + capacity, 0.0f);
    for (int32_t j = 0; j < n && j < capacity; ++j) taps[j] = static_cast<float>(2.0 * full[2 * j + 1] / sum);
    return n;
}

// Dot product with four partial sums.
inline float dot(const float* h, const float* x, int32_t w) {
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    int32_t t = 0;
    for (; t + 4 <= w; t += 4) {
        s0 += h[t] * x[t];
        s1 += h[t + 1] * x[t + 1];
        s2 += h[t + 2] * x[t + 2];
        s3 += h[t + 3] * x[t + 3];
    }
    for (; t < w; ++t) s0 += h[t] * x[t];
    return (s0 + s1) + (s2 + s3);
}

int32_t stagesForFactor(int32_t f) {
    if (f <= 1) return 0;
    // Rounds to the nearest octave rather than down: 3 has log2 = 1.58 and gets 2 stages (4x), 5
    // has 2.32 and also gets 2.
    return std::min(static_cast<int32_t>(std::lround(std::log2(static_cast<double>(f)))), kMaxStages);
}

// The transition runs from edge to its image at rate - edge, taken as a fraction of rate: 20 kHz
// at 48 kHz gives 8 / 48 = 0.167. The floor bounds the filter length for edges near or above half
// the rate.
float narrowWidth(float rate, float edge) { return std::max((rate - 2.0f * edge) / rate, 0.09f); }

} // namespace

// ---- ConverterStyle ----

ConverterStyle::ConverterStyle(wave::Environment* env)
    : ConverterStyleBase(env), attenuation(this, 90.0f), edge(this, 20000.0f) {
    setDefaults();
    reserveDesigns();
}

void ConverterStyle::setDefaults() {
    attenuation.assign(90.0f);
    edge.assign(20000.0f);
    designedRate = environment->sampleRate;
    for (Taps& t : designs) t.count = 0;
    ++designGeneration;
}

int32_t ConverterStyle::halfBandK(double a, double x) {
    // Adding 2 before the division by 4 rounds to the nearest k. 90 dB at width 0.5 gives
    // trunc(22.86) = 22, k = 24 / 4 = 6 and 25 taps; at width 0.09 it gives 126, k = 32 and 129
    // taps.
    return (2 + static_cast<int32_t>(std::trunc((a - 7.95) * 0.1392757660167131 / x))) / 4;
}

int32_t ConverterStyle::pad(int32_t w, int32_t h) {
    // For odd w the centre delay (w - 1) / 2 is filled up to a multiple of h: w = 25, h = 8 has 12
    // and gets 4. An even w is an interpolator branch, which runs at half the stage's upper rate,
    // hence the halving: w = 12, h = 8 gets 2, for a delay of 6 + 2 = 8 input samples or two
    // base-rate samples.
    if (w % 2) return h - 1 - ((h - 1 + (w - 1) / 2) % h);
    return (h - 1 - ((w + h - 1) % h)) / 2;
}

void ConverterStyle::propertyChanged(AbstractProperty* p) {
    if (p == &attenuation) reserveDesigns();
    for (Taps& t : designs) t.count = 0;
    ++designGeneration;
}

// The narrowest transition (0.09) gives the longest design, so blocks sized
// for it take every rate without reallocating.
void ConverterStyle::reserveDesigns() {
    const int32_t k = halfBandK(attenuation.value, 0.09f);
    const int32_t size = roundedBlock(4 * k + 1);
    for (Taps& t : designs) {
        t.block.resize(size);
        t.count = 0;
    }
    ++designGeneration;
}

void ConverterStyle::design() {
    const float rate = environment->sampleRate;
    const double a = attenuation.value;
    Taps& wide = designs[kFullWide];
    Taps& narrow = designs[kFullNarrow];
    Taps& oddNarrow = designs[kOddOfNarrow];
    Taps& oddWide = designs[kOddOfWide];
    wide.count = designFull(a, 0.5, wide.block.data, wide.block.size);
    narrow.count = designFull(a, narrowWidth(rate, edge.value), narrow.block.data, narrow.block.size);
    oddNarrow.count = designOdd(narrow.block.data, narrow.count, oddNarrow.block.data, oddNarrow.block.size);
    oddWide.count = designOdd(wide.block.data, wide.count, oddWide.block.data, oddWide.block.size);
    designedRate = rate;
    ++designGeneration;
}

ConverterStyle::Design ConverterStyle::getDesign(int32_t kind) {
    // Passing the style's own generation leaves the count and rate tests to decide. The returned
    // pointer refers to the style's own block, so it holds until the next design or resize.
    if (!designsCurrent(designGeneration)) design();
    const Taps& t = designs[std::clamp<int32_t>(kind, kFullWide, kOddOfWide)];
    return {t.block.data, t.count};
}

bool ConverterStyle::designsCurrent(int32_t g) const {
    return g == designGeneration && designs[kFullNarrow].count != 0 &&
           std::fabs(environment->sampleRate - designedRate) <= 1.1920929e-7f;
}

int32_t ConverterStyle::latency(int32_t f) {
    const float rate = environment->sampleRate;
    int32_t total = 0;
    for (int32_t a = f; a > 1; a /= 2) {
        // a is the stage's rate ratio, and a == 2 is stage 0. The filter delays by 2k samples at
        // that rate, rounded up to whole base-rate samples as pad does, once per direction: factor
        // 4 at 48 kHz with the defaults gives 2 * 3 + 2 * 17 = 40.
        const double x = a == 2 ? static_cast<double>(narrowWidth(rate, edge.value)) : 0.5;
        const int32_t k = halfBandK(attenuation.value, x);
        total += 2 * ((2 * k + a - 1) / a);
    }
    return total;
}

void ConverterStyle::setFactor(int32_t f) {
    const int32_t old = factor();
    // The cascade runs one 2x stage per octave up to 32x: keep the factor it
    // really runs, so that users size their buffers by it.
    factorValue = f <= 1 ? f : 1 << stagesForFactor(std::min(f, maxFactor()));
    if (factor() != old) environment->reset(wave::Environment::ResetActiveWithoutForwarding);
}

std::unique_ptr<ConverterBase> ConverterStyle::createDecimator() { return std::make_unique<Decimator>(this); }
std::unique_ptr<ConverterBase> ConverterStyle::createInterpolator() { return std::make_unique<Interpolator>(this); }

// ---- FIRConverter ----

FIRConverter::FIRConverter(ConverterStyle* s, int32_t first, int32_t later)
    : environment(s->environment), style(s), firstKind(first), laterKind(later) {
    const int32_t m = environment->maxBlockSize();
    scratch.resize(m * std::max(style->maxFactor() / 2, 1));
    allocateStages();
    reset();
}

FIRConverter::~FIRConverter() = default;

// Longest filter a kind can get at the style's attenuation, in its history.
int32_t FIRConverter::historyLengthFor(int32_t kind, int32_t ratio) const {
    const double a = style->attenuation.value;
    const bool narrow = kind == ConverterStyle::kFullNarrow || kind == ConverterStyle::kOddOfNarrow;
    // g is halfBandK's constant over the transition width: 0.1392757660167131 / 0.5 =
    // 0.2785515320334262. The maximum with halfBandK keeps a rounding difference between the two
    // forms from making the history too short.
    const double g = narrow ? 1.5475084498043512 : 0.2785515320334262;
    int32_t k = (2 + static_cast<int32_t>(std::trunc(g * (a - 7.95)))) / 4;
    k = std::max(k, ConverterStyle::halfBandK(a, narrow ? 0.09f : 0.5));
    const bool full = kind == ConverterStyle::kFullWide || kind == ConverterStyle::kFullNarrow;
    const int32_t j = full ? 4 * k + 1 : 2 * k;
    return j + ratio * environment->maxBlockSize() + ConverterStyle::pad(j, ratio) - 1;
}

void FIRConverter::allocateStages() {
    stages.clear();
    // Stages beyond the style's largest factor never run.
    const int32_t count = stagesForFactor(style->maxFactor());
    for (int32_t s = 0; s < count; ++s) {
        const int32_t ratio = 2 << s;
        auto st = std::make_unique<Stage>(environment, historyLengthFor(s == 0 ? firstKind : laterKind, ratio));
        st->ratio = ratio;
        stages.push_back(std::move(st));
    }
}

int32_t FIRConverter::stagesInUse() const {
    return std::min(stagesForFactor(style->factor()), static_cast<int32_t>(stages.size()));
}

void FIRConverter::reset() {
    const int32_t count = stagesInUse();
    const int32_t m = environment->maxBlockSize();
    // With the same cascade and block size the histories are kept, so fetching new taps in
    // mid-signal does not cut the sound.
    if (count != activeStages || m != preparedBlockSize) {
        // A changed cascade starts from silence.
        for (auto& st : stages) {
            std::fill(st->history.buffer.data, st->history.buffer.data + st->history.buffer.size, 0.0f);
            st->history.writeOffset = -st->history.length;
        }
        preparedBlockSize = m;
        activeStages = count;
    }
    for (int32_t s = 0; s < count; ++s) {
        Stage* st = stages[static_cast<size_t>(s)].get();
        if (s <= 1) {
            const ConverterStyle::Design d = style->getDesign(s == 0 ? firstKind : laterKind);
            st->taps = d.taps;
            st->tapCount = d.tapCount;
        } else {
            st->taps = stages[1]->taps;
            st->tapCount = stages[1]->tapCount;
        }
        st->pad = ConverterStyle::pad(st->tapCount, st->ratio);
        if (st->tapCount + st->pad + st->ratio * m - 1 > st->history.length) {
            // Only after the attenuation was raised without rebuilding the converter.
            const int32_t ratio = st->ratio;
            // pad is at most ratio - 1, so this length passes the test above, and the repeat of
            // the same index that s -= 1 brings about ends after one more pass. The repeat is
            // needed to fill in the new stage's taps and pad.
            const int32_t length = st->tapCount + ratio * m + ratio - 1;
            // The old history goes before the longer one is built.
            auto& slot = stages[static_cast<size_t>(s)];
            slot.reset();
            slot = std::make_unique<Stage>(environment, length);
            slot->ratio = ratio;
            s -= 1;
            continue;
        }
    }
    // Read after the loop because getDesign may itself redesign and move the generation on.
    tapsGeneration = style->generation();
}

void FIRConverter::followDesigns() {
    if (stagesInUse() != activeStages || !style->designsCurrent(tapsGeneration)) reset();
}

bool Decimator::process(const float* in, float* out, int32_t n) {
    const int32_t f = style->factor();
    if (f <= 1) return false;
    followDesigns();
    int32_t c = n * f / 2;
    const float* src = in;
    for (int32_t s = activeStages - 1; s >= 0; --s) {
        Stage* st = stages[static_cast<size_t>(s)].get();
        const int32_t w = st->tapCount;
        st->history.push(src, 2 * c);
        const float* p = st->history.newest(2 * c + w + st->pad - 1);
        float* dst = s == 0 ? out : scratch.data;
        // Input is read through p from the history, so dst may be the same scratch block that src
        // points to.
        for (int32_t k = 0; k < c; ++k) dst[k] = dot(st->taps, p + 2 * k, w);
        src = dst;
        c /= 2;
    }
    return true;
}

bool Interpolator::process(const float* in, float* out, int32_t n) {
    const int32_t f = style->factor();
    if (f <= 1) return false;
    followDesigns();
    int32_t c = n;
    const float* src = in;
    for (int32_t s = 0; s < activeStages; ++s) {
        Stage* st = stages[static_cast<size_t>(s)].get();
        const int32_t w = st->tapCount;
        const int32_t half = w / 2;
        st->history.push(src, c);
        const float* p = st->history.newest(c + w + st->pad - 1);
        float* dst = s == activeStages - 1 ? out : scratch.data;
        for (int32_t i = 0; i < c; ++i) {
            // In a half-band the even phase has just the centre tap, which doubling turns into 1,
            // so it is a delayed copy. The odd phase falls midway between p[i + half - 1] and p[i
            // + half], the middle of the w taps.
            dst[2 * i] = p[i + half - 1];
            dst[2 * i + 1] = dot(st->taps, p + i, w);
        }
        src = dst;
        c *= 2;
    }
    return true;
}

} // namespace sr
