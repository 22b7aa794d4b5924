/*
 * Builds and runs one channel's part of the equalizer's signal graph. updatePlan sorts the bands
 * into four chains in series (left/right minimum-phase, left/right linear-phase, then the mid/side
 * pair), wires their inputs, convolvers and detection filters, and redoes this when placement,
 * mode or latency changes. At run time a chain's runner pulls the chain input and takes stretches
 * of steady bands through the biquad kernels in one pass, writing the results back into the band
 * nodes as if each had been pulled; what doesn't qualify is left to its node. Channels of a
 * left/right pair share converters and coefficient sets, so the first channel must be built before
 * the second and does the processing for both. The wet signal then passes the character router,
 * the auto-gain volume, the channel mixer with its solo and audition inputs, and the output
 * volume.
 */
#include "engine/tarn_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "dsp/filters/biquad_kernels.h"
#include "dsp/filters/dynamic_eq_kernels.h"

namespace {

// A dynamic range whose magnitude is at or below this counts as static in updatePlan, so such a
// band isn't sent to a linear-phase chain for its spectral setting.
constexpr float kRangeEpsilon = TarnParameters::kStaticRangeDb;
// The Character path's noise floor, as a gain: -100 dB.
constexpr float kCharacterNoiseLevel = 1e-5f;

using Shape = AnalogFilterPrototype::Shape;

} // namespace

// ---- chain runner ----

namespace {

// The filter's controls are steady this tick at the values of its design.
bool designHolds(EQFilter& f, int32_t n) {
    // Equality is taken within analog::epsilon. A NaN on either side makes the comparison false,
    // so the design then counts as not holding and the band goes back to its node.
    const auto same = [](float a, float b) { return std::fabs(a - b) <= analog::epsilon; };
    float fv, qv;
    const bool fs = f.frequency.steady(n, fv);
    // Frequency and Q are both asked before either answer is looked at. Leaving early after the
    // first would let the other parameter go unrendered for this block.
    const bool qs = f.q.steady(n, qv);
    if (!fs || !qs || !same(fv, f.designedFrequency) || !same(qv, f.designedQ)) return false;
    // Gain belongs to the design only for gain shapes. For the others it is neither read nor
    // compared, so a moving gain doesn't keep such a filter out of a run.
    if (isGainShape(f.shape.get())) {
        float gv;
        if (!f.gain.steady(n, gv) || !same(gv, f.designedGain)) return false;
    }
    return true;
}

// The cascade's node would make one plain pass over its current set: no
// ramp, reset or crossfade pending (the design aside).
bool plainCascade(EQFilter& f) {
    const CascadeProcessor& c = f.cascade;
    const wave::Environment& env = *f.environment;
    if (!f.enabled.get() || !c.enabled || c.currentGain != 1.0f || c.rampRemaining != 0 || c.resetPending != 0 ||
        c.crossfadePosition >= 0 || c.crossfadeMode == 1 || c.form != biquad::directForm || c.dryGain)
        return false;
    // The clock test asks whether the filter was processed right up to the start of this tick:
    // markProcessed leaves lastClock at clock + n, which is the next tick's clock. After a gap, or
    // at a reset mark, the stored state isn't taken as a continuation and the node has to decide
    // what to do.
    return f.lastClock == env.clock && env.clock != env.resetMark && !f.bracketActive && f.wetScale == 1.0f &&
           c.sectionCount <= c.maxSections();
}

using HeldDesign = TarnProcessor::TarnChannel::ChainRunner::HeldDesign;

// designHolds, without pulling the controls while none can have moved since
// it last held: their sources are the same parameter-held ones, none of their
// controls changed, and the filter kept that design. Only a check whose blocks
// no change of this tick can have left stale is kept.
bool designHolds(EQFilter& f, int32_t n, HeldDesign& h) {
    // Two stages: if the kept record still matches, the controls are only kept running, which
    // costs far less than pulling them; otherwise the record is dropped and the full check decides
    // and possibly makes a new one. The caller must pass the record that belongs to this filter,
    // one per band and sub-filter.
    const wave::Environment& env = *f.environment;
    const bool gainShape = isGainShape(f.shape.get());
    wave::Producer* sources[3] = {f.frequency.source, f.q.source, f.gain.source};
    // The record is tied to the filter, to its three sources, to the values it was designed for
    // and to whether gain matters. A redesign by the node changes the designed values, so it
    // invalidates the record here without having to know about it.
    if (h.filter == &f && h.sources[0] == sources[0] && h.sources[1] == sources[1] && h.sources[2] == sources[2] &&
        h.frequency == f.designedFrequency && h.q == f.designedQ && h.gain == f.designedGain &&
        h.gainShape == gainShape) {
        // Parameters that go unrendered for a block jump at their next change:
        // keep them running as the pulls would. When some control changed
        // since the check, the same walk tells whether any of these did; the
        // ones it moved on before a no are pulled below to the same state.
        const uint64_t until = env.clock + uint64_t(n);
        // Three routes, cheapest first: the flat list of controls, the sources themselves when no
        // control at all has changed since the check, and the walk that tests each source for a
        // change. The && chain stops at the first changed source, which is why the full check
        // below has to bring the remaining ones to the same state.
        bool held = true;
        // A listed design reads its controls' revisions and sets their clocks
        // from the list; a change among them is left to the walk.
        if (h.controlsListed && (h.revision == env.controlRevision || h.controls.unchangedSince(h.revision))) {
            h.controls.keepHeld(until);
        } else if (h.revision == env.controlRevision) {
            sources[0]->keepHeld(until);
            sources[1]->keepHeld(until);
            if (gainShape) sources[2]->keepHeld(until);
        } else {
            held = sources[0]->keepHeldIfUnchangedSince(h.revision, until) &&
                   sources[1]->keepHeldIfUnchangedSince(h.revision, until) &&
                   (!gainShape || sources[2]->keepHeldIfUnchangedSince(h.revision, until));
        }
        if (held) {
            // Controls of other filters may have changed since: this check holds up to now.
            h.revision = env.controlRevision;
            return true;
        }
    }
    // The record is cleared before the full check, so a design that fails it can't be accepted
    // next tick on an outdated record.
    h.filter = nullptr;
    if (!designHolds(f, n)) return false;
    // Here the design holds for this tick, but nothing is kept: a source not held by parameters
    // can move without a control revision, and a control that changed during this tick may have
    // left blocks that were rendered before the change.
    if (!sources[0]->heldByControls || !sources[1]->heldByControls || (gainShape && !sources[2]->heldByControls) ||
        env.tickRevision != env.controlRevision)
        return true;
    // controlsListed starts false and is set only if the listing succeeds for each source that
    // matters. A partly filled list is thereby ignored and the record is checked through its
    // sources instead.
    h = {&f,
         {sources[0], sources[1], sources[2]},
         env.controlRevision,
         f.designedFrequency,
         f.designedQ,
         f.designedGain,
         gainShape,
         false,
         {}};
    // The walks reach the same controls while none of them changed, so the list outlives other changes.
    h.controlsListed = sources[0]->listHeldControls(h.controls) && sources[1]->listHeldControls(h.controls) &&
                       (!gainShape || sources[2]->listHeldControls(h.controls));
    return true;
}

// What the cascade's node would do with this filter this tick is one pass
// over its current set: no ramp, reset, crossfade or new design pending.
bool steadyCascade(EQFilter& f, int32_t n, HeldDesign& held) { return plainCascade(f) && designHolds(f, n, held); }

// The second channel's filter g of a linked pair whose first is f, steady
// like f: the pair's node would run both in one pass over f's set.
bool steadyPartner(EQFilter& f, EQFilter& g) {
    // The partner's own design, wet scale and form aren't tested, because the pass runs on f's
    // set; what matters is that its state is free of ramps, resets and crossfades. Equal lastClock
    // values mean that both states have advanced to the same sample, without which one pass over
    // both would pull the channels apart.
    const CascadeProcessor& pc = g.cascade;
    return f.partner == &g && g.enabled.get() && pc.enabled && pc.currentGain == 1.0f && pc.rampRemaining == 0 &&
           pc.resetPending == 0 && pc.crossfadePosition < 0 && pc.crossfadeMode != 1 && !pc.dryGain &&
           g.lastClock == f.lastClock;
}

// Whether the node of a linked pair's filter f (partner g) hands on both
// inputs as they are this tick: it sits at 0 dB, or its design is steady and
// flat (no wet share), so the cascade passes its inputs on.
bool passesInputOn(EQFilter& f, EQFilter& g, int32_t n, HeldDesign& held) {
    const CascadeProcessor& c = f.cascade;
    if (c.linkMode != 1 || f.partner != &g || !f.enabled.get() || !g.enabled.get()) return false;
    // A cascade that isn't wet passes its input on whatever its design says, so the controls
    // aren't checked here. The longer route below is for a cascade still marked wet whose design
    // has no wet share: zero wet scale, no scheduled wet runs and a design that holds.
    if (!c.isWet()) return true;
    if (!c.enabled || f.coefficientsUpdated || f.bracketActive || f.wetScale != 0.0f || c.dryGain ||
        g.cascade.dryGain || c.wetSchedule->runCount != 0)
        return false;
    return designHolds(f, n, held);
}

// The bookkeeping of one processing call of the node, without the call.
void markProcessed(EQFilter& f, wave::BasicBlock<float>* out, int32_t n) {
    wave::Environment& env = *f.environment;
    CascadeProcessor& c = f.cascade;
    // This is what plainCascade compares with the clock of the next tick. A filter that was run
    // outside its node but not marked would look as if it had missed a block, and would drop out
    // of the following runs.
    f.lastClock = env.clock + uint64_t(n);
    c.stamp = env.clock + uint64_t(n);
    // The offset counts the samples done within one tick and restarts when the tick changes. Two
    // calls of 64 and 32 samples in the same tick leave it at 64 and then 96; the first call of
    // the next tick starts from 0 again.
    if (c.offsetTick != env.tickCount) {
        c.offsetTick = env.tickCount;
        c.offset = 0;
    }
    c.offset += n;
    c.count = n;
    c.passedThrough = false;
    f.handOn(out);
}

// The few values of a band's set or state: a call to memcpy costs more than
// the copy (a plain loop would be turned back into one).
void copyBandValues(const double* from, double* to, int32_t count) {
    // Values move two at a time through unaligned loads, so neither pointer needs alignment, and
    // an odd count leaves one for the last line. For one section's 5 coefficients that is two
    // pairs and a single; for its 4 state values, two pairs. A count of 0 copies nothing.
    int32_t i = 0;
    for (; i + 2 <= count; i += 2) _mm_storeu_pd(to + i, _mm_loadu_pd(from + i));
    if (i < count) to[i] = from[i];
}

// A state that turned non-finite starts again from zeros, as in the cascade.
void cleanSections(double* st, int32_t sections) {
    for (int32_t s = 0; s < sections; ++s) {
        double* v = st + 4 * s;
        // A finite value minus itself is 0, while an infinity or a NaN gives NaN, and NaN != 0.0
        // is true. One test therefore covers the four values of a section, and only the affected
        // section is cleared, not the whole cascade. It relies on IEEE arithmetic, so it would
        // stop working under compiler options that assume finite values.
        const double d = (v[0] - v[0]) + (v[1] - v[1]) + (v[2] - v[2]) + (v[3] - v[3]);
        if (d != 0.0) std::fill(v, v + 4, 0.0);
    }
}

} // namespace

// The runner has no output block of its own. produce hands on the block of the last band's filter,
// or whatever that band's node returned.
TarnProcessor::TarnChannel::ChainRunner::ChainRunner(BandChain* c)
    : wave::Producer(c->channel->processor->environment.get(), kNoOwnBlock), chain(c) {}

// Returns the band's first sub-filter if this tick is one plain pass for it, with the partner fit
// for the same pass when there is a pair, and null otherwise. Nothing is processed here, but the
// design check keeps the controls running, so it has to be asked with the same n as the block to
// be run.
EQFilter* TarnProcessor::TarnChannel::ChainRunner::steadyFilter(int32_t band, BandChain* pairChain, int32_t n) {
    DynamicEQFilter& df = *chain->channel->dynamicFilters[band];
    EQFilter* f = df.subFilters[0].get();
    // A set coefficientsUpdated means that the schedule for this block is already filled, so the
    // band can't be treated as standing on one set. designHolds comes last in the condition since
    // it is the part that may pull controls.
    if (df.blending || f->coefficientsUpdated || !plainCascade(*f) || !designHolds(*f, n, heldDesigns[band][0]))
        return nullptr;
    // Without a partner chain, only an unlinked filter may run alone. A linked one whose two
    // chains hold different bands goes to its node, as running one channel here would leave the
    // other behind.
    if (!pairChain) return f->cascade.linkMode == 0 ? f : nullptr;
    DynamicEQFilter& pdf = *pairChain->channel->dynamicFilters[band];
    EQFilter* g = pdf.subFilters[0].get();
    if (pdf.blending || f->cascade.linkMode != 1 || f->partner != g || !g->enabled.get()) return nullptr;
    const CascadeProcessor& pc = g->cascade;
    if (!pc.enabled || pc.currentGain != 1.0f || pc.rampRemaining != 0 || pc.resetPending != 0 ||
        pc.crossfadePosition >= 0 || pc.crossfadeMode == 1 || pc.dryGain || g->lastClock != f->lastClock)
        return nullptr;
    return f;
}

// Finds a band whose design moves during this block but whose pass is otherwise plain, and fills
// its coefficient schedule so that runSteady can include it. Only linked pairs qualify. Unlike
// steadyFilter it changes the filter: once updateCoefficients has been called, the schedule stands
// for this block, even if null is returned.
EQFilter* TarnProcessor::TarnChannel::ChainRunner::changingFilter(int32_t band, BandChain* pairChain, int32_t n) const {
    if (!pairChain) return nullptr;
    DynamicEQFilter& df = *chain->channel->dynamicFilters[band];
    DynamicEQFilter& pdf = *pairChain->channel->dynamicFilters[band];
    EQFilter* f = df.subFilters[0].get();
    EQFilter* g = pdf.subFilters[0].get();
    if (df.blending || pdf.blending || f->coefficientsUpdated) return nullptr;
    CascadeProcessor& c = f->cascade;
    const wave::Environment& env = *f->environment;
    if (!f->enabled.get() || !c.enabled || c.currentGain != 1.0f || c.rampRemaining != 0 || c.resetPending != 0 ||
        c.crossfadePosition >= 0 || c.crossfadeMode == 1 || c.form != biquad::directForm || c.dryGain ||
        f->lastClock != env.clock || env.clock == env.resetMark || f->wetScale != 1.0f)
        return nullptr;
    if (c.linkMode != 1 || f->partner != g || !steadyPartner(*f, *g)) return nullptr;
    // Gains of at least 0.05 dB keep every design fully wet.
    if (isGainShape(f->shape.get())) {
        // The gain has to be checked over the whole block, since a ramp may cross 0 dB in the
        // middle; a constant block needs just one value. This happens before updateCoefficients,
        // so a band that fails here reaches its node with its design untouched.
        FloatParameterBus::Values gv = f->gain.values(n);
        const int32_t last = gv.constant() ? 1 : n;
        bool wet = true;
        if (const float* g = gv.array()) {
            const __m128 limit = _mm_set1_ps(0.05f), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
            __m128 dry = _mm_setzero_ps(); // lanes with a gain below the limit (or NaN)
            int32_t i = 0;
            for (; i + 4 <= last; i += 4)
                dry = _mm_or_ps(dry, _mm_cmpnge_ps(_mm_and_ps(_mm_loadu_ps(g + i), magnitude), limit));
            wet = _mm_movemask_ps(dry) == 0;
            for (; i < last; ++i) wet = wet && std::fabs(g[i]) >= 0.05f;
        } else {
            for (int32_t i = 0; i < last && wet; ++i) wet = std::fabs(gv.at(i)) >= 0.05f;
        }
        if (!wet) return nullptr;
    }
    f->updateCoefficients(n, c);
    // Tells the band's node that the schedule for this block exists, should the band be refused
    // below or not fit into the run. runSteady clears the flag once it has made the pass; left
    // set, it would keep the band out of the next tick's runs.
    f->coefficientsUpdated = true;
    // A design that asked for a reset or a crossfade leaves the call to the node.
    if (c.resetPending != 0 || c.crossfadeMode == 1 || c.crossfadePosition >= 0 || !c.wetSchedule->isSingle(1.0f) ||
        c.coefficientSchedule->runCount < 1)
        return nullptr;
    return f;
}

// Runs a gathered pair cascade in which one filter's sections switch coefficients at the run
// boundaries of its schedule while the sections around them stand still. runSteady must have set
// changingSchedule, changingFirst and changingSections and copied the states. Sections beyond what
// the AVX tiles take are run one at a time below.
void TarnProcessor::TarnChannel::ChainRunner::runChangingPair(int32_t sections, const float* inA, const float* inB,
                                                              float* outA, float* outB, int32_t n) {
    const CoefficientSchedule& cs = *changingSchedule;
    const int32_t end = changingFirst + changingSections;
    int32_t s = 0;
    if (n >= biquad::avxMinimumRun && biquad::avxActive()) {
        const int32_t most = biquad::pairWavefrontSections();
        for (; s + 1 < sections;) {
            // Tiles hold an even number of sections. With 5 sections left and room for 4, the tile
            // takes 4 and the last one falls to the loop after this block; with room for 8,
            // masking 5 again gives 4. The loop condition leaves at least two sections to take, so
            // the tile isn't empty.
            const int32_t g = std::min(sections - s, most) & ~1;
            biquad::SectionSchedule q[biquad::widestWavefrontSections];
            int32_t count = 0;
            // Picks the changing sections inside this tile, with positions relative to the tile
            // and set pointers relative to the changing filter. For changing sections 3 and 4 and
            // tiles of four, the first tile gets position 3 with the filter's first five
            // coefficients, and the next gets position 0 with an offset of 5.
            for (int32_t k = std::max(s, changingFirst); k < std::min(s + g, end); ++k)
                q[count++] = {k - s, cs.lengths.data, cs.sets.data + 5 * (k - changingFirst), cs.stride, cs.runCount};
            if (count == 0)
                biquad::directPairCascadeAvx(coefficients + 5 * s, coefficients + 5 * s, states[0] + 4 * s,
                                             states[1] + 4 * s, g, inA, inB, outA, outB, n);
            else
                biquad::directPairCascadeAvxSwitching(coefficients + 5 * s, states[0] + 4 * s, states[1] + 4 * s, g, q,
                                                      count, inA, inB, outA, outB, n);
            // From the second tile on the kernels work in place on the output blocks, so the
            // chain's input is read only by the first sections and stays unaltered, unless it is
            // the output block itself.
            inA = outA;
            inB = outB;
            s += g;
        }
    }
    for (; s < sections; ++s) {
        if (s < changingFirst || s >= end) {
            biquad::directPairSection(coefficients + 5 * s, coefficients + 5 * s, states[0] + 4 * s, states[1] + 4 * s,
                                      inA, inB, outA, outB, n);
        } else {
            // Run by run, as the band's node does.
            int32_t pos = 0;
            // The states carry over from one run to the next, so a switch of coefficients doesn't
            // restart the filter. Each length is clipped to what is left: with n = 64 and lengths
            // of 40 and 40, the passes are 40 and 24 samples. The runs have to cover the block, or
            // the samples after them would stay unwritten.
            for (int32_t r = 0; r < cs.runCount && pos < n; ++r) {
                const int32_t len = std::min(cs.lengths.data[r], n - pos);
                const double* set = cs.set(r) + 5 * (s - changingFirst);
                biquad::directPairSection(set, set, states[0] + 4 * s, states[1] + 4 * s, inA + pos, inB + pos,
                                          outA + pos, outB + pos, len);
                pos += len;
            }
        }
        inA = outA;
        inB = outB;
    }
}

// Joins the sections of consecutive filters into one cascade, runs it, and gives each filter its
// state back. It needs a count of at least 1, a section total within kMaxRunSections and at most
// one changing filter; produce sees to all three. A null b means a single channel, and partners is
// then not read.
void TarnProcessor::TarnChannel::ChainRunner::runSteady(EQFilter* const* filters, EQFilter* const* partners,
                                                        const bool* changing, int32_t count, wave::BasicBlock<float>* a,
                                                        wave::BasicBlock<float>* b, int32_t n) {
    // Gather the sets and states of the run (in a linked pair both channels
    // use the first channel's set, as the pair's node does; a changing
    // filter starts on its schedule's first set).
    int32_t sections = 0;
    changingSchedule = nullptr;
    // Coefficients take 5 values and states 4 per section, packed without gaps. Filters of 2, 1
    // and 3 sections start at coefficients 0, 10 and 15 and at states 0, 8 and 12. The loop at the
    // end has to walk the filters in the same order with the same section counts to find the
    // states again.
    for (int32_t k = 0; k < count; ++k) {
        const int32_t m = filters[k]->cascade.sectionCount;
        const double* set = filters[k]->coefficients;
        if (changing && changing[k]) {
            changingSchedule = filters[k]->cascade.coefficientSchedule;
            changingFirst = sections;
            changingSections = m;
            set = changingSchedule->set(0);
        }
        copyBandValues(set, coefficients + 5 * sections, 5 * m);
        copyBandValues(filters[k]->cascade.state.data, states[0] + 4 * sections, 4 * m);
        if (b) copyBandValues(partners[k]->cascade.state.data, states[1] + 4 * sections, 4 * m);
        sections += m;
    }
    // The result goes straight into the last filter's own block, since no signal between the bands
    // of a run is needed. Earlier filters of the run therefore hand on this final block too, not
    // their own partial result.
    wave::BasicBlock<float>* outA = filters[count - 1]->ownBlock;
    wave::BasicBlock<float>* outB = b ? partners[count - 1]->ownBlock : nullptr;
    const float* inA = a->data;
    const float* inB = b ? b->data : nullptr;
    int32_t s = 0;
    if (changingSchedule) {
        runChangingPair(sections, inA, inB, outA->data, outB->data, n);
        s = sections;
    } else if (n >= biquad::avxMinimumRun && biquad::avxActive()) {
        if (b) {
            const int32_t most = biquad::pairWavefrontSections();
            // Even tiles as in runChangingPair: 7 sections with room for 4 go as 4 and 2, and the
            // remaining one is done by the plain loop below.
            for (; s + 1 < sections;) {
                const int32_t g = std::min(sections - s, most) & ~1;
                biquad::directPairCascadeAvx(coefficients + 5 * s, coefficients + 5 * s, states[0] + 4 * s,
                                             states[1] + 4 * s, g, inA, inB, outA->data, outB->data, n);
                inA = outA->data;
                inB = outB->data;
                s += g;
            }
        } else {
            // A single channel goes in tiles of 8, then 4, then single sections: 13 sections
            // become 8, 4 and 1. s keeps its value across the loops, so the order of the sections
            // is that of the cascade.
            for (const int32_t g : {8, 4})
                for (; s + g <= sections; s += g) {
                    biquad::directMonoCascadeAvx(coefficients + 5 * s, states[0] + 4 * s, g, inA, outA->data, n);
                    inA = outA->data;
                }
        }
    }
    // Takes up whatever the tiles left, or the whole cascade without AVX or for a short block.
    // After a changing run s already equals sections and nothing is done here.
    for (; s < sections; ++s) {
        if (b) {
            biquad::directPairSection(coefficients + 5 * s, coefficients + 5 * s, states[0] + 4 * s, states[1] + 4 * s,
                                      inA, inB, outA->data, outB->data, n);
            inB = outB->data;
        } else {
            biquad::directSection(coefficients + 5 * s, states[0] + 4 * s, inA, outA->data, n);
        }
        inA = outA->data;
    }
    // With no section at all no kernel has written the output, so the input must be copied across.
    // memmove also covers an input that is the same block as the output.
    if (sections == 0) {
        std::memmove(outA->data, a->data, sizeof(float) * size_t(n));
        if (b) std::memmove(outB->data, b->data, sizeof(float) * size_t(n));
    }
    // The block may still be flagged constant from an earlier use. Without clearing the flag, a
    // reader could take the first sample for the whole block.
    outA->constant = false;
    if (outB) outB->constant = false;

    // Hand the states back and mark every node of the run as processed.
    cleanSections(states[0], sections);
    if (b) cleanSections(states[1], sections);
    sections = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t m = filters[k]->cascade.sectionCount;
        copyBandValues(states[0] + 4 * sections, filters[k]->cascade.state.data, 4 * m);
        markProcessed(*filters[k], outA, n);
        if (b) {
            copyBandValues(states[1] + 4 * sections, partners[k]->cascade.state.data, 4 * m);
            markProcessed(*partners[k], outB, n);
        }
        // The lent schedule has now been used. Clearing the flag lets the next tick design the
        // filter afresh, and finishOutsidePass closes the pass for the cascade, which didn't make
        // it itself.
        if (changing && changing[k]) {
            filters[k]->coefficientsUpdated = false;
            filters[k]->cascade.finishOutsidePass();
            ++changingBandCount;
        }
        sections += m;
    }
    changingSchedule = nullptr;
}

// Runs the sub-filters of one blending band ahead of the band's node, if they are steady. produce
// pulls the node afterwards whatever this returns; by then the sub-filters run here are marked and
// have handed on their blocks. False means that nothing was processed here, though controls may
// have been kept running.
bool TarnProcessor::TarnChannel::ChainRunner::runBlending(int32_t band, BandChain* pairChain,
                                                          const wave::BasicBlock<float>* a,
                                                          const wave::BasicBlock<float>* b, int32_t n) {
    DynamicEQFilter& df = *chain->channel->dynamicFilters[band];
    if (!df.blending || n < 4 || (b && !biquad::avxActive())) return false;
    EQFilter* f[2] = {df.subFilters[0].get(), df.subFilters[1].get()};
    EQFilter* g[2] = {nullptr, nullptr};
    bool steady[2];
    // Both sub-filters are checked, with a held record each. For a single channel they have to be
    // unlinked, for a pair linked, since the two cases call for different lane layouts below.
    for (int k = 0; k < 2; ++k)
        steady[k] =
            plainCascade(*f[k]) && designHolds(*f[k], n, heldDesigns[band][k]) && f[k]->cascade.linkMode == (b ? 1 : 0);
    if (b) {
        DynamicEQFilter& pdf = *pairChain->channel->dynamicFilters[band];
        if (!pdf.blending) return false;
        for (int k = 0; k < 2; ++k) {
            g[k] = pdf.subFilters[size_t(k)].get();
            steady[k] = steady[k] && steadyPartner(*f[k], *g[k]);
        }
    }
    // What one filter needs after an outside pass: input copied through if it has no sections,
    // constant flag cleared, state cleaned, and the bookkeeping of its node. It has to be called
    // for each channel separately, as each has its own block and state.
    const auto finish = [&](EQFilter& x, const wave::BasicBlock<float>* in, int32_t sections) {
        if (sections == 0) std::memmove(x.ownBlock->data, in->data, sizeof(float) * size_t(n));
        x.ownBlock->constant = false;
        cleanSections(x.cascade.state.data, sections);
        markProcessed(x, x.ownBlock, n);
    };
    if (b && steady[0] != steady[1]) {
        // One sub-filter of a pair is steady (the other ramps, or sits flat
        // and passes its input on): its two channels run here in one pass,
        // the other is left to its node.
        const int k = steady[0] ? 0 : 1;
        const int32_t sections = f[k]->cascade.sectionCount;
        float* outA = f[k]->ownBlock->data;
        float* outB = g[k]->ownBlock->data;
        // The first section reads the chain's input, the later ones read what the previous section
        // wrote to the output blocks. Both channels use the coefficients of the first channel's
        // filter.
        for (int32_t s = 0; s < sections; ++s) {
            const double* c = f[k]->coefficients + 5 * s;
            biquad::directPairSection(c, c, f[k]->cascade.state.data + 4 * s, g[k]->cascade.state.data + 4 * s,
                                      s == 0 ? a->data : outA, s == 0 ? b->data : outB, outA, outB, n);
        }
        finish(*f[k], a, sections);
        finish(*g[k], b, sections);
        ++blendingPassCount;
        return true;
    }
    const int32_t sections = f[0]->cascade.sectionCount;
    // Reached with both sub-filters steady or neither, or with a single channel. The joint pass
    // advances both sub-filters section by section, so their section counts have to agree; a pair
    // of, say, 1 and 2 sections is left to the node.
    if (!steady[0] || !steady[1] || sections != f[1]->cascade.sectionCount) return false;
    // In a linked pair both channels use the first channel's sets, as the
    // pair's node does.
    for (int32_t s = 0; s < sections; ++s) {
        const double* c0 = f[0]->coefficients + 5 * s;
        const double* c1 = f[1]->coefficients + 5 * s;
        if (b) {
            // Lane order: first sub-filter left and right, then second sub-filter left and right.
            // Sets, states, inputs and outputs must all keep this order, or a channel would be
            // filtered with another lane's state.
            const double* c[4] = {c0, c0, c1, c1};
            double* st[4] = {f[0]->cascade.state.data + 4 * s, g[0]->cascade.state.data + 4 * s,
                             f[1]->cascade.state.data + 4 * s, g[1]->cascade.state.data + 4 * s};
            float* out[4] = {f[0]->ownBlock->data, g[0]->ownBlock->data, f[1]->ownBlock->data, g[1]->ownBlock->data};
            const float* in[4] = {a->data, b->data, a->data, b->data};
            dynamiceq::sectionQuadAvx(c, st, s == 0 ? in : out, out, n);
        } else {
            // For one channel the pair kernel serves the two sub-filters instead of two channels:
            // the same input, but each with its own set, state and output block.
            const float* in0 = s == 0 ? a->data : f[0]->ownBlock->data;
            const float* in1 = s == 0 ? a->data : f[1]->ownBlock->data;
            biquad::directPairSection(c0, c1, f[0]->cascade.state.data + 4 * s, f[1]->cascade.state.data + 4 * s, in0,
                                      in1, f[0]->ownBlock->data, f[1]->ownBlock->data, n);
        }
    }
    for (int k = 0; k < 2; ++k) {
        finish(*f[k], a, sections);
        if (g[k]) finish(*g[k], b, sections);
    }
    ++blendingPassCount;
    return true;
}

// Runs as many consecutive blending bands as qualify, filtering and mixing in one kernel call per
// group, and returns how many were done; 0 means that nothing was processed. On success a and b
// are replaced by the output blocks, so the caller must go on with those. pairChain has to be
// non-null, with the same bands in the same order.
int32_t TarnProcessor::TarnChannel::ChainRunner::runBlendingRun(size_t first, BandChain* pairChain,
                                                                wave::BasicBlock<float>*& a,
                                                                wave::BasicBlock<float>*& b, int32_t n) {
    if (n < 1 || !biquad::avxActive()) return 0;
    const std::vector<int32_t>& bands = chain->bands;
    TarnChannel* ch = chain->channel;
    TarnChannel* other = pairChain->channel;
    dynamiceq::PairBlendBand run[TarnProcessor::kBandCount];
    int32_t count = 0;
    for (size_t j = first; j < bands.size(); ++j, ++count) {
        DynamicEQFilter& df = *ch->dynamicFilters[bands[j]];
        DynamicEQFilter& pdf = *other->dynamicFilters[bands[j]];
        if (!df.blending || !pdf.blending) break;
        dynamiceq::PairBlendBand& r = run[count];
        bool fits = true;
        // Each sub-filter must either filter with a single steady section or hand its input on
        // unchanged. The second kind is marked by a null set, which the kernel and the loops below
        // read as flat.
        for (int k = 0; k < 2 && fits; ++k) {
            EQFilter& f = *df.subFilters[k];
            EQFilter& g = *pdf.subFilters[k];
            if (f.cascade.linkMode != 1 || f.partner != &g) {
                fits = false;
            } else if (plainCascade(f) && designHolds(f, n, heldDesigns[bands[j]][k]) && steadyPartner(f, g) &&
                       f.cascade.sectionCount == 1) {
                r.sets[k] = f.coefficients;
                r.states[k][0] = f.cascade.state.data;
                r.states[k][1] = g.cascade.state.data;
            } else {
                r.sets[k] = nullptr;
                fits = passesInputOn(f, g, n, heldDesigns[bands[j]][k]);
            }
        }
        // A band with two flat sub-filters ends the run, as at least one of them must supply an
        // output block. Ending it isn't a failure: the bands collected so far are still processed,
        // and this one gets its turn in produce.
        if (!fits || (!r.sets[0] && !r.sets[1])) break;
        // Each channel needs its blend weights for the whole block, and a null from either one
        // stops the run here. The second channel's call is also given the first channel's band.
        r.weights[0] = df.steadyWeights(n);
        r.weights[1] = pdf.steadyWeights(n, &df);
        if (!r.weights[0] || !r.weights[1]) break;
    }
    if (count == 0) return 0;
    // The output: the last band's first filtering sub-filter (in place from the second group on).
    DynamicEQFilter& lastBand = *ch->dynamicFilters[bands[first + size_t(count) - 1]];
    const int lastFilter = run[count - 1].sets[0] ? 0 : 1;
    wave::BasicBlock<float>* outA = lastBand.subFilters[lastFilter]->ownBlock;
    wave::BasicBlock<float>* outB =
        other->dynamicFilters[bands[first + size_t(count) - 1]]->subFilters[lastFilter]->ownBlock;
    const float* inA = a->data;
    const float* inB = b->data;
    // The bands go through in groups of at most kPairBlendBands. The first group reads the chain
    // input; the following ones read and write the output blocks in place, so the groups can't be
    // reordered.
    for (int32_t k = 0; k < count; k += dynamiceq::kPairBlendBands) {
        dynamiceq::pairBlendRunAvx(run + k, std::min(count - k, dynamiceq::kPairBlendBands), inA, inB, outA->data,
                                   outB->data, n);
        inA = outA->data;
        inB = outB->data;
    }
    outA->constant = false;
    outB->constant = false;
    // Each node as processed, then the flat ones run (on their inputs, now handed on).
    for (int32_t k = 0; k < count; ++k) {
        const int32_t band = bands[first + size_t(k)];
        DynamicEQFilter& df = *ch->dynamicFilters[band];
        DynamicEQFilter& pdf = *other->dynamicFilters[band];
        for (int f = 0; f < 2; ++f) {
            if (!run[k].sets[f]) continue;
            cleanSections(run[k].states[f][0], 1);
            cleanSections(run[k].states[f][1], 1);
            markProcessed(*df.subFilters[f], outA, n);
            markProcessed(*pdf.subFilters[f], outB, n);
        }
        df.handOn(outA);
        pdf.handOn(outB);
        // Flat sub-filters had no part in the kernel pass, but their nodes still have to advance.
        // They are pulled only now because their input is the preceding band, which must have
        // handed on its block first. Pulling the first channel's is enough, since the node of a
        // linked pair serves both.
        for (int f = 0; f < 2; ++f)
            if (!run[k].sets[f]) df.subFilters[f]->pull(n);
    }
    ++blendingPassCount;
    blendingRunBandCount += uint32_t(count);
    a = outA;
    b = outB;
    return count;
}

namespace {

// Side-chain filters of one section count, gathered up to eight to a pass
// (two quads of lanes whose chains overlap), or with AVX-512 up to sixteen
// (two registers of eight lanes).
struct SideChainGroup {
    static constexpr int32_t kLanes = 16;
    explicit SideChainGroup(bool avx512) : wide(avx512) {}
    const bool wide;
    // The caller runs the group as soon as count reaches this. add itself doesn't check, and the
    // arrays end at kLanes.
    int32_t capacity() const { return wide ? kLanes : 8; }
    // Read below count only.
    EQFilter* filters[kLanes];
    // The sets and inputs are borrowed, not copied: they have to stay in place and unchanged from
    // add until run.
    const double* sets[kLanes];
    const float* inputs[kLanes];
    int32_t count = 0;
    int32_t sections = 0;

    void add(EQFilter* f, const double* set, const float* in) {
        filters[count] = f;
        sets[count] = set;
        inputs[count] = in;
        ++count;
    }

    // Unused lanes repeat lane 0 into a spare state and the scratch block,
    // reading the input of lane 0 or 1 by their parity, so that lanes of a
    // channel pair keep their inputs in turn.
    void run(wave::Environment& env, int32_t n, uint32_t& passes) {
        // Runs the gathered filters and empties the group for reuse. The states are worked on in
        // place, inside the filters themselves. An empty group returns at once and isn't counted
        // as a pass, so the closing calls in runSideChains need no check.
        if (count == 0) return;
        // The lane count is rounded up to what a kernel takes: 3 filters use 4 lanes, 5 use 8, and
        // 9 use 16. Sixteen can arise only with a wide group, since otherwise the group is run at
        // 8.
        const int32_t lanes = count > 8 ? 16 : count > 4 ? 8 : 4;
        double spare[kLanes][8] = {}; // two sections
        double* states[kLanes] = {};
        float* outs[kLanes];
        const double* setsOf[kLanes];
        const float* ins[kLanes];
        for (int32_t k = 0; k < lanes; ++k) {
            if (k < count) {
                states[k] = filters[k]->cascade.state.data;
                outs[k] = filters[k]->ownBlock->data;
                setsOf[k] = sets[k];
                ins[k] = inputs[k];
            } else {
                // A spare lane starts from a copy of lane 0's state, so it computes with ordinary
                // values and can't disturb a real filter. With 3 filters, lane 3 reads input 1;
                // with just one, the spare lanes read input 0. Their outputs share a scratch block
                // whose content isn't used, and the spare states hold no more than two sections.
                std::copy_n(states[0], 4 * sections, spare[k]);
                states[k] = spare[k];
                outs[k] = env.scratchBlocks[1]->data;
                setsOf[k] = sets[0];
                ins[k] = inputs[count > 1 ? k & 1 : 0];
            }
        }
        // Octets take every section in one loop, in tiles that need fewer shuffles.
        const bool cascade = lanes > 4 && wide;
        if (cascade) dynamiceq::cascadeOctetsAvx512(setsOf, states, ins, outs, sections, lanes / 8, n);
        // The loop runs zero times if the AVX-512 cascade has already taken the sections.
        // Otherwise it goes section by section over 4 or 8 lanes, with the first reading the
        // inputs and the second working in place on the outputs.
        for (int32_t s = 0; s < (cascade ? 0 : sections); ++s) {
            const double* c[kLanes];
            double* st[kLanes];
            for (int32_t k = 0; k < lanes; ++k) {
                c[k] = setsOf[k] + 5 * s;
                st[k] = states[k] + 4 * s;
            }
            if (lanes == 8)
                dynamiceq::sectionOctetAvx(c, st, s == 0 ? ins : outs, outs, n);
            else
                dynamiceq::sectionQuadAvx(c, st, s == 0 ? ins : outs, outs, n);
        }
        // Only the real lanes are handed back. Going on to the rounded-up lane count would index
        // filters that were not set for this pass.
        for (int32_t k = 0; k < count; ++k) {
            filters[k]->ownBlock->constant = false;
            cleanSections(states[k], sections);
            markProcessed(*filters[k], filters[k]->ownBlock, n);
        }
        count = 0;
        ++passes;
    }
};

// Whether the mixer pulls slot k's input when it is pulled.
bool mixerReads(Mixer& m, int32_t k, wave::Producer* input, int32_t n) {
    // A filter that the mixer wouldn't pull must not be run ahead, or its state would advance in a
    // block its node would have skipped. On the mixer's fast path, a slot whose gain is constantly
    // 0 isn't read; a gain ramping up from 0 isn't constant, so that slot counts as read.
    Mixer::Slot& slot = m.slot(k);
    if (slot.input != input) return false;
    return !m.fastPath || !wave::isConstantAt(slot.gain.pull(n), 0.0f);
}

} // namespace

// Runs the steady detection filters of all channels ahead of their mixers, several at a time,
// before the detectors pull them. Whatever isn't taken here is left unmarked and runs in its own
// node later. The filters of one pass are independent of each other, so different bands and
// channels may share it.
void TarnProcessor::TarnChannel::runSideChains(TarnProcessor* p, int32_t n) {
    if (!p->steadyBandRuns || n < 4 || !biquad::avxActive()) return;
    wave::Environment& env = *p->environment;
    const bool wide = biquad::avx512Active();
    // Lanes of one pass go through the same number of sections, so filters of one and of two
    // sections gather separately; a filter's group is at index sections - 1.
    SideChainGroup groups[2] = {SideChainGroup(wide), SideChainGroup(wide)}; // one and two sections
    uint32_t& passes = p->tarnChannels[0]->sideChainPassCount;
    for (int32_t b = 0; b < kBandCount; ++b) {
        Band& band = *p->tarnBands[b];
        // The scheduled detector meter pulls the band's mixer every tick.
        if (!band.dynamicsActive || !band.detectorMeter->active || !band.detectorMeter->scheduled) continue;
        Mixer& mixer = *band.sideChainMixer;
        for (int32_t c = 0; c < p->channelCount; ++c) {
            TarnChannel* ch = p->tarnChannels[c];
            EQFilter* f = ch->sideChainFilters[b].get();
            const int32_t sections = f->cascade.sectionCount;
            if (sections < 1 || sections > 2 || !f->input || !mixerReads(mixer, c, f, n)) continue;
            const int32_t link = f->cascade.linkMode;
            // The second channel's filter is added together with the first channel's, further
            // down. Taking it here as well would run it twice in one tick.
            if (link == 1 && ch->side() != 0) continue; // run with the first channel
            if (link != 0 && link != 1) continue;
            if (!steadyCascade(*f, n, ch->heldSideChainDesigns[b])) continue;
            EQFilter* g = nullptr;
            if (link == 1) {
                // Both channels of the linked pair, on the first channel's set.
                TarnChannel* other = ch->partner;
                g = other ? other->sideChainFilters[b].get() : nullptr;
                // If the partner can't take part, the first filter is left out too, because the
                // node of a linked pair runs both channels together.
                if (!g || !g->input || !mixerReads(mixer, other->index, g, n) || !steadyPartner(*f, *g)) continue;
            }
            SideChainGroup& q = groups[sections - 1];
            q.sections = sections;
            q.add(f, f->coefficients, f->input->pull(n)->data);
            // The group may fill up between the two filters of a pair, so that they end up in
            // different passes. That changes nothing in the result: the partner was checked before
            // either was marked as processed, and it needs only the first filter's set, which the
            // pass doesn't alter.
            if (q.count == q.capacity()) q.run(env, n, passes);
            if (!g) continue;
            q.add(g, f->coefficients, g->input->pull(n)->data);
            if (q.count == q.capacity()) q.run(env, n, passes);
        }
    }
    // Whatever is left in the two groups runs with spare lanes filling the gaps.
    for (SideChainGroup& q : groups) q.run(env, n, passes);
}

// Takes the bands from left to right in three ways: a steady run through runSteady, a run of
// blending bands through runBlendingRun, or a single band through its node. Each turn advances i
// by at least one band and leaves a and b at the signal after the bands done so far. The band
// nodes are marked or pulled in each case, so a later pull of one finds its block.
void TarnProcessor::TarnChannel::ChainRunner::produce(wave::BasicBlock<float>*, int32_t n, int32_t) {
    TarnChannel* ch = chain->channel;
    const std::vector<int32_t>& bands = chain->bands;
    // A pair whose two chains run the same bands is run by its first channel.
    BandChain* pairChain = nullptr;
    if (ch->partner) {
        BandChain* other = ch->partner->chains[chain->chainIndex].get();
        // Both channels must hold the same bands in the same order and both must filter through
        // their runners. If the partner's chain does its filtering in a kernel, or has other
        // bands, the two chains run separately.
        if (other->bands == bands && other->runner && other->runsBands) pairChain = other;
    }
    if (pairChain && ch->side() == 1) {
        // Pulling the first channel's runner also processes this channel's filters, so only the
        // last band's block remains to be fetched. This relies on a non-empty band list;
        // connectBands puts the runner into the signal path only in that case.
        pairChain->runner->pull(n);
        handOn(ch->dynamicFilters[bands.back()]->pull(n));
        return;
    }
    wave::BasicBlock<float>* a = chain->input->pull(n);
    wave::BasicBlock<float>* b = pairChain ? pairChain->input->pull(n) : nullptr;
    EQFilter* run[TarnProcessor::kBandCount];
    EQFilter* partners[TarnProcessor::kBandCount];
    bool changing[TarnProcessor::kBandCount];
    const size_t count = bands.size();
    const bool runs = ch->processor->steadyBandRuns;
    for (size_t i = 0; i < count;) {
        int32_t runLength = 0, sections = 0;
        // One changing filter per run: it holds a lent schedule until the run is made.
        bool anyChanging = false;
        // The run grows until a band is neither steady nor acceptable as the one changing filter.
        // For bands that are steady, changing, steady and changing, it ends after the third; the
        // fourth then starts the next run.
        for (size_t j = i; j < count && runs; ++j) {
            EQFilter* f = steadyFilter(bands[j], pairChain, n);
            bool changes = false;
            if (!f && !anyChanging) {
                f = changingFilter(bands[j], pairChain, n);
                changes = f != nullptr;
            }
            if (!f) break;
            if (sections + f->cascade.sectionCount > kMaxRunSections) {
                // Its node runs the schedule already filled.
                break;
            }
            run[runLength] = f;
            partners[runLength] = pairChain ? static_cast<EQFilter*>(f->partner) : nullptr;
            changing[runLength] = changes;
            anyChanging = anyChanging || changes;
            sections += f->cascade.sectionCount;
            ++runLength;
        }
        if (runLength > 0) {
            runSteady(run, partners, anyChanging ? changing : nullptr, runLength, a, b, n);
            ++steadyRunCount;
            // The nodes of the whole run hand on the last filter's block, for the same reason as
            // in runSteady: signals between these bands don't exist. A pair does this for both
            // channels.
            for (int32_t k = 0; k < runLength; ++k) {
                const int32_t band = bands[i + size_t(k)];
                ch->dynamicFilters[band]->handOn(run[runLength - 1]->current);
                if (b) pairChain->channel->dynamicFilters[band]->handOn(partners[runLength - 1]->current);
            }
            a = run[runLength - 1]->current;
            if (b) b = partners[runLength - 1]->current;
            i += size_t(runLength);
            continue;
        }
        if (runs && b) {
            const int32_t ran = runBlendingRun(i, pairChain, a, b, n);
            if (ran > 0) {
                i += size_t(ran);
                continue;
            }
        }
        // A band on its own: its sub-filters may run ahead in one pass, and then its node is
        // pulled and does the rest. For a pair the second channel's node has to be pulled as well,
        // or b would still hold the signal before this band.
        if (runs) runBlending(bands[i], pairChain, a, b, n);
        a = ch->dynamicFilters[bands[i]]->pull(n);
        if (b) b = pairChain->channel->dynamicFilters[bands[i]]->pull(n);
        ++i;
    }
    handOn(a);
}

// ---- band chain ----

TarnProcessor::TarnChannel::BandChain::BandChain(TarnChannel* c, int32_t i) : channel(c), chainIndex(i) {
    // A plan puts a band at most once into a chain, so with this reserve the push_back calls in
    // updatePlan don't allocate.
    bands.reserve(TarnProcessor::kBandCount);
    runner = std::make_unique<ChainRunner>(this);
    TarnProcessor* p = c->processor;
    response = std::make_unique<PhaseChainResponse>(&p->phaseConfigs, linear());
    if (linear()) {
        wave::Environment* env = p->environment.get();
        // Index 0 is the channel's own signal and index 1 the external side-chain.
        // connectSideChains uses the same indices when it hands analyzers to the front ends.
        wave::Producer* sources[2] = {&c->mainInput, &c->connectedSideChainInput};
        // The mid/side chains' internal detection signal is their own.
        wave::DelayRing* rings[2] = {i < 2 ? c->inputRing.get() : nullptr, c->sideChainRing.get()};
        for (int32_t k = 0; k < 2; ++k) {
            frontEndDelays[k] = std::make_unique<wave::DelayFilter>(env, 1, true);
            if (rings[k]) frontEndDelays[k]->line.shareRing(rings[k]);
            frontEndDelays[k]->line.delay = 0;
            frontEndDelays[k]->input = sources[k];
            frontEnds[k] = std::make_unique<SpectralFrontEnd>(p->spectralSetup.get());
            frontEnds[k]->input = sources[k];
        }
    }
}

TarnProcessor::TarnChannel::BandChain::~BandChain() {
    // The convolver's kernel reads the response until it goes.
    convolver.reset();
}

// Makes the convolver and the front-end delays ready ahead of use, so that updateProcessor finds
// them built. A convolver that no longer fits the configuration is dropped, and convolving stays
// false until the next plan puts the chain back to work.
void TarnProcessor::TarnChannel::BandChain::prepareConvolver() {
    TarnProcessor* p = channel->processor;
    ConvolutionConfiguration* config = p->phaseConfigs.configuration(linear() ? 1 : 0);
    // Mid/side chains of a single channel are built only when a plan needs them.
    const bool ahead = chainIndex < 2 || channel->side() >= 0;
    // A mid/side chain of a channel without a partner isn't built ahead, but one that already
    // exists is kept up to date. Without a configuration for this phase type there is nothing to
    // build, and an old convolver goes too.
    if (!config || !(ahead || convolver)) {
        convolver.reset();
        convolving = false;
    } else if (!convolver || !convolver->builtFor(config)) {
        convolving = false;
        convolver.reset();
        convolver = std::make_unique<PhaseChainConvolver>(p->environment.get(), config, response.get());
    }
    if (linear()) {
        // The front ends run only for spectral bands, which resolutions above High do not serve.
        const bool spectral = static_cast<int32_t>(p->processingResolution.typedValue()) <= High;
        // The longest delay a front end can need is the kernel delay plus the latency of what
        // comes before the chain. Without spectral use the lines shrink to 1 sample.
        const int32_t longest = spectral ? p->phaseConfigs.kernelDelay() + p->largestLatency() : 1;
        for (auto& d : frontEndDelays)
            if (d->line.sizedFor != longest) d->line.setMaxDelay(longest);
    }
}

// Settles whether the chain convolves and how far its front ends lag. precedingLatency has to be
// set before the call, and connectBands has to follow it, as that method reads convolving. The
// convolver is built here only if prepareConvolver hasn't supplied a fitting one.
void TarnProcessor::TarnChannel::BandChain::updateProcessor() {
    TarnProcessor* p = channel->processor;
    ConvolutionConfiguration* config = isNeeded() ? p->phaseConfigs.configuration(linear() ? 1 : 0) : nullptr;
    if (config && (!convolver || !convolver->builtFor(config))) {
        convolver.reset();
        convolver = std::make_unique<PhaseChainConvolver>(p->environment.get(), config, response.get());
    }
    convolving = config != nullptr;
    if (!linear()) return;
    const int32_t fftSize = p->spectralSetup->fftSize();
    const int32_t d = (convolving && fftSize != 0)
                          ? spectralFrontEndDelay(p->phaseConfigs.kernelDelay(), fftSize, precedingLatency)
                          : 0;
    for (int32_t k = 0; k < 2; ++k) {
        wave::DelayFilter& delay = *frontEndDelays[k];
        if (delay.line.sizedFor < d) delay.line.setMaxDelay(d);
        delay.line.delay = d;
        // With a delay of 0 the front end reads the signal directly and the delay line stays out
        // of the path. connectSideChains looks at this very pointer to see which of the two cases
        // applies.
        frontEnds[k]->input = d > 0 ? static_cast<wave::Producer*>(&delay) : delay.input;
        if (convolving) frontEnds[k]->restart();
    }
}

bool TarnProcessor::TarnChannel::BandChain::isNeeded() const {
    // A chain takes part if it has bands or is kept. Otherwise, with no path in use at all, the
    // linear-phase and natural-phase modes still need their left/right chain, so its convolver
    // stays in the series and its latency is still counted. As soon as some path is used, an empty
    // chain isn't needed.
    if (!bands.empty() || keep) return true;
    const PathUsage u = channel->processor->pathUsage();
    if (u.leftRightMinimum || u.midSideMinimum || u.leftRightLinear || u.midSideLinear) return false;
    const int32_t mode = static_cast<int32_t>(channel->processor->processingMode.typedValue());
    if (mode == LinearPhase) return chainIndex == 1;
    if (mode == NaturalPhase) return chainIndex == 0;
    return false;
}

void TarnProcessor::TarnChannel::BandChain::connectBands() {
    // Links the band filters in the order of the plan, each reading the one before it. The runner
    // isn't their input: it stands beside them, pulls the chain's input itself and takes the
    // filters in this same order.
    wave::Producer* signal = input;
    for (int32_t b : bands) {
        DynamicEQFilter* f = channel->dynamicFilters[b].get();
        f->setInput(signal);
        signal = f;
    }
    wave::Producer* filtered = bands.empty() ? signal : static_cast<wave::Producer*>(runner.get());
    // The runner is in the road unless a linear-phase kernel does the filtering.
    runsBands = !bands.empty() && !(convolving && convolver && linear());
    if (!convolving || !convolver) {
        output = filtered;
        return;
    }
    TarnProcessor* p = channel->processor;
    if (!linear()) {
        // The correction turns the biquads of the series into their analog prototypes.
        response->clearCorrections();
        // Of a pair, the first channel keeps its evaluated corrections and the second reads them
        // from it, which saves working them out twice. The second channel's pointer is set or
        // cleared at each plan, so it doesn't outlast a change of the sharing option.
        const bool shared = p->pairCorrectionsShared && channel->partner;
        const int32_t side = channel->side();
        response->keepEvaluations(shared && side == 0);
        response->readEvaluationsOf(shared && side == 1 ? channel->partner->chains[chainIndex]->response.get()
                                                        : nullptr);
        for (int32_t b : bands) {
            const Band& band = *p->tarnBands[b];
            const EQParameterSet& s = p->bands[b];
            if (!channel->bandActsOnChannel(b) || !band.analogResponse || !band.biquadResponse) continue;
            if (!naturalPhaseCorrects(s.shapeCode(), s.slope.typedValue())) continue;
            response->addCorrection(band.analogResponse.get(), band.biquadResponse.get());
        }
        convolver->producer()->input = filtered;
    } else {
        // All filtering happens in the kernel: the band filters are out of the signal road.
        response->clearTerms();
        for (int32_t b : bands) {
            Band& band = *p->tarnBands[b];
            if (!channel->bandActsOnChannel(b) || !band.staticMagnitude) continue;
            const EQParameterSet& s = p->bands[b];
            PhaseChainResponse::Term term;
            term.staticMagnitude = band.staticMagnitude.get();
            // The band gets a dynamic response only if its range, after the gain scale, isn't
            // zero; otherwise its static response alone is the answer. A spectral band moves by
            // its analyzer's bins, whereas a band with plain dynamics is added below as one
            // dynamic band with a single gain.
            if (band.spectralActive && band.dynamicMagnitude && s.dynamicsEnabled.typedValue() &&
                s.dynamicRange.typedValue() * p->gainScale.typedValue() != 0.0f) {
                term.dynamicMagnitude = band.dynamicMagnitude.get();
                term.analyzer = band.analyzer.get();
            }
            if (band.dynamicsActive && !band.spectralActive) term.dynamicBand = &band;
            response->addTerm(term);
        }
        // The first earlier channel whose chain holds the same static or
        // spectral bands designs the kernel versions; this chain plays them.
        PhaseChainResponse* leader = nullptr;
        // Only earlier channels that don't follow another one can lead, so followers hang directly
        // on the leader. With three channels of equal terms, the second and third both follow the
        // first. The terms must be complete before this search, since they are what is compared;
        // with no match, a null leader lets the chain design its own kernel.
        for (int32_t c = 0; p->pairKernelsShared && c < channel->index && !leader; ++c) {
            const BandChain& other = *p->tarnChannels[c]->chains[chainIndex];
            if (other.convolving && other.convolver && other.linear() && !other.response->kernelLeader &&
                response->sameSpectralTermsAs(*other.response))
                leader = other.response.get();
        }
        response->followKernelsOf(leader);
        convolver->producer()->input = input;
    }
    convolver->markForRecompute();
    output = convolver->producer();
}

void TarnProcessor::TarnChannel::BandChain::refreshDynamicFlag() {
    // Only a kernel recomputed from the compander's gain (or the analyzer's
    // reductions) needs the flag; the minimum-phase chains blend in their filters.
    dynamicFlag = false;
    if (!convolver) return;
    // One active dynamic band acting on this channel is enough to make the kernel redesign
    // continuous. A chain that currently doesn't convolve leaves the flag off, though its
    // convolver may still exist.
    if (convolving && linear())
        for (int32_t b : bands)
            if (channel->processor->tarnBands[b]->dynamicsActive && channel->bandActsOnChannel(b)) dynamicFlag = true;
    convolver->setContinuous(dynamicFlag);
}

// Connects the detection filters of this chain's bands to their source, their mixer slots and, for
// spectral bands, the front ends. It needs the front-end inputs as updateProcessor left them, so
// it comes after that in updatePlan. The analyzer lists are emptied first, or a band that left the
// chain would still be analysed.
void TarnProcessor::TarnChannel::BandChain::connectSideChains() {
    TarnProcessor* p = channel->processor;
    const int32_t side = channel->side();
    wave::Producer* internal = (chainIndex >= 2 && side >= 0)
                                   ? static_cast<wave::Producer*>(channel->midSideConverter(2)->output(side))
                                   : static_cast<wave::Producer*>(&channel->mainInput);
    if (frontEnds[0]) {
        frontEndDelays[0]->input = internal;
        // If the front end reads through its delay, giving the delay its new input was enough.
        // Otherwise the front end is attached to the signal itself and has to be moved too.
        if (frontEnds[0]->input != frontEndDelays[0].get()) frontEnds[0]->input = internal;
        for (auto& frontEnd : frontEnds) frontEnd->clearAnalyzers();
    }
    for (int32_t b : bands) {
        const EQParameterSet& s = p->bands[b];
        const bool external = s.externalSideChain.typedValue() && !s.dynamicsAuto.typedValue();
        wave::Producer* source;
        bool acts;
        if (!external) {
            source = (chainIndex >= 2 && side >= 0)
                         ? static_cast<wave::Producer*>(channel->midSideConverter(2)->output(side))
                         : static_cast<wave::Producer*>(&channel->mainInput);
            acts = channel->bandActsOnChannel(b);
        } else {
            source = &channel->connectedSideChainInput;
            // An external side-chain is heard from each channel, even where the band's placement
            // or speaker set excludes this one. A band on the left only can thus be keyed by the
            // right side-chain channel as well, whereas with its own signal the excluded channel
            // gets gain 0.
            acts = true;
        }
        channel->sideChainFilters[b]->input = source;
        Mixer& mixer = *p->tarnBands[b]->sideChainMixer;
        mixer.setInput(channel->index, channel->sideChainFilters[b].get());
        mixer.slot(channel->index).gain.assign(acts ? 1.0f : 0.0f);
        // Only spectral bands read the analysis; the others would only cost time.
        if (frontEnds[0] && acts && p->tarnBands[b]->spectralActive)
            frontEnds[external ? 1 : 0]->addAnalyzer(p->tarnBands[b]->analyzer.get());
    }
}

// ---- channel ----

TarnProcessor::TarnChannel::TarnChannel(TarnProcessor* p, int32_t i)
    : GenericPluginProcessor::Channel(p), processor(p), index(i) {
    wave::Environment* env = p->environment.get();
    inputRing = std::make_unique<wave::DelayRing>(env);
    sideChainRing = std::make_unique<wave::DelayRing>(env);
    const int32_t* codes = chl::speakerCodes(static_cast<chl::Layout>(p->channelLayout));
    speaker = codes ? codes[i] : chl::M;
    const int32_t count = p->channelCount;
    // Neighbouring channels form a pair when a left speaker is followed by its right one. The left
    // sees only that a right will follow; the right, built later, sets the link in both
    // directions. During the left channel's construction, partner is therefore still null, and
    // shared objects have to be made on that side.
    if (codes && (speaker & chl::kLeft) && i + 1 < count && (codes[i + 1] & chl::kRight))
        pairSide = 0;
    else if (codes && (speaker & chl::kRight) && i > 0 && (codes[i - 1] & chl::kLeft) && p->tarnChannels[i - 1]) {
        pairSide = 1;
        partner = p->tarnChannels[i - 1];
        partner->partner = this;
    }
    const int32_t azimuth = speaker & 0xFF;
    // An LFE channel doesn't count. The low byte of the speaker code is used as an azimuth: 110
    // lies within 60 to 120 and gives 1.41, while 30 gives 1. The weights add up in the processor
    // as its channels are built.
    weight = (speaker & chl::kLfeBit) ? 0.0f : (azimuth >= 60 && azimuth <= 120 ? 1.41f : 1.0f);
    p->channelWeightSum += weight;

    // Solo filters.
    soloPreFilter = std::make_unique<EQFilter>(env, 8, EQFilter::kContinuousSlope | EQFilter::kSpanControls);
    soloPreFilter->shape.assign(AnalogFilterPrototype::BandPass);
    soloPreFilter->slope.assign(8.0f);
    soloFilter = std::make_unique<EQFilter>(env, 8, EQFilter::kContinuousSlope | EQFilter::kSpanControls);
    soloFilter->input = soloPreFilter.get();
    soloPreFilter->input = &mainInput;

    outputVolume = std::make_unique<VolumeFilter>(env);
    autoGainVolume = std::make_unique<VolumeFilter>(env);
    soloVolume = std::make_unique<VolumeFilter>(env);

    const int32_t s = side();
    if (s == 0) {
        // Only the first channel of a pair owns the converters; the second reaches them through
        // midSideConverter. They all start as encoders, and the four that lead back to left/right
        // are switched afterwards.
        for (int k = 0; k < 7; ++k) {
            midSide[k] = std::make_unique<MidSideConverter>(env);
            midSide[k]->conversion.assign(MidSideConverter::ToMidSide);
        }
        for (int k : {1, 3, 4, 6}) midSide[k]->conversion.assign(MidSideConverter::ToLeftRight);
    }
    if (s <= 0) {
        levelPan = std::make_unique<LevelPanConverter>(env);
        levelPan->level.parameter().setTarget(p->outputLevel.typedValue(), 0.0f);
    }

    // Solo mixer and volume.
    p->soloMixer->slot(index).gain.parameter().setRange(0.0f, kPlusThirtyDbGain);
    p->soloMixer->slot(index).gain.parameter().setTarget(0.0f, 0.0f);
    p->soloMixer->setInput(index, soloFilter.get());
    soloVolume->input = soloFilter.get();
    // The volume follows the limiter that the processor's channels share, so the soloed signal is
    // turned down alike in them. updateSoloGain replaces this source with the volume's own gain of
    // 0 on channels the solo doesn't concern.
    soloVolume->gain.source = p->soloLimiter.get();

    channelMixer = std::make_unique<Mixer>(env, 3);
    channelMixer->slot(1).gain.parameter().setRange(0.0f, kPlusThirtyDbGain);
    updateSoloGain();

    // Character path.
    characterRouter = std::make_unique<Router>(env);
    emphasis = std::make_unique<EQFilter>(env, 1, EQFilter::kSpanControls);
    deEmphasis = std::make_unique<EQFilter>(env, 1, EQFilter::kSpanControls);
    warmLowCut = std::make_unique<EQFilter>(env, 1, EQFilter::kSpanControls);
    for (EQFilter* f : {emphasis.get(), deEmphasis.get()}) {
        f->shape.assign(AnalogFilterPrototype::LowShelf);
        f->slope.assign(0.0f);
        f->frequency.parameter().setTarget(kSubtleShelfLog2Hz, 0.0f);
    }
    // The two shelves share shape, slope and frequency and have opposite gains, so they cancel
    // apart from what the noise and clipper stages do between them. Changing one without the other
    // would leave a tonal shift.
    emphasis->gain.parameter().setTarget(6.0f, 0.0f);
    deEmphasis->gain.parameter().setTarget(-6.0f, 0.0f);
    warmLowCut->shape.assign(AnalogFilterPrototype::LowCut);
    warmLowCut->slope.assign(0.0f);
    warmLowCut->frequency.parameter().setTarget(kWarmLowCutLog2Hz, 0.0f);
    // The pair's second channel runs on its partner's coefficients, in one pass with it.
    if (partner) {
        emphasis->linkTo(partner->emphasis.get(), 1);
        deEmphasis->linkTo(partner->deEmphasis.get(), 1);
        warmLowCut->linkTo(partner->warmLowCut.get(), 1);
    }
    noise = std::make_unique<NoiseFilter>(env);
    // The processor's rate changes only at activation, off the audio thread.
    noise->peakHold->sizeForRateInUse();
    noise->holdMs.assign(10.0f);
    noise->rangeDb.assign(180.0f);
    noise->ratio.assign(2.0f);
    noise->releaseSeconds.assign(0.25f);
    noise->level.parameter().setTarget(kCharacterNoiseLevel, 0.0f);
    clipper = std::make_unique<FunctionTableClipper>(p->iirStyle.get());
    clipper->style = &FunctionTableClipper::firstStyle;
    clipper->drive.parameter().setTarget(0.15f, 0.0f);
    // Signal order: emphasis, noise, clipper, de-emphasis, low cut, router entry 1. Entry 0 is the
    // untouched signal, which updatePlan connects together with the emphasis input.
    noise->input = emphasis.get();
    clipper->input = noise.get();
    deEmphasis->input = clipper.get();
    warmLowCut->input = deEmphasis.get();
    characterRouter->entries[1]->source = warmLowCut.get();
    autoGainVolume->input = characterRouter.get();

    // Output stage.
    wave::Producer* mixed = channelMixer.get();
    // For a pair, the output volume sits between an encoder and a decoder, so level and pan can
    // act on mid/side. parameterApplied sets both converters to pass through if the pan mode isn't
    // mid/side; the wiring then stays as it is.
    if (s >= 0) {
        MidSideConverter* encoder = midSideConverter(5);
        encoder->inputs[static_cast<size_t>(s)] = channelMixer.get();
        mixed = encoder->output(s);
    }
    outputVolume->input = mixed;
    // The pair has one level and pan control, owned by the first channel, with one output per
    // side. An unpaired channel has its own and uses output 0.
    LevelPanConverter* lp = s == 1 ? partner->levelPan.get() : levelPan.get();
    outputVolume->gain.source = lp->output(s == 1 ? 1 : 0);
    if (s >= 0) {
        MidSideConverter* decoder = midSideConverter(6);
        decoder->inputs[static_cast<size_t>(s)] = outputVolume.get();
        output = decoder->output(s);
    } else {
        output = outputVolume.get();
    }

    // Bands.
    for (int32_t b = 0; b < TarnProcessor::kBandCount; ++b) {
        dynamicFilters[b] = std::make_unique<DynamicEQFilter>(env);
        dynamicFilters[b]->gainControl = p->tarnBands[b]->gainMixer.get();
        dynamicFilters[b]->gainFactors = p->tarnBands[b]->gainFactors.get();
        dynamicFilters[b]->enabled.assign(false);
        dynamicFilters[b]->updateGainRange();
        dynamicFilters[b]->setInput(&mainInput);
        auto sc = std::make_unique<EQFilter>(env, 2, EQFilter::kContinuousSlope | EQFilter::kSpanControls);
        sc->gain.parameter().setTarget(0.0f, 0.0f);
        sc->slope.assign(1.0f);
        sc->coefficientCalculation.assign(EQFilter::BilinearCorrected);
        sc->input = &mainInput;
        sc->enabled.assign(false);
        sideChainFilters[b] = std::move(sc);
        // Linking makes this channel's filters use the coefficients of the first channel's, for
        // both sub-filters and the detection filter. The partner's filters must already exist,
        // which building the channels in order ensures.
        if (partner) {
            for (int k = 0; k < 2; ++k)
                dynamicFilters[b]->subFilters[k]->linkTo(partner->dynamicFilters[b]->subFilters[k].get(), 1);
            sideChainFilters[b]->linkTo(partner->sideChainFilters[b].get(), 1);
        }
    }
    for (int k = 0; k < 4; ++k) chains[k] = std::make_unique<BandChain>(this, k);
    if (s >= 0) midSideConverter(2)->inputs[static_cast<size_t>(s)] = &mainInput;
    updatePlan();

    autoGainVolume->gain.parameter().setRange(kAutoGainFloor, kPlusThirtyDbGain);
    autoGainVolume->gain.parameter().minRampMs.assign(10.0f);
    channelMixer->setInput(0, autoGainVolume.get());
    channelMixer->setInput(1, &mainInput);
    channelMixer->setInput(2, &mainInput);
    channelMixer->slot(2).gain.parameter().setTarget(0.0f, 0.0f);
    // Planned again because the lines above have pointed mixer slot 1 at the main input; the plan
    // puts the solo path back there.
    updatePlan();

    outputMeter = std::make_unique<LevelMeter>(env);
    outputMeter->input = output;
    outputMeter->latchOvers.assign(false);
    outputMeter->detection.assign(static_cast<ILevelSource::Detection>(1));
    outputMeter->holdTime.assign(0.05f);
    outputMeter->inputDomain.assign(LevelMeter::Linear);
    outputMeter->ceiling.assign(4.0f);
    outputMeter->floor.assign(-180.0f);
    outputMeter->levelFallRate.assign(40.0f);
    outputMeter->setPosition(2);
    // The channel meters follow two slots per band in the list of level sources. If the list is
    // too short, the meter isn't registered but still exists.
    const size_t slot = static_cast<size_t>(2 * TarnProcessor::kBandCount + index);
    if (slot < p->levelSources.size()) p->levelSources[slot] = outputMeter.get();
    p->analyzerBuffer->measurements[1]->inputs[static_cast<size_t>(index)] = output;

    updateMidSideAndDelay();
}

TarnProcessor::TarnChannel::~TarnChannel() {
    const size_t slot = static_cast<size_t>(2 * TarnProcessor::kBandCount + index);
    // The slot is cleared only if it still points to this channel's meter, so a channel built in
    // its place isn't unregistered. The partner link below is tested in the same way.
    if (slot < processor->levelSources.size() && processor->levelSources[slot] == outputMeter.get())
        processor->levelSources[slot] = nullptr;
    if (partner && partner->partner == this) partner->partner = nullptr;
}

int32_t TarnProcessor::TarnChannel::side() const { return pairSide; }

// Converter roles by index: 0 and 1 encode before and decode after the mid/side chains, 2 encodes
// the main input for detection and solo, 3 and 4 decode solo and audition, 5 and 6 surround the
// output volume. An unpaired channel gets null, so callers have to test side() first.
MidSideConverter* TarnProcessor::TarnChannel::midSideConverter(int32_t k) const {
    const int32_t s = side();
    if (s == 0) return midSide[k].get();
    if (s == 1 && partner) return partner->midSide[k].get();
    return nullptr;
}

bool TarnProcessor::TarnChannel::bandActsOnChannel(int32_t b) const {
    if (!processor->bandActive(b)) return false;
    const EQParameterSet& s = processor->bands[b];
    if (!chl::isSpeakerInSet(speaker, static_cast<int32_t>(s.speakers.typedValue()))) return false;
    const int32_t p = static_cast<int32_t>(s.stereoPlacement.typedValue());
    // Stereo acts on each channel of the speaker set. Otherwise the first channel of a pair stands
    // for Left or Mid and the second for Right or Side: a Side band acts only where side() is 1. A
    // channel without a partner takes Stereo bands only.
    if (p == EQParameterSet::Stereo) return true;
    switch (side()) {
        case 0:
            return p == EQParameterSet::Left || p == EQParameterSet::Mid;
        case 1:
            return p == EQParameterSet::Right || p == EQParameterSet::Side;
        default:
            return false;
    }
}

// Rebuilds the channel's routing from the current parameters: first the bands are dealt out to the
// chains, then the needed chains are linked in series, and last come detection, character, solo
// and audition. It may be called repeatedly. delaying and the alignment delays have to be up to
// date, since the solo and audition taps read them.
void TarnProcessor::TarnChannel::updatePlan() {
    TarnProcessor* p = processor;
    const PathUsage u = p->pathUsage();
    const bool none = !(u.leftRightMinimum || u.midSideMinimum || u.leftRightLinear || u.midSideLinear);
    const int32_t mode = static_cast<int32_t>(p->processingMode.typedValue());
    // With no band in use, the left/right chain of the current mode stands in, so that a band
    // without a used path still has somewhere to go.
    const bool lrMin = u.leftRightMinimum || (none && mode != LinearPhase);
    const bool lrLin = (none && mode == LinearPhase) || u.leftRightLinear;
    for (auto& c : chains) {
        c->bands.clear();
        c->dynamicFlag = false;
    }
    chains[1]->keep = lrLin;
    chains[3]->keep = u.midSideLinear != 0;
    replan = false;

    bool soloMS = false, auditionMS = false;
    for (int32_t i = 0; i < TarnProcessor::kBandCount; ++i) {
        const EQParameterSet& s = p->bands[i];
        const int32_t placement = static_cast<int32_t>(s.stereoPlacement.typedValue());
        const bool ms = placement == EQParameterSet::Mid || placement == EQParameterSet::Side;
        const bool spectral =
            s.spectralEnabled.typedValue() && p->gainShape(i) && std::fabs(s.dynamicRange.typedValue()) > kRangeEpsilon;
        int32_t target;
        bool linear;
        if (mode == LinearPhase || spectral) {
            // Mid and Side bands go to the mid/side chain of their phase type. A Stereo band joins
            // them there if no left/right path of that type is in use, so one chain serves both;
            // otherwise it stays in the left/right chain. Spectral bands take the linear-phase
            // chains in every mode.
            target = (ms || !lrLin) ? 3 : 1;
            linear = true;
        } else {
            target = (ms || !lrMin) ? 2 : 0;
            linear = false;
        }
        if (!s.used.typedValue()) {
            // A band no longer in use is dropped at once from a linear-phase chain, but a
            // minimum-phase one stays planned while its cascade is wet. replan records that this
            // plan still carries such a band.
            if (linear || !dynamicFilters[i]->subFilters[0]->cascade.isWet()) continue;
            replan = true; // still fading out
        }
        chains[target]->bands.push_back(i);
        if (ms) {
            if (i == soloBand) soloMS = true;
            if (i == auditionBand && !(!s.dynamicsAuto.typedValue() && s.externalSideChain.typedValue()))
                auditionMS = true;
        }
    }

    // Series.
    const int32_t s = side();
    wave::Producer* signal = &mainInput;
    int32_t preceding = 0;
    const bool msUsed = s >= 0 && (u.midSideMinimum || u.midSideLinear);
    for (int32_t k = 0; k < 4; ++k) {
        BandChain& chain = *chains[k];
        // The encoder goes in before the first mid/side chain and the decoder comes after the
        // second, whether or not each of these chains is needed. Doing one without the other would
        // send mid/side signals to the output.
        if (k == 2 && msUsed) {
            MidSideConverter* c0 = midSideConverter(0);
            c0->inputs[static_cast<size_t>(s)] = signal;
            signal = c0->output(s);
        }
        if (chain.isNeeded()) {
            // The order matters: updateProcessor reads the preceding latency, connectBands reads
            // the input and the convolving state, and the output exists only after that. Latency
            // adds up along the series; with a convolving first chain of 512 samples, the next one
            // is told 512.
            chain.precedingLatency = preceding;
            chain.input = signal;
            chain.updateProcessor();
            chain.connectBands();
            signal = chain.output;
            if (chain.convolving) preceding += chain.convolver->configuration->pathLatency();
        } else {
            chain.convolving = false;
        }
        if (k == 3 && msUsed) {
            MidSideConverter* c1 = midSideConverter(1);
            c1->inputs[static_cast<size_t>(s)] = signal;
            signal = c1->output(s);
        }
    }
    for (auto& c : chains) {
        c->refreshDynamicFlag();
        c->connectSideChains();
    }

    characterRouter->entries[0]->source = signal;
    characterRouter->settled = nullptr; // it caches the source it settled on
    emphasis->input = signal;

    // Solo and audition sources.
    if (soloBand < 0 && auditionBand >= 0) {
        wave::Producer* source = sideChainFilters[auditionBand].get();
        if (wave::DelayFilter* d = activeDelay(2)) {
            d->input = source;
            source = d;
        }
        if (auditionMS && s >= 0) {
            const int32_t placement = static_cast<int32_t>(p->bands[auditionBand].stereoPlacement.typedValue());
            // The half of the pair that isn't being auditioned feeds silence into the decoder, so
            // Mid or Side is heard alone on both speakers. Bands keyed from outside skip this,
            // since their detection signal isn't mid/side.
            const bool addressed =
                (s == 0 && placement == EQParameterSet::Mid) || (s == 1 && placement == EQParameterSet::Side);
            MidSideConverter* c4 = midSideConverter(4);
            c4->inputs[static_cast<size_t>(s)] = addressed ? source : p->silence.get();
            source = c4->output(s);
        }
        channelMixer->setInput(2, source);
    }
    if (soloBand >= 0 && soloMS && s >= 0) {
        // Solo has to listen to the same moment as the processed signal: with latency the encoder
        // behind the alignment delays is used, without it the undelayed one. The filtered result
        // is decoded back to left/right before it enters the mixer.
        MidSideConverter* from =
            s == 0 ? delayedInputConverter.get() : (partner ? partner->delayedInputConverter.get() : nullptr);
        if (!delaying) from = nullptr;
        soloPreFilter->input = from ? from->output(s) : midSideConverter(2)->output(s);
        MidSideConverter* c3 = midSideConverter(3);
        c3->inputs[static_cast<size_t>(s)] = soloVolume.get();
        channelMixer->setInput(1, c3->output(s));
    } else {
        soloPreFilter->input = delaying ? static_cast<wave::Producer*>(alignmentDelays[0].get())
                                        : static_cast<wave::Producer*>(&mainInput);
        channelMixer->setInput(1, soloVolume.get());
    }
}

namespace {
// An alignment delay of a channel, sized for n; the input and side-chain
// delays share their ring with the front ends of the same signal.
std::unique_ptr<wave::DelayFilter> makeChannelDelay(wave::Environment* env, wave::DelayRing* ring, int32_t n) {
    auto d = std::make_unique<wave::DelayFilter>(env, ring ? 0 : n, true);
    // With a ring the filter starts without room of its own, joins the ring and only then is given
    // its length; without one it is sized right away.
    if (ring) {
        d->line.shareRing(ring);
        d->line.setMaxDelay(n);
    }
    return d;
}
} // namespace

wave::DelayRing* TarnProcessor::TarnChannel::delayRing(int32_t k) const {
    // Only the main input and the side-chain have a ring to share. Delay 2 carries the audition
    // signal, which no other line delays, so it has its own memory.
    if (!ringsShared) return nullptr;
    return k == 0 ? inputRing.get() : (k == 1 ? sideChainRing.get() : nullptr);
}

void TarnProcessor::TarnChannel::leaveDelayRings() {
    // The flag goes first, so that a delay made from now on gets its own memory. The lines
    // detached are the bypass path's dry delay, the alignment delays and the front-end delays.
    ringsShared = false;
    if (wave::Delay* dry = processor->bypassProcessor->dryDelays[index].get()) dry->shareRing(nullptr);
    for (auto& d : alignmentDelays)
        if (d) d->line.shareRing(nullptr);
    for (auto& chain : chains)
        for (auto& d : chain->frontEndDelays)
            if (d) d->line.shareRing(nullptr);
}

// Makes the alignment delays and their converter ahead of use, so that a later switch to a latency
// up to n needs no allocation in updateMidSideAndDelay. New ones start inactive. An existing line
// is resized to exactly n, so a smaller reservation shrinks it.
void TarnProcessor::TarnChannel::reserveDelays(int32_t n) {
    if (n < 1) return;
    wave::Environment* env = processor->environment.get();
    for (int32_t k = 0; k < 3; ++k) {
        auto& d = alignmentDelays[k];
        if (!d) {
            d = makeChannelDelay(env, delayRing(k), n);
            d->setActive(false);
        } else if (d->line.sizedFor != n) {
            d->line.setMaxDelay(n);
        }
    }
    if (side() == 0 && !delayedInputConverter) {
        delayedInputConverter = std::make_unique<MidSideConverter>(env);
        delayedInputConverter->conversion.assign(MidSideConverter::ToMidSide);
    }
}

void TarnProcessor::TarnChannel::updateMidSideAndDelay() {
    const int32_t latency = processor->currentLatency();
    wave::Environment* env = processor->environment.get();
    const int32_t s = side();
    // Set before updatePlan is called below, since the plan chooses the solo and audition sources
    // by it.
    delaying = latency >= 1;
    if (!delaying) {
        // Kept for a later latency; out of the graph until then.
        for (auto& d : alignmentDelays)
            if (d) d->setActive(false);
    } else {
        // Reserved beforehand; growing here only when no reservation covered it.
        for (int32_t k = 0; k < 3; ++k) {
            auto& d = alignmentDelays[k];
            if (!d) d = makeChannelDelay(env, delayRing(k), latency);
            // Lines only grow here, so going from 2048 to 512 samples keeps the room and just
            // shortens the delay.
            if (d->line.sizedFor < latency) d->line.setMaxDelay(latency);
            d->line.delay = latency;
            d->setActive(true);
        }
        if (s == 0 && !delayedInputConverter) {
            delayedInputConverter = std::make_unique<MidSideConverter>(env);
            delayedInputConverter->conversion.assign(MidSideConverter::ToMidSide);
        }
        // Delays 0 and 1 get their inputs here. Delay 2 gets its input from updatePlan, since it
        // depends on the band being auditioned.
        alignmentDelays[1]->input = &connectedSideChainInput;
        alignmentDelays[0]->input = &mainInput;
        if (alignmentDelays[0]->position != 2) alignmentDelays[0]->setPosition(2);
    }
    updatePlan();
    auto& taps = processor->analyzerBuffer->measurements;
    // The analyzer's input and side-chain taps follow the delayed signals, so that their pictures
    // line up in time with the output tap, which was connected at construction.
    taps[0]->inputs[static_cast<size_t>(index)] =
        delaying ? static_cast<wave::Producer*>(alignmentDelays[0].get()) : static_cast<wave::Producer*>(&mainInput);
    taps[2]->inputs[static_cast<size_t>(index)] = delaying ? static_cast<wave::Producer*>(alignmentDelays[1].get())
                                                           : static_cast<wave::Producer*>(&connectedSideChainInput);
    if (s >= 0) {
        MidSideConverter* delayed =
            s == 0 ? delayedInputConverter.get() : (partner ? partner->delayedInputConverter.get() : nullptr);
        if (delayed && delaying) delayed->inputs[static_cast<size_t>(s)] = alignmentDelays[0].get();
        midSideConverter(2)->inputs[static_cast<size_t>(s)] = &mainInput;
    }
}

// Passes a changed parameter on to this channel's nodes; -1 stands for all of them. Within this
// method, index is the parameter's number and hides the channel's index of the same name.
void TarnProcessor::TarnChannel::parameterApplied(int32_t index) {
    TarnProcessor* p = processor;
    const bool all = index == -1;
    const auto is = [&](const AbstractPluginParameter& q) { return all || index == q.index; };
    if (soloBand >= 0) {
        const EQParameterSet& s = p->bands[soloBand];
        if (is(p->soloGain))
            updateSoloGain();
        else if ((index == s.frequency.index || index == s.q.index) && bandActsOnChannel(soloBand))
            updateSoloFilter();
    }
    const int32_t s = side();
    if (is(p->outputPanMode) && s == 0) {
        const bool ms = p->outputPanMode.typedValue() == MidSide;
        // The encoder and decoder around the output volume must change together, or one side of
        // the volume would be mid/side and the other left/right.
        midSide[5]->conversion.assign(ms ? MidSideConverter::ToMidSide : MidSideConverter::Through);
        midSide[6]->conversion.assign(ms ? MidSideConverter::ToLeftRight : MidSideConverter::Through);
    }
    if (is(p->character)) {
        const int32_t c = static_cast<int32_t>(p->character.typedValue());
        characterRouter->route.assign(c != Clean ? 1 : 0);
        warmLowCut->enabled.assign(c == Warm);
    }
    if (levelPan) {
        if (is(p->outputLevel)) levelPan->level.assign(p->outputLevel.typedValue());
        if (is(p->outputInvertPhase)) levelPan->invert.assign(p->outputInvertPhase.typedValue());
        // Pan only on two-channel layouts.
        if (is(p->outputPan) && s == 0 && p->channelCount == 2) levelPan->pan.assign(p->outputPan.typedValue());
    }
}

// Switches the solo to band b, or off with a negative b. Solo mutes the processed signal in mixer
// slot 0 and the audition in slot 2, and opens slot 1. A plan isn't made here, so the mid/side
// routing of the solo path follows only with the next updatePlan.
void TarnProcessor::TarnChannel::setSoloBand(int32_t b) {
    if (b == soloBand) return;
    soloBand = b;
    if (b < 0) {
        channelMixer->slot(0).gain.assign(1.0f);
    } else {
        if (bandActsOnChannel(b)) {
            const EQParameterSet& s = processor->bands[b];
            const int32_t shape = s.shapeCode();
            float slope = s.slope.typedValue();
            // These shapes are soloed with a cut filter at a slope setting of at least 6, and the
            // final clamp caps it at 9: a setting of 2 becomes 6, and 12 becomes 9. Other shapes
            // keep their own setting within -1 to 9.
            if (shape == 1 || shape == 2 || shape == 4 || shape == 5) slope = std::max(slope, 6.0f);
            soloFilter->slope.assign(std::clamp(slope, -1.0f, 9.0f));
            Shape soloShape = AnalogFilterPrototype::BandPass;
            if (shape == 1 || shape == 2 || shape == 3)
                soloShape = AnalogFilterPrototype::HighCut;
            else if (shape == 0 || shape == 4 || shape == 5)
                soloShape = AnalogFilterPrototype::LowCut;
            else if (shape == 6)
                soloShape = AnalogFilterPrototype::TiltShelf;
            soloFilter->shape.assign(soloShape);
            updateSoloFilter();
        }
        channelMixer->slot(0).gain.assign(0.0f);
        channelMixer->slot(2).gain.assign(0.0f);
    }
    updateSoloGain();
}

void TarnProcessor::TarnChannel::updateSoloFilter() {
    if (soloBand < 0) return;
    const EQParameterSet& s = processor->bands[soloBand];
    const int32_t shape = s.shapeCode();
    const float slope = s.slope.typedValue();
    const float q = s.q.typedValue();
    const float frequency = s.frequency.typedValue();
    float soloFrequency = frequency;
    if (shape == 1 || shape == 2 || shape == 4 || shape == 5) {
        float lo = 0.0f, hi = 0.0f;
        bandEdgeFrequencies(q, std::exp2(frequency), static_cast<Shape>(shape), lo, hi, slope);
        // Band frequencies are kept as log2 of Hz, so the edge search gets exp2 of it and the
        // result goes back through log2: 10 stands for 1024 Hz, and an edge at 2048 Hz gives 11.
        // The lower bound of 1 Hz keeps the logarithm from going negative or infinite.
        soloFrequency = std::log2(std::max(shape <= 2 ? hi : lo, 1.0f));
    }
    soloFilter->frequency.assign(soloFrequency);
    const bool pre = shape == AnalogFilterPrototype::Bell || shape == AnalogFilterPrototype::Notch;
    soloPreFilter->enabled.assign(pre);
    float soloQ;
    if (pre) {
        soloPreFilter->frequency.assign(frequency);
        // Bell and notch are soloed by two filters in a row, the first broader than the second. A
        // bell with Q 2 gives 0.8 here, and with order 2 the second gets (4 / 2 + 1) x 2 = 6. The
        // floor on the order avoids a division by zero.
        soloPreFilter->q.assign((shape == AnalogFilterPrototype::Bell ? 0.4f : 0.9f) * q);
        const float order = std::max(filterOrderForSlope(static_cast<Shape>(shape), slope), 1e-3f);
        soloQ = (4.0f / order + 1.0f) * q;
    } else {
        soloQ = (shape == AnalogFilterPrototype::TiltShelf || shape == AnalogFilterPrototype::BandPass) ? q : 1.0f;
    }
    soloFilter->q.assign(soloQ);
    soloFilter->gain.assign(s.gain.typedValue());
}

void TarnProcessor::TarnChannel::updateSoloGain() {
    TarnProcessor* p = processor;
    float level = 0.0f;
    if (soloBand >= 0) {
        const EQParameterSet& s = p->bands[soloBand];
        level = 1.0f;
        // A boosted bell is soloed at its boosted level, but a cut isn't made quieter: +6 dB gives
        // about 2.0, while -6 dB would give 0.5 and is raised to 1. The solo gain then multiplies
        // this, so +6 dB with a solo gain of -6 dB comes back to 1.
        if (s.shapeCode() == AnalogFilterPrototype::Bell)
            level = std::max(std::pow(10.0f, s.gain.typedValue() / 20.0f), 1.0f);
        level *= std::pow(10.0f, p->soloGain.typedValue() / 20.0f);
    }
    Mixer::Slot& mixerSlot = p->soloMixer->slot(index);
    if (soloBand >= 0 && bandActsOnChannel(soloBand)) {
        mixerSlot.gain.assign(level);
        soloVolume->gain.source = p->soloLimiter.get();
    } else {
        // On a channel the band doesn't act on, the solo signal is muted at its source: the volume
        // leaves the limiter and holds its own gain at 0.
        mixerSlot.gain.assign(0.0f);
        soloVolume->gain.source = &soloVolume->gain.own;
        soloVolume->gain.assign(0.0f);
    }
    // The mixer slot gets the level even where the band doesn't act. For a soloed Mid band the
    // second channel's own solo volume is 0, yet its slot reads the decoder, which carries the Mid
    // signal to both speakers. Without a solo the level is 0 and the slot is closed.
    channelMixer->slot(1).gain.assign(level);
}
