// The value read-out of a band: which parts it shows, their texts, the
// parameter under a point, Ctrl-click to the default, and a drag on the
// read-out handed to the display.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/strings.h"
#include "controller_fixture.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/band_value_display.h"
#include "eq-display/controller/eq_controller.h"
#include "gui/text.h"

namespace {

using eqcontrollertest::ControllerKit;
using eqcontrollertest::RecordingAdapter;
using Curve = EQController::Curve;
using Display = EQController::EQParameterValueDisplay;

// Shape list positions.
constexpr float kBellIndex = 0.0f;
constexpr float kNotchIndex = 5.0f;

// Builds a controller with two bands bound to the kit's plugin parameters, and a separate read-out
// that the tests drive by hand. The second band is there to show that actions on the first leave
// it alone. Most tests call showBand, which picks the parts, and then updateTexts, which fills
// them.
class ValueDisplayTest : public ::testing::Test {
protected:
    ValueDisplayTest() {
        controller = new EQController(kit.frame.get());
        kit.place(controller, gui::Rect(0, 0, 800, 400));
        for (int32_t b = 0; b < 2; ++b) {
            auto* curve = new Curve(controller);
            // Every slot is bound before the band is added, so the controller never receives a
            // band with missing parameters.
            for (int32_t s = 0; s < Curve::kSlotCount; ++s)
                curve->bindSlot(s, eqcontrollertest::slotParameter(kit.plugin.bands[b], s));
            controller->addBand(curve);
        }
        band = controller->bands[0];
        display = new Display(controller);
        kit.place(display, gui::Rect(100, 100, 300, 140), controller);
        // The tests call showBand on the read-out directly, so the controller has to be told by
        // hand which band is being shown.
        controller->valueDisplayBand = 0;
    }
    ~ValueDisplayTest() override {
        // The read-out was built on the controller and goes first. The kit is a member, destroyed
        // only after this body, so the frame and the parameters outlive both.
        delete display;
        delete controller;
    }

    // NoGesture sets the value without the begin and end of a user edit, so preparing a test adds
    // no gestures of its own.
    void setShape(float position) { band->setParameter(Curve::ShapeSlot, position, Curve::NoGesture); }
    // Reads only the first partCount parts, so comparing the result checks the number of parts as
    // well as their texts.
    std::vector<std::string> texts() {
        std::vector<std::string> t;
        for (int32_t p = 0; p < display->partCount.value; ++p) t.push_back(display->text(p)->text.value);
        return t;
    }
    // A point inside a shown part.
    gui::Point inPart(int32_t part) { return display->partOrigin(part) + gui::Point(1.0f, 1.0f); }
    // Slots count within a band, while parametersAt and the recorded gestures use the plugin-wide
    // index. Expected values have to be converted here first.
    int32_t index(int32_t slot) const { return band->parameters[std::size_t(slot)]->index; }

    ControllerKit kit;
    EQController* controller = nullptr;
    // Points at the controller's first band and is not deleted by the fixture.
    Curve* band = nullptr;
    Display* display = nullptr;
};

TEST_F(ValueDisplayTest, PartsFollowTheShapeAndTheNoteSetting) {
    setShape(kBellIndex);
    band->setParameter(Curve::GainSlot, 6.0f, Curve::NoGesture);
    AbstractPluginParameter* f = band->parameters[Curve::FrequencySlot];
    AbstractPluginParameter* g = band->parameters[Curve::GainSlot];
    AbstractPluginParameter* q = band->parameters[Curve::QSlot];

    display->showBand(band);
    display->updateTexts(band);
    EXPECT_EQ(texts(), (std::vector<std::string>{f->text(band->copies[0]), g->text(6.0f),
                                                 "Q: " + q->text(band->copies[Curve::QSlot])}));

    // The note becomes a part of its own directly after the frequency, which moves gain from part
    // 1 to part 2 and Q to part 3. Code that addresses parts by number has to allow for this.
    controller->noteFrequencyLabels.assign(true);
    display->showBand(band);
    display->updateTexts(band);
    ASSERT_EQ(display->partCount.value, 4);
    EXPECT_EQ(display->text(1)->text.value, formatNoteAndCents(band->copies[0]));
    EXPECT_EQ(display->text(2)->text.value, g->text(6.0f));

    controller->noteFrequencyLabels.assign(false);
    setShape(kNotchIndex);
    display->showBand(band);
    display->updateTexts(band);
    // A Notch has no gain, and its Q is the band's width: still shown as height.
    EXPECT_EQ(texts(),
              (std::vector<std::string>{f->text(band->copies[0]), "Q: " + q->text(band->copies[Curve::QSlot])}));
}

TEST_F(ValueDisplayTest, AQNotShownAsHeightReadsTheValueOfOne) {
    // A Low Shelf without slope-dependent height: the Q part shows the Q
    // parameter's text for the display value 1 in the modifier label's colour.
    setShape(1.0f);
    band->setParameter(Curve::SlopeSlot, 0.0f, Curve::NoGesture);
    // Guards the setup: if this shelf did show Q as height, the checks below would be testing the
    // other branch.
    ASSERT_FALSE(band->showsQAsHeight());
    AbstractPluginParameter* q = band->parameters[Curve::QSlot];
    display->showBand(band);
    display->updateTexts(band);
    ASSERT_EQ(display->partCount.value, 3);
    // The typed value 1 first has to be turned into the parameter's own value, because text()
    // formats stored values and not displayed ones.
    EXPECT_EQ(display->text(2)->text.value, "Q: " + q->text(q->valueFromTyped(1.0f)));
    EXPECT_EQ(display->text(2)->color.value, display->modifierLabel->text(0)->color.value);
}

// A change of shape alone does not rebuild the read-out. It only makes needsRefresh true, and that
// stays so until showBand is called again.
TEST_F(ValueDisplayTest, NeedsRefreshWhenTheShapeChangesWhileShown) {
    setShape(kNotchIndex);
    display->showBand(band);
    EXPECT_FALSE(display->needsRefresh(band));
    setShape(kBellIndex);
    EXPECT_TRUE(display->needsRefresh(band));
    display->showBand(band);
    EXPECT_FALSE(display->needsRefresh(band));
}

TEST_F(ValueDisplayTest, ParametersUnderAPointCountTheNotePartAsFrequency) {
    setShape(kBellIndex);
    struct Case {
        bool note;
        int32_t part;
        int32_t slot;
    } cases[] = {{false, 0, Curve::FrequencySlot}, {false, 1, Curve::GainSlot},     {false, 2, Curve::QSlot},
                 {true, 0, Curve::FrequencySlot},  {true, 1, Curve::FrequencySlot}, {true, 2, Curve::GainSlot},
                 {true, 3, Curve::QSlot}};
    for (const Case& c : cases) {
        controller->noteFrequencyLabels.assign(c.note);
        display->showBand(band);
        display->updateTexts(band);
        std::vector<int32_t> indices;
        display->parametersAt(inPart(c.part), indices);
        EXPECT_EQ(indices, std::vector<int32_t>{index(c.slot)}) << c.note << " part " << c.part;
    }
    std::vector<int32_t> none;
    display->parametersAt(gui::Point(-50.0f, -50.0f), none);
    EXPECT_TRUE(none.empty());
}

TEST_F(ValueDisplayTest, CtrlClickOnAPartSetsItsDefaultInOneGestureAndOneUndoStep) {
    setShape(kBellIndex);
    // Gives the gain a value other than the one the click should restore. This is a full gesture
    // itself, so the recorder is cleared and the undo count taken only afterwards.
    band->setParameter(Curve::GainSlot, 6.0f, Curve::FullGesture);
    display->showBand(band);
    display->updateTexts(band);
    kit.adapter.gestures.clear();
    const int32_t undo = kit.undoSteps();
    display->mouseDown(0, inPart(1), gui::ModCtrl);
    display->mouseUp(0, inPart(1), gui::ModCtrl);
    // One set, which the manager wraps in its begin and end; no other band moves.
    const int32_t gain = index(Curve::GainSlot);
    const float defaultGain = band->parameters[Curve::GainSlot]->defaultValue();
    EXPECT_EQ(kit.adapter.gestures, (std::vector<RecordingAdapter::Gesture>{{RecordingAdapter::Begin, gain, 0.0f},
                                                                            {RecordingAdapter::Set, gain, defaultGain},
                                                                            {RecordingAdapter::End, gain, 0.0f}}));
    EXPECT_EQ(kit.undoSteps(), undo + 1);
    // A Ctrl-click is finished at once and must not leave a press behind that a later move could
    // turn into a drag.
    EXPECT_FALSE(display->pressed);
}

TEST_F(ValueDisplayTest, OnlyAMoveOfMoreThanFourPixelsHandsThePressToTheDisplay) {
    setShape(kBellIndex);
    display->showBand(band);
    display->updateTexts(band);
    const gui::Point p = inPart(0);
    display->mouseDown(0, p, 0);
    ASSERT_TRUE(display->pressed);
    // The limit applies to each axis by itself. This move is about 4.24 pixels long in a straight
    // line, yet neither axis exceeds 4, so the press stays with the read-out.
    display->mouseMoved(p + gui::Point(3.0f, -3.0f), gui::ModLeftButton);
    EXPECT_TRUE(display->pressed);
    EXPECT_EQ(controller->capture(), 0);
    // Five pixels along one axis pass the limit: the read-out gives up its press and the
    // controller takes the mouse capture, so the rest of the drag goes there.
    display->mouseMoved(p + gui::Point(5.0f, 0.0f), gui::ModLeftButton);
    EXPECT_FALSE(display->pressed);
    EXPECT_NE(controller->capture(), 0);
}

// Enter and exit have to balance. hoverDepth goes from 0 to 1 and back, and hoveredBand returns to
// -1, its value for no band.
TEST_F(ValueDisplayTest, EnteringHighlightsTheShownBandAndLeavingClearsIt) {
    setShape(kBellIndex);
    display->showBand(band);
    display->mouseEntered();
    EXPECT_TRUE(band->highlighted.value);
    EXPECT_EQ(controller->hoveredBand, 0);
    EXPECT_EQ(controller->hoverDepth, 1);
    EXPECT_FALSE(controller->bands[1]->highlighted.value);
    display->mouseExited();
    EXPECT_FALSE(band->highlighted.value);
    EXPECT_EQ(controller->hoveredBand, -1);
    EXPECT_EQ(controller->hoverDepth, 0);
}

TEST_F(ValueDisplayTest, ATextEntryKeepsItsParts) {
    setShape(kBellIndex);
    display->showBand(band);
    display->updateTexts(band);
    display->beginPartEdit(1);
    ASSERT_TRUE(display->isEditing());
    // Without an open entry, Notch would reduce the read-out to two parts. While the gain is being
    // edited, showBand has to keep all three, or the field being typed into would disappear.
    setShape(kNotchIndex);
    display->showBand(band);
    EXPECT_EQ(display->entries.size(), 3u);
    EXPECT_EQ(display->partCount.value, 3);
}

} // namespace

// Uses the read-out the controller makes for itself, not the fixture's own, and changes the
// plugin's parameters as a host would. It therefore covers the whole path from a parameter through
// the band to the texts and the placement.
TEST_F(ValueDisplayTest, TheControllersReadOutFollowsItsBandsTextsAndPlace) {
    // The read-out is placed inside the root: room for it around the band.
    kit.window->root->setBounds(0, 0, 800, 400);
    EQParameterSet& set = kit.plugin.bands[0];
    set.used.setValue(1.0f, 0);
    // The frequency parameter holds log2 of Hz, so 1000 Hz is stored as about 9.97.
    set.frequency.setValue(std::log2(1000.0f), 0);
    set.shape.setValue(kBellIndex, 0);
    set.gain.setValue(6.0f, 0);
    // The -1 names no single parameter, so one call brings the band up to date with all four
    // values before the read-out is shown.
    controller->parameterChanged(-1);
    controller->showValueDisplay(0);
    Display* shown = controller->valueDisplay;
    ASSERT_NE(shown, nullptr);
    AbstractPluginParameter* g = band->parameters[Curve::GainSlot];
    // The read-out's rectangle and the handle, both in root coordinates.
    auto placed = [&] { return shown->local().translated(shown->rootOffset()); };
    auto handle = [&] {
        // The stored handle position may be older than the last parameter change, so it is
        // recomputed before it is read.
        band->updateHandlePosition();
        return band->handle + controller->rootOffset();
    };
    ASSERT_EQ(shown->partCount.value, 3);
    EXPECT_EQ(shown->text(1)->text.value, g->text(6.0f));
    // Rows grow downwards, so a smaller y is higher up. With positive gain the read-out sits above
    // the handle, and with -9 dB further down it moves below and its pointer turns round.
    EXPECT_LT(placed().bottom, handle().y);
    EXPECT_EQ(shown->pointerDirection.value, gui::Direction::BottomToTop);

    // A host change reaches the read-out through the frame's manager.
    set.gain.setValue(-9.0f, 0);
    // The controller takes in the new value first, then the frame refreshes the controls tied to
    // that index. The text, the side and the pointer are all expected to follow without another
    // showValueDisplay.
    controller->parameterChanged(set.gain.index);
    kit.frame->refreshControls(set.gain.index);
    EXPECT_EQ(shown->text(1)->text.value, g->text(-9.0f));
    EXPECT_GT(placed().top, handle().y);
    EXPECT_EQ(shown->pointerDirection.value, gui::Direction::TopToBottom);

    // Notch has no gain: the read-out is shown again with two parts.
    set.shape.setValue(kNotchIndex, 0);
    controller->parameterChanged(set.shape.index);
    kit.frame->refreshControls(set.shape.index);
    EXPECT_EQ(shown->partCount.value, 2);
    EXPECT_EQ(shown->entries.size(), 2u);
}
