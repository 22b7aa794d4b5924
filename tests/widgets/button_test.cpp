/*
 * Drives buttons with simulated pointer moves, presses and releases and checks what they draw,
 * report and record. Looks are read by drawing the control tree into a software target and
 * comparing single pixels with known solid colours; clicks, edits and menu runs are counted by
 * handlers and fakes. ButtonLooks runs at two backing scales, the other tests at scale 1. Steps
 * within a test build on each other: where the pointer was left, and whether it is still down,
 * decides what the next check sees.
 */
#include <gtest/gtest.h>

#include <memory>

#include "button_fixture.h"
#include "gui/menu_model.h"
#include "support/alloc_counter.h"

namespace widgettest {
namespace {

using gui::Button;
using gui::Color;
using gui::Point;
using gui::Rect;

// The fixture's buttons sit at (20, 30) and measure 40 x 20.
constexpr Point kButtonOrigin{20, 30};
// Local (20, 10), the middle of the button, so small changes of layout do not move it off the
// target.
constexpr Point kButtonInside{40, 40};
constexpr Point kOutside{5, 5};
// Local (4, 4), while the 8 x 8 overlay covers 16..24 by 6..14.
constexpr Point kBackground{24, 34}; // clear of the centred overlay

// Turns button coordinates into root coordinates. It holds only for a button at kButtonOrigin, not
// for one made at another position.
Point at(float x, float y) { return Point(kButtonOrigin.x + x, kButtonOrigin.y + y); }

// The handler keeps this object's address, so the counter must stay where it is and no click may
// come after it is gone.
struct ClickCounter {
    explicit ClickCounter(Button* b) {
        b->clickedEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++clicks; }));
    }
    int clicks = 0;
};

using ButtonLooks = ScaledButtonFixture;

// Sample points lie 0.2 inside an edge so that they work at both scales: local 16.2 is 36.2 in the
// root, or 45.25 device pixels at 1.25, just past the overlay's edge at 45. A shift by one unit
// moves that edge to 46.25 and uncovers the point.
TEST_P(ButtonLooks, OnePixelNamesTheLookAndPressingShiftsTheOverlay) {
    Button* b = makeButton();
    EXPECT_TRUE(sameColour(pixel(kBackground), kNormalRed));
    EXPECT_TRUE(sameColour(pixel(at(16.2f, 10)), kOverlayYellow)) << "centred 8 x 8 overlay from x 16";
    kit.move(kButtonInside);
    // The hover look fades in through the Animator; a pixel read before it has finished could be a
    // mix of red and green.
    settle();
    EXPECT_TRUE(sameColour(pixel(kBackground), kHoverGreen));

    kit.press(kButtonInside);
    EXPECT_EQ(b->currentLook(), Button::LookPressed);
    EXPECT_TRUE(sameColour(pixel(kBackground), kPressedBlue));
    EXPECT_TRUE(sameColour(pixel(at(16.2f, 10)), kPressedBlue)) << "moved one unit right";
    EXPECT_TRUE(sameColour(pixel(at(20, 6.2f)), kPressedBlue)) << "and one unit down";
    EXPECT_TRUE(sameColour(pixel(at(24.2f, 14.2f)), kOverlayYellow)) << "now 17..25 by 7..15";

    // The press is still down here. Only the style changes, and the overlay goes back to 16..24,
    // which covers 16.2 again.
    b->buttonStyle.assign(Button::PressPlain);
    EXPECT_TRUE(sameColour(pixel(at(16.2f, 10)), kOverlayYellow)) << "no shift in the other styles";
    kit.release(kButtonInside);
    EXPECT_TRUE(sameColour(pixel(kBackground), kHoverGreen));
}

// The label: segments side by side, the block centred, never left of the padding.
TEST_P(ButtonLooks, ThreeSegmentsAreCentredAsOneBlock) {
    Button* b = makeButton();
    b->setSize(120, 20);
    // The count comes first, because segment() gives null for an index at or above it.
    b->lineCount.assign(3);
    b->spacing.assign(4);
    b->segment(0)->text.assign("ab");
    b->segment(1)->text.assign("cde");
    b->segment(2)->text.assign("f");
    // Widths 12, 18 and 6 plus two gaps of 4: 44 wide, so 38..82 in 120.
    const float y = 10;
    // With tolerance 0 a point counts as ink only if it is fully opaque black, so a blended edge
    // would read as no ink.
    auto ink = [&](float x) { return sameColour(pixel(at(x, y)), Color{0, 0, 0, 255}); };
    EXPECT_FALSE(ink(37));
    EXPECT_TRUE(ink(39));
    EXPECT_TRUE(ink(48));
    EXPECT_FALSE(ink(52)) << "the gap after the first segment";
    EXPECT_TRUE(ink(55));
    EXPECT_TRUE(ink(80));
    EXPECT_FALSE(ink(83));

    // Unlimited, the block would start at 38 - 100 = -62; the padding stops it at 6, hence clear
    // at 5 and ink at 7.
    b->textOffsetX.assign(-100);
    EXPECT_FALSE(ink(5));
    EXPECT_TRUE(ink(7)) << "held at the padding of 6";

    b->textOffsetX.assign(0);
    // The block now covers 70..114 and the "f" 108..114. The last unit of that letter carries no
    // ink, so 113 reads clear until the press moves the label and 113 shows what 112 held.
    b->textAlignment.assign(gui::AlignRight);
    EXPECT_TRUE(ink(111.5f)) << "the block ends at 120 - 6";
    EXPECT_FALSE(ink(115));
    const Color black{0, 0, 0, 255};
    EXPECT_FALSE(ink(113));
    EXPECT_FALSE(sameColour(pixel(at(111.5f, 16)), black)) << "the label spans 4..16";
    kit.press(at(60, 10));
    EXPECT_TRUE(ink(113)) << "the pressed label moves one unit right";
    EXPECT_TRUE(sameColour(pixel(at(111.5f, 16)), black)) << "and one down";
    kit.release(at(60, 10));
}

// The button has alpha 200 because its style had it when the button was built. The second style
// differs in alpha (90) and bitmap size (60 x 30), so a setStyle that copied either would show up
// in the checks.
TEST_P(ButtonLooks, SetStyleSwapsTheBitmapsOnly) {
    // A style on other bitmaps: setStyle changes the bitmaps only.
    style->normalAlpha.assign(200);
    Button* b = makeButton();
    auto* other = new Button::Style(kit.ui.get());
    const int32_t big = addSolidBitmap(*kit.ui, 60, 30, kPressedBlue);
    other->setBitmaps(big, -1, -1, -1);
    other->normalAlpha.assign(90);
    b->setStyle(other);
    EXPECT_EQ(b->normalAlpha.value, 200);
    EXPECT_FLOAT_EQ(b->width.get(), 40.0f);
    EXPECT_FLOAT_EQ(b->height.get(), 20.0f);
    EXPECT_TRUE(sameColour(pixel(kBackground), withAlpha(kPressedBlue, 200), 1));
}

// Forced states draw the normal look at normalAlpha or the hover look opaque,
// whatever the pointer does.
TEST_P(ButtonLooks, PaintInAForcedState) {
    // Placed at the origin because paintInState draws here straight into the target, without the
    // tree walk that pixel() uses.
    Button* b = makeButton(0, 0);
    b->normalAlpha.assign(100);
    kit.move(Point(20, 10));
    settle();
    // Without a finished hover the Normal case would prove nothing: it has to come out red
    // although the rollover is at its full 255.
    ASSERT_EQ(b->rollover.alpha, 255) << "hovered";
    const std::pair<gui::PaintState, Color> cases[] = {{gui::PaintState::Normal, withAlpha(kNormalRed, 100)},
                                                       {gui::PaintState::Highlighted, kHoverGreen}};
    for (auto [state, expected] : cases) {
        // The target is emptied for each case, since the normal look at alpha 100 would let the
        // previous picture show through. Origin and clip are set by hand for the direct paint.
        target.setLogicalSize(40, 20);
        target.clear();
        target.canvas->origin.assign(Point());
        target.canvas->clip.assign(target.logicalRect());
        b->paintInState(target.canvas, int32_t(state));
        EXPECT_TRUE(sameColour(target.readPixel(Point(4, 4)), expected, 1)) << int(state);
    }
}

// Scale 1.25 puts whole units between device pixels (37 becomes 46.25), which scale 1 would never
// exercise.
INSTANTIATE_TEST_SUITE_P(Scales, ButtonLooks, ::testing::Values(1.0f, 1.25f));

using ButtonPress = ButtonFixture;

// In the plain style the pressed look follows the pointer in and out, but the press itself lasts
// until the release. Where the release happens decides about the click, and with it about the
// toggle.
TEST_F(ButtonPress, ReleaseOutsideIsNoClick) {
    Button* b = makeButton();
    b->toggleOnClick.assign(true);
    ClickCounter counter(b);
    kit.press(kButtonInside);
    kit.move(kOutside);
    EXPECT_EQ(b->currentLook(), Button::LookNormal) << "dragged out of a plain button";
    kit.move(kButtonInside);
    EXPECT_EQ(b->currentLook(), Button::LookPressed);
    kit.move(kOutside);
    kit.release(kOutside);
    EXPECT_EQ(counter.clicks, 0);
    EXPECT_FALSE(b->on.value);
    EXPECT_EQ(b->currentLook(), Button::LookNormal);
    EXPECT_FALSE(b->isPressed());

    // Holding changes the look alone: the release outside still counts no click.
    b->buttonStyle.assign(Button::PressHolds);
    kit.press(kButtonInside);
    kit.move(kOutside);
    EXPECT_EQ(b->currentLook(), Button::LookPressed) << "held look outside";
    kit.release(kOutside);
    EXPECT_EQ(b->currentLook(), Button::LookNormal);
    EXPECT_EQ(counter.clicks, 0);

    kit.click(kButtonInside);
    EXPECT_EQ(counter.clicks, 1);
    EXPECT_TRUE(b->on.value);
    // Reaches the click handler with no pointer press, so the count goes from 1 to 2.
    b->performAction(2);
    EXPECT_EQ(counter.clicks, 2) << "the keyboard action clicks";
}

// The three presses depend on each other: the first leaves the button on, the second turns it off,
// and the third needs that off state to show the button on while held. The limit between a short
// click and a hold lies somewhere from 200 to 600 ms; the test does not fix it more closely.
TEST_F(ButtonPress, MomentaryLatchesOnAShortClickOnly) {
    Button* b = makeButton();
    b->toggleOnClick.assign(true);
    b->momentary.assign(true);
    kit.click(kButtonInside, 0, 200);
    EXPECT_TRUE(b->on.value) << "a 200 ms click latches";
    kit.click(kButtonInside, 0, 200);
    EXPECT_FALSE(b->on.value) << "pressing a latched button turns it off at the release";

    kit.press(kButtonInside);
    EXPECT_TRUE(b->on.value) << "on while held";
    kit.frame(600);
    kit.release(kButtonInside);
    EXPECT_FALSE(b->on.value) << "a 600 ms hold acts momentarily";
}

TEST_F(ButtonPress, EachPressIsOneEdit) {
    Button* b = makeButton();
    RecordingListener listener;
    b->listener = &listener;
    kit.click(kButtonInside);
    // The last argument picks the pointer button here, whereas in kit.click above it is the time
    // held.
    kit.press(kButtonInside, 0, 1);
    kit.release(kButtonInside, 0, 1);
    EXPECT_EQ(listener.editsOf(b), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {2, 0}}))
        << "a right press edits nothing";
}

// The fixture owns the menu and the button just points to it, which lets a second button use the
// same menu later.
struct PopupPress : ButtonFixture {
    PopupPress() {
        menu = std::make_unique<ScriptedPopupMenu>(kit.ui.get());
        menu->insertItem(0, new gui::MenuItem("First"));
        menu->insertItem(1, new gui::MenuItem("Second"));
        button = makeButton();
        button->popupMenu = menu.get();
        button->listener = &listener;
    }
    std::unique_ptr<ScriptedPopupMenu> menu;
    // Tests may delete this button, after which the pointer must not be used.
    Button* button;
    RecordingListener listener;
};

TEST_F(PopupPress, TheMenuEndsThePressAndTheEdit) {
    int chosen = 0;
    menu->item(1)->selected.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++chosen; }));
    // Set before the press, because the scripted menu opens, chooses and closes inside kit.press;
    // when that call returns, press and edit are both over.
    menu->choice = {1};
    kit.press(kButtonInside);
    EXPECT_EQ(menu->showCount, 1);
    EXPECT_EQ(menu->lastRect, Rect(20, 30, 60, 50)) << "the content rectangle in root coordinates";
    EXPECT_EQ(menu->shown.size(), 2u);
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(listener.editsOf(button), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {2, 0}}));
    EXPECT_EQ(kit.ui->pointerMotionState, 1);
    EXPECT_EQ(kit.root->captureControl(), nullptr);
    kit.release(kButtonInside);
    EXPECT_EQ(listener.edits.size(), 2u) << "the platform's late release ends nothing more";
}

// A choice that rebuilds the panel deletes the button while its press is on
// the stack; the press stops there (the sanitizers watch the rest).
TEST_F(PopupPress, AChoiceMayDeleteTheButton) {
    // The handler runs inside kit.press, below the button's own press code, so that code may touch
    // no member once the menu returns.
    menu->item(0)->selected.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { delete button; }));
    menu->choice = {0};
    kit.press(kButtonInside);
    EXPECT_EQ(kit.root->childList().size(), 0u);
    // Just the entry made before the menu opened; the closing one would have to come from the
    // deleted button.
    EXPECT_EQ(listener.edits.size(), 1u);
    // A late release and 400 ms of frames would reach the dead button if the capture or an
    // animation still pointed to it.
    kit.release(kButtonInside);
    kit.frame(400);

    // The same from the open menu itself (an editor closing under it).
    Button* second = makeButton();
    second->popupMenu = menu.get();
    // With no choice scripted, the handler on item 0 stays quiet; it would delete the first button
    // a second time.
    menu->choice.clear();
    menu->whileOpen = [second](ScriptedPopupMenu&) { delete second; };
    kit.press(kButtonInside);
    EXPECT_EQ(kit.root->childList().size(), 0u);
}

TEST_F(ButtonPress, LineCountStaysWithinOneToSixteen) {
    Button* b = makeButton();
    // The order matters: the last case leaves the count at 5 for the check after the loop, and
    // comes after 16 so that there are surplus segments.
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {17, 16}, {-3, 1}, {99, 16}, {5, 5}};
    for (auto [asked, kept] : cases) {
        b->lineCount.assign(asked);
        EXPECT_EQ(b->lineCount.value, kept) << asked;
        // The valid indices are 0 to count - 1, so a count of 16 gives a segment at 15 and null at
        // 16.
        EXPECT_NE(b->segment(kept - 1), nullptr) << asked;
        EXPECT_EQ(b->segment(kept), nullptr) << asked;
    }
    b->segment(4)->text.assign("x");
    pixel(kButtonInside); // the surplus segments stay undrawn
}

TEST_F(ButtonPress, HitsByInsetRectangleOrByBackgroundAlpha) {
    Button* b = makeButton();
    b->inset.assign(2);
    b->margins.assign(Rect(3, 0, 0, 4));
    // The inset turns 40 x 20 into 2..38 by 2..18; the margins then take 3 from the left and 4
    // from the bottom.
    EXPECT_EQ(b->contentRect(), Rect(5, 2, 38, 14));
    // Left and top edges belong to the rectangle, right and bottom edges do not: x 5 hits, x 38
    // misses.
    const std::pair<Point, bool> rectCases[] = {
        {{4.9f, 5}, false}, {{5, 5}, true}, {{37.9f, 13.9f}, true}, {{38, 5}, false}, {{20, 14}, false}};
    for (auto [p, hit] : rectCases) EXPECT_EQ(b->hitsAt(p), hit) << p.x << "," << p.y;

    // A 12 x 12 background whose left third has alpha 241 and the rest 240,
    // stretched over 40 x 20 with end pieces of 4.
    auto* shape = new gui::Bitmap(&kit.ui->deviceBacking);
    shape->setLogicalSize(12, 12);
    shape->clear();
    shape->fillRect(Rect(0, 0, 4, 12), Color{10, 10, 10, 241});
    shape->fillRect(Rect(4, 0, 12, 12), Color{10, 10, 10, 240});
    kit.ui->bitmapList->bitmaps.push_back(shape);
    // The button already exists, yet it is tested against the new bitmap, because it looks bitmaps
    // up through its style.
    style->setBitmaps(int32_t(kit.ui->bitmapList->bitmaps.size()) - 1, -1, -1, -1);
    b->hitByRectangle.assign(false);
    b->sliceSize.assign(4);
    // Alpha must be above 240 to hit. x 1 falls in the left end piece (241), x 20 in the middle
    // and x 38 in the right end piece (both 240). x 1 also lies outside the content rectangle,
    // which no longer counts.
    const std::pair<Point, bool> alphaCases[] = {{{1, 10}, true}, {{20, 10}, false}, {{38, 10}, false}};
    for (auto [p, hit] : alphaCases) EXPECT_EQ(b->hitsAt(p), hit) << p.x;
}

TEST_F(ButtonPress, StyleBitmapsFromTheListOrEmpty) {
    auto* s = new Button::Style(kit.ui.get());
    // Both a negative index and one past the end of the list fall back to the default bitmap.
    s->setBitmaps(-1, 10000, looks.pressed, -1);
    EXPECT_EQ(s->bitmap(Button::Style::SlotNormal), kit.ui->defaultBitmap);
    EXPECT_EQ(s->bitmap(Button::Style::SlotHover), kit.ui->defaultBitmap);
    EXPECT_EQ(s->bitmap(Button::Style::SlotPressed), kit.ui->bitmapList->bitmaps[std::size_t(looks.pressed)]);
    EXPECT_FLOAT_EQ(s->width.value, 0.0f) << "sized only by a normal or overlay bitmap";

    auto* tinted = new Button::Style(kit.ui.get());
    tinted->copyTinted(*style, Color{0, 0, 255, 255}, Color{0, 0, 0, 0});
    EXPECT_EQ(tinted->bitmap(Button::Style::SlotNormal), style->bitmap(Button::Style::SlotNormal));
    gui::Bitmap* overlay = tinted->bitmap(Button::Style::SlotOverlayOff);
    // The tinted overlay has to be a bitmap of its own, or tinting would recolour the source style
    // as well.
    ASSERT_NE(overlay, style->bitmap(Button::Style::SlotOverlayOff));
    EXPECT_TRUE(sameColour(overlay->readPixel(Point(4, 4)), Color{0, 0, 255, 255}, 1)) << "yellow turned blue";
    EXPECT_EQ(tinted->bitmap(Button::Style::SlotOverlayOn), kit.ui->defaultBitmap);
    EXPECT_FLOAT_EQ(tinted->width.value, 40.0f);

    // At another scale the source is drawn anew (a resource is resampled);
    // the tinted copy follows it.
    kit.ui->deviceBacking.setSystemScale(1.25f);
    gui::Bitmap* source = style->bitmap(Button::Style::SlotOverlayOff);
    source->clear();
    source->fillRect(Rect(0, 0, 8, 8), kOverlayYellow);
    // At 1.25 the 8 units become 10 pixels. Point (7, 7) lies at 8.75, beyond the 8 pixels of the
    // earlier copy, so it is blue only if the copy was made again.
    overlay = tinted->bitmap(Button::Style::SlotOverlayOff);
    EXPECT_EQ(overlay->pixelWidth(), 10);
    EXPECT_TRUE(sameColour(overlay->readPixel(Point(7, 7)), Color{0, 0, 255, 255}, 1)) << "the new pixels too";
}

TEST_F(ButtonPress, RepaintAllocatesNothingOnceCached) {
    Button* b = makeButton();
    b->segment(0)->text.assign("OK");
    kit.move(kButtonInside);
    kit.frame(32);
    // One full draw before the scope opens lets text and bitmaps fill their caches; their
    // first-time allocations are not what is measured.
    pixel(kButtonInside);
    testsupport::AllocationScope scope;
    drawTree(*kit.ui, target);
    // Marks the button for repainting, so the second draw cannot pass just by having nothing to
    // do.
    b->invalidate();
    drawTree(*kit.ui, target);
    EXPECT_EQ(scope.count(), 0u);
}

} // namespace
} // namespace widgettest
