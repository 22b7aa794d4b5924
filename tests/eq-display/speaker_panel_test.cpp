/*
 * Builds a SurroundSpeakerPanel for a channel layout and checks its rows, its reactions to the
 * pointer, its drawing and its lifetime. Each test makes its own SpeakerPanelKit, so window, undo
 * count and listener reports start afresh. Pointer events go through the kit to the panel, and the
 * outcome is read from speakerSet and stereoPlacement, from the listener's reports and from the
 * undo steps. Rows are found by index or by their set number, and the index of a set depends on
 * the layout: in 5.1 the rows carry sets 5, 6, 10 and 4 from top to bottom.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "speaker_fixture.h"

namespace {

using speakertest::kFivePointOne;
using speakertest::kSevenPointOnePointFour;
using speakertest::kStereo;
using speakertest::Report;
using speakertest::SpeakerPanelKit;

// Collects the set of each row from top to bottom, so one comparison with the expected vector
// checks the number of rows, their sets and their order.
std::vector<int32_t> rowSets(const SurroundSpeakerPanel& panel) {
    std::vector<int32_t> out;
    for (int32_t r = 0; r < panel.rowCount(); ++r) out.push_back(panel.rowSet(r));
    return out;
}

TEST(SpeakerPanelRows, OneRowPerSpeakerGroupOfTheLayout) {
    struct Case {
        int32_t layout;
        std::vector<int32_t> sets;
    };
    // The sets are listed in row order. Layouts -1 and 29 lie just outside the range 0 to 28 for
    // which the loop builds a kit directly.
    const Case cases[] = {
        {kStereo, {6}},
        {kFivePointOne, {5, 6, 10, 4}},
        {kSevenPointOnePointFour, {5, 6, 9, 11, 13, 15, 4}},
        // No layout: no rows, and nothing breaks.
        {-1, {}},
        {29, {}},
    };
    const ImageResourceSize background = imageResourceSize("SurroundPanelBackground");
    ASSERT_GT(background.width, 0);
    for (const Case& c : cases) {
        // An out-of-range layout never reaches the kit's constructor. The kit starts in stereo
        // with one row and the panel alone is then told the bad layout, so the case also shows
        // that existing rows are dropped. With no rows the height falls to 65.
        SpeakerPanelKit kit(c.layout < 0 || c.layout > 28 ? kStereo : c.layout);
        if (c.layout < 0 || c.layout > 28) kit.panel->channelLayoutChanged(c.layout);
        SurroundSpeakerPanel& panel = *kit.panel;
        EXPECT_EQ(rowSets(panel), c.sets) << c.layout;
        // rows x 23 + grid y 56 + bottom margin 8 + 1.
        EXPECT_FLOAT_EQ(panel.height.get(), float(c.sets.size()) * 23.0f + 65.0f) << c.layout;
        // The width comes from the background image and is the same for every layout, even with no
        // rows.
        EXPECT_FLOAT_EQ(panel.width.get(), float(background.width)) << c.layout;
    }
}

// The same height rule with the numbers written out: 1 x 23 + 65 = 88 and 4 x 23 + 65 = 157. Each
// temporary kit lives until its check is complete, so the panel still exists when its height is
// read.
TEST(SpeakerPanelRows, StereoAndFivePointOneHeights) {
    EXPECT_FLOAT_EQ(SpeakerPanelKit(kStereo).panel->height.get(), 88.0f);
    EXPECT_FLOAT_EQ(SpeakerPanelKit(kFivePointOne).panel->height.get(), 157.0f);
}

TEST(SpeakerPanelRows, ButtonsSitInTheirColumns) {
    SpeakerPanelKit kit(kSevenPointOnePointFour);
    SurroundSpeakerPanel& panel = *kit.panel;
    const ImageResourceSize speaker = imageResourceSize("SurroundPanelSpeaker");
    // The speaker column is what remains between 75 on the left and 18 on the right, cut to a
    // whole number. Its centre is half of that, plus 75 to get back to panel coordinates.
    const int32_t d = int32_t(panel.width.get() - 75.0f - 18.0f);
    const float middle = float(d) / 2.0f + 75.0f;
    for (int32_t r = 0; r < panel.rowCount(); ++r) {
        const int32_t set = panel.rowSet(r);
        // Sets 4, 5 and 12 have a single speaker, centred in the column. Other sets are pairs,
        // left speaker first.
        const bool single = set == 4 || set == 5 || set == 12;
        const std::vector<SurroundSpeakerPanel::SpeakerButton*> speakers = panel.speakersOf(r);
        ASSERT_EQ(speakers.size(), single ? 1u : 2u) << set;
        // Row r covers y from 56 + 23r to 79 + 23r, so the middle of the first row is 67.5.
        const float rowMiddle = 56.0f + 23.0f * float(r) + 11.5f;
        for (std::size_t k = 0; k < speakers.size(); ++k) {
            const gui::Rect& f = speakers[k]->frameRect();
            // d / 4 is an integer division and must stay one to match the panel. With d = 150 the
            // offset is 37, not 37.5, and the pair is centred at 113 and 187 around a middle of
            // 150.
            const float u = single ? 0.0f : (k == 0 ? -float(d / 4) : float(d / 4));
            EXPECT_FLOAT_EQ((f.left + f.right) / 2.0f, middle + u) << set << " " << k;
            EXPECT_FLOAT_EQ((f.top + f.bottom) / 2.0f, rowMiddle) << set << " " << k;
            EXPECT_FLOAT_EQ(f.width(), float(speaker.width)) << set;
            // A button carries the placement it stands for: 0 for left, 1 for right, and 2, the
            // Stereo placement, for a single speaker that has no side.
            EXPECT_EQ(speakers[k]->placement.value, single ? 2 : int32_t(k)) << set;
        }
        const gui::Rect& label = panel.rowLabel(r)->frameRect();
        EXPECT_EQ(label, gui::Rect(18, 56.0f + 23.0f * float(r), 75, 79.0f + 23.0f * float(r))) << set;
    }
    // The All button shares the label column, 18 to 75, and ends at 56 where the first row begins.
    EXPECT_EQ(panel.allButton()->frameRect(), gui::Rect(18, 28, 75, 56));
    // The placement button: (menu width - inset) by (items height / 5 - inset),
    // centred in the speaker column above the rows.
    const ImageResourceSize menu = imageResourceSize("StereoPlacementMenu");
    const ImageResourceSize items = imageResourceSize("StereoPlacementItems");
    const gui::Rect& placement = panel.placementButton()->frameRect();
    EXPECT_FLOAT_EQ(placement.width(), float(menu.width) - 4.0f);
    EXPECT_FLOAT_EQ(placement.height(), float(items.height) * 0.2f - 4.0f);
    EXPECT_FLOAT_EQ(placement.left, (float(d) - placement.width()) / 2.0f + 75.0f);
    // The button is centred vertically in the band from 28 to 56, the same band the All button
    // fills.
    EXPECT_FLOAT_EQ(placement.top, (28.0f - placement.height()) / 2.0f + 28.0f);
}

// ------------------------------------------------------------- selection

struct Step {
    // One click of a selection case. All ignores the set; a speaker target needs a row that has
    // that speaker, so RightSpeaker is valid for pairs only.
    enum Target { All, Row, LeftSpeaker, RightSpeaker } target;
    int32_t set; // the row's set for Row and the speakers
};

// Set and placement are put into the panel before the first step, and the expected values are
// compared once, after the last step.
struct SelectionCase {
    const char* name;
    int32_t layout;
    int32_t set, placement; // before
    std::vector<Step> steps;
    int32_t expectedSet, expectedPlacement;
};

// Looks the row up by its set because the same set can sit at a different index in another layout.
// Returns null when the layout has no such row, which the caller must check before clicking.
gui::Control* targetOf(SurroundSpeakerPanel& panel, const Step& s) {
    if (s.target == Step::All) return panel.allButton();
    for (int32_t r = 0; r < panel.rowCount(); ++r) {
        if (panel.rowSet(r) != s.set) continue;
        if (s.target == Step::Row) return panel.rowLabel(r);
        return panel.speakersOf(r)[s.target == Step::LeftSpeaker ? 0 : 1];
    }
    return nullptr;
}

TEST(SpeakerPanelSelection, ClicksChooseSetAndPlacement) {
    const Step all{Step::All, -1};
    // The cases pin these rules. With an LFE, All switches between set 0, which includes it, and
    // set 1, which does not; without one it stays at 1. Center and L/R join into set 3, but only
    // in Stereo. A row label or All returns the placement to 2, while a speaker button keeps Mid
    // (3) or Side (4) and otherwise takes its own side.
    const SelectionCase cases[] = {
        {"All with an LFE starts at All Speakers", kFivePointOne, 1, 2, {all}, 0, 2},
        {"All again excludes the LFE", kFivePointOne, 1, 2, {all, all}, 1, 2},
        {"All from the LFE row", kFivePointOne, 4, 2, {all}, 0, 2},
        {"All without an LFE stays", kStereo, 1, 2, {all, all}, 1, 2},
        {"All with a placement resets it", kFivePointOne, 6, 0, {all}, 1, 2},
        {"L/R while Center", kFivePointOne, 5, 2, {{Step::Row, 6}}, 3, 2},
        {"Center while L/R", kFivePointOne, 6, 2, {{Step::Row, 5}}, 3, 2},
        {"Center while L/R with a placement", kFivePointOne, 6, 0, {{Step::Row, 5}}, 5, 2},
        {"left speaker in Stereo", kFivePointOne, 1, 2, {{Step::LeftSpeaker, 10}}, 10, 0},
        {"right speaker after left", kFivePointOne, 1, 2, {{Step::LeftSpeaker, 6}, {Step::RightSpeaker, 6}}, 6, 1},
        {"left speaker keeps Mid", kFivePointOne, 1, 3, {{Step::LeftSpeaker, 6}}, 6, 3},
        {"left speaker keeps Side", kFivePointOne, 1, 4, {{Step::LeftSpeaker, 10}}, 10, 4},
        {"pair label back to Stereo", kFivePointOne, 6, 1, {{Step::Row, 10}}, 10, 2},
        {"single row resets a placement", kFivePointOne, 6, 3, {{Step::Row, 4}}, 4, 2},
        {"top rows", kSevenPointOnePointFour, 1, 2, {{Step::RightSpeaker, 15}}, 15, 1},
    };
    for (const SelectionCase& c : cases) {
        SpeakerPanelKit kit(c.layout);
        SurroundSpeakerPanel& panel = *kit.panel;
        // The starting state is assigned directly, so the clicks in the steps are the only pointer
        // input. Both values are assigned for each case because the rules depend on the pair.
        panel.speakerSet.assign(c.set);
        panel.stereoPlacement.assign(c.placement);
        for (const Step& s : c.steps) {
            gui::Control* target = targetOf(panel, s);
            ASSERT_NE(target, nullptr) << c.name;
            // clickOn also advances the clock by 400, which keeps two clicks on the same target,
            // as in the {all, all} cases, apart in time.
            kit.clickOn(target);
        }
        EXPECT_EQ(panel.speakerSet.value, c.expectedSet) << c.name;
        EXPECT_EQ(panel.stereoPlacement.value, c.expectedPlacement) << c.name;
        // The placement button shows its own copy of the value, which has to follow the panel's.
        EXPECT_EQ(panel.placementButton()->value.value, c.expectedPlacement) << c.name;
    }
}

TEST(SpeakerPanelSelection, ClickInTheSpeakerColumnSelectsTheRow) {
    SpeakerPanelKit kit(kFivePointOne);
    SurroundSpeakerPanel& panel = *kit.panel;
    // Between the centre and the right speaker of the Ls/Rs row (row 2).
    const gui::Rect right = panel.speakersOf(2)[1]->frameRect();
    // The point lies 2 beyond the right speaker's frame but at its height, so the press lands on
    // the panel itself and not on a button. The row must then come from the y position.
    const gui::Point p = panel.rootOffset() + gui::Point(right.right + 2.0f, (right.top + right.bottom) / 2.0f);
    kit.move(p);
    EXPECT_EQ(panel.hoveredRow(), 2);
    kit.click(p);
    EXPECT_EQ(panel.speakerSet.value, 10);
    // A press that moves loses the row: nothing is chosen.
    kit.advance(400);
    // y = 67 is inside the first row, which spans 56 to 79. One pixel lower is still the same row,
    // so it is the movement during the press that cancels the choice, not leaving the row.
    // Otherwise the set would change from 10.
    const gui::Point centreRow = panel.rootOffset() + gui::Point(right.right + 2.0f, 56.0f + 11.0f);
    kit.move(centreRow);
    kit.press(centreRow);
    kit.move(centreRow + gui::Point(0, 1));
    kit.release(centreRow + gui::Point(0, 1));
    EXPECT_EQ(panel.speakerSet.value, 10);
}

// Opens the placement menu and picks the cell of `placement`.
void pickPlacement(SpeakerPanelKit& kit, int32_t placement) {
    gui::ImageSelectButton* button = kit.panel->placementButton();
    kit.clickOn(button);
    gui::ImageSelectButton::ImageMenu* menu = button->menu();
    // A failed ASSERT here leaves this helper only; the calling test carries on with its own
    // checks.
    ASSERT_TRUE(menu && menu->isShown());
    const gui::Rect& m = menu->frameRect();
    const float row = button->rowHeight();
    // Cells are stacked below a border of 1, one row height each, in placement order. The click
    // goes to the middle of a cell: placement 3 is hit 3.5 row heights below the border.
    kit.click(gui::Point(m.left + 1.0f + float(button->cellWidth()) / 2.0f,
                         m.top + 1.0f + row * float(placement) + row / 2.0f));
    kit.advance(400);
    EXPECT_FALSE(menu->isShown());
}

TEST(SpeakerPanelSelection, PlacementMenuWidensASingleSpeakerFirst) {
    SpeakerPanelKit kit(kFivePointOne);
    SurroundSpeakerPanel& panel = *kit.panel;
    // Set 5 is a single speaker and has no left side. Picking Left therefore moves the set to 1
    // first and then applies placement 0.
    panel.speakerSet.assign(5);
    pickPlacement(kit, 0);
    EXPECT_EQ(panel.speakerSet.value, 1);
    EXPECT_EQ(panel.stereoPlacement.value, 0);
    // Phase 0 opens an edit, phase 1 names a property that changed and phase 2 closes it. The set
    // is reported before the placement, and both changes share one undo step.
    const std::vector<Report> expected = {
        {0, nullptr}, {1, &panel.speakerSet}, {1, &panel.stereoPlacement}, {2, nullptr}};
    EXPECT_EQ(kit.listener.reports, expected);
    EXPECT_EQ(kit.undoSteps(), 1);

    // On a pair the set stays.
    kit.listener.reports.clear();
    // Set 10 is a pair, so any placement fits it and only the placement changes. The undo count
    // runs on from the first pick, hence 2.
    panel.speakerSet.assign(10);
    pickPlacement(kit, 3);
    EXPECT_EQ(panel.speakerSet.value, 10);
    EXPECT_EQ(panel.stereoPlacement.value, 3);
    EXPECT_EQ(kit.undoSteps(), 2);
}

TEST(SpeakerPanelSelection, PhasesAndOneUndoStepPerChangingRelease) {
    SpeakerPanelKit kit(kFivePointOne);
    SurroundSpeakerPanel& panel = *kit.panel;
    panel.speakerSet.assign(6);
    // L/R while L/R: nothing changes, no undo step.
    kit.clickOn(panel.rowLabel(1));
    // The opening and closing phases arrive even when the click changes nothing, so a listener can
    // rely on them coming in pairs.
    EXPECT_EQ(kit.listener.reports, (std::vector<Report>{{0, nullptr}, {2, nullptr}}));
    EXPECT_EQ(kit.undoSteps(), 0);
    // A left speaker: two changes, one step.
    kit.listener.reports.clear();
    // The set is already 6, so the placement is the only property reported in phase 1.
    kit.clickOn(panel.speakersOf(1)[0]);
    EXPECT_EQ(kit.listener.reports, (std::vector<Report>{{0, nullptr}, {1, &panel.stereoPlacement}, {2, nullptr}}));
    EXPECT_EQ(kit.undoSteps(), 1);
    // A press that leaves the button before the release selects nothing.
    kit.listener.reports.clear();
    gui::Control* surround = panel.rowLabel(2);
    kit.press(SpeakerPanelKit::centreOf(surround));
    // (590, 390) is inside the window but well outside the panel, which ends at y = 167. Phase 2
    // still has to come, or the edit opened by the press would stay open.
    kit.release(gui::Point(590, 390));
    EXPECT_EQ(panel.speakerSet.value, 6);
    EXPECT_EQ(kit.listener.reports, (std::vector<Report>{{0, nullptr}, {2, nullptr}}));
    EXPECT_EQ(kit.undoSteps(), 1);
}

// ------------------------------------------------------------- looks

TEST(SpeakerPanelLooks, RowStatesFollowSetAndPlacement) {
    SpeakerPanelKit kit(kFivePointOne);
    SurroundSpeakerPanel& panel = *kit.panel;
    const gui::Color grey = gui::Color::fromWord(0xFFAAAAAA);
    struct Case {
        int32_t set, placement;
        // Per row (Center, L/R, Ls/Rs, LFE): active, and the speakers that are on.
        bool active[4];
        // One flag per speaker button, left before right; single rows have one entry. The size is
        // asserted before indexing.
        std::vector<bool> on[4];
    };
    const Case cases[] = {
        {1, 2, {true, true, true, false}, {{true}, {true, true}, {true, true}, {false}}},
        {0, 2, {true, true, true, true}, {{true}, {true, true}, {true, true}, {true}}},
        {3, 2, {true, true, false, false}, {{true}, {true, true}, {false, false}, {false}}},
        {10, 1, {false, false, true, false}, {{false}, {false, false}, {false, true}, {false}}},
        // A single speaker has no side: with a placement its row stays inactive.
        {1, 0, {false, true, true, false}, {{false}, {true, false}, {true, false}, {false}}},
        {6, 3, {false, true, false, false}, {{false}, {true, true}, {false, false}, {false}}},
    };
    for (const Case& c : cases) {
        panel.speakerSet.assign(c.set);
        panel.stereoPlacement.assign(c.placement);
        // The placement indexes the colour table, so all active labels share one colour whatever
        // their row.
        const gui::Color colour = SurroundSpeakerPanel::kPlacementColours[c.placement];
        for (int32_t r = 0; r < 4; ++r) {
            const SurroundSpeakerPanel::SpeakerButton* label = panel.rowLabel(r);
            EXPECT_EQ(label->textColour.value, c.active[r] ? colour : grey) << c.set << " " << r;
            EXPECT_EQ(label->textAlpha.value, c.active[r] ? 255 : 80) << c.set << " " << r;
            const auto speakers = panel.speakersOf(r);
            ASSERT_EQ(speakers.size(), c.on[r].size());
            for (std::size_t k = 0; k < speakers.size(); ++k)
                EXPECT_EQ(speakers[k]->on.value, c.on[r][k]) << c.set << " " << r << " " << k;
        }
    }
}

TEST(SpeakerPanelLooks, SpeakersDrawAt220OnAnd80OffAndTheHoveredRowIsFilled) {
    SpeakerPanelKit kit(kFivePointOne);
    SurroundSpeakerPanel& panel = *kit.panel;
    // Ls/Rs with placement 0 gives the drawing all it needs: the left speaker on, its partner off,
    // and the other rows off.
    panel.speakerSet.assign(10);
    panel.stereoPlacement.assign(0);
    // Hover the LFE row in the speaker column, clear of its button.
    const gui::Rect lfe = panel.speakersOf(3)[0]->frameRect();
    kit.move(panel.rootOffset() + gui::Point(lfe.right + 3.0f, lfe.top + 2.0f));
    ASSERT_EQ(panel.hoveredRow(), 3);

    eqcontrollertest::RecordingCanvas target(&kit.window->deviceBacking);
    gui::Canvas canvas(&target);
    canvas.clip.set(gui::Rect(0, 0, 600, 400));
    panel.drawTree(&canvas);

    // Looks for the first drawn bitmap that is the button's overlay for the wanted state and
    // starts within the button's width, with half a pixel of slack for rounding. Returns -1 if
    // there is none, which no expected alpha equals.
    auto alphaOf = [&](SurroundSpeakerPanel::SpeakerButton* b, bool on) {
        const int32_t slot = on ? gui::Button::Style::SlotOverlayOn : gui::Button::Style::SlotOverlayOff;
        gui::Bitmap* overlay = b->currentStyle()->bitmap(slot);
        for (const auto& d : target.bitmaps)
            if (d.source == overlay && d.destination.left >= b->frameRect().left - 0.5f &&
                d.destination.left < b->frameRect().right)
                return d.alpha;
        return -1;
    };
    const auto surround = panel.speakersOf(2);
    EXPECT_EQ(alphaOf(surround[0], true), 220);
    EXPECT_EQ(alphaOf(surround[1], false), 80);
    EXPECT_EQ(alphaOf(panel.speakersOf(0)[0], false), 80);

    const gui::Color hover = gui::Color::fromWord(0x7F534D51);
    // Panel coordinates: the tree is drawn from the panel.
    const float top = 56.0f + 3.0f * 23.0f;
    // The rectangle is compared only when a fill of the hover colour turns up. Without this flag a
    // panel that never fills the row would pass.
    bool filled = false;
    for (const auto& f : target.fills)
        if (f.color == hover) {
            filled = true;
            // The fill leaves one pixel free above and below: the fourth row spans 125 to 148 and
            // the fill 126 to 147.
            EXPECT_EQ(f.rect, gui::Rect(18.0f, top + 1.0f, panel.width.get() - 18.0f, top + 22.0f));
        }
    EXPECT_TRUE(filled);
    // Leaving the panel clears the hover.
    kit.move(gui::Point(590, 390));
    EXPECT_EQ(panel.hoveredRow(), -1);
}

TEST(SpeakerPanelLooks, PlacementRecoloursTheOnSpeakers) {
    SpeakerPanelKit kit(kStereo);
    SurroundSpeakerPanel& panel = *kit.panel;
    // The bitmap is fetched once, before the placement changes, so the test expects the panel to
    // recolour these same pixels in place.
    gui::Bitmap* on = panel.speakersOf(0)[0]->currentStyle()->bitmap(gui::Button::Style::SlotOverlayOn);
    // Returns the first fully opaque pixel, scanning row by row, because edge pixels are partly
    // transparent. With no opaque pixel it returns a default colour.
    auto brightest = [on] {
        gui::Color best;
        for (int32_t y = 0; y < on->pixelHeight(); ++y)
            for (int32_t x = 0; x < on->pixelWidth(); ++x) {
                const gui::Color c = on->readPixelAt(x, y);
                if (c.alpha == 255) return c;
            }
        return best;
    };
    // At placement 1 the left speaker is itself off, yet its on overlay must already have the new
    // hue.
    for (int32_t p : {1, 2, 3}) {
        panel.stereoPlacement.assign(p);
        const gui::Color c = brightest();
        const gui::Color want = SurroundSpeakerPanel::kPlacementColours[p];
        // The icon keeps its own shading; its hue is the placement's.
        const gui::HslColor a = gui::rgbToHsl(c), b = gui::rgbToHsl(want);
        EXPECT_NEAR(a.hue, b.hue, 3.0f) << p;
    }
}

// ------------------------------------------------------------- lifetime

TEST(SpeakerPanelLifetime, RowsAreRebuiltOnlyForANewLayout) {
    SpeakerPanelKit kit(kFivePointOne);
    SurroundSpeakerPanel& panel = *kit.panel;
    // The pointer serves as the row's identity: the same address after a layout message means the
    // rows were kept. It is not used again after the real rebuild.
    const SurroundSpeakerPanel::SpeakerButton* label = panel.rowLabel(0);
    panel.speakerSet.assign(6);
    panel.stereoPlacement.assign(4);
    // The pointer rests on a label, so the rebuild happens while one of the old rows is hovered.
    kit.move(SpeakerPanelKit::centreOf(panel.rowLabel(2)));
    kit.changeLayout(kFivePointOne);
    EXPECT_EQ(panel.rowLabel(0), label);
    kit.changeLayout(kSevenPointOnePointFour);
    EXPECT_EQ(panel.rowCount(), 7);
    // The choices survive the rebuild.
    EXPECT_EQ(panel.speakerSet.value, 6);
    EXPECT_EQ(panel.stereoPlacement.value, 4);
}

TEST(SpeakerPanelLifetime, ClosingTheEditorDeletesThePanelOnce) {
    // The sanitizers report a second delete or a later use.
    auto kit = std::make_unique<SpeakerPanelKit>(kFivePointOne);
    kit->clickOn(kit->panel->rowLabel(0));
    // The window's tree owns the panel, so destroying the kit is what deletes it; the kit's own
    // pointer must not be deleted as well. The earlier click makes sure a used panel is torn down.
    kit.reset();
    SUCCEED();
}

TEST(SpeakerPanelLifetime, ALayoutChangeAfterThePanelWentReachesNothing) {
    SpeakerPanelKit kit(kFivePointOne);
    const std::size_t delegates = kit.frame->channelLayoutDelegates.size();
    // Deletes the panel ahead of the tree that owns it. The kit's pointer is cleared so that
    // nothing reaches the panel through it.
    delete kit.panel;
    kit.panel = nullptr;
    // The forwarding delegate stays with the manager, pointing nowhere.
    EXPECT_EQ(kit.frame->channelLayoutDelegates.size(), delegates);
    // Nothing is compared after these calls. They would run into the deleted panel if the delegate
    // still pointed to it.
    kit.changeLayout(kSevenPointOnePointFour);
    kit.changeLayout(kStereo);
}

TEST(SpeakerPanelLifetime, MissingImagesDrawAndHitNothing) {
    SpeakerPanelKit kit(kFivePointOne, false);
    SurroundSpeakerPanel& panel = *kit.panel;
    // Rows depend on the layout alone and exist without images, but the width comes from the
    // background image and stays 0.
    EXPECT_EQ(panel.rowCount(), 4);
    EXPECT_FLOAT_EQ(panel.width.get(), 0.0f);
    gui::Bitmap target(&kit.window->deviceBacking);
    widgettest::drawTree(*kit.window, target);
    // Clicks on a grid that starts outside the panel's corner at (10, 10) and reaches below the
    // 157 high area of four rows. Set 1, the starting value, has to survive every click.
    for (float x = 5; x < 120; x += 7)
        for (float y = 5; y < 180; y += 9) kit.click(gui::Point(x, y));
    EXPECT_EQ(panel.speakerSet.value, 1);
    EXPECT_EQ(kit.undoSteps(), 0);
}

} // namespace
