// A small processor for framework tests: every channel's output is its main
// input times `gain` plus a decaying ring that restarts whenever the input is
// not silent; hooks are logged into a fixed array, so that logging allocates
// nothing on the audio thread.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/plugin_parameter.h"
#include "framework/plugin_processor.h"

namespace frameworktest {

enum class Hook : int32_t { Slice, NoteOn, NoteOff, Applied, Transport, PlaybackStarted, Render };

// What a and b hold depends on the hook: note and velocity for notes, index and value for Applied,
// the sample count in a for Slice, the tempo in b for Transport.
struct HookRecord {
    Hook hook;
    int32_t a;
    float b;
};

// Declared ahead because RingFilter points to it; filter() uses its members and so is defined
// after the full class.
class TestProcessor;

class RingFilter : public wave::Filter {
public:
    RingFilter(wave::Environment* env, TestProcessor* p) : wave::Filter(env), processor(p) { registerResettable(); }
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;
    // Answers what a test has put into the field. filter() never updates it, so it does not follow
    // the ring's actual level.
    bool isSettled() const override { return settled; }
    void reset() override {
        ring = 0.0f;
        ++resets;
    }

    TestProcessor* processor;
    float ring = 0.0f;
    bool settled = true;
    int resets = 0;
    int produced = 0;
};

// Keeps the latest values and a count of calls, so a test can tell a repeated report of the same
// value from no report.
class TestAdapter : public GenericPluginProcessor::ProcessorAdapter {
public:
    void programChange(int32_t bank, int32_t program) override {
        lastBank = bank;
        lastProgram = program;
        ++programChanges;
    }
    void midiControllerReceived(int32_t controller) override {
        lastController = controller;
        ++controllerReports;
    }
    void processorParameterChanged(int32_t index) override {
        // The index is stored before the count rises, so a thread that sees the new count also
        // sees this index or a later one.
        lastParameter.store(index);
        parameterReports.fetch_add(1);
    }
    int32_t lastBank = -1, lastProgram = -1, programChanges = 0;
    int32_t lastController = -2, controllerReports = 0;
    std::atomic<int32_t> lastParameter{-1};
    std::atomic<int32_t> parameterReports{0};
};

class TestProcessor : public GenericPluginProcessor {
public:
    static constexpr int kLogSize = 4096;

    // layout 0 mono, 1 stereo.
    explicit TestProcessor(int32_t layout = 1, int32_t kind = 5, int32_t descriptionFlags = 0)
        : GenericPluginProcessor(layout) {
        productKind = kind;
        flags = descriptionFlags;
    }
    ~TestProcessor() override = default;

    // initialize, four parameters "P0".."P3" over [0, 1], the channels.
    void setUp(float sampleRate = 48000.0f, int parameterCount = 4) {
        initialize();
        for (int i = 0; i < parameterCount; ++i) {
            auto p = std::make_unique<FloatPluginParameter>(this, "P" + std::to_string(i));
            p->setRange(0.0f, 1.0f, 0.0f);
            owned.push_back(std::move(p));
        }
        for (int32_t c = 0; c < layoutChannelCount(); ++c) {
            auto channel = std::make_unique<Channel>(this);
            auto filter = std::make_unique<RingFilter>(environment.get(), this);
            // Both links are plain pointers: the filter reads the channel's main input and the
            // channel takes the filter as its output. They stay valid when the unique_ptrs move
            // into the vectors, because the objects themselves do not move.
            filter->input = &channel->mainInput;
            channel->output = filter.get();
            filters.push_back(std::move(filter));
            channels.push_back(std::move(channel));
        }
        processorAdapter = &adapter;
        environment->setSampleRate(sampleRate);
    }
    FloatPluginParameter& floatParameter(int i) { return *owned[static_cast<size_t>(i)]; }

    // The first 4096 records are kept and later ones dropped, but logCount goes on rising. A count
    // above kLogSize therefore means a truncated log, and a loop over records must stop at
    // kLogSize.
    void log(Hook hook, int32_t a, float b = 0.0f) {
        if (logCount < kLogSize) records[logCount] = {hook, a, b};
        ++logCount;
    }

    void noteOn(int32_t note, float velocity) override { log(Hook::NoteOn, note, velocity); }
    void noteOff(int32_t note, float velocity) override { log(Hook::NoteOff, note, velocity); }
    void parameterApplied(int32_t index) override {
        // Logged before the base class handles the change, so anything that handling logs comes
        // after this record.
        log(Hook::Applied, index, parameter(index)->value());
        GenericPluginProcessor::parameterApplied(index);
    }
    void transportChanged(float tempoIn, double beat) override { log(Hook::Transport, 0, tempoIn); }
    void playbackStarted() override { log(Hook::PlaybackStarted, 0); }
    // kDefaultTail serves as a marker for the base class's own answer. Any other value, 0
    // included, is returned as it stands.
    int32_t tailLength() override { return tail == kDefaultTail ? GenericPluginProcessor::tailLength() : tail; }
    void renderBlock(const float** outputs, int32_t channelCount, int32_t n) override {
        // Read on entry to the render call and on its thread, so it shows the floating-point mode
        // in force before the base class renders.
        renderMxcsr = currentMxcsr();
        GenericPluginProcessor::renderBlock(outputs, channelCount, n);
    }
    static unsigned currentMxcsr();

    TestAdapter adapter;
    std::vector<std::unique_ptr<FloatPluginParameter>> owned;
    std::vector<std::unique_ptr<RingFilter>> filters; // after the channels' inputs they pull
    HookRecord records[kLogSize];
    int logCount = 0;
    static constexpr int32_t kDefaultTail = -1000;
    int32_t tail = kDefaultTail;
    float gain = 0.5f;
    float ringStart = 0.0f; // the ring's value when the input stops
    unsigned renderMxcsr = 0;
};

inline void RingFilter::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t) {
    ++produced;
    // One record per call with its length, which shows a test how a block was cut up.
    processor->log(Hook::Slice, n);
    // The ring restarts on each non-silent sample and halves after every sample. With gain 0.5 and
    // ringStart 1, the input 1, 0, 0 gives 0.5 + 1 = 1.5, then 0.5, then 0.25. With the default
    // ringStart of 0 and no ring left over, the output is just the input times gain.
    for (int32_t i = 0; i < n; ++i) {
        const float x = in->data[i];
        if (x != 0.0f) ring = processor->ringStart;
        out->data[i] = x * processor->gain + ring;
        ring *= 0.5f;
    }
    // Cleared for each block, since gain and ring can make the samples differ from one another.
    out->constant = false;
}

} // namespace frameworktest
