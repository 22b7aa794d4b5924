// The editor between its plain view and the instance list: what opening
// the list from its button switches off, fades, moves and animates, the
// analyzer keeping its rows while the display's insets go, and everything
// coming back when the list closes. Also EQ Match and the analyzer button,
// EQ Sketch dimming the piano roll, and the nested selection highlights that
// the band strip, the surround popup and the value read-out hold.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor_fixture.h"
#include "engine/tarn_settings.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controls/eq_piano_display.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/timer.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/level_label.h"
#include "gui/widgets/level_meter.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "interface/band_controls_container.h"
#include "plugin-ui/parameter_value_display.h"

using namespace editortest;

namespace {

// The chrome fade (300 ms) and the inset change (500 ms) at 15 frames a second.
void viewSettle(EditorFixture& f) {
    for (int32_t i = 0; i < 150; ++i) f.advance(10);
}

// The controls that fade out while the list shows.
std::vector<gui::Control*> viewFadedControls(TarnInterface& e) {
    return {e.bottomBarImage, e.bottomBarEndImage, e.bottomBar,          e.topBar,         e.topFade,
            e.levelMeter,     e.levelPeakLabel,    e.displayRangeButton, e.pianoRollButton};
}

// The value an animation of `target` runs to; NAN when none runs.
float viewAnimationTarget(gui::Animator& animator, LimitedProperty<float>* target) {
    using FrequencyAnimation = gui::ValueAnimation<float, LimitedProperty<float>>;
    const std::vector<gui::Animator::Entry>* lists[] = {&animator.runningEntries(), &animator.queue};
    for (const std::vector<gui::Animator::Entry>* list : lists)
        for (const gui::Animator::Entry& entry : *list)
            if (entry.animation && entry.target == target)
                if (auto* a = dynamic_cast<FrequencyAnimation*>(entry.animation)) return a->to;
    return NAN;
}

} // namespace

TEST(EditorViewModes, OpeningTheListFromItsButtonAndClosingIt) {
    EditorFixture f;
    TarnInterface& e = f.e();
    TarnController& c = *e.controller;
    ASSERT_NE(e.instanceListButton, nullptr);
    gui::Control* bar = e.instanceListButton->currentParentControl();
    ASSERT_EQ(bar, e.instanceListSpacer->currentParentControl());
    const int32_t buttonIndex = bar->indexOfChild(e.instanceListButton);
    const gui::Point buttonAt = e.instanceListButton->rootOffset();
    const float gainInset = c.gainBottomInset.get();
    const float floor = c.analyzerBottom.get();
    const gui::Rect fullBounds = c.bounds.get();
    // A zoomed display, EQ Sketch armed, the analyzer panel open.
    c.minFrequency.assign(7.0f);
    c.maxFrequency.assign(11.0f);
    c.engine.setMode(EQSketchEngine::Armed);
    e.analyzerButton->openPopup();
    ASSERT_TRUE(e.analyzerButton->isOpen());

    const gui::Point click = buttonAt + gui::Point(20.0f, e.instanceListButton->height.get() * 0.5f);
    f.click(click);
    EXPECT_EQ(c.sketchMode(), EQSketchController::SketchOff);
    EXPECT_EQ(c.controllerMode.get(), EQSketchController::CompactDisplay);
    EXPECT_FALSE(e.analyzerButton->isOpen());
    // The button stays where it was, above the list, inert; the spacer keeps
    // its place in the bar.
    EXPECT_EQ(e.instanceListButton->currentParentControl(), f.root);
    EXPECT_EQ(e.instanceListButton->rootOffset(), buttonAt);
    EXPECT_FALSE(e.instanceListButton->enabled.get());
    EXPECT_EQ(e.instanceListButton->rolloverAlpha.get(), 0);
    EXPECT_TRUE(e.instanceListSpacer->visible.get());

    // Once the colours are out, the display heads for the default range,
    // which its own limits (10 Hz to 30 kHz) cut to its whole axis.
    float minTarget = NAN, maxTarget = NAN;
    for (int32_t i = 0; i < 150 && std::isnan(maxTarget); ++i) {
        f.advance(10);
        minTarget = viewAnimationTarget(*e.animator, &c.minFrequency);
        maxTarget = viewAnimationTarget(*e.animator, &c.maxFrequency);
    }
    EXPECT_EQ(minTarget, 2.2666f);
    EXPECT_EQ(maxTarget, 16.2064f);
    viewSettle(f);
    EXPECT_EQ(c.minFrequency.get(), c.minFrequency.minimum);
    EXPECT_EQ(c.maxFrequency.get(), c.maxFrequency.maximum);
    EXPECT_FALSE(c.emphasizeAnalyzers.get());
    for (gui::Control* faded : viewFadedControls(e)) {
        ASSERT_NE(faded, nullptr);
        EXPECT_EQ(faded->opacity.get(), 0);
    }
    EXPECT_EQ(e.instanceListButton->opacity.get(), 0);
    EXPECT_EQ(c.gainBottomInset.get(), 0.0f);
    EXPECT_EQ(c.analyzerBottomInset.get(), 0.0f);
    // The display zoomed into the own row's box, whose live interface
    // stands in for it.
    EXPECT_FALSE(c.visible.get());
    EXPECT_LT(c.height.get(), fullBounds.height() - gainInset);
    // Resizes while the list shows leave the display alone.
    f.root->setBounds(0.0f, 0.0f, 1150.0f, 690.0f);
    EXPECT_EQ(c.gainBottomInset.get(), 0.0f);

    f.root->setBounds(0.0f, 0.0f, 950.0f, 570.0f);
    c.controllerMode.assign(EQSketchController::MainEditor);
    viewSettle(f);
    EXPECT_EQ(e.instanceListButton->currentParentControl(), bar);
    EXPECT_EQ(bar->indexOfChild(e.instanceListButton), buttonIndex);
    EXPECT_EQ(e.instanceListButton->rootOffset(), buttonAt);
    EXPECT_TRUE(e.instanceListButton->enabled.get());
    EXPECT_EQ(e.instanceListButton->rolloverAlpha.get(), 255);
    EXPECT_EQ(e.instanceListButton->opacity.get(), 255);
    EXPECT_FALSE(e.instanceListSpacer->visible.get());
    for (gui::Control* faded : viewFadedControls(e)) EXPECT_EQ(faded->opacity.get(), 255);
    EXPECT_EQ(c.bounds.get(), fullBounds);
    EXPECT_EQ(c.gainBottomInset.get(), gainInset);
    EXPECT_EQ(c.analyzerBottom.get(), floor);
    // The list kept the full range; the user zooms again from there.
    EXPECT_EQ(c.minFrequency.get(), c.minFrequency.minimum);
}

TEST(EditorViewModes, TheAnalyzerKeepsItsRowsWhileTheInsetsGo) {
    for (float height : {570.0f, 810.0f}) {
        SCOPED_TRACE(height);
        EditorFixture f(kStereoLayout, 950.0f, height);
        TarnController& c = *f.e().controller;
        // The drawn gain range has reached the chosen one.
        viewSettle(f);
        ASSERT_EQ(c.animatedRange, c.displayRange.get());
        // The list is shown; the colours have gone, the inset stage begins.
        c.controllerMode.assign(EQSketchController::CompactDisplay);
        const float rowOfMinus60 = c.analyzerRow(-60.0f);
        const float rowOfMinus30 = c.analyzerRow(-30.0f);
        const float gainInset = c.gainBottomInset.get();
        ASSERT_GT(gainInset, 0.0f);
        f.e().instanceListModeChanged(&c);
        EXPECT_EQ(c.height.get(), height - gainInset);
        EXPECT_EQ(c.gainBottomInset.get(), 0.0f);
        EXPECT_EQ(c.analyzerBottomInset.get(), 0.0f);
        // The gain range's half height is truncated to whole pixels: a level
        // moves by less than one row.
        EXPECT_NEAR(c.analyzerRow(-60.0f), rowOfMinus60, 1.0f);
        EXPECT_NEAR(c.analyzerRow(-30.0f), rowOfMinus30, 1.0f);
    }
}

TEST(EditorViewModes, EqMatchDisablesTheAnalyzerButton) {
    EditorFixture f;
    TarnInterface& e = f.e();
    ASSERT_TRUE(e.analyzerButton->enabled.get());
    e.controller->eqMatchMode.assign(EQController::MatchAnalyze);
    EXPECT_FALSE(e.analyzerButton->enabled.get());
    e.controller->eqMatchMode.assign(EQController::MatchApply);
    EXPECT_FALSE(e.analyzerButton->enabled.get());
    e.controller->eqMatchMode.assign(EQController::MatchOff);
    EXPECT_TRUE(e.analyzerButton->enabled.get());
}

TEST(EditorViewModes, EqSketchDimsThePianoRoll) {
    EditorFixture f(kStereoLayout, 950.0f, 570.0f, false);
    f.plugin.tarnSettings()->pianoRoll.assign(true);
    f.openEditor();
    TarnInterface& e = f.e();
    ASSERT_NE(e.pianoRoll, nullptr);
    viewSettle(f);
    ASSERT_EQ(e.pianoRoll->opacity.get(), 255);
    // The sketch button armed: the mode event reaches the piano roll.
    e.controller->button->on.assign(true);
    e.controller->engine.setMode(EQSketchEngine::Armed);
    viewSettle(f);
    EXPECT_EQ(e.pianoRoll->opacity.get(), 160);
    e.controller->button->on.assign(false);
    e.controller->engine.setMode(EQSketchEngine::Off);
    viewSettle(f);
    EXPECT_EQ(e.pianoRoll->opacity.get(), 255);
    f.plugin.tarnSettings()->pianoRoll.assign(false);
}

TEST(EditorViewModes, BandStripPopupAndTypingKeepTheHighlightsNested) {
    EditorFixture f;
    TarnInterface& e = f.e();
    TarnController& c = *e.controller;
    EQParameterSet& s = f.plugin.bands[3];
    s.used.setValue(1.0f, 0);
    s.enabled.setValue(1.0f, 0);
    c.parameterChanged(-1);
    c.bands[3]->selected.assign(true);
    gui::Control* strip = e.bandControls;
    ASSERT_NE(strip, nullptr);
    ParameterValueDisplay* readout = e.parameterValueDisplay();
    ASSERT_NE(readout, nullptr);
    const int32_t depth = c.hoverDepth;

    strip->mouseEnteredEvent.notify(strip);
    readout->shownEvent.notify(readout);
    e.surroundButton->opened.notify(e.surroundButton);
    EXPECT_EQ(c.highlightCount, 3);
    EXPECT_EQ(c.hoverDepth, depth + 1);
    EXPECT_TRUE(c.bands[3]->highlighted.get());

    // Leaving the strip and closing the popup while a value is typed keeps them.
    strip->mouseExitedEvent.notify(strip);
    e.surroundButton->closed.notify(e.surroundButton);
    EXPECT_EQ(c.highlightCount, 1);
    EXPECT_EQ(c.hoverDepth, depth + 1);
    EXPECT_FALSE(c.highlightHideTimer->running.get());
    // Longer than the hide delay and its fade together.
    for (int32_t i = 0; i < 500; ++i) f.advance(10);
    EXPECT_TRUE(c.bands[3]->highlighted.get());
    EXPECT_EQ(c.bands[3]->selectionAlpha, 255);

    // The last end closes the display's hover level; the glow fades after
    // the hide delay (half the highlight time, then as long again).
    readout->hiddenEvent.notify(readout);
    EXPECT_EQ(c.highlightCount, 0);
    EXPECT_EQ(c.hoverDepth, depth);
    const int32_t half = c.selectionHighlightTime.get() / 2;
    for (int32_t t = 0; t < half - 20; t += 10) f.advance(10);
    EXPECT_EQ(c.bands[3]->selectionAlpha, 255);
    for (int32_t t = 0; t < half + 200; t += 10) f.advance(10);
    EXPECT_EQ(c.bands[3]->selectionAlpha, 0);

    // An end without a begin changes nothing.
    strip->mouseExitedEvent.notify(strip);
    EXPECT_EQ(c.highlightCount, 0);
    EXPECT_EQ(c.hoverDepth, depth);
}
