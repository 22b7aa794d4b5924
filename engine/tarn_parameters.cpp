/*
 * Sets up the equalizer's parameters and derives from their current values which processing paths
 * the bands need and how much latency those cost. Constructors only register and name the
 * parameters; ranges, defaults and display mappings arrive later through setupGlobalParameters,
 * which runs the setup of every set, so the queries give meaningful answers only after it.
 * latencySamples joins pathUsage, pathLatency and saturationLatency into one figure.
 * affectsLatency lists the inputs of that same chain and has to change together with it.
 */
#include "engine/tarn_parameters.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/level_mapping.h"
#include "dsp/filters/eq_filter.h"
#include "engine/band_mappings.h"
#include "engine/tarn_help_texts.h"
#include "framework/parameter_units.h"

namespace {

// Names count from one while indices count from zero: band 0 is "Band 1". The band sets and the
// extension sets both build their names here, which keeps the two in step.
std::string bandName(int32_t band) { return "Band " + std::to_string(band + 1); }

// A failed check of constant set-up data is reported and survived: the
// plug-in still works with the value it got.
void releaseAssert(bool condition) {
    if (!condition) std::fputs("release_assert failed\n", stderr);
}

// The limits are list positions, but the default is a raw value. The two differ for Shape and
// Speakers, whose raw values are codes looked up through a table, so their defaults are passed as
// codes and not as positions.
template <typename T>
void setupIndexed(IndexedPluginParameter<T>& p, int32_t minimum, int32_t maximum, int32_t defaultRaw,
                  const std::string& names, bool automatable) {
    p.setRange(minimum, maximum, defaultRaw);
    p.currentRaw.store(defaultRaw, std::memory_order_relaxed);
    // An empty list means the parameter has no value texts, as with the analyzer's external
    // spectrum, whose range is far too large for a list.
    if (!names.empty()) p.setValueNames(names);
    p.automatable = automatable ? 1 : 0;
}

// The two texts are comma-separated with the text for 0 first, so "Unused,Used" reads Used at 1.
void setupBool(BoolParameter& p, int32_t defaultValue, const char* names, bool automatable) {
    setupIndexed(p, 0, 1, defaultValue, names, automatable);
}

// Unlike setupIndexed this leaves the automatable flag alone. A float that must not be automated
// needs the flag cleared after the call, as Solo Gain does.
void setupFloat(FloatPluginParameter& p, float minimum, float maximum, float defaultValue,
                const FloatPluginParameterUnit* unit = nullptr) {
    p.setRange(minimum, maximum, defaultValue);
    p.storeValue(defaultValue);
    if (unit) p.setUnit(unit);
}

// The rate as a multiple of 48 kHz: 1 / 48000.
constexpr float kPer48kHz = 2.0833333e-5f;
// Kaiser length factor of the Linear Phase saturation's converter at 70 dB
// stopband attenuation: (70 - 7.95) x 0.1392757660167131.
constexpr double kSaturationTapFactor = 8.642061281337048;

// log2 of 10 Hz, 1 kHz, 20 kHz and 30 kHz.
constexpr float kLog2Of10Hz = 3.321928f;
constexpr float kLog2Of1kHz = 9.965784f;
constexpr float kLog2Of20kHz = 14.287712f;
constexpr float kLog2Of30kHz = 14.872674f;

// Walks the same order table that the Speakers parameter uses as its raw table, so text i and code
// i describe the same set. The comma separates entries, so a label containing one would shift all
// later texts.
std::string speakerSetNames() {
    std::string names;
    for (int i = 0; i < chl::kOfferedSpeakerSetCount; ++i) {
        if (i) names += ',';
        names += chl::speakerSetLabel(chl::kSpeakerSetListOrder[i]);
    }
    return names;
}

} // namespace

// ---- band set

const int32_t EQParameterSet::kShapeCodes[10] = {AnalogFilterPrototype::Bell,     AnalogFilterPrototype::LowShelf,
                                                 AnalogFilterPrototype::LowCut,   AnalogFilterPrototype::HighShelf,
                                                 AnalogFilterPrototype::HighCut,  AnalogFilterPrototype::Notch,
                                                 AnalogFilterPrototype::BandPass, AnalogFilterPrototype::TiltShelf,
                                                 AnalogFilterPrototype::FlatTilt, AnalogFilterPrototype::AllPass};

// The raw value is read directly and only tested against zero: an enabled band reports 7, a
// disabled one 8.
int32_t EQParameterSet::BandEnabledParameter::hostValueInfoCode() const {
    return currentRaw.load(std::memory_order_relaxed) != 0 ? 7 : 8;
}

// The cases are raw shape codes, not list positions: the list ends at position 9, so case 10 could
// never match a position. Shapes without a case of their own report 1.
int32_t EQParameterSet::ShapeParameter::hostValueInfoCode() const {
    switch (currentRaw.load(std::memory_order_relaxed)) {
        case 0:
            return 3;
        case 1:
            return 2;
        case 3:
            return 5;
        case 4:
            return 4;
        case 10:
            return 6;
        default:
            return 1;
    }
}

// Members are constructed in the order the class declares them, whatever the order of this list,
// and each registers itself as it is constructed. The declaration therefore fixes the ids. The
// name is ready for use here because the base class is initialized first.
EQParameterSet::EQParameterSet(GenericPluginBase* owner, int32_t band)
    : PluginParameterSet(owner, bandName(band)),
      used(this, name + " Used"),
      enabled(this, name + " Enabled"),
      frequency(this, name + " Frequency"),
      gain(this, name + " Gain"),
      q(this, name + " Q"),
      shape(this, name + " Shape"),
      slope(this, name + " Slope"),
      stereoPlacement(this, name + " Stereo Placement"),
      speakers(this, name + " Speakers"),
      dynamicRange(this, name + " Dynamic Range"),
      dynamicsEnabled(this, name + " Dynamics Enabled"),
      dynamicsAuto(this, name + " Dynamics Auto"),
      threshold(this, name + " Threshold"),
      attack(this, name + " Attack"),
      release(this, name + " Release"),
      externalSideChain(this, name + " External Side Chain"),
      sideChainFiltering(this, name + " Side Chain Filtering"),
      sideChainLowFrequency(this, name + " Side Chain Low Frequency"),
      sideChainHighFrequency(this, name + " Side Chain High Frequency"),
      sideChainAudition(this, name + " Side Chain Audition"),
      spectralEnabled(this, name + " Spectral Enabled"),
      spectralDensity(this, name + " Spectral Density"),
      solo(this, name + " Solo"),
      bandIndex(band) {}

EQParameterSet::~EQParameterSet() = default;

void EQParameterSet::setupParameters() {
    const ParameterUnits& units = parameterUnits();
    setupBool(used, 0, "Unused,Used", true);
    setupBool(enabled, 1, "Disabled,Enabled", true);
    // Frequencies are held as log2 of Hz, so a step of 1.0 is an octave: the default 9.965784 is 1
    // kHz and 10.965784 is 2 kHz.
    setupFloat(frequency, kLog2Of10Hz, kLog2Of30kHz, kLog2Of1kHz, &units.exponentialFrequency);
    setupFloat(gain, -30.0f, 30.0f, 0.0f, &units.decibels);

    // The stored value is a position from 0 to 1. The two curves translate between it and the real
    // Q and must stay inverses, or a typed Q would come back as a different one.
    setupFloat(q, 0.0f, 1.0f, 0.5f);
    q.display.valueCurve = qWarp;
    q.display.valueCurveInverse = qUnwarp;
    q.display.format = "*3f";
    q.display.prefix.assign("Q:");

    setupIndexed(shape, 0, 9, AnalogFilterPrototype::Bell,
                 "Bell,Low Shelf,Low Cut,High Shelf,High Cut,Notch,Band Pass,Tilt Shelf,Flat Tilt,All Pass", true);
    // Position i of the texts above becomes code kShapeCodes[i]. The texts, the maximum of 9, the
    // table and its count of 10 have to change together.
    shape.rawTable = kShapeCodes;
    shape.rawTableCount = 10;
    shape.rawTableFirstIndex = 0;

    // Stored 0..10; the typed view is order units (-1..9), shown in dB/oct.
    setupFloat(slope, 0.0f, 10.0f, 2.0f);
    // The stored range 0 to 10 is shifted down by one for the typed view, so the default of 2
    // stands for order 1 and a stored 0 for order -1.
    slope.setDisplayRange(-1.0f, 9.0f);
    slope.display.plainCurve = slopeParameterToDbPerOctave;
    slope.display.plainCurveInverse = slopeToParameterValue;
    slope.display.customFormatter = formatSlopeParameterText;
    slope.display.formatterUnitText = kSlopeUnitText;

    setupIndexed(stereoPlacement, 0, 4, Stereo, "Left,Right,Stereo,Mid,Side", true);

    setupIndexed(speakers, 0, chl::kOfferedSpeakerSetCount - 1, chl::AllExceptLfe, speakerSetNames(), true);
    speakers.rawTable = chl::kSpeakerSetListOrder;
    speakers.rawTableCount = chl::kOfferedSpeakerSetCount;
    speakers.rawTableFirstIndex = 0;

    // The default of 0 dB keeps a new band static even though Dynamics Enabled starts at 1,
    // because pathUsage looks at the size of this range.
    setupFloat(dynamicRange, -30.0f, 30.0f, 0.0f, &units.decibels);
    setupBool(dynamicsEnabled, 1, "Dynamics Disabled,Dynamics Enabled", true);
    // The texts follow what the processor does with the value: 1 is automatic.
    setupBool(dynamicsAuto, 1, "Dynamics Manual,Dynamics Auto", true);

    // Stored as a warped slider position, typed and shown in dB (-90..0).
    const float thresholdDefault = thresholdUnwarp(0.7777778f);
    // The default is worked out through the inverse curve instead of being written as a constant,
    // so it follows changes of the curve. The check catches a curve whose result leaves the stored
    // range of 0 to 1.
    releaseAssert(thresholdDefault >= 0.0f && thresholdDefault <= 1.0f);
    setupFloat(threshold, 0.0f, 1.0f, thresholdDefault);
    threshold.display.valueCurve = thresholdWarp;
    threshold.display.valueCurveInverse = thresholdUnwarp;
    // The default's 0.7777778 is 7/9 of this 90 dB span: -90 + 70 = -20 dB.
    threshold.setDisplayRange(-90.0f, 0.0f);
    threshold.display.customFormatter = formatThresholdText;
    threshold.display.formatterUnitText = kThresholdUnitText;

    setupFloat(attack, 0.0f, 100.0f, 50.0f, &units.percent);
    setupFloat(release, 0.0f, 100.0f, 50.0f, &units.percent);
    setupBool(externalSideChain, 0, "Off,On", true);
    setupIndexed(sideChainFiltering, 0, 1, BandFiltering, "Band,Free", true);
    // The side-chain limits end at 20 kHz, lower than the 30 kHz of the band frequency. By default
    // they sit at the two ends of their range, so the full span is covered.
    setupFloat(sideChainLowFrequency, kLog2Of10Hz, kLog2Of20kHz, kLog2Of10Hz, &units.exponentialFrequency);
    setupFloat(sideChainHighFrequency, kLog2Of10Hz, kLog2Of20kHz, kLog2Of20kHz, &units.exponentialFrequency);
    setupBool(sideChainAudition, 0, "Disabled,Enabled", false);
    setupBool(spectralEnabled, 0, "Disabled,Enabled", false);
    setupFloat(spectralDensity, 0.0f, 100.0f, 50.0f, &units.percent);
    setupBool(solo, 0, "Disabled,Enabled", false);
}

EQParameterSetArray::EQParameterSetArray(GenericPluginBase* owner) {
    // Reserved first, so that a failing construction leaves nothing unowned.
    sets.reserve(kBandCount);
    // Each set registers its 23 parameters while it is built, so bands must be built in ascending
    // order to get consecutive blocks of ids. affectsLatency finds a band by dividing by that
    // block size.
    for (int32_t b = 0; b < kBandCount; ++b) sets.push_back(std::make_unique<EQParameterSet>(owner, b));
}

// ---- extension set

EQParameterSetExtension::EQParameterSetExtension(GenericPluginBase* owner, int32_t band)
    : PluginParameterSet(owner, bandName(band)), spectralTilt(this, name + " Spectral Tilt") {}

EQParameterSetExtension::~EQParameterSetExtension() = default;

void EQParameterSetExtension::setupParameters() { setupBool(spectralTilt, 0, "Off,On", true); }

EQParameterSetExtensionArray::EQParameterSetExtensionArray(GenericPluginBase* owner) {
    sets.reserve(EQParameterSetArray::kBandCount);
    for (int32_t b = 0; b < EQParameterSetArray::kBandCount; ++b)
        sets.push_back(std::make_unique<EQParameterSetExtension>(owner, b));
}

// ---- analyzer set

AnalyzerParameterSet::AnalyzerParameterSet(GenericPluginBase* owner)
    : PluginParameterSet(owner, "Analyzer"),
      showPreProcessing(this, "Analyzer Show Pre-Processing"),
      showPostProcessing(this, "Analyzer Show Post-Processing"),
      showExternalSpectrum(this, "Analyzer Show External Spectrum"),
      externalSpectrum(this, "Analyzer External Spectrum"),
      range(this, "Analyzer Range"),
      resolution(this, "Analyzer Resolution"),
      speed(this, "Analyzer Speed"),
      tilt(this, "Analyzer Tilt"),
      freeze(this, "Analyzer Freeze"),
      showCollisions(this, "Analyzer Show Collisions"),
      spectrumGrab(this, "Spectrum Grab") {}

AnalyzerParameterSet::~AnalyzerParameterSet() = default;

void AnalyzerParameterSet::setupParameters() {
    setupBool(showPreProcessing, 1, "Disabled,Enabled", false);
    setupBool(showPostProcessing, 1, "Disabled,Enabled", false);
    setupBool(showExternalSpectrum, 0, "Disabled,Enabled", false);
    // The range starts at -1 so that "no other instance" has a value of its own, distinct from
    // instance 0.
    setupIndexed(externalSpectrum, -1, 65536, -1, "", false);
    setupIndexed(range, 0, 2, Range90dB, "60 dB,90 dB,120 dB", false);
    setupIndexed(resolution, 0, 3, ResolutionHigh, "Low,Medium,High,Maximum", false);
    setupIndexed(speed, 0, 4, Medium, "Very Slow,Slow,Medium,Fast,Very Fast", false);
    setupIndexed(tilt, 0, 4, Tilt4_5, "0 dB/oct,1.5 dB/oct,3 dB/oct,4.5 dB/oct,6 dB/oct", false);
    setupBool(freeze, 0, "Off,On", false);
    setupBool(showCollisions, 1, "Disabled,Enabled", false);
    setupBool(spectrumGrab, 1, "Disabled,Enabled", false);
}

// ---- the registry

const int32_t TarnParameters::kLinearPhaseLengths[5] = {4096, 8192, 16384, 32768, 131072};

// Registration follows the member declarations here too: the bands come first, then the global
// parameters and the analyzer, and the band extensions last.
TarnParameters::TarnParameters(GenericPluginBase* owner)
    : description(*owner),
      bands(owner),
      processingMode(owner, "Processing Mode"),
      processingResolution(owner, "Processing Resolution"),
      character(owner, "Character"),
      gainScale(owner, "Gain Scale"),
      outputLevel(owner, "Output Level"),
      outputPan(owner, "Output Pan"),
      outputPanMode(owner, "Output Pan Mode"),
      bypass(owner, "Bypass"),
      outputInvertPhase(owner, "Output Invert Phase"),
      autoGain(owner, "Auto Gain"),
      analyzer(owner),
      displayRange(owner, "Display Range"),
      receiveMidi(owner, "Receive Midi"),
      soloGain(owner, "Solo Gain"),
      bandExtensions(owner) {
    owner->audioSourceCount = 3;
    owner->levelSourcesPerChannel = 1;
    // Per band a dynamic-gain meter and a detector meter; the channels'
    // output meters follow, the first of them is the host's output meter.
    owner->globalLevelSourceCount = 2 * kBandCount;
    // With 24 bands the meters 0 to 47 belong to the bands, so the first output meter has index
    // 48. A different number of meters per band changes this index and the count above together.
    owner->hostMeters[2] = 2 * kBandCount;
    // The owner keeps plain pointers to these two members, so this object must stay in place and
    // live as long as the owner uses them.
    owner->midiStateParameter = &receiveMidi;
    owner->bypassParameter = &bypass;
}

TarnParameters::~TarnParameters() = default;

void TarnParameters::setupGlobalParameters(bool withHelpTexts) {
    for (auto& set : bands.sets) set->setupParameters();

    setupIndexed(processingMode, 0, 2, ZeroLatency, "Zero Latency,Natural Phase,Linear Phase", true);
    // The position is used as an index into kLinearPhaseLengths. A new entry needs a table value
    // and a wider clamp in pathLatency, and its place relative to High decides whether pathUsage
    // allows spectral bands.
    setupIndexed(processingResolution, 0, 4, Medium, "Low,Medium,High,Very High,Maximum", true);
    setupIndexed(character, 0, 2, Clean, "Clean,Subtle,Warm", true);

    // The unit first, then the explicit pattern: "100.0%".
    setupFloat(gainScale, 0.0f, 2.0f, 1.0f, &parameterUnits().percent);
    gainScale.display.format = "*3f";
    gainScale.display.plainCurve = percentFromValue;
    gainScale.display.plainCurveInverse = percentToValue;

    // Stored as a fader position, typed as a gain factor, shown in dB.
    setupFloat(outputLevel, -1.0f, 1.0f, 0.0f, &parameterUnits().decibels);
    outputLevel.display.valueCurve = outputLevelWarp;
    outputLevel.display.valueCurveInverse = outputLevelUnwarp;
    outputLevel.display.plainCurve = gainToDecibels;
    outputLevel.display.plainCurveInverse = decibelsToGain;

    setupFloat(outputPan, -1.0f, 1.0f, 0.0f);
    // Matches the default that Output Pan Mode gets on the next line. Values are written here
    // without notification, so nothing else would bring the two into agreement.
    outputPan.midSide = LeftRight;
    setupIndexed(outputPanMode, 0, 1, LeftRight, "Left/Right,Mid/Side", true);
    setupBool(bypass, 0, "Not Bypassed,Bypassed", true);
    setupBool(outputInvertPhase, 0, "Normal,Inverted", true);
    setupBool(autoGain, 0, "Off,On", true);
    setupIndexed(receiveMidi, 0, 1, GenericPluginBase::MidiEnabled, "Enabled,Disabled", true);

    // Changing these rebuilds the processing paths and the latency.
    processingMode.automatable = 0;
    processingResolution.automatable = 0;
    character.automatable = 0;

    setupFloat(soloGain, -20.0f, 20.0f, 0.0f);
    soloGain.automatable = 0;

    analyzer.setupParameters();
    setupIndexed(displayRange, 0, 3, Display12dB, "3 dB,6 dB,12 dB,30 dB", false);
    for (auto& set : bandExtensions.sets) set->setupParameters();
    if (withHelpTexts) assignHelpTexts(*this);
}

void TarnParameters::followOutputPanMode() { outputPan.midSide = outputPanMode.value() >= 1.0f ? MidSide : LeftRight; }

// ---- queries

int32_t TarnParameters::pathLatency(int32_t kind, double sampleRate) const {
    // The natural-phase delay is a fixed number of samples at every rate and resolution. Kinds
    // other than natural and linear phase add no delay.
    if (kind == NaturalPhasePath) return kNaturalPhaseLatency;
    if (kind != LinearPhasePath) return 0;
    // The kernel grows with the rate in powers of two of 48 kHz. Rates beyond
    // any hardware's (about 49 MHz) are held so that the sums cannot overflow.
    const float r = static_cast<float>(sampleRate) * kPer48kHz;
    int32_t q = 1;
    // A zero, negative or NaN rate fails the test and keeps the multiple at 1. The cap of 1024
    // also limits the doubling loop below.
    if (r > 0.0f) q = static_cast<int32_t>(std::round(r < 1024.0f ? r : 1024.0f));
    if (q < 1) q = 1;
    // Finds the smallest power of two that is not below the rounded multiple: 44.1 kHz gives 0.92,
    // rounded to 1, so 1; 96 kHz gives 2; 144 kHz gives 3 and therefore 4.
    int32_t p = 1;
    while (p < q) p <<= 1;
    int32_t resolution = resolutionIndex();
    // Keeps the index inside the table of five lengths, whatever the parameter holds.
    resolution = resolution < 0 ? 0 : (resolution > 4 ? 4 : resolution);
    // Half the scaled kernel plus 1024 samples per rate multiple. Medium at 48 kHz gives 1024 +
    // 8192 / 2 = 5120 samples; at 96 kHz it gives 10240, which is the same time.
    return p * 1024 + (p * kLinearPhaseLengths[resolution]) / 2;
}

// Collects the needs of all used bands first and places the Stereo bands at the end, because they
// can share a path that another band already requires.
TarnParameters::PathUsage TarnParameters::pathUsage() const {
    PathUsage u{0, 0, 0, 0};
    const int32_t mode = modeIndex();
    const bool resolutionAllowsSpectral = resolutionIndex() <= High;
    bool stereoTouch = false;
    bool midSideTouch = false;
    int stereoMinimum = 0;
    for (const auto& band : bands.sets) {
        // Only Used counts here, not Enabled: a bypassed band keeps its paths, so switching it on
        // or off leaves the latency unchanged.
        if (band->used.value() < 1.0f) continue;
        const bool spectral = isGainShape(band->shapeCode()) && band->spectralEnabled.value() >= 1.0f;
        // A spectral band claims the linear path even while its dynamic range is 0 and it still
        // runs in a minimum-phase path. When the range then leaves 0, the linear path is already
        // counted, so in Zero Latency mode the latency does not jump.
        const bool touchesLinear = mode == LinearPhase || (spectral && resolutionAllowsSpectral);
        // True only when the band is really processed in the linear path; this implies
        // touchesLinear. A static spectral band outside Linear Phase mode has touchesLinear
        // without this, and so needs paths of both kinds.
        const bool linear =
            mode == LinearPhase ||
            (spectral && std::fabs(band->dynamicRange.value()) > kStaticRangeDb && resolutionAllowsSpectral);
        switch (static_cast<int32_t>(band->stereoPlacement.value())) {
            case EQParameterSet::Stereo:
                stereoTouch = stereoTouch || touchesLinear || linear;
                if (!linear) ++stereoMinimum;
                break;
            case EQParameterSet::Mid:
            case EQParameterSet::Side:
                midSideTouch = midSideTouch || touchesLinear;
                if (!linear) u.midSideMinimum = 1;
                break;
            default: // Left or Right
                if (touchesLinear) u.leftRightLinear = 1;
                if (!linear) u.leftRightMinimum = 1;
                break;
        }
    }
    u.midSideLinear = midSideTouch ? 1 : 0;
    // Stereo bands join whichever minimum-phase path exists, else left/right;
    // and the mid/side linear path when it exists, else the left/right one.
    if (stereoMinimum > 0 && !u.leftRightMinimum && !u.midSideMinimum) u.leftRightMinimum = 1;
    // With a Stereo and a Mid band in Linear Phase mode, the Stereo band joins the mid/side path
    // and a single linear path results. With a Left and a Mid band two are needed.
    if (!u.midSideLinear && stereoTouch) u.leftRightLinear = 1;
    return u;
}

// The delays of the used paths add up. In Linear Phase mode at 48 kHz and Medium, a Left and a Mid
// band cost 2 x 5120 = 10240 samples. In Natural Phase mode a static spectral Stereo band costs
// 5120 + 320 = 5440.
int32_t TarnParameters::latencySamples(double sampleRate) const {
    const PathUsage u = pathUsage();
    const int32_t m = u.leftRightMinimum + u.midSideMinimum;
    const int32_t n = u.leftRightLinear + u.midSideLinear;
    const int32_t linearLatency = pathLatency(LinearPhasePath, sampleRate);
    const int32_t mode = modeIndex();

    int32_t latency;
    // Without these two cases, adding the first band or removing the last would change the latency
    // in the natural and linear modes. In Zero Latency mode an empty set gives 0 through the
    // general formula.
    if (mode == NaturalPhase && m + n == 0)
        latency = kNaturalPhaseLatency; // one natural-phase path even without bands
    else if (mode == LinearPhase && m + n == 0)
        latency = linearLatency;
    else
        latency = n * linearLatency + (mode == NaturalPhase ? m * kNaturalPhaseLatency : 0);

    if (static_cast<int32_t>(character.value()) == Clean) return latency;
    return latency + saturationLatency(sampleRate);
}

bool TarnParameters::affectsLatency(int32_t index) const {
    if (index == -1 || index == processingMode.index || index == processingResolution.index || index == character.index)
        return true;
    // What pathUsage reads of a band.
    const auto reads = [index](const EQParameterSet& band) {
        // Has to name exactly the band parameters that pathUsage loads. One left out here would
        // change the latency without its being recomputed.
        return index == band.used.index || index == band.stereoPlacement.index || index == band.dynamicRange.index ||
               index == band.shape.index || index == band.spectralEnabled.index;
    };
    // The band sets follow each other in blocks of their size: look at the
    // one block the index falls in, which no other band's ids share.
    if (!bands.sets.empty()) {
        // Id 30 gives offset 30, so band 1 and its eighth parameter, Stereo Placement, which
        // counts; id 25 is that band's Frequency, which does not. Ids before the first band give a
        // negative offset and are rejected by the test below.
        const int32_t offset = index - bands.sets.front()->used.index;
        const size_t b = static_cast<size_t>(offset / EQParameterSet::kParameterCount);
        if (offset >= 0 && b < bands.sets.size()) {
            const EQParameterSet& band = *bands.sets[b];
            // Confirms that the id really lies within the computed band, so the shortcut is
            // trusted only when the ids do form such blocks.
            if (band.used.index <= index && index <= band.solo.index) return reads(band);
        }
    }
    // Ids outside the blocks end up here, such as those of the analyzer or Spectral Tilt; with the
    // ids in their blocks no band matches them.
    for (const auto& band : bands.sets)
        if (reads(*band)) return true;
    return false;
}

int32_t TarnParameters::saturationLatency(double sampleRate) const {
    // The oversampled saturation's filters.
    if (modeIndex() == LinearPhase) {
        const float rate = static_cast<float>(sampleRate);
        // The share of the rate that lies above 40 kHz sets the filter length. The floor of 0.09
        // keeps low rates from asking for endless filters; written as a negated test, it also
        // catches NaN.
        float t = (rate - 40000.0f) / rate;
        if (!(t >= 0.09f)) t = 0.09f;
        // The cast cuts toward zero. At 48 kHz t is 0.1667, so j is -51, k is 53 / 4 = 13 and the
        // result 26 samples. At the floor of 0.09 j is -96, which gives the largest result, 48.
        const int64_t j = static_cast<int64_t>(-kSaturationTapFactor / static_cast<double>(t));
        const int64_t k = (2 - j) / 4;
        return static_cast<int32_t>(2 * k);
    }
    // Holds the rate in a range that converts to an integer without overflow; negative rates and
    // NaN become 0.
    const double held = sampleRate > 1.0e9 ? 1.0e9 : (sampleRate >= 0.0 ? sampleRate : 0.0);
    // Twice the whole-number rate is compared, so 768 kHz gives 1536000 and keeps its filter
    // delay, while 768001 Hz gives 1536002 and adds none.
    if (static_cast<int64_t>(held) * 2 > 1536001) return 0;
    // The 1 Hz margin keeps a rate marginally above 48 kHz in the lower group: 44.1 and 48 kHz
    // take 3 samples, 88.2 kHz takes 2.
    return sampleRate <= 48001.0 ? 3 : 2;
}

// Takes the largest single boost, not the sum over bands, and leaves the dynamic range out.
// Starting from 0 means that bands which only attenuate have no effect.
float TarnParameters::maxBandBoost() const {
    float result = 0.0f;
    for (const auto& band : bands.sets) {
        if (band->used.value() < 1.0f) continue;
        // A disabled band still counts while it is soloed, or while its side chain is auditioned
        // with dynamics set to manual. With automatic dynamics the audition flag alone does not
        // make it active.
        const bool active = band->enabled.value() >= 1.0f || band->solo.value() >= 1.0f ||
                            (band->dynamicsAuto.value() < 1.0f && band->sideChainAudition.value() >= 1.0f);
        if (!active) continue;
        // Gain shapes offer their gain and the two cut shapes their resonance; a band of any other
        // shape is passed over.
        const AnalogFilterPrototype::Shape code = band->shapeCode();
        float candidate;
        if (isGainShape(code))
            candidate = band->gain.value();
        else if (code == AnalogFilterPrototype::HighCut || code == AnalogFilterPrototype::LowCut)
            // A cut's resonance: Q's position taken on the gain range.
            candidate = band->gain.valueFromNormalized(band->q.normalizedFromValue(band->q.value()));
        else
            continue;
        if (candidate > result) result = candidate;
    }
    return result;
}
