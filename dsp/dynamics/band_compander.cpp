#include "dsp/dynamics/band_compander.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <emmintrin.h>

#include "dsp/dynamics/band_compander_kernels.h"
#include "dsp/dynamics/dynamics_math.h"
#include "dsp/vector_kernels.h"

namespace {

constexpr float kCompanderEps = dynmath::kEpsilon;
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
    if (k > kCompanderEps && v >= -k * 0.5f && v <= k * 0.5f) {
        const float u = (v + k * 0.5f) / k;
        return u * u * (k * 0.5f);
    }
    return v;
}

// level (dB, in place) becomes the gain change clamped to [0, r]: the knee,
// the slope and the clamp of the scalar forms above, four samples at a time
// with masks in place of their branches (same operations, same results).
void gainChanges(float* level, const float* threshold, const float* knee, const float* ratio, bool ratioConstant,
                 float r, int32_t n) {
    const __m128 eps = _mm_set1_ps(kCompanderEps), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps(), rangeLimit = _mm_set1_ps(r);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const auto select = [](__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); };
    const auto slopes = [&](__m128 q) {
        const __m128 partial = _mm_sub_ps(one, _mm_div_ps(one, q));
        return select(_mm_cmpge_ps(q, _mm_set1_ps(99.9999f)), one, select(_mm_cmplt_ps(q, one), zero, partial));
    };
    // A steady ratio gives every lane the same slope: worked out once.
    const __m128 steadySlope = slopes(_mm_set1_ps(ratio[0]));
    const float slope = _mm_cvtss_f32(steadySlope);
    int32_t i = vectordetail::avx512Active()
                    ? companderdetail::gainChangesAvx512(level, threshold, knee, ratio, ratioConstant, slope, r, n)
                    : 0;
    if (vectordetail::avxActive())
        i += companderdetail::gainChangesAvx(level + i, threshold + i, knee + i, ratio + i, ratioConstant, slope, r,
                                             n - i);
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_sub_ps(_mm_loadu_ps(level + i), _mm_loadu_ps(threshold + i));
        const __m128 k = _mm_loadu_ps(knee + i);
        const __m128 h = _mm_mul_ps(k, half);
        // -k * 0.5f: negation is exact, so it is -(k * 0.5f).
        const __m128 inKnee =
            _mm_and_ps(_mm_cmpgt_ps(k, eps), _mm_and_ps(_mm_cmpge_ps(v, _mm_xor_ps(h, sign)), _mm_cmple_ps(v, h)));
        const __m128 u = _mm_div_ps(_mm_add_ps(v, h), k);
        const __m128 shaped = select(inKnee, _mm_mul_ps(_mm_mul_ps(u, u), h), v);
        const __m128 slope = ratioConstant ? steadySlope : slopes(_mm_loadu_ps(ratio + i));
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
        if (!(std::fabs(y[i] - t) <= kCompanderEps)) return false;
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
    // Called only when a follower's times move within the block.
    const float sr = environment->sampleRate;
    float* s = environment->scratchBlocks[0]->data;
    fastSmoother.smoothRendered(y, y, sr, n);
    slowSmoother.smoothRendered(y, s, sr, n);
    for (int32_t i = 0; i < n; ++i) y[i] = std::max(y[i], s[i]);
    outputSmoother.smoothRendered(y, y, sr, n);
}

namespace {

// The steady passes of up to eight companders in one loop: each keeps its own
// recurrences (same operations in the same order, two bands to a vector's
// lanes), and the chains of different bands overlap instead of waiting on
// one another.
inline __m128d pairOf(double first, double second) { return _mm_set_pd(second, first); }

// AttackReleaseSmoother::step in both lanes.
inline __m128d pairStep(__m128d s, __m128d x, __m128d attack, __m128d release) {
    const __m128d up = _mm_cmpgt_pd(x, s);
    const __m128d k = _mm_or_pd(_mm_and_pd(up, attack), _mm_andnot_pd(up, release));
    return _mm_add_pd(s, _mm_mul_pd(k, _mm_sub_pd(x, s)));
}

inline void storePair(__m128 v, float* first, float* second) {
    *first = _mm_cvtss_f32(v);
    *second = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
}

// Runs step(q, x) over the samples of in into out (which may be in), pair q
// holding bands 2q and 2q + 1; step gives the pair's new values as floats in
// its low lanes. With whole quads of bands, four samples of four bands are
// read and written as one transposed tile instead of one lane at a time.
template <int P, class Step>
void overPairs(const float* const* in, float* const* out, int32_t n, Step step) {
    int32_t i = 0;
    if constexpr (P % 2 == 0) {
        constexpr int Q = P / 2;
        for (; i + 4 <= n; i += 4) {
            __m128 t[Q][4];
            for (int u = 0; u < Q; ++u) {
                for (int j = 0; j < 4; ++j) t[u][j] = _mm_loadu_ps(in[4 * u + j] + i);
                _MM_TRANSPOSE4_PS(t[u][0], t[u][1], t[u][2], t[u][3]);
            }
            for (int j = 0; j < 4; ++j)
                for (int u = 0; u < Q; ++u) {
                    const __m128 x = t[u][j];
                    const __m128 low = step(2 * u, _mm_cvtps_pd(x));
                    const __m128 high = step(2 * u + 1, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
                    t[u][j] = _mm_movelh_ps(low, high);
                }
            for (int u = 0; u < Q; ++u) {
                _MM_TRANSPOSE4_PS(t[u][0], t[u][1], t[u][2], t[u][3]);
                for (int j = 0; j < 4; ++j) _mm_storeu_ps(out[4 * u + j] + i, t[u][j]);
            }
        }
    }
    for (; i < n; ++i)
        for (int q = 0; q < P; ++q)
            storePair(step(q, pairOf(in[2 * q][i], in[2 * q + 1][i])), out[2 * q] + i, out[2 * q + 1] + i);
}

// run(std::integral_constant<int, P>) for the count / 2 pairs of a group.
template <class Run>
void forPairs(int32_t count, Run run) {
    switch (count / 2) {
        case 4:
            run(std::integral_constant<int, 4>());
            break;
        case 3:
            run(std::integral_constant<int, 3>());
            break;
        case 2:
            run(std::integral_constant<int, 2>());
            break;
        case 1:
            run(std::integral_constant<int, 1>());
            break;
        default:
            break;
    }
}

// How many bands of a group run in whole quads of an AVX pass.
int32_t avxQuadBands(int32_t count) { return vectordetail::avxActive() && count >= 4 ? count & ~3 : 0; }

// The level follower over the magnitudes of x, leaving in y the magnitude
// over the follower's value, floored at 0.01: the division the normalizer's
// finish makes, on the magnitude, all its dB form reads of the quotient.
template <int P>
void levelPairs(const float* const* x, float* const* y, double* state, const double (*k)[6], int32_t n) {
    __m128d s[P], a[P], r[P];
    for (int q = 0; q < P; ++q) {
        s[q] = pairOf(state[2 * q], state[2 * q + 1]);
        a[q] = pairOf(k[2 * q][0], k[2 * q + 1][0]);
        r[q] = pairOf(k[2 * q][1], k[2 * q + 1][1]);
    }
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const __m128 least = _mm_set1_ps(0.01f);
    overPairs<P>(x, y, n, [&](int q, __m128d v) {
        // |x| as a double is the double of |x|: the mask clears the same sign bit.
        const __m128d m = _mm_and_pd(v, magnitude);
        s[q] = pairStep(s[q], m, a[q], r[q]);
        // maxps(0.01, e) is std::max(e, 0.01f), NaN alike.
        return _mm_div_ps(_mm_cvtpd_ps(m), _mm_max_ps(least, _mm_cvtpd_ps(s[q])));
    });
    for (int q = 0; q < P; ++q) {
        _mm_storel_pd(state + 2 * q, s[q]);
        _mm_storeh_pd(state + 2 * q + 1, s[q]);
    }
}

// Bands the AVX-512 passes take of a group, in whole octets.
int32_t octetBands(int32_t count) { return vectordetail::avx512Active() ? count & ~7 : 0; }

// Up to eight bands in quads, pairs and a lone one.
void levelBands(const float* const* x, float* const* y, double* state, const double (*k)[6], int32_t count, int32_t n) {
    const int32_t quadBands = avxQuadBands(count);
    if (quadBands > 0) companderdetail::levelQuadsAvx(x, y, state, k, count / 4, n);
    x += quadBands;
    y += quadBands;
    state += quadBands;
    k += quadBands;
    count -= quadBands;
    forPairs(count, [&](auto pairs) { levelPairs<pairs()>(x, y, state, k, n); });
    if ((count & 1) == 0) return;
    const int32_t j = count - 1;
    double s = state[j];
    for (int32_t i = 0; i < n; ++i) {
        const float m = std::fabs(x[j][i]);
        s = AttackReleaseSmoother::step(s, m, k[j][0], k[j][1]);
        y[j][i] = m / std::max(static_cast<float>(s), 0.01f);
    }
    state[j] = s;
}

// The three followers of each compander: fast, slow on the fast one, output
// on the louder of both (maxps(slow, fast) is louder(fast, slow)); the
// output's sign bit flipped by the band's sign (-0.0f for a negative range),
// as the negation would.
template <int P>
void changePairs(float* const* y, double (*state)[3], const double (*k)[6], const float* signs, int32_t n) {
    __m128d f[P], l[P], o[P], c[P][6];
    __m128 sign[P];
    for (int q = 0; q < P; ++q) {
        f[q] = pairOf(state[2 * q][0], state[2 * q + 1][0]);
        l[q] = pairOf(state[2 * q][1], state[2 * q + 1][1]);
        o[q] = pairOf(state[2 * q][2], state[2 * q + 1][2]);
        for (int e = 0; e < 6; ++e) c[q][e] = pairOf(k[2 * q][e], k[2 * q + 1][e]);
        sign[q] = _mm_set_ps(0.0f, 0.0f, signs[2 * q + 1], signs[2 * q]);
    }
    overPairs<P>(y, y, n, [&](int q, __m128d x) {
        f[q] = pairStep(f[q], x, c[q][0], c[q][1]);
        const __m128 fast = _mm_cvtpd_ps(f[q]);
        l[q] = pairStep(l[q], _mm_cvtps_pd(fast), c[q][2], c[q][3]);
        const __m128 loud = _mm_max_ps(_mm_cvtpd_ps(l[q]), fast);
        o[q] = pairStep(o[q], _mm_cvtps_pd(loud), c[q][4], c[q][5]);
        return _mm_xor_ps(_mm_cvtpd_ps(o[q]), sign[q]);
    });
    for (int q = 0; q < P; ++q) {
        _mm_storel_pd(&state[2 * q][0], f[q]);
        _mm_storeh_pd(&state[2 * q + 1][0], f[q]);
        _mm_storel_pd(&state[2 * q][1], l[q]);
        _mm_storeh_pd(&state[2 * q + 1][1], l[q]);
        _mm_storel_pd(&state[2 * q][2], o[q]);
        _mm_storeh_pd(&state[2 * q + 1][2], o[q]);
    }
}

void changeBands(float* const* y, double (*state)[3], const double (*k)[6], const float* signs, int32_t count,
                 int32_t n) {
    const int32_t quadBands = avxQuadBands(count);
    if (quadBands > 0) companderdetail::changeQuadsAvx(y, state, k, signs, count / 4, n);
    y += quadBands;
    signs += quadBands;
    state += quadBands;
    k += quadBands;
    count -= quadBands;
    forPairs(count, [&](auto pairs) { changePairs<pairs()>(y, state, k, signs, n); });
    if ((count & 1) == 0) return;
    const int32_t j = count - 1;
    double f = state[j][0], l = state[j][1], o = state[j][2];
    const bool negate = std::signbit(signs[j]);
    for (int32_t i = 0; i < n; ++i) {
        f = AttackReleaseSmoother::step(f, y[j][i], k[j][0], k[j][1]);
        const float fast = static_cast<float>(f);
        l = AttackReleaseSmoother::step(l, fast, k[j][2], k[j][3]);
        o = AttackReleaseSmoother::step(o, louder(fast, static_cast<float>(l)), k[j][4], k[j][5]);
        y[j][i] = negate ? -static_cast<float>(o) : static_cast<float>(o);
    }
    state[j][0] = f;
    state[j][1] = l;
    state[j][2] = o;
}

// The passes over a group: its octets first where AVX-512 runs, the rest
// eight bands at a time.
void levelPasses(const float* const* x, float* const* y, double* state, const double (*k)[6], int32_t count,
                 int32_t n) {
    const int32_t wide = octetBands(count);
    if (wide > 0) companderdetail::levelOctetsAvx512(x, y, state, k, wide / 8, n);
    for (int32_t j = wide; j < count; j += 8)
        levelBands(x + j, y + j, state + j, k + j, std::min(count - j, int32_t{8}), n);
}

void changePasses(float* const* y, double (*state)[3], const double (*k)[6], const float* signs, int32_t count,
                  int32_t n) {
    const int32_t wide = octetBands(count);
    if (wide > 0) companderdetail::changeOctetsAvx512(y, state, k, signs, wide / 8, n);
    for (int32_t j = wide; j < count; j += 8)
        changeBands(y + j, state + j, k + j, signs + j, std::min(count - j, int32_t{8}), n);
}

// Up to three octets of followers share a loop.
constexpr int32_t kGroup = 24;

} // namespace

void BandCompander::runBlocks(BandCompander* const* c, wave::BasicBlock<float>* const* in,
                              wave::BasicBlock<float>* const* out, int32_t count, int32_t n) {
    for (int32_t first = 0; first < count; first += kGroup) {
        const int32_t m = std::min(count - first, kGroup);
        BandCompander* const* g = c + first;
        float* y[kGroup] = {};
        const float* x[kGroup] = {};
        double state[kGroup][3] = {};
        double k[kGroup][6] = {};
        float signs[kGroup] = {};
        BandCompander* pending[kGroup];
        int32_t p = 0;
        for (int32_t j = 0; j < m; ++j)
            if (g[j]->beginBlock(in[first + j], out[first + j], n)) {
                g[j]->pass.levelPassed = true;
                pending[p++] = g[j];
            }
        const auto gather = [&](int32_t stages) {
            for (int32_t j = 0; j < p; ++j) {
                y[j] = pending[j]->pass.y;
                x[j] = pending[j]->pass.x;
                std::copy_n(pending[j]->pass.coefficients, 6, k[j]);
                if (stages == 1) {
                    state[j][0] = pending[j]->normalizer.envelope.state;
                } else {
                    state[j][0] = pending[j]->fastSmoother.state;
                    state[j][1] = pending[j]->slowSmoother.state;
                    state[j][2] = pending[j]->outputSmoother.state;
                    // The output pass negates for a negative range, instead of endBlock.
                    pending[j]->pass.negated = pending[j]->range.value < 0.0f;
                    signs[j] = pending[j]->pass.negated ? -0.0f : 0.0f;
                }
            }
        };
        gather(1);
        double levels[kGroup];
        for (int32_t j = 0; j < p; ++j) levels[j] = state[j][0];
        levelPasses(x, y, levels, k, p, n);
        for (int32_t j = 0; j < p; ++j) pending[j]->normalizer.envelope.state = levels[j];
        p = 0;
        for (int32_t j = 0; j < m; ++j)
            if (g[j]->changesBlock(n)) pending[p++] = g[j];
        gather(3);
        changePasses(y, state, k, signs, p, n);
        for (int32_t j = 0; j < p; ++j) {
            pending[j]->fastSmoother.state = state[j][0];
            pending[j]->slowSmoother.state = state[j][1];
            pending[j]->outputSmoother.state = state[j][2];
        }
        for (int32_t j = 0; j < m; ++j) g[j]->endBlock(n);
    }
}

void BandCompander::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t) {
    BandCompander* self = this;
    runBlocks(&self, &in, &out, 1, n);
}

void BandCompander::produceTogether(BandCompander* const* c, int32_t count, int32_t n) {
    wave::BasicBlock<float>* in[kGroup];
    wave::BasicBlock<float>* out[kGroup];
    for (int32_t first = 0; first < count; first += kGroup) {
        const int32_t m = std::min(count - first, kGroup);
        for (int32_t j = 0; j < m; ++j) {
            BandCompander* b = c[first + j];
            in[j] = b->input ? b->input->pull(n) : b->environment->zeroBlock;
            out[j] = b->ownBlock;
        }
        runBlocks(c + first, in, out, m, n);
        for (int32_t j = 0; j < m; ++j) {
            BandCompander* b = c[first + j];
            b->current = b->ownBlock;
            b->producedTick = b->environment->tickCount;
        }
    }
}

bool BandCompander::beginBlock(const wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n) {
    wave::Environment* env = environment;
    // A graph reset or a skipped block starts from no gain change.
    const uint64_t expected = static_cast<uint64_t>(expectedPosition);
    if (expected == env->resetMark || expected != env->clock) reset();
    expectedPosition = static_cast<int64_t>(env->clock) + n;

    pass.threshold = heldControls[0].pull(threshold.source, n);
    pass.ratio = heldControls[1].pull(ratio.source, n);
    pass.knee = heldControls[2].pull(knee.source, n);

    const float* x = in->data;
    float* y = out->data;
    pass.x = x;
    pass.y = y;
    pass.out = out;

    bool inputConstant = in->constant;
    if (!inputConstant) {
        inputConstant = true;
        for (int32_t i = 1; i < n && inputConstant; ++i) inputConstant = std::fabs(x[i] - x[0]) <= kCompanderEps;
    }

    pass.levelConstant = inputConstant;
    pass.levelDone = pass.levelPassed = pass.negated = false;
    if (autoThreshold.value) {
        // runBlocks' level pass leaves the level over the envelope, ready for its dB form.
        if (normalizer.dividesInPass())
            return normalizer.beginDividing(x, y, n, inputConstant, pass.coefficients[0], pass.coefficients[1]);
        normalizer.process(x, y, n, inputConstant);
        pass.levelDone = true;
        return false;
    }
    if (inputConstant) {
        const float a = std::fabs(x[0]);
        const float db = a > 1e-10f ? std::max(20.0f * std::log10(a), -180.0f) : -180.0f;
        std::fill(y, y + n, db);
    } else {
        magnitudeToDecibels(x, y, n);
    }
    return false;
}

bool BandCompander::changesBlock(int32_t n) {
    float* y = pass.y;
    if (autoThreshold.value) {
        if (pass.levelPassed)
            normalizer.finishDivided(y, n);
        else if (!pass.levelDone)
            normalizer.finish(pass.x, y, n);
        pass.levelConstant = normalizer.constantOutput;
    }
    const wave::BasicBlock<float>* th = pass.threshold;
    const wave::BasicBlock<float>* ra = pass.ratio;
    const wave::BasicBlock<float>* kn = pass.knee;
    const float r = std::fabs(range.value);

    float t;
    bool runChain = true;
    if (pass.levelConstant && th->constant && ra->constant && kn->constant) {
        float v = kneeShape(y[0] - th->data[0], kn->data[0]);
        v *= slopeOf(ra->data[0]);
        const float c = v >= 0.0f ? std::min(r, v) : 0.0f;
        std::fill(y, y + n, c);
        t = c;
        runChain = false;
    } else {
        gainChanges(y, th->data, kn->data, ra->data, ra->constant, r, n);
        t = y[0];
        runChain = !allWithin(y, n, t);
    }

    // The followers from the first one the block moves; all three settled at
    // t leave the block as it is.
    const float sr = environment->sampleRate;
    pass.settled = false;
    int firstStage = 0;
    if (!runChain) {
        if (std::fabs(t - fastSmoother.state) > kCompanderEps)
            firstStage = 0;
        else if (std::fabs(t - slowSmoother.state) > kCompanderEps)
            firstStage = 1;
        else if (std::fabs(t - outputSmoother.state) > kCompanderEps)
            firstStage = 2;
        else {
            pass.settled = true;
            return false;
        }
    }
    if (firstStage <= 0) {
        double* k = pass.coefficients;
        const bool fastSteady = fastSmoother.steadyCoefficients(sr, n, k[0], k[1]);
        const bool slowSteady = slowSmoother.steadyCoefficients(sr, n, k[2], k[3]);
        const bool outputSteady = outputSmoother.steadyCoefficients(sr, n, k[4], k[5]);
        if (fastSteady && slowSteady && outputSteady) return true;
        smoothAll(y, n);
        return false;
    }
    float* s = environment->scratchBlocks[0]->data;
    if (firstStage <= 1) {
        slowSmoother.smooth(y, s, sr, n);
        for (int32_t i = 0; i < n; ++i) y[i] = std::max(y[i], s[i]);
    }
    outputSmoother.smooth(y, y, sr, n);
    return false;
}

void BandCompander::endBlock(int32_t n) {
    float* y = pass.y;
    if (range.value < 0.0f && !pass.negated) {
        // Negation flips the sign bit, as the mask does.
        const __m128 sign = _mm_set1_ps(-0.0f);
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) _mm_storeu_ps(y + i, _mm_xor_ps(_mm_loadu_ps(y + i), sign));
        for (; i < n; ++i) y[i] = -y[i];
    }
    pass.out->constant = pass.settled;
}
