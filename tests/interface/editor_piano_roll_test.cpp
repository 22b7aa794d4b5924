// The piano roll strip of the main editor and its toggle: colours, place,
// the stored state it opens in, what a click stores, and automatic sketching
// resting while the pointer is over the keys.
#include <gtest/gtest.h>

#include <cmath>

#include "editor_fixture.h"
#include "engine/tarn_settings.h"
#include "eq-display/controls/eq_piano_display.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/bitmap.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/toggle_button.h"

using namespace editortest;

namespace {

// Half the local size plus the control's offset in the root, because f.click() takes a point in
// root coordinates.
gui::Point pianoToggleCentre(gui::Control* c) {
    const gui::Rect r = c->local();
    return c->rootOffset() + gui::Point(r.width() * 0.5f, r.height() * 0.5f);
}

} // namespace

// The strip is built by the editor, so its colours are checked on the finished control, along with
// its place under the display.
TEST(EditorPianoRoll, TheStripIsAChildOfTheDisplayInTheProductsColours) {
    EditorFixture f;
    TarnInterface& e = f.e();
    EQPianoDisplay* piano = e.pianoRoll;
    ASSERT_NE(piano, nullptr);
    EXPECT_EQ(piano->parent.get(), e.controller);
    EXPECT_EQ(piano->controller, e.controller);
    EXPECT_EQ(piano->whiteKeyColor.get(), gui::Color(23, 20, 23, 255));
    EXPECT_EQ(piano->outOfRangeColor.get(), gui::Color(23, 20, 23, 255));
    EXPECT_EQ(piano->blackKeyColor.get(), gui::Color(95, 91, 100, 255));
    EXPECT_EQ(piano->outOfRangeBlackKeyColor.get(), gui::Color(60, 56, 63, 255));
    EXPECT_EQ(piano->keySeparatorColor.get(), gui::Color(52, 49, 55, 255));
    EXPECT_EQ(piano->markerOffset.get(), 32);
    // Compared with the shared setting instead of a fixed value, as that setting may be on or off
    // when the test runs.
    EXPECT_EQ(piano->highlightOnHover, TarnPlugin::tarnSharedSettings()->showMouseFrequency.get());

    // Clear at the top, opaque from a quarter of the height down.
    const gui::Gradient& mask = piano->maskGradient.get();
    // The last two stops have the same colour, so the mask fades in over the first quarter and
    // then stays opaque.
    ASSERT_EQ(mask.stopCount(), 3);
    EXPECT_EQ(mask.stopColor(0), gui::Color(0, 0, 0, 0));
    EXPECT_EQ(mask.stopColor(1), gui::Color(0, 0, 0, 255));
    EXPECT_EQ(mask.stopColor(2), gui::Color(0, 0, 0, 255));
    EXPECT_FLOAT_EQ(mask.stopPosition(0), 0.0f);
    EXPECT_FLOAT_EQ(mask.stopPosition(1), 0.25f);
    EXPECT_FLOAT_EQ(mask.stopPosition(2), 1.0f);

    ASSERT_NE(piano->noteLabel, nullptr);
    const gui::Bitmap* tag = piano->noteLabel->background.bitmap;
    ASSERT_NE(tag, nullptr);
    EXPECT_GT(tag->logicalRect().width(), 0.0f);
}

TEST(EditorPianoRoll, TheToggleOpensInTheStoredStateAndAClickStoresTheNewOne) {
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        for (float height : {570.0f, 810.0f}) {
            // The width follows the height at 5:3, giving 950 x 570 and 1350 x 810. The editor is
            // opened only after the stored state is set.
            EditorFixture f(kStereoLayout, height * 5.0f / 3.0f, height, false);
            f.plugin.tarnSettings()->pianoRoll.assign(stored);
            TarnInterface& e = f.openEditor();
            gui::ToggleButton* toggle = e.pianoRollButton;
            ASSERT_NE(toggle, nullptr);
            // An 18-pixel square at a fixed distance from the bottom: its top is 527 at height 570
            // and 767 at height 810.
            EXPECT_EQ(toggle->bounds.get(), gui::Rect(13.0f, height - 43.0f, 31.0f, height - 25.0f));
            EXPECT_EQ(toggle->anchors.get(), gui::Control::AnchorLeft | gui::Control::AnchorBottom);
            EXPECT_EQ(toggle->hitThreshold.get(), 128);
            EXPECT_EQ(toggle->overlayAlignment.get(), gui::AlignCentre);
            EXPECT_FALSE(toggle->hintText.get().empty());
            EXPECT_EQ(toggle->on.get(), stored);

            f.click(pianoToggleCentre(toggle));
            EXPECT_EQ(toggle->on.get(), !stored);
            EXPECT_EQ(f.plugin.tarnSettings()->pianoRoll.get(), !stored);
            // The second click goes back, so switching on and switching off are both covered from
            // either stored state.
            f.click(pianoToggleCentre(toggle));
            EXPECT_EQ(f.plugin.tarnSettings()->pianoRoll.get(), stored);
        }
    }
}

TEST(EditorPianoRoll, AutomaticSketchRestsWhileThePointerIsOverTheKeys) {
    EditorFixture f;
    TarnInterface& e = f.e();
    TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    // The shared settings outlive this fixture, so the value is kept here and put back at the end.
    const bool before = shared->autoEQSketch.get();
    for (bool setting : {true, false}) {
        SCOPED_TRACE(setting);
        shared->autoEQSketch.assign(setting);
        // The controller has its own copy of the flag; both start out equal, as they would in use.
        e.controller->autoEQSketch.assign(setting);
        // The handlers are notified directly, without moving a pointer.
        e.pianoRoll->mouseEnteredEvent.notify(e.pianoRoll);
        EXPECT_FALSE(e.controller->autoEQSketch.get());
        e.pianoRoll->mouseExitedEvent.notify(e.pianoRoll);
        // Leaving the keys brings back the stored setting, not simply true: with the setting off,
        // sketching must stay off.
        EXPECT_EQ(e.controller->autoEQSketch.get(), setting);
    }
    shared->autoEQSketch.assign(before);
}
