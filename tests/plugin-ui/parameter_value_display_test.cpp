/*
 * Tests the read-out that shows a parameter's name and value near the control under the pointer
 * and that takes typed values. Input goes in through the interface kit, and results are read from
 * the read-out's text parts, its opacity fade, its hide timer and the calls recorded by the
 * plug-in's host. Taking the host's calls also empties the record, so tests do it after their
 * preparations and again after the step they check. A second fixture adds a popup button standing
 * for both knobs, which an entry holds open and must let go again.
 */
#include "plugin-ui/parameter_value_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gui/text.h"
#include "gui/timer.h"
#include "gui/widgets/popup_button.h"
#include "interface_fixture.h"
#include "plugin-ui/generic_plugin_interface_base.h"

namespace pluginuitest {
namespace {

using gui::Point;

// Two bound knobs side by side in a 200 x 100 window: Gain at (20, 10),
// Trim at (100, 10); the read-out sizes itself to its text.
class ValueDisplayTest : public ::testing::Test {
protected:
    // Gain is added before Trim, which gives them the indexes 0 and 1 that the expected host calls
    // use.
    ValueDisplayTest()
        : gain(kit.plugin.addFloat("Gain", -12.0f, 12.0f, 3.0f)), trim(kit.plugin.addFloat("Trim", -6.0f, 6.0f, 0.0f)) {
        kit.open();
        gainKnob = kit.addBoundKnob(gain, {20, 10});
        trimKnob = kit.addBoundKnob(trim, {100, 10});
        display().autoSize.assign(true);
        display().fillColor.assign(gui::Color{40, 40, 40, 255});
        kit.finish();
        // Drops whatever the setup sent to the host, so that a test's first take() holds only its
        // own calls.
        kit.plugin.host.take();
    }

    ParameterValueDisplay& display() { return kit.display(); }
    // The part must exist, as its pointer is not checked. Part 0 is the name, and the values
    // follow from part 1.
    std::string part(int32_t i) { return display().text(i)->text.value; }
    // The cast is unchecked and the pointer is dereferenced, so an entry must have been opened
    // first.
    widgettest::FakeTextEditor& editor() { return *static_cast<widgettest::FakeTextEditor*>(display().textEditor()); }
    // The running fade of the read-out's opacity: {duration, target}.
    std::pair<int32_t, int32_t> runningFade() {
        // Other properties may be animated at the same time, so an entry counts only if it targets
        // the opacity and is a fade.
        for (const gui::Animator::Entry& e : kit.clockAnimator->runningEntries())
            if (e.target == &display().opacity)
                if (auto* fade = dynamic_cast<gui::FadeAnimation*>(e.animation))
                    return {fade->duration.value, fade->targetAlpha};
        // No fade is running: the target -1 can't be confused with a real one, 0 or 255.
        return {0, -1};
    }
    // Hovers the centre of the Gain knob, then double-clicks there, which opens the entry on the
    // value part. Host calls from the clicks are dropped, so the next take() shows only what the
    // typing caused.
    void openEntryOnGain() {
        kit.move({40, 30});
        kit.doubleClick({40, 30});
        kit.plugin.host.take();
    }
    // Needs an open entry. The heartbeat after Enter lets deferred work finish before the caller
    // looks at the outcome.
    void typeAndEnter(const std::string& text) {
        editor().type(text);
        editor().pressEnter();
        kit.pumpHeartbeat();
    }

    // Must stay the first member: the initializers of gain and trim already use it, and members
    // are built in the order of their declaration.
    InterfaceKit kit;
    FloatPluginParameter& gain;
    FloatPluginParameter& trim;
    gui::Knob* gainKnob;
    gui::Knob* trimKnob;
};

TEST_F(ValueDisplayTest, HoverShowsNameAndValueBelowTheKnobAndFades) {
    kit.move({40, 30});
    ASSERT_TRUE(display().showing);
    EXPECT_EQ(part(0), "Gain");
    EXPECT_EQ(part(1), gain.text(3.0f));
    EXPECT_EQ(display().partCount.value, 2);
    EXPECT_EQ(display().hitThreshold.value, 255);
    // Fading in takes 100 to full opacity; the fade-out further down takes 200.
    EXPECT_EQ(runningFade(), std::make_pair(100, 255));
    // Below the knob (bottom 50) with a gap of 4, centred on it (x 20..60).
    const gui::Rect r = display().bounds.value;
    EXPECT_FLOAT_EQ(r.top, 54.0f);
    EXPECT_FLOAT_EQ((r.left + r.right) / 2.0f, 40.0f);
    EXPECT_GT(r.width(), 0.0f);
    kit.frame(100);
    kit.frame();
    EXPECT_EQ(display().opacity.value, 255);

    // An empty spot right of and below both knobs, so the pointer leaves Gain without entering
    // Trim.
    kit.move({180, 90});
    EXPECT_FALSE(display().showing);
    EXPECT_EQ(runningFade(), std::make_pair(200, 0));
    // Half of the fade-out's 200 has passed, so the opacity must lie strictly between its ends.
    kit.frame(100);
    EXPECT_GT(display().opacity.value, 0);
    EXPECT_LT(display().opacity.value, 255);
    kit.frame(100);
    kit.frame();
    EXPECT_EQ(display().opacity.value, 0);
}

TEST_F(ValueDisplayTest, DraggingUpdatesTheValuePartOnEverySet) {
    kit.move({40, 30});
    kit.press({40, 30});
    std::vector<std::string> shown;
    for (int i = 1; i <= 3; ++i) {
        // The steps go to y 20, 10 and 0, upwards from the press at y 30.
        kit.move({40, 30.0f - 10.0f * float(i)});
        shown.push_back(part(1));
        EXPECT_EQ(shown.back(), gain.text(gain.value())) << "step " << i;
    }
    kit.release({40, 0});
    // The comparison in the loop would also hold if the drag had no effect; the differing texts
    // prove that the value moved at each step.
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_NE(shown[1], shown[2]);
    EXPECT_NE(gain.value(), 3.0f);
}

TEST_F(ValueDisplayTest, ATypedValueIsOneGestureAndOneUndoRecord) {
    openEntryOnGain();
    ASSERT_EQ(display().editedPart(), 1);
    EXPECT_TRUE(editor().shown);
    typeAndEnter("6");
    // The value is sent once, on Enter, and not for each typed character.
    EXPECT_EQ(kit.plugin.host.take(), (std::vector<HostCall>{begin(0), value(0, 6.0f), end(0)}));
    EXPECT_EQ(kit.editor->undoPushes, std::vector<int32_t>{-1});
    EXPECT_EQ(kit.plugin.undoHistory->undoCount, 1);
    EXPECT_FLOAT_EQ(gain.value(), 6.0f);
    EXPECT_EQ(part(1), gain.text(6.0f));
    EXPECT_EQ(display().editedPart(), -1);
}

TEST_F(ValueDisplayTest, AnInvalidTextChangesNothingAndKeepsTheEntryOpen) {
    for (const char* text : {"abc", ""}) {
        SCOPED_TRACE(text);
        openEntryOnGain();
        typeAndEnter(text);
        EXPECT_TRUE(kit.plugin.host.take().empty());
        // A text that is refused leaves the entry uncommitted and still open on part 1, so it
        // takes Escape to end it.
        EXPECT_FALSE(editor().committed.value);
        EXPECT_EQ(display().editedPart(), 1);
        EXPECT_TRUE(kit.editor->undoPushes.empty());
        EXPECT_FLOAT_EQ(gain.value(), 3.0f);
        editor().pressEscape();
        kit.pumpHeartbeat();
        EXPECT_EQ(display().editedPart(), -1);
    }
}

// Odd texts reach the plug-in only when the parameter itself parses them,
// and then as one gesture with a value inside its range.
TEST_F(ValueDisplayTest, OddTextsAreSentOnlyWhenTheParameterParsesThem) {
    // Numbers beyond the range of float, words that some parsers read as numbers, a very long run
    // of digits, and bytes that are not valid UTF-8, the last one a digit followed by a cut-off
    // sequence.
    const std::string odd[] = {"1e999", "-1e999", "nan", "inf", std::string(4096, '7'), "\xff\xfe\x80", "1\xc3"};
    for (const std::string& text : odd) {
        SCOPED_TRACE(text.substr(0, 16));
        float parsed = 0.0f;
        // The parameter's own parser decides which outcome is expected, so the test fixes none of
        // these texts as valid or invalid.
        const bool parses = gain.parseText(text, parsed);
        openEntryOnGain();
        typeAndEnter(text);
        const std::vector<HostCall> calls = kit.plugin.host.take();
        if (!parses) {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(display().editedPart(), 1);
            editor().pressEscape();
            kit.pumpHeartbeat();
        } else {
            // Stops the test on a wrong count, since the next lines index the three calls.
            ASSERT_EQ(calls.size(), 3u);
            EXPECT_EQ(calls[0], begin(0));
            EXPECT_EQ(calls[2], end(0));
            EXPECT_TRUE(std::isfinite(calls[1].value));
            EXPECT_GE(calls[1].value, -12.0f);
            EXPECT_LE(calls[1].value, 12.0f);
        }
        EXPECT_EQ(display().editedPart(), -1);
        EXPECT_TRUE(std::isfinite(gain.value()));
    }
}

// A control whose index lies past the plug-in's parameters is unbound: it
// shows nothing, opens no entry and sends nothing.
TEST_F(ValueDisplayTest, AControlIndexPastTheParametersIsUnbound) {
    gui::Knob* stray = kit.addKnob({140, 10});
    // Indexes start at 0, so the count itself is the first one past the end.
    stray->parameterIndex.assign(int32_t(kit.plugin.parameterCount()));
    kit.editor->attachValueControl(stray);
    kit.move({160, 30});
    EXPECT_FALSE(display().showing);
    kit.doubleClick({160, 30});
    EXPECT_EQ(display().editedPart(), -1);
    // The same press, drag and release on a bound knob would change its parameter.
    kit.press({160, 30});
    kit.move({160, 10});
    kit.release({160, 10});
    EXPECT_TRUE(kit.plugin.host.take().empty());
    // Has no expectation after it: the refresh just has to get past the control with the index out
    // of range.
    kit.editor->refreshAll();
}

TEST_F(ValueDisplayTest, LeavingDuringAnEntryHidesOnlyAfterItAndTheHideDelay) {
    openEntryOnGain();
    // Leaving a knob normally hides the read-out at once. During an entry the wish to hide is only
    // noted in hideAfterEntry, and the timer starts when the entry ends.
    kit.move({180, 90});
    EXPECT_TRUE(display().showing);
    EXPECT_TRUE(display().hideAfterEntry);
    EXPECT_FALSE(display().hideTimer->running.value);

    typeAndEnter("-1");
    EXPECT_EQ(display().editedPart(), -1);
    EXPECT_TRUE(display().hideTimer->running.value);
    EXPECT_EQ(display().hideTimer->interval.value, 1000);
    // Checks both sides of the limit: at 999 it still shows, at 1000 it is gone.
    kit.clock.advance(999);
    EXPECT_TRUE(display().showing);
    kit.clock.advance(1);
    EXPECT_FALSE(display().showing);
    EXPECT_FALSE(display().hideTimer->running.value);
    kit.frame(200);
    kit.frame();
    EXPECT_EQ(display().opacity.value, 0);
}

TEST_F(ValueDisplayTest, ATypedValueReachesTheLinkedGroupWhenItsModifierWasHeld) {
    gui::ValueControlGroup::link(gainKnob, trimKnob);
    kit.move({40, 30});
    // Alt is down only during the double click. The knob remembers it in groupModifierHeld,
    // because the value is typed later, when no modifier is pressed.
    kit.doubleClick({40, 30}, gui::ModAlt);
    ASSERT_TRUE(gainKnob->groupModifierHeld);
    kit.plugin.host.take();
    typeAndEnter("2");
    // Trim gets the typed value and not the same knob position: 2 lies at 14/24 of Gain's range,
    // which would be 1 on Trim. Gain's gesture ends before Trim's begins.
    EXPECT_EQ(kit.plugin.host.take(),
              (std::vector<HostCall>{begin(0), value(0, 2.0f), end(0), begin(1), value(1, 2.0f), end(1)}));
    EXPECT_FLOAT_EQ(trim.value(), 2.0f);

    // Without the modifier only the typed parameter changes.
    kit.doubleClick({40, 30});
    kit.plugin.host.take();
    typeAndEnter("1");
    EXPECT_EQ(kit.plugin.host.take(), (std::vector<HostCall>{begin(0), value(0, 1.0f), end(0)}));
    EXPECT_EQ(kit.plugin.host.gestureFaults(), "");
}

TEST_F(ValueDisplayTest, ShowingWhileShownAddsAValuePart) {
    ParameterValueDisplay& d = display();
    d.showParameter(kit.editor.get(), &gain, nullptr);
    d.showParameter(kit.editor.get(), &trim, nullptr);
    // One name and two values: the second parameter adds its value but no name of its own.
    EXPECT_EQ(d.partCount.value, 3);
    EXPECT_EQ(part(0), "Gain");
    EXPECT_EQ(part(1), gain.text(3.0f));
    EXPECT_EQ(part(2), trim.text(0.0f));

    // Once the hide timer runs, the next parameter starts over.
    d.startHideTimer();
    d.showParameter(kit.editor.get(), &trim, nullptr);
    // With the hide timer running, Trim replaces both earlier entries instead of becoming a third,
    // and the timer is stopped.
    EXPECT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.partCount.value, 2);
    EXPECT_FALSE(d.hideTimer->running.value);
}

TEST_F(ValueDisplayTest, OnlyTheManagerWhoseParameterShowsPointsAtTheReadout) {
    // Lives only as long as this test's body, so it goes before the kit and its read-out do.
    ControlChangeManager other(&kit.plugin);
    display().showParameter(kit.editor.get(), &trim, &other);
    EXPECT_EQ(other.valueDisplay, &display());
    EXPECT_EQ(display().currentManager(), &other);
    kit.move({40, 30});
    // Hovering Gain hands the read-out to the editor, and the former manager's pointer has to be
    // cleared in the same step.
    EXPECT_EQ(other.valueDisplay, nullptr);
    EXPECT_EQ(kit.editor->valueDisplay, &display());
    kit.move({180, 90});
    EXPECT_EQ(kit.editor->valueDisplay, nullptr);
}

TEST_F(ValueDisplayTest, ControlsWithoutAParameterShowNothing) {
    // Unlike the knob with an index past the end, this one is never given any index.
    gui::Knob* loose = kit.addKnob({150, 50});
    kit.editor->attachValueControl(loose);
    kit.move({170, 70});
    EXPECT_FALSE(display().showing);
    kit.doubleClick({170, 70});
    EXPECT_FALSE(display().showing);
    EXPECT_EQ(display().editedPart(), -1);
}

TEST_F(ValueDisplayTest, RefreshesFollowTheParameterUnlessTheEntryIsHeld) {
    kit.move({40, 30});
    gain.setValue(-3.0f, 0);
    kit.editor->refreshControls(0);
    EXPECT_EQ(part(1), gain.text(-3.0f));
    // A held entry freezes its text: the parameter goes on to 9, while the read-out stays at -3.
    display().entries[0].held = true;
    gain.setValue(9.0f, 0);
    kit.editor->refreshControls(0);
    EXPECT_EQ(part(1), gain.text(-3.0f));
}

TEST_F(ValueDisplayTest, ThePointerOnTheReadoutKeepsItAndADoubleClickTypesIntoAPart) {
    kit.move({40, 30});
    kit.frame(120);
    kit.move({180, 90});
    // Only 50 of the fade-out's 200, so the read-out is already marked as hidden but still partly
    // visible.
    kit.frame(50);
    ASSERT_FALSE(display().showing);
    ASSERT_LT(display().opacity.value, 255);
    // Back over the read-out while it fades out: shown again, no hide pending.
    display().mouseEntered();
    EXPECT_TRUE(display().showing);
    EXPECT_EQ(runningFade(), std::make_pair(100, 255));
    // Leaving the read-out itself starts the hide timer, whereas leaving a knob hides it straight
    // away.
    display().mouseExited();
    EXPECT_TRUE(display().hideTimer->running.value);

    // The name part takes no typing; a value part does.
    const gui::Point name = display().partOrigin(0) + Point(1, 1);
    const gui::Point value = display().partOrigin(1) + Point(1, 1);
    display().mouseDown(0, name, gui::ModDoubleClick);
    EXPECT_EQ(display().editedPart(), -1);
    // A single click on the value is not enough; the double-click flag has to be set.
    display().mouseDown(0, value, 0);
    EXPECT_EQ(display().editedPart(), -1);
    display().mouseDown(0, value, gui::ModDoubleClick);
    EXPECT_EQ(display().editedPart(), 1);
    // Opening the entry stops the timer started by the exit above; otherwise the read-out could
    // vanish during the typing.
    EXPECT_FALSE(display().hideTimer->running.value);
}

TEST_F(ValueDisplayTest, NoEntryOpensWhileMidiLearnIsOn) {
    // The same move and double click open an entry on part 1 when this flag is off.
    kit.editor->midiLearnActive = true;
    kit.move({40, 30});
    kit.doubleClick({40, 30});
    EXPECT_EQ(display().editedPart(), -1);
}

// A 40 x 20 popup button at (20, 60) whose left half stands for the Gain
// knob and right half for the Trim knob.
class PopupReadoutTest : public ValueDisplayTest {
protected:
    PopupReadoutTest() {
        const widgettest::LookBitmaps looks = widgettest::addLookBitmaps(*kit.window, 40, 20, 0);
        auto* style = new gui::Button::Style(kit.window);
        style->setBitmaps(looks.normal, looks.hover, looks.pressed, looks.overlay);
        popup = kit.place(new gui::PopupButton(kit.window, kit.clockAnimator, style, 2), gui::Rect(20, 60, 60, 80));
        // Zone rectangles are relative to the button, so this one covers x 20 to 40 of the window.
        popup->zones[0] = {gainKnob, gui::Rect(0, 0, 20, 20)};
        popup->zones[1] = {trimKnob, gui::Rect(20, 0, 40, 20)};
        popup->doubleClicksEnabled.assign(true);
        kit.editor->attachValueControl(popup);
    }
    gui::PopupButton* popup;
};

TEST_F(PopupReadoutTest, ShowsTheSelectedZonesParameterAndHoldsTheButtonDuringAnEntry) {
    // Hovering: no zone selected yet, so zone 0's parameter.
    kit.move({50, 70});
    ASSERT_EQ(display().entries.size(), 1u);
    EXPECT_EQ(display().entries[0].parameter, &gain);
    EXPECT_EQ(display().popupButton, popup);

    // x 50 is 30 within the button, so the click selects zone 1 and the read-out changes from Gain
    // to Trim.
    kit.doubleClick({50, 70});
    ASSERT_EQ(display().editedPart(), 1);
    EXPECT_EQ(display().entries[0].parameter, &trim);
    // The hold keeps the button on while the text is typed; it has to be back at 0 once the entry
    // ends.
    EXPECT_EQ(popup->holdCount, 1);
    EXPECT_TRUE(popup->on.value);
    // Anchored to the Trim knob and the button together (x 20..140).
    const gui::Rect r = display().bounds.value;
    // The knob spans x 100 to 140 and the button 20 to 60; together that is 20 to 140 with its
    // centre at 80.
    EXPECT_FLOAT_EQ((r.left + r.right) / 2.0f, 80.0f);

    kit.plugin.host.take();
    typeAndEnter("4");
    EXPECT_EQ(kit.plugin.host.take(), (std::vector<HostCall>{begin(1), value(1, 4.0f), end(1)}));
    EXPECT_EQ(popup->holdCount, 0);
    EXPECT_FALSE(popup->on.value);
    EXPECT_FALSE(display().showing);
}

TEST_F(PopupReadoutTest, AHoverPanelPinnedDuringTheEntryClosesAfterIt) {
    popup->popupBehavior.assign(gui::PopupButton::Hover);
    // A pin set during the entry is undone when it ends, but one that was there before survives.
    struct Case {
        bool pinnedBefore;
        bool pinnedAfter;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.pinnedBefore);
        popup->pinned = c.pinnedBefore;
        // The entry is opened from the Gain knob, not from the button, and still governs the
        // button's pin.
        kit.move({40, 30});
        kit.doubleClick({40, 30});
        ASSERT_EQ(display().editedPart(), 1);
        // A click on the button pins it while the entry runs.
        popup->pinned = true;
        popup->on.assign(true);
        typeAndEnter("1");
        EXPECT_EQ(popup->pinned, c.pinnedAfter);
        EXPECT_EQ(popup->on.value, c.pinnedAfter);
        EXPECT_EQ(popup->holdCount, 0);
    }
}

TEST_F(PopupReadoutTest, NoHoldOutlivesAnEntryThatCouldNotOpen) {
    // The delegate now refuses to create text editors, so the entry fails after the double click.
    // A hold left behind would keep the button open with no entry to end it.
    kit.delegate->textEditors = false;
    kit.move({50, 70});
    kit.doubleClick({50, 70});
    EXPECT_EQ(display().editedPart(), -1);
    EXPECT_EQ(popup->holdCount, 0);
}

TEST_F(PopupReadoutTest, ADeletedPopupButtonLeavesTheTrackedList) {
    EXPECT_EQ(display().trackedPopupButtons, std::vector<gui::PopupButton*>{popup});
    // The button has to remove itself from the read-out's list as it is destroyed, or the next
    // entry would work on a dangling pointer.
    delete popup;
    EXPECT_TRUE(display().trackedPopupButtons.empty());
    // An entry afterwards holds nothing that is gone.
    openEntryOnGain();
    typeAndEnter("2");
    EXPECT_FLOAT_EQ(gain.value(), 2.0f);
}

} // namespace
} // namespace pluginuitest
