// A sketching EQ display over a natively built TarnPlugin: 900 x 400
// pixels, 20 Hz to 20 kHz, 12 dB range, the 24 sketch band curves bound in
// slot order and sketch result curves; the recording host adapter logs every
// begin, set and end, and the editor frame counts undo pushes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "eq-display/controller_fixture.h"
#include "interface/eq-sketch/eq_sketch_controller.h"

namespace sketchtest {

// A point of the display far from every band.
inline const gui::Point kFree(450.0f, 80.0f);

using eqcontrollertest::ControllerKit;
using eqcontrollertest::RecordingAdapter;

// The product would subclass the controller for its curves; the tests do
// the same with the sketch layer's own classes.
class TestSketchController : public EQSketchController {
public:
    using EQSketchController::EQSketchController;
    ResultCurve* newResultCurve(int32_t placement, int32_t speakerSet, int32_t channelGroup) override {
        return new EQSketchResultCurve(this, placement, speakerSet, channelGroup);
    }
};

class SketchFixture : public ControllerKit {
public:
    static constexpr float kWidth = 900.0f;
    static constexpr float kHeight = 400.0f;

    explicit SketchFixture(EQSketchController::ControllerMode mode = EQSketchController::MainEditor, int32_t layout = 1)
        : ControllerKit(layout) {
        window->root->setBounds(0, 0, kWidth, kHeight);
        controller = new TestSketchController(frame.get(), mode);
        for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
            auto* curve = new EQSketchController::EQSketchCurve(controller);
            controller->addBand(curve);
            for (int32_t slot = 0; slot < EQController::Curve::kSlotCount; ++slot)
                if (AbstractPluginParameter* p = eqcontrollertest::slotParameter(plugin.bands[b], slot))
                    curve->bindSlot(slot, p);
        }
        controller->minFrequency.assign(std::log2(20.0f));
        controller->maxFrequency.assign(std::log2(20000.0f));
        controller->displayRange.assign(12.0f);
        place(controller, gui::Rect(0, 0, kWidth, kHeight));
        controller->parameterChanged(-1);
        advance(300); // the range animation settles
        adapter.gestures.clear();
    }

    EQSketchController& c() { return *controller; }
    EQController::Curve& band(int32_t b) { return *controller->bands[std::size_t(b)]; }
    EQParameterSet& set(int32_t b) { return plugin.bands[b]; }
    int32_t mode() const { return controller->engine.mode; }
    float zeroRow() { return controller->gainToY(0.0f); }

    // Makes a band used at a frequency (Hz) and gain, as the host would.
    void useBand(int32_t b, float hz, float gainDb) {
        set(b).used.setValue(1.0f, 0);
        set(b).frequency.setValue(std::log2(hz), 0);
        set(b).gain.setValue(gainDb, 0);
        controller->parameterChanged(-1);
    }
    int32_t usedBands() { return controller->usedBandCount(); }

    // A hover move with no button held, as the window sends it.
    void hover(gui::Point p) { move(p, 0); }
    // Press at `from`, then `steps` moves on the line to `to`, 16 ms apart;
    // no release.
    void strokeTo(gui::Point from, gui::Point to, int32_t steps) {
        press(from);
        for (int32_t i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            advance(16);
            move(gui::Point(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        }
    }

    TestSketchController* controller = nullptr; // owned by the window's tree
};

} // namespace sketchtest
