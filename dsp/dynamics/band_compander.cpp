#include "dsp/dynamics/band_compander.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "dsp/dynamics/dynamics_math.h"
#include "dsp/vector_kernels.h"

namespace {

constexpr float kEps = dynmath::kEpsilon;
constexpr float kLowestLog2Hz = 3.321928f;   // 10 Hz
constexpr float kHighestLog2Hz = 14.872674f; // 30 kHz

// Ratios below 1 would invert the law (and 0 divides by zero): they mean no
// gain change.
inline float slopeOf(float ratio) {
    if (ratio >= 99.9999f) return 1.0f;
    if (ratio < 1.0f) return 0.0f;
    return 1.0f - 1.0f / ratio;
}

inline float kneeShape(float v, float k) {
    if (k > kEps && v >= -k * 0.5f && v <= k * 0.5f) {
        const float u = (v + k * 0.5f) / k;
        return u * u * (k * 0.5f);
    }
    return v;
}

// level (dB, in place) becomes the gain change clamped to [0, r]: the knee,
// the slope and the clamp of the scalar forms above, four samples at a time
// with masks in place of their branches (same operations, same results).
void gainChanges(float* level, const float* threshold, const float* knee, const float* ratio, float r, int32_t n) {
    const __m128 eps = _mm_set1_ps(kEps), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps(), rangeLimit = _mm_set1_ps(r);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const auto select = [](__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); };
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_sub_ps(_mm_loadu_ps(level + i), _mm_loadu_ps(threshold + i));
        const __m128 k = _mm_loadu_ps(knee + i);
        const __m128 h = _mm_mul_ps(k, half);
        // -k * 0.5f: negation is exact, so it is -(k * 0.5f).
        const __m128 inKnee =
            _mm_and_ps(_mm_cmpgt_ps(k, eps), _mm_and_ps(_mm_cmpge_ps(v, _mm_xor_ps(h, sign)), _mm_cmple_ps(v, h)));
        const __m128 u = _mm_div_ps(_mm_add_ps(v, h), k);
        const __m128 shaped = select(inKnee, _mm_mul_ps(_mm_mul_ps(u, u), h), v);
        const __m128 q = _mm_loadu_ps(ratio + i);
        const __m128 partial = _mm_sub_ps(one, _mm_div_ps(one, q));
        const __m128 slope =
            select(_mm_cmpge_ps(q, _mm_set1_ps(99.9999f)), one, select(_mm_cmplt_ps(q, one), zero, partial));
        const __m128 g = _mm_mul_ps(shaped, slope);
        // std::clamp(g, 0, r): below 0 gives 0, else above r gives r, else g (NaN stays).
        const __m128 c = select(_mm_cmplt_ps(g, zero), zero, select(_mm_cmplt_ps(rangeLimit, g), rangeLimit, g));
        _mm_storeu_ps(level + i, c);
    }
    for (; i < n; ++i) level[i] = std::clamp(kneeShape(level[i] - threshold[i], knee[i]) * slopeOf(ratio[i]), 0.0f, r);
}

// std::max(a, b) without a branch: maxss(b, a) gives the same value, NaN and
// signed zeros alike.
inline float louder(float a, float b) { return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(b), _mm_set_ss(a))); }

// Whether every value is within the epsilon of t.
bool allWithin(const float* y, int32_t n, float t) {
    for (int32_t i = 1; i < n; ++i)
        if (!(std::fabs(y[i] - t) <= kEps)) return false;
    return true;
}

} // namespace

float segmentedLinearMap(float x) {
    static const float px[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.7f, 0.9f, 1.0f};
    static const float py[] = {0.0f, 0.002f, 0.05f, 0.16f, 0.36f, 0.91f, 1.0f};
    const float a = std::fabs(x);
    float y = 1.0f;
    for (int i = 1; i < 7; ++i) {
        if (a <= px[i]) {
            y = py[i - 1] + (py[i] - py[i - 1]) * (a - px[i - 1]) / (px[i] - px[i - 1]);
            break;
        }
    }
    return x < 0.0f ? -y : y;
}

BandCompander::BandCompander(wave::Environment* env)
    : wave::Filter(env),
      attack(this, 25.0f),
      highFrequency(this, kHighestLog2Hz, kLowestLog2Hz, kHighestLog2Hz),
      knee(env, 0.0f),
      lowFrequency(this, kLowestLog2Hz, kLowestLog2Hz, kHighestLog2Hz),
      autoThreshold(this, true),
      range(this, -18.0f),
      ratio(env, 100.0f),
      release(this, 35.0f),
      threshold(env, 0.0f),
      fastSmoother(env),
      slowSmoother(env),
      outputSmoother(env),
      normalizer(env) {
    knee.parameter().setRange(0.0f, 72.0f);
    ratio.parameter().setRange(0.0f, 100.0f);
    threshold.parameter().setRange(-72.0f, 0.0f);
    normalizer.outputType.assign(NormalizerStub::InputOverEnvelope);
    normalizer.outputInDecibels.assign(true);
    for (AttackReleaseSmoother* s : {&fastSmoother, &slowSmoother, &outputSmoother}) {
        s->attackTime.setTarget(0.0f, 0.0f);
        s->releaseTime.setTarget(0.0f, 0.0f);
    }
    updateSmootherTimes();
    fastSmoother.state = slowSmoother.state = outputSmoother.state = 0.0;
    registerResettable();
}

void BandCompander::propertyChanged(AbstractProperty* p) {
    if (p == &attack || p == &highFrequency || p == &lowFrequency || p == &release) updateSmootherTimes();
}

void BandCompander::updateSmootherTimes() {
    const double A = attack.value;
    const double lo = lowFrequency.value, hi = highFrequency.value;
    const double e = segmentedLinearMap(release.value * 0.01f) * 2.495 + 0.005;
    const double d = std::clamp(lo - 4.5, 0.0, 10.0);
    const double h0 = (1.0 - 0.1 * d) * (1.0 - 0.1 * d);
    const double h = ((h0 * 3.6e-5 + 6e-5) * A * h0 + (h0 * 6e-5 + 1e-4) * A) * A;
    const double l = h * h * 0.59975004 + 2.5e-4;
    const double centre = std::exp2((hi + lo) * 0.5);
    const double o = 100.0 / std::max(centre, 100.0);
    const double r = (std::clamp(hi - lo, 2.0, 8.0) - 2.0) / 6.0;
    fastSmoother.releaseTime.assign(static_cast<float>(std::min(r + o, 1.0) * 0.02 + 0.015));
    slowSmoother.attackTime.assign(static_cast<float>(std::max(0.3 - 30.0 * l, 0.12)));
    slowSmoother.releaseTime.assign(static_cast<float>(e * 1.290372985 + 0.25));
    outputSmoother.attackTime.assign(static_cast<float>(r * 0.01 + l));
    outputSmoother.releaseTime.assign(static_cast<float>((o * 0.25 + 0.45) * e));
}

void BandCompander::reset() {
    fastSmoother.state = slowSmoother.state = outputSmoother.state = 0.0;
    normalizer.reset();
}

void BandCompander::smoothAll(float* y, int32_t n) {
    const float sr = environment->sampleRate;
    double fa, fr, la, lr, oa, orr;
    const bool fastSteady = fastSmoother.steadyCoefficients(sr, n, fa, fr);
    const bool slowSteady = slowSmoother.steadyCoefficients(sr, n, la, lr);
    const bool outputSteady = outputSmoother.steadyCoefficients(sr, n, oa, orr);
    if (!fastSteady || !slowSteady || !outputSteady) {
        float* s = environment->scratchBlocks[0]->data;
        fastSmoother.smoothRendered(y, y, sr, n);
        slowSmoother.smoothRendered(y, s, sr, n);
        for (int32_t i = 0; i < n; ++i) y[i] = std::max(y[i], s[i]);
        outputSmoother.smoothRendered(y, y, sr, n);
        return;
    }
    // The three followers are separate recurrences: in one loop their
    // dependency chains overlap instead of running one after the other.
    double f = fastSmoother.state, l = slowSmoother.state, o = outputSmoother.state;
    for (int32_t i = 0; i < n; ++i) {
        f = AttackReleaseSmoother::step(f, y[i], fa, fr);
        const float fast = static_cast<float>(f);
        l = AttackReleaseSmoother::step(l, fast, la, lr);
        o = AttackReleaseSmoother::step(o, louder(fast, static_cast<float>(l)), oa, orr);
        y[i] = static_cast<float>(o);
    }
    fastSmoother.state = f;
    slowSmoother.state = l;
    outputSmoother.state = o;
}

void BandCompander::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t) {
    wave::Environment* env = environment;
    // A graph reset or a skipped block starts from no gain change.
    const uint64_t expected = static_cast<uint64_t>(expectedPosition);
    if (expected == env->resetMark || expected != env->clock) reset();
    expectedPosition = static_cast<int64_t>(env->clock) + n;

    const wave::BasicBlock<float>* th = threshold.pull(n);
    const wave::BasicBlock<float>* ra = ratio.pull(n);
    const wave::BasicBlock<float>* kn = knee.pull(n);

    const float* x = in->data;
    float* y = out->data;
    const float r = std::fabs(range.value);

    bool inputConstant = in->constant;
    if (!inputConstant) {
        inputConstant = true;
        for (int32_t i = 1; i < n && inputConstant; ++i) inputConstant = std::fabs(x[i] - x[0]) <= kEps;
    }

    bool levelConstant;
    if (autoThreshold.value) {
        normalizer.process(x, y, n, inputConstant);
        levelConstant = normalizer.constantOutput;
    } else if (inputConstant) {
        const float a = std::fabs(x[0]);
        const float db = a > 1e-10f ? std::max(20.0f * std::log10(a), -180.0f) : -180.0f;
        std::fill(y, y + n, db);
        levelConstant = true;
    } else {
        magnitudeToDecibels(x, y, n);
        levelConstant = false;
    }

    float t;
    bool runChain = true;
    if (levelConstant && th->constant && ra->constant && kn->constant) {
        float v = kneeShape(y[0] - th->data[0], kn->data[0]);
        v *= slopeOf(ra->data[0]);
        const float c = v >= 0.0f ? std::min(r, v) : 0.0f;
        std::fill(y, y + n, c);
        t = c;
        runChain = false;
    } else {
        gainChanges(y, th->data, kn->data, ra->data, r, n);
        t = y[0];
        runChain = !allWithin(y, n, t);
    }
    const bool settled = smoothChanges(y, n, runChain, t);
    if (range.value < 0.0f)
        for (int32_t i = 0; i < n; ++i) y[i] = -y[i];
    out->constant = settled;
}

bool BandCompander::smoothChanges(float* y, int32_t n, bool runChain, float t) {
    const float sr = environment->sampleRate;
    float* s = environment->scratchBlocks[0]->data;
    int firstStage = 0;
    if (!runChain) {
        if (std::fabs(t - fastSmoother.state) > kEps)
            firstStage = 0;
        else if (std::fabs(t - slowSmoother.state) > kEps)
            firstStage = 1;
        else if (std::fabs(t - outputSmoother.state) > kEps)
            firstStage = 2;
        else
            return true;
    }
    if (firstStage <= 0) {
        smoothAll(y, n);
    } else {
        if (firstStage <= 1) {
            slowSmoother.smooth(y, s, sr, n);
            for (int32_t i = 0; i < n; ++i) y[i] = std::max(y[i], s[i]);
        }
        outputSmoother.smooth(y, y, sr, n);
    }
    return false;
}
