/*
 * Converts by powers of two with 2x stages built from two branches of cascaded first-order allpass
 * sections. The style designs the coefficients into one flat list, stage 0 (next to the base rate)
 * first, with a count per stage to slice it; converters read that list and keep two state values
 * per coefficient at matching positions. process runs the redesign check before it reads the list.
 * The interpolator walks the list forwards, the decimator backwards from its end.
 */
#include <algorithm>
#include <cmath>

#include "dsp/filters/analog_prototype.h"
#include "dsp/sr/converter.h"

namespace sr {

namespace {

constexpr int32_t kMaxCoefficients = 30;

// Allpass coefficients of an elliptic half-band of odd order n with
// passband edge x (radians), ascending.
void halfBandCoefficients(int32_t order, double x, std::vector<float>& out) {
    const int32_t n = (order - 1) / 2;
    const double t = std::tan(x / 2.0);
    const double c = 1.0 / (t * t);
    const double d = c * c;
    // m = tan(x / 2)^4 stays below 1, where K is finite, as long as x is below pi / 2; the largest
    // edge in stageDesign is 1.3948672.
    const double m = 1.0 / d;
    const double k = analog::ellipticK(m);
    const size_t first = out.size();
    for (int32_t i = 0; i < n; ++i) {
        const double phi = analog::jacobiAmplitude(((2.0 * i + 1.0) / order + 1.0) * k, m);
        const double s = std::sin(phi) * std::sin(phi);
        const double r = std::sqrt((d - s) * (1.0 - s));
        // Since d = c * c, (s + c)^2 - r^2 equals s (1 + c)^2, which is not negative, so r does
        // not exceed s + c and the coefficient lies between 0 and 1. A value below 1 keeps the
        // section's pole, at -a, inside the unit circle.
        out.push_back(static_cast<float>((s + c - r) / (s + c + r)));
    }
    // Sorts just this stage's part; ascending order matters because Branches deals the values out
    // alternately to its two chains.
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

struct StageDesign {
    int32_t order;
    float x;
};

StageDesign stageDesign(int32_t factor, int32_t stage, bool fast) {
    const StageDesign narrow33{7, 1.0367255f}, narrow345{9, 1.0838494f}, wide40{9, 1.2566371f};
    const StageDesign wide44{13, 1.3823007f}, wide444{11, 1.3948672f};
    if (stage == 0) {
        if (factor == 8) return fast ? narrow345 : wide444;
        return fast ? narrow33 : wide44;
    }
    if (stage == 1) {
        if (factor == 16) return narrow345;
        if (factor == 32) return wide40;
    }
    return narrow33;
}

// The two allpass branches of one stage, with their states held locally
// for the length of a block: even coefficients on A, odd ones on B.
struct Branches {
    static constexpr int32_t kMax = 8;
    float a[kMax] = {}, x1[kMax] = {}, y1[kMax] = {};
    int32_t count;

    Branches(const float* coefficients, const float* state, int32_t n) : count(std::min(n, kMax)) {
        for (int32_t j = 0; j < count; ++j) {
            a[j] = coefficients[j];
            x1[j] = state[2 * j];
            y1[j] = state[2 * j + 1];
        }
    }
    void store(float* state) const {
        for (int32_t j = 0; j < count; ++j) {
            state[2 * j] = x1[j];
            state[2 * j + 1] = y1[j];
        }
    }
    // y = a (x - y1) + x1 per section, cascaded.
    float run(float x, int32_t first) {
        for (int32_t j = first; j < count; j += 2) {
            const float y = a[j] * (x - y1[j]) + x1[j];
            x1[j] = x;
            y1[j] = y;
            x = y;
        }
        return x;
    }
    float runA(float x) { return run(x, 0); }
    float runB(float x) { return run(x, 1); }
};

} // namespace

IIRConverterStyle::IIRConverterStyle(wave::Environment* env) : ConverterStyleBase(env) {
    // Reserved so that a redesign on the audio thread never allocates.
    coefficients.reserve(kMaxCoefficients);
    coefficientCounts.reserve(kMaxCoefficients);
}

int32_t IIRConverterStyle::stagesFor(int32_t requested, float rate) {
    // Dropping the fraction lets 48000.9 Hz still reach 32x (1,536,000). Unlike the FIR style this
    // rounds down: a request of 3 gives one stage. At 96 kHz a request of 32 stops at four stages,
    // since 3,072,000 is over the limit.
    const double r = std::trunc(static_cast<double>(rate));
    int32_t count = 0;
    for (int32_t c = 2; c <= 32 && c <= requested; c *= 2) {
        if (r * c > 1536001.0) break;
        ++count;
    }
    return count;
}

void IIRConverterStyle::designIfNeeded() {
    const float rate = environment->sampleRate;
    if (designedFactor == factorValue && std::fabs(rate - designedRate) <= 1.1920929e-7f) return;
    designedFactor = factorValue;
    designedRate = rate;
    stageCount = stagesFor(factorValue, rate);
    coefficients.clear();
    coefficientCounts.clear();
    // Stage choices go by the factor reached, not the one requested, so a request cut short by the
    // rate gets the designs of its real factor.
    const int32_t used = 1 << stageCount;
    const bool fast = rate > 48001.0f;
    for (int32_t s = 0; s < stageCount; ++s) {
        const StageDesign d = stageDesign(used, s, fast);
        const size_t before = coefficients.size();
        halfBandCoefficients(d.order, d.x, coefficients);
        coefficientCounts.push_back(static_cast<int32_t>(coefficients.size() - before));
    }
}

int32_t IIRConverterStyle::factor() {
    designIfNeeded();
    return 1 << stageCount;
}

int32_t IIRConverterStyle::latency(int32_t f) {
    const float rate = environment->sampleRate;
    const int32_t i = stagesFor(f, rate);
    if (i == 0) return 0;
    const int32_t v = std::min(i + 1, 4);
    // At 48 kHz factor 2 gives 2 + 1 = 3, factor 8 gives 4, and factor 16 gives min(5, 4) + 1 = 5.
    return rate > 48001.0f || i == 3 ? v : v + 1;
}

std::unique_ptr<ConverterBase> IIRConverterStyle::createDecimator() { return std::make_unique<IIRDecimator>(this); }
std::unique_ptr<ConverterBase> IIRConverterStyle::createInterpolator() {
    return std::make_unique<IIRInterpolator>(this);
}

IIRConverter::IIRConverter(IIRConverterStyle* s) : environment(s->environment), style(s) {
    // Two values per coefficient; the longest design, factor 32, has 6 + 4 + 3 + 3 + 3 = 19
    // coefficients and uses 38.
    state.resize(128);
    work.resize(style->maxFactor() / 2 * environment->maxBlockSize());
    style->designIfNeeded();
}

void IIRConverter::reset() {
    std::fill(state.data, state.data + state.size, 0.0f);
    style->designIfNeeded();
}

bool IIRInterpolator::process(const float* in, float* out, int32_t n) {
    style->designIfNeeded();
    const int32_t stages = style->stageCount;
    if (stages == 0) return false;
    const int32_t total = n << (stages - 1);
    const float* a = style->coefficients.data();
    float* st = state.data;
    const float* src = in;
    int32_t c = n;
    for (int32_t s = 0; s < stages; ++s) {
        const int32_t count = style->coefficientCounts[static_cast<size_t>(s)];
        // Each stage writes below the end of `work` so that the next one can
        // read its input from the upper half while overwriting the lower.
        float* dst = s == stages - 1 ? out : work.data + (total - 2 * c);
        Branches br(a, st, count);
        // With n = 64 and 3 stages total is 256: stage 0 fills places 128 to 255, and stage 1
        // reads them while writing 0 to 255. Writes at 2k and 2k + 1 catch up with the read at 128
        // + k only at k = 127, whose x is already loaded.
        for (int32_t k = 0; k < c; ++k) {
            const float x = src[k];
            dst[2 * k] = br.runA(x);
            dst[2 * k + 1] = br.runB(x);
        }
        br.store(st);
        a += count;
        st += 2 * count;
        src = dst;
        c *= 2;
    }
    return true;
}

IIRDecimator::IIRDecimator(IIRConverterStyle* s) : IIRConverter(s) { work2.resize(work.size); }

void IIRDecimator::reset() {
    IIRConverter::reset();
    std::fill(oddDelay, oddDelay + 6, 0.0f);
}

bool IIRDecimator::process(const float* in, float* out, int32_t n) {
    style->designIfNeeded();
    const int32_t stages = style->stageCount;
    if (stages == 0) return false;
    int32_t offset = static_cast<int32_t>(style->coefficients.size());
    int32_t c = n << (stages - 1);
    const float* src = in;
    for (int32_t s = stages - 1; s >= 0; --s) {
        const int32_t count = style->coefficientCounts[static_cast<size_t>(s)];
        offset -= count;
        const float* a = style->coefficients.data() + offset;
        float* st = state.data + 2 * offset;
        float* dst = s == 0 ? out : ((stages - 1 - s) % 2 ? work2.data : work.data);
        float odd = oddDelay[s];
        Branches br(a, st, count);
        for (int32_t k = 0; k < c; ++k) {
            const float ya = br.runA(0.5f * src[2 * k]);
            // Branch B sees the odd sample of the previous pair, the one-sample delay of the
            // polyphase form; oddDelay carries it across blocks. Each allpass branch has unit gain
            // at DC, so halving both inputs keeps the sum at unit gain.
            const float yb = br.runB(0.5f * odd);
            odd = src[2 * k + 1];
            dst[k] = ya + yb;
        }
        br.store(st);
        oddDelay[s] = odd;
        src = dst;
        c /= 2;
    }
    return true;
}

} // namespace sr
