// The two-handle frequency range: handles sized and placed from the product's
// images, pushing instead of crossing, moving together with the group key or
// by the band, the fine modifier, typed values stopped at the other handle,
// double clicks, the band image and the resets, over a native plug-in
// whose host applies every value it is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "controller_fixture.h"
#include "eq-display/controls/simple_filter_controller.h"
#include "gui/bitmap.h"
#include "piano_fixture.h"
#include "resources/image_resources.h"
#include "widgets/kit_fakes.h"

using eqcontrollertest::RecordingAdapter;
using Handle = SimpleFilterController::FilterButton;

namespace {

constexpr int32_t kSteps = 36000; // a continuous parameter's control range
constexpr float kUsable = 400.0f;

// The side-chain range of band 1 on a filter whose handles are the product's
// side-chain images and whose usable width is 400 px (90 steps a pixel).
class FilterFixture : public eqcontrollertest::ControllerKit {
public:
    FilterFixture() {
        registerImageResources();
        host.plugin = &plugin;
        plugin.adapter = &host;
        window->root->setBounds(0, 0, 600, 100);
        filter = new SimpleFilterController(frame.get());
        const float handleWidth = float(imageResourceSize("SideChainFilterLeft").width);
        place(filter, gui::Rect(50.0f, 20.0f, 50.0f + kUsable + handleWidth + 1.0f, 40.0f));
        filter->setImages("", "SideChainFilterRight.png", "SideChainFilterLeft.png", "SideChainFilterRightActive.png",
                          "SideChainFilterLeftActive.png");
        filter->low->setParameter(&lowParameter());
        filter->high->setParameter(&highParameter());
    }
    // The editor goes while the host that records its gestures is still there.
    ~FilterFixture() { frame.reset(); }

    FloatPluginParameter& lowParameter() { return plugin.bands[1].sideChainLowFrequency; }
    FloatPluginParameter& highParameter() { return plugin.bands[1].sideChainHighFrequency; }
    // Sets both as the host would, at control positions (0..36000).
    void setPositions(int32_t low, int32_t high) {
        lowParameter().setValue(lowParameter().valueFromNormalized(float(low) / float(kSteps)), 0);
        highParameter().setValue(highParameter().valueFromNormalized(float(high) / float(kSteps)), 0);
        frame->refreshControls(-1);
        host.gestures.clear();
    }
    // The middle of a handle, in root coordinates.
    gui::Point centreOf(Handle* h) {
        const gui::Rect r = h->bounds.value.translated(filter->bounds.value.topLeft());
        return gui::Point((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f);
    }
    // Press at `from`, moves of `step` px to `from.x + dx`, release there.
    void dragBy(gui::Point from, float dx, float step, int32_t flags = 0) {
        press(from, flags);
        const float sign = dx < 0.0f ? -1.0f : 1.0f;
        for (float moved = step; moved <= std::fabs(dx) + 1e-3f; moved += step)
            move(gui::Point(from.x + sign * moved, from.y), flags);
        release(gui::Point(from.x + dx, from.y), flags);
    }
    float position(FloatPluginParameter& p) { return p.normalizedFromValue(p.value()); }

    pianotest::ApplyingAdapter host;
    SimpleFilterController* filter = nullptr; // owned by the window's tree
};

} // namespace

TEST(FilterController, HandlesTakeTheirImagesSizeAndSitAtTheirValues) {
    FilterFixture f;
    SimpleFilterController& c = *f.filter;
    const ImageResourceSize low = imageResourceSize("SideChainFilterLeft");
    const ImageResourceSize high = imageResourceSize("SideChainFilterRight");
    ASSERT_GT(low.width, 0);
    EXPECT_FLOAT_EQ(c.low->width.get(), float(low.width));
    EXPECT_FLOAT_EQ(c.low->height.get(), float(low.height));
    EXPECT_FLOAT_EQ(c.high->width.get(), float(high.width));
    EXPECT_FLOAT_EQ(c.height.get(), float(low.height));
    EXPECT_FLOAT_EQ(c.usableWidth(), kUsable);

    f.setPositions(9000, 27000);
    EXPECT_FLOAT_EQ(c.low->bounds.value.left, 100.0f);
    EXPECT_FLOAT_EQ(c.high->bounds.value.left, 300.0f);
    c.handleOffset.assign(3);
    EXPECT_FLOAT_EQ(c.low->bounds.value.left, 97.0f);
    EXPECT_FLOAT_EQ(c.high->bounds.value.left, 303.0f);
    EXPECT_FLOAT_EQ(c.xToValue(100.0f), 0.25f);
    EXPECT_FLOAT_EQ(c.xToValue(-5.0f), 0.0f);
    EXPECT_FLOAT_EQ(c.valueToX(2.0f), kUsable);
}

TEST(FilterController, ADraggedHandlePushesTheOtherValueForValue) {
    FilterFixture f;
    SimpleFilterController& c = *f.filter;
    f.setPositions(9000, 18000);
    const int32_t undo = f.undoSteps();
    // 15 moves of 10 px: 900 steps each, past the high handle after 10.
    f.dragBy(f.centreOf(c.low), 150.0f, 10.0f);
    EXPECT_EQ(c.low->value.value, 22500);
    EXPECT_EQ(c.high->value.value, 22500);
    EXPECT_FLOAT_EQ(f.position(f.lowParameter()), 22500.0f / kSteps);
    EXPECT_FLOAT_EQ(f.position(f.highParameter()), 22500.0f / kSteps);
    EXPECT_TRUE(f.host.balanced());
    for (FloatPluginParameter* p : {&f.lowParameter(), &f.highParameter()}) {
        const auto g = f.host.of(p->index);
        ASSERT_FALSE(g.empty());
        EXPECT_EQ(g.front().kind, RecordingAdapter::Begin);
        EXPECT_EQ(g.back().kind, RecordingAdapter::End);
    }
    EXPECT_EQ(f.undoSteps(), undo + 1);

    // The pushed handle lies over the low one now. Dragged on, away from
    // the low handle, it leaves it; dragged back past it, it pushes it down.
    f.dragBy(f.centreOf(c.high), 50.0f, 10.0f);
    EXPECT_EQ(c.high->value.value, 27000);
    EXPECT_EQ(c.low->value.value, 22500);
    f.dragBy(f.centreOf(c.high), -100.0f, 10.0f);
    EXPECT_EQ(c.high->value.value, 18000);
    EXPECT_EQ(c.low->value.value, 18000);
    // Nor can a wheel step cross them.
    c.low->change(1, 500);
    EXPECT_EQ(c.low->value.value, 18500);
    EXPECT_EQ(c.high->value.value, 18500);
    EXPECT_TRUE(f.host.balanced());
}

TEST(FilterController, GroupKeyOrBandDragMovesBothWithoutCrossing) {
    struct Case {
        const char* what;
        bool onBand;
        int32_t flags;
    };
    const Case cases[] = {{"the group key on the high handle", false, gui::ModAlt}, {"the band", true, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FilterFixture f;
        SimpleFilterController& c = *f.filter;
        f.setPositions(9000, 18000);
        const gui::Point from =
            k.onBand ? gui::Point((f.centreOf(c.low).x + f.centreOf(c.high).x) * 0.5f, f.centreOf(c.low).y)
                     : f.centreOf(c.high);
        f.dragBy(from, -60.0f, 10.0f, k.flags);
        EXPECT_EQ(c.low->value.value, 9000 - 5400);
        EXPECT_EQ(c.high->value.value, 18000 - 5400);
        EXPECT_TRUE(f.host.balanced());

        // Far past the top end: both end there, the low one never above the high one.
        const gui::Point again =
            k.onBand ? gui::Point((f.centreOf(c.low).x + f.centreOf(c.high).x) * 0.5f, f.centreOf(c.low).y)
                     : f.centreOf(c.high);
        f.press(again, k.flags);
        for (int32_t i = 1; i <= 60; ++i) {
            f.move(gui::Point(again.x + 10.0f * float(i), again.y), k.flags);
            ASSERT_LE(c.low->value.value, c.high->value.value) << "move " << i;
        }
        f.release(gui::Point(again.x + 600.0f, again.y), k.flags);
        EXPECT_EQ(c.high->value.value, kSteps);
        EXPECT_TRUE(f.host.balanced());
        EXPECT_FALSE(c.bandDrag);
    }
}

TEST(FilterController, FineModifierScalesTheDragTenfold) {
    // After the 5 px that start the drag, one more move: 10 px with Shift
    // against 1 px without.
    int32_t moved[2] = {};
    for (int32_t fine = 0; fine < 2; ++fine) {
        FilterFixture f;
        SimpleFilterController& c = *f.filter;
        f.setPositions(9000, 27000);
        const int32_t flags = fine ? gui::ModShift : 0;
        const gui::Point at = f.centreOf(c.low);
        f.press(at, flags);
        f.move(gui::Point(at.x + 5.0f, at.y), flags);
        const int32_t before = c.low->value.value;
        f.move(gui::Point(at.x + 5.0f + (fine ? 10.0f : 1.0f), at.y), flags);
        moved[fine] = c.low->value.value - before;
        f.release(gui::Point(at.x + 20.0f, at.y), flags);
    }
    EXPECT_EQ(moved[0], 90);
    EXPECT_EQ(moved[1], moved[0]);
}

TEST(FilterController, ResetModifierReturnsHandlesToTheirDefaults) {
    FilterFixture f;
    SimpleFilterController& c = *f.filter;
    f.setPositions(9000, 27000);
    f.click(f.centreOf(c.low), gui::ModCtrl);
    EXPECT_EQ(c.low->value.value, 0) << "10 Hz";
    EXPECT_EQ(c.high->value.value, 27000);
    f.setPositions(9000, 27000);
    f.click(gui::Point(f.centreOf(c.low).x + 60.0f, f.centreOf(c.low).y), gui::ModCtrl);
    EXPECT_EQ(c.low->value.value, 0);
    EXPECT_EQ(c.high->value.value, kSteps) << "20 kHz";
    EXPECT_TRUE(f.host.balanced());
}

TEST(FilterController, DoubleClickTypesAValueThatStopsAtTheOtherHandle) {
    FilterFixture f;
    SimpleFilterController& c = *f.filter;
    f.setPositions(9000, 18000);
    // Without the value display a double click neither edits nor drags.
    const gui::Point at = f.centreOf(c.low);
    f.doubleClick(at);
    f.move(gui::Point(at.x + 30.0f, at.y));
    f.release(gui::Point(at.x + 30.0f, at.y));
    ParameterValueDisplay& display = *f.frame->parameterValueDisplay();
    EXPECT_FALSE(display.isEditing());
    EXPECT_EQ(c.low->value.value, 9000);
    EXPECT_EQ(f.host.count(RecordingAdapter::Set), 0);

    c.valueDisplayEnabled = true;
    c.low->setParameter(&f.lowParameter());
    f.doubleClick(f.centreOf(c.low));
    ASSERT_TRUE(display.isEditing());
    EXPECT_EQ(display.listener, static_cast<ParameterValueDisplay::Listener*>(c.low));
    auto& editor = *static_cast<widgettest::FakeTextEditor*>(display.textEditor());
    editor.type("15000");
    editor.pressEnter();
    f.pumpHeartbeat();
    EXPECT_FLOAT_EQ(f.lowParameter().value(), f.highParameter().value());
    EXPECT_TRUE(f.host.balanced());

    // The handles go with the read-out still pointing at one of them (the
    // high one, drawn over the low one that now stands at its place).
    c.high->setParameter(&f.highParameter());
    f.doubleClick(f.centreOf(c.high));
    ASSERT_EQ(display.listener, static_cast<ParameterValueDisplay::Listener*>(c.high));
    delete f.filter;
    EXPECT_EQ(display.listener, nullptr);
}

TEST(FilterController, TheBandImageIsRevealedOrStretchedBetweenTheHandles) {
    // A wide image of 50 px stripes, red and blue, and a narrow one with red
    // and blue end pieces around a green middle.
    widgettest::registerPngResource("FilterTestNarrow.png", 30, 6, [](int32_t x, int32_t) {
        return x < 10 ? gui::Color(255, 0, 0, 255) : x < 20 ? gui::Color(0, 255, 0, 255) : gui::Color(0, 0, 255, 255);
    });
    FilterFixture f;
    SimpleFilterController& c = *f.filter;
    f.setPositions(9000, 27000);
    const float w = c.width.get();
    const float y = c.height.get() * 0.5f;
    gui::Bitmap image(&f.window->deviceBacking);

    widgettest::registerPngResource("FilterTestWide.png", int32_t(w), 6, [](int32_t x, int32_t) {
        return (x / 50) % 2 ? gui::Color(0, 0, 255, 255) : gui::Color(255, 0, 0, 255);
    });
    c.setImages("FilterTestWide.png", "SideChainFilterRight.png", "SideChainFilterLeft.png",
                "SideChainFilterRightActive.png", "SideChainFilterLeftActive.png");
    pianotest::paintAlone(c, image);
    // The image's own columns show through: stripes change at 150, 200, 250, 300.
    const uint32_t red = 0xff0000ffu, blue = 0xffff0000u;
    const std::pair<float, uint32_t> columns[] = {{102.0f, red},  {148.0f, red}, {152.0f, blue},
                                                  {198.0f, blue}, {202.0f, red}, {302.0f, red}};
    for (const auto& [x, colour] : columns) EXPECT_EQ(image.readPixel(gui::Point(x, y)).word(), colour) << x;
    EXPECT_EQ(image.readPixel(gui::Point(90.0f, y)).alpha, 0) << "outside the band";
    EXPECT_EQ(image.readPixel(gui::Point(320.0f, y)).alpha, 0);

    c.setImages("FilterTestNarrow.png", "SideChainFilterRight.png", "SideChainFilterLeft.png",
                "SideChainFilterRightActive.png", "SideChainFilterLeftActive.png");
    pianotest::paintAlone(c, image);
    const float right = 300.0f + c.low->width.get();
    EXPECT_EQ(image.readPixel(gui::Point(101.0f, y)).word(), red);
    EXPECT_EQ(image.readPixel(gui::Point(200.0f, y)).word(), 0xff00ff00u);
    EXPECT_EQ(image.readPixel(gui::Point(right - 2.0f, y)).word(), blue);
    EXPECT_EQ(image.readPixel(gui::Point(right + 1.0f, y)).alpha, 0);

    c.setImages("", "SideChainFilterRight.png", "SideChainFilterLeft.png", "SideChainFilterRightActive.png",
                "SideChainFilterLeftActive.png");
    pianotest::paintAlone(c, image);
    EXPECT_EQ(image.readPixel(gui::Point(200.0f, y)).alpha, 0);
}

TEST(FilterController, WithoutItsImagesTheControlDrawsAndHitsNothing) {
    FilterFixture f;
    SimpleFilterController& c = *f.filter;
    f.setPositions(9000, 27000);
    const gui::Point lowAt = f.centreOf(c.low), bandAt(200.0f, lowAt.y);
    c.setImages("", "", "", "", ""); // the empty default image everywhere
    EXPECT_FLOAT_EQ(c.low->width.get(), 0.0f);
    EXPECT_FLOAT_EQ(c.high->height.get(), 0.0f);
    EXPECT_FLOAT_EQ(c.height.get(), 0.0f);
    gui::Bitmap image(&f.window->deviceBacking);
    pianotest::paintAlone(c, image);
    f.dragBy(lowAt, 40.0f, 10.0f);
    f.dragBy(bandAt, -40.0f, 10.0f);
    EXPECT_EQ(c.low->value.value, 9000);
    EXPECT_EQ(c.high->value.value, 27000);
    EXPECT_TRUE(f.host.gestures.empty());
}
