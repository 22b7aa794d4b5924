#include "dsp/filters/dynamic_eq_filter.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "dsp/filters/biquad_kernels.h"
#include "dsp/filters/complex_quotient.h"
#include "dsp/filters/dynamic_eq_kernels.h"

namespace {
constexpr float kEps = 1.1920929e-7f;
float clamp30(float v) { return std::min(std::max(v, -30.0f), 30.0f); }
// A constant block (a settled control) takes one exp for all of its samples.
void decibelFactors(const float* db, float* out, int32_t n, bool constant) {
    using dynamiceq::decibelFactor;
    if (constant && n > 0) {
        std::fill_n(out, n, decibelFactor(db[0]));
        return;
    }
    int32_t i = 0;
#if defined(__GLIBC__)
    if (biquad::avx512Active())
        i = dynamiceq::decibelFactorsAvx512(db, out, n);
    else if (biquad::avxActive())
        i = dynamiceq::decibelFactorsAvx(db, out, n);
#endif
    // The clamped arguments first, four at a time (maxps(lo, v) is
    // std::max(v, lo) and minps(hi, v) std::min(v, hi), NaN alike), then a
    // plain loop of calls.
    const __m128 scale = _mm_set1_ps(dynamiceq::kDecibelScale), lo = _mm_set1_ps(-dynamiceq::kFactorArgumentLimit),
                 hi = _mm_set1_ps(dynamiceq::kFactorArgumentLimit);
    const int32_t first = i;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_min_ps(hi, _mm_max_ps(lo, _mm_mul_ps(scale, _mm_loadu_ps(db + i)))));
    for (int32_t j = first; j < i; ++j) out[j] = std::exp(out[j]);
    for (; i < n; ++i) out[i] = decibelFactor(db[i]);
}
// out = d + (s - d) x clamp((f - a) x inv, 0, 1), or with a weight of 0
// when flat; four samples at a time with the scalar form's operations
// (maxps(0, v) is std::max(v, 0) and minps(1, v) std::min(v, 1), NaN alike).
void blendConstant(const float* d, const float* s, const float* f, float* out, float a, float inv, bool flat,
                   int32_t n) {
    int32_t i = biquad::avxActive() ? dynamiceq::blendConstantAvx(d, s, f, out, a, inv, flat, n) : 0;
    if (flat) {
        const __m128 zero = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4) {
            const __m128 dv = _mm_loadu_ps(d + i);
            _mm_storeu_ps(out + i, _mm_add_ps(dv, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(s + i), dv), zero)));
        }
        for (; i < n; ++i) out[i] = d[i] + (s[i] - d[i]) * 0.0f;
        return;
    }
    const __m128 av = _mm_set1_ps(a), iv = _mm_set1_ps(inv), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (; i + 4 <= n; i += 4) {
        const __m128 t = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(f + i), av), iv);
        const __m128 w = _mm_min_ps(one, _mm_max_ps(zero, t));
        const __m128 dv = _mm_loadu_ps(d + i);
        _mm_storeu_ps(out + i, _mm_add_ps(dv, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(s + i), dv), w)));
    }
    for (; i < n; ++i) {
        const float w = std::min(std::max((f[i] - a) * inv, 0.0f), 1.0f);
        out[i] = d[i] + (s[i] - d[i]) * w;
    }
}
// The weights blendConstant gives each sample: its operations, stopping short of the blend.
void blendWeights(const float* f, float* out, float a, float inv, bool flat, int32_t n) {
    const __m128 av = _mm_set1_ps(a), iv = _mm_set1_ps(inv), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    int32_t i = biquad::avxActive() ? dynamiceq::blendWeightsAvx(f, out, a, inv, flat, n) : 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(
            out + i,
            flat ? zero : _mm_min_ps(one, _mm_max_ps(zero, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(f + i), av), iv))));
    for (; i < n; ++i) out[i] = flat ? 0.0f : std::min(std::max((f[i] - a) * inv, 0.0f), 1.0f);
}

// The blend's ends, as factors: a at gain ga, b at gb (dB), and 1 / (b - a)
// unless they are too close to blend.
struct BlendEnds {
    float a, inv;
    bool flat;
    BlendEnds(float ga, float gb) {
        a = std::exp(ga * dynamiceq::kDecibelScale);
        const float b = std::exp(gb * dynamiceq::kDecibelScale);
        flat = std::fabs(b - a) <= kEps;
        inv = flat ? 0.0f : 1.0f / (b - a);
    }
};

} // namespace

void GainFactors::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t) {
    decibelFactors(in->data, out->data, n, in->constant);
    out->constant = in->constant;
}

// ---- dynamic band ----

DynamicEQFilter::DynamicEQFilter(wave::Environment* env, DynamicEQFilter* source)
    : wave::Producer(env),
      coefficientCalculation(this, EQFilter::AnalogMatched),
      range(this, 0.0f, -30.0f, 30.0f),
      dynamic(this, false),
      enabled(this, true),
      frequency(this, 10.0f),
      gain(this, 0.0f, -30.0f, 30.0f),
      gainScale(this, 1.0f, 0.0f, 2.0f),
      q(this, 1.0f),
      shape(this, AnalogFilterPrototype::Bell),
      slope(this, 1.0f) {
    for (int i = 0; i < 2; ++i) {
        if (source)
            subFilters[i] = std::make_unique<EQFilter>(*source->subFilters[i]);
        else
            subFilters[i] = std::make_unique<EQFilter>(
                env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope | EQFilter::kSpanControls);
    }
}

DynamicEQFilter::~DynamicEQFilter() {
    // First to last, as they were built.
    subFilters[0].reset();
    subFilters[1].reset();
}

void DynamicEQFilter::setInput(wave::Producer* in) {
    subFilters[0]->input = in;
    subFilters[1]->input = in;
}

void DynamicEQFilter::propertyChanged(AbstractProperty* p) {
    if (p == &range || p == &dynamic || p == &enabled || p == &gain || p == &gainScale) {
        for (auto& f : subFilters) f->enabled.assign(enabled.get());
        updateGainRange();
        return;
    }
    for (auto& f : subFilters) {
        f->coefficientCalculation.assign(coefficientCalculation.get());
        f->shape.assign(shape.get());
        f->frequency.assign(frequency.get());
        f->q.assign(q.get());
        f->slope.assign(slope.get());
    }
}

void DynamicEQFilter::updateGainRange() {
    EQFilter& a = *subFilters[0];
    EQFilter& b = *subFilters[1];
    if (dynamic.get() && enabled.get()) {
        const float c = clamp30(gain.get() * gainScale.get());
        const float d = clamp30((gain.get() + range.get()) * gainScale.get());
        blending = std::fabs(c - d) > kEps;
        if (blending) {
            a.gain.source = &a.gain.own;
            a.gain.assign(c);
            b.gain.assign(d);
            return;
        }
    }
    blending = false;
    // A gain scale of 0 must leave the band flat, so the control signal (which
    // carries unscaled gains) is not followed then.
    if (gainControl && gainScale.get() > 0.0f) {
        a.gain.source = gainControl;
    } else {
        a.gain.source = &a.gain.own;
        a.gain.assign(gain.get() * gainScale.get());
    }
    b.gain.assign(0.0f);
}

void DynamicEQFilter::produce(wave::BasicBlock<float>* block, int32_t n, int32_t) {
    if (!blending) {
        handOn(subFilters[0]->pull(n));
        return;
    }
    const float* d = subFilters[0]->pull(n)->data;
    const float* s = subFilters[1]->pull(n)->data;
    FloatParameterBus::Values ga = subFilters[0]->gain.values(n);
    FloatParameterBus::Values gb = subFilters[1]->gain.values(n);
    float* out = block->data;
    block->constant = false;
    if (!gainControl) {
        for (int32_t i = 0; i < n; ++i) out[i] = d[i];
        return;
    }
    const float* f = controlFactors(out, n);
    if (ga.constant() && gb.constant()) {
        const BlendEnds e(ga.at(0), gb.at(0));
        blendConstant(d, s, f, out, e.a, e.inv, e.flat, n);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const float a = std::exp(ga.at(i) * dynamiceq::kDecibelScale);
        const float b = std::exp(gb.at(i) * dynamiceq::kDecibelScale);
        const float w = std::fabs(b - a) <= kEps ? 0.0f : std::min(std::max((f[i] - a) / (b - a), 0.0f), 1.0f);
        out[i] = d[i] + (s[i] - d[i]) * w;
    }
}

const float* DynamicEQFilter::controlFactors(float* room, int32_t n) {
    if (gainFactors) return gainFactors->pull(n)->data;
    const wave::BasicBlock<float>* control = gainControl->pull(n);
    decibelFactors(control->data, room, n, control->constant);
    return room;
}

const float* DynamicEQFilter::steadyWeights(int32_t n, const DynamicEQFilter* like) {
    weightsGiven = nullptr;
    if (!blending || !gainControl) return nullptr;
    float ends[2];
    if (!heldGains[0].steady(subFilters[0]->gain, n, ends[0]) || !heldGains[1].steady(subFilters[1]->gain, n, ends[1]))
        return nullptr;
    weightsTick = environment->tickCount;
    weightEnds[0] = ends[0];
    weightEnds[1] = ends[1];
    // The control was pulled for `like` in this tick.
    if (like && like->weightsGiven && like->weightsTick == weightsTick && like->gainControl == gainControl &&
        like->gainFactors == gainFactors && like->weightEnds[0] == ends[0] && like->weightEnds[1] == ends[1]) {
        weightsGiven = like->weightsGiven;
        return weightsGiven;
    }
    float* out = ownBlock->data;
    const float* f = controlFactors(out, n);
    const BlendEnds e(ends[0], ends[1]);
    blendWeights(f, out, e.a, e.inv, e.flat, n);
    weightsGiven = out;
    return out;
}

// ---- response sources ----

void fillGridFrequencies(DiscreteFrequencyResponseSource::Mapping* m, AlignedBuffer<float>& f, float scale) {
    if (!m) return;
    const int32_t size = (m->size() + 3) & ~3;
    if (f.size < size) f.resize(size);
    for (int32_t i = 0; i < f.size; ++i) f.data[i] = m->frequencyAt(std::min(i, m->size() - 1)) * scale;
}

void fillGridUnitPoints(const AlignedBuffer<float>& f, AlignedBuffer<double>& points) {
    if (points.size < 2 * f.size) points.resize(2 * f.size);
    for (int32_t i = 0; i < f.size; ++i) {
        const std::complex<double> z = std::polar(1.0, -double(f.data[i]));
        points.data[2 * i] = z.real();
        points.data[2 * i + 1] = z.imag();
    }
}

EQMagnitudeResponse::EQMagnitudeResponse(Mapping* m, AnalogFilterPrototypeBase* s, float sc)
    : CachedDiscreteMagnitudeResponseSource(m), source(s), scale(sc) {
    invalidate();
}

EQMagnitudeResponse::EQMagnitudeResponse(Mapping* m, AnalogFilterPrototypeBase* s, float sc,
                                         const AlignedBuffer<float>* sharedTable, int32_t window)
    : CachedDiscreteMagnitudeResponseSource(m),
      shared(sharedTable),
      source(s),
      scale(sc),
      windowPoints(window > 0 ? (window + 3) & ~3 : 0) {
    invalidate();
}

void EQMagnitudeResponse::invalidate() {
    if (!shared) fillGridFrequencies(mapping, frequencies, scale);
    const AlignedBuffer<float>& t = table();
    if (mapping) {
        const int32_t kept = windowPoints > 0 ? std::min(windowPoints, t.size) : t.size;
        if (powerCache.size < kept) powerCache.resize(kept);
        cachedLimit = powerCache.size < t.size ? t.size : 0;
    }
    cachedCount = 0;
    // Untracked until the owner restarts the values.
    valuesRevision = 0;
}

float EQMagnitudeResponse::computePower(int32_t i) {
    const AlignedBuffer<float>& t = table();
    const float f = (i >= 0 && i < t.size) ? t.data[i] : mapping->frequencyAt(i) * scale;
    return float(source->power(f));
}

void EQMagnitudeResponse::computePowers(int32_t first, float* out, int32_t n) {
    source->magnitudes(table().data + first, out, n);
}

namespace {
// Lane 0 to out[0], lane 1 to out[1], each part rounded to float.
void storePair(__m128d re, __m128d im, ComplexF* out) {
    const __m128 first = _mm_cvtpd_ps(_mm_unpacklo_pd(re, im)), second = _mm_cvtpd_ps(_mm_unpackhi_pd(re, im));
    _mm_storeu_ps(reinterpret_cast<float*>(out), _mm_movelh_ps(first, second));
}

// AnalogFilterDesign::response at x[0] and x[1] with its operations, each
// section's quotient and product as the library forms them; false where a
// lane leaves the pair's bounds.
bool analogResponsePair(const AnalogFilterDesign& p, const float* x, ComplexF* out) {
    const __m128d f = _mm_set_pd(double(x[1]), double(x[0]));
    __m128d re = _mm_set1_pd(1.0), im = _mm_setzero_pd();
    for (int i = 0; i < p.sectionCount; ++i) {
        const AnalogFilterDesign::BiquadPrototype& s = p.sections[i];
        const __m128d xp = _mm_mul_pd(f, _mm_set1_pd(s.invW)), xx = _mm_mul_pd(xp, xp);
        const __m128d nr = _mm_sub_pd(_mm_set1_pd(s.b0), _mm_mul_pd(xx, _mm_set1_pd(s.b2)));
        const __m128d dr = _mm_sub_pd(_mm_set1_pd(s.a0), _mm_mul_pd(xx, _mm_set1_pd(s.a2)));
        __m128d qr, qi;
        if (!quotientPair(nr, _mm_mul_pd(xp, _mm_set1_pd(s.b1)), dr, _mm_mul_pd(xp, _mm_set1_pd(s.a1)), qr, qi) ||
            !multiplyPair(re, im, qr, qi))
            return false;
    }
    storePair(re, im, out);
    return true;
}

// coefficientSetResponseAt at z[0, 1] and z[2, 3] (e^-jw as (re, im)) with
// its operations; false where a lane leaves the pair's bounds or meets a
// section it would skip.
bool biquadResponsePair(const double* set, int32_t sections, const double* z, ComplexF* out) {
    const __m128d p0 = _mm_loadu_pd(z), p1 = _mm_loadu_pd(z + 2);
    const __m128d r1 = _mm_unpacklo_pd(p0, p1), i1 = _mm_unpackhi_pd(p0, p1);
    __m128d r2 = r1, i2 = i1;
    if (!multiplyPair(r2, i2, r1, i1)) return false;
    __m128d re = _mm_set1_pd(1.0), im = _mm_setzero_pd();
    const __m128d zero = _mm_setzero_pd();
    for (int32_t s = 0; s < sections; ++s) {
        const double* c = set + s * biquad::valuesPerSection;
        const auto at = [&](int32_t j) { return _mm_set1_pd(c[j]); };
        const __m128d dr = _mm_add_pd(_mm_add_pd(_mm_mul_pd(r1, at(3)), _mm_set1_pd(1.0)), _mm_mul_pd(r2, at(4)));
        const __m128d di = _mm_add_pd(_mm_mul_pd(i1, at(3)), _mm_mul_pd(i2, at(4)));
        if (_mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(dr, zero), _mm_cmpeq_pd(di, zero))) != 0) return false;
        const __m128d nr = _mm_add_pd(_mm_add_pd(_mm_mul_pd(r1, at(1)), at(0)), _mm_mul_pd(r2, at(2)));
        const __m128d ni = _mm_add_pd(_mm_mul_pd(i1, at(1)), _mm_mul_pd(i2, at(2)));
        __m128d qr, qi;
        if (!quotientPair(nr, ni, dr, di, qr, qi) || !multiplyPair(re, im, qr, qi)) return false;
    }
    storePair(re, im, out);
    return true;
}
} // namespace

EQAnalogResponse::EQAnalogResponse(Mapping* m, float sc) : CachedDiscreteFrequencyResponseSource(m), scale(sc) {
    invalidate();
}

EQAnalogResponse::EQAnalogResponse(Mapping* m, float sc, const AlignedBuffer<float>* sharedTable)
    : CachedDiscreteFrequencyResponseSource(m), shared(sharedTable), scale(sc) {
    invalidate();
}

void EQAnalogResponse::invalidate() {
    if (!shared) fillGridFrequencies(mapping, frequencies, scale);
    CachedDiscreteFrequencyResponseSource::invalidate();
}

void EQAnalogResponse::computeResponse(ComplexF* out, int32_t i) {
    const AlignedBuffer<float>& t = table();
    const float f = (i >= 0 && i < t.size) ? t.data[i] : mapping->frequencyAt(i) * scale;
    const ComplexD h = prototype.response(f);
    *out = ComplexF(float(h.real()), float(h.imag()));
}

void EQAnalogResponse::computeResponses(ComplexF* out, int32_t first, int32_t n) {
    const AlignedBuffer<float>& t = table();
    int32_t k = 0;
    // Two table points at a time; a pair outside the bounds point by point.
    if (first >= 0)
        for (const int32_t inTable = std::min(n, t.size - first); k + 2 <= inTable; k += 2)
            if (!analogResponsePair(prototype, t.data + first + k, out + k)) {
                computeResponse(out + k, first + k);
                computeResponse(out + k + 1, first + k + 1);
            }
    for (; k < n; ++k) computeResponse(out + k, first + k);
}

EQBiquadResponse::EQBiquadResponse(Mapping* m, float sc) : CachedDiscreteFrequencyResponseSource(m), scale(sc) {
    fillGridFrequencies(mapping, frequencies, scale);
    CachedDiscreteFrequencyResponseSource::invalidate();
}

EQBiquadResponse::EQBiquadResponse(Mapping* m, float sc, const AlignedBuffer<float>* sharedTable)
    : CachedDiscreteFrequencyResponseSource(m), shared(sharedTable), scale(sc) {
    CachedDiscreteFrequencyResponseSource::invalidate();
}

void EQBiquadResponse::invalidate() {
    if (!shared) fillGridFrequencies(mapping, frequencies, scale);
    for (double& v : set) v = 0.0;
    prototype.toBiquads(set, coefficientCalculation, biquad::directForm, coarse);
    CachedDiscreteFrequencyResponseSource::invalidate();
}

void EQBiquadResponse::computeResponse(ComplexF* out, int32_t i) {
    const AlignedBuffer<float>& t = table();
    std::complex<double> h;
    if (shared && sharedPoints && i >= 0 && 2 * i + 1 < sharedPoints->size && i < t.size) {
        const double* z = sharedPoints->data + 2 * i;
        h = coefficientSetResponseAt(set, prototype.sectionCount, {z[0], z[1]});
    } else {
        const float f = (i >= 0 && i < t.size) ? t.data[i] : mapping->frequencyAt(i) * scale;
        h = coefficientSetResponse(set, prototype.sectionCount, f);
    }
    *out = ComplexF(float(h.real()), float(h.imag()));
}

void EQBiquadResponse::computeResponses(ComplexF* out, int32_t first, int32_t n) {
    int32_t k = 0;
    // Two shared unit points at a time where computeResponse reads them.
    if (shared && sharedPoints && first >= 0)
        for (const int32_t inTable = std::min({n, table().size - first, sharedPoints->size / 2 - first});
             k + 2 <= inTable; k += 2)
            if (!biquadResponsePair(set, prototype.sectionCount, sharedPoints->data + 2 * (first + k), out + k)) {
                computeResponse(out + k, first + k);
                computeResponse(out + k + 1, first + k + 1);
            }
    for (; k < n; ++k) computeResponse(out + k, first + k);
}

namespace {
// (re, im) *= v as std::complex<double> computes it: the plain product, and
// the library's recovery only where both parts come out NaN. Two indices a
// step, parts apart.
void multiplyResponses(double* re, double* im, const ComplexF* v, int32_t n) {
    const auto exact = [&](int32_t k) {
        std::complex<double> z(re[k], im[k]);
        z *= std::complex<double>(v[k].real(), v[k].imag());
        re[k] = z.real();
        im[k] = z.imag();
    };
    int32_t k = 0;
    for (; k + 2 <= n; k += 2) {
        __m128d a = _mm_loadu_pd(re + k), b = _mm_loadu_pd(im + k);
        const __m128d c = _mm_set_pd(v[k + 1].real(), v[k].real());
        const __m128d d = _mm_set_pd(v[k + 1].imag(), v[k].imag());
        if (!multiplyPair(a, b, c, d)) {
            exact(k);
            exact(k + 1);
            continue;
        }
        _mm_storeu_pd(re + k, a);
        _mm_storeu_pd(im + k, b);
    }
    for (; k < n; ++k) exact(k);
}
} // namespace

void NaturalPhaseFrequencyResponseSource::reserveKeptProducts(int32_t points) {
    for (auto& k : kept) k.assign(size_t(std::max(points, 0)), 0.0);
    keptPairs = keptFilled = seenPairs = 0;
}

void NaturalPhaseFrequencyResponseSource::followRevisions(int32_t first) {
    const int32_t pairs = int32_t(targets.size());
    const bool usable = pairs == int32_t(realisations.size()) && pairs <= kMaxKeptPairs && mapping &&
                        mapping->size() <= int32_t(kept[0].size());
    if (!usable) {
        keptPairs = keptFilled = seenPairs = 0;
        return;
    }
    // The first pair whose values are new since the last reading (or untracked).
    int32_t changed = pairs;
    for (int32_t t = 0; t < pairs; ++t) {
        const uint64_t a = targets[size_t(t)]->valuesRevision, b = realisations[size_t(t)]->valuesRevision;
        if (changed == pairs &&
            (t >= seenPairs || a == 0 || b == 0 || a != seenRevisions[2 * t] || b != seenRevisions[2 * t + 1]))
            changed = t;
        seenRevisions[2 * t] = a;
        seenRevisions[2 * t + 1] = b;
    }
    seenPairs = pairs;
    // Kept products that read a changed pair go; at the start of a grid they
    // are kept anew up to the first changed pair.
    if (changed < keptPairs || (first == 0 && changed != keptPairs)) {
        keptPairs = changed;
        keptFilled = 0;
    }
}

void NaturalPhaseFrequencyResponseSource::products(int32_t first, int32_t n) {
    // Band by band over the chunk, each index's products in the bands' order.
    ComplexF v[kChunk];
    double* accumulators[4] = {numeratorRe, numeratorIm, denominatorRe, denominatorIm};
    int32_t from = 0;
    if (keptPairs > 0 && first + n <= keptFilled) {
        for (int32_t j = 0; j < 4; ++j) std::copy_n(kept[j].data() + first, n, accumulators[j]);
        from = keptPairs;
    } else {
        std::fill_n(numeratorRe, n, 1.0);
        std::fill_n(numeratorIm, n, 0.0);
        std::fill_n(denominatorRe, n, 1.0);
        std::fill_n(denominatorIm, n, 0.0);
    }
    const bool keep = from == 0 && keptPairs > 0 && first <= keptFilled;
    const auto keepProducts = [&] {
        for (int32_t j = 0; j < 4; ++j) std::copy_n(accumulators[j], n, kept[j].data() + first);
        keptFilled = first + n;
    };
    productFirst = first;
    productCount = n;
    if (multiplyInPlace(first, n, from, keep ? keptPairs : -1, keepProducts)) return;
    const int32_t pairs = int32_t(std::max(targets.size(), realisations.size()));
    for (int32_t t = from; t < pairs; ++t) {
        if (keep && t == keptPairs) keepProducts();
        if (t < int32_t(targets.size())) {
            targets[size_t(t)]->responses(first, v, n);
            multiplyResponses(numeratorRe, numeratorIm, v, n);
        }
        if (t < int32_t(realisations.size())) {
            realisations[size_t(t)]->responses(first, v, n);
            multiplyResponses(denominatorRe, denominatorIm, v, n);
        }
    }
    if (keep && keptPairs == pairs) keepProducts();
}

void dynamiceq::recoverProducts(int lost, int lanes, const double* ar, const double* ai, const float* p, double* xr,
                                double* xi) {
    for (int k = 0; k < lanes; ++k) {
        if (!(lost & (1 << k))) continue;
        std::complex<double> z(ar[k], ai[k]);
        z *= std::complex<double>(p[2 * k], p[2 * k + 1]);
        xr[k] = z.real();
        xi[k] = z.imag();
    }
}

template <typename Keep>
bool NaturalPhaseFrequencyResponseSource::multiplyInPlace(int32_t first, int32_t n, int32_t from, int32_t keepAt,
                                                          const Keep& keepProducts) {
    const int32_t pairs = int32_t(targets.size());
    if (pairs != int32_t(realisations.size()) || pairs > kMaxKeptPairs || keepAt > pairs) return false;
    // Asked for in the order the pair-by-pair reading asks, so that every
    // band computes what it would compute there.
    const float* numerators[kMaxKeptPairs];
    const float* denominators[kMaxKeptPairs];
    for (int32_t t = from; t < pairs; ++t) {
        const ComplexF* a = targets[size_t(t)]->responsesInPlace(first, n);
        const ComplexF* b = a ? realisations[size_t(t)]->responsesInPlace(first, n) : nullptr;
        if (!b) return false;
        numerators[t] = reinterpret_cast<const float*>(a);
        denominators[t] = reinterpret_cast<const float*>(b);
    }
    // Every point's products form apart from the others': all pairs run
    // through eight or four points at a time, held in registers.
    const auto chain = [&](double* re, double* im, const float* const* v, int32_t count) {
        if (count <= 0) return;
        int32_t done = biquad::avx512Active() ? dynamiceq::multiplyResponseChainAvx512(re, im, v, count, 0, n) : 0;
        if (biquad::avxActive()) done = dynamiceq::multiplyResponseChainAvx(re, im, v, count, done, n);
        for (int32_t s = 0; s < count && done < n; ++s)
            multiplyResponses(re + done, im + done, reinterpret_cast<const ComplexF*>(v[s]) + done, n - done);
    };
    const int32_t split = keepAt >= from ? keepAt : pairs;
    chain(numeratorRe, numeratorIm, numerators + from, split - from);
    chain(denominatorRe, denominatorIm, denominators + from, split - from);
    if (split == pairs && keepAt != pairs) return true;
    keepProducts();
    chain(numeratorRe, numeratorIm, numerators + split, pairs - split);
    chain(denominatorRe, denominatorIm, denominators + split, pairs - split);
    return true;
}

void NaturalPhaseFrequencyResponseSource::ratio(int32_t i, std::complex<double> previous, std::complex<double>& r,
                                                double& d) {
    if (i < productFirst || i >= productFirst + productCount) products(i, std::clamp(productEnd - i, 1, kChunk));
    const int32_t k = i - productFirst;
    const std::complex<double> den(denominatorRe[k], denominatorIm[k]);
    d = std::norm(den);
    r = d == 0.0 ? previous : libraryQuotient(std::complex<double>(numeratorRe[k], numeratorIm[k]), den);
}

void NaturalPhaseFrequencyResponseSource::responses(int32_t i0, ComplexF* out, int32_t n) {
    std::complex<double> v = lastValue;
    const int32_t lastIndex = mapping ? mapping->steps.get() : i0 + n - 1;
    // The indices this call reads, never past the grid (the bands'
    // frequencies end there): granules may be a few indices each.
    productEnd = std::min(lastIndex, i0 + n) + 1;
    productCount = 0;
    followRevisions(i0);
    std::complex<double> cur;
    double dCur = 0.0;
    // Index 0 is asked for as well, though its value goes unused: the
    // bands' caches fill in index order only, and without it stay empty.
    ratio(i0, v, cur, dCur);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = i0 + k;
        const int32_t nextIndex = i >= lastIndex ? i : i + 1;
        std::complex<double> next;
        double dNext;
        ratio(nextIndex, v, next, dNext);
        std::complex<double> chosen;
        if (i == 0) {
            if (dNext >= 1e-4 || std::fabs(std::arg(next)) >= 0.1)
                chosen = {1.0, 0.0};
            else
                chosen = {std::abs(next), 0.0};
        } else {
            chosen = cur;
            if (dCur < 1e-4) {
                const double c2 = std::norm(cur), v2 = std::norm(v);
                const bool plausible =
                    c2 <= 10000.0 && ((dCur > 1e-6 && c2 > 1e-6) || (c2 >= 0.001 * std::min(v2, 1.0) &&
                                                                     c2 <= std::min(10.0 * std::max(v2, 1.0), 100.0)));
                if (!plausible) {
                    chosen = v;
                } else {
                    auto shortDiff = [](double a, double b) {
                        double x = std::fmod(std::fabs(a - b), 2 * analog::pi);
                        return x > analog::pi ? 2 * analog::pi - x : x;
                    };
                    const double diff = shortDiff(std::arg(cur), std::arg(v));
                    if (diff > 0.1 && shortDiff(std::arg(next), std::arg(v)) < 0.5 * diff) chosen = v;
                }
            }
        }
        v = chosen;
        std::complex<double> stored = chosen;
        if (i >= 249) {
            const double t = double(i - 248);
            const double factor = std::max(0.0, 1.0 - t * t / 64.0);
            stored = std::polar(std::abs(chosen), std::arg(chosen) * factor);
        }
        out[k] = ComplexF(float(stored.real()), float(stored.imag()));
        cur = next;
        dCur = dNext;
    }
    lastValue = v;
}

float NaturalPhaseFrequencyResponseSource::powerAt(int32_t index) {
    ComplexF v;
    responses(index, &v, 1);
    return v.real() * v.real() + v.imag() * v.imag();
}

void NaturalPhaseFrequencyResponseSource::powers(int32_t index, float* out, int32_t n) {
    for (int32_t k = 0; k < n; ++k) out[k] = powerAt(index + k);
}
