#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller_fixture.h"
#include "eq-display/controls/slope_button.h"
#include "gui/text.h"
#include "resources/image_resources.h"
#include "support/alloc_counter.h"

namespace {

using eqcontrollertest::RecordingAdapter;

const char* const kPanelImages[] = {"VariableSlopeMenu", "VariableSlopeMenuDot", "VariableSlopeMenuDotActive",
                                    "VariableSlopeSliderHandle", "VariableSlopeSliderHandleActive"};
const char* const kReadoutImages[] = {"PVDVariableSlopeMenu",
                                      "VariableSlopeMenuDot",
                                      "VariableSlopeMenuDotActive",
                                      "PVDVariableSlopeSliderHandle",
                                      "PVDVariableSlopeSliderHandleActive",
                                      "PVDVariableSlopeMenuArrowLeft",
                                      "PVDVariableSlopeMenuArrowRight"};

// A slope button of one kind bound to band 0's Slope, in a 600 x 400 window.
class SlopeKit : public eqcontrollertest::ControllerKit {
public:
    explicit SlopeKit(int32_t kind, gui::Rect at = gui::Rect(100, 300, 180, 320), bool withImages = true) {
        window->root->setBounds(0, 0, 600, 400);
        registerImageResources();
        gui::BitmapResourceList* list = window->bitmapList;
        const int32_t first = int32_t(list->bitmaps.size());
        if (withImages) {
            // The editor loads its shared images before it is complete.
            list->loaded = false;
            if (kind == SlopeButton::ValueReadoutKind)
                frame->loadSharedBitmaps(kReadoutImages, 7);
            else
                frame->loadSharedBitmaps(kPanelImages, 5);
            list->loaded = true;
        }
        button = place(new SlopeButton(frame.get(), kind, first, nullptr), at);
        frame->bindControl(&slope(0), button);
        frame->refreshControls(slope(0).index);
        adapter.gestures.clear();
    }

    FloatPluginParameter& slope(int32_t band) { return plugin.bands[band].slope; }
    void setSlope(int32_t band, float v) {
        slope(band).setValue(v, 0);
        frame->refreshControls(-1);
    }
    std::string text() { return button->segment(0)->text.value; }
    // The last value sent to the host for a band's Slope (the host applies it).
    float sent(int32_t band) {
        float v = -100.0f;
        for (const RecordingAdapter::Gesture& g : adapter.of(slope(band).index))
            if (g.kind == RecordingAdapter::Set) v = g.value;
        return v;
    }
    gui::Point centre() {
        const gui::Rect& f = button->frameRect();
        return gui::Point((f.left + f.right) / 2.0f, (f.top + f.bottom) / 2.0f);
    }
    SlopeButton::Selector& popup() { return *button->selector(); }
    // The window point of a popup row's middle.
    gui::Point rowPoint(int32_t row) {
        const gui::Rect& f = popup().frameRect();
        const float rh = float(popup().rowHeightValue());
        return gui::Point(f.left + f.width() / 2.0f, f.top + 7.0f + rh * float(row) + rh / 2.0f);
    }
    int32_t rowOfStep(int32_t step) {
        for (int32_t r = 0; r < popup().rowCount(); ++r)
            if (popup().stepOfRow(r) == step) return r;
        return -1;
    }

    SlopeButton* button = nullptr; // owned by the window's tree
};

TEST(SlopeButtonText, SlopeTextsAndMultiple) {
    SlopeKit kit(SlopeButton::BandPanelKind);
    struct Case {
        float value;
        const char* text;
    };
    // The Slope value less one is the order: 2 is 12 dB/oct, 10 brickwall.
    for (const Case& c : {Case{2, "12 dB/oct"}, Case{10, "Brickwall"}, Case{1, "6 dB/oct"}, Case{0, "0 dB/oct"},
                          Case{6, "36 dB/oct"}, Case{7, "48 dB/oct"}, Case{2.5f, "15.0 dB/oct"}}) {
        kit.setSlope(0, c.value);
        EXPECT_EQ(kit.text(), c.text) << c.value;
    }
    // A second selected band with another slope.
    kit.frame->linkParameter(&kit.slope(1), kit.button, 0);
    kit.setSlope(0, 2);
    kit.setSlope(1, 4);
    kit.frame->updateLinkMark(kit.slope(0).index);
    EXPECT_EQ(kit.text(), "(multiple)");
    // Picking a row sets both.
    kit.click(kit.centre());
    ASSERT_TRUE(kit.popup().isOpen());
    kit.click(kit.rowPoint(kit.rowOfStep(5)));
    EXPECT_FALSE(kit.popup().isOpen());
    EXPECT_FLOAT_EQ(kit.sent(0), 5.0f);
    EXPECT_FLOAT_EQ(kit.sent(1), 5.0f);
    EXPECT_TRUE(kit.adapter.balanced());
}

TEST(SlopeButtonDrag, FloorAtSixDbWithoutTheFineModifierAndTenSteps) {
    struct Case {
        int32_t flags;
        float pixels; // downwards
        float expected;
    };
    const Case cases[] = {
        // 20 px per tenth without the fine modifier, so one step down...
        {0, 21, 1.0f},
        // ...and no further than 6 dB/oct.
        {0, 300, 1.0f},
        // With it the range opens down to 0, at a tenth of the speed.
        {gui::ModShift, 900, 0.0f},
    };
    for (const Case& c : cases) {
        SlopeKit kit(1); // no popup
        kit.setSlope(0, 2);
        kit.drag(kit.centre(), kit.centre() + gui::Point(0, c.pixels), 30, 40, c.flags);
        EXPECT_FLOAT_EQ(kit.sent(0), c.expected) << c.flags << " " << c.pixels;
        EXPECT_TRUE(kit.adapter.balanced());
    }
    // Without the fine modifier every value lands on a tenth; with it, between.
    SlopeKit kit(1);
    kit.setSlope(0, 2);
    kit.drag(kit.centre(), kit.centre() + gui::Point(0, -47), 7, 40);
    const float v = kit.sent(0);
    EXPECT_FLOAT_EQ(v, std::round(v)) << v;
    EXPECT_GT(v, 2.0f);
    kit.setSlope(0, 2);
    kit.drag(kit.centre(), kit.centre() + gui::Point(0, -47), 7, 40, gui::ModShift);
    const float fine = kit.sent(0);
    EXPECT_GT(std::fabs(fine - std::round(fine)), 0.01f) << fine;
}

TEST(SlopeButtonDrag, RangeEndsAndWheelAtTheClamp) {
    SlopeKit kit(SlopeButton::BandPanelKind);
    // Nothing past the top end; one tenth down from it.
    kit.setSlope(0, 10);
    EXPECT_EQ(kit.text(), "Brickwall");
    kit.wheel(kit.centre(), 1, 100);
    kit.advance(600);
    EXPECT_EQ(kit.adapter.count(RecordingAdapter::Set), 0);
    kit.wheel(kit.centre(), -1, 100);
    kit.advance(600);
    EXPECT_FLOAT_EQ(kit.sent(0), 9.0f);
    // A value below the floor set from outside shows as it is; the wheel
    // does not take the slope below 6 dB/oct.
    kit.setSlope(0, 0);
    EXPECT_EQ(kit.text(), "0 dB/oct");
    kit.setSlope(0, 1);
    kit.adapter.gestures.clear();
    kit.wheel(kit.centre(), -1, 100);
    kit.advance(600);
    EXPECT_EQ(kit.adapter.count(RecordingAdapter::Set), 0);
    EXPECT_TRUE(kit.adapter.balanced());
}

TEST(SlopeButtonPopup, ResetModifierResetsWithoutOpening) {
    SlopeKit kit(SlopeButton::BandPanelKind);
    kit.setSlope(0, 7);
    kit.click(kit.centre(), gui::ModCtrl);
    EXPECT_FALSE(kit.popup().isOpen());
    EXPECT_FLOAT_EQ(kit.sent(0), kit.slope(0).defaultValue());
    EXPECT_TRUE(kit.adapter.balanced());
}

TEST(SlopeButtonPopup, BandPanelPopupSitsOverTheButton) {
    const ImageResourceSize menu = imageResourceSize("VariableSlopeMenu");
    const int32_t rowHeight = (menu.height - 7 - 35) / 11;
    SlopeKit kit(SlopeButton::BandPanelKind);
    kit.click(kit.centre());
    SlopeButton::Selector& popup = kit.popup();
    ASSERT_TRUE(popup.isOpen());
    EXPECT_EQ(popup.rowCount(), 11);
    EXPECT_EQ(popup.rowHeightValue(), rowHeight);
    const gui::Rect& f = popup.frameRect();
    const gui::Rect& b = kit.button->frameRect();
    EXPECT_FLOAT_EQ(f.width(), float(menu.width));
    EXPECT_FLOAT_EQ(f.height(), float(11 * rowHeight + 42));
    EXPECT_FLOAT_EQ((f.left + f.right) / 2.0f, (b.left + b.right) / 2.0f);
    EXPECT_FLOAT_EQ(f.bottom, b.top + 29.0f);
    // Highest slope at the top.
    EXPECT_EQ(popup.stepOfRow(0), 10);
    EXPECT_EQ(popup.stepOfRow(10), 0);

    // Fewer rows for a narrower part of the range.
    kit.button->minimumPosition.assign(0.5f);
    EXPECT_EQ(popup.rowCount(), 6);
    EXPECT_FLOAT_EQ(popup.frameRect().height(), float(6 * rowHeight + 42));
}

TEST(SlopeButtonPopup, RowClicksPickAndPressesOutsideClose) {
    SlopeKit kit(SlopeButton::BandPanelKind);
    kit.setSlope(0, 2);
    kit.click(kit.centre());
    // The release on the button picks nothing; the popup stays.
    ASSERT_TRUE(kit.popup().isOpen());
    EXPECT_EQ(kit.adapter.count(RecordingAdapter::Set), 0);
    // Any row, 0 dB/oct included.
    kit.click(kit.rowPoint(kit.rowOfStep(0)));
    EXPECT_FALSE(kit.popup().isOpen());
    const std::vector<RecordingAdapter::Gesture> expected = {{RecordingAdapter::Begin, kit.slope(0).index, 0.0f},
                                                             {RecordingAdapter::Set, kit.slope(0).index, 0.0f},
                                                             {RecordingAdapter::End, kit.slope(0).index, 0.0f}};
    EXPECT_EQ(kit.adapter.gestures, expected);

    // A press in the margin above the rows closes without a change.
    kit.advance(400);
    kit.adapter.gestures.clear();
    kit.click(kit.centre());
    ASSERT_TRUE(kit.popup().isOpen());
    const gui::Rect& f = kit.popup().frameRect();
    kit.click(gui::Point(f.left + 2.0f, f.top + 2.0f));
    EXPECT_FALSE(kit.popup().isOpen());
    EXPECT_EQ(kit.adapter.count(RecordingAdapter::Set), 0);
    EXPECT_TRUE(kit.adapter.balanced());
}

TEST(SlopeButtonPopup, LosingTheCaptureClosesLater) {
    SlopeKit kit(SlopeButton::BandPanelKind);
    kit.click(kit.centre());
    ASSERT_TRUE(kit.popup().isOpen());
    gui::Control* other = kit.place(new gui::Control(kit.window), gui::Rect(0, 0, 10, 10));
    kit.root->setMouseCapture(other);
    EXPECT_TRUE(kit.popup().isOpen());
    kit.pumpHeartbeat();
    EXPECT_FALSE(kit.popup().isOpen());
    EXPECT_TRUE(kit.adapter.balanced());
}

TEST(SlopeButtonPopup, ReadoutPopupOpensBesideTheButtonAndFlips) {
    const ImageResourceSize menu = imageResourceSize("PVDVariableSlopeMenu");
    const int32_t rh = (menu.height - 42) / 11;
    const float h = float(11 * rh + 42);
    struct Case {
        gui::Rect button;
        int32_t side;
        int32_t handleRow;
    };
    // The editor frame sizes the window; the right edge is read from it.
    const float w = SlopeKit(SlopeButton::ValueReadoutKind).root->local().width();
    const Case cases[] = {
        {gui::Rect(100, 300, 160, 316), 0, 0},
        // Its right edge just at the window's right edge less 5: still to the right...
        {gui::Rect(w - 67.0f - float(menu.width), 300, w - 7.0f - float(menu.width), 316), 0, 0},
        // ...one unit further: to the left.
        {gui::Rect(w - 66.0f - float(menu.width), 300, w - 6.0f - float(menu.width), 316), 1, 0},
        // Near the top the popup moves down by whole rows.
        {gui::Rect(100, 20, 160, 36), 0, -1},
    };
    for (const Case& c : cases) {
        SlopeKit kit(SlopeButton::ValueReadoutKind, c.button);
        kit.click(kit.centre());
        SlopeButton::Selector& popup = kit.popup();
        ASSERT_TRUE(popup.isOpen());
        const gui::Rect& f = popup.frameRect();
        EXPECT_EQ(popup.sideValue(), c.side);
        const float left =
            c.side == 0 ? c.button.right + 2.0f : c.button.right - c.button.width() - float(menu.width) - 2.0f;
        EXPECT_FLOAT_EQ(f.left, left);
        const float centre = (c.button.top + c.button.bottom) / 2.0f;
        float top = centre - h + 35.0f;
        int32_t e = 0;
        if (top < 3.0f) {
            e = int32_t((17.0f - top) / float(rh));
            top += float(e * rh);
        }
        EXPECT_FLOAT_EQ(f.top, top + float(rh) / 2.0f);
        EXPECT_EQ(popup.handleRowValue(), c.handleRow < 0 ? e : c.handleRow);
        if (c.handleRow < 0) { EXPECT_GT(e, 0); }
        // The bottom row (after the move, E rows up) is centred on the button.
        const float bottomRowCentre = f.top + 7.0f + float(rh) * (10.5f - float(e));
        EXPECT_FLOAT_EQ(bottomRowCentre, centre);
    }
}

TEST(SlopeButtonPopup, MissingMenuImageKeepsRowsOneUnitHigh) {
    SlopeKit kit(SlopeButton::BandPanelKind, gui::Rect(100, 300, 180, 320), false);
    kit.click(kit.centre());
    SlopeButton::Selector& popup = kit.popup();
    EXPECT_EQ(popup.rowHeightValue(), 1);
    EXPECT_EQ(popup.rowAt(gui::Point(0, 7.5f)), -1);
    gui::Bitmap target(&kit.window->deviceBacking);
    widgettest::drawTree(*kit.window, target);
    kit.click(kit.centre() + gui::Point(0, -30));
    kit.wheel(kit.centre(), 1, 100);
    kit.advance(600);
    EXPECT_TRUE(kit.adapter.balanced());
}

TEST(SlopeButtonPopup, PaintingAllocatesNothingAfterTheFirstLayout) {
    SlopeKit kit(SlopeButton::ValueReadoutKind);
    kit.click(kit.centre());
    kit.advance(400);
    SlopeButton::Selector& popup = kit.popup();
    gui::Bitmap target(&kit.window->deviceBacking);
    target.setLogicalSize(popup.width.get(), popup.height.get());
    target.canvas->clip.assign(target.logicalRect());
    popup.paint(target.canvas);
    testsupport::AllocationScope scope;
    popup.paint(target.canvas);
    EXPECT_EQ(scope.count(), 0u);
}

} // namespace

namespace {

TEST(SlopeButtonPopup, ReadoutHandleDragFollowsThePointer) {
    struct Case {
        int32_t flags;
        float expected; // from 2, two rows up
    };
    for (const Case& c : {Case{0, 4.0f}, Case{gui::ModShift, 2.4f}}) {
        SlopeKit kit(SlopeButton::ValueReadoutKind);
        kit.setSlope(0, 2);
        kit.click(kit.centre());
        SlopeButton::Selector& popup = kit.popup();
        ASSERT_TRUE(popup.isOpen());
        const gui::Rect h = popup.handleRect().translated(popup.frameRect().topLeft());
        const gui::Point from((h.left + h.right) / 2.0f, (h.top + h.bottom) / 2.0f);
        const float rows = 2.0f * float(popup.rowHeightValue());
        const gui::Rect before = popup.frameRect();
        kit.drag(from, from - gui::Point(0, rows), 8, 40, c.flags);
        EXPECT_NEAR(kit.sent(0), c.expected, 1e-5f) << c.flags;
        // Still open, and laid out again for the new value.
        EXPECT_TRUE(popup.isOpen());
        EXPECT_EQ(popup.frameRect(), before);
        kit.click(gui::Point(2, 2));
        EXPECT_FALSE(popup.isOpen());
        EXPECT_TRUE(kit.adapter.balanced());
    }
}

} // namespace
