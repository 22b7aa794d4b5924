/*
 * Combines sample blocks into new ones: a mixer with several arithmetic operations, a router that
 * crossfades between two sources, a level and pan stage, and a mid/side converter. Each pulls its
 * inputs and gains for the slice, then either writes its own block or hands on an existing one
 * when no arithmetic is needed. Loops run over the sample count rounded up to four, so blocks must
 * have room for that padding. The constant flag travels with the samples and selects cheaper
 * paths. The mixer also tracks whether its output depends on controls alone, which lets a reader
 * keep a block across slices.
 */
#include "dsp/wave/mixing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "dsp/vector_kernels.h"
#include "dsp/wave/sample_loops.h"

using wave::BasicBlock;
using wave::isConstantAt;
using wave::roundUp4;

namespace {

// Bounds ratios whose divisor vanishes: 1 over 0 becomes 1 / 1e-9, about 1e9, instead of infinity.
constexpr float kDivisorFloor = 1e-9f;

void copySamples(const float* in, float* out, int32_t n) {
    // Copies the padding too: for n = 5 it moves 8 samples, so both buffers must hold that many.
    std::memcpy(out, in, static_cast<size_t>(roundUp4(n)) * sizeof(float));
}

// Ratio: y = max(y, 1e-9) / max(|u|, 1e-9). Eight samples per step multiply
// by a reciprocal estimate refined with one Newton-Raphson step; the rest
// divide exactly.
void ratioLoop(float* y, const float* u, int32_t n) {
    const int32_t m = roundUp4(n);
    const __m128 floorv = _mm_set1_ps(kDivisorFloor);
    // Clearing the sign bit of each lane gives the absolute value.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    int32_t i = 0;
    for (; i + 8 <= m; i += 8) {
        for (int32_t h = 0; h < 8; h += 4) {
            const __m128 w = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(u + i + h), absMask), floorv);
            const __m128 r = _mm_rcp_ps(w);
            // Refines the estimate as 2r - r*r*w. For w = 2 and r = 0.49 this gives 0.98 - 0.4802
            // = 0.4998, much nearer to 0.5.
            const __m128 r1 = _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(_mm_mul_ps(r, r), w));
            // The numerator is floored without taking its magnitude, so a negative y becomes 1e-9.
            const __m128 num = _mm_max_ps(_mm_loadu_ps(y + i + h), floorv);
            _mm_storeu_ps(y + i + h, _mm_mul_ps(num, r1));
        }
    }
    // At most four samples are left here, since m is a multiple of four.
    for (; i < m; ++i) y[i] = std::max(y[i], kDivisorFloor) / std::max(std::fabs(u[i]), kDivisorFloor);
}

// MaxMagnitude: y = max(y, g*|x|), four samples per step (m is a multiple of
// four). maxps(v, y) is std::max(y, v), NaN operands included.
void maxMagnitudeLoop(float* y, const float* g, const float* x, int32_t m) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    for (int32_t i = 0; i < m; i += 4) {
        // Only the sample loses its sign. With g = 0.5 and x = -0.8 the candidate is 0.4, while a
        // negative gain gives a candidate that cannot beat a positive y.
        const __m128 v = _mm_mul_ps(_mm_loadu_ps(g + i), _mm_and_ps(_mm_loadu_ps(x + i), absMask));
        _mm_storeu_ps(y + i, _mm_max_ps(v, _mm_loadu_ps(y + i)));
    }
}

// MaxMagnitude of the first two inputs in one pass: y = max(g0*|x0|, g1*|x1|)
// with the operands in the order of the two steps it replaces. Where AVX-512
// runs, constant gains (a side chain's channels) are read once, not streamed.
void maxMagnitudePairLoop(float* y, const BasicBlock<float>* gb0, const float* x0, const BasicBlock<float>* gb1,
                          const float* x1, int32_t m) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const float *g0 = gb0->data, *g1 = gb1->data;
    if (gb0->constant && gb1->constant && vectordetail::avx512Active()) {
        // Returns how many samples the wide kernel has finished; the loop below takes up from
        // there.
        const int32_t done = vectordetail::maxMagnitudePairScaledAvx512(y, g0[0], x0, g1[0], x1, m);
        const __m128 c0 = _mm_set1_ps(g0[0]), c1 = _mm_set1_ps(g1[0]);
        for (int32_t i = done; i < m; i += 4) {
            const __m128 first = _mm_mul_ps(c0, _mm_and_ps(_mm_loadu_ps(x0 + i), absMask));
            const __m128 v = _mm_mul_ps(c1, _mm_and_ps(_mm_loadu_ps(x1 + i), absMask));
            // The order of operands matters: maxps returns its second operand when either is NaN,
            // so the first input's value wins in that case.
            _mm_storeu_ps(y + i, _mm_max_ps(v, first));
        }
        return;
    }
    // Without AVX nothing is done yet and the loop below covers the whole block.
    const int32_t done = vectordetail::avxActive() ? vectordetail::maxMagnitudePairAvx(y, g0, x0, g1, x1, m) : 0;
    for (int32_t i = done; i < m; i += 4) {
        const __m128 first = _mm_mul_ps(_mm_loadu_ps(g0 + i), _mm_and_ps(_mm_loadu_ps(x0 + i), absMask));
        const __m128 v = _mm_mul_ps(_mm_loadu_ps(g1 + i), _mm_and_ps(_mm_loadu_ps(x1 + i), absMask));
        _mm_storeu_ps(y + i, _mm_max_ps(v, first));
    }
}

// LimitedRatio: u = g*x; y = min(y/|u|, 1) where u != 0 and y/|u| >= 0,
// else 0. Masks instead of branches, four samples per step (m is a multiple
// of four).
void limitedRatioLoop(float* y, const float* g, const float* x, int32_t m) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    for (int32_t i = 0; i < m; i += 4) {
        const __m128 u = _mm_mul_ps(_mm_loadu_ps(g + i), _mm_loadu_ps(x + i));
        // This comparison is also true for NaN; such lanes are dropped by the ratio test further
        // down.
        const __m128 usable = _mm_cmpneq_ps(u, zero);
        // Unusable lanes divide by 1 and are masked out below.
        const __m128 d = _mm_or_ps(_mm_and_ps(usable, _mm_and_ps(u, absMask)), _mm_andnot_ps(usable, one));
        const __m128 r = _mm_div_ps(_mm_loadu_ps(y + i), d);
        // The ordered comparison fails for negative ratios and for NaN, so both give 0. Examples:
        // y = 0.5 with u = -2 gives 0.25, y = 3 with u = 2 is cut to 1, and u = 0 gives 0.
        const __m128 keep = _mm_and_ps(usable, _mm_cmpge_ps(r, zero));
        _mm_storeu_ps(y + i, _mm_and_ps(keep, _mm_min_ps(r, one)));
    }
}

// HeldRatio: each of the four lanes holds the last ratio whose divisor |g*x|
// was above the floor; lanes start at `held`. Returns the first lane's hold.
float heldRatioLoop(float* y, const float* g, const float* x, int32_t m, float held) {
    const __m128 floorv = _mm_set1_ps(kDivisorFloor);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // Each lane follows every fourth sample: lane 1 sees samples 1, 5, 9 and so on, and holds its
    // own last ratio.
    __m128 hold = _mm_set1_ps(held);
    for (int32_t i = 0; i < m; i += 4) {
        const __m128 d = _mm_and_ps(_mm_mul_ps(_mm_loadu_ps(g + i), _mm_loadu_ps(x + i)), absMask);
        const __m128 usable = _mm_cmpgt_ps(d, floorv);
        // Flooring the divisor avoids division by zero in lanes whose quotient is thrown away
        // below.
        const __m128 q = _mm_div_ps(_mm_loadu_ps(y + i), _mm_max_ps(d, floorv));
        // Takes the new quotient where it is usable and the old hold elsewhere. From a hold of
        // 0.7, d = 0 keeps 0.7, and then y = 1 with d = 4 moves the lane to 0.25.
        hold = _mm_or_ps(_mm_and_ps(usable, q), _mm_andnot_ps(usable, hold));
        _mm_storeu_ps(y + i, hold);
    }
    return _mm_cvtss_f32(hold);
}

// Sum of two inputs in one pass: y = x0 g0 + x1 g1, each product formed as
// the input-by-input steps form it. Gain modes: 0 unity (the first input is
// copied, the second multiplied by 1), 1 constant g[0], 2 per sample.
template <int kFirst, int kSecond>
void sumPairLoop(const float* MT_RESTRICT x0, const float* MT_RESTRICT g0, const float* MT_RESTRICT x1,
                 const float* MT_RESTRICT g1, float* MT_RESTRICT y, int32_t n) {
    const int32_t m = roundUp4(n);
    // In unity mode the second factor is exactly 1, not the stored gain, which may differ from 1
    // within the tolerance. Both gain pointers must be readable for at least one sample unless the
    // second mode is unity.
    const float c0 = g0[0], c1 = kSecond == 0 ? 1.0f : g1[0];
    for (int32_t i = 0; i < m; ++i) {
        // The mode tests depend on template arguments, so they are settled for each instantiation
        // and not for each sample.
        const float a = kFirst == 0 ? x0[i] : x0[i] * (kFirst == 1 ? c0 : g0[i]);
        y[i] = a + x1[i] * (kSecond == 2 ? g1[i] : c1);
    }
}

// Turns the second input's run-time mode into a template argument; the caller does the same for
// the first, which gives nine combinations.
template <int kFirst>
void sumPair(const float* x0, const float* g0, const float* x1, const float* g1, int32_t second, float* y, int32_t n) {
    if (second == 0)
        sumPairLoop<kFirst, 0>(x0, g0, x1, g1, y, n);
    else if (second == 1)
        sumPairLoop<kFirst, 1>(x0, g0, x1, g1, y, n);
    else
        sumPairLoop<kFirst, 2>(x0, g0, x1, g1, y, n);
}

} // namespace

// ---------------------------------------------------------------- Mixer

Mixer::Mixer(wave::Environment* env, int32_t inputs) : wave::Source(env), inputCount(this, 0), operation(this, Sum) {
    if (inputs != 0) inputCount.set(inputs);
    // Needed when no inputs were asked for, since the count was not set then. An empty Sum mixer
    // takes the fast path and hands on silence.
    updateFastPath();
}

// Removes the slots while the mixer's other members are still alive.
Mixer::~Mixer() { inputCount.set(0); }

void Mixer::propertyChanged(AbstractProperty* property) {
    // Raising the revision tells holders of an older block that it is out of date. If it goes from
    // 41 to 42, a reader that remembered 41 finds rewiredAt above its own value.
    rewiredAt = ++environment->controlRevision;
    if (property == &inputCount) {
        // A negative count is treated as zero. Slots are added and removed at the end, so the
        // remaining inputs keep their index.
        const size_t want = static_cast<size_t>(std::max(0, inputCount.value));
        while (slots.size() > want) slots.pop_back();
        while (slots.size() < want) {
            auto s = std::make_unique<Slot>(this, environment);
            // New slots take over the mixer's current gain limits.
            s->gain.parameter().setRange(gainMin, gainMax);
            slots.push_back(std::move(s));
        }
    }
    updateFastPath();
}

void Mixer::updateFastPath() {
    bool all = true;
    for (const auto& s : slots) all = all && s->input != nullptr;
    // The limit on inputs is what bounds workCount, because produceFast fills its work arrays
    // without checking. Slots without an input send the mixer down the general path.
    fastPath = operation.value == Sum && inputCount.value <= kFastPathInputs && all;
}

void Mixer::addInput(wave::Producer* producer, float gain) {
    inputCount.set(inputCount.value + 1);
    // Raising the count has just appended a slot, so the last one is the new one.
    Slot& s = *slots.back();
    if (producer != s.input) {
        s.input = producer;
        rewiredAt = ++environment->controlRevision;
        updateFastPath();
    }
    FloatParameter& p = s.gain.parameter();
    // Widens the range when the requested gain lies outside the mixer's limits: limits 0 to 1 with
    // gain 2 give this slot a range of 0 to 2.
    p.setRange(std::min(gainMin, gain), std::max(gainMax, gain));
    p.setTarget(gain, -1.0f);
}

// The index must name an existing slot. Plugging in the same producer again returns early and
// leaves the revision alone, so blocks held downstream stay valid.
void Mixer::setInput(int32_t index, wave::Producer* producer) {
    Slot& s = slot(index);
    if (producer == s.input) return;
    s.input = producer;
    rewiredAt = ++environment->controlRevision;
    updateFastPath();
}

void Mixer::produce(BasicBlock<float>* block, int32_t n, int32_t) {
    // Cleared up front because only the fast path can find the output to be held; the general path
    // leaves it false.
    heldByControls = false;
    if (fastPath)
        produceFast(block, n);
    else
        produceGeneral(block, n);
}

void Mixer::keepHeld(uint64_t until) {
    // The slots produceFast pulled: every gain, and the inputs of gains off 0.
    for (auto& s : slots) {
        if (!s->input) continue;
        s->gain.source->keepHeld(until);
        // Judges by the gain's last block, which is the one that decided whether produceFast
        // pulled the input.
        if (!isConstantAt(s->gain.source->current, 0.0f)) s->input->keepHeld(until);
    }
}

bool Mixer::controlsUnchangedSince(uint64_t revision) const {
    // What produceFast followed: every gain, and the inputs of gains off 0.
    if (!fastPath || rewiredAt > revision) return false;
    for (const auto& s : slots) {
        if (!s->input) continue;
        if (!s->gain.source->controlsUnchangedSince(revision)) return false;
        // An input behind a zero gain was not heard, so its changes do not matter. Should the gain
        // itself change, the test above reports it.
        if (!isConstantAt(s->gain.source->current, 0.0f) && !s->input->controlsUnchangedSince(revision)) return false;
    }
    return true;
}

bool Mixer::keepHeldIfUnchangedSince(uint64_t revision, uint64_t until) {
    // The two walks above in one: each control is moved on once it is found unchanged.
    if (!fastPath || rewiredAt > revision) return false;
    for (auto& s : slots) {
        if (!s->input) continue;
        wave::Producer* g = s->gain.source;
        // The gain goes first, because its block decides whether the input needs asking at all.
        if (!g->keepHeldIfUnchangedSince(revision, until)) return false;
        if (!isConstantAt(g->current, 0.0f) && !s->input->keepHeldIfUnchangedSince(revision, until)) return false;
    }
    return true;
}

bool Mixer::listHeldControls(wave::HeldControls& controls) {
    // What the walks above follow; the fast path changes only with a rewiring,
    // the gains' blocks only with their parameters.
    if (!fastPath || !controls.addChange(&rewiredAt)) return false;
    for (auto& s : slots) {
        if (!s->input) continue;
        wave::Producer* g = s->gain.source;
        if (!g->listHeldControls(controls)) return false;
        if (!isConstantAt(g->current, 0.0f) && !s->input->listHeldControls(controls)) return false;
    }
    return true;
}

// Sums in two stages: first it pulls the gains and the audible inputs into the work arrays, then
// it picks the cheapest way to combine them.
void Mixer::produceFast(BasicBlock<float>* block, int32_t n) {
    workCount = 0;
    bool allConstant = true;
    bool held = true;
    for (auto& s : slots) {
        if (!s->input) continue; // unplugged directly by the owner
        const BasicBlock<float>* g = s->heldGain.pull(s->gain.source, n);
        // Gains of silent inputs count as well, since a change in one of them would make its input
        // audible.
        held = held && s->gain.source->heldByControls;
        // The input is not even pulled at zero gain, which saves its whole branch of the graph.
        if (isConstantAt(g, 0.0f)) continue;
        const BasicBlock<float>* x = s->heldInput.pull(s->input, n);
        held = held && s->input->heldByControls;
        workInputs[workCount] = x;
        workSamples[workCount] = x->data;
        workGains[workCount] = g->data;
        workGainConstant[workCount] = g->constant;
        allConstant = allConstant && g->constant && x->constant;
        ++workCount;
    }
    // Set before the early returns, so a passed-on block or silence also carries the right answer.
    heldByControls = held;
    if (workCount == 0) {
        handOn(environment->zeroBlock);
        return;
    }
    // A single input at unity gain is handed on without a copy. The block still belongs to that
    // input, so readers must not write to it.
    if (workCount == 1 && workGainConstant[0] && std::fabs(workGains[0][0] - 1.0f) <= wave::kUnchangedTolerance) {
        handOn(const_cast<BasicBlock<float>*>(workInputs[0]));
        return;
    }
    float* y = block->data;
    // Sorts a gain into the modes of sumPairLoop: a constant 1 gives 0, a constant 0.5 gives 1,
    // and a block not flagged constant gives 2.
    const auto gainMode = [&](int32_t k) {
        if (!workGainConstant[k]) return 2;
        return std::fabs(workGains[k][0] - 1.0f) <= wave::kUnchangedTolerance ? 0 : 1;
    };
    // Two audible inputs are summed in one pass over the block rather than one pass for each
    // input.
    if (workCount == 2) {
        const int32_t second = gainMode(1);
        const float *x0 = workSamples[0], *g0 = workGains[0], *x1 = workSamples[1], *g1 = workGains[1];
        switch (gainMode(0)) {
            case 0:
                sumPair<0>(x0, g0, x1, g1, second, y, n);
                break;
            case 1:
                sumPair<1>(x0, g0, x1, g1, second, y, n);
                break;
            default:
                sumPair<2>(x0, g0, x1, g1, second, y, n);
                break;
        }
        // True only when each input that contributed, and its gain, was constant.
        block->constant = allConstant;
        return;
    }
    for (int32_t k = 0; k < workCount; ++k) {
        const float* x = workSamples[k];
        const float* g = workGains[k];
        const bool unity = workGainConstant[k] && std::fabs(g[0] - 1.0f) <= wave::kUnchangedTolerance;
        // The first input overwrites whatever the block held before; the later ones add to it.
        // That is why the block needs no clearing.
        if (k == 0) {
            if (unity)
                copySamples(x, y, n);
            else if (workGainConstant[k])
                wave::scaleSamples(x, g[0], y, n);
            else
                wave::multiplySamples(x, g, y, n);
        } else {
            if (unity)
                wave::accumulateScaled(x, 1.0f, y, n);
            else if (workGainConstant[k])
                wave::accumulateScaled(x, g[0], y, n);
            else
                wave::accumulateProduct(x, g, y, n);
        }
    }
    block->constant = allConstant;
}

// Combines the connected inputs from first to last, with y as the running result. The first input
// fills y and each later one applies the operation to it, so slot order matters for differences
// and ratios.
void Mixer::produceGeneral(BasicBlock<float>* block, int32_t n) {
    const Operation op = operation.value;
    const int32_t m = roundUp4(n);
    float* y = block->data;
    // Work space for g*x of the input being combined.
    float* u = environment->scratchBlocks[0]->data;
    bool first = true;
    bool allConstant = true;
    // The first input of a MaxMagnitude waits for the second, so that the
    // two are combined in one pass over the block.
    const float* waitingX = nullptr;
    const BasicBlock<float>* waitingG = nullptr;
    for (auto& s : slots) {
        if (!s->input) continue;
        // Inputs are pulled here even at zero gain, because a zero still affects operations such
        // as Product or Minimum.
        const BasicBlock<float>* xb = s->heldInput.pull(s->input, n);
        const BasicBlock<float>* gb = s->heldGain.pull(s->gain.source, n);
        allConstant = allConstant && xb->constant && gb->constant;
        const float* x = xb->data;
        const float* g = gb->data;
        // The second input of a MaxMagnitude arrives here, and y is written for the first time.
        // Clearing the waiting pointers sends third and later inputs to the switch.
        if (waitingX) {
            maxMagnitudePairLoop(y, waitingG, waitingX, gb, x, m);
            waitingX = nullptr;
            waitingG = nullptr;
            continue;
        }
        // The ratio operations start from g*|x|, a magnitude; Sum, Difference, Product, Maximum
        // and Minimum start from the signed product g*x.
        if (first) {
            first = false;
            if (op == MaxMagnitude) {
                waitingX = x;
                waitingG = gb;
            } else if (op == LimitedRatio || op == Ratio || op == HeldRatio)
                for (int32_t i = 0; i < m; ++i) y[i] = g[i] * std::fabs(x[i]);
            else
                wave::multiplySamples(x, g, y, n);
            continue;
        }
        switch (op) {
            case Sum:
                wave::accumulateProduct(x, g, y, n);
                break;
            case Difference:
                // Later inputs are all taken from the first: 5, 2 and 1 at unity gain leave 2.
                for (int32_t i = 0; i < m; ++i) y[i] -= g[i] * x[i];
                break;
            case MaxMagnitude:
                maxMagnitudeLoop(y, g, x, m);
                break;
            case Product:
                for (int32_t i = 0; i < m; ++i) y[i] = y[i] * (g[i] * x[i]);
                break;
            case LimitedRatio:
                limitedRatioLoop(y, g, x, m);
                break;
            case Ratio:
                // Scratch space is filled only after this slot's pulls, since an input's own
                // produce may use the same block, and is read before the next slot pulls.
                wave::multiplySamples(x, g, u, n);
                // Further inputs divide the running result again: 8, 2 and 2 at unity gain give 4
                // and then 2.
                ratioLoop(y, u, n);
                break;
            case HeldRatio:
                // The member carries the hold into the next block, so a divisor that stays near
                // zero keeps the last usable ratio across slices.
                heldRatio = heldRatioLoop(y, g, x, m, heldRatio);
                break;
            case Maximum:
                // Compares signed values, unlike MaxMagnitude: of -0.9 and 0.2 it keeps 0.2.
                for (int32_t i = 0; i < m; ++i) y[i] = std::max(y[i], g[i] * x[i]);
                break;
            case Minimum:
                for (int32_t i = 0; i < m; ++i) y[i] = std::min(y[i], g[i] * x[i]);
                break;
        }
    }
    // No slot had an input, so y was never written.
    if (first) {
        handOn(environment->zeroBlock);
        return;
    }
    // A lone MaxMagnitude input never met a partner, so its scaled magnitude is written now.
    if (waitingX)
        for (int32_t i = 0; i < m; ++i) y[i] = waitingG->data[i] * std::fabs(waitingX[i]);
    // A HeldRatio also depends on the hold carried in from earlier blocks, so its output is not
    // flagged constant.
    block->constant = allConstant && op != HeldRatio;
}

// ---------------------------------------------------------------- Router

Router::Router(wave::Environment* env) : wave::Source(env), route(this, 0), rampMs(this, 20.0f) {
    entries.reserve(2);
    entries.push_back(std::make_unique<Entry>(env));
    entries.push_back(std::make_unique<Entry>(env));
    // Gives the gains their first targets: the entry matching the route heads for 1, the other for
    // 0.
    propertyChanged(&route);
}

Router::~Router() {
    // First to last, as they were built.
    for (auto& e : entries) e.reset();
}

// Any property change sends out the targets again. A route that matches no entry drives both gains
// to 0, which ends in silence.
void Router::propertyChanged(AbstractProperty*) {
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i]->gain.setTarget(static_cast<int32_t>(i) == route.value ? 1.0f : 0.0f, rampMs.value);
    // Leaves the shortcut, so that produce renders the gains again and the crossfade is heard.
    settled = nullptr;
}

void Router::produce(BasicBlock<float>* block, int32_t n, int32_t) {
    // Once a single source was passed through at unity, later slices only forward it, without
    // rendering the gains, until a property changes.
    if (settled) {
        handOn(settled->pull(n));
        return;
    }
    float* y = block->data;
    int32_t contributions = 0;
    const BasicBlock<float>* candidate = nullptr;
    wave::Producer* candidateSource = nullptr;
    bool allConstant = true;
    for (auto& e : entries) {
        // Rendered even for an entry without a source, so that its ramp keeps moving.
        const BasicBlock<float>* g = e->gain.render(n);
        if (isConstantAt(g, 0.0f) || !e->source) continue;
        const BasicBlock<float>* x = e->source->pull(n);
        const bool unity = isConstantAt(g, 1.0f);
        allConstant = allConstant && g->constant && x->constant;
        if (contributions == 0) {
            if (unity) {
                // A first input at unity is only remembered, not copied, because it may turn out
                // to be the sole contribution.
                candidate = x;
                candidateSource = e->source;
            } else if (g->constant) {
                wave::scaleSamples(x->data, g->data[0], y, n);
            } else {
                wave::multiplySamples(x->data, g->data, y, n);
            }
        } else {
            // The sum so far is either the remembered block or what the first entry wrote into y.
            const float* s = candidate ? candidate->data : y;
            candidate = nullptr;
            if (unity) {
                wave::addSamples(x->data, s, y, n);
            } else {
                // y = g*x + s, with s possibly y itself.
                const int32_t m = roundUp4(n);
                // Each sample is read before it is overwritten, so working in place is fine.
                // Midway through a fade, gains of 0.25 and 0.75 weight the two sources.
                for (int32_t i = 0; i < m; ++i) y[i] = g->data[i] * x->data[i] + s[i];
            }
        }
        ++contributions;
    }
    if (contributions == 0) {
        // Nothing selected: silence rather than whatever the block held before.
        handOn(environment->zeroBlock);
        return;
    }
    // One source at full gain and nothing else audible: the fade is over, so the block is passed
    // on and the source latched.
    if (contributions == 1 && candidate) {
        handOn(const_cast<BasicBlock<float>*>(candidate));
        settled = candidateSource;
        return;
    }
    block->constant = allConstant;
}

// ---------------------------------------------------------------- LevelPanConverter

LevelPanConverter::LevelPanConverter(wave::Environment* env)
    : wave::MultiProducer(env, 2), invert(false), level(env, 1.0f), pan(env, 0.0f) {
    level.parameter().setRange(0.0f, 100000.0f);
    pan.parameter().setRange(-1.0f, 1.0f);
}

// Turns a level and a pan position into left and right gains. A centred pan needs no arithmetic on
// the samples beyond the optional sign change.
void LevelPanConverter::produceAll(BasicBlock<float>** blocks, int32_t n, int32_t) {
    BasicBlock<float>* L = level.pull(n);
    BasicBlock<float>* P = pan.pull(n);
    const int32_t m = roundUp4(n);
    if (isConstantAt(P, 0.0f)) {
        if (!invert.value) {
            // Both outputs share the level's own block; replacing the entries of currentBlocks
            // makes them hand it out.
            currentBlocks[0] = currentBlocks[1] = L;
        } else {
            // The level's block belongs to the level parameter, so the negated copy goes into this
            // node's first block, which then serves both outputs.
            BasicBlock<float>* out = blocks[0];
            wave::scaleSamples(L->data, -1.0f, out->data, n);
            out->constant = L->constant;
            currentBlocks[0] = currentBlocks[1] = out;
        }
        return;
    }
    // Four samples per step: max/min as vector selects, no branches.
    const __m128 s = _mm_set1_ps(invert.value ? -1.0f : 1.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const float* lv = L->data;
    const float* pv = P->data;
    float* left = blocks[0]->data;
    float* right = blocks[1]->data;
    for (int32_t i = 0; i < m; i += 4) {
        const __m128 l = _mm_mul_ps(s, _mm_loadu_ps(lv + i));
        const __m128 p = _mm_loadu_ps(pv + i);
        // Panning only lowers the opposite side and never raises either. Level 0.8 with pan 0.5
        // gives left 0.8 * 0.5 = 0.4 and right 0.8; pan -1 gives left 0.8 and right 0.
        _mm_storeu_ps(left + i, _mm_mul_ps(l, _mm_sub_ps(one, _mm_max_ps(p, zero))));
        _mm_storeu_ps(right + i, _mm_mul_ps(l, _mm_add_ps(one, _mm_min_ps(p, zero))));
    }
    blocks[0]->constant = blocks[1]->constant = P->constant && L->constant;
}

// ---------------------------------------------------------------- MidSideConverter

void MidSideConverter::process(BasicBlock<float>** in, BasicBlock<float>** out, int32_t n, int32_t) {
    const Conversion c = conversion.value;
    // Any other setting passes the two inputs straight through without touching the output blocks.
    if (c != ToMidSide && c != ToLeftRight) {
        currentBlocks[0] = in[0];
        currentBlocks[1] = in[1];
        return;
    }
    const float* a = in[0]->data;
    const float* b = in[1]->data;
    float* o0 = out[0]->data;
    float* o1 = out[1]->data;
    const int32_t m = roundUp4(n);
    if (c == ToMidSide) {
        for (int32_t i = 0; i < m; ++i) {
            // Halving here makes the two conversions inverse to each other. Inputs 0.6 and 0.2
            // become 0.4 and -0.2, and the other branch gives back 0.4 + 0.2 = 0.6 and -0.2 + 0.4
            // = 0.2.
            o0[i] = (a[i] + b[i]) * 0.5f;
            o1[i] = (b[i] - a[i]) * 0.5f;
        }
    } else {
        for (int32_t i = 0; i < m; ++i) {
            // Both inputs are read again for the second output, so the output blocks must not be
            // the input blocks.
            o0[i] = a[i] - b[i];
            o1[i] = b[i] + a[i];
        }
    }
    // Each output mixes both inputs, so both must be constant for either result to be.
    out[0]->constant = out[1]->constant = in[0]->constant && in[1]->constant;
}
