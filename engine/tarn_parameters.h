// The equalizer's 600 parameters and the queries that derive processing paths
// and latency from them.
//
// TarnParameters is a base of both the plug-in object and the processor; each
// owns its own copy of every parameter, registered with itself. A parameter's
// id is its registration order, and that order is a stored format (host
// state, presets, the parameter queue, host ids):
//   0..551    24 band sets of 23 (band b, parameter k: 23 b + k)
//   552..561  Processing Mode .. Auto Gain
//   562..572  the "Analyzer" set
//   573..575  Display Range, Receive Midi, Solo Gain
//   576..599  each band's Spectral Tilt (576 + b)
// Never reorder, insert or remove members below.
//
// The queries only load the parameters' atomic values: they run on the
// setting thread and on the audio thread, allocate nothing and take no lock.
#pragma once

#include <cstdint>
#include <string>

#include "dsp/chl/layout.h"
#include "dsp/filters/analog_prototype.h"
#include "framework/parameter_set.h"
#include "framework/plugin_base.h"
#include "framework/plugin_parameter.h"
#include "engine/tarn_init.h"

using BoolParameter = IndexedPluginParameter<bool>;

// One band: 23 parameters named "Band N" + suffix.
class EQParameterSet : public PluginParameterSet {
public:
    static constexpr int kParameterCount = 23;

    enum StereoPlacement : int32_t { Left = 0, Right = 1, Stereo = 2, Mid = 3, Side = 4 };
    enum SideChainFiltering : int32_t { BandFiltering = 0, FreeFiltering = 1 };

    // Control surfaces show a bypassed band by the enable parameter's code.
    class BandEnabledParameter : public BoolParameter {
    public:
        using BoolParameter::BoolParameter;
        int32_t hostValueInfoCode() const override;
    };

    // The value is the list index; what is stored is the filter's shape code.
    class ShapeParameter : public IndexedPluginParameter<AnalogFilterPrototype::Shape> {
    public:
        using IndexedPluginParameter<AnalogFilterPrototype::Shape>::IndexedPluginParameter;
        int32_t hostValueInfoCode() const override;
    };

    // Shape list index to shape code, and the codes that are gain shapes.
    static const int32_t kShapeCodes[10];
    static constexpr uint32_t kGainShapeMask = 0x10F6;

    EQParameterSet(GenericPluginBase* owner, int32_t band);
    ~EQParameterSet() override;
    void setupParameters() override;

    // The shape code stored in the Shape parameter.
    AnalogFilterPrototype::Shape shapeCode() const { return shape.typedValue(); }

    BoolParameter used;
    BandEnabledParameter enabled;
    FloatPluginParameter frequency; // log2 Hz
    FloatPluginParameter gain;      // dB
    FloatPluginParameter q;         // warped 0..1
    ShapeParameter shape;
    FloatPluginParameter slope; // order units + 1
    IndexedPluginParameter<StereoPlacement> stereoPlacement;
    IndexedPluginParameter<chl::SpeakerSet> speakers;
    FloatPluginParameter dynamicRange; // dB; 0 is not dynamic
    BoolParameter dynamicsEnabled;
    BoolParameter dynamicsAuto;     // 1 is automatic
    FloatPluginParameter threshold; // warped 0..1
    FloatPluginParameter attack;
    FloatPluginParameter release;
    BoolParameter externalSideChain;
    IndexedPluginParameter<SideChainFiltering> sideChainFiltering;
    FloatPluginParameter sideChainLowFrequency;
    FloatPluginParameter sideChainHighFrequency;
    BoolParameter sideChainAudition;
    BoolParameter spectralEnabled;
    FloatPluginParameter spectralDensity;
    BoolParameter solo;

    int32_t bandIndex;
};

class EQParameterSetArray : public ParameterSetArray<EQParameterSet> {
public:
    static constexpr int kBandCount = 24;
    explicit EQParameterSetArray(GenericPluginBase* owner);
    EQParameterSet& operator[](int band) { return *sets[static_cast<size_t>(band)]; }
    const EQParameterSet& operator[](int band) const { return *sets[static_cast<size_t>(band)]; }
};

// The band parameter added after the first layout; same set name as its band.
class EQParameterSetExtension : public PluginParameterSet {
public:
    EQParameterSetExtension(GenericPluginBase* owner, int32_t band);
    ~EQParameterSetExtension() override;
    void setupParameters() override;

    BoolParameter spectralTilt;
};

class EQParameterSetExtensionArray : public ParameterSetArray<EQParameterSetExtension> {
public:
    explicit EQParameterSetExtensionArray(GenericPluginBase* owner);
    EQParameterSetExtension& operator[](int band) { return *sets[static_cast<size_t>(band)]; }
    const EQParameterSetExtension& operator[](int band) const { return *sets[static_cast<size_t>(band)]; }
};

// Settings of the editor's spectrum analyzer; never automatable.
class AnalyzerParameterSet : public PluginParameterSet {
public:
    enum Range : int32_t { Range60dB = 0, Range90dB = 1, Range120dB = 2 };
    enum Resolution : int32_t { ResolutionLow = 0, ResolutionMedium = 1, ResolutionHigh = 2, ResolutionMaximum = 3 };
    enum Speed : int32_t { VerySlow = 0, Slow = 1, Medium = 2, Fast = 3, VeryFast = 4 };
    enum Tilt : int32_t { Tilt0 = 0, Tilt1_5 = 1, Tilt3 = 2, Tilt4_5 = 3, Tilt6 = 4 };

    explicit AnalyzerParameterSet(GenericPluginBase* owner);
    ~AnalyzerParameterSet() override;
    void setupParameters() override;

    BoolParameter showPreProcessing;
    BoolParameter showPostProcessing;
    BoolParameter showExternalSpectrum;
    IndexedPluginParameter<int> externalSpectrum; // -1: no other instance
    IndexedPluginParameter<Range> range;
    IndexedPluginParameter<Resolution> resolution;
    IndexedPluginParameter<Speed> speed;
    IndexedPluginParameter<Tilt> tilt;
    BoolParameter freeze;
    BoolParameter showCollisions;
    BoolParameter spectrumGrab;
};

class TarnParameters {
public:
    enum ProcessingMode : int32_t { ZeroLatency = 0, NaturalPhase = 1, LinearPhase = 2 };
    enum ProcessingResolution : int32_t { Low = 0, Medium = 1, High = 2, VeryHigh = 3, Maximum = 4 };
    enum Character : int32_t { Clean = 0, Subtle = 1, Warm = 2 };
    enum ChannelMode : int32_t { LeftRight = 0, MidSide = 1 };
    enum DisplayRange : int32_t { Display3dB = 0, Display6dB = 1, Display12dB = 2, Display30dB = 3 };
    // Path kinds of pathLatency.
    enum PathKind : int32_t { MinimumPhasePath = 0, NaturalPhasePath = 1, LinearPhasePath = 2 };

    static constexpr int kParameterCount = 600;
    static constexpr int kBandCount = EQParameterSetArray::kBandCount;
    static constexpr int32_t kNaturalPhaseLatency = 320;
    // 2^-23: a Dynamic Range within this of 0 dB is static.
    static constexpr float kStaticRangeDb = 1.1920929e-7f;
    // FFT length at 48 kHz per resolution index.
    static const int32_t kLinearPhaseLengths[5];

    // Which of a channel's four paths the bands need (each 0 or 1).
    struct PathUsage {
        uint8_t leftRightMinimum;
        uint8_t midSideMinimum;
        uint8_t leftRightLinear;
        uint8_t midSideLinear;
    };

    // Writes the description into the owner, registers the 600 parameters
    // with it and sets its source counts, meter index, MIDI-state and bypass
    // parameters. The parameters hold framework defaults until
    // setupGlobalParameters runs.
    explicit TarnParameters(GenericPluginBase* owner);
    ~TarnParameters();
    TarnParameters(const TarnParameters&) = delete;
    TarnParameters& operator=(const TarnParameters&) = delete;

    // Ranges, defaults, lists, units, mappings, texts and automatable flags.
    // Writes values directly: neither the owner nor listeners hear of it.
    // Only the editor shows help texts: the processor's copy goes without.
    void setupGlobalParameters(bool withHelpTexts = true);

    // Makes the Output Pan text follow Output Pan Mode; the plug-in object
    // calls it whenever that mode changed (or all parameters did).
    void followOutputPanMode();

    int32_t pathLatency(int32_t kind, double sampleRate) const;
    PathUsage pathUsage() const;
    int32_t latencySamples(double sampleRate) const;
    // Whether a change of the parameter with this id (-1: every parameter)
    // can change latencySamples. The plug-in object and the processor both
    // ask this before recomputing their latency.
    bool affectsLatency(int32_t index) const;
    // What a Character other than Clean adds in the current Processing Mode.
    int32_t saturationLatency(double sampleRate) const;
    // The largest boost in dB over the used and active bands, at least 0.
    float maxBandBoost() const;

private:
    // Runs before any parameter exists, so that the owner is described first.
    TarnInit description;

public:
    EQParameterSetArray bands;
    IndexedPluginParameter<ProcessingMode> processingMode;
    IndexedPluginParameter<ProcessingResolution> processingResolution;
    IndexedPluginParameter<Character> character;
    FloatPluginParameter gainScale;   // factor 0..2
    FloatPluginParameter outputLevel; // fader position -1..1
    StereoPanParameter outputPan;
    IndexedPluginParameter<ChannelMode> outputPanMode;
    BoolParameter bypass;
    BoolParameter outputInvertPhase;
    BoolParameter autoGain;
    AnalyzerParameterSet analyzer;
    IndexedPluginParameter<DisplayRange> displayRange;
    IndexedPluginParameter<GenericPluginBase::MidiState> receiveMidi;
    FloatPluginParameter soloGain; // dB
    EQParameterSetExtensionArray bandExtensions;

private:
    int32_t modeIndex() const { return static_cast<int32_t>(processingMode.value()); }
    int32_t resolutionIndex() const { return static_cast<int32_t>(processingResolution.value()); }
};
