// A small product for plug-in object tests: a few float parameters, one
// interface parameter, the product start-up hooks (editor sizes, a component
// preset manager) and a format adapter that records what reaches the host.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "base/version_info.h"
#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"
#include "framework/unified_adapter.h"
#include "shipped_content.h"
#include "test_processor.h"

namespace frameworktest {

// A product name no earlier run has used, so that its registry key and
// folders start empty.
inline std::string freshProductName(const std::string& stem) {
    // The clock digits separate one run from another and the counter separates calls within a run.
    // With a clock value ending in 12345678, the first call for "Tarn" gives "Tarn12345678x1".
    static int counter = 0;
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return stem + std::to_string(now % 100000000) + "x" + std::to_string(++counter);
}

// parameterCount leaves out the interface parameter; makeInstance() adds one for it when it sets
// up the processor.
struct ProductOptions {
    int parameterCount = 4;
    int32_t flags = GenericPluginInfo::UniqueInstanceNames;
    bool resizable = true;
    bool interfaceParameter = true;
    int32_t versionMinor = 0;
    int32_t versionBeta = 0;
    int32_t levelSources = 0;
};

// The constructor only fills in the description and the parameters. The caller sets the adapter
// and then calls initialize(), as makeInstance() does.
class TestPlugin : public GenericPlugin {
public:
    TestPlugin(const std::string& product, const ProductOptions& options = {})
        : GenericPlugin(1),
          resizable(options.resizable),
          versionMinor(options.versionMinor),
          versionBeta(options.versionBeta) {
        // The plug-in library registers its content when it loads.
        registerShippedContent();
        identifier = "MT4p";
        GenericPluginInfo::productName = product;
        productKind = 5;
        flags = options.flags;
        GenericPluginBase::globalLevelSourceCount = options.levelSources;
        GenericPluginBase::audioSourceCount = 1;
        for (int i = 0; i < options.parameterCount; ++i) {
            auto p = std::make_unique<FloatPluginParameter>(this, "P" + std::to_string(i));
            // Default and stored value agree at 0.25, away from both ends of the range, so a value
            // that falls back to 0 is noticed.
            p->setRange(0.0f, 1.0f, 0.25f);
            p->storeValue(0.25f);
            owned.push_back(std::move(p));
        }
        // Made last, so its index in owned equals parameterCount, 4 by default. interfaceSettings
        // gets a plain pointer, while owned keeps the parameter alive.
        if (options.interfaceParameter) {
            auto p = std::make_unique<FloatPluginParameter>(this, "Layout");
            p->setRange(0.0f, 1.0f, 0.0f);
            interfaceSettings.add(p.get());
            owned.push_back(std::move(p));
        }
    }
    // Shut down here, while the parameters and the overrides of this class still exist. In a base
    // destructor owned would be gone and virtual calls would no longer arrive here.
    ~TestPlugin() override { shutdown(); }

    bool isResizable() override { return resizable; }
    // The base class goes first so that the values set below have the last word; in the opposite
    // order it could replace them.
    void initializeProcessWide() override {
        GenericPlugin::initializeProcessWide();
        ProcessWide& shared = processWide();
        shared.versionInfo->version.major = 4;
        shared.versionInfo->version.minor = versionMinor;
        shared.versionInfo->version.beta = versionBeta;
        shared.interfaceSizes = {{760, 335, 0, "Mini"},
                                 {775, 465, 0, "Small"},
                                 {950, 570, 0, "Medium"},
                                 {1150, 690, 0, "Large"},
                                 {1350, 810, 0, "Very Large"}};
        // Counted from 0, so the default is "Medium", 950 by 570.
        shared.defaultSizeIndex = 2;
        createComponentPresetManager("Spectrum", ".spectrum");
    }
    // Only counts. The counter is atomic because a change may be reported on another thread than
    // the one that reads it.
    void parameterValueChanged(int32_t index) override { ++valueChanges; }

    FloatPluginParameter& floatParameter(int i) { return *owned[static_cast<size_t>(i)]; }
    std::vector<float> values() {
        std::vector<float> v;
        parameters.values(v);
        return v;
    }

    std::vector<std::unique_ptr<FloatPluginParameter>> owned;
    bool resizable;
    int32_t versionMinor;
    int32_t versionBeta;
    std::atomic<int> valueChanges{0};
};

// Keeps the events in order of arrival. Recording, counting and clearing take the same mutex, so a
// test can count while another thread delivers.
class TestListener : public GenericPlugin::Listener {
public:
    ILock* interfaceLock() override { return lockToTake; }
    bool pluginEvent(int32_t code, int32_t argument) override {
        std::lock_guard<std::mutex> guard(mutex);
        events.emplace_back(code, argument);
        return true;
    }
    // Both parts of the pair have to match, and repeated events count separately; the overload
    // below ignores the argument.
    int count(int32_t code, int32_t argument) {
        std::lock_guard<std::mutex> guard(mutex);
        int n = 0;
        for (const auto& e : events) n += e.first == code && e.second == argument;
        return n;
    }
    int count(int32_t code) {
        std::lock_guard<std::mutex> guard(mutex);
        int n = 0;
        for (const auto& e : events) n += e.first == code;
        return n;
    }
    // Lets a test count only what follows a certain step.
    void clear() {
        std::lock_guard<std::mutex> guard(mutex);
        events.clear();
    }

    // Null until a test sets a lock, which stays the property of the test.
    ILock* lockToTake = nullptr;
    std::mutex mutex;
    std::vector<std::pair<int32_t, int32_t>> events;
};

// A host format over the unified adapter that records the host's side.
class TestFormatAdapter : public UnifiedPluginAdapter {
public:
    // The records of plug-in values, edits, latency and state take no lock, unlike hostValues and
    // notified. Read them when no other thread can be reporting.
    void setParameterFromPlugin(int32_t index, float value) override { fromPlugin.emplace_back(index, value); }
    void endEdit(int32_t index) override { endEdits.push_back(index); }
    void latencyChanged() override { ++latencyReports; }
    void stateChanged(int32_t kind) override { stateChanges.push_back(kind); }
    void beginEdit(int32_t index) override { beginEdits.push_back(index); }
    void updateHostValue(int32_t index, float value) override {
        std::lock_guard<std::mutex> guard(mutex);
        hostValues.emplace_back(index, value);
    }
    void parameterChanged(int32_t index) override {
        {
            std::lock_guard<std::mutex> guard(mutex);
            notified.push_back(index);
            // Added under the same lock as the index, so notifiedOn[i] is the thread that reported
            // notified[i].
            notifiedOn.push_back(std::this_thread::get_id());
        }
        // The mutex is released by now. It is not recursive, so a base class that called
        // updateHostValue() on this thread would otherwise block for ever.
        UnifiedPluginAdapter::parameterChanged(index);
    }
    // Returns a copy made under the lock, which the caller can walk through while further
    // notifications arrive.
    std::vector<int32_t> notifications() {
        std::lock_guard<std::mutex> guard(mutex);
        return notified;
    }

    std::mutex mutex;
    std::vector<std::pair<int32_t, float>> fromPlugin;
    std::vector<int32_t> endEdits, beginEdits, stateChanges, notified;
    std::vector<std::thread::id> notifiedOn;
    std::vector<std::pair<int32_t, float>> hostValues;
    int latencyReports = 0;
};

// Plug-in object, processor and adapter of one instance, built the way a
// format adapter builds them.
inline std::unique_ptr<TestFormatAdapter> makeInstance(const std::string& product, const ProductOptions& options = {},
                                                       int32_t processorFlags = 0) {
    auto adapter = std::make_unique<TestFormatAdapter>();
    auto plugin = std::make_unique<TestPlugin>(product, options);
    // Set before initialize(), so that the plug-in object already knows its adapter during
    // start-up. The pointer does not own; ownership runs the other way once the adapter takes the
    // plug-in object below.
    plugin->adapter = adapter.get();
    plugin->initialize();
    // Layout 1 and kind 5 match what TestPlugin sets for itself, and the source counts below do
    // too, so both halves describe the same product.
    auto processor = std::make_unique<TestProcessor>(1, 5, processorFlags);
    processor->globalLevelSourceCount = options.levelSources;
    processor->audioSourceCount = 1;
    // The processor needs as many parameters as the plug-in object for the indices to agree: by
    // default 4 and the interface parameter, so 5.
    processor->setUp(48000.0f, options.parameterCount + (options.interfaceParameter ? 1 : 0));
    adapter->plugin = std::move(plugin);
    adapter->processor = std::move(processor);
    // Comes last, when both the plug-in object and the processor are in place.
    adapter->initialize();
    return adapter;
}

// The cast is unchecked and holds for adapters from makeInstance(), which puts in a TestPlugin;
// processorOf() relies on the same for TestProcessor.
inline TestPlugin& pluginOf(TestFormatAdapter& adapter) { return static_cast<TestPlugin&>(*adapter.plugin); }
inline TestProcessor& processorOf(TestFormatAdapter& adapter) {
    return static_cast<TestProcessor&>(*adapter.processor);
}

// Everything waiting in the processor's parameter queue.
inline std::vector<ParameterChange> drainQueue(GenericPluginProcessor& processor) {
    // Reading takes the changes out of the queue, so a second call returns only what has arrived
    // since.
    std::vector<ParameterChange> out;
    ParameterChange change;
    while (processor.parameterQueue.pop(change)) out.push_back(change);
    return out;
}

} // namespace frameworktest
