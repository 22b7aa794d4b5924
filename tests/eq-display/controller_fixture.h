// The EQ display controller over a natively built TarnPlugin: a kit window,
// an editor frame whose undo pushes are counted, a host adapter that records
// every begin, set and end per parameter index, and a canvas that records
// what the controller hands to the renderer (plot layers with their
// clip, fills, lines and bitmap draws), so that colours and alpha products
// can be compared exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/eq_controller.h"
#include "eq-display/controller/result_curve.h"
#include "engine/tarn_plugin.h"
#include "dsp/filters/analog_prototype.h"
#include "engine/tarn_setup.h"
#include "gui/canvas.h"
#include "plugin-ui/frame_fixture.h"

namespace eqcontrollertest {

// Shape codes of the display's curves.
namespace shapes {
inline constexpr int32_t kHighCut = AnalogFilterPrototype::HighCut, kLowShelf = AnalogFilterPrototype::LowShelf,
                         kLowCut = AnalogFilterPrototype::LowCut, kHighShelf = AnalogFilterPrototype::HighShelf,
                         kBell = AnalogFilterPrototype::Bell, kNotch = AnalogFilterPrototype::Notch,
                         kFlatTilt = AnalogFilterPrototype::FlatTilt;
} // namespace shapes

// The host side of the plug-in: every edit gesture in order.
class RecordingAdapter : public GenericPlugin::Adapter {
public:
    enum Kind : int32_t { Begin = 0, Set = 1, End = 2 };
    struct Gesture {
        Kind kind;
        int32_t index;
        float value;
        bool operator==(const Gesture& o) const { return kind == o.kind && index == o.index && value == o.value; }
    };

    void setParameterFromPlugin(int32_t index, float value) override { gestures.push_back({Set, index, value}); }
    void updateControllerMap() override {}
    void endEdit(int32_t index) override { gestures.push_back({End, index, 0.0f}); }
    void latencyChanged() override {}
    void sendMidiToProcessor(const MidiEvent&) override {}
    void parameterChanged(int32_t) override {}
    void stateChanged(int32_t) override {}
    void transferDisplayData(uint32_t) override {}
    void forwardToProcessor(int32_t, int32_t) override {}
    void beginEdit(int32_t index) override { gestures.push_back({Begin, index, 0.0f}); }
    void updateHostValue(int32_t, float) override {}

    // The gestures of one parameter index.
    std::vector<Gesture> of(int32_t index) const {
        std::vector<Gesture> out;
        for (const Gesture& g : gestures)
            if (g.index == index) out.push_back(g);
        return out;
    }
    int32_t count(Kind kind) const {
        int32_t n = 0;
        for (const Gesture& g : gestures) n += g.kind == kind ? 1 : 0;
        return n;
    }
    // Every begin is followed by its end before the next begin of the same index.
    bool balanced() const {
        std::vector<int32_t> open;
        for (const Gesture& g : gestures) {
            if (g.kind == Begin) {
                for (int32_t i : open)
                    if (i == g.index) return false;
                open.push_back(g.index);
            } else if (g.kind == End) {
                bool found = false;
                for (std::size_t i = 0; i < open.size(); ++i)
                    if (open[i] == g.index) {
                        open.erase(open.begin() + std::ptrdiff_t(i));
                        found = true;
                        break;
                    }
                if (!found) return false;
            }
        }
        return open.empty();
    }

    std::vector<Gesture> gestures;
};

// Records the renderer calls; draws nothing.
class RecordingCanvas : public gui::ICanvas {
public:
    struct Plot {
        gui::CurvePlotLayers layers;
        gui::Rect destination;
        gui::Rect frame;
        int32_t mode;
        int32_t alpha;
    };
    struct BitmapDraw {
        gui::IBitmap* source;
        gui::Rect destination;
        int32_t alpha;
    };
    struct Fill {
        gui::Rect rect;
        gui::Color color;
    };
    struct Line {
        gui::Point from;
        gui::Point to;
        gui::Color color;
        float width;
    };

    explicit RecordingCanvas(gui::IDeviceBacking* b) : backing(b) {}

    void drawBitmap(gui::IBitmap* source, const gui::Rect& destination, gui::Point, int32_t alpha) override {
        bitmaps.push_back({source, destination, alpha});
    }
    void drawBitmapMasked(gui::IBitmap* source, const gui::Rect& destination, gui::Point, gui::IBitmap*, gui::Point,
                          int32_t alpha) override {
        bitmaps.push_back({source, destination, alpha});
    }
    void plotCurves(const gui::CurvePlotLayers* layers, const gui::Rect& destination, const gui::Rect& frame,
                    gui::Point, int32_t mode, int32_t alpha) override {
        plots.push_back({*layers, destination, frame, mode, alpha});
    }
    void plotCurve(int32_t, gui::ICurve*, const gui::Rect& destination, const gui::Rect& frame, gui::Point,
                   gui::Color first, gui::Color, float) override {
        gui::CurvePlotLayers layers;
        layers.layers[0].colorAbove = first;
        plots.push_back({layers, destination, frame, -1, 255});
    }
    void fillGradient(gui::IGradient*, const gui::Rect&, gui::Direction, float, float, int32_t) override {}
    void drawLine(const gui::Rect&, gui::Point from, gui::Point to, gui::Color color, float width) override {
        lines.push_back({from, to, color, width});
    }
    void fillRect(const gui::Rect& rect, gui::Color color) override { fills.push_back({rect, color}); }
    gui::IDeviceBacking* deviceBacking() override { return backing; }
    gui::Color readPixel(gui::Point) override { return gui::Color(); }
    void setPixel(gui::Point, gui::Color) override {}

    void clear() {
        plots.clear();
        bitmaps.clear();
        fills.clear();
        lines.clear();
    }

    gui::IDeviceBacking* backing;
    std::vector<Plot> plots;
    std::vector<BitmapDraw> bitmaps;
    std::vector<Fill> fills;
    std::vector<Line> lines;
};

// The band parameter behind each of the band curve's parameter slots, in
// the product's slot order; null for the slots the product leaves unbound.
inline AbstractPluginParameter* slotParameter(EQParameterSet& set, int32_t slot) {
    switch (slot) {
        case 0:
            return &set.frequency;
        case 1:
            return &set.gain;
        case 2:
            return &set.dynamicsAuto;
        case 3:
            return &set.dynamicsEnabled;
        case 4:
            return &set.dynamicRange;
        case 5:
            return &set.threshold;
        case 6:
            return &set.q;
        case 7:
            return &set.shape;
        case 8:
            return &set.slope;
        case 9:
            return &set.stereoPlacement;
        case 10:
            return &set.speakers;
        case 11:
            return &set.enabled;
        case 12:
            return &set.used;
        case 13:
            return &set.solo;
        case 15:
            return &set.externalSideChain;
        case 16:
            return &set.spectralEnabled;
        default:
            return nullptr;
    }
}

// A kit window with a stereo TarnPlugin and the editor frame over it.
class ControllerKit : public widgettest::WidgetKit {
public:
    explicit ControllerKit(int32_t layout = 1)
        : WidgetKit(new pluginuitest::RecordingDelegate), plugin((setUpTarnLibrary(), layout)) {
        plugin.adapter = &adapter; // the plug-in initialised itself
        frame = std::make_unique<pluginuitest::TestFrame>(ui.release(), &plugin, &hostEditor, animator.release());
        frame->completeConstruction();
    }
    ~ControllerKit() { frame.reset(); }

    void advance(uint32_t ms) { WidgetKit::frame(ms); }
    int32_t undoSteps() const { return int32_t(frame->undoPushes.size()); }

    RecordingAdapter adapter;
    TarnPlugin plugin;
    pluginuitest::RecordingHostEditor hostEditor;
    // Named as the editor frame; time moves on with advance.
    std::unique_ptr<pluginuitest::TestFrame> frame;
};

// The controller with the new-band settings chosen by the test.
class TestController : public EQController {
public:
    using EQController::EQController;
    BandSettings newBandSettingsAt(gui::Point p, int32_t flags, Curve* band, int32_t placement,
                                   int32_t speakerSet) override {
        if (ownBandSettings) return EQController::newBandSettingsAt(p, flags, band, placement, speakerSet);
        return newBand;
    }
    BandSettings newBand;
    // The controller's own settings from the point instead of newBand.
    bool ownBandSettings = false;
};

// Counts the firings of an event.
struct EventCounter {
    explicit EventCounter(NotifyEvent& e) {
        e.addHandler(new NotifyEvent::HandlerImpl0<EventCounter>(this, &EventCounter::fired));
    }
    void fired(void*) { ++count; }
    int32_t count = 0;
};

// A kit whose controller has 24 curves bound to the plug-in's bands in slot
// order, placed at the given size.
class ControllerFixture : public ControllerKit {
public:
    explicit ControllerFixture(float width = 600.0f, float height = 300.0f, int32_t layout = 1)
        : ControllerKit(layout) {
        window->root->setBounds(0, 0, width, height);
        controller = new TestController(frame.get());
        for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
            auto* curve = new EQController::Curve(controller);
            controller->addBand(curve);
            for (int32_t slot = 0; slot < EQController::Curve::kSlotCount; ++slot)
                if (AbstractPluginParameter* p = slotParameter(plugin.bands[b], slot)) curve->bindSlot(slot, p);
        }
        place(controller, gui::Rect(0, 0, width, height));
        controller->parameterChanged(-1);
        adapter.gestures.clear();
    }

    EQController::Curve& band(int32_t b) { return *controller->bands[std::size_t(b)]; }
    EQParameterSet& set(int32_t b) { return plugin.bands[b]; }
    // Makes a band used at a frequency (Hz) and gain, as the host would.
    void useBand(int32_t b, float hz, float gainDb) {
        set(b).used.setValue(1.0f, 0);
        set(b).frequency.setValue(std::log2(hz), 0);
        set(b).gain.setValue(gainDb, 0);
        controller->parameterChanged(-1);
    }

    TestController* controller = nullptr; // owned by the window's tree
};

} // namespace eqcontrollertest
