// The editor tests' world: the headless widget kit, the framework's test
// product with parameters added per test, and a host adapter that records
// every begin, value and end in one ordered log and checks it the way a host
// would.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"
#include "framework/test_plugin.h"
#include "gui/widgets/knob.h"
#include "widgets/widget_kit.h"

namespace pluginuitest {

struct HostCall {
    enum Kind : int32_t { Begin, Value, End };
    Kind kind;
    int32_t index;
    float value = 0.0f;
    bool operator==(const HostCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const HostCall& c) {
    static const char* const names[] = {"begin", "value", "end"};
    os << names[c.kind] << "(" << c.index;
    if (c.kind == HostCall::Value) os << ", " << c.value;
    return os << ")";
}

inline HostCall begin(int32_t index) { return {HostCall::Begin, index}; }
inline HostCall value(int32_t index, float v) { return {HostCall::Value, index, v}; }
inline HostCall end(int32_t index) { return {HostCall::End, index}; }

// The host side of the plug-in object. A value from the plug-in is applied
// to the parameter as the format adapters do (flag 1: the host already knows).
class RecordingHost : public GenericPlugin::Adapter {
public:
    explicit RecordingHost(GenericPlugin& p) : plugin(p) {}

    void beginEdit(int32_t index) override { calls.push_back(begin(index)); }
    void setParameterFromPlugin(int32_t index, float v) override {
        calls.push_back(value(index, v));
        plugin.parameter(index)->setValue(v, 1);
    }
    void endEdit(int32_t index) override { calls.push_back(end(index)); }
    void parameterChanged(int32_t index) override { notified.push_back(index); }
    void stateChanged(int32_t kind) override { stateChanges.push_back(kind); }
    void updateHostValue(int32_t index, float v) override {}
    // No processor behind these tests.
    void updateControllerMap() override {}
    void latencyChanged() override {}
    void sendMidiToProcessor(const MidiEvent&) override {}
    void transferDisplayData(uint32_t) override {}
    void forwardToProcessor(int32_t, int32_t) override {}

    // What a host would object to, one line per fault: a begin while the
    // parameter's gesture is open, an end or a value outside a gesture, and
    // (with `closed`) a gesture still open at the end of the log.
    std::string gestureFaults(bool closed = true) const {
        std::string faults;
        std::map<int32_t, bool> open;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const HostCall& c = calls[i];
            bool& o = open[c.index];
            const std::string at = " at call " + std::to_string(i) + " for " + std::to_string(c.index) + "\n";
            if (c.kind == HostCall::Begin) {
                if (o) faults += "second begin" + at;
                o = true;
            } else if (c.kind == HostCall::End) {
                if (!o) faults += "end without begin" + at;
                o = false;
            } else if (!o) {
                faults += "value outside a gesture" + at;
            }
        }
        if (closed)
            for (const auto& [index, o] : open)
                if (o) faults += "still open: " + std::to_string(index) + "\n";
        return faults;
    }
    std::vector<HostCall> take() { return std::exchange(calls, {}); }

    GenericPlugin& plugin;
    std::vector<HostCall> calls;
    std::vector<int32_t> notified;
    std::vector<int32_t> stateChanges;
};

// The framework's test product with no parameters of its own; each test
// adds what it needs before it makes its editor objects.
class EditorTestPlugin : public frameworktest::TestPlugin {
public:
    EditorTestPlugin() : TestPlugin(frameworktest::freshProductName("PluginUi"), noParameters()), host(*this) {
        adapter = &host;
    }

    FloatPluginParameter& addFloat(const std::string& name, float minimum, float maximum, float defaultValue) {
        auto p = std::make_unique<FloatPluginParameter>(this, name);
        p->setRange(minimum, maximum, defaultValue);
        p->storeValue(defaultValue);
        FloatPluginParameter& r = *p;
        extra.push_back(std::move(p));
        return r;
    }
    IndexedPluginParameter<int32_t>& addIndexed(const std::string& name, int32_t minimum, int32_t maximum,
                                                int32_t defaultValue) {
        auto p = std::make_unique<IndexedPluginParameter<int32_t>>(this, name);
        p->setRange(minimum, maximum, defaultValue);
        p->currentRaw.store(defaultValue);
        IndexedPluginParameter<int32_t>& r = *p;
        extra.push_back(std::move(p));
        return r;
    }

    RecordingHost host;
    std::vector<std::unique_ptr<AbstractPluginParameter>> extra;

private:
    static frameworktest::ProductOptions noParameters() {
        frameworktest::ProductOptions o;
        o.parameterCount = 0;
        o.interfaceParameter = false;
        return o;
    }
};

// The kit's interface and a plug-in; knobs are 40 x 40 and drawn by solid bitmaps.
class EditorKit : public widgettest::WidgetKit {
public:
    // `delegate` (owned) null is the kit's.
    explicit EditorKit(gui::UserInterface::PlatformDelegate* delegate = nullptr) : WidgetKit(delegate) {
        const int32_t face = widgettest::addSolidBitmap(*ui, 40, 40, widgettest::kNormalRed);
        knobStyle = new gui::Knob::Style(ui.get());
        knobStyle->setBitmaps(face, face, face, face);
    }
    ~EditorKit() { gui::ValueControl::resetModifierKeys(); }

    gui::Knob* addKnob(gui::Point topLeft) {
        auto* k = new gui::Knob(window, clockAnimator, knobStyle);
        k->setPosition(topLeft);
        k->parent.set(root);
        return k;
    }

    gui::Knob::Style* knobStyle; // owned by the interface
    EditorTestPlugin plugin;
};

} // namespace pluginuitest
