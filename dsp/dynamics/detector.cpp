/*
 * Turns each input level into a gain change from threshold, ratio, knee and range, with no
 * smoothing over time. The filter pulls six parameter blocks, takes a shortcut where the result is
 * simple, and otherwise puts each sample through one law template, built on either
 * double-precision or fast approximate conversions. The law works out a change in decibels, limits
 * it to the range and converts it for the linear domain. The gate flag carries from sample to
 * sample and block to block, and each filter call also refreshes the value that steadyState()
 * reports.
 */
#include "dsp/dynamics/detector.h"

#include <algorithm>
#include <cmath>

#include "dsp/dynamics/dynamics_math.h"

namespace {

constexpr float kDetectorEps = dynmath::kEpsilon;

struct PreciseMath {
    static float toDb(float e) {
        const float a = std::fabs(e);
        // Magnitudes up to 1e-10 skip the logarithm, so zero gives -180 dB and not minus infinity;
        // those between 1e-10 and 1e-9 come out below -180 and are caught by the next line.
        const float d = a > 1e-10f ? static_cast<float>(20.0 * std::log10(static_cast<double>(a))) : -180.0f;
        return d > -180.0f ? d : -180.0f;
    }
    static float dbToGain(float db) { return static_cast<float>(std::exp(db * dynmath::kDbToLn)); }
};

struct FastMath {
    static float toDb(float e) { return dynmath::fastMagnitudeToDb(e); }
    static float dbToGain(float db) { return dynmath::fastDbToGain(db); }
};

// Here c is a change in decibels, 0 meaning untouched, and gets its direction only in the linear
// conversion at the end. The caller owns gateOpen, which matters to downward expansion alone.
template <typename M>
inline float law(const Detector::Settings& s, float input, bool& gateOpen) {
    float e = s.ignoreInput ? 1.0f : input;
    float c;
    const float R = s.range;
    if (s.kneeStyle == Detector::RatioKnee) {
        if (s.domain == LinearGainDomain) e = M::toDb(e);
        const float T = s.threshold;
        const float k = s.knee;
        float r = s.ratio;
        if (s.purpose == Detector::DownwardExpansion) {
            const float H = T - e;
            if (gateOpen) {
                // An open gate stays open, at ratio 1 and so without change, until the level is
                // more than the hysteresis below the threshold. At threshold -40, hysteresis 6,
                // ratio 3 and no knee, a level of -44 gives 0 while open but 4 * 2 = 8 dB once
                // closed.
                if (s.hysteresis - H >= 0.0f)
                    r = 1.0f;
                else
                    gateOpen = false;
            }
            if (!gateOpen && H < 0.0f) {
                gateOpen = true;
                r = 1.0f;
            }
            // Both forms give k/2 * (r - 1) at H = k, so the curve has no jump there.
            if (k > kDetectorEps && H >= 0.0f && H <= k)
                c = (H / k) * (H / k) * (k * 0.5f) * (r - 1.0f);
            else
                c = (H - k * 0.5f) * (r - 1.0f);
        } else {
            float H = e - T;
            if (k > kDetectorEps && H >= -k * 0.5f && H <= k * 0.5f) {
                // Maps H from -k/2..k/2 onto 0..k/2, joining the straight line at the top. With k
                // = 6 and the level exactly on the threshold, u = 0.5 and H becomes 0.75.
                const float u = (H + k * 0.5f) / k;
                H = u * u * (k * 0.5f);
            }
            if (s.purpose == Detector::Compression)
                c = r >= 100.0f ? H : H - H / r;
            else
                c = H * (r - 1.0f);
        }
    } else {
        if (s.domain == DecibelGainDomain) e = M::dbToGain(e);
        if (s.threshold >= -kDetectorEps) {
            c = 0.0f;
        } else {
            // At threshold -20 the factor is 10 - 1 = 9: an input of 1.0 gives 10, or 20 dB, and
            // an input of 0.1 gives 1.9, or about 5.6 dB.
            const float g = std::fabs((M::dbToGain(-s.threshold) - 1.0f) * e) + 1.0f;
            c = M::toDb(g);
        }
    }
    const float q = s.rangeKnee;
    if (q > kDetectorEps) {
        float I = R - c;
        if (I >= -q * 0.5f && I <= q * 0.5f) {
            const float u = (I + q * 0.5f) / q;
            I = u * u * (q * 0.5f);
        }
        c = R - I;
    }
    c = std::min(c, R);
    c = std::max(c, 0.0f);
    if (s.domain == DecibelGainDomain) return c;
    // The level-proportional style always reports as compression.
    const int32_t purpose = s.kneeStyle == Detector::RatioKnee ? s.purpose : Detector::Compression;
    if (purpose == Detector::UpwardExpansion) return M::dbToGain(c);
    const float g = M::dbToGain(-c);
    // Compression reports the part taken away (0 for no change), while downward expansion reports
    // the gain itself (1 for no change).
    return purpose == Detector::Compression ? 1.0f - g : g;
}

void initParameter(FloatParameterBus& bus, float lo, float hi) { bus.parameter().setRange(lo, hi); }

} // namespace

Detector::Detector(wave::Environment* env)
    : wave::Filter(env),
      gainChangeDomain(this, DecibelGainDomain),
      ignoreInput(false),
      hysteresis(env, 0.0f),
      knee(env, 0.0f),
      kneeStyle(this, RatioKnee),
      rangeKnee(env, 0.0f),
      range(env, 180.0f),
      purpose(this, Compression),
      ratio(env, 1.0f),
      threshold(env, 0.0f) {
    initParameter(hysteresis, 0.0f, 30.0f);
    initParameter(knee, 0.0f, 30.0f);
    initParameter(rangeKnee, 0.0f, 30.0f);
    initParameter(range, 0.0f, 180.0f);
    initParameter(ratio, 1.0f, 100.0f);
    initParameter(threshold, -180.0f, 180.0f);
    registerResettable();
}

void Detector::propertyChanged(AbstractProperty* property) {
    // The gate state belongs to the old purpose or domain, so a change of either starts again with
    // the gate closed.
    if (property == &purpose || property == &gainChangeDomain) reset();
}

float Detector::scalarLaw(const Settings& s, float input, bool& gate) { return law<PreciseMath>(s, input, gate); }

void Detector::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t) {
    const wave::BasicBlock<float>* ra = ratio.pull(n);
    const wave::BasicBlock<float>* th = threshold.pull(n);
    const wave::BasicBlock<float>* kn = knee.pull(n);
    const wave::BasicBlock<float>* hy = hysteresis.pull(n);
    const wave::BasicBlock<float>* rk = rangeKnee.pull(n);
    const wave::BasicBlock<float>* rg = range.pull(n);

    Settings s;
    s.domain = gainChangeDomain.value;
    s.purpose = purpose.value;
    s.kneeStyle = kneeStyle.value;
    s.ignoreInput = ignoreInput.value;

    // Ratio 1 makes c zero whatever the level, so the neutral value is given without running the
    // law, and gateOpen keeps its value.
    if (s.kneeStyle == RatioKnee && wave::isConstantAt(ra, 1.0f)) {
        if (s.purpose == Compression || s.domain == DecibelGainDomain) {
            steadyStateValue = 0.0f;
            handOn(environment->zeroBlock);
            return;
        }
        std::fill(out->data, out->data + n, 1.0f);
        out->constant = true;
        steadyStateValue = 1.0f;
        return;
    }
    out->constant = false;

    if (s.kneeStyle == RatioKnee && s.purpose == DownwardExpansion) {
        // This is the law's straight line at the -180 dB floor, capped by the range. Ratio 2,
        // threshold -40, no knee and range 60 give min(140, 60) = 60 dB, or a gain of 0.001 in the
        // linear domain.
        float ss = std::min((ra->data[0] - 1.0f) * (th->data[0] + 180.0f - kn->data[0] * 0.5f), rg->data[0]);
        if (s.domain == LinearGainDomain) ss = PreciseMath::dbToGain(-ss);
        steadyStateValue = ss;
    } else if (s.kneeStyle == RatioKnee && s.purpose == UpwardExpansion && s.domain == LinearGainDomain) {
        steadyStateValue = 1.0f;
    } else {
        steadyStateValue = 0.0f;
    }

    const float* x = in->data;
    float* y = out->data;
    const bool allConstant =
        ra->constant && th->constant && kn->constant && hy->constant && rk->constant && rg->constant;
    if (!allConstant) {
        for (int32_t i = 0; i < n; ++i) {
            s.ratio = ra->data[i];
            s.threshold = th->data[i];
            s.knee = kn->data[i];
            s.hysteresis = hy->data[i];
            s.rangeKnee = rk->data[i];
            s.range = rg->data[i];
            y[i] = law<PreciseMath>(s, x[i], gateOpen);
        }
        return;
    }

    s.ratio = ra->data[0];
    s.threshold = th->data[0];
    s.knee = kn->data[0];
    s.hysteresis = hy->data[0];
    s.rangeKnee = rk->data[0];
    s.range = rg->data[0];

    // Brick-wall compression in the linear domain needs neither log nor exp.
    if (s.kneeStyle == RatioKnee && s.purpose == Compression && s.domain == LinearGainDomain && !s.ignoreInput &&
        s.ratio >= 100.0f && s.range >= 180.0f && s.knee <= kDetectorEps && s.rangeKnee <= kDetectorEps) {
        // With c = e - T the output 1 - 10^(-c/20) reduces to 1 - t/a. Taking the larger of a and
        // t gives 0 below the threshold and keeps the divisor above zero, as t comes from an
        // exponential.
        const float t = PreciseMath::dbToGain(s.threshold);
        for (int32_t i = 0; i < n; ++i) {
            const float a = std::fabs(x[i]);
            y[i] = 1.0f - t / (a > t ? a : t);
        }
        return;
    }
    bool gate = gateOpen;
    for (int32_t i = 0; i < n; ++i) y[i] = law<FastMath>(s, x[i], gate);
    gateOpen = gate;
}
