/*
 * Loads presets of three older generations into the current parameters. beginLoad picks a slot
 * layout by the loaded signature: values that still fit go straight to their parameters, the rest
 * into plain members such as bandSlope, bandState and soloBand. After the read, finishLoad
 * converts those members, writes the results and resets what the old format did not hold. Both
 * steps must see the same signature, since the second relies on what the first mapped. Presets
 * with the own signature pass to the base class.
 */
#include "engine/tarn_older_presets.h"

#include <cmath>

namespace {

const char kOwnSignature[] = "MT4p";
const char kThirdGeneration[] = "MT3p";
const char kSecondGeneration[] = "MT2p";
const char kFirstGeneration[] = "MRTr";

// A stored number as an integer: no number falls back to the entry's
// default, and anything is clamped before it is converted.
int32_t storedInteger(float stored, float fallback, int32_t low, int32_t high) {
    // Infinity counts as no number too, so it yields the fallback and not the upper bound.
    // Converting a float outside the integer's range would be undefined, hence the two tests
    // before the cast; 2.9 becomes 2.
    const float v = std::isfinite(stored) ? stored : fallback;
    if (v <= static_cast<float>(low)) return low;
    if (v >= static_cast<float>(high)) return high;
    return static_cast<int32_t>(v); // truncates toward zero
}

// Slope in order units, -1 (flat) to 9 (brickwall).
float storedSlope(float stored) {
    // NaN has to be replaced first: fmax ignores a NaN operand and would turn it into -1, a flat
    // slope, instead of the default 1.
    const float v = std::isfinite(stored) ? stored : 1.0f;
    return std::fmin(std::fmax(v, -1.0f), 9.0f);
}

// The tolerance is absolute. Around 3 and 6 neighboring floats lie further apart than it, so there
// only the exact value matches. NaN matches nothing.
bool near(float a, float b) { return std::fabs(a - b) <= 1.1920929e-7f; }

void setPlain(AbstractPluginParameter& p, float value) { p.setValue(value, 0); }
// An indexed parameter set to the list entry of a value; the first entry
// when no entry has that value.
template <typename T>
void setListValue(IndexedPluginParameter<T>& p, int32_t value) {
    // The value is turned into an index and back. The range test comes first, so typedFromValue is
    // asked only about a valid index, and the round trip rejects a value that merely lands on some
    // other entry.
    const float index = p.valueFromTyped(static_cast<float>(value));
    const bool listed =
        index >= p.minimum() && index <= p.maximum() && p.typedFromValue(index) == static_cast<float>(value);
    p.setValue(listed ? index : p.minimum(), 0);
}
void reset(AbstractPluginParameter& p) { p.setValue(p.defaultValue(), 0); }

// Each name takes up one slot whose value goes to the ignored member. Nothing here writes to the
// current analyzer parameters from these presets.
const char* const kThirdGenerationAnalyzerNames[] = {"Analyzer Show Pre-Processing",
                                                     "Analyzer Show Post-Processing",
                                                     "Analyzer External Spectrum",
                                                     "Analyzer Range",
                                                     "Analyzer Resolution",
                                                     "Analyzer Speed",
                                                     "Analyzer Tilt",
                                                     "Analyzer Freeze",
                                                     "Analyzer Show Collisions",
                                                     "Spectrum Grab"};
// Nine entries against ten in the third generation: there is no collision switch, and a side-chain
// switch stands where the external spectrum is.
const char* const kSecondGenerationAnalyzerNames[] = {"Analyzer Show Pre-Processing",
                                                      "Analyzer Show Post-Processing",
                                                      "Analyzer Show Side-chain",
                                                      "Analyzer Range",
                                                      "Analyzer Resolution",
                                                      "Analyzer Speed",
                                                      "Analyzer Tilt",
                                                      "Analyzer Freeze",
                                                      "Spectrum Grab"};

// Names count from 1: band 0 with " Slope" gives "Band 1 Slope". The suffix brings its own leading
// space.
std::string bandValueName(int32_t band, const char* suffix) { return "Band " + std::to_string(band + 1) + suffix; }

} // namespace

// Registers the three older signatures with their versions beside the own one. loadedSignature is
// later compared with the same constants.
TarnPresetLoader::TarnPresetLoader(TarnPlugin* plugin) : CustomPresetLoader(plugin), tarn(plugin) {
    alternativeSignatures.push_back({kFirstGeneration, kFirstGenerationVersion});
    alternativeSignatures.push_back({kSecondGeneration, kSecondGenerationVersion});
    alternativeSignatures.push_back({kThirdGeneration, kThirdGenerationVersion});
}

// Any signature other than the own, third or second one is treated as first generation, so a
// further signature needs its own branch here and in finishLoad.
void TarnPresetLoader::beginLoad(int32_t version) {
    if (loadedSignature == kOwnSignature) {
        // A text preset maps every parameter afresh; without this the slots
        // mapped at creation would stay in front and be reset after the read.
        if (textHeaderRead) {
            slots.clear();
            slotNames.clear();
        }
        CustomPresetLoader::beginLoad(version);
        return;
    }
    // The layouts below start from empty lists; leftover slots would stand in front of the old
    // format's and take its values.
    slots.clear();
    slotNames.clear();
    resetList.clear();
    if (loadedSignature == kThirdGeneration)
        mapThirdGeneration();
    else if (loadedSignature == kSecondGeneration)
        mapSecondGeneration();
    else
        mapFirstGeneration();
}

// The sequence of calls sets the slot order and must stay as it is. The automatic threshold,
// attack, release and spectral parameters have no slot here; finishLoad sets them.
void TarnPresetLoader::mapThirdGeneration() {
    TarnPlugin& t = *tarn;
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
        EQParameterSet& s = t.bands[b];
        mapParameter(&s.used);
        mapParameter(&s.enabled);
        mapParameter(&s.frequency);
        mapParameter(&s.gain);
        mapParameter(&s.dynamicRange);
        mapParameter(&s.dynamicsEnabled);
        mapParameter(&s.threshold);
        mapParameter(&s.q);
        mapParameter(&s.shape);
        // Caught in a member instead of s.slope, because the stored unit differs: finishLoad
        // rounds it and adds 1.
        mapValue(&bandSlope[static_cast<size_t>(b)], 1.0f, bandValueName(b, " Slope"));
        mapParameter(&s.stereoPlacement);
        mapParameter(&s.speakers);
        mapParameter(&s.solo);
    }
    mapParameter(&t.processingMode);
    mapParameter(&t.processingResolution);
    mapParameter(&t.gainScale);
    mapParameter(&t.outputLevel);
    mapParameter(&t.outputPan);
    mapParameter(&t.outputPanMode);
    mapParameter(&t.bypass);
    mapParameter(&t.outputInvertPhase);
    mapParameter(&t.autoGain);
    for (const char* name : kThirdGenerationAnalyzerNames) mapValue(&ignored, 0.0f, name);
    mapParameter(&t.displayRange);
    mapParameter(&t.receiveMidi);
    mapParameter(&t.soloGain);
    // The side-chain switches follow in a band loop of their own after all the other slots; moving
    // them into the first loop would shift what comes after.
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) mapParameter(&t.bands[b].externalSideChain);
}

void TarnPresetLoader::mapSecondGeneration() {
    TarnPlugin& t = *tarn;
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
        EQParameterSet& s = t.bands[b];
        // One number holds both used and enabled. The default 2 means an unused band, as
        // convertBandStates reads it.
        mapValue(&bandState[static_cast<size_t>(b)], 2.0f, bandValueName(b, " State"));
        mapParameter(&s.frequency);
        mapParameter(&s.gain);
        mapParameter(&s.q);
        mapParameter(&s.shape);
        mapValue(&bandSlope[static_cast<size_t>(b)], 1.0f, bandValueName(b, " Slope"));
        mapParameter(&s.stereoPlacement);
    }
    mapParameter(&t.processingMode);
    mapParameter(&t.processingResolution);
    // The pan mode was stored under another name, so the name is given explicitly.
    mapParameter(&t.outputPanMode, "Channel Mode");
    mapParameter(&t.gainScale);
    mapParameter(&t.outputLevel);
    mapParameter(&t.outputPan);
    mapParameter(&t.bypass);
    mapParameter(&t.outputInvertPhase);
    mapParameter(&t.autoGain);
    for (const char* name : kSecondGenerationAnalyzerNames) mapValue(&ignored, 0.0f, name);
    mapParameter(&t.displayRange);
    mapParameter(&t.receiveMidi);
    // One band index for the whole preset, -1 for none; applyPlacementAndSolo spreads it over the
    // per-band solo switches.
    mapValue(&soloBand, -1.0f, "Solo Band");
    mapParameter(&t.soloGain);
}

void TarnPresetLoader::mapFirstGeneration() {
    TarnPlugin& t = *tarn;
    // There is no used flag per band in this format; the count comes first and
    // convertFirstGenerationBands derives the flags from it.
    mapValue(&bandCount, 0.0f, "");
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
        EQParameterSet& s = t.bands[b];
        mapParameter(&s.frequency);
        mapParameter(&s.gain);
        mapParameter(&s.q);
        mapParameter(&s.shape);
        mapValue(&bandSlope[static_cast<size_t>(b)], 1.0f, bandValueName(b, " Slope"));
        mapParameter(&s.stereoPlacement);
        mapParameter(&s.enabled);
    }
    mapParameter(&t.outputLevel);
    mapParameter(&t.outputPan);
    mapParameter(&t.displayRange);
    mapValue(&legacyMode, 0.0f, "");
    mapParameter(&t.outputPanMode);
    mapParameter(&t.bypass);
    mapParameter(&t.receiveMidi);
    // Three values without a counterpart, read only to keep the solo band in its place.
    for (int i = 0; i < 3; ++i) mapValue(&ignored, 0.0f, "");
    mapValue(&soloBand, -1.0f, "Solo Band");
}

// Interpolates linearly between table points. A Q of 0.8 lies halfway between 0.6 and 1.0, so the
// result is halfway between 0.422 and 0.74, or 0.581. From 1.4 to 40 values stay as they are, and
// above 40 the result is 40.
float TarnPresetLoader::convertFirstGenerationQ(float q) {
    static const float in[] = {0.025f, 0.01f, 0.6f, 1.0f, 1.2f, 1.3f, 1.4f, 40.0f};
    static const float out[] = {0.025f, 0.01f, 0.422f, 0.74f, 1.1f, 1.25f, 1.4f, 40.0f};
    if (!(q > in[0])) return out[0]; // also a Q that is no number
    for (size_t j = 1; j < std::size(in); ++j)
        if (in[j] >= q) return out[j - 1] + (q - in[j - 1]) / (in[j] - in[j - 1]) * (out[j] - out[j - 1]);
    return out[std::size(out) - 1];
}

// Needs outputPanMode and the placement already loaded: with pan mode 1, a stored Left meant Mid
// and Right meant Side.
void TarnPresetLoader::applyPlacementAndSolo(int32_t band) {
    EQParameterSet& s = tarn->bands[band];
    if (tarn->outputPanMode.value() == 1.0f) {
        const auto placement = s.stereoPlacement.typedValue();
        if (placement == EQParameterSet::Left)
            setListValue(s.stereoPlacement, EQParameterSet::Mid);
        else if (placement == EQParameterSet::Right)
            setListValue(s.stereoPlacement, EQParameterSet::Side);
    }
    // The upper bound is one past the last band, so a too large index solos no band instead of the
    // last one.
    const int32_t solo = storedInteger(soloBand, -1.0f, -1, TarnParameters::kBandCount);
    setPlain(s.solo, solo == band ? 1.0f : 0.0f);
}

void TarnPresetLoader::convertBandStates() {
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
        EQParameterSet& s = tarn->bands[b];
        // State 1 gives used and enabled, 2 gives neither, and the others, such as 0, give a used
        // but bypassed band.
        const int32_t state = storedInteger(bandState[static_cast<size_t>(b)], 2.0f, -1, 3);
        setPlain(s.used, state != 2 ? 1.0f : 0.0f);
        setPlain(s.enabled, state == 1 ? 1.0f : 0.0f);
        applyPlacementAndSolo(b);
    }
}

void TarnPresetLoader::convertFirstGenerationBands() {
    TarnPlugin& t = *tarn;
    // A count of 3 marks bands 0 to 2 as used; a count beyond the limit marks them all.
    const int32_t used = storedInteger(bandCount, 0.0f, 0, TarnParameters::kBandCount);
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
        EQParameterSet& s = t.bands[b];
        // A reference, so that the corrected slope is what finishLoad later converts.
        float& slope = bandSlope[static_cast<size_t>(b)];
        setPlain(s.used, b < used ? 1.0f : 0.0f);
        const auto shape = s.shapeCode();
        if (shape == AnalogFilterPrototype::LowCut || shape == AnalogFilterPrototype::HighCut) {
            // The first generation's cut slopes 2 and 3 were 18 and 36 dB/oct.
            if (near(slope, 2.0f))
                slope = 3.0f;
            else if (near(slope, 3.0f))
                slope = 6.0f;
            // Tested after the translation, so it sees the new orders 3 and 6. The Q is converted
            // in plain units and then mapped back to the parameter's value.
            if (near(slope, 3.0f) || near(slope, 6.0f)) {
                const float q = s.q.plainFromValue(s.q.value());
                setPlain(s.q, s.q.valueFromPlain(convertFirstGenerationQ(q)));
            }
        } else {
            // Other shapes get order 1 whatever was stored.
            slope = 1.0f;
        }
        applyPlacementAndSolo(b);
    }
    const int32_t range = static_cast<int32_t>(t.displayRange.value());
    // The old list is rotated by one: 0, 1, 2, 3 become 1, 2, 3, 0.
    setListValue(t.displayRange, (range + 1) % 4);
    // Mode 0 is zero latency; higher modes are linear phase with resolution mode - 1, so 3 gives
    // 2. An unlisted resolution becomes the first entry.
    const int32_t mode = storedInteger(legacyMode, 0.0f, 0, 1 << 24);
    if (mode == 0) {
        setListValue(t.processingMode, TarnParameters::ZeroLatency);
        reset(t.processingResolution);
    } else {
        setListValue(t.processingMode, TarnParameters::LinearPhase);
        setListValue(t.processingResolution, mode - 1);
    }
}

void TarnPresetLoader::finishLoad(int32_t version) {
    if (loadedSignature == kOwnSignature) {
        CustomPresetLoader::finishLoad(version);
        return;
    }
    TarnPlugin& t = *tarn;
    const bool third = loadedSignature == kThirdGeneration;
    // Has to run before the band loop, because the first generation's conversion rewrites
    // bandSlope, which the loop reads.
    if (loadedSignature == kSecondGeneration)
        convertBandStates();
    else if (!third)
        convertFirstGenerationBands();

    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
        EQParameterSet& s = t.bands[b];
        // Orders -1 to 9 become parameter values 0 to 10; 18 dB/oct, order 3, is stored as 4.
        const float order = std::round(storedSlope(bandSlope[static_cast<size_t>(b)]));
        setPlain(s.slope, order + 1.0f);
        // The third generation mapped these five itself, so resetting them there would discard
        // loaded values.
        if (!third) {
            reset(s.dynamicRange);
            reset(s.dynamicsEnabled);
            reset(s.speakers);
            reset(s.threshold);
            reset(s.externalSideChain);
        }
        // The top of the threshold slider was the automatic threshold.
        const bool automatic = s.threshold.plainFromValue(s.threshold.value()) > -0.1f;
        // Follows the threshold's reset, so for the two oldest generations the default threshold
        // decides.
        setPlain(s.dynamicsAuto, automatic ? 1.0f : 0.0f);
        // From here on, parameters that none of the three old layouts maps; without a reset they
        // would keep the values from before the load.
        reset(s.sideChainFiltering);
        reset(s.sideChainLowFrequency);
        reset(s.sideChainHighFrequency);
        reset(s.sideChainAudition);
        reset(s.attack);
        reset(s.release);
        reset(s.spectralEnabled);
        reset(s.spectralDensity);
        reset(t.bandExtensions[b].spectralTilt);
    }
    reset(t.character);
}
