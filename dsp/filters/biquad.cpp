/*
 * Runs chains of second-order filter sections over blocks of float samples with double arithmetic,
 * for one channel or for two linked channels in one pass. Control arrives as runs of a length with
 * a coefficient set and a length with a wet value, appended to schedules that a cascade borrows
 * from a lender shared through the environment. CascadeProcessor::process() filters run by run,
 * mixes with the dry signal, blends out the old filter during a crossfade, clears non-finite
 * states and then returns the schedules. BiquadFilter sits on top: before process() it must check
 * clock continuity and catch up the gain ramp, and for a linked pair it also pulls the partner's
 * input and hands on the partner's block.
 */
#include "dsp/filters/biquad.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>
#include <emmintrin.h>

#include "dsp/cpu_features.h"
#include "dsp/filters/biquad_kernels.h"
#include "dsp/filters/complex_quotient.h"

namespace biquad {

bool avxAvailable() { return cpuHasAvx(); }

namespace {
// Relaxed order is enough for this switch, because no other data is published through it; a change
// may be seen a little later by another thread.
std::atomic<bool> avxAllowed{true};
}

void allowAvx(bool allowed) { avxAllowed.store(allowed, std::memory_order_relaxed); }

bool avxActive() { return avxAllowed.load(std::memory_order_relaxed) && avxAvailable(); }

bool avx512Available() { return cpuHasAvx512vl(); }

namespace {
std::atomic<bool> avx512Allowed{true};
}

void allowAvx512(bool allowed) { avx512Allowed.store(allowed, std::memory_order_relaxed); }

bool avx512Active() { return avx512Allowed.load(std::memory_order_relaxed) && avx512Available(); }

// Upper bound on how many sections mainPass gives the AVX pair kernel in one call. It follows the
// AVX-512 switch, so it can change between blocks, and state is laid out the same way for either
// width.
int32_t pairWavefrontSections() { return avx512Active() ? widestWavefrontSections : avxWavefrontSections; }

// The feedback terms are added last and a2 before a1, so that the loop-carried
// path is one multiply and one subtraction; every kernel keeps that order.
void directSection(const double* c, double* st, const float* in, float* out, int32_t n) {
    // A set is b0, b1, b2, a1, a2 with the leading denominator coefficient taken as 1. The
    // feedback terms are subtracted: the set 1, 0, 0, -0.5, 0 answers the input 1, 0, 0 with 1,
    // 0.5, 0.25.
    const double b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    // State order is last input, the one before, last output, the one before. setForm and
    // resetState depend on this layout.
    double x1 = st[0], x2 = st[1], y1 = st[2], y2 = st[3];
    for (int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        const double y = b0 * x + b1 * x1 + b2 * x2 - a2 * y2 - a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        // Feedback keeps the full double result, while the next section reads the value rounded to
        // float from the buffer. Kernels that merge sections have to repeat exactly this rounding.
        y1 = y;
        out[i] = float(y);
    }
    st[0] = x1;
    st[1] = x2;
    st[2] = y1;
    st[3] = y2;
}

// Two channels packed in one register: lane 0 channel a, lane 1 channel b.
void directPairSection(const double* ca, const double* cb, double* sa, double* sb, const float* ina, const float* inb,
                       float* outa, float* outb, int32_t n) {
    // _mm_set_pd takes the high lane first, so channel b comes first in the call to leave channel
    // a in lane 0.
    const __m128d b0 = _mm_set_pd(cb[0], ca[0]), b1 = _mm_set_pd(cb[1], ca[1]), b2 = _mm_set_pd(cb[2], ca[2]);
    const __m128d a1 = _mm_set_pd(cb[3], ca[3]), a2 = _mm_set_pd(cb[4], ca[4]);
    __m128d x1 = _mm_set_pd(sb[0], sa[0]), x2 = _mm_set_pd(sb[1], sa[1]);
    __m128d y1 = _mm_set_pd(sb[2], sa[2]), y2 = _mm_set_pd(sb[3], sa[3]);
    for (int32_t i = 0; i < n; ++i) {
        const __m128d x = _mm_set_pd(double(inb[i]), double(ina[i]));
        __m128d y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1)), _mm_mul_pd(b2, x2));
        y = _mm_sub_pd(y, _mm_mul_pd(a2, y2));
        y = _mm_sub_pd(y, _mm_mul_pd(a1, y1));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        // The conversion puts both results in the two low float lanes; the shuffle by 1 moves lane
        // 1 down so that it can be extracted for channel b.
        const __m128 f = _mm_cvtpd_ps(y);
        outa[i] = _mm_cvtss_f32(f);
        outb[i] = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
    }
    // The channels keep separate state arrays, so each register is split again: t[0] goes back to
    // channel a and t[1] to channel b.
    double t[2];
    _mm_storeu_pd(t, x1);
    sa[0] = t[0];
    sb[0] = t[1];
    _mm_storeu_pd(t, x2);
    sa[1] = t[0];
    sb[1] = t[1];
    _mm_storeu_pd(t, y1);
    sa[2] = t[0];
    sb[2] = t[1];
    _mm_storeu_pd(t, y2);
    sa[3] = t[0];
    sb[3] = t[1];
}

} // namespace biquad

namespace {

// Distance in doubles from one section to the next inside a coefficient set; the states advance by
// 4 per section instead.
constexpr int V = biquad::valuesPerSection;

// ---- section kernels (float in/out, double arithmetic), in the order of directSection ----

// Two consecutive sections in one loop, the second one sample behind, so that
// their feedback chains overlap. Same arithmetic as two biquad::directSection calls.
void directMono2(const double* ca, const double* cb, double* sa, double* sb, const float* in, float* out, int32_t n) {
    // Here the digits are positions in the set: a0 to a4 is the whole set of the first section and
    // b0 to b4 that of the second, so indices 3 and 4 are the feedback coefficients.
    const double a0 = ca[0], a1 = ca[1], a2 = ca[2], a3 = ca[3], a4 = ca[4];
    const double b0 = cb[0], b1 = cb[1], b2 = cb[2], b3 = cb[3], b4 = cb[4];
    double x1a = sa[0], x2a = sa[1], y1a = sa[2], y2a = sa[3];
    double x1b = sb[0], x2b = sb[1], y1b = sb[2], y2b = sb[3];
    double pa;
    {
        // The first section takes sample 0 alone to get one sample ahead. This reads in[0] and the
        // tail writes out[n - 1] without a test, so n must be at least 1.
        const double x = in[0];
        const double y = a0 * x + a1 * x1a + a2 * x2a - a4 * y2a - a3 * y1a;
        x2a = x1a;
        x1a = x;
        y2a = y1a;
        y1a = y;
        // Rounding through float gives the second section the same value it would have read from
        // an intermediate float buffer, which keeps the result equal to two separate passes.
        pa = double(float(y));
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int32_t i = 1; i < n; ++i) {
        const double x = in[i];
        const double ya = a0 * x + a1 * x1a + a2 * x2a - a4 * y2a - a3 * y1a;
        // This uses pa from the previous iteration and not ya, so the two feedback chains do not
        // wait for one another. With n = 3 the loop computes first-section samples 1 and 2 beside
        // second-section samples 0 and 1, and the tail adds second-section sample 2.
        const double yb = b0 * pa + b1 * x1b + b2 * x2b - b4 * y2b - b3 * y1b;
        x2b = x1b;
        x1b = pa;
        y2b = y1b;
        y1b = yb;
        // The write trails the read by one sample, so in and out may be the same buffer, as they
        // are from the second group of sections on.
        out[i - 1] = float(yb);
        x2a = x1a;
        x1a = x;
        y2a = y1a;
        y1a = ya;
        pa = double(float(ya));
    }
    // The second section still owes the last sample, since the first one ran ahead by one.
    const double yb = b0 * pa + b1 * x1b + b2 * x2b - b4 * y2b - b3 * y1b;
    x2b = x1b;
    x1b = pa;
    y2b = y1b;
    y1b = yb;
    out[n - 1] = float(yb);
    sa[0] = x1a;
    sa[1] = x2a;
    sa[2] = y1a;
    sa[3] = y2a;
    sb[0] = x1b;
    sb[1] = x2b;
    sb[2] = y1b;
    sb[3] = y2b;
}

// One section for both channels, with coefficients and state held in registers, channel a in lane
// 0 and channel b in lane 1. The constructor loads the state arrays, and nothing goes back to them
// until store() is called, so a kernel that omits store() loses the block's state.
struct PairSection {
    __m128d c0, c1, c2, c3, c4, x1, x2, y1, y2;
    PairSection(const double* ca, const double* cb, const double* sa, const double* sb)
        : c0(_mm_set_pd(cb[0], ca[0])),
          c1(_mm_set_pd(cb[1], ca[1])),
          c2(_mm_set_pd(cb[2], ca[2])),
          c3(_mm_set_pd(cb[3], ca[3])),
          c4(_mm_set_pd(cb[4], ca[4])),
          x1(_mm_set_pd(sb[0], sa[0])),
          x2(_mm_set_pd(sb[1], sa[1])),
          y1(_mm_set_pd(sb[2], sa[2])),
          y2(_mm_set_pd(sb[3], sa[3])) {}
    // Same order of operations as directPairSection: a2 term before a1 term, so that linked and
    // unlinked processing agree and the path through y1 stays short.
    __m128d step(__m128d x) {
        __m128d y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(c0, x), _mm_mul_pd(c1, x1)), _mm_mul_pd(c2, x2));
        y = _mm_sub_pd(y, _mm_mul_pd(c4, y2));
        y = _mm_sub_pd(y, _mm_mul_pd(c3, y1));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void store(double* sa, double* sb) const {
        double t[2];
        _mm_storeu_pd(t, x1);
        sa[0] = t[0];
        sb[0] = t[1];
        _mm_storeu_pd(t, x2);
        sa[1] = t[0];
        sb[1] = t[1];
        _mm_storeu_pd(t, y1);
        sa[2] = t[0];
        sb[2] = t[1];
        _mm_storeu_pd(t, y2);
        sa[3] = t[0];
        sb[3] = t[1];
    }
};

// Stands in for the trip through a float buffer between two sections.
inline __m128d roundToFloat(__m128d y) { return _mm_cvtps_pd(_mm_cvtpd_ps(y)); }
// Interleaves the two samples so that a lands in lane 0, then widens them to double.
inline __m128d loadPair(const float* a, const float* b) {
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(a), _mm_load_ss(b)));
}
inline void storePair(__m128d y, float* a, float* b) {
    const __m128 f = _mm_cvtpd_ps(y);
    *a = _mm_cvtss_f32(f);
    *b = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
}

// Two sections of a linked pair (lane 0 channel a, lane 1 channel b), the
// second section one sample behind.
void directPair2(const double* caA, const double* cbA, const double* caB, const double* cbB, double* saA, double* sbA,
                 double* saB, double* sbB, const float* ina, const float* inb, float* outa, float* outb, int32_t n) {
    // caA/cbA: first section of channels a/b; caB/cbB: second section.
    PairSection first(caA, cbA, saA, sbA), second(caB, cbB, saB, sbB);
    // Sample 0 of the first section is computed ahead, as in directMono2, so n must be at least 1
    // here too.
    __m128d p = roundToFloat(first.step(loadPair(ina, inb)));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int32_t i = 1; i < n; ++i) {
        const __m128d x = loadPair(ina + i, inb + i);
        const __m128d ya = first.step(x);
        const __m128d yb = second.step(p);
        // Both inputs at i were loaded before position i - 1 is written, so a channel may be
        // filtered in place.
        storePair(yb, outa + i - 1, outb + i - 1);
        p = roundToFloat(ya);
    }
    // Finish the last sample of the second section before either state is stored.
    storePair(second.step(p), outa + n - 1, outb + n - 1);
    first.store(saA, sbA);
    second.store(saB, sbB);
}

// State-variable section built from two trapezoidal integrators with states s1 and s2; the output
// is a weighted sum of the high, band and low signals. It shares the five-value set and four-value
// state sizes with the direct form, but the values mean different things, so a set must match the
// current form.
void stateVariableMono(const double* c, double* st, const float* in, float* out, int32_t n) {
    const double g = c[0], gk = c[1], mLow = c[2], mBand = c[3], mHigh = c[4];
    // The high-pass value depends on itself through both integrators; dividing by 1 + g * gk
    // solves that loop in closed form. With g = 1, gk = 3, zero states and x = 1, d is 0.25 and
    // hp, bp and lp all become 0.25.
    const double d = 1.0 / (1.0 + g * gk);
    double s1 = st[2], s2 = st[3];
    // The arithmetic below does not use the past inputs. They are recorded because setForm needs
    // the last two inputs to convert the states to the other form.
    double x1 = st[0], x2 = st[1];
    for (int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        const double hp = (x - gk * s1 - s2) * d;
        const double bp = g * hp + s1;
        const double lp = s2 + g * bp;
        out[i] = float(mHigh * hp + mBand * bp + mLow * lp);
        // The state becomes the integrator output plus its scaled input again, the trapezoidal
        // rule; the example with g = 1 leaves s1 = 0.5 and s2 = 0.5.
        s1 = bp + g * hp;
        s2 = lp + g * bp;
        x2 = x1;
        x1 = x;
    }
    st[0] = x1;
    st[1] = x2;
    st[2] = s1;
    st[3] = s2;
}

// Scalar route for one section in whichever form is active; mainPass uses it for sections left
// over from the wider kernels, and crossfadePass for the outgoing filter.
void runSection(int32_t form, const double* c, double* st, const float* in, float* out, int32_t n) {
    if (form == biquad::directForm)
        biquad::directSection(c, st, in, out, n);
    else
        stateVariableMono(c, st, in, out, n);
}

} // namespace

// ---- schedules ----

CoefficientSchedule::CoefficientSchedule(int32_t s, int32_t cap) : stride(s), capacity(std::max(cap, 1)) {
    // The capacity is at least 1, which lets append() write the first run without checking for
    // room.
    lengths.resize(capacity);
    sets.resize(capacity * stride);
}

// Adds n samples with the given set, merging them into the last run if the set has the same bits.
// The bitwise test may split equal values such as 0.0 and -0.0, which costs a run but changes no
// result. setSize may be smaller than the stride; just that leading part is compared and written.
void CoefficientSchedule::append(int32_t n, const double* set, int32_t setSize) {
    if (runCount > 0) {
        double* last = sets.data + size_t(runCount - 1) * size_t(stride);
        if (std::memcmp(last, set, size_t(setSize) * sizeof(double)) == 0) {
            lengths.data[runCount - 1] += n;
            return;
        }
        // With no room left the newest set replaces the last one and the lengths still add up, so
        // the schedule keeps covering the whole block. With capacity 2, runs of 64 with A and 64
        // with B, then 64 more with C, become 64 with A and 128 with C.
        if (runCount == capacity) {
            std::memcpy(last, set, size_t(setSize) * sizeof(double));
            lengths.data[runCount - 1] += n;
            return;
        }
    }
    std::memcpy(sets.data + size_t(runCount) * size_t(stride), set, size_t(setSize) * sizeof(double));
    lengths.data[runCount++] = n;
}

void CoefficientSchedule::compact() {
    // The closing set moves to the front so that it outlives the emptying of the schedule; with a
    // single run it is there already.
    if (runCount > 1) std::memcpy(sets.data, lastSet(), size_t(stride) * sizeof(double));
    runCount = 0;
}

WetSchedule::WetSchedule(int32_t cap) : capacity(std::max(cap, 1)) {
    lengths.resize(capacity);
    values.resize(capacity);
}

// Same merging as for coefficient sets: an equal value extends the last run, and a full schedule
// lets the newest value take over the last run while its length grows.
void WetSchedule::append(int32_t n, float wet) {
    if (runCount > 0 && (values.data[runCount - 1] == wet || runCount == capacity)) {
        values.data[runCount - 1] = wet;
        lengths.data[runCount - 1] += n;
        return;
    }
    values.data[runCount] = wet;
    lengths.data[runCount++] = n;
}

void WetSchedule::compact() {
    if (runCount > 1) values.data[0] = values.data[runCount - 1];
    runCount = 0;
}

// w is the angular frequency in radians per sample: 0 is DC, and pi is half the sample rate, where
// z1 becomes -1.
std::complex<double> coefficientSetResponse(const double* set, int32_t sectionCount, double w) {
    return coefficientSetResponseAt(set, sectionCount, std::polar(1.0, -w));
}

// Multiplies the section responses at one value of z to the power -1, reading the set as direct
// form. The set 1, 0, 0, -0.5, 0 at z1 = 1 gives 1 / (1 - 0.5) = 2, and a count of zero sections
// gives 1.
std::complex<double> coefficientSetResponseAt(const double* set, int32_t sectionCount, std::complex<double> z1) {
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h(1.0, 0.0);
    for (int32_t s = 0; s < sectionCount; ++s) {
        const double* c = set + s * V;
        const std::complex<double> den = 1.0 + c[3] * z1 + c[4] * z2;
        // Exactly on a pole there is no finite quotient, so the section is left out of the
        // product.
        if (den == std::complex<double>(0.0, 0.0)) continue;
        h *= libraryQuotient(c[0] + c[1] * z1 + c[2] * z2, den);
    }
    return h;
}

// ---- cascade ----

// ---- schedule lender ----

ScheduleLender::Pair::Pair(int32_t stride, int32_t capacity)
    : coefficients(stride, capacity), wet(capacity), maxStride(stride), maxCapacity(capacity) {}

// Returns the environment's one lender, created on first use and shared by the cascades built on
// it. The cast relies on cascadeWork holding nothing but a ScheduleLender.
ScheduleLender& ScheduleLender::forCascade(wave::Environment* env, int32_t stride, int32_t capacity) {
    if (!env->cascadeWork) env->cascadeWork = std::make_unique<ScheduleLender>();
    auto& lender = static_cast<ScheduleLender&>(*env->cascadeWork);
    lender.fit(stride, capacity);
    return lender;
}

// Makes sure that idle pairs can serve the given size, so that later loans normally need no
// allocation. The two dimensions grow independently: after 10 by 32, a request for 20 by 8 leads
// to pairs of 20 by 32.
void ScheduleLender::fit(int32_t stride, int32_t capacity) {
    // Two pairs: a cascade and the partner it processes in the same pass.
    constexpr size_t kPairs = 2;
    const bool grows = stride > largestStride || capacity > largestCapacity;
    largestStride = std::max(largestStride, stride);
    largestCapacity = std::max(largestCapacity, capacity);
    // Lent pairs are skipped because a cascade holds pointers into them. They keep their old size,
    // and borrow() passes over them later if they are too small.
    if (grows)
        for (auto& p : pairs)
            if (!p->lent) p = std::make_unique<Pair>(largestStride, largestCapacity);
    pairs.reserve(kPairs);
    while (pairs.size() < kPairs) pairs.push_back(std::make_unique<Pair>(largestStride, largestCapacity));
}

// Lends the first idle pair that is large enough and adds a new one if there is none, so running
// out of pairs costs an allocation and not a failure. Pairs are held by pointer, so growth of the
// vector does not move those already lent.
ScheduleLender::Loan ScheduleLender::borrow(int32_t stride, int32_t capacity) {
    Pair* found = nullptr;
    for (auto& p : pairs)
        if (!p->lent && p->maxStride >= stride && p->maxCapacity >= capacity) {
            found = p.get();
            break;
        }
    if (!found) {
        pairs.push_back(std::make_unique<Pair>(std::max(largestStride, stride), std::max(largestCapacity, capacity)));
        found = pairs.back().get();
    }
    found->lent = true;
    // The storage may be larger than asked for, but stride and capacity are set to the borrower's
    // own values, so sets are packed and runs merged as if the schedule had been made for it.
    found->coefficients.stride = stride;
    found->coefficients.capacity = std::max(capacity, 1);
    found->coefficients.runCount = 0;
    found->wet.capacity = std::max(capacity, 1);
    found->wet.runCount = 0;
    // Keeps the highest number of pairs lent at the same time.
    mostLent = std::max(mostLent, ++lentCount);
    return {&found->coefficients, &found->wet};
}

// One block serves the whole environment, so its contents are valid just within one channel's turn
// in crossfadePass, which fills it and reads it before the next channel starts.
wave::BasicBlock<float>* ScheduleLender::crossfadeWork(wave::Environment* env) {
    if (!crossfadeBlock) crossfadeBlock = std::make_unique<wave::BasicBlock<float>>(env);
    return crossfadeBlock.get();
}

// Finds the pair by the address of its coefficient schedule and empties both schedules, so
// anything still needed from them must be saved before. A loan that matches no pair changes
// nothing.
void ScheduleLender::giveBack(const Loan& loan) {
    for (auto& p : pairs)
        if (&p->coefficients == loan.coefficients) {
            p->lent = false;
            p->coefficients.runCount = 0;
            p->wet.runCount = 0;
            --lentCount;
            return;
        }
}

// ---- cascade ----

CascadeProcessor::CascadeProcessor(wave::Environment* env, int32_t maxSections, int32_t granularity,
                                   bool crossfadeBuffers)
    : environment(env),
      scheduleStride(maxSections * V),
      scheduleCapacity(std::max(env->maxBlockSize() / std::max(granularity, 1), 1)),
      lender(&ScheduleLender::forCascade(env, scheduleStride, scheduleCapacity)),
      coefficientSchedule(&lender->idleCoefficients),
      wetSchedule(&lender->idleWet),
      state() {
    // Four state values per section, in both forms.
    state.resize(4 * maxSections);
    if (crossfadeBuffers) allocateCrossfade();
}

// Takes over the sizes and the choice of crossfade buffers from source, but not its states,
// coefficients, link or gain ramp.
CascadeProcessor::CascadeProcessor(wave::Environment* env, CascadeProcessor& source)
    : environment(env),
      scheduleStride(source.scheduleStride),
      scheduleCapacity(source.scheduleCapacity),
      lender(&ScheduleLender::forCascade(env, scheduleStride, scheduleCapacity)),
      coefficientSchedule(&lender->idleCoefficients),
      wetSchedule(&lender->idleWet),
      state() {
    state.resize(source.state.size);
    if (source.hasCrossfadeBuffers()) allocateCrossfade();
}

CascadeProcessor::~CascadeProcessor() {
    // A loan that is still held would leave its pair marked as lent. crossfadeOut is not deleted
    // here because it belongs to the lender.
    giveBackSchedules();
    delete crossfadeCoefficients;
    delete crossfadeState;
}

void CascadeProcessor::giveBackSchedules() {
    if (!borrowed) return;
    lender->giveBack({coefficientSchedule, wetSchedule});
    // Between loans the pointers refer to the lender's idle schedules, so run counts can be read
    // without a null test. Other idle cascades point to the same objects, which is why append()
    // borrows before it writes.
    coefficientSchedule = &lender->idleCoefficients;
    wetSchedule = &lender->idleWet;
    borrowed = false;
}

void CascadeProcessor::allocateCrossfade() {
    crossfadeOut = lender->crossfadeWork(environment);
    crossfadeCoefficients = new wave::BasicBlock<double>();
    // Two sets side by side: the first half holds the last set in use, the second half the set
    // being faded out.
    crossfadeCoefficients->resize(2 * stride());
    crossfadeState = new wave::BasicBlock<double>();
    crossfadeState->resize(state.size);
    crossfadeMode = 0;
}

// The first append of a block takes out the loan that process() or finishOutsidePass() returns.
// Both schedules receive the same n, so they cover the same samples even if their runs are split
// differently.
void CascadeProcessor::append(int32_t n, const double* set, float wet) {
    if (!borrowed) {
        const ScheduleLender::Loan loan = lender->borrow(scheduleStride, scheduleCapacity);
        coefficientSchedule = loan.coefficients;
        wetSchedule = loan.wet;
        borrowed = true;
    }
    coefficientSchedule->append(n, set, sectionCount * V);
    wetSchedule->append(n, wet);
}

void CascadeProcessor::requestReset(bool withPreload) {
    // A pending value of 2 comes from reset() and must not be lowered to 1, since 2 forces zero
    // states whatever preload says.
    if (resetPending == 0) resetPending = 1;
    preload = withPreload;
}

void CascadeProcessor::requestTopologyChange(bool withPreload) {
    // If the states are about to be discarded there is no old sound worth fading from, and without
    // buffers there is nothing to fade with; both cases become a plain reset.
    if (resetPending != 0 || !hasCrossfadeBuffers()) {
        requestReset(withPreload);
        return;
    }
    // This just records the wish. process() starts the fade at the next block, or after the fade
    // that is already running.
    crossfadeMode = 1;
    preload = withPreload;
}

void CascadeProcessor::reset() {
    if (resetPending == 0) preload = false;
    abortCrossfade();
    // The value 2 makes resetState write zeros, and the gain below jumps to its target, because
    // after a full reset no earlier signal has to be joined smoothly.
    resetPending = 2;
    currentGain = targetGain;
    rampRemaining = 0;
    rampStep = 0.0f;
}

void CascadeProcessor::applyEnabled(bool on) {
    enabled = on;
    targetGain = on ? 1.0f : 0.0f;
    // Right at a reset no output has been heard, so the gain may jump. Otherwise it ramps over 20
    // ms: about 960 samples at 48000 Hz, with steps near 0.00104 for a full rise from 0 to 1.
    if (environment->resetMark == environment->clock) {
        currentGain = targetGain;
        rampRemaining = 0;
        rampStep = 0.0f;
    } else {
        const int32_t length = std::max(int32_t(environment->sampleRate * 0.02f), 1);
        rampRemaining = length;
        rampStep = (targetGain - currentGain) / float(length);
    }
    // Moves the ramp's time mark up to now, so that catchUpRamp does not count time before the
    // ramp began as skipped.
    stamp = std::max(stamp, environment->clock);
}

// Keeps the gain ramp tied to the clock when blocks were left out. stamp is the end of the last
// block accounted for; with stamp 1000, clock 1256 and 960 samples remaining, 256 steps are added
// at once and 704 remain. It has to run before process(), whose mix() then advances the ramp
// through the block itself.
void CascadeProcessor::catchUpRamp(int32_t n) {
    const uint64_t clock = environment->clock;
    if (rampRemaining > 0) {
        if (environment->resetMark > stamp) {
            rampRemaining = 0;
            currentGain = targetGain;
        } else if (clock > stamp) {
            const uint64_t skipped = clock - stamp;
            // Compared in 64 bits before the cast below, so a very long pause ends the ramp and
            // cannot overflow the 32-bit count.
            if (skipped >= uint64_t(rampRemaining)) {
                rampRemaining = 0;
                currentGain = targetGain;
            } else {
                currentGain += rampStep * float(skipped);
                rampRemaining -= int32_t(skipped);
            }
        }
    }
    stamp = clock + uint64_t(n);
}

// Switches between direct and state-variable form without a jump by converting the running states.
// set is the set last used in the form being left: going to state-variable form it is read as
// direct coefficients, and going back as state-variable parameters.
void CascadeProcessor::setForm(int32_t newForm, const double* set) {
    if (newForm == form) return;
    form = newForm;
    if (linkMode == 1 && partner) partner->form = newForm;
    // With a reset pending the states will be overwritten before the next filtering, so converting
    // them would be wasted.
    if (resetPending != 0) return;
    auto convert = [&](CascadeProcessor& c) {
        for (int32_t s = 0; s < sectionCount; ++s) {
            const double* k = set + s * V;
            double* st = c.state.data + 4 * s;
            // Both forms keep the last two inputs in the first two slots, so these stay as they
            // are and just st[2] and st[3] are rewritten.
            const double x1 = st[0], x2 = st[1];
            if (newForm == biquad::stateVariableForm) {
                // Direct-form set -> state-variable parameters, then the states
                // that reproduce the last two outputs.
                const double b0 = k[0], b1 = k[1], b2 = k[2], a1 = k[3], a2 = k[4];
                // The denominator at z = 1 and at z = -1. The set 1, 0, 0, 0, 0 gives p = m = 1,
                // then g = 1, kk = 2 and weights 1, 2, 1 for low, band and high, which adds up to
                // the input again.
                const double p = 1 + a1 + a2, m = 1 - a1 + a2;
                double g = 0, kk = 0, mLow = 0, mBand = 0;
                // The square roots need p and m of equal sign and not zero; otherwise the
                // parameters stay 0, and the finiteness tests at the end catch what the division
                // by m may produce.
                if (p * m > 0) {
                    g = std::sqrt(p / m);
                    kk = 2 * (1 - a2) / std::sqrt(p * m);
                    mLow = (b0 + b1 + b2) / p;
                    mBand = 2 * (b0 - b2) / std::sqrt(p * m);
                }
                const double mHigh = (b0 - b1 + b2) / m;
                const double y1 = st[2], y2 = st[3];
                // One step of the section is affine in (s1, s2): y = c1 s1 + c2 s2 + c0 x,
                // s' = M s + N x. Solve y[-2] from s, then y[-1] from s' for s.
                const double gk = g + kk, d = 1.0 / (1.0 + g * gk);
                auto step = [&](double s1, double s2, double x, double& y, double& n1, double& n2) {
                    const double hp = (x - gk * s1 - s2) * d;
                    const double bp = g * hp + s1;
                    const double lp = s2 + g * bp;
                    y = mHigh * hp + mBand * bp + mLow * lp;
                    n1 = bp + g * hp;
                    n2 = lp + g * bp;
                };
                double r[3][3]; // columns: effect of s1, s2, constant (x)
                // Runs two samples from each unit state with zero input, then from zero state with
                // the recorded inputs. That gives the effect of s1, s2 and the inputs on the
                // outputs before last and last.
                for (int col = 0; col < 3; ++col) {
                    const double s1 = col == 0 ? 1 : 0, s2 = col == 1 ? 1 : 0, xin = col == 2 ? 1 : 0;
                    double ya, n1, n2, yb, m1, m2;
                    step(s1, s2, xin * x2, ya, n1, n2);
                    step(n1, n2, xin * x1, yb, m1, m2);
                    r[0][col] = ya;
                    r[1][col] = yb;
                    (void)m1;
                    (void)m2;
                }
                const double det = r[0][0] * r[1][1] - r[0][1] * r[1][0];
                double s1 = 0, s2 = 0;
                // If the outputs do not determine the states, the search is dropped and the
                // section runs from rest over the two recorded inputs.
                if (std::fabs(det) > 1e-300 && std::isfinite(det)) {
                    // Take away the part caused by the inputs, then solve the two equations by
                    // Cramer's rule.
                    const double e0 = y2 - r[0][2], e1 = y1 - r[1][2];
                    s1 = (e0 * r[1][1] - r[0][1] * e1) / det;
                    s2 = (r[0][0] * e1 - e0 * r[1][0]) / det;
                }
                double ya, n1, n2, yb, m1, m2;
                // The solution holds for the time before the two recorded inputs. Stepping over
                // them, older one first, brings the states up to the present, which is what the
                // next sample needs.
                step(s1, s2, x2, ya, n1, n2);
                step(n1, n2, x1, yb, m1, m2);
                st[2] = std::isfinite(m1) ? m1 : 0.0;
                st[3] = std::isfinite(m2) ? m2 : 0.0;
            } else {
                // State-variable set: step the states back over the two recorded
                // inputs (s' = M s + N x, so s = M^-1 (s' - N x)), then run forward
                // to rebuild the last two outputs.
                const double g = k[0], gk = k[1], mLow = k[2], mBand = k[3], mHigh = k[4];
                const double d = 1.0 / (1.0 + g * gk);
                double s1 = st[2], s2 = st[3], y[2] = {0, 0};
                // Undoes one sample: finds the states before input x that lead to t1 and t2 after
                // it. It returns false if the step cannot be inverted.
                auto inverse = [&](double t1, double t2, double x, double& o1, double& o2) {
                    // Columns of M and N from unit steps.
                    double cols[3][2];
                    for (int col = 0; col < 3; ++col) {
                        const double a = col == 0 ? 1 : 0, b = col == 1 ? 1 : 0, xin = col == 2 ? x : 0;
                        const double hp = (xin - gk * a - b) * d;
                        const double bp = g * hp + a;
                        const double lp = b + g * bp;
                        cols[col][0] = bp + g * hp;
                        cols[col][1] = lp + g * bp;
                    }
                    const double det = cols[0][0] * cols[1][1] - cols[1][0] * cols[0][1];
                    // Written as a negated comparison so that a NaN determinant is rejected as
                    // well.
                    if (!(std::fabs(det) > 1e-300)) {
                        o1 = o2 = 0;
                        return false;
                    }
                    const double e0 = t1 - cols[2][0], e1 = t2 - cols[2][1];
                    o1 = (e0 * cols[1][1] - cols[1][0] * e1) / det;
                    o2 = (cols[0][0] * e1 - e0 * cols[0][1]) / det;
                    return true;
                };
                double p1, p2, q1, q2;
                // The newest input is undone first, then the older one. If either step fails, y
                // stays at zero and the direct form starts with silent past outputs.
                bool ok = inverse(s1, s2, x1, p1, p2) && inverse(p1, p2, x2, q1, q2);
                if (ok) {
                    double a = q1, b = q2;
                    const double xs[2] = {x2, x1};
                    for (int i = 0; i < 2; ++i) {
                        const double hp = (xs[i] - gk * a - b) * d;
                        const double bp = g * hp + a;
                        const double lp = b + g * bp;
                        y[i] = mHigh * hp + mBand * bp + mLow * lp;
                        a = bp + g * hp;
                        b = lp + g * bp;
                    }
                }
                // y[1] belongs to the newer input, so it becomes the last output and y[0] the one
                // before.
                st[2] = std::isfinite(y[1]) ? y[1] : 0.0;
                st[3] = std::isfinite(y[0]) ? y[0] : 0.0;
            }
        }
    };
    convert(*this);
    // In link mode 1 both channels run on one set, so the same set converts the partner's states.
    if (linkMode == 1 && partner) convert(*partner);
}

// Fills all states with zero or, when preloading, with the first input sample. Equal past inputs
// and outputs are the steady state of a section with gain 1 at DC, so a constant input starts
// without a transient: the set 0.5, 0, 0, -0.5, 0 with states at 1 returns 1 at once.
// State-variable states are not past outputs, so that form starts from zero.
void CascadeProcessor::resetState(const float* in) {
    const bool load = preload && resetPending == 1 && form == biquad::directForm;
    const double x0 = load ? double(in[0]) : 0.0;
    for (int32_t i = 0; i < state.size; ++i) state.data[i] = x0;
}

// Keeps the block's last set and section count beyond the loan, so that a topology change in a
// later block still knows the filter it fades from.
void CascadeProcessor::saveCurrentSet() {
    if (!crossfadeCoefficients) return;
    std::memcpy(crossfadeCoefficients->data, coefficientSchedule->lastSet(), size_t(stride()) * sizeof(double));
    lastSectionCount = sectionCount;
}

void CascadeProcessor::startCrossfade() {
    crossfadePosition = 0;
    crossfadeMode = 0;
    // The copy in the second half stays fixed for the whole fade, while saveCurrentSet goes on
    // overwriting the first half.
    std::memcpy(crossfadeCoefficients->data + stride(), crossfadeCoefficients->data, size_t(stride()) * sizeof(double));
    crossfadeSectionCount = lastSectionCount;
    // The outgoing filter continues from the present states, so they must be copied before
    // mainPass carries out the reset requested below.
    std::memcpy(crossfadeState->data, state.data, size_t(state.size) * sizeof(double));
    if (linkMode != 0 && partner && partner->crossfadeState) {
        std::memcpy(partner->crossfadeState->data, partner->state.data, size_t(partner->state.size) * sizeof(double));
        // In link mode 1 the partner has no set of its own to fade from and takes this channel's;
        // in the other link mode it uses the one it saved.
        std::memcpy(partner->crossfadeCoefficients->data + stride(),
                    (linkMode == 1 ? crossfadeCoefficients : partner->crossfadeCoefficients)->data,
                    size_t(stride()) * sizeof(double));
        partner->crossfadeSectionCount = linkMode == 1 ? lastSectionCount : partner->lastSectionCount;
        partner->crossfadePosition = 0;
    }
    if (resetPending == 0) resetPending = 1;
}

// A NaN or infinity in the states would circulate through the feedback for good. Just the affected
// section is zeroed; its neighbours keep their history, and samples already written are left
// alone.
void CascadeProcessor::resetNonFiniteSections() {
    auto clean = [](double* st, int32_t size) {
        for (int32_t i = 0; i + 4 <= size; i += 4) {
            // x - x is 0 for finite x and NaN otherwise: one test per section.
            const double d =
                (st[i] - st[i]) + (st[i + 1] - st[i + 1]) + (st[i + 2] - st[i + 2]) + (st[i + 3] - st[i + 3]);
            // NaN compares unequal to 0.0, so this is true exactly when one of the four values is
            // not finite.
            if (d != 0.0) std::fill(st + i, st + i + 4, 0.0);
        }
    };
    clean(state.data, state.size);
    if (crossfadeState) clean(crossfadeState->data, crossfadeState->size);
}

// Filters input into output for this channel and a linked partner, then clears the pending reset.
// useSavedSet runs the whole block on the previously saved set: a fade is in progress, a further
// change is waiting, and the current filter must go on unchanged until the fade ends.
void CascadeProcessor::mainPass(int32_t n, bool useSavedSet) {
    CascadeProcessor* other = (linkMode != 0 && partner) ? partner : nullptr;
    const bool pending = resetPending != 0;
    if (pending) resetState(input->data);
    if (other && (pending || (linkMode == 2 && other->resetPending != 0))) {
        // The partner takes over this channel's request, so both restart alike. It must be copied
        // first, because resetState reads both fields.
        if (linkMode == 1) {
            other->resetPending = resetPending;
            other->preload = preload;
        }
        other->resetState(other->input->data);
        other->resetPending = 0;
    }
    const int32_t sections = useSavedSet ? lastSectionCount : sectionCount;
    // Without sections the cascade is a wire, but the output block still has to be filled for
    // mix() and the crossfade.
    if (sections == 0) {
        std::memcpy(output->data, input->data, size_t(n) * sizeof(float));
        if (other) std::memcpy(other->output->data, other->input->data, size_t(n) * sizeof(float));
        resetPending = 0;
        return;
    }

    // Runs outside, sections inside: each section still sees the previous
    // section's output of the same samples, so the result is unchanged.
    auto monoRun = [&](const double* set, int32_t pos, int32_t len) {
        const float* in = input->data + pos;
        float* out = output->data + pos;
        int32_t s = 0;
        if (form == biquad::directForm) {
            if (len >= biquad::avxMinimumRun && biquad::avxActive()) {
                // Widest groups first, then pairs, then a single section: 15 sections run as 8, 4,
                // 2 and 1. After the first group the kernels work in place on the output.
                for (const int32_t g : {8, 4}) {
                    for (; s + g <= sections; s += g) {
                        biquad::directMonoCascadeAvx(set + s * V, state.data + 4 * s, g, in, out, len);
                        in = out;
                    }
                }
            }
            for (; s + 1 < sections; s += 2) {
                directMono2(set + s * V, set + (s + 1) * V, state.data + 4 * s, state.data + 4 * (s + 1), in, out, len);
                in = out;
            }
        }
        for (; s < sections; ++s) {
            runSection(form, set + s * V, state.data + 4 * s, in, out, len);
            in = out;
        }
    };
    auto pairRun = [&](const double* sa, const double* sb, int32_t pos, int32_t len) {
        const float* ina = input->data + pos;
        const float* inb = other->input->data + pos;
        float* outa = output->data + pos;
        float* outb = other->output->data + pos;
        double* sta = state.data;
        double* stb = other->state.data;
        int32_t s = 0;
        if (form == biquad::directForm) {
            if (len >= biquad::avxMinimumRun && biquad::avxActive()) {
                const int32_t most = biquad::pairWavefrontSections();
                for (; s + 1 < sections;) {
                    // Clearing the lowest bit keeps the group even. With a limit of 4, seven
                    // sections run as 4 and 2, and the last one is left to directPairSection.
                    const int32_t g = std::min(sections - s, most) & ~1;
                    biquad::directPairCascadeAvx(sa + s * V, sb + s * V, sta + 4 * s, stb + 4 * s, g, ina, inb, outa,
                                                 outb, len);
                    ina = outa;
                    inb = outb;
                    s += g;
                }
            }
            for (; s + 1 < sections; s += 2) {
                directPair2(sa + s * V, sb + s * V, sa + (s + 1) * V, sb + (s + 1) * V, sta + 4 * s, stb + 4 * s,
                            sta + 4 * (s + 1), stb + 4 * (s + 1), ina, inb, outa, outb, len);
                ina = outa;
                inb = outb;
            }
            if (s < sections)
                biquad::directPairSection(sa + s * V, sb + s * V, sta + 4 * s, stb + 4 * s, ina, inb, outa, outb, len);
            return;
        }
        // State-variable sections have no pair kernel here, so the two channels are filtered one
        // after the other.
        for (; s < sections; ++s) {
            stateVariableMono(sa + s * V, sta + 4 * s, ina, outa, len);
            stateVariableMono(sb + s * V, stb + 4 * s, inb, outb, len);
            ina = outa;
            inb = outb;
        }
    };

    if (useSavedSet) {
        const double* set = crossfadeCoefficients->data;
        if (other)
            pairRun(set, set, 0, n);
        else
            monoRun(set, 0, n);
        resetPending = 0;
        return;
    }
    const CoefficientSchedule& cs = *coefficientSchedule;
    if (!other) {
        int32_t pos = 0;
        for (int32_t r = 0; r < cs.runCount && pos < n; ++r) {
            // A run that reaches past the block is cut, so no sample beyond n is touched.
            const int32_t len = std::min(cs.lengths.data[r], n - pos);
            monoRun(cs.set(r), pos, len);
            pos += len;
        }
        resetPending = 0;
        return;
    }
    // Walk both schedules together (they are the same in link mode 1).
    const CoefficientSchedule& csB = linkMode == 2 ? *other->coefficientSchedule : cs;
    int32_t pos = 0, ra = 0, rb = 0, usedA = 0, usedB = 0;
    while (pos < n && ra < cs.runCount && rb < csB.runCount) {
        // Takes the longest piece on which neither channel changes its set. Runs of 64 and 64
        // against 32 and 96 are processed as pieces of 32, 32 and 64.
        const int32_t len = std::min({cs.lengths.data[ra] - usedA, csB.lengths.data[rb] - usedB, n - pos});
        pairRun(cs.set(ra), csB.set(rb), pos, len);
        pos += len;
        usedA += len;
        usedB += len;
        if (usedA == cs.lengths.data[ra]) {
            ++ra;
            usedA = 0;
        }
        if (usedB == csB.lengths.data[rb]) {
            ++rb;
            usedB = 0;
        }
    }
    resetPending = 0;
}

// Blends filtered and dry signal by the wet value and the enable gain, advancing the gain ramp.
// The dry part is read from the input after mainPass has written the output, so a cascade's input
// and output must be different blocks.
void CascadeProcessor::mix(int32_t n) {
    CascadeProcessor* other = (linkMode != 0 && partner) ? partner : nullptr;
    // A channel fully wet with its gain at 1 keeps its filtered samples untouched.
    auto mixChannel = [&](CascadeProcessor& c, const WetSchedule& w, float& gain, int32_t& remaining, float step,
                          float target) {
        if (w.isSingle(1.0f) && gain == 1.0f && remaining == 0) return;
        const float* in = c.input->data;
        float* out = c.output->data;
        int32_t pos = 0;
        for (int32_t r = 0; r < w.runCount && pos < n; ++r) {
            const int32_t len = std::min(w.lengths.data[r], n - pos);
            const float x = w.values.data[r];
            for (int32_t i = pos; i < pos + len; ++i) {
                const float dry = c.dryGain ? in[i] * c.dryGain[i] : in[i];
                // With dry 0.2, filtered 1.0, wet 0.5 and gain 0.5 the result is 0.2 + 0.8 * 0.25
                // = 0.4.
                out[i] = dry + (out[i] - dry) * x * gain;
                if (remaining > 0) {
                    gain += step;
                    // Setting the target on the last step removes the rounding error of the summed
                    // steps, so exact tests for a gain of 0 or 1 work afterwards.
                    if (--remaining == 0) gain = target;
                }
            }
            pos += len;
        }
    };
    // The ramp runs on copies and is written back at the end, so a partner in link mode 1 starts
    // the block from the same gain as this channel.
    float gain = currentGain;
    int32_t remaining = rampRemaining;
    mixChannel(*this, *wetSchedule, gain, remaining, rampStep, targetGain);
    if (other) {
        if (linkMode == 1) {
            float g2 = currentGain;
            int32_t r2 = rampRemaining;
            mixChannel(*other, *wetSchedule, g2, r2, rampStep, targetGain);
            other->currentGain = gain;
            other->rampRemaining = remaining;
            other->rampStep = rampStep;
            other->targetGain = targetGain;
        } else {
            float g2 = other->currentGain;
            int32_t r2 = other->rampRemaining;
            mixChannel(*other, *other->wetSchedule, g2, r2, other->rampStep, other->targetGain);
            other->currentGain = g2;
            other->rampRemaining = r2;
        }
    }
    currentGain = gain;
    rampRemaining = remaining;
}

// Runs the outgoing filter beside the new one for about 0.1 s and blends from old to new. It works
// on the output after mix(), and linked channels share this cascade's position.
void CascadeProcessor::crossfadePass(int32_t n) {
    const int32_t L = std::max(int32_t(environment->sampleRate * 0.1f), 2);
    const double h = 2.0 / double(L);
    auto run = [&](CascadeProcessor& c, int32_t position) {
        // A fade that ends inside the block touches just the remaining samples; the rest already
        // carries the new filter alone.
        const int32_t m = std::min(L - position, n);
        if (m <= 0) return;
        const double* set = c.crossfadeCoefficients->data + stride();
        const int32_t sections = c.crossfadeSectionCount;
        float* old = c.crossfadeOut->data;
        // The first section reads the input, and later ones work in place on the scratch block.
        for (int32_t s = 0; s < sections; ++s)
            runSection(form, set + s * V, c.crossfadeState->data + 4 * s, s == 0 ? c.input->data : old, old, m);
        if (sections == 0) std::memcpy(old, c.input->data, size_t(m) * sizeof(float));
        float* out = c.output->data;
        for (int32_t k = 0; k < m; ++k) {
            // The weight stays 0 for the first half, giving the freshly reset filter time to
            // settle, then rises linearly. With L = 4800 it is 0 up to position 2400 and 0.5 at
            // 3600.
            const double wgt = std::max(0.0, double(position + k) * h - 1.0);
            out[k] = float(old[k] + (out[k] - old[k]) * wgt);
        }
    };
    run(*this, crossfadePosition);
    if (linkMode != 0 && partner && partner->crossfadeOut && partner->crossfadePosition >= 0)
        run(*partner, crossfadePosition);
    crossfadePosition += n;
    // A position of -1 marks that no fade is running, which lets a waiting topology change start
    // one.
    if (crossfadePosition >= L) crossfadePosition = -1;
    if (linkMode != 0 && partner) partner->crossfadePosition = crossfadePosition;
}

// Processes one block from the filled schedules; input, output and the ramp must be set up before.
// When nothing is wet the filter is skipped, otherwise the steps are main filter, mix, crossfade
// and state check, in that order.
void CascadeProcessor::process(int32_t n) {
    count = n;
    CascadeProcessor* other = (linkMode != 0 && partner) ? partner : nullptr;
    const uint32_t tick = environment->tickCount;
    // offset counts the samples already handled in this tick, so it restarts when the tick
    // changes.
    if (offsetTick != tick) {
        offsetTick = tick;
        offset = 0;
    }
    const bool dry = (currentGain == 0.0f && rampRemaining == 0) || wetSchedule->isSingle(0.0f);
    // In link mode 1 the partner follows this channel's gain and wet schedule, so it is dry
    // whenever this channel is.
    const bool otherDry = !other || linkMode == 1 || (other->currentGain == 0.0f && other->rampRemaining == 0) ||
                          other->wetSchedule->isSingle(0.0f);
    // The partner's flag too: a linked pair that passed its input on and
    // now filters again must hand on the partner's filtered block.
    passedThrough = false;
    if (other) other->passedThrough = false;
    if (dry && otherDry) {
        // Skipped blocks leave the states out of date, so the filter has to start afresh when it
        // becomes wet again.
        requestReset(false);
        abortCrossfade();
        auto passOn = [&](CascadeProcessor& c) {
            if (c.dryGain) {
                for (int32_t i = 0; i < n; ++i) c.output->data[i] = c.input->data[i] * c.dryGain[i];
            } else {
                // Nothing is written in this case; the flag tells the node to hand on the input
                // block itself and save a copy.
                c.passedThrough = true;
            }
        };
        passOn(*this);
        if (other) {
            if (linkMode == 2) {
                other->requestReset(false);
                other->abortCrossfade();
            }
            passOn(*other);
        }
    } else {
        // When a different output block comes in partway through a tick, its earlier samples are
        // filled from the input, so that the block is valid from its start.
        if (output != lastOutput) {
            lastOutput = output;
            if (offset > 0) std::memcpy(output->data, input->data, size_t(offset) * sizeof(float));
        }
        bool useSaved = false;
        // startCrossfade must come before mainPass, since it copies the states that the reset
        // there will wipe. If a fade is still running, the change waits and the old set is used
        // once more.
        if (crossfadeMode == 1 && hasCrossfadeBuffers()) {
            if (crossfadePosition < 0)
                startCrossfade();
            else
                useSaved = true;
        }
        mainPass(n, useSaved);
        mix(n);
        if (crossfadePosition >= 0) crossfadePass(n);
        resetNonFiniteSections();
        if (other) other->resetNonFiniteSections();
    }
    offset += n;
    // While a change is waiting the saved set must stay that of the old filter, so it is not
    // updated. Saving has to come before the schedules are given back, as that empties them.
    if (crossfadeMode == 0 && coefficientSchedule->runCount > 0) saveCurrentSet();
    giveBackSchedules();
    if (other && linkMode == 2) {
        if (other->crossfadeMode == 0 && other->coefficientSchedule->runCount > 0) other->saveCurrentSet();
        other->giveBackSchedules();
    }
}

// Does the closing steps of process() without filtering: passes the ramp to a partner in link mode
// 1, saves the last set and returns the loan. In link mode 2 the partner's schedules are left to
// the partner.
void CascadeProcessor::finishOutsidePass() {
    CascadeProcessor* other = (linkMode != 0 && partner) ? partner : nullptr;
    if (other && linkMode == 1) {
        other->currentGain = currentGain;
        other->rampRemaining = rampRemaining;
        other->rampStep = rampStep;
        other->targetGain = targetGain;
    }
    if (crossfadeMode == 0 && coefficientSchedule->runCount > 0) saveCurrentSet();
    giveBackSchedules();
}

// ---- filter node ----

BiquadFilter::BiquadFilter(wave::Environment* env, int32_t maxSections, int32_t flags)
    : wave::Filter(env), enabled(this, true), cascade(env, maxSections, (flags & 1) ? 1 : 4, (flags & 2) != 0) {
    // Bit 0 of the flags above picks a granularity of 1 instead of 4, so a maximum block of 128
    // allows 128 runs instead of 32; bit 1 asks for crossfade buffers.
    registerResettable();
}

// The new node gets a cascade of the same size but starts enabled, unlinked and without the
// source's signal history.
BiquadFilter::BiquadFilter(BiquadFilter& source)
    : wave::Filter(source.environment), enabled(this, true), cascade(source.environment, source.cascade) {
    registerResettable();
}

void BiquadFilter::reset() {
    cascade.reset();
    // In link mode 1 the partner receives the pending reset inside mainPass; in link mode 2 it
    // keeps its own reset state and must be told here.
    if (cascade.linkMode == 2 && cascade.partner) cascade.partner->reset();
}

void BiquadFilter::propertyChanged(AbstractProperty* property) {
    if (property == &enabled) {
        // Setting the value it already has must not restart the gain ramp.
        if (enabled.get() != cascade.enabled) {
            cascade.applyEnabled(enabled.get());
            if (cascade.linkMode == 1 && cascade.partner) cascade.partner->applyEnabled(enabled.get());
        }
    }
}

// Links both nodes and both cascades in both directions, so either side can find the other. Mode 1
// shares one coefficient set and gain, mode 2 keeps them separate per channel.
void BiquadFilter::linkTo(int32_t mode) {
    if (!partner) return;
    if (mode == 0) {
        unlink();
        return;
    }
    cascade.partner = &partner->cascade;
    cascade.linkMode = mode;
    partner->partner = this;
    partner->cascade.partner = &cascade;
    partner->cascade.linkMode = mode;
}

void BiquadFilter::linkTo(BiquadFilter* other, int32_t mode) {
    partner = other;
    linkTo(mode);
}

// Cuts the link between the cascades but keeps the node's partner pointer, so filter() can link
// the two again later.
void BiquadFilter::unlink() {
    CascadeProcessor* other = cascade.partner;
    cascade.linkMode = 0;
    cascade.partner = nullptr;
    if (other) {
        other->linkMode = 0;
        other->partner = nullptr;
    }
    // While linked, a cascade may have followed its partner's enabled state; now each one ramps
    // towards its own node's value.
    if (enabled.get() != cascade.enabled) cascade.applyEnabled(enabled.get());
    if (partner && partner->enabled.get() != partner->cascade.enabled)
        partner->cascade.applyEnabled(partner->enabled.get());
}

// Source order for the partner channel: a block that was set directly, then a pull from its input,
// then silence.
wave::BasicBlock<float>* BiquadFilter::pullPartnerInput(int32_t n) {
    if (partnerInput) return partnerInput;
    if (partner->input) return partner->input->pull(n);
    return environment->zeroBlock;
}

// Compares the end of the last block with the current clock. After a block of 128 at 1000 the next
// must start at 1128; a start at 1256 means a gap, and the old states no longer fit the signal. A
// reset at the point where the last block ended counts as a break too.
void BiquadFilter::checkContinuity(int32_t n) {
    const uint64_t c = lastClock;
    lastClock = environment->clock + uint64_t(n);
    if (c == environment->resetMark || c != environment->clock) {
        cascade.requestReset(false);
        if (cascade.linkMode == 2 && cascade.partner) cascade.partner->requestReset(false);
    }
}

void BiquadFilter::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t) {
    // Reads and clears the flag in one step. If it was set, the single-channel and mode 1 path
    // below does not update the coefficients again for this block.
    const bool updated = std::exchange(coefficientsUpdated, false);
    checkContinuity(n);
    cascade.catchUpRamp(n);

    // Link mode 2: this node renders both channels, each with its own controls, coefficients and
    // ramp. Both schedules must be filled before the one call to process(), which walks them
    // together.
    if (cascade.linkMode == 2 && partner) {
        wave::BasicBlock<float>* pin = pullPartnerInput(n);
        CascadeProcessor& pc = partner->cascade;
        pc.catchUpRamp(n);
        wave::BasicBlock<float>* pout = partner->ownBlock;
        // One wet channel is enough to run both, because the pair is filtered in a single pass.
        if (cascade.isWet() || pc.isWet()) {
            cascade.input = in;
            cascade.output = out;
            pc.input = pin;
            pc.output = pout;
            pullControls(n);
            partner->pullControls(n);
            updateCoefficients(n, cascade);
            partner->updateCoefficients(n, pc);
            cascade.process(n);
            if (cascade.passedThrough) handOn(in);
            partner->handOn(pc.passedThrough ? pin : pout);
        } else {
            cascade.requestReset(false);
            pc.requestReset(false);
            handOn(in);
            partner->handOn(pin);
        }
        // The partner's block was produced here, so its clock moves along; otherwise its next
        // continuity check would see a gap and reset.
        partner->lastClock = lastClock;
        return;
    }

    // Mode 1 shares a single gain, so the pair splits as soon as the enabled values differ. It
    // joins again when both gains rest at 1 and the partner has not yet produced this tick's
    // block.
    if (cascade.linkMode == 1 && partner) {
        if (partner->enabled.get() != enabled.get()) partner->unlink();
    } else if (partner && cascade.linkMode == 0 && partner->producedTick != environment->tickCount &&
               cascade.currentGain == 1.0f && cascade.rampRemaining == 0 && partner->cascade.currentGain == 1.0f &&
               partner->cascade.rampRemaining == 0) {
        partner->linkTo(1);
    }

    // Evaluated after the step above, which may have changed the link mode.
    const bool linked = cascade.linkMode == 1 && partner;
    if (cascade.isWet()) {
        cascade.input = in;
        cascade.output = out;
        wave::BasicBlock<float>* pin = nullptr;
        if (linked) {
            pin = pullPartnerInput(n);
            partner->cascade.input = pin;
            partner->cascade.output = partner->ownBlock;
            partner->cascade.offsetTick = environment->tickCount;
        }
        if (!updated) updateCoefficients(n, cascade);
        cascade.process(n);
        if (cascade.passedThrough) handOn(in);
        if (linked) {
            partner->handOn(partner->cascade.passedThrough ? pin : partner->ownBlock);
            partner->lastClock = lastClock;
        }
    } else {
        cascade.requestReset(false);
        handOn(in);
        if (linked) {
            // The partner is linked, so its block has to come from here even when nothing is
            // filtered; its input is handed on unchanged.
            partner->handOn(pullPartnerInput(n));
            partner->lastClock = lastClock;
        }
    }
}
