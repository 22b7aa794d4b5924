// Nodes that combine, select or re-matrix signals.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/property.h"
#include "dsp/wave/float_parameter.h"
#include "dsp/wave/graph.h"

// Combines its inputs, each with its own ramped gain, by one operation.
class Mixer : public wave::Source, public PropertyOwner {
public:
    enum Operation : int32_t {
        Sum = 0,
        Difference = 1,
        MaxMagnitude = 2,
        Product = 3,
        LimitedRatio = 4,
        Ratio = 5,
        HeldRatio = 6,
        Maximum = 7,
        Minimum = 8
    };

    struct Slot {
        Slot(Mixer* owner, wave::Environment* env) : gain(env, 1.0f), mixer(owner) {}
        FloatParameterBus gain;
        // The mixer's pulls of the gain and the input.
        HeldControl heldGain;
        HeldControl heldInput;
        wave::Producer* input = nullptr;
        Mixer* mixer;
    };

    static constexpr int32_t kFastPathInputs = 16;

    Mixer(wave::Environment* env, int32_t inputs = 0);
    ~Mixer() override;

    void addInput(wave::Producer* producer, float gain);
    // Stores the input of a slot and re-checks the fast path.
    void setInput(int32_t index, wave::Producer* producer);
    Slot& slot(int32_t index) { return *slots[static_cast<size_t>(index)]; }

    void propertyChanged(AbstractProperty* property) override;
    void produce(wave::BasicBlock<float>* block, int32_t n, int32_t kind) override;
    void keepHeld(uint64_t until) override;
    bool controlsUnchangedSince(uint64_t revision) const override;
    bool keepHeldIfUnchangedSince(uint64_t revision, uint64_t until) override;
    bool listHeldControls(wave::HeldControls& controls) override;

    Property<int> inputCount;
    Property<Operation> operation;
    // Fast-path work arrays (no allocation while processing).
    const wave::BasicBlock<float>* workInputs[kFastPathInputs];
    const float* workSamples[kFastPathInputs];
    const float* workGains[kFastPathInputs];
    bool workGainConstant[kFastPathInputs];
    int32_t workCount = 0;
    std::vector<std::unique_ptr<Slot>> slots;
    float heldRatio = 1.0f;
    float gainMax = 1.0f;
    float gainMin = 0.0f;
    bool fastPath = true;
    // The environment's controlRevision as of the last rewiring or change of operation.
    uint64_t rewiredAt = 0;

private:
    void updateFastPath();
    void produceFast(wave::BasicBlock<float>* block, int32_t n);
    void produceGeneral(wave::BasicBlock<float>* block, int32_t n);
};

// Crossfades between alternative inputs; once settled, passes the selected
// input through by pointer.
class Router : public wave::Source, public PropertyOwner {
public:
    struct Entry {
        explicit Entry(wave::Environment* env) : gain(env, 1.0f) {}
        FloatParameter gain;
        wave::Producer* source = nullptr;
    };

    explicit Router(wave::Environment* env);
    ~Router() override;

    void propertyChanged(AbstractProperty* property) override;
    void produce(wave::BasicBlock<float>* block, int32_t n, int32_t kind) override;

    Property<int> route;
    Property<float> rampMs;
    std::vector<std::unique_ptr<Entry>> entries;
    wave::Producer* settled = nullptr;
};

// Turns a level and a pan position into a left (output 0) and a right
// (output 1) gain signal.
class LevelPanConverter : public wave::MultiProducer {
public:
    explicit LevelPanConverter(wave::Environment* env);
    void produceAll(wave::BasicBlock<float>** blocks, int32_t n, int32_t kind) override;

    Property<bool> invert;
    FloatParameterBus level;
    FloatParameterBus pan;
};

// Converts a channel pair between left/right and mid/side.
class MidSideConverter : public wave::MultiFilter {
public:
    enum Conversion : int32_t { Through = 0, ToMidSide = 1, ToLeftRight = 2 };

    explicit MidSideConverter(wave::Environment* env) : wave::MultiFilter(env, 2), conversion(Through) {}
    void process(wave::BasicBlock<float>** in, wave::BasicBlock<float>** out, int32_t n, int32_t kind) override;

    Property<Conversion> conversion;
};
