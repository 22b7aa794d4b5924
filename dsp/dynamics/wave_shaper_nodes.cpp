/*
 * Implements three nodes of the pull graph: a band-limited level signal, an oversampling clipper
 * and a noise adder. The clipper multiplies its input by a gain looked up from the drive, shapes
 * it at the converter's rate and corrects the level from a second table; for styles with a knee
 * signal, the level node moves the shaper's knee. These two feed an inner chain from their own
 * output block, so they must hand that block on before they pull the chain.
 */
#include "dsp/dynamics/wave_shaper_nodes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dsp/dynamics/dynamics_math.h"
#include "dsp/filters/eq_filter.h"

namespace {

constexpr float kShaperEps = dynmath::kEpsilon;

double gainOfDb(double db) { return std::exp(db * dynmath::kDbToLn); }

void levelCurveBlock(const float* v, float* out, int32_t n, float amount) {
    for (int32_t i = 0; i < n; ++i) out[i] = levelCurve(v[i], amount);
}

} // namespace

// Falls from 0.99 * a at v = -4 through 0.5 * a at 0 to 0.01 * a at 4, and stays flat outside.
// With a = 1, v = 2 gives p = 0.75 and a result of 0.1325. For a up to 1 a knee made from this
// stays below 1, so the shaper keeps room above it.
float levelCurve(float v, float a) {
    if (std::fabs(a) <= kShaperEps) return 0.0f;
    const float u = v * 0.25f;
    const float m = std::min(std::fabs(u), 1.0f);
    const float p = (u > 0.0f ? 1.0f : (u < 0.0f ? -1.0f : 0.0f)) * (2.0f * m - m * m);
    return 0.5f * a - 0.49f * a * p;
}

// ---- LinearLevelOscillator ----

WaveShaper::LinearLevelOscillator::LinearLevelOscillator(wave::Environment* env)
    : wave::Filter(env),
      applyLevelCurve(true),
      drive(env, 1.0f),
      amount(1.0f),
      forwarder(env, &self),
      lowCut(std::make_unique<EQFilter>(env, 1, EQFilter::kSpanControls)),
      highCut(std::make_unique<EQFilter>(env, 1, EQFilter::kSpanControls)),
      self(this) {
    drive.parameter().setRange(0.001f, 1000.0f);
    for (EQFilter* f : {lowCut.get(), highCut.get()}) {
        f->coefficientCalculation.assign(EQFilter::Bilinear);
        f->slope.assign(0.0f);
    }
    lowCut->shape.assign(AnalogFilterPrototype::LowCut);
    // Frequencies are set as the base-2 logarithm of Hz: 2 to the power 6.129283 is 70.
    lowCut->frequency.parameter().setTarget(6.129283f, 0.0f); // 70 Hz
    highCut->shape.assign(AnalogFilterPrototype::HighCut);
    highCut->frequency.parameter().setTarget(12.287712f, 0.0f); // 5 kHz
    // The chain runs forwarder, low cut, high cut; pulling the high cut draws on the others.
    lowCut->input = &forwarder;
    highCut->input = lowCut.get();
}

WaveShaper::LinearLevelOscillator::~LinearLevelOscillator() {
    // The high cut pulls from the low cut: it goes first.
    highCut.reset();
    lowCut.reset();
}

void WaveShaper::LinearLevelOscillator::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n,
                                               int32_t) {
    // An amount near 0 hands on silence without pulling the drive or the filters, whose states
    // then stand still.
    if (std::fabs(amount.value) <= kShaperEps) {
        handOn(environment->zeroBlock);
        return;
    }
    const wave::BasicBlock<float>* d = drive.pull(n);
    const float* x = in->data;
    float* q = out->data;
    if (wave::isConstantAt(d, 1.0f)) {
        for (int32_t i = 0; i < n; ++i) q[i] = std::clamp(x[i], -2.0f, 2.0f);
    } else {
        for (int32_t i = 0; i < n; ++i) q[i] = std::clamp(d->data[i] * x[i], -2.0f, 2.0f);
    }
    out->constant = false;
    // The forwarder feeding the low cut reads this block through `self`.
    handOn(out);
    // The filters must run before out is reused below, since the low cut reads the clamped samples
    // from it.
    wave::BasicBlock<float>* filtered = highCut->pull(n);
    if (applyLevelCurve.value) {
        levelCurveBlock(filtered->data, out->data, n, amount.value);
        handOn(out);
    } else {
        handOn(filtered);
    }
}

// ---- FunctionTableClipper::Style ----

double FunctionTableClipper::Style::PreScaleFunction::value(double x) const {
    // Drive moves the gain evenly in dB, so equal steps of x multiply it by equal factors. With
    // -12 to 20 dB, x = 0.5 gives 4 dB.
    return gainOfDb(style->lowDb + (static_cast<double>(style->highDb) - style->lowDb) * x);
}

double FunctionTableClipper::Style::PostScaleFunction::value(double x) const {
    const double g = gainOfDb(style->shaperInputDb);
    const double f = PreScaleFunction(style).value(x) * g;
    const double up = style->shaper->shape(static_cast<float>(f), 0.0f);
    const double down = style->shaper->shape(static_cast<float>(-f), 0.0f);
    return gainOfDb(style->outputDb) * 2.0 * g / (up - std::min(down, 0.0));
}

template <typename F>
void FunctionTableClipper::Style::fill(float* table, const F& f) {
    double x = 0.0;
    for (int i = 0; i < 256; ++i) {
        // Adding 1/255 repeatedly can miss 1 by rounding, so the last point is set exactly.
        const double xi = i == 255 ? 1.0 : x;
        table[i] = static_cast<float>(f.value(xi));
        x += 1.0 / 255.0;
    }
    // The extra entry repeats the value for full drive, for a read one past the last point.
    table[256] = table[255];
}

FunctionTableClipper::Style::Style(int32_t s, int32_t type, float power, float asymmetry, float low, float high,
                                   float shaperIn, float out, bool knee)
    : index(s),
      lowDb(low),
      highDb(high),
      kneeSignal(knee ? 1 : 0),
      shaperInputDb(shaperIn),
      outputDb(out),
      shaper(WaveShaper::create(type, power, asymmetry, knee)) {
    // The tables need the levels set above, and the second also calls shaper->shape, so both are
    // filled only once the members exist.
    fill(preScale, PreScaleFunction(this));
    fill(postScale, PostScaleFunction(this));
}

FunctionTableClipper::Style::~Style() = default;

// Both styles are static and shared by the clippers that use them: type 4 with a moving knee, and
// type 11 without one.
FunctionTableClipper::Style FunctionTableClipper::firstStyle(0, 4, 1.0f, 1.0f, -12.0f, 20.0f, -17.0f, 0.0f, true);
FunctionTableClipper::Style FunctionTableClipper::secondStyle(1, 11, 1.0f, 1.0f, -30.0f, 6.0f, -8.0f, 0.55f, false);

// ---- FunctionTableClipper ----

FunctionTableClipper::FunctionTableClipper(sr::ConverterStyleBase* cs)
    : wave::Filter(cs->environment),
      drive(cs->environment, 0.0f),
      kneeAmount(1.0f),
      converterStyle(cs),
      forwarder(cs->environment, &self),
      levelOscillator(std::make_unique<WaveShaper::LinearLevelOscillator>(cs->environment)),
      preGain(cs->environment),
      postGain(cs->environment),
      factors(cs->environment),
      self(this) {
    drive.parameter().setRange(0.0f, 1.0f);
    // The clipper applies the level curve itself, after raising the rate, so the oscillator must
    // hand on the plain filtered signal.
    levelOscillator->applyLevelCurve.assign(false);
    levelOscillator->input = &forwarder;
    registerResettable();
    // Work space for the largest factor, so factor changes never allocate.
    const int32_t size = converterStyle->maxFactor() * environment->maxBlockSize();
    work.resize(size);
    kneeWork.resize(size);
    createConverters();
}

FunctionTableClipper::~FunctionTableClipper() {
    deleteConverters();
    for (SpareConverters& c : spares) {
        c.interpolator.reset();
        c.kneeInterpolator.reset();
        c.decimator.reset();
    }
    // It pulls through the forwarder, a member that is destroyed only after this body, so it goes
    // first.
    levelOscillator.reset();
}

void FunctionTableClipper::createConverters() {
    interpolator = converterStyle->createInterpolator();
    // The knee has its own interpolator because each one carries the history of its signal; both
    // come from the same style so that the two stay aligned.
    kneeInterpolator = converterStyle->createInterpolator();
    decimator = converterStyle->createDecimator();
}

void FunctionTableClipper::deleteConverters() {
    interpolator.reset();
    kneeInterpolator.reset();
    decimator.reset();
}

void FunctionTableClipper::rebuildConverters() {
    deleteConverters();
    createConverters();
}

// Allocates a spare set ahead of time, so that a later setConverterStyle to this style only swaps.
// A style in use or already prepared is left alone.
void FunctionTableClipper::prepareConverterStyle(sr::ConverterStyleBase* cs) {
    if (cs == converterStyle) return;
    for (const SpareConverters& c : spares)
        if (c.style == cs) return;
    spares.push_back({cs, cs->createInterpolator(), cs->createInterpolator(), cs->createDecimator()});
}

bool FunctionTableClipper::holdsConvertersFor(const sr::ConverterStyleBase* cs) const {
    if (cs == converterStyle) return true;
    for (const SpareConverters& c : spares)
        if (c.style == cs) return true;
    return false;
}

void FunctionTableClipper::setConverterStyle(sr::ConverterStyleBase* cs) {
    if (cs == converterStyle) return;
    for (SpareConverters& c : spares) {
        if (c.style != cs) continue;
        // The style in use becomes the spare; the prepared one starts from
        // silence. Swapping owners moves pointers only: no allocation here.
        std::swap(c.style, converterStyle);
        std::swap(c.interpolator, interpolator);
        std::swap(c.kneeInterpolator, kneeInterpolator);
        std::swap(c.decimator, decimator);
        // The set swapped in may carry history from an earlier use, so it is cleared before it
        // sees new samples.
        reset();
        return;
    }
    // An unprepared style takes the slow way: the old converters are freed and new ones allocated.
    converterStyle = cs;
    rebuildConverters();
}

void FunctionTableClipper::reset() {
    interpolator->reset();
    kneeInterpolator->reset();
    decimator->reset();
}

void FunctionTableClipper::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t) {
    // Without a style the input passes through unchanged.
    if (!style) {
        handOn(in);
        return;
    }
    const wave::BasicBlock<float>* d = drive.pull(n);
    const int32_t f = converterStyle->factor();
    // The factor is read again for each block, so a change in the converter style takes effect
    // here, and the factors block is refilled only then.
    if (f != factor) {
        factor = f;
        std::fill(factors.data, factors.data + factors.size, static_cast<float>(f));
    }

    const float* x = in->data;
    float* s = out->data;
    const bool driveConstant = d->constant;
    if (driveConstant) {
        const float g = Style::lookup(style->preScale, d->data[0]);
        for (int32_t i = 0; i < n; ++i) s[i] = x[i] * g;
    } else {
        float* g = preGain.data;
        for (int32_t i = 0; i < n; ++i) g[i] = Style::lookup(style->preScale, d->data[i]);
        for (int32_t i = 0; i < n; ++i) s[i] = x[i] * g[i];
    }
    out->constant = false;

    const wave::BasicBlock<float>* oscillation = nullptr;
    if (style->kneeSignal) {
        // The level oscillator reads the pre-gained block through the forwarder.
        handOn(out);
        // This pull must come before the shaper runs, which overwrites the same samples in place.
        oscillation = levelOscillator->pull(n);
    }

    if (factor < 2) {
        float* knee = nullptr;
        if (oscillation) {
            knee = kneeWork.data;
            levelCurveBlock(oscillation->data, knee, n, kneeAmount.value);
        }
        style->shaper->process(s, knee, s, n);
    } else {
        // With a factor of 4 and n = 512, the shaper works on 2048 samples between the two
        // converters.
        const int32_t m = factor * n;
        interpolator->process(s, work.data, n);
        float* knee = nullptr;
        if (oscillation) {
            knee = kneeWork.data;
            kneeInterpolator->process(oscillation->data, knee, n);
            // The curve bends the signal, so it runs at the higher rate. It also clips its input,
            // which keeps the knee in range even if the interpolation overshoots.
            levelCurveBlock(knee, knee, m, kneeAmount.value);
        }
        style->shaper->process(work.data, knee, work.data, m);
        decimator->process(work.data, s, n);
    }

    if (driveConstant) {
        // The same drive value indexes both tables, so the level correction matches the pre-gain
        // that was applied.
        const float g = Style::lookup(style->postScale, d->data[0]);
        for (int32_t i = 0; i < n; ++i) s[i] *= g;
    } else {
        float* g = postGain.data;
        for (int32_t i = 0; i < n; ++i) g[i] = Style::lookup(style->postScale, d->data[i]);
        for (int32_t i = 0; i < n; ++i) s[i] *= g[i];
    }
    handOn(out);
}

// ---- NoiseFilter ----

NoiseFilter::Forwarder::Forwarder(wave::Environment* env, wave::Producer** slot)
    : wave::InputForwarder(env, slot), state((static_cast<uint32_t>(std::rand()) & 0xFFFFFFu) + 1u) {}

// Input passes through the forwarder, peak hold, detector and capacitor to form an envelope, which
// scales noise added to the untouched input. The peak hold is built for 20 ms, the upper bound of
// holdMs.
NoiseFilter::NoiseFilter(wave::Environment* env)
    : wave::Filter(env),
      holdMs(this, 5.0f, 0.0f, 20.0f),
      rangeDb(this, 60.0f, 0.0f, 180.0f),
      ratio(this, 1.5f, 0.0f, 100.0f),
      releaseSeconds(this, 1.0f),
      thresholdDb(this, -48.0f),
      level(env, 0.0f),
      forwarder(env, &input),
      peakHold(std::make_unique<PeakHold>(env, 20.0f)),
      detector(std::make_unique<Detector>(env)),
      capacitor(std::make_unique<Capacitor>(env)) {
    peakHold->input = &forwarder;
    detector->gainChangeDomain.assign(LinearGainDomain);
    detector->purpose.assign(Detector::DownwardExpansion);
    detector->knee.assign(0.0f);
    detector->input = peakHold.get();
    capacitor->attackTime.assign(0.0005f);
    capacitor->steadyStateSource = detector.get();
    capacitor->input = detector.get();
    propertyChanged(nullptr);
}

NoiseFilter::~NoiseFilter() {
    // Consumers before the producers they pull from.
    capacitor.reset();
    detector.reset();
    peakHold.reset();
}

// The argument is ignored and every setting copied again, so the constructor's call with null does
// the same work as a change.
void NoiseFilter::propertyChanged(AbstractProperty*) {
    peakHold->holdTime.assign(holdMs.value);
    detector->threshold.assign(thresholdDb.value);
    detector->range.assign(rangeDb.value);
    detector->ratio.assign(ratio.value);
    capacitor->releaseTime.assign(releaseSeconds.value);
}

void NoiseFilter::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t) {
    const wave::BasicBlock<float>* lv = level.pull(n);
    // The envelope is pulled even when the noise is off, so it keeps following the input and is
    // current when the level rises again.
    const float* e = capacitor->pull(n)->data;
    // No noise: the input itself, bit for bit.
    if (wave::isConstantAt(lv, 0.0f)) {
        handOn(in);
        return;
    }
    uint32_t x = forwarder.state;
    const float* v = in->data;
    float* y = out->data;
    constexpr float scale = 1.0f / 2147483648.0f;
    for (int32_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2 to the 32nd, which the generator relies on; a signed
        // type would make the overflow undefined.
        x = 1103515245u * x + 12345u;
        const float a = static_cast<float>(x & 0x7FFFFFFFu) * scale - 0.5f;
        x = 1103515245u * x + 12345u;
        const float b = static_cast<float>(x & 0x7FFFFFFFu) * scale - 0.5f;
        // a and b each lie within 0.5 of zero, so their sum spans -1 to 1 with small values more
        // frequent. With e = 0.5, a level of 0.1 and a sum of 0.15, 0.0075 is added.
        y[i] = e[i] * lv->data[i] * (a + b) + v[i];
    }
    // Storing the state lets the next block continue the sequence instead of repeating it.
    forwarder.state = x;
    out->constant = false;
}
