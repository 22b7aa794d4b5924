// The band controls over the EQ display controller's fixture: the Gain and
// Q knobs of the band panel, the dynamic range knob and the threshold slider
// on the same window, bound to a band's parameters through the editor
// frame, and a few helpers to read the host's gestures per parameter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/files.h"
#include "controller_fixture.h"
#include "eq-display/controls/gain_q_knob.h"
#include "gui/widgets/arc_knob.h"
#include "resources/image_resources.h"
#include "widgets/kit_fakes.h"

namespace knobtest {

using eqcontrollertest::RecordingAdapter;

class KnobFixture : public eqcontrollertest::ControllerFixture {
public:
    KnobFixture() {
        const widgettest::LookBitmaps looks = widgettest::addLookBitmaps(*window, 40, 40, 0);
        arcStyle = new gui::ArcKnob::ArcStyle(window);
        arcStyle->setBitmaps(looks.normal, looks.hover, looks.normal, looks.hover);
    }

    // A knob of the kind at (x, y), bound to the band's Gain or Q.
    GainQKnob* addGainQKnob(int32_t kind, float x, float y, int32_t band) {
        auto* knob = place(new GainQKnob(controller, arcStyle, kind), gui::Rect(x, y, x + 40, y + 40));
        frame->bindControl(kind == GainQKnob::QKnob ? static_cast<AbstractPluginParameter*>(&set(band).q)
                                                    : static_cast<AbstractPluginParameter*>(&set(band).gain),
                           knob);
        return knob;
    }

    std::vector<RecordingAdapter::Kind> kinds(const AbstractPluginParameter& p) const {
        std::vector<RecordingAdapter::Kind> out;
        for (const RecordingAdapter::Gesture& g : adapter.of(p.index)) out.push_back(g.kind);
        return out;
    }
    // The value of the parameter's last set; NaN when it had none.
    float lastSet(const AbstractPluginParameter& p) const {
        float v = std::nanf("");
        for (const RecordingAdapter::Gesture& g : adapter.of(p.index))
            if (g.kind == RecordingAdapter::Set) v = g.value;
        return v;
    }
    // Indices that saw any gesture, in first-seen order.
    std::vector<int32_t> touched() const {
        std::vector<int32_t> out;
        for (const RecordingAdapter::Gesture& g : adapter.gestures)
            if (std::find(out.begin(), out.end(), g.index) == out.end()) out.push_back(g.index);
        return out;
    }

    gui::ArcKnob::ArcStyle* arcStyle; // owned by the window
};

// Records every bitmap the renderer is handed, with its mask and alpha.
class LayerCanvas : public eqcontrollertest::RecordingCanvas {
public:
    struct Draw {
        gui::IBitmap* source;
        gui::IBitmap* mask;
        int32_t alpha;
    };
    using RecordingCanvas::RecordingCanvas;
    void drawBitmap(gui::IBitmap* source, const gui::Rect&, gui::Point, int32_t alpha) override {
        draws.push_back({source, nullptr, alpha});
    }
    void drawBitmapMasked(gui::IBitmap* source, const gui::Rect&, gui::Point, gui::IBitmap* mask, gui::Point,
                          int32_t alpha) override {
        draws.push_back({source, mask, alpha});
    }
    std::vector<Draw> draws;
};

// The named images (without ".png") are gone at both scales while it
// lives; the product's set is back afterwards.
class MissingImages {
public:
    explicit MissingImages(std::vector<std::string> names) {
        for (const std::string& n : names) {
            unregisterResource(n + ".png");
            unregisterResource(highResolutionResourceName(n + ".png"));
        }
    }
    ~MissingImages() { registerImageResources(); }
    MissingImages(const MissingImages&) = delete;
    MissingImages& operator=(const MissingImages&) = delete;
};

} // namespace knobtest
