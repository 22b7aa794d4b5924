/*
 * Renders the equalizer's audio and turns parameter changes into filter designs, detector tunings,
 * latency and gain. A change enters at parameterApplied, which collects its consequences in an
 * AppliedChange, visits the bands concerned and then runs the shared steps in a fixed order. Mode,
 * resolution and spectral changes may replace the phase configurations, after which responses,
 * convolvers and delays are made anew against them. renderBlock pulls the resulting graph:
 * spectral front ends first, then side chains and companders, then the channel outputs. Bands and
 * channels share the processor's environment, grids and frequency tables, so these must outlive
 * them.
 */
#include "engine/tarn_processor.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/level_mapping.h"
#include "engine/tarn_channel.h"

namespace {

// A Dynamic Range no larger than this in either direction counts as none: the tests below take its
// absolute value and require it to exceed this limit.
constexpr float kProcessorRangeEpsilon = TarnParameters::kStaticRangeDb;
constexpr double kProcessorTwoPi = 6.283185307179586;
constexpr float kTwoPiF = 6.2831855f;
// The Flat Tilt's pivot.
constexpr float kFlatTiltPivotHz = 640.0f;
// Front ends whose frames renderBlock measures together (the rest measure their own).
constexpr int32_t kMaxHeldFrontEnds = 64;

// Character drive. Subtle: 0.15 up to a 16 dB boost, then rising with the
// square of the excess, to about 0.3 at +30 dB (about 0.15 / 14^2).
constexpr float kSubtleDriveBase = 0.15f;
constexpr float kSubtleDriveKneeDb = 16.0f;
constexpr float kSubtleDriveCurve = 0.00076530623f;
constexpr float kSubtleShelfDb = 4.5f;
// Warm: 0.1 rising with the square of the boost's share of 30 dB, to 0.5.
constexpr float kWarmDriveBase = 0.1f;
constexpr float kWarmDriveCurve = 0.4f;
constexpr float kPerThirtyDb = 0.033333335f; // 1 / 30
constexpr float kWarmShelfDb = 6.0f;

// Detection knee of dynamic bands: dB of knee per squared dB of range.
constexpr float kKneePerSquaredRange = 0.046666674f;
// The free side-chain band pass: Q = sqrt(2) x low edge / centre.
constexpr float kSqrt2 = 1.4142135f;

using Shape = AnalogFilterPrototype::Shape;

// Tests the shape's bit in kGainShapeMask. The range check comes first because shifting a 32-bit
// value by a negative count, or by 32 or more, is undefined.
bool isGainShapeCode(int32_t code) { return code >= 0 && code < 32 && ((EQParameterSet::kGainShapeMask >> code) & 1u); }

// Breakpoints of the auto-gain weighting, linear in frequency.
constexpr double kWeightHz[8] = {10, 20, 30, 60, 90, 6250, 18000, 20000};
// Entry k belongs to kWeightHz[k]: full weight from 90 to 6250 Hz, falling to 0 at 10 Hz and 20
// kHz. Both tables need the same length and the frequencies must ascend, since the interpolation
// divides by the gap between neighbours.
constexpr double kWeightValue[8] = {0, 0.035, 0.2, 0.85, 1, 1, 0.4, 0};

} // namespace

// ---- processor ----

TarnProcessor::TarnProcessor(int32_t channelLayout)
    : GenericPluginProcessor(channelLayout), TarnParameters(static_cast<GenericPluginProcessor*>(this)) {
    // A band's own parameters are marked by their indices from Used to Solo. Spectral Tilt belongs
    // to bandExtensions, so its index is kept separately and parameterApplied tests it separately.
    for (int32_t b = 0; b < kBandCount; ++b) {
        bandIndices.first[b] = bands[b].used.index;
        bandIndices.last[b] = bands[b].solo.index;
        bandIndices.tilt[b] = bandExtensions[b].spectralTilt.index;
    }
    initialize();
    wave::Environment* env = environment.get();
    buildFrequencyGrid();
    iirStyle = std::make_unique<sr::IIRConverterStyle>(env);
    firStyle = std::make_unique<sr::ConverterStyle>(env);
    firStyle->attenuation.assign(70.0f);
    firStyle->edge.assign(20000.0f);
    // Character oversamples at the styles' standing factor and never changes
    // it: the clippers' converters need room for that factor only.
    iirStyle->limitFactor(iirStyle->factorValue);
    firStyle->limitFactor(firStyle->factorValue);
    silence = std::make_unique<SilenceProducer>(env);
    // Per-channel arrays such as the weights in autoGainEstimate have kMaxChannels entries, so a
    // wider layout is cut to that number. The band constructor reads both this count and
    // spectralSetup, which is why the bands are made after them.
    channelCount = std::min(layoutChannelCount(), chl::kMaxChannels);
    spectralSetup = std::make_unique<SpectralFftSetup>(env);
    for (int32_t i = 0; i < kBandCount; ++i) tarnBands[i] = std::make_unique<Band>(this, &bands[i]);
    soloMixer = std::make_unique<Mixer>(env, channelCount);
    soloMixer->operation.assign(Mixer::MaxMagnitude);
    soloLimiter = std::make_unique<SafetyLimiter>(env);
    soloLimiter->peakHold->sizeForRateInUse();
    soloLimiter->threshold.assign(-6.0f);
    soloLimiter->input = soloMixer.get();
    analyzerBuffer = std::make_unique<RealTimeAudioBuffer>(env);
    analyzerBuffer->initialize(channelCount, 256, 36);
    analyzerBuffer->setPosition(2);
    // The loop is bounded by both lists, so surplus measurements or surplus slots are left alone.
    // The slots hold plain pointers into analyzerBuffer, and the destructor clears them before it
    // frees the buffer.
    for (size_t k = 0; k < analyzerBuffer->measurements.size() && k < audioSources.size(); ++k)
        audioSources[k] = analyzerBuffer->measurements[k].get();
    setupGlobalParameters(false);
    for (int32_t c = 0; c < channelCount; ++c) {
        auto ch = std::make_unique<TarnChannel>(this, c);
        tarnChannels[c] = ch.get();
        channels.push_back(std::move(ch));
    }
    // Every listener and every derived flag starts from the current values.
    beginChange();
    for (int32_t i = 0; i < parameterCount(); ++i) {
        AbstractPluginParameter* p = parameter(i);
        p->notifyListeners(p->value());
        parameterApplied(i);
    }
    endChange();
    latency.store(currentLatency());
}

// Takes the graph down from its readers to what they read. Channels go first because their
// clippers hold plain pointers to the converter styles, which go last; bands go before
// spectralSetup because their analyzers were given a pointer to it.
TarnProcessor::~TarnProcessor() {
    // A rebuild in flight still reads the processor.
    if (rebuilder) rebuilder->stop();
    if (environment) environment->beginShutdown();
    channels.clear();
    for (auto& source : audioSources) source = nullptr;
    analyzerBuffer.reset();
    soloLimiter.reset();
    soloMixer.reset();
    for (auto& b : tarnBands) b.reset();
    spectralSetup.reset();
    silence.reset();
    firStyle.reset();
    iirStyle.reset();
}

// Fills the table with the weighting curve sampled at the auto-gain frequencies, then divides by
// the sum so that the entries add up to 1. A point at 45 Hz lies halfway between 30 and 60 Hz and
// gets 0.2 + 0.65 x 0.5 = 0.525 before the division.
void TarnProcessor::fillAutoGainWeights(float* table, int32_t size) {
    std::vector<double> w(static_cast<size_t>(size));
    double sum = 0.0;
    for (int32_t i = 0; i < size; ++i) {
        const double f = autoGainFrequency(i);
        double v = 0.0;
        for (int k = 0; k < 7; ++k) {
            // Frequencies outside 10 Hz to 20 kHz match no segment and keep the weight 0. A point
            // exactly on a breakpoint matches two segments, but both give the same value there, so
            // stopping at the first is enough.
            if (f >= kWeightHz[k] && f <= kWeightHz[k + 1]) {
                const double t = (f - kWeightHz[k]) / (kWeightHz[k + 1] - kWeightHz[k]);
                v = kWeightValue[k] + (kWeightValue[k + 1] - kWeightValue[k]) * t;
                break;
            }
        }
        w[static_cast<size_t>(i)] = v;
        sum += v;
    }
    // With a sum of zero the whole table becomes zero instead of dividing by it.
    for (int32_t i = 0; i < size; ++i) table[i] = static_cast<float>(sum > 0.0 ? w[static_cast<size_t>(i)] / sum : 0.0);
}

void TarnProcessor::initializeProcessWide() { wave::fillProcessWideTable(&TarnProcessor::fillAutoGainWeights); }

// Before the environment exists the latency is worked out for 44.1 kHz, so that a caller still
// gets a usable figure.
int32_t TarnProcessor::currentLatency() const {
    return latencySamples(environment ? static_cast<double>(environment->sampleRate) : 44100.0);
}

bool TarnProcessor::gainShape(int32_t b) const { return isGainShapeCode(bands[b].shapeCode()); }

// Solo and audition make a used band active even while it is disabled. Audition counts for a band
// with manual dynamics alone; with Dynamics Auto on, its switch is ignored here. An unused band is
// inactive whatever its other settings say.
bool TarnProcessor::bandActive(int32_t b) const {
    const EQParameterSet& s = bands[b];
    return s.used.typedValue() && (s.enabled.typedValue() || s.solo.typedValue() ||
                                   (!s.dynamicsAuto.typedValue() && s.sideChainAudition.typedValue()));
}

float TarnProcessor::thresholdDb(int32_t b) const { return bands[b].threshold.typedValue(); }

// The latency is stored from this hook and not in the steps of parameterApplied, which may hand a
// rebuild to the builder thread and return early. The reported value thus does not wait for the
// rebuild.
void TarnProcessor::parameterChanging(int32_t index, float, int32_t) { updateLatencyForParameter(index); }

void TarnProcessor::updateLatencyForParameter(int32_t index) {
    if (affectsLatency(index)) latency.store(currentLatency());
}

// Carries one changed parameter through the processor. The steps depend on each other: band flags
// need dynamicsAllowedFlag, path updates need the replan marks that the bands and the audition
// leave, and the auto gain needs the designs recomputed just before it. A deferred rebuild returns
// before any of this has touched the graph.
void TarnProcessor::parameterApplied(int32_t index) {
    AppliedChange change{index};
    if (!decideRebuild(change)) return;
    // Which bands the parameter belongs to, worked out once for the band loops below.
    for (int32_t i = 0; i < kBandCount; ++i) {
        // One bit per band: a parameter of band 3 sets bit 3, the value 8. tuneChangedDynamics
        // walks bandSets later, and tilt changes are kept in a mask of their own because they need
        // no detector tuning.
        if (inBandSet(i, index)) change.bandSets |= 1u << i;
        if (index == bandIndices.tilt[i]) change.bandTilts |= 1u << i;
    }
    dynamicsAllowedFlag = dynamicsAllowed();
    applyCharacterStyle(change);
    const bool scaleTouched = change.touches(gainScale);
    // Bands the change leaves alone are not visited.
    for (int32_t i = 0; i < kBandCount; ++i)
        if (!change.leavesBand(i, scaleTouched)) applyBandChange(i, change);
    handOnSoloAndAudition(change);
    followPaths(change);
    // The dynamic switches of the filters combine dynamicsActive and spectralActive, so they are
    // written once every band's flags have settled.
    if (change.dynamicsChanged) switchBandDynamics();
    const bool autoGainChanged = recomputeBandDesigns(change);
    if (autoGainChanged || change.rebuild) applyAutoGainEstimate();
    tuneChangedDynamics(change);
    if (change.driveDirty) updateCharacterDrive();
    // Channels, MIDI state and bypass.
    GenericPluginProcessor::parameterApplied(index);
}

// Dynamics are off in one combination: Linear Phase at a resolution above High. reserveLatency and
// updateLatencyAlignment ask the same question and leave out the bands' delays in that case.
bool TarnProcessor::dynamicsAllowed() const {
    return static_cast<int32_t>(processingMode.typedValue()) != LinearPhase ||
           static_cast<int32_t>(processingResolution.typedValue()) <= High;
}

// Returns false when the builder thread takes the change over. spectralPresent is then left at its
// old value, so that the next call still sees the difference and asks for the rebuild again; it is
// updated when the change goes ahead here.
bool TarnProcessor::decideRebuild(AppliedChange& change) {
    change.rebuild = change.touches(processingMode) || change.touches(processingResolution);
    // The spectral flag follows the bands' requests, whatever their Dynamic
    // Range: outside Linear Phase it decides whether the linear path exists.
    bool spectral = false;
    // One used band with a gain shape and a spectral request is enough, and the loop stops there.
    // Above High the flag stays false, since no band can be served spectrally at those
    // resolutions.
    if (static_cast<int32_t>(processingResolution.typedValue()) <= High)
        for (int32_t b = 0; b < kBandCount && !spectral; ++b)
            spectral = bands[b].used.typedValue() && bands[b].spectralEnabled.typedValue() && gainShape(b);
    if (spectral != spectralPresent && static_cast<int32_t>(processingMode.typedValue()) != LinearPhase)
        change.rebuild = true;
    // Inside a block once hosted, the builder thread applies the change.
    if (change.rebuild && deferRebuild(change.index)) return false;
    spectralPresent = spectral;
    change.replan = change.rebuild;
    return true;
}

void TarnProcessor::applyCharacterStyle(AppliedChange& change) {
    const int32_t characterValue = static_cast<int32_t>(character.typedValue());
    if (change.touches(character)) {
        change.driveDirty = true;
        // Clean leaves the clipper style as it was. Any value other than Clean and Subtle takes
        // the second style.
        if (characterValue != Clean)
            for (int32_t c = 0; c < channelCount; ++c)
                tarnChannels[c]->clipper->style =
                    characterValue == Subtle ? &FunctionTableClipper::firstStyle : &FunctionTableClipper::secondStyle;
    }
    if (change.touches(processingMode)) {
        // Linear Phase oversamples with linear-phase converters, the other modes with the IIR ones.
        sr::ConverterStyleBase* style = static_cast<int32_t>(processingMode.typedValue()) == LinearPhase
                                            ? static_cast<sr::ConverterStyleBase*>(firStyle.get())
                                            : iirStyle.get();
        // A style's converters are made the first time it is chosen: a mode
        // change is a rebuild, which runs off the audio thread once hosted.
        // Later changes swap them with the spare set, without allocating.
        for (int32_t c = 0; c < channelCount; ++c) {
            tarnChannels[c]->clipper->prepareConverterStyle(style);
            tarnChannels[c]->clipper->setConverterStyle(style);
        }
    }
}

// Copies a band's settings to the two places that need them: the band's own gain source and
// compander, and its filter in every channel. The gain scale is set before flagsChanged, which
// writes it to the gain mixer's slots.
void TarnProcessor::forwardBandSettings(int32_t i) {
    const EQParameterSet& s = bands[i];
    Band& band = *tarnBands[i];
    band.gainScale = gainScale.typedValue();
    band.staticGainSource->assign(s.gain.typedValue());
    band.compander->range.assign(s.dynamicRange.typedValue());
    for (int32_t c = 0; c < channelCount; ++c) {
        DynamicEQFilter& f = *tarnChannels[c]->dynamicFilters[i];
        f.frequency.assign(s.frequency.typedValue());
        f.shape.assign(s.shapeCode());
        f.slope.assign(s.slope.typedValue());
        f.q.assign(s.q.typedValue());
        f.gain.assign(s.gain.typedValue());
        f.range.assign(s.dynamicRange.typedValue());
        f.gainScale.assign(gainScale.typedValue());
    }
    band.flagsChanged();
}

// Works out what the change means for one band and records wider consequences in the AppliedChange
// for the steps after the loop. The flags there carry over from band to band, so the bands must be
// visited in ascending order.
void TarnProcessor::applyBandChange(int32_t i, AppliedChange& change) {
    const EQParameterSet& s = bands[i];
    const bool inSet = change.inSetOrTilt(i);
    if (inSet || change.touches(gainScale)) forwardBandSettings(i);

    // The solo and audition scans start at the first band whose setting
    // changed; the last qualifying band from there on wins.
    if (change.touches(s.solo)) change.soloScan = true;
    if (change.touches(s.dynamicsAuto) || change.touches(s.sideChainAudition)) change.auditionScan = true;
    // An inactive band cannot become the solo or audition band, even with its switch on.
    if (bandActive(i)) {
        if (change.soloScan && s.solo.typedValue()) change.soloBand = i;
        if (change.auditionScan && !s.dynamicsAuto.typedValue() && s.sideChainAudition.typedValue())
            change.auditionBand = i;
    }

    // These settings decide whether the band acts on a channel at all, so any of them renews the
    // enabled state in every channel and forces a new plan and a new drive.
    const bool placement = change.touches(s.used) || change.touches(s.enabled) || change.touches(s.solo) ||
                           change.touches(s.sideChainAudition) || change.touches(s.stereoPlacement) ||
                           change.touches(s.speakers);
    if (placement) enableBandOnChannels(i);
    if (placement || change.touches(s.gain) || change.touches(s.shape) || change.touches(s.q)) change.driveDirty = true;
    // Besides placement, the detector's source and filtering and the spectral request shape the
    // chains' plans. They are marked here and the plans are renewed once in followPaths, not once
    // for each band.
    if (placement || change.touches(s.dynamicsAuto) || change.touches(s.externalSideChain) ||
        change.touches(s.sideChainFiltering) || change.touches(s.spectralEnabled))
        change.replan = true;
    // A cut's slope decides whether the natural-phase correction includes it.
    if (static_cast<int32_t>(processingMode.typedValue()) == NaturalPhase &&
        (change.touches(s.slope) || change.touches(s.shape)))
        change.replan = true;

    if (change.rebuild || placement || change.touches(s.shape) || change.touches(s.dynamicRange) ||
        change.touches(s.dynamicsEnabled) || change.touches(s.spectralEnabled)) {
        change.dynamicsChanged = true;
        updateBandFlags(i, change);
    }
    // Once some band's flags were revisited, every later band's threshold mode is too.
    if (change.dynamicsChanged || change.touches(s.threshold)) updateAutoThreshold(i, change);
    if (inSet) {
        // The switch becomes a tilt of 3 or 0, which updateCoefficients passes to the analyzer.
        // The band is marked dirty because that method returns early for an unchanged band.
        tarnBands[i]->analyzerTilt = bandExtensions[i].spectralTilt.typedValue() ? 3.0f : 0.0f;
        tarnBands[i]->coefficientsDirty = true;
    }
}

// The audio filter and the detector filter take the same answer, so a band never listens on a
// channel it does not act on.
void TarnProcessor::enableBandOnChannels(int32_t i) {
    for (int32_t c = 0; c < channelCount; ++c) {
        const bool acts = tarnChannels[c]->bandActsOnChannel(i);
        tarnChannels[c]->dynamicFilters[i]->enabled.assign(acts);
        tarnChannels[c]->sideChainFilters[i]->enabled.assign(acts);
    }
}

// Derives the two flags that steer the band. Dynamics need an active band, enabled dynamics, a
// gain shape, a Dynamic Range above the epsilon and a mode that allows them. The spectral flag
// needs a request and a resolution up to High, but not that the band is active.
void TarnProcessor::updateBandFlags(int32_t i, AppliedChange& change) {
    const EQParameterSet& s = bands[i];
    Band& band = *tarnBands[i];
    const int32_t mode = static_cast<int32_t>(processingMode.typedValue());
    const int32_t resolution = static_cast<int32_t>(processingResolution.typedValue());
    const bool ranged = std::fabs(s.dynamicRange.typedValue()) > kProcessorRangeEpsilon;
    const bool gs = gainShape(i);
    const bool request = s.used.typedValue() && gs && s.spectralEnabled.typedValue() && ranged;
    bool dyn = dynamicsAllowedFlag && bandActive(i) && s.dynamicsEnabled.typedValue() && gs && ranged;
    const bool spectral = request && resolution <= High;
    // Outside Linear Phase a band joining or leaving the spectral path changes chains.
    if (spectral != band.spectralActive && mode != LinearPhase) change.replan = true;
    // A spectral request the resolution cannot serve leaves the band static.
    if (request && resolution > High) dyn = false;
    // setFlags overwrites spectralActive, so the comparison that asks for a new plan has to come
    // before it.
    band.setFlags(dyn, spectral);
}

// A manual threshold above -0.1 dB counts as automatic: -0.05 selects the automatic threshold, -20
// does not. Without active dynamics the mode is off. A new plan is asked for when the answer
// flips, not on every threshold movement.
void TarnProcessor::updateAutoThreshold(int32_t i, AppliedChange& change) {
    const EQParameterSet& s = bands[i];
    Band& band = *tarnBands[i];
    const bool autoThreshold = band.dynamicsActive && (s.dynamicsAuto.typedValue() || thresholdDb(i) > -0.1f);
    if (autoThreshold == band.autoThreshold) return;
    band.autoThreshold = autoThreshold;
    change.replan = true;
}

void TarnProcessor::handOnSoloAndAudition(AppliedChange& change) {
    // Each is handed on only when it was scanned: a solo change must not end
    // an audition, nor an audition change a solo.
    if (!change.soloScan && !change.auditionScan) return;
    for (int32_t c = 0; c < channelCount; ++c) {
        TarnChannel& ch = *tarnChannels[c];
        if (change.soloScan) ch.setSoloBand(change.soloBand);
        if (change.auditionScan && change.auditionBand != ch.auditionBand) {
            ch.auditionBand = change.auditionBand;
            // Without a solo, the mixer moves between slot 0 and slot 2: starting an audition sets
            // their gains to 0 and 1, ending it to 1 and 0. During a solo the slots are left
            // alone. A solo change is handed on first, so soloBand is current here.
            if (ch.soloBand < 0) {
                ch.channelMixer->slot(0).gain.assign(change.auditionBand < 0 ? 1.0f : 0.0f);
                ch.channelMixer->slot(2).gain.assign(change.auditionBand < 0 ? 0.0f : 1.0f);
            }
            change.replan = true;
        }
    }
}

// Does the least work that keeps the paths aligned. A rebuild or a changed path realigns bands and
// channels, a mere replan renews the channels' plans, and anything else leaves them untouched.
void TarnProcessor::followPaths(const AppliedChange& change) {
    // The paths and the latency follow a few parameters and the rate alone:
    // a change of any other leaves both as they were last aligned.
    const float rate = environment->sampleRate;
    bool pathChanged = false;
    if (change.rebuild || rate != pathRate || affectsLatency(change.index)) {
        const PathUsage u = pathUsage();
        const std::array<uint8_t, 4> signature{u.leftRightMinimum, u.midSideMinimum, u.leftRightLinear,
                                               u.midSideLinear};
        // A latency change the paths do not show (Character's oversampling)
        // realigns the delays as a path change does.
        const int32_t latencyNow = currentLatency();
        // Both the path signature and the total are compared with the values of the last
        // alignment, and both are stored before the rebuild below, because reserveLatency takes
        // alignedLatency into account.
        pathChanged = signature != pathSignature || latencyNow != alignedLatency;
        pathSignature = signature;
        alignedLatency = latencyNow;
        pathRate = rate;
    }
    if (change.rebuild) {
        // The reservation follows the rebuild and precedes the realignment: reserving may free or
        // resize the bands' delays, and updateLatencyAlignment then wires the graph to whatever is
        // left.
        rebuildLinearPhase();
        reserveLatency();
    }
    if (change.rebuild || pathChanged) {
        for (auto& b : tarnBands) b->updateLatencyAlignment();
        for (int32_t c = 0; c < channelCount; ++c) tarnChannels[c]->updateMidSideAndDelay();
    } else if (change.replan) {
        for (int32_t c = 0; c < channelCount; ++c) tarnChannels[c]->updatePlan();
    }
}

// Spectral bands get no dynamic filter, because their gain is applied per frequency on the
// linear-phase path. The chains refresh their own flag after all bands of the channel are set,
// since a chain may hold several of them.
void TarnProcessor::switchBandDynamics() {
    for (int32_t c = 0; c < channelCount; ++c) {
        for (int32_t i = 0; i < kBandCount; ++i)
            tarnChannels[c]->dynamicFilters[i]->dynamic.assign(tarnBands[i]->dynamicsActive &&
                                                               !tarnBands[i]->spectralActive);
        for (auto& chain : tarnChannels[c]->chains) chain->refreshDynamicFlag();
    }
}

// Redesigns the bands whose values some consumer will read and reports whether the auto gain must
// be estimated again. With auto gain off, in Zero Latency mode and without spectral bands, nothing
// here reads the designs and the loop is skipped.
bool TarnProcessor::recomputeBandDesigns(const AppliedChange& change) {
    // The paths that evaluate band designs, and the auto-gain responses.
    // (The kernels of chains 1 and 3 come with their convolvers.)
    const bool autoGainOn = autoGain.typedValue();
    bool autoGainChanged = change.touches(autoGain);
    bool designsChanged = false;
    if (autoGainOn || static_cast<int32_t>(processingMode.typedValue()) != ZeroLatency || spectralPresent) {
        for (int32_t i = 0; i < kBandCount; ++i) {
            // A band outside the change is still redesigned after a rebuild or once
            // autoGainChanged is set. Switching auto gain on therefore refreshes every active
            // band's response, which was not kept up while it was off.
            const bool contains = change.touches(gainScale) || change.inSetOrTilt(i);
            if (contains) {
                if (autoGainOn) autoGainChanged = true;
            } else if (!(change.rebuild || autoGainChanged)) {
                continue;
            }
            tarnBands[i]->coefficientsDirty = true;
            tarnBands[i]->updateCoefficients(-1);
            designsChanged = true;
        }
    }
    // The kernels follow the new designs.
    if (designsChanged || change.rebuild)
        for (int32_t c = 0; c < channelCount; ++c)
            for (auto& chain : tarnChannels[c]->chains)
                if (chain->convolver) chain->convolver->markForRecompute();
    return autoGainChanged;
}

// One gain serves all channels, so that the balance between them is kept.
void TarnProcessor::applyAutoGainEstimate() {
    const float g = autoGainEstimate();
    for (int32_t c = 0; c < channelCount; ++c) tarnChannels[c]->autoGainVolume->gain.assign(g);
}

void TarnProcessor::tuneChangedDynamics(const AppliedChange& change) {
    // The bands of the change alone, in order.
    for (uint32_t m = change.bandSets; m != 0; m &= m - 1) {
        const int32_t i = std::countr_zero(m);
        const EQParameterSet& s = bands[i];
        if (bandActive(i) && s.dynamicsEnabled.typedValue() && gainShape(i) &&
            std::fabs(s.dynamicRange.typedValue()) > kProcessorRangeEpsilon)
            dynamicsRangeForShape(i);
    }
}

// Sets the clipper's drive from the largest band boost, so that strong boosts saturate more. Clean
// returns early and leaves the old values; choosing another character marks the drive dirty, which
// brings the change back here.
void TarnProcessor::updateCharacterDrive() {
    const int32_t characterValue = static_cast<int32_t>(character.typedValue());
    if (characterValue == Clean) return;
    const float x = maxBandBoost();
    float drive, frequency, shelf;
    if (characterValue == Subtle) {
        // Boosts up to 16 dB give k = 0 and the base drive. At 30 dB, k is 14 and the drive is
        // 0.15 + 0.000765 x 196, about 0.3.
        const float k = std::max(x, kSubtleDriveKneeDb) - kSubtleDriveKneeDb;
        drive = kSubtleDriveBase + kSubtleDriveCurve * k * k;
        frequency = kSubtleShelfLog2Hz;
        shelf = kSubtleShelfDb;
    } else {
        // The share of 30 dB is held at zero from below, so cuts do not raise the drive through
        // the square. A boost of 15 dB gives j = 0.5 and a drive of 0.1 + 0.4 x 0.25 = 0.2.
        const float j = std::max(x * kPerThirtyDb, 0.0f);
        drive = kWarmDriveBase + kWarmDriveCurve * j * j;
        frequency = kWarmShelfLog2Hz;
        shelf = kWarmShelfDb;
    }
    for (int32_t c = 0; c < channelCount; ++c) {
        TarnChannel& ch = *tarnChannels[c];
        ch.clipper->drive.assign(drive);
        // The two shelves carry opposite gains at one frequency so that they undo each other.
        // Change them together, or the character adds a tone curve of its own even at low levels.
        ch.emphasis->gain.assign(shelf);
        ch.deEmphasis->gain.assign(-shelf);
        ch.emphasis->frequency.assign(frequency);
        ch.deEmphasis->frequency.assign(frequency);
    }
}

// Tunes everything that decides how a band detects: the frequency range it listens to, its
// side-chain filters, and the compander's threshold, knee and times. A shape without gain is left
// alone. It runs for changed bands and, because the filters and the normalizer depend on the rate,
// again after a sample rate change.
void TarnProcessor::dynamicsRangeForShape(int32_t i) {
    const EQParameterSet& s = bands[i];
    const int32_t shape = s.shapeCode();
    if (!isGainShapeCode(shape)) return;
    Band& band = *tarnBands[i];
    const float f0 = std::exp2(s.frequency.typedValue());
    const float q = s.q.typedValue();
    // The starting case listens from 20 Hz up to the band's frequency through a high cut. Shapes 4
    // and 5 listen upwards from it, with the corner held at 10 kHz or below, and shapes 6, 7 and
    // 12 listen between the edges of the band itself.
    float lo = 20.0f, hi = f0, centre = f0;
    Shape filterShape = AnalogFilterPrototype::HighCut;
    if (shape == 4 || shape == 5) {
        lo = std::min(f0, 10000.0f);
        hi = 30000.0f;
        centre = lo;
        filterShape = AnalogFilterPrototype::LowCut;
    } else if (shape == 6 || shape == 7 || shape == 12) {
        bandEdgeFrequencies(q, f0, static_cast<Shape>(shape), lo, hi, 1.0f);
        filterShape = AnalogFilterPrototype::BandPass;
    }
    band.detectLow = lo;
    band.detectHigh = hi;
    band.compander->lowFrequency.assign(std::log2(lo));
    band.compander->highFrequency.assign(std::log2(hi));
    const float lower = band.compander->lowFrequency.get();
    const float upper = band.compander->highFrequency.get();

    const bool automatic = s.dynamicsAuto.typedValue();
    const bool request = s.used.typedValue() && s.spectralEnabled.typedValue() &&
                         std::fabs(s.dynamicRange.typedValue()) > kProcessorRangeEpsilon;
    // The detector is narrower than the band but limited: a Q of 1 gives 1.5, while a Q of 8 would
    // give 12 and is held at 10.
    float slope = 1.0f, scQ = std::min(1.5f * q, 10.0f);
    // The user's own side-chain band applies to manual dynamics without a spectral request and
    // with free filtering chosen. In every other case the range worked out from the shape stays in
    // force.
    if (!(automatic || request || s.sideChainFiltering.typedValue() != EQParameterSet::FreeFiltering)) {
        filterShape = AnalogFilterPrototype::BandPass;
        slope = 3.0f;
        const float l = s.sideChainLowFrequency.typedValue(), h = s.sideChainHighFrequency.typedValue();
        // The edges are log2 values, so their mean is the geometric centre. Edges of 256 and 1024
        // Hz (8 and 10) give 2^9 = 512 Hz and a Q of 1.414 x 256 / 512, about 0.71.
        centre = std::exp2((l + h) * 0.5f);
        scQ = kSqrt2 * std::exp2(l) / centre;
    }

    const float threshold = thresholdDb(i);
    const float range = std::fabs(s.dynamicRange.typedValue());
    const bool autoThreshold = automatic || threshold > -0.1f;
    band.compander->autoThreshold.assign(autoThreshold);
    // In automatic mode the threshold is the negated size of the range, so a range of -12 dB and
    // one of +12 dB both give -12.
    band.compander->threshold.assign(autoThreshold ? -range : threshold);
    // The width of the detection range in octaves is held between 3 and 8 and contributes 3 to 18
    // dB; the squared range is added. Listening from 20 to 640 Hz (5 octaves) with a range of 12
    // dB gives 9 + 6.72 = 15.72 dB.
    band.compander->knee.assign((std::clamp(upper - lower, 3.0f, 8.0f) - 2.0f) * 3.0f +
                                kKneePerSquaredRange * range * range);
    // Automatic dynamics use fixed settings and ignore the user's times; manual ones are scaled by
    // 0.5 and 0.7. The compander and the spectral analyzer get the same pair, so both kinds of
    // band follow one setting.
    const float attackSetting = automatic ? 25.0f : 0.5f * s.attack.typedValue();
    const float releaseSetting = automatic ? 35.0f : 0.7f * s.release.typedValue();
    band.compander->attack.assign(attackSetting);
    band.compander->release.assign(releaseSetting);
    band.analyzer->attack.set(attackSetting);
    band.analyzer->release.set(releaseSetting);

    const float logCentre = std::log2(centre);
    bool anyChanged = false;
    for (int32_t c = 0; c < channelCount; ++c) {
        EQFilter& f = *tarnChannels[c]->sideChainFilters[i];
        // An untouched filter is not reset, since this method also runs for changes that leave the
        // detector's tuning as it was, such as a new threshold. The small tolerance keeps rounding
        // in log2 from counting as a move.
        const bool changed = f.shape.get() != filterShape || f.slope.get() != slope ||
                             std::fabs(f.frequency.parameter().target - logCentre) > 1e-6f;
        if (changed) {
            f.shape.assign(filterShape);
            f.slope.assign(slope);
            // While the detector is auditioned its frequency is assigned without a reset, as
            // clearing the filter would be heard. Otherwise the new target is set directly and the
            // state is cleared, so no signal from the old tuning reaches the compander.
            if (s.sideChainAudition.typedValue()) {
                f.frequency.assign(logCentre);
            } else {
                f.frequency.parameter().setTarget(logCentre, 0.0f);
                f.reset();
            }
            anyChanged = true;
        }
        f.q.assign(scQ);
    }
    // The normalizer restarts after a retuning if it is not already holding and its envelope has
    // built up beyond 0.01. The argument is half a second in samples, 24000 at 48 kHz.
    NormalizerStub& normalizer = band.compander->normalizer;
    if (anyChanged && normalizer.holdCounter == 0 && normalizer.envelope.state > 0.01)
        normalizer.restart(static_cast<int32_t>(environment->sampleRate * 0.5f));
    band.setGainMeterRange(s.dynamicRange.typedValue() > 0.0f);
}

// Renders n samples for each output. The dry input is kept before the check for a lent graph,
// because that graph cannot be touched while the builder has it and the block is then played from
// the dry lines. All shared detection work is done before the first output is pulled.
void TarnProcessor::renderBlock(const float** outputs, int32_t count, int32_t n) {
    if (dryLines) keepDryInput(static_cast<int32_t>(environment->clock - blockClock) + n);
    if (graphLent()) return playDry(outputs, count, n);
    // Band::setFlags may have changed the responses the chains point at and just marked the
    // channels; their plans have to be renewed before any chain runs.
    for (int32_t c = 0; c < channelCount; ++c)
        if (tarnChannels[c]->replan) tarnChannels[c]->updatePlan();
    if (spectralPresent) {
        for (auto& b : tarnBands)
            if (b->spectralActive) b->analyzer->restartPeaks = true;
        // The frames are measured once every front end ran, so that the
        // channels' frames of the same analyzers share a pass.
        SpectralFrontEnd* held[kMaxHeldFrontEnds];
        int32_t heldCount = 0;
        for (int32_t c = 0; c < channelCount; ++c)
            for (auto& chain : tarnChannels[c]->chains)
                for (auto& frontEnd : chain->frontEnds) {
                    if (!frontEnd) continue;
                    // Once the list is full, further front ends measure their own frames inside
                    // process, so the fixed array cannot overflow.
                    frontEnd->holdFrames = spectralFramesPaired && heldCount < kMaxHeldFrontEnds;
                    if (frontEnd->holdFrames) held[heldCount++] = frontEnd.get();
                    frontEnd->process(n);
                }
        SpectralFrontEnd::analyzeHeld(held, heldCount);
    }
    TarnChannel::runSideChains(this, n);
    // A band whose gain meter runs pulls its compander in every block anyway
    // (the meter is scheduled): these companders run side by side up front.
    BandCompander* companders[kBandCount];
    int32_t companderCount = 0;
    // A compander that already ran in this tick is left out, since it must not process the same
    // samples twice.
    for (auto& b : tarnBands)
        if (b->gainMeter->active && b->compander->producedTick != environment->tickCount)
            companders[companderCount++] = b->compander.get();
    BandCompander::produceTogether(companders, companderCount, n);
    // Linear-phase dynamic bands: the compander's gain of this tick, read
    // when a kernel recomputation starts.
    const bool linearMode = static_cast<int32_t>(processingMode.typedValue()) == LinearPhase;
    for (int32_t i = 0; i < kBandCount; ++i) {
        Band& band = *tarnBands[i];
        // A kernel needs the gain samples if its band is dynamic, not spectral and in Linear
        // Phase. All other bands get null, which makes refreshForKernel design from the static
        // gain. The pointer belongs to this block's data and is renewed in every block.
        const bool sampled = linearMode && band.dynamicsActive && !band.spectralActive && bandActive(i);
        band.dynamicGainSamples = sampled ? band.compander->pull(n)->data : nullptr;
    }
    // Outputs beyond the channel count, and channels without an output, point at the shared zero
    // block, so each pointer the caller receives can be read.
    for (int32_t i = 0; i < count; ++i)
        outputs[i] = (i < channelCount && tarnChannels[i]->output) ? tarnChannels[i]->output->pull(n)->data
                                                                   : environment->zeroBlock->data;
}

// While the graph is lent and cannot be taken back, the dry lines are the one part that may be
// cleared. Otherwise the framework's state, the analyzers and the spectral front ends all start
// over, so no frame from before the reset is used.
void TarnProcessor::reset() {
    if (lent && !takeGraphBack()) return dryLines->clear();
    GenericPluginProcessor::reset();
    for (auto& b : tarnBands) b->analyzer->reset();
    for (int32_t c = 0; c < channelCount; ++c)
        for (auto& chain : tarnChannels[c]->chains)
            for (auto& frontEnd : chain->frontEnds)
                if (frontEnd) frontEnd->restart();
}

// Replaces the phase configurations and everything built on them. New grids come first, then the
// frequency tables, then the responses that point at both, then the convolvers and plans. The
// retired configurations are released last, because chains may refer to them until their plans are
// renewed.
void TarnProcessor::rebuildLinearPhase() {
    const int32_t mode = static_cast<int32_t>(processingMode.typedValue());
    const int32_t resolution = static_cast<int32_t>(processingResolution.typedValue());
    const double rate = environment->sampleRate;
    phaseConfigs.rebuild(mode == NaturalPhase, mode == LinearPhase || spectralPresent, resolution, rate,
                         phaseChainsBuiltAt == environment->clock);
    // writeDisplayData reads these two copies instead of phaseConfigs, which this method replaces.
    // They are independent display values, so relaxed order is enough.
    displayKernelDelay.store(phaseConfigs.kernelDelay(), std::memory_order_relaxed);
    displayRate.store(float(rate), std::memory_order_relaxed);
    const int32_t fftSize = spectralFftSizeFor(spectralPresent, phaseConfigs.hasLinearPhase(),
                                               phaseConfigs.kernelDelay(), linearPhaseRateFactor(rate));
    // The front ends depend on the FFT size, so they are resized when the setup reports a change
    // and keep their buffers otherwise.
    if (spectralSetup->setFftSize(fftSize))
        for (int32_t c = 0; c < channelCount; ++c)
            for (auto& chain : tarnChannels[c]->chains)
                for (auto& frontEnd : chain->frontEnds)
                    if (frontEnd) frontEnd->resize();
    // One frequency table per grid for every band's responses on it.
    gridFrequencies.resize(0);
    if (phaseConfigs.hasLinearPhase()) fillGridFrequencies(&phaseConfigs.grids[1], gridFrequencies, gridScale());
    naturalGridFrequencies.resize(0);
    naturalGridPoints.resize(0);
    if (phaseConfigs.configuration(0)) {
        fillGridFrequencies(&phaseConfigs.grids[0], naturalGridFrequencies, gridScale());
        fillGridUnitPoints(naturalGridFrequencies, naturalGridPoints);
    }
    for (auto& b : tarnBands) {
        b->analyzer->fftSizeChanged();
        b->recreateResponses();
    }
    // The analyzers read their grid's log frequencies on their first update:
    // one table for all, where any band can take the spectral path.
    bool spectralRoom = false;
    // Spare responses count too: such a band can switch to the spectral path later without passing
    // through here, and its analyzer will then need the table.
    for (auto& b : tarnBands) spectralRoom |= b->dynamicMagnitude || b->spareResponses.dynamicMagnitude;
    gridLog2Frequencies.resize(0);
    if (spectralRoom) SpectralAnalyzer::fillGridLog2(&phaseConfigs.grids[1], gridLog2Frequencies);
    for (int32_t c = 0; c < channelCount; ++c)
        for (auto& chain : tarnChannels[c]->chains) chain->prepareConvolver();
    // Every chain lets go of the replaced configurations in its plan.
    for (int32_t c = 0; c < channelCount; ++c) tarnChannels[c]->updateMidSideAndDelay();
    phaseConfigs.releaseRetired();
    phaseChainsBuiltAt = environment->clock;
}

// Radians per sample for one Hz: about 0.000131 at 48 kHz. The grid tables and the bands'
// responses must use the same factor to agree on frequencies.
float TarnProcessor::gridScale() const { return float(kProcessorTwoPi / environment->sampleRate); }

// The same conditions as the spectral request in updateBandFlags. Neither Enabled nor the
// resolution is asked, so a band can be listed while it is not processed spectrally.
bool TarnProcessor::displaysSpectralBand(int32_t b) const {
    const EQParameterSet& s = bands[b];
    return s.used.typedValue() && gainShape(b) && s.spectralEnabled.typedValue() &&
           std::fabs(s.dynamicRange.typedValue()) > kProcessorRangeEpsilon;
}

// Appends the spectral bands after the framework's block. The block is written even with an empty
// list, because TarnPlugin::readSpectralBlock looks for it after every framework block.
void TarnProcessor::writeDisplayData(BinaryDataWriter& writer) {
    GenericPluginProcessor::writeDisplayData(writer);
    SpectralDisplayBand list[kBandCount];
    int32_t count = 0;
    for (int32_t b = 0; b < kBandCount; ++b)
        if (displaysSpectralBand(b)) list[count++].bandIndex = b;
    if (count > 0) {
        const double rate = displayRate.load(std::memory_order_relaxed);
        const int32_t mode = static_cast<int32_t>(processingMode.typedValue());
        const PathUsage u = pathUsage();
        const uint8_t usage[4] = {u.leftRightMinimum, u.midSideMinimum, u.leftRightLinear, u.midSideLinear};
        bool none = true;
        for (int32_t b = 0; b < kBandCount && none; ++b) none = !bands[b].used.typedValue();
        const int32_t linearPath = pathLatency(LinearPhasePath, rate);
        int32_t p[3];
        for (int32_t k = 0; k < 3; ++k)
            p[k] = spectralChainLatency(k, mode == NaturalPhase, mode == LinearPhase, usage, none, linearPath);
        const int32_t total = latency.load();
        const int32_t kernelDelay = displayKernelDelay.load(std::memory_order_relaxed);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t placement = static_cast<int32_t>(bands[list[i].bandIndex].stereoPlacement.typedValue());
            const bool midSide = placement == EQParameterSet::Mid || placement == EQParameterSet::Side;
            // What is left of the total after the kernel and the paths the band's signal passes:
            // all three for a mid or side band, the first alone otherwise. With a total of 3000,
            // paths of 1000, 500 and 0 and a kernel delay of 500, that is 1000 against 1500
            // samples.
            const int32_t d = total - (midSide ? p[0] + p[1] + p[2] : p[0]) - kernelDelay;
            list[i].latencyMs = spectralDisplayLatencyMs(d, rate);
            list[i].analyzer = tarnBands[list[i].bandIndex]->analyzer.get();
        }
    }
    uint8_t buffer[kMaxSpectralDisplayBytes];
    const int32_t n = writeSpectralDisplayBlock(buffer, kMaxSpectralDisplayBytes, list, count);
    writer.writeBytes(buffer, static_cast<size_t>(n));
}

// Takes the graph back from the builder before changing it, then renews all that depends on the
// rate. The aligned latency is set before the reservation that reads it, and the delays are wired
// after they have been sized. Detectors are retuned for bands with active dynamics.
void TarnProcessor::sampleRateChanged() {
    reclaimGraph();
    buildFrequencyGrid();
    rebuildLinearPhase();
    alignedLatency = currentLatency();
    reserveLatency();
    for (auto& b : tarnBands) {
        b->coefficientsDirty = true;
        b->updateCoefficients(-1);
    }
    for (auto& b : tarnBands) b->updateLatencyAlignment();
    for (int32_t c = 0; c < channelCount; ++c) tarnChannels[c]->updateMidSideAndDelay();
    // Rate-dependent tunings: detector filters and compander limits.
    for (int32_t i = 0; i < kBandCount; ++i)
        if (tarnBands[i]->dynamicsActive) dynamicsRangeForShape(i);
    latency.store(currentLatency());
}

// An upper bound for the current mode, whatever the bands' placement, so moving a band between
// stereo and mid/side needs no larger buffers. In Zero Latency mode without spectral bands just
// the saturation's share remains.
int32_t TarnProcessor::largestLatency() const {
    const double rate = environment->sampleRate;
    const int32_t linear = pathLatency(LinearPhasePath, rate);
    const int32_t mode = static_cast<int32_t>(processingMode.typedValue());
    // At most one left/right and one mid/side path of each kind; outside
    // Linear Phase only spectral bands reach the linear-phase paths.
    int32_t paths = 2 * linear;
    if (mode != LinearPhase)
        paths = (spectralPresent ? 2 * linear : 0) + (mode == NaturalPhase ? 2 * kNaturalPhaseLatency : 0);
    return paths + saturationLatency(rate);
}

void TarnProcessor::reserveLatency() {
    // A rebuild on the builder thread reads the mode while the host may change
    // it: the latency it aligned to can then belong to the mode before. The
    // blocks keep that latency until the next rebuild, so it is covered too.
    const int32_t n = std::max(largestLatency(), alignedLatency);
    // The bands' delays align detectors and meters: without dynamics they never run.
    const int32_t bandReserve = dynamicsAllowed() ? n : 0;
    // The bands' reserve is compared on its own, ahead of the early return below: it can change to
    // or from zero while the overall latency stays the same.
    if (bandReserve != reservedBandLatency) {
        reservedBandLatency = bandReserve;
        for (auto& b : tarnBands) b->reserveDelays(bandReserve);
    }
    if (n == reservedLatency) return;
    reservedLatency = n;
    for (int32_t c = 0; c < channelCount; ++c) tarnChannels[c]->reserveDelays(n);
    bypassProcessor->reserveLatency(n);
    // The bypass stage delays the channel's input by the latency as the
    // input's alignment delay does: an empty dry line reads that delay's ring.
    for (int32_t c = 0; c < channelCount; ++c) {
        wave::Delay* dry = bypassProcessor->dryDelays[c].get();
        if (dry && dry->filled == 0) dry->shareRing(tarnChannels[c]->delayRing(0), true);
    }
    // While lent, the builder makes the next lines instead.
    if (dryLines && !lent && !dryLines->holds(n))
        dryLines = std::make_unique<DryDelayLines>(environment.get(), channelCount, n);
}

void TarnProcessor::buildFrequencyGrid() { buildAutoGainGrid(autoGainGrid, environment->sampleRate); }

namespace {
// The combined auto-gain response of one chain in one channel.
class ChainResponses : public AutoGainChainResponses {
public:
    explicit ChainResponses(TarnProcessor& p) : processor(p) {}
    // Multiplies the linear responses of the chain's bands that act on this channel. The product
    // starts at 1, so a chain without acting bands is neutral; responses of 2 and 0.5 at one point
    // cancel to 1.
    void combinedResponse(int32_t chain, int32_t channel, float* out) override {
        std::fill(out, out + kAutoGainPoints, 1.0f);
        TarnProcessor::TarnChannel& ch = *processor.channel(channel);
        for (int32_t b : ch.chains[chain]->bands) {
            if (!ch.bandActsOnChannel(b)) continue;
            const float* r = processor.tarnBands[b]->autoGainResponse;
            for (int32_t k = 0; k < kAutoGainPoints; ++k) out[k] *= r[k];
        }
    }
    TarnProcessor& processor;
};
} // namespace

// Gathers the active bands' responses and the channels' weights and leaves the estimate to
// estimateAutoGain. It reads autoGainResponse as it stands, so recomputeBandDesigns has to run
// first.
float TarnProcessor::autoGainEstimate() {
    const float* responses[kBandCount];
    AutoGainChannel weights[chl::kMaxChannels];
    ChainResponses chains(*this);
    AutoGainInputs in;
    in.enabled = autoGain.typedValue();
    in.weights = wave::processWideTable().data;
    in.scratch = autoGainScratch;
    for (int32_t b = 0; b < kBandCount; ++b) {
        if (!bandActive(b)) continue;
        responses[in.bandCount++] = tarnBands[b]->autoGainResponse;
        const EQParameterSet& s = bands[b];
        // A band limited to some channels or speakers makes one common response wrong, so the
        // estimate goes channel by channel. With a single channel there is nothing to tell apart.
        if (!autoGainBandIsUniform(s.stereoPlacement.typedValue() == EQParameterSet::Stereo,
                                   static_cast<int32_t>(s.speakers.typedValue())))
            in.perChannel = channelCount > 1;
    }
    in.bandResponses = responses;
    for (int32_t c = 0; c < channelCount; ++c) {
        weights[c].lfe = (tarnChannels[c]->speaker & chl::kLfeBit) != 0;
        weights[c].weight = tarnChannels[c]->weight;
    }
    in.channelCount = channelCount;
    in.channels = weights;
    in.channelWeightSum = channelWeightSum;
    in.chains = &chains;
    return estimateAutoGain(in);
}

// ---- band ----

TarnProcessor::Band::Band(TarnProcessor* p, EQParameterSet* set)
    : parameters(set), processor(p), index(set->bandIndex) {
    wave::Environment* env = p->environment.get();
    compander = std::make_unique<BandCompander>(env);
    gainMixer = std::make_unique<Mixer>(env, 0);
    gainMixer->gainMax = 2.0f;
    gainMixer->inputCount.set(2);
    gainMeter = std::make_unique<LevelMeter>(env);
    staticGainSource = std::make_unique<FloatParameterSource>(env, 0.0f);
    staticGainSource->parameter.setRange(-30.0f, 30.0f);
    detectorMeter = std::make_unique<LevelMeter>(env);
    sideChainMixer = std::make_unique<Mixer>(env, p->channelCount);
    sideChainMixer->operation.assign(Mixer::MaxMagnitude);
    compander->input = sideChainMixer.get();
    analyzer = std::make_unique<SpectralAnalyzer>(env, p->spectralSetup.get());
    analyzer->shareGridLog2(&p->gridLog2Frequencies);
    analyzer->density.set(set->spectralDensity.typedValue());

    gainMeter->input = compander.get();
    gainMeter->detection.assign(static_cast<ILevelSource::Detection>(0));
    gainMeter->inputDomain.assign(LevelMeter::Decibels);
    gainMeter->ceiling.assign(0.0f);
    gainMeter->floor.assign(-30.0f);
    gainMeter->setPosition(2);
    gainMeter->setActive(false);

    detectorMeter->input = sideChainMixer.get();
    detectorMeter->ceiling.assign(0.0f);
    detectorMeter->floor.assign(-120.0f);
    detectorMeter->peakFallRate.assign(60.0f);
    detectorMeter->levelFallRate.assign(70.0f);
    detectorMeter->setPosition(2);
    detectorMeter->setActive(false);

    for (int k = 0; k < 2; ++k) gainMixer->slot(k).gain.parameter().setRange(0.0f, 2.0f);
    gainMixer->setInput(0, staticGainSource.get());
    // The band starts static, with the user's gain at full share and the compander's at none,
    // until flagsChanged sets the slots.
    gainMixer->slot(0).gain.parameter().setTarget(1.0f, 0.0f);
    gainMixer->setInput(1, compander.get());
    gainMixer->slot(1).gain.parameter().setTarget(0.0f, 0.0f);
    gainFactors = std::make_unique<GainFactors>(env);
    gainFactors->input = gainMixer.get();

    // Gain meters take the slots from 0 and detector meters those from 24, so band 3 owns 3 and
    // 27. A list that is too short leaves the meter unregistered.
    if (index >= 0 && static_cast<size_t>(index) < p->levelSources.size()) p->levelSources[index] = gainMeter.get();
    if (static_cast<size_t>(24 + index) < p->levelSources.size()) p->levelSources[24 + index] = detectorMeter.get();
}

// The delays refer to the side-chain mixer and the compander, so they go while these members still
// exist.
TarnProcessor::Band::~Band() {
    for (auto& d : alignmentDelays) d.reset();
}

namespace {
// Values a band's magnitude response keeps on grids of more than
// kWindowedGridPoints (the longest kernel's), as a window over the newest.
constexpr int32_t kBandMagnitudeWindow = 4096;
constexpr int32_t kWindowedGridPoints = 32768;

// Which responses a band needs on the current configurations.
struct BandResponseNeeds {
    bool natural = false;   // analog and biquad on the natural-phase grid
    bool magnitude = false; // static magnitude on the linear-phase grid
    bool dynamic = false;   // dynamic magnitude (spectral bands)
};

// A spectral band needs linear-phase magnitudes in every mode, a plain band just in Linear Phase,
// and the analog and biquad pair serves plain bands in Natural Phase. Each need also requires that
// its configuration exists; in Zero Latency mode a plain band needs none.
BandResponseNeeds bandResponseNeeds(bool spectral, int32_t mode, const PhaseConfigurations& configs) {
    BandResponseNeeds n;
    n.natural = !spectral && mode == TarnParameters::NaturalPhase && configs.configuration(0);
    n.magnitude = (spectral || mode == TarnParameters::LinearPhase) && configs.configuration(1);
    n.dynamic = n.magnitude && spectral;
    return n;
}

// Moves an unused response into its spare, or a spare into use.
template <typename T>
void parkResponse(bool needed, std::unique_ptr<T>& active, std::unique_ptr<T>& spare) {
    // A response lives either in use or in its spare, so a switch moves pointers and creates
    // nothing. If neither holds one, the active pointer stays null.
    if (!needed && active) spare = std::move(active);
    if (needed && !active && spare) active = std::move(spare);
}
} // namespace

// Drops every response, spares included, since they point at the grids just replaced, and makes
// those the band needs now or after a spectral switch. switchResponses then parks what is not in
// use.
void TarnProcessor::Band::recreateResponses() {
    PhaseConfigurations& configs = processor->phaseConfigs;
    const int32_t mode = static_cast<int32_t>(processor->processingMode.typedValue());
    const float scale = processor->gridScale();
    dynamicGainSamples = nullptr;
    analogResponse.reset();
    biquadResponse.reset();
    staticMagnitude.reset();
    dynamicMagnitude.reset();
    spareResponses = Responses();
    // Made for both sides of a spectral switch; resolutions above High serve no spectral band.
    const bool switchable = static_cast<int32_t>(processor->processingResolution.typedValue()) <= TarnParameters::High;
    const BandResponseNeeds now = bandResponseNeeds(spectralActive, mode, configs);
    const BandResponseNeeds other = switchable ? bandResponseNeeds(!spectralActive, mode, configs) : now;
    if (now.natural || other.natural) {
        const AlignedBuffer<float>* table = &processor->naturalGridFrequencies;
        analogResponse = std::make_unique<EQAnalogResponse>(&configs.grids[0], scale, table);
        biquadResponse = std::make_unique<EQBiquadResponse>(&configs.grids[0], scale, table);
        biquadResponse->sharedPoints = &processor->naturalGridPoints;
    }
    if (now.magnitude || other.magnitude) {
        const AlignedBuffer<float>* table = &processor->gridFrequencies;
        // The chains of a channel pair read a band's values in step: on the
        // long grids a window of the newest ones serves both.
        const int32_t window = configs.grids[1].size() > kWindowedGridPoints ? kBandMagnitudeWindow : 0;
        staticMagnitude =
            std::make_unique<EQMagnitudeResponse>(&configs.grids[1], &staticPrototype, scale, table, window);
    }
    if (now.dynamic || other.dynamic) {
        const AlignedBuffer<float>* table = &processor->gridFrequencies;
        dynamicMagnitude = std::make_unique<EQMagnitudeResponse>(&configs.grids[1], &dynamicPrototype, scale, table);
        // The analyzer's room for the grid is reserved along with the response, ahead of the
        // bindGrid call that a later switch makes.
        analyzer->reserveGrid(configs.grids[1].size());
    }
    switchResponses();
}

// Brings the set of active responses in line with spectralActive, so the flag must be written
// before the call. The delays follow because a spectral band meets its signal elsewhere, and the
// forced dirty mark makes updateCoefficients fill the responses taken into use.
void TarnProcessor::Band::switchResponses() {
    PhaseConfigurations& configs = processor->phaseConfigs;
    const int32_t mode = static_cast<int32_t>(processor->processingMode.typedValue());
    const BandResponseNeeds now = bandResponseNeeds(spectralActive, mode, configs);
    dynamicGainSamples = nullptr;
    parkResponse(now.natural, analogResponse, spareResponses.analog);
    parkResponse(now.natural, biquadResponse, spareResponses.biquad);
    parkResponse(now.magnitude, staticMagnitude, spareResponses.staticMagnitude);
    parkResponse(now.dynamic, dynamicMagnitude, spareResponses.dynamicMagnitude);
    // Empty caches, as freshly made responses have.
    if (analogResponse) analogResponse->invalidate();
    if (biquadResponse) biquadResponse->invalidate();
    if (staticMagnitude) staticMagnitude->invalidate();
    if (dynamicMagnitude) dynamicMagnitude->invalidate();
    if (dynamicMagnitude) analyzer->bindGrid(&configs.grids[1]);
    updateLatencyAlignment();
    coefficientsDirty = true;
    updateCoefficients(-1);
}

// With gain samples the design takes the first one of the block; without them, -1 selects the
// static gain.
void TarnProcessor::Band::refreshForKernel(int64_t) {
    // The compander's block starts at the clock the recomputation reads.
    updateCoefficients(dynamicGainSamples ? 0 : -1);
}

// Changes nothing when both flags stay the same. Both are stored before switchResponses, which
// reads them through the responses, the delays and the coefficients.
void TarnProcessor::Band::setFlags(bool dynamics, bool spectral) {
    if (dynamics == dynamicsActive && spectral == spectralActive) return;
    const bool dynamicsChanged = dynamics != dynamicsActive;
    dynamicsActive = dynamics;
    const bool spectralChanged = spectral != spectralActive;
    spectralActive = spectral;
    if (spectralChanged) switchResponses();
    // The chains still point at the old responses, and a linear-phase chain's
    // kernel terms say which bands follow their compander: re-plan before the next block.
    const bool linear =
        spectral || static_cast<int32_t>(processor->processingMode.typedValue()) == TarnParameters::LinearPhase;
    if (spectralChanged || (dynamicsChanged && linear))
        for (int32_t c = 0; c < processor->channelCount; ++c) processor->tarnChannels[c]->replan = true;
    // A spectral band has no single gain to show, so its gain meter stops while the detector meter
    // keeps running.
    gainMeter->setActive(dynamicsActive && !spectralActive);
    detectorMeter->setActive(dynamicsActive);
    for (int32_t k = 0; k < 3; ++k)
        if (alignmentDelays[k]) alignmentDelays[k]->setActive(dynamicsActive && delayInUse[k]);
    flagsChanged();
}

// The scale sits on both slots, so the mix matches (gain + dynamic gain) x scale in
// updateCoefficients: 6 dB, a compander at -4 dB and a scale of 0.5 give 1 dB. A static or
// spectral band mutes the compander's slot.
void TarnProcessor::Band::flagsChanged() {
    gainMixer->slot(0).gain.assign(gainScale);
    gainMixer->slot(1).gain.assign(dynamicsActive && !spectralActive ? gainScale : 0.0f);
}

// Sizes the delays ahead of use, so that a later change of placement finds the room already there.
// With nothing to reserve, every reader is first connected to the undelayed source and the delays
// are freed after that.
void TarnProcessor::Band::reserveDelays(int32_t n) {
    if (n < 1) {
        // Out of the graph first: updateLatencyAlignment follows every reservation.
        detectorMeter->input = sideChainMixer.get();
        gainMeter->input = compander.get();
        compander->input = sideChainMixer.get();
        for (int32_t k = 0; k < 3; ++k) {
            alignmentDelays[k].reset();
            delayInUse[k] = false;
        }
        return;
    }
    for (int32_t k = 0; k < 3; ++k) {
        std::unique_ptr<wave::DelayFilter>& d = alignmentDelays[k];
        if (!d) {
            d = std::make_unique<wave::DelayFilter>(processor->environment.get(), n, true);
            d->handsOnRing = true;
            d->setActive(false);
        } else if (d->line.maxDelay != n) {
            d->line.setMaxDelay(n);
        }
    }
}

// Designs the band's filters from its settings and passes them to whatever uses them. A
// sampleIndex of 0 or more adds the compander's gain at that sample, while -1 uses the static
// gain. An inactive band returns early and stays dirty, so it is designed once it becomes active.
void TarnProcessor::Band::updateCoefficients(int32_t sampleIndex) {
    if (!processor->bandActive(index)) return;
    const EQParameterSet& s = *parameters;
    bool dirty = coefficientsDirty;
    float gain = s.gain.typedValue();
    // The compander's gain moves without marking the band dirty, so a band that follows it is
    // redesigned at each call.
    if (dynamicsActive && !spectralActive && dynamicGainSamples) {
        if (sampleIndex >= 0) gain += dynamicGainSamples[sampleIndex];
        dirty = true;
    }
    if (!dirty) return;
    const float scale = processor->gainScale.typedValue();
    const float rate = processor->environment->sampleRate;
    const float f0 = std::exp2(s.frequency.typedValue());
    const float w = kTwoPiF * f0 / rate;
    const float ref = kTwoPiF * kFlatTiltPivotHz / rate;
    const float slope = s.slope.typedValue();
    const float q = s.q.typedValue();
    const Shape shape = s.shapeCode();
    const float range = s.dynamicRange.typedValue();
    // The scaled gain is held within 30 dB either way: 20 dB at a scale of 2 would be 40 and
    // becomes 30. The same limit applies to the other designs below.
    setupBandPrototype(shape, slope, std::clamp(gain * scale, -30.0f, 30.0f), q, w, staticPrototype, ref);
    if (spectralActive) {
        // The second prototype is the band at full range. A gain of 3 dB and a range of -6 dB at a
        // scale of 1 put the static design at +3 and this one at -3, and the analyzer is given
        // both.
        setupBandPrototype(shape, slope, std::clamp((range + gain) * scale, -30.0f, 30.0f), q, w, dynamicPrototype,
                           ref);
        float lo = 0.0f, hi = 0.0f;
        bandEdgeFrequencies(q, f0, shape, lo, hi, slope);
        const float analyzedRange = std::min(30.0f, std::fabs(scale * range));
        const float fmin = 10.0f;
        const bool fromBottom = shape == 2 || shape == 6 || shape == 12;
        const bool toTop = shape == 5 || shape == 6 || shape == 12;
        analyzer->autoThreshold.set(autoThreshold);
        analyzer->range.set(analyzedRange);
        // The limits are held between 10 Hz and half the sample rate before the logarithm. Shapes
        // 2, 6 and 12 are analyzed from the bottom and shapes 5, 6 and 12 to the top, whatever the
        // computed edges say.
        analyzer->lowerLimit.set(std::log2(std::clamp(fromBottom ? fmin : lo, fmin, 0.5f * rate)));
        analyzer->upperLimit.set(std::log2(std::clamp(toTop ? 0.5f * rate : hi, fmin, 0.5f * rate)));
        analyzer->threshold.set(autoThreshold ? -analyzedRange : processor->thresholdDb(index));
        analyzer->density.set(s.spectralDensity.typedValue());
        analyzer->tilt.set(analyzerTilt);
        analyzer->attachPrototypes(&staticPrototype, &dynamicPrototype);
    }
    // The response is kept up while auto gain is on. A dynamic band is counted at half its range:
    // 4 dB with a range of -6 dB and a scale of 1 counts as 1 dB.
    if (processor->autoGain.typedValue()) {
        if (dynamicsActive) {
            // Gain + half the Dynamic Range; a design gives the same bits
            // whatever the object designed before, so it need not be kept.
            AnalogFilterDesign halfRange;
            setupBandPrototype(shape, slope, std::clamp((0.5f * range + gain) * scale, -30.0f, 30.0f), q, w, halfRange,
                               ref);
            halfRange.magnitudes(processor->autoGainGrid, autoGainResponse, kAutoGainPoints);
        } else {
            staticPrototype.magnitudes(processor->autoGainGrid, autoGainResponse, kAutoGainPoints);
        }
    }
    if (analogResponse) {
        analogResponse->prototype = staticPrototype;
        analogResponse->invalidate();
    }
    if (biquadResponse) {
        biquadResponse->prototype = staticPrototype;
        biquadResponse->invalidate();
    }
    // Every change of a band's designs comes through here: a new revision
    // tells the chains that kept products of these values that they are gone.
    if (staticMagnitude) staticMagnitude->restart();
    if (dynamicMagnitude) dynamicMagnitude->restart();
    coefficientsDirty = false;
}

// Splits the latency around the detector: a samples before it, so that it hears the signal where
// the gain takes effect, and b samples after it, so that the meters match what is heard. An unused
// band gets 0 for both and is wired directly.
void TarnProcessor::Band::updateLatencyAlignment() {
    int32_t a = 0, b = 0;
    const EQParameterSet& s = *parameters;
    const double rate = processor->environment->sampleRate;
    // Without dynamics the band's detector and meters never run: no delays.
    if (s.used.typedValue() && processor->dynamicsAllowed()) {
        const PathUsage u = processor->pathUsage();
        const int32_t mode = static_cast<int32_t>(processor->processingMode.typedValue());
        const int32_t np = (mode == NaturalPhase && u.leftRightMinimum) ? kNaturalPhaseLatency : 0;
        const int32_t lp = u.leftRightLinear ? processor->pathLatency(LinearPhasePath, rate) : 0;
        const int32_t placement = static_cast<int32_t>(s.stereoPlacement.typedValue());
        const bool midSide = placement == EQParameterSet::Mid || placement == EQParameterSet::Side;
        const PhaseConfigurations& configs = processor->phaseConfigs;
        if ((mode == LinearPhase || spectralActive) && configs.hasLinearPhase()) {
            // The detector meets the signal where the kernel's centre applies the gain.
            a = np + configs.kernelDelay();
            if (midSide) a += lp + ((mode == NaturalPhase && u.midSideMinimum) ? kNaturalPhaseLatency : 0);
        } else if (midSide) {
            // Without a kernel, a mid or side band still sits behind the left/right paths and
            // waits for them. A stereo band comes first and needs no delay.
            a = np + lp;
        }
        // The remainder up to the full latency. The detector meter's delay reads the already
        // delayed source, so its total is a + b.
        b = processor->latencySamples(rate) - a;
    }
    setAlignmentDelay(0, a);
    wave::Producer* source = delayInUse[0] ? static_cast<wave::Producer*>(alignmentDelays[0].get())
                                           : static_cast<wave::Producer*>(sideChainMixer.get());
    if (delayInUse[0]) alignmentDelays[0]->input = sideChainMixer.get();
    // The mixer combines its inputs into any block; only this delay reads it then.
    if (alignmentDelays[0]) alignmentDelays[0]->inputWritesRing = delayInUse[0];
    // Meter delays of 20 ms or less are left out: at 48 kHz the limit is 960 samples, so 500
    // connects the meters directly and 2000 uses the delays.
    if (b > 0 && b > static_cast<int32_t>(0.02 * rate)) {
        setAlignmentDelay(1, b);
        setAlignmentDelay(2, b);
        alignmentDelays[1]->input = source;
        alignmentDelays[2]->input = compander.get();
        detectorMeter->input = alignmentDelays[1].get();
        gainMeter->input = alignmentDelays[2].get();
    } else {
        setAlignmentDelay(1, 0);
        setAlignmentDelay(2, 0);
        detectorMeter->input = source;
        gainMeter->input = compander.get();
    }
    compander->input = source;
}

// Puts delay k into use with n samples, or out of use below 1. The line grows when it is too short
// and is not shrunk here; reserveDelays sets the exact size.
void TarnProcessor::Band::setAlignmentDelay(int32_t k, int32_t n) {
    // An unused delay stays allocated (out of the graph) for a later latency.
    std::unique_ptr<wave::DelayFilter>& d = alignmentDelays[k];
    delayInUse[k] = n >= 1;
    if (n < 1) {
        if (d) d->setActive(false);
        return;
    }
    if (!d) {
        d = std::make_unique<wave::DelayFilter>(processor->environment.get(), n, true);
        // Its readers (the next delay, the meters, the compander) only read.
        d->handsOnRing = true;
    }
    if (d->line.maxDelay < n) d->line.setMaxDelay(n);
    d->line.delay = n;
    // A delay in use still rests while the band is static; setFlags wakes it from delayInUse when
    // dynamics start.
    d->setActive(dynamicsActive);
}

// Turns the gain meter's scale with the sign of the range: 0 to 30 dB for a positive range, -30 to
// 0 dB otherwise. The detection mode changes with it, because the meter has to follow boosts in
// one case and cuts in the other.
void TarnProcessor::Band::setGainMeterRange(bool expansion) {
    gainMeter->detection.assign(static_cast<ILevelSource::Detection>(expansion ? 1 : 0));
    gainMeter->floor.assign(expansion ? 0.0f : -30.0f);
    gainMeter->ceiling.assign(expansion ? 30.0f : 0.0f);
}
