// The piano strip under a controller of 24 bound bands. The controller's
// axis is set before the strip copies it: 10 octaves (16 Hz to 16384 Hz)
// over 600 columns, no margin, so an octave is 60 px and a semitone 5 px.
// The host applies every value the plug-in sends, as a real host does.
#pragma once

#include <cmath>
#include <cstdint>

#include "controller_fixture.h"
#include "eq-display/controls/eq_piano_display.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"

namespace pianotest {

class ApplyingAdapter : public eqcontrollertest::RecordingAdapter {
public:
    void setParameterFromPlugin(int32_t index, float value) override {
        RecordingAdapter::setParameterFromPlugin(index, value);
        if (plugin) plugin->parameter(index)->setValue(value, 1);
    }
    GenericPlugin* plugin = nullptr;
};

// A note's frequency in Hz from equal temperament around A 440.
inline double equalTempered(int32_t note) { return 440.0 * std::exp2(double(note - 69) / 12.0); }

class PianoFixture : public eqcontrollertest::ControllerFixture {
public:
    static constexpr float kStripHeight = 30.0f;
    static constexpr float kStripTop = 270.0f;
    static constexpr float kMarkerSide = 12.0f;

    PianoFixture() : ControllerFixture(601.0f, 300.0f) {
        controller->ownBandSettings = true;
        host.plugin = &plugin;
        plugin.adapter = &host;
        controller->margin.assign(0.0f);
        controller->rightInset.assign(0.0f);
        controller->minFrequency.assign(4.0f);
        controller->maxFrequency.assign(14.0f);
        gui::BitmapHolder& handle = controller->images[EQController::HandleImage];
        handle.bitmap = new gui::Bitmap(&controller->userInterface->deviceBacking);
        handle.owned = true;
        handle.bitmap->setLogicalSize(kMarkerSide, kMarkerSide);
        handle.bitmap->fillRect(handle.bitmap->logicalRect(), gui::Color::fromWord(0xffffffffu));
        piano = new EQPianoDisplay(controller->userInterface, controller);
        place(piano, gui::Rect(0.0f, kStripTop, 601.0f, kStripTop + kStripHeight), controller);
    }
    // The editor goes while the host that records its gestures is still there.
    ~PianoFixture() { frame.reset(); }

    // Root coordinates of a point on the strip.
    static gui::Point onStrip(float x, float y) { return gui::Point(x, kStripTop + y); }
    // The middle of a key, in the strip's coordinates.
    gui::Point keyCentre(int32_t note) {
        const gui::Rect r = piano->keyRect(note);
        return gui::Point((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f);
    }
    // A used band at exactly `hz`.
    void useBandAt(int32_t b, double hz) {
        set(b).used.setValue(1.0f, 0);
        set(b).frequency.setValue(float(std::log2(hz)), 0);
        controller->parameterChanged(-1);
    }
    // The band's frequency in Hz as the plug-in holds it.
    double bandHz(int32_t b) { return std::exp2(double(set(b).frequency.value())); }

    ApplyingAdapter host;
    EQPianoDisplay* piano = nullptr; // owned by the window's tree
};

// The strip painted alone into a software bitmap of its size.
inline void paintAlone(gui::Control& c, gui::Bitmap& target) {
    target.setLogicalSize(c.local().width(), c.local().height());
    target.clear();
    gui::Canvas* canvas = target.canvas;
    canvas->origin.assign(gui::Point());
    canvas->opacity.assign(255);
    canvas->clip.assign(target.logicalRect());
    c.paint(canvas);
}

} // namespace pianotest
