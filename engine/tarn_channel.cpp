#include <algorithm>
#include <cmath>

#include "engine/tarn_processor.h"

namespace {

constexpr float kRangeEpsilon = 1.1920929e-7f;
constexpr float kPlusThirtyDb = 31.622776f;

using Shape = AnalogFilterPrototype::Shape;

} // namespace

// ---- band chain ----

TarnProcessor::TarnChannel::BandChain::BandChain(TarnChannel* c, int32_t i) : channel(c), chainIndex(i) {
    bands.reserve(TarnProcessor::kBandCount);
}

bool TarnProcessor::TarnChannel::BandChain::isNeeded() const {
    if (!bands.empty() || keep) return true;
    const PathUsage u = channel->processor->pathUsage();
    if (u.leftRightMinimum || u.midSideMinimum || u.leftRightLinear || u.midSideLinear) return false;
    const int32_t mode = static_cast<int32_t>(channel->processor->processingMode.typedValue());
    if (mode == LinearPhase) return chainIndex == 1;
    if (mode == NaturalPhase) return chainIndex == 0;
    return false;
}

void TarnProcessor::TarnChannel::BandChain::connectBands() {
    wave::Producer* signal = input;
    for (int32_t b : bands) {
        DynamicEQFilter* f = channel->dynamicFilters[b].get();
        f->setInput(signal);
        signal = f;
    }
    output = signal;
}

void TarnProcessor::TarnChannel::BandChain::refreshDynamicFlag() {
    // Only a kernel recomputed from the compander's gain needs the flag; the
    // minimum-phase chains blend in their filters.
    dynamicFlag = false;
}

void TarnProcessor::TarnChannel::BandChain::connectSideChains() {
    TarnProcessor* p = channel->processor;
    const int32_t side = channel->side();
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
            acts = true;
        }
        channel->sideChainFilters[b]->input = source;
        Mixer& mixer = *p->tarnBands[b]->sideChainMixer;
        mixer.setInput(channel->index, channel->sideChainFilters[b].get());
        mixer.slot(channel->index).gain.assign(acts ? 1.0f : 0.0f);
    }
}

// ---- channel ----

TarnProcessor::TarnChannel::TarnChannel(TarnProcessor* p, int32_t i)
    : GenericPluginProcessor::Channel(p), processor(p), index(i) {
    wave::Environment* env = p->environment.get();
    const int32_t* codes = chl::speakerCodes(static_cast<chl::Layout>(p->channelLayout));
    speaker = codes ? codes[i] : chl::M;
    const int32_t count = p->channelCount;
    if (codes && (speaker & chl::kLeft) && i + 1 < count && (codes[i + 1] & chl::kRight))
        pairSide = 0;
    else if (codes && (speaker & chl::kRight) && i > 0 && (codes[i - 1] & chl::kLeft) && p->tarnChannels[i - 1]) {
        pairSide = 1;
        partner = p->tarnChannels[i - 1];
        partner->partner = this;
    }
    const int32_t azimuth = speaker & 0xFF;
    weight = (speaker & chl::kLfeBit) ? 0.0f : (azimuth >= 60 && azimuth <= 120 ? 1.41f : 1.0f);
    p->channelWeightSum += weight;

    // Solo filters.
    soloPreFilter = std::make_unique<EQFilter>(env, 8, EQFilter::kContinuousSlope);
    soloPreFilter->shape.assign(AnalogFilterPrototype::BandPass);
    soloPreFilter->slope.assign(8.0f);
    soloFilter = std::make_unique<EQFilter>(env, 8, EQFilter::kContinuousSlope);
    soloFilter->input = soloPreFilter.get();
    soloPreFilter->input = &mainInput;

    outputVolume = std::make_unique<VolumeFilter>(env);
    autoGainVolume = std::make_unique<VolumeFilter>(env);
    soloVolume = std::make_unique<VolumeFilter>(env);

    const int32_t s = side();
    if (s == 0) {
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
    p->soloMixer->slot(index).gain.parameter().setRange(0.0f, kPlusThirtyDb);
    p->soloMixer->slot(index).gain.parameter().setTarget(0.0f, 0.0f);
    p->soloMixer->setInput(index, soloFilter.get());
    soloVolume->input = soloFilter.get();
    soloVolume->gain.source = p->soloLimiter.get();

    channelMixer = std::make_unique<Mixer>(env, 3);
    channelMixer->slot(1).gain.parameter().setRange(0.0f, kPlusThirtyDb);
    updateSoloGain();

    // Character path.
    characterRouter = std::make_unique<Router>(env);
    emphasis = std::make_unique<EQFilter>(env, 1, 0);
    deEmphasis = std::make_unique<EQFilter>(env, 1, 0);
    warmLowCut = std::make_unique<EQFilter>(env, 1, 0);
    for (EQFilter* f : {emphasis.get(), deEmphasis.get()}) {
        f->shape.assign(AnalogFilterPrototype::LowShelf);
        f->slope.assign(0.0f);
        f->frequency.parameter().setTarget(7.643856f, 0.0f);
    }
    emphasis->gain.parameter().setTarget(6.0f, 0.0f);
    deEmphasis->gain.parameter().setTarget(-6.0f, 0.0f);
    warmLowCut->shape.assign(AnalogFilterPrototype::LowCut);
    warmLowCut->slope.assign(0.0f);
    warmLowCut->frequency.parameter().setTarget(2.321928f, 0.0f);
    noise = std::make_unique<NoiseFilter>(env);
    noise->holdMs.assign(10.0f);
    noise->rangeDb.assign(180.0f);
    noise->ratio.assign(2.0f);
    noise->releaseSeconds.assign(0.25f);
    noise->level.parameter().setTarget(1e-5f, 0.0f);
    clipper = std::make_unique<FunctionTableClipper>(p->iirStyle.get());
    clipper->prepareConverterStyle(p->firStyle.get());
    clipper->style = &FunctionTableClipper::firstStyle;
    clipper->drive.parameter().setTarget(0.15f, 0.0f);
    noise->input = emphasis.get();
    clipper->input = noise.get();
    deEmphasis->input = clipper.get();
    warmLowCut->input = deEmphasis.get();
    characterRouter->entries[1]->source = warmLowCut.get();
    autoGainVolume->input = characterRouter.get();

    // Output stage.
    wave::Producer* mixed = channelMixer.get();
    if (s >= 0) {
        MidSideConverter* encoder = midSideConverter(5);
        encoder->inputs[static_cast<size_t>(s)] = channelMixer.get();
        mixed = encoder->output(s);
    }
    outputVolume->input = mixed;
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
        dynamicFilters[b]->enabled.assign(false);
        dynamicFilters[b]->updateGainRange();
        dynamicFilters[b]->setInput(&mainInput);
        auto sc = std::make_unique<EQFilter>(env, 2, EQFilter::kContinuousSlope);
        sc->gain.parameter().setTarget(0.0f, 0.0f);
        sc->slope.assign(1.0f);
        sc->coefficientCalculation.assign(EQFilter::BilinearCorrected);
        sc->input = &mainInput;
        sc->enabled.assign(false);
        sideChainFilters[b] = std::move(sc);
    }
    for (int k = 0; k < 4; ++k) chains[k] = std::make_unique<BandChain>(this, k);
    if (s >= 0) midSideConverter(2)->inputs[static_cast<size_t>(s)] = &mainInput;
    updatePlan();

    autoGainVolume->gain.parameter().setRange(0.031622775f, kPlusThirtyDb);
    autoGainVolume->gain.parameter().minRampMs.assign(10.0f);
    channelMixer->setInput(0, autoGainVolume.get());
    channelMixer->setInput(1, &mainInput);
    channelMixer->setInput(2, &mainInput);
    channelMixer->slot(2).gain.parameter().setTarget(0.0f, 0.0f);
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
    const size_t slot = static_cast<size_t>(2 * TarnProcessor::kBandCount + index);
    if (slot < p->levelSources.size()) p->levelSources[slot] = outputMeter.get();
    p->analyzerBuffer->measurements[1]->inputs[static_cast<size_t>(index)] = output;

    updateMidSideAndDelay();
}

TarnProcessor::TarnChannel::~TarnChannel() {
    const size_t slot = static_cast<size_t>(2 * TarnProcessor::kBandCount + index);
    if (slot < processor->levelSources.size() && processor->levelSources[slot] == outputMeter.get())
        processor->levelSources[slot] = nullptr;
    if (partner && partner->partner == this) partner->partner = nullptr;
}

int32_t TarnProcessor::TarnChannel::side() const { return pairSide; }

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

void TarnProcessor::TarnChannel::updatePlan() {
    TarnProcessor* p = processor;
    const PathUsage u = p->pathUsage();
    const bool none = !(u.leftRightMinimum || u.midSideMinimum || u.leftRightLinear || u.midSideLinear);
    const int32_t mode = static_cast<int32_t>(p->processingMode.typedValue());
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
            target = (ms || !lrLin) ? 3 : 1;
            linear = true;
        } else {
            target = (ms || !lrMin) ? 2 : 0;
            linear = false;
        }
        if (!s.used.typedValue()) {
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
    const bool msUsed = s >= 0 && (u.midSideMinimum || u.midSideLinear);
    for (int32_t k = 0; k < 4; ++k) {
        BandChain& chain = *chains[k];
        if (k == 2 && msUsed) {
            MidSideConverter* c0 = midSideConverter(0);
            c0->inputs[static_cast<size_t>(s)] = signal;
            signal = c0->output(s);
        }
        if (chain.isNeeded()) {
            chain.precedingLatency = 0;
            chain.input = signal;
            chain.connectBands();
            signal = chain.output;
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
        if (alignmentDelays[2]) {
            alignmentDelays[2]->input = source;
            source = alignmentDelays[2].get();
        }
        if (auditionMS && s >= 0) {
            const int32_t placement = static_cast<int32_t>(p->bands[auditionBand].stereoPlacement.typedValue());
            const bool addressed =
                (s == 0 && placement == EQParameterSet::Mid) || (s == 1 && placement == EQParameterSet::Side);
            MidSideConverter* c4 = midSideConverter(4);
            c4->inputs[static_cast<size_t>(s)] = addressed ? source : p->silence.get();
            source = c4->output(s);
        }
        channelMixer->setInput(2, source);
    }
    if (soloBand >= 0 && soloMS && s >= 0) {
        MidSideConverter* from =
            s == 0 ? delayedInputConverter.get() : (partner ? partner->delayedInputConverter.get() : nullptr);
        soloPreFilter->input = from ? from->output(s) : midSideConverter(2)->output(s);
        MidSideConverter* c3 = midSideConverter(3);
        c3->inputs[static_cast<size_t>(s)] = soloVolume.get();
        channelMixer->setInput(1, c3->output(s));
    } else {
        soloPreFilter->input = alignmentDelays[0] ? static_cast<wave::Producer*>(alignmentDelays[0].get())
                                                  : static_cast<wave::Producer*>(&mainInput);
        channelMixer->setInput(1, soloVolume.get());
    }
}

void TarnProcessor::TarnChannel::updateMidSideAndDelay() {
    const int32_t latency = processor->currentLatency();
    wave::Environment* env = processor->environment.get();
    const int32_t s = side();
    if (latency < 1) {
        for (auto& d : alignmentDelays) d.reset();
        delayedInputConverter.reset();
    } else {
        for (auto& d : alignmentDelays) {
            if (!d) d = std::make_unique<wave::DelayFilter>(env, latency);
            if (d->line.maxDelay < latency) d->line.setMaxDelay(latency);
            d->line.delay = latency;
        }
        if (s == 0 && !delayedInputConverter) {
            delayedInputConverter = std::make_unique<MidSideConverter>(env);
            delayedInputConverter->conversion.assign(MidSideConverter::ToMidSide);
        }
        alignmentDelays[1]->input = &connectedSideChainInput;
        alignmentDelays[0]->input = &mainInput;
        alignmentDelays[0]->setPosition(2);
    }
    updatePlan();
    auto& taps = processor->analyzerBuffer->measurements;
    taps[0]->inputs[static_cast<size_t>(index)] = alignmentDelays[0]
                                                      ? static_cast<wave::Producer*>(alignmentDelays[0].get())
                                                      : static_cast<wave::Producer*>(&mainInput);
    taps[2]->inputs[static_cast<size_t>(index)] = alignmentDelays[1]
                                                      ? static_cast<wave::Producer*>(alignmentDelays[1].get())
                                                      : static_cast<wave::Producer*>(&connectedSideChainInput);
    if (s >= 0) {
        MidSideConverter* delayed =
            s == 0 ? delayedInputConverter.get() : (partner ? partner->delayedInputConverter.get() : nullptr);
        if (delayed) delayed->inputs[static_cast<size_t>(s)] = alignmentDelays[0].get();
        midSideConverter(2)->inputs[static_cast<size_t>(s)] = &mainInput;
    }
}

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
        soloFrequency = std::log2(std::max(shape <= 2 ? hi : lo, 1.0f));
    }
    soloFilter->frequency.assign(soloFrequency);
    const bool pre = shape == AnalogFilterPrototype::Bell || shape == AnalogFilterPrototype::Notch;
    soloPreFilter->enabled.assign(pre);
    float soloQ;
    if (pre) {
        soloPreFilter->frequency.assign(frequency);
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
        if (s.shapeCode() == AnalogFilterPrototype::Bell)
            level = std::max(std::pow(10.0f, s.gain.typedValue() / 20.0f), 1.0f);
        level *= std::pow(10.0f, p->soloGain.typedValue() / 20.0f);
    }
    Mixer::Slot& mixerSlot = p->soloMixer->slot(index);
    if (soloBand >= 0 && bandActsOnChannel(soloBand)) {
        mixerSlot.gain.assign(level);
        soloVolume->gain.source = p->soloLimiter.get();
    } else {
        mixerSlot.gain.assign(0.0f);
        soloVolume->gain.source = &soloVolume->gain.own;
        soloVolume->gain.assign(0.0f);
    }
    channelMixer->slot(1).gain.assign(level);
}
