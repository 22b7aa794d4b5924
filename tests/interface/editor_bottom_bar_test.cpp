/*
 * Tests the editor's bottom bar in a complete editor: where its controls sit, what they list,
 * which parameters they edit and how the indicator bars, the options panel and the help label
 * follow the state. Input goes in through the fixture as clicks and drags at root coordinates,
 * which two helpers work out from a point in a control's own, or straight into a control's change
 * call or click event. Edits come out as gestures recorded by the fixture's adapter, looked up by
 * parameter index. Some settings outlive a fixture, so a test that changes one has to think of the
 * tests that run after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "editor_fixture.h"
#include "engine/tarn_settings.h"
#include "gui/text.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/image_label.h"
#include "gui/widgets/level_label.h"
#include "gui/widgets/level_meter.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"

using namespace editortest;

namespace {

// A point of a control given in its own coordinates, in root ones.
gui::Point bottomBarAt(gui::Control* c, float x, float y) {
    gui::Point p(x, y);
    // The walk adds the offset of each control that has a parent and stops at the root, whose own
    // bounds are not added. For a button at (10, 2) in a bar at (0, 540), the point (60, 15)
    // becomes (70, 557). A null control gives the point back unchanged.
    for (gui::Control* at = c; at && at->parent.get(); at = at->parent.get()) {
        p.x += at->bounds.get().left;
        p.y += at->bounds.get().top;
    }
    return p;
}

// Uses the size the control has at the time of the call, so ask for the centre after the layout
// has run. Being in root coordinates, centres of controls with different parents can be compared.
gui::Point bottomBarCentreOf(gui::Control* c) { return bottomBarAt(c, c->width.get() / 2, c->height.get() / 2); }

// The widths the window's bar layout gives the two groups at 950 pixels
// (180 + 14 each), where a group has none yet.
void bottomBarGroupWidths(TarnInterface& e) {
    // A width below 1 counts as none, so a group that the layout has already sized keeps its
    // width. Only the width is set; the height stays as built.
    for (gui::ControlBar* group : {e.processingGroup, e.analyzerGroup})
        if (group->width.get() < 1.0f) group->setSize(194.0f, group->height.get());
}

// Gives an empty string when there is no label or the label has no text object, so a check on the
// start of the text fails with a message instead of reading through a null pointer.
std::string bottomBarHintText(TarnInterface& e) {
    gui::ImageLabel* label = e.helpHintLabel();
    return label && label->text ? label->text->text.get() : std::string();
}

} // namespace

TEST(EditorBottomBar, TheProductControlsSitInTheFrameBarInOrder) {
    EditorFixture f;
    TarnInterface& e = f.e();
    ASSERT_NE(e.bottomBar, nullptr);
    // Done before positions are read, since giving a group its width may move what lies in it or
    // beside it.
    bottomBarGroupWidths(e);
    EXPECT_EQ(e.processingGroup->parent.get(), e.bottomBar);
    EXPECT_EQ(e.analyzerGroup->parent.get(), e.bottomBar);
    EXPECT_EQ(e.analyzerButton->parent.get(), e.analyzerGroup);
    // The group reads "mode [spectral icon] - resolution [warning]".
    gui::Control* group[] = {e.processingModeButton, e.spectralIcon, e.resolutionDash, e.resolutionButton,
                             e.warningIcon};
    // The shared parent is proved first, because the next loop compares left edges, and those are
    // measured from the parent.
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(group[i]->parent.get(), e.processingGroup) << i;
    for (int32_t i = 1; i < 5; ++i) EXPECT_LT(group[i - 1]->left.get(), group[i]->left.get()) << i;

    // Left to right: processing group, instance-list button, analyzer group,
    // character button, output button; the bar ends on the window's bottom.
    const float order[] = {bottomBarCentreOf(e.processingModeButton).x, bottomBarCentreOf(e.instanceListButton).x,
                           bottomBarCentreOf(e.analyzerButton).x, bottomBarCentreOf(e.characterButton).x,
                           bottomBarCentreOf(e.outputButton).x};
    // These controls have different parents, so their centres are compared in root coordinates.
    // The comparison is strict: two controls at the same place fail.
    for (int32_t i = 1; i < 5; ++i) EXPECT_LT(order[i - 1], order[i]) << i;
    EXPECT_FLOAT_EQ(e.bottomBar->top.get() + e.bottomBar->height.get(), 570.0f);
    EXPECT_FLOAT_EQ(e.instanceListButton->width.get(), 200.0f);
    EXPECT_FLOAT_EQ(e.outputButton->width.get(), 79.0f);
    EXPECT_FLOAT_EQ(e.characterButton->width.get(), 27.0f);
    // Built 100 wide; the refresh at the end of the opening widens it while
    // no resolution button shows beside it.
    EXPECT_FLOAT_EQ(e.processingModeButton->width.get(), 140.0f);
    EXPECT_FLOAT_EQ(e.resolutionButton->width.get(), 55.0f);
    EXPECT_FALSE(e.instanceListSpacer->visible.get());
    // The hidden spacer is as wide as the instance-list button checked above, 200 pixels.
    EXPECT_FLOAT_EQ(e.instanceListSpacer->width.get(), 200.0f);
    // The slot table must hold the very same control objects as the named members, hence the
    // comparison of pointers.
    EXPECT_EQ(e.bandSlots[TarnInterface::CharacterButtonSlot], e.characterButton);
    EXPECT_EQ(e.bandSlots[TarnInterface::DisplayRangeButtonSlot], e.displayRangeButton);
}

TEST(EditorBottomBar, SelectButtonsListTheirParametersValues) {
    EditorFixture f;
    TarnInterface& e = f.e();
    // The character button shows its image alone: every item is one blank.
    const std::vector<std::string> blanks(3, " ");
    // itemNames gives the texts for the button's own face and menuItems the entries of its menu.
    // The two lists may differ, so each is checked for itself.
    EXPECT_EQ(e.characterButton->itemNames(), blanks);
    const char* const characters[] = {"Clean", "Subtle", "Warm"};
    // Asserted rather than expected, as the loop below indexes the list without a bounds check.
    ASSERT_EQ(e.characterButton->menuItems().size(), 3u);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(e.characterButton->menuItems()[std::size_t(i)]->text.get(), characters[i]);

    // Only the last entry is shortened: the button reads "Max" where the menu reads "Maximum".
    const std::vector<std::string> shortNames = {"Low", "Medium", "High", "Very High", "Max"};
    EXPECT_EQ(e.resolutionButton->itemNames(), shortNames);
    const char* const resolutions[] = {"Low", "Medium", "High", "Very High", "Maximum"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(e.resolutionButton->menuItems()[std::size_t(i)]->text.get(), resolutions[i]);

    const std::vector<std::string> modes = {"Zero Latency", "Natural Phase", "Linear Phase"};
    EXPECT_EQ(e.processingModeButton->itemNames(), modes);
    EXPECT_EQ(e.processingModeButton->menuItems().size(), 3u);
}

TEST(EditorBottomBar, ButtonsEditTheirParameters) {
    EditorFixture f;
    TarnInterface& e = f.e();
    struct Case {
        const char* what;
        gui::ValueControl* control;
        AbstractPluginParameter* parameter;
    };
    const Case cases[] = {
        {"character", e.characterButton, &f.plugin.character},
        {"mode", e.processingModeButton, &f.plugin.processingMode},
        {"resolution", e.resolutionButton, &f.plugin.processingResolution},
        {"phase", e.phaseButton, &f.plugin.outputInvertPhase},
        {"auto gain", e.autoGainButton, &f.plugin.autoGain},
        {"display range", e.displayRangeButton, &f.plugin.displayRange},
    };
    for (const Case& c : cases) {
        // The adapter keeps adding to its list, so the gestures of the previous case must go
        // before the counts mean anything.
        f.adapter.gestures.clear();
        // The first argument is the phase of the edit: 0, 1 and 2 must be recorded as Begin, Set
        // and End, in that order. The value that matters is the 1 passed with the middle call.
        c.control->change(0, 0);
        c.control->change(1, 1);
        c.control->change(2, 0);
        const auto gestures = f.adapter.of(c.parameter->index);
        ASSERT_EQ(gestures.size(), 3u) << c.what;
        EXPECT_EQ(gestures[0].kind, RecordingAdapter::Begin) << c.what;
        EXPECT_EQ(gestures[1].kind, RecordingAdapter::Set) << c.what;
        EXPECT_EQ(gestures[2].kind, RecordingAdapter::End) << c.what;
        // The filtered list above shows that the right parameter got three gestures; this total
        // shows that no other parameter got one.
        EXPECT_EQ(f.adapter.gestures.size(), 3u) << c.what;
    }
    // The Metering toggle is the editor's own setting, no parameter.
    f.adapter.gestures.clear();
    e.meterButton->change(0, 0);
    e.meterButton->change(1, 1);
    e.meterButton->change(2, 0);
    EXPECT_TRUE(f.adapter.gestures.empty());
}

TEST(EditorBottomBar, StatusBarsKeepTheirPlacesAndFollowTheState) {
    EditorFixture f;
    TarnInterface& e = f.e();
    struct Bar {
        gui::Control* parent;
        gui::Rect bounds; // x, y, right, bottom in the parent
        gui::Color colour;
    };
    // The output button is 79 wide: three bars of 25, two gaps of 1 and a margin of 1 at each end.
    // The character button is 27 wide: two bars of 12, one gap and the same margins. All run from
    // y 1 to y 3.
    const Bar bars[5] = {
        {e.outputButton, gui::Rect(1, 1, 26, 3), gui::Color{48, 157, 251, 255}},
        {e.outputButton, gui::Rect(27, 1, 52, 3), gui::Color{240, 189, 68, 255}},
        {e.outputButton, gui::Rect(53, 1, 78, 3), gui::Color{151, 145, 153, 255}},
        {e.characterButton, gui::Rect(1, 1, 13, 3), gui::Color{79, 75, 82, 255}},
        {e.characterButton, gui::Rect(14, 1, 26, 3), gui::Color{79, 75, 82, 255}},
    };
    for (int32_t i = 0; i < 5; ++i) {
        gui::Shape* s = e.outputIndicators[std::size_t(i)];
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->parent.get(), bars[i].parent) << i;
        EXPECT_EQ(s->bounds.get(), bars[i].bounds) << i;
        // A fresh instance: Clean, so both character lights are unlit.
        EXPECT_EQ(s->fillColor.get(), bars[i].colour) << i;
    }

    // The first four fields are put into the plugin; the remaining five are what the bars must
    // then show.
    struct State {
        float phase, autoGain, character;
        bool meter;
        bool phaseBar, autoGainBar, meterBar;
        gui::Color first, second;
    };
    const gui::Color lit{255, 100, 0, 255}, unlit{79, 75, 82, 255};
    // Character 1 lights the first light and character 2 both. The last row returns everything to
    // zero after the row with all bars on, which shows that bars also go out again.
    const State states[] = {
        {1, 0, 0, false, true, false, false, unlit, unlit},
        {0, 1, 1, true, false, true, true, lit, unlit},
        {1, 1, 2, true, true, true, true, lit, lit},
        {0, 0, 0, false, false, false, false, unlit, unlit},
    };
    for (const State& s : states) {
        f.plugin.outputInvertPhase.setValue(s.phase, 0);
        f.plugin.autoGain.setValue(s.autoGain, 0);
        f.plugin.character.setValue(s.character, 0);
        f.plugin.tarnSettings()->showOutputLevelMeter.assign(s.meter);
        // Called by hand after the values are set, so the checks below need no clock step to bring
        // the bars up to date.
        e.updateOutputIndicators();
        EXPECT_EQ(e.outputIndicators[0]->visible.get(), s.phaseBar);
        EXPECT_EQ(e.outputIndicators[1]->visible.get(), s.autoGainBar);
        EXPECT_EQ(e.outputIndicators[2]->visible.get(), s.meterBar);
        EXPECT_EQ(e.outputIndicators[3]->fillColor.get(), s.first);
        EXPECT_EQ(e.outputIndicators[4]->fillColor.get(), s.second);
        // The lights only change colour; they never hide.
        EXPECT_TRUE(e.outputIndicators[3]->visible.get());
        EXPECT_TRUE(e.outputIndicators[4]->visible.get());
    }
    // Hiding and showing the bars must not move them; the first one still has its opening bounds
    // after all four states.
    EXPECT_EQ(e.outputIndicators[0]->bounds.get(), bars[0].bounds);
}

TEST(EditorBottomBar, TheMeteringToggleOpensInTheStoredStateAndFlipsIt) {
    for (const bool stored : {false, true}) {
        // The last argument leaves the editor unopened, so the setting can be stored before the
        // constructor reads it.
        EditorFixture f(kStereoLayout, 950.0f, 570.0f, false);
        f.plugin.tarnSettings()->showOutputLevelMeter.assign(stored);
        TarnInterface& e = f.openEditor();
        EXPECT_EQ(e.meterButton->on.get(), stored);
        EXPECT_EQ(e.outputIndicators[2]->visible.get(), stored);
        EXPECT_EQ(e.levelMeter->visible.get(), stored);
        EXPECT_EQ(e.levelPeakLabel->visible.get(), stored);

        // Pin the options panel open, then click the toggle inside it.
        f.click(bottomBarAt(e.outputButton, 60.0f, 15.0f));
        // The toggle sits inside the panel, so with the panel closed the next click could not
        // reach it and the checks after it would say nothing.
        ASSERT_TRUE(e.outputButton->isOpen());
        f.advance(300);
        // The toggle's place is worked out only now, after the clock has run, so it is the place
        // it has when the click arrives.
        f.click(bottomBarCentreOf(e.meterButton));
        // The setting, the toggle, its bar, the meter and the peak label must all turn over
        // together: opened with true, each of the five ends at false.
        EXPECT_EQ(f.plugin.tarnSettings()->showOutputLevelMeter.get(), !stored);
        EXPECT_EQ(e.meterButton->on.get(), !stored);
        EXPECT_EQ(e.outputIndicators[2]->visible.get(), !stored);
        EXPECT_EQ(e.levelMeter->visible.get(), !stored);
        EXPECT_EQ(e.levelPeakLabel->visible.get(), !stored);
        EXPECT_TRUE(f.adapter.gestures.empty());
        // The setting is stored for later instances too: the default goes back.
        f.plugin.tarnSettings()->showOutputLevelMeter.assign(true);
    }
}

TEST(EditorBottomBar, IconClicksExplainThemselvesEvenWithHelpHintsOff) {
    EditorFixture f;
    TarnInterface& e = f.e();
    GenericPlugin::SharedSettings* shared = GenericPlugin::processWide().sharedSettings.get();
    ASSERT_NE(shared, nullptr);
    // The setting belongs to the whole process and not to the fixture, so its old value is kept
    // here and put back at the end. Otherwise later tests would run with the hints off.
    const bool before = shared->showInteractiveHelp.get();
    shared->showInteractiveHelp.assign(false);

    struct Case {
        gui::Control* clicked;
        bool spectralShown;
        const char* start;
    };
    // The warning icon has two texts, chosen by whether the spectral icon is visible: shown, it
    // explains the spectral limit; hidden, the linear-phase one.
    const Case cases[] = {
        {e.spectralIcon, true, "The Resolution button appears because you have one or more Spectral bands"},
        {e.warningIcon, true, "You cannot use spectral EQ bands with Very High or Maximum processing resolution."},
        {e.warningIcon, false, "You cannot combine Linear Phase processing at Very High or Maximum resolution"},
    };
    for (const Case& c : cases) {
        // A hint left over from the previous case could otherwise pass for the new one.
        e.hideHelpHint();
        e.spectralIcon->visible.assign(c.spectralShown);
        c.clicked->clickedEvent.notify(c.clicked);
        EXPECT_TRUE(e.helpHintLabel()->visible.get()) << c.start;
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the text begins with the expected words.
        EXPECT_EQ(bottomBarHintText(e).rfind(c.start, 0), 0u) << bottomBarHintText(e);
        // Flag 2: the hint closes on a click on it.
        f.click(bottomBarCentreOf(e.helpHintLabel()));
        EXPECT_FALSE(e.helpHintLabel()->visible.get()) << c.start;
    }
    // The warning icon's own hover text is the linear-phase one.
    EXPECT_EQ(e.warningIcon->hintText.get().rfind(cases[2].start, 0), 0u);
    shared->showInteractiveHelp.assign(before);
}

TEST(EditorBottomBar, InstanceListButtonNamesThisProductAlone) {
    EditorFixture f;
    const std::string hint = f.e().instanceListButton->hintText.get();
    const std::size_t split = hint.find("\n\n");
    // Must stop the test here: npos + 2 wraps round to 1, and the second paragraph would then be
    // nearly the whole hint.
    ASSERT_NE(split, std::string::npos);
    EXPECT_EQ(hint.rfind("Click the instance list button (showing the track name for the current instance)", 0), 0u);
    const std::string second = hint.substr(split + 2);
    EXPECT_NE(second.find("Tarn 4"), std::string::npos);
    // No further blank line may follow, so the hint has exactly two paragraphs.
    EXPECT_EQ(second.find("\n\n"), std::string::npos);
    const std::string ending =
        "This is a huge time-saver, making it much easier to set up an initial mix when starting "
        "a session.";
    EXPECT_EQ(second.substr(second.size() - ending.size()), ending);
}

TEST(EditorBottomBar, OutputButtonDragsWorkTheZoneUnderThePress) {
    struct Case {
        const char* what;
        float x;
        int32_t changed;
        int32_t untouched;
    };
    // Both presses are at y 15, inside the same button; only x decides which parameter the drag
    // works.
    const Case cases[] = {{"gain scale", 20.0f, 555, 556}, {"output level", 60.0f, 556, 555}};
    for (const Case& c : cases) {
        EditorFixture f;
        TarnInterface& e = f.e();
        // The table above names the parameters by number, so the numbers are tied to the
        // parameters before use.
        ASSERT_EQ(f.plugin.gainScale.index, 555);
        ASSERT_EQ(f.plugin.outputLevel.index, 556);
        const gui::Point from = bottomBarAt(e.outputButton, c.x, 15.0f);
        f.drag(from, gui::Point(from.x + 30.0f, from.y - 30.0f), 6, 16);
        EXPECT_FALSE(f.adapter.of(c.changed).empty()) << c.what;
        EXPECT_TRUE(f.adapter.of(c.untouched).empty()) << c.what;
        EXPECT_TRUE(f.adapter.balanced()) << c.what;
        // A drag is no click: nothing stays pinned.
        EXPECT_FALSE(e.outputButton->pinned) << c.what;
    }
}

TEST(EditorBottomBar, AClickPinsTheOptionsPanelAndTheTopEdgeLetsThePointerThrough) {
    EditorFixture f;
    TarnInterface& e = f.e();
    gui::Control* panel = e.outputButton->popup();
    ASSERT_NE(panel, nullptr);
    // The panel overlaps the bar by 4 pixels, its controls where they were built.
    EXPECT_FLOAT_EQ(panel->top.get() + panel->height.get(), e.bottomBar->top.get() + 4.0f);

    // The top 8 pixels of both popup buttons miss them.
    for (gui::PopupButton* b : {e.outputButton, e.analyzerButton}) {
        // The edge lies between the two probes: y 7 must miss and y 9 must hit.
        EXPECT_EQ(b->alphaAt(gui::Point(b->width.get() / 2, 7.0f)), 0);
        EXPECT_GT(b->alphaAt(gui::Point(b->width.get() / 2, 9.0f)), 0);
    }
    // A click at y 4 falls in that missed strip, so it must not pin the panel.
    f.click(bottomBarAt(e.outputButton, 60.0f, 4.0f));
    EXPECT_FALSE(e.outputButton->pinned);

    f.click(bottomBarAt(e.outputButton, 60.0f, 15.0f));
    EXPECT_TRUE(e.outputButton->pinned);
    EXPECT_TRUE(e.outputButton->isOpen());
    f.advance(500);
    // The same click again lets the panel go: a click turns the pinned state over.
    f.click(bottomBarAt(e.outputButton, 60.0f, 15.0f));
    EXPECT_FALSE(e.outputButton->pinned);
    // The clicks landed in the zone where a drag changes the output level, yet a plain click must
    // edit no parameter.
    EXPECT_TRUE(f.adapter.gestures.empty());
}
