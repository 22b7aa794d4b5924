// The EQ display in a real window: mouse messages from the window system
// drag and wheel a band, and the host sees balanced gestures and one undo
// step per edit.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>

#include "eq-display/controller_fixture.h"
#include "gui/animation.h"
#include "gui/dpi.h"
#include "gui/windows/host_fixture.h"
#include "gui/windows/windows_interface.h"

namespace {

using eqcontrollertest::RecordingAdapter;
using eqcontrollertest::slotParameter;
using Curve = EQController::Curve;

// A host window holding the EQ display over a stereo TarnPlugin.
struct WindowedDisplay {
    // The comma expression runs setUpTarnLibrary() before the plugin is constructed and then
    // passes 1 as the channel layout.
    WindowedDisplay() : plugin((setUpTarnLibrary(), 1)) {
        // Both globals are set before the window exists. A scale of 1 makes message coordinates
        // equal display coordinates, so a 40 pixel drag is 40 on the curve's axis.
        gui::graphicsAccelerationMode = 0;
        gui::displayScaleOverride = 1.0f;
        plugin.adapter = &adapter;
        ui = new gui::WindowsInterface(wintest::createHost(), gui::Rect(0, 0, 600, 300), "");
        root = ui->root;
        auto* animator = new gui::Animator(ui);
        frame = std::make_unique<pluginuitest::TestFrame>(ui, &plugin, &hostEditor, animator);
        frame->completeConstruction();
        controller = new EQController(frame.get());
        for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
            auto* curve = new Curve(controller);
            controller->addBand(curve);
            // slotParameter may return null for a slot, and such a slot is left unbound.
            for (int32_t slot = 0; slot < Curve::kSlotCount; ++slot)
                if (AbstractPluginParameter* p = slotParameter(plugin.bands[b], slot)) curve->bindSlot(slot, p);
        }
        controller->setBounds(0, 0, 600, 300);
        controller->parent.set(root);
        controller->parameterChanged(-1);
    }
    ~WindowedDisplay() {
        // The frame goes first because it owns the window, and with it the controller, which uses
        // the plugin and the adapter. Remaining messages are pumped before the globals are put
        // back for the next test.
        frame.reset();
        wintest::pumpFor(10);
        gui::displayScaleOverride = 0.0f;
        gui::graphicsAccelerationMode = 1;
    }

    void useBand(int32_t b, float hz, float gainDb) {
        plugin.bands[b].used.setValue(1.0f, 0);
        // Frequency is held as log2 of the value in Hz, so 1000 Hz is stored as about 9.97. The
        // controller is told once, after all three values are in.
        plugin.bands[b].frequency.setValue(std::log2(hz), 0);
        plugin.bands[b].gain.setValue(gainDb, 0);
        controller->parameterChanged(-1);
    }
    // SendMessageW returns only after the window has handled the message, so no pumping is needed
    // between steps. Coordinates are client pixels with the fraction cut off.
    LRESULT send(UINT message, WPARAM w, gui::Point p) {
        return SendMessageW(root->window, message, w, MAKELPARAM(int(p.x), int(p.y)));
    }
    // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages, so the point is
    // converted first. One notch is WHEEL_DELTA in the high word.
    void wheelAt(gui::Point p, int notches) {
        POINT screen{int(p.x), int(p.y)};
        ClientToScreen(root->window, &screen);
        SendMessageW(root->window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * notches), MAKELPARAM(screen.x, screen.y));
    }
    int32_t count(const AbstractPluginParameter& p, RecordingAdapter::Kind kind) {
        int32_t n = 0;
        for (const RecordingAdapter::Gesture& g : adapter.of(p.index)) n += g.kind == kind ? 1 : 0;
        return n;
    }
    // Refreshes the position before reading it, so the pointer aims at where the band's current
    // values put the handle.
    gui::Point handle(int32_t b) {
        controller->bands[std::size_t(b)]->updateHandlePosition();
        return controller->bands[std::size_t(b)]->handle;
    }
    float lastSet(const AbstractPluginParameter& p) {
        // NAN equals nothing, so a parameter that was never set fails the comparison instead of
        // matching by chance.
        float v = NAN;
        for (const RecordingAdapter::Gesture& g : adapter.of(p.index))
            if (g.kind == RecordingAdapter::Set) v = g.value;
        return v;
    }
    int32_t undoSteps() const { return int32_t(frame->undoPushes.size()); }

    RecordingAdapter adapter;
    TarnPlugin plugin;
    pluginuitest::RecordingHostEditor hostEditor;
    gui::WindowsInterface* ui = nullptr; // owned by the frame
    gui::WindowsControl* root = nullptr;
    std::unique_ptr<pluginuitest::TestFrame> frame;
    EQController* controller = nullptr; // owned by the window's tree
};

TEST(EQPointerWindow, MouseDragOfABellIsOneGesturePerParameterAndOneUndoStep) {
    WindowedDisplay d;
    d.useBand(0, 1000.0f, 0.0f);
    // Drops anything logged while the band was set up, so the counts below belong to the drag
    // alone.
    d.adapter.gestures.clear();
    const gui::Point h = d.handle(0);
    const int32_t undo = d.undoSteps();
    EQParameterSet& band = d.plugin.bands[0];
    Curve& curve = *d.controller->bands[0];
    const float x0 = d.controller->xForFrequency(curve.copies[Curve::FrequencySlot]);

    d.send(WM_MOUSEMOVE, 0, h);
    d.send(WM_LBUTTONDOWN, MK_LBUTTON, h);
    // Two moves, the second reaching 40 right and 20 up in total. They must still produce a single
    // Begin and End for each parameter.
    d.send(WM_MOUSEMOVE, MK_LBUTTON, gui::Point(h.x + 20.0f, h.y - 10.0f));
    d.send(WM_MOUSEMOVE, MK_LBUTTON, gui::Point(h.x + 40.0f, h.y - 20.0f));
    d.send(WM_LBUTTONUP, 0, gui::Point(h.x + 40.0f, h.y - 20.0f));
    // Waits up to a second for the undo step, which may arrive after the release has been handled.
    // The count is checked at the end.
    wintest::pumpUntil([&] { return d.undoSteps() > undo; }, 1000);

    // The band followed the pointer; the host got the values it now shows.
    EXPECT_NEAR(d.controller->xForFrequency(curve.copies[Curve::FrequencySlot]), x0 + 40.0f, 0.01f);
    EXPECT_GT(curve.copies[Curve::GainSlot], 0.0f);
    EXPECT_EQ(d.lastSet(band.frequency), curve.copies[Curve::FrequencySlot]);
    EXPECT_EQ(d.lastSet(band.gain), curve.copies[Curve::GainSlot]);
    for (const AbstractPluginParameter* p :
         {static_cast<AbstractPluginParameter*>(&band.frequency), static_cast<AbstractPluginParameter*>(&band.gain)}) {
        EXPECT_EQ(d.count(*p, RecordingAdapter::Begin), 1);
        EXPECT_GE(d.count(*p, RecordingAdapter::Set), 1);
        EXPECT_EQ(d.count(*p, RecordingAdapter::End), 1);
    }
    EXPECT_TRUE(d.adapter.balanced());
    EXPECT_EQ(d.undoSteps(), undo + 1);
}

TEST(EQPointerWindow, WheelOverAnUnselectedBellChangesOnlyItsQ) {
    WindowedDisplay d;
    d.useBand(0, 300.0f, 3.0f);
    d.useBand(1, 3000.0f, 3.0f);
    // Band 0 is selected while the pointer is over band 1, so the wheel has to follow the pointer
    // and not the selection.
    d.controller->currentBand.assign(0);
    d.adapter.gestures.clear();
    const gui::Point h = d.handle(1);
    d.send(WM_MOUSEMOVE, 0, h);
    d.wheelAt(h, 1);

    EXPECT_EQ(d.adapter.of(d.plugin.bands[0].q.index).size(), 0u);
    // Covers every logged gesture, so a change to band 1's own frequency or gain would fail as
    // well.
    for (const RecordingAdapter::Gesture& g : d.adapter.gestures)
        EXPECT_EQ(g.index, d.plugin.bands[1].q.index) << "only band 2's Q";
    EXPECT_EQ(d.count(d.plugin.bands[1].q, RecordingAdapter::Begin), 1);
    EXPECT_GE(d.count(d.plugin.bands[1].q, RecordingAdapter::Set), 1);
    // The gesture ends when the wheel has rested for half a second.
    EXPECT_TRUE(wintest::pumpUntil([&] { return d.count(d.plugin.bands[1].q, RecordingAdapter::End) == 1; }, 3000));
    EXPECT_TRUE(d.adapter.balanced());
    // The controller's copy of Q has moved away from the plugin's value, while the gain copy keeps
    // its 3 dB.
    EXPECT_NE(d.controller->bands[1]->copies[Curve::QSlot], d.plugin.bands[1].q.value());
    EXPECT_EQ(d.controller->bands[1]->copies[Curve::GainSlot], 3.0f);
}

} // namespace
