// The EQ Sketch controller over a natively built TarnPlugin, on a display of
// fixed geometry (900 x 400, 20 Hz to 20 kHz unless asked, +-12 dB), with a scripted
// pointer that moves the engine as the controller does during a stroke. The
// engine's point times come from the kit's fake clock.
#pragma once

#include <cmath>
#include <cstdint>

#include "eq-display/controller_fixture.h"
#include "interface/eq-sketch/eq_sketch_controller.h"
#include "interface/eq-sketch/eq_sketch_engine.h"

namespace sketchtest {

using Curve = EQController::Curve;

constexpr int32_t kHighCut = 0;
constexpr int32_t kLowShelf = 2;
constexpr int32_t kLowCut = 3;
constexpr int32_t kHighShelf = 5;
constexpr int32_t kBell = 7;
constexpr int32_t kNotch = 10;

class SketchEngineFixture : public eqcontrollertest::ControllerKit {
public:
    static constexpr uint32_t kMoveMs = 16;

    explicit SketchEngineFixture(float width = 900.0f, float height = 400.0f, float lowHz = 20.0f,
                                 float highHz = 20000.0f)
        : ControllerKit(1) {
        window->root->setBounds(0, 0, width, height);
        c = new EQSketchController(frame.get(), EQSketchController::MainEditor);
        for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
            auto* curve = new EQSketchController::EQSketchCurve(c);
            c->addBand(curve);
            for (int32_t slot = 0; slot < Curve::kSlotCount; ++slot)
                if (AbstractPluginParameter* p = eqcontrollertest::slotParameter(plugin.bands[b], slot))
                    curve->bindSlot(slot, p);
        }
        place(c, gui::Rect(0, 0, width, height));
        c->minFrequency.assign(std::log2(lowHz));
        c->maxFrequency.assign(std::log2(highHz));
        c->animatedRange = 12.0f;
        c->displayRange.assign(12.0f);
        c->parameterChanged(-1);
        adapter.gestures.clear();
    }

    ~SketchEngineFixture() { endStroke(); }

    EQSketchEngine& engine() { return c->engine; }
    Curve& band(int32_t b) { return *c->bands[std::size_t(b)]; }

    // ---- the display's axes
    float y0() const { return c->gainToY(0.0f); }
    float rowOf(float dB) const { return c->gainToY(dB); }
    float gainAt(float y) const { return sketch_geometry::gainAtRow(*c, y); }
    float xOfHz(float hz) const { return c->xForFrequency(std::log2(hz)); }
    float kx() const { return sketch_geometry::pixelsPerOctave(*c); }
    float ky() const { return sketch_geometry::pixelsPerDb(*c); }
    float tol() const { return c->curveHitTolerance(); }
    // Pixels a stroke rises per pixel for a steepness in dB per octave.
    float pixelSlope(float dbPerOctave) const { return dbPerOctave * ky() / kx(); }

    int32_t usedBands() { return c->usedBandCount(); }
    // Makes a band used at a frequency (Hz) and gain, as the host would.
    void useBand(int32_t b, float hz, float gainDb) {
        plugin.bands[b].used.setValue(1.0f, 0);
        plugin.bands[b].frequency.setValue(std::log2(hz), 0);
        plugin.bands[b].gain.setValue(gainDb, 0);
        c->parameterChanged(-1);
    }

    // The band's drawn response (dB) at a column.
    float responseAt(int32_t b, float x) {
        Curve& curve = band(b);
        curve.computeShapeResponse(curve.shape(), curve.slope(), curve.copies[Curve::FrequencySlot],
                                   curve.copies[Curve::GainSlot], curve.q(), response);
        return response.data[int32_t(std::lround(x)) + 2];
    }

    // ---- a stroke, moved as the controller moves it: one change group of
    // the interface from the first move to the release
    void beginStroke(gui::Point p) {
        if (!groupOpen) frame->beginChangeGroup();
        groupOpen = true;
        c->leftButtonDown = true;
        c->pointer = p;
        engine().setMode(EQSketchEngine::Stroking);
        engine().addPoint(p, engine().now());
        step();
    }
    void strokeTo(gui::Point p) {
        clock.advance(kMoveMs);
        c->pointer = p;
        engine().addPoint(p, engine().now());
        step();
    }
    // Straight moves of `dx` pixels from the pointer to `to`.
    void strokeAlong(gui::Point to, float dx = 1.0f) {
        const gui::Point from = c->pointer;
        const int32_t n = std::max(1, int32_t(std::ceil(std::fabs(to.x - from.x) / dx)));
        for (int32_t i = 1; i <= n; ++i) {
            const float t = float(i) / float(n);
            strokeTo(gui::Point(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        }
    }
    void endStroke() {
        if (groupOpen) frame->endChangeGroup();
        groupOpen = false;
        c->leftButtonDown = false;
    }
    void step() {
        if (engine().bandActive)
            engine().fitCurrentBand(0, -1);
        else
            engine().startBand();
    }

    EQSketchController* c = nullptr; // owned by the window's tree
    AlignedBuffer<float> response;
    bool groupOpen = false;
};

} // namespace sketchtest
