// The shown side's drawing layers, its backing scale and its shared bitmaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/device_backing.h"
#include "hosting_fixture.h"
#include "widgets/kit_fakes.h"

using namespace pluginuitest;

namespace {

// The fills are opaque, so paintedPixels(), which looks at alpha alone, counts each pixel they
// cover.
constexpr gui::Color kHostingPopupFill{240, 240, 250, 255};
constexpr gui::Color kHostingBetweenFill{10, 200, 10, 255};
// Channels at 0 and 255 survive the image's decoding exactly.
constexpr gui::Color kHostingBadgeFill{255, 0, 255, 255};

// A target of the showing root's size, cleared, on a backing of its own.
struct HostingDrawTarget {
    explicit HostingDrawTarget(float scale = 1.0f) {
        // The scale is in place before the bitmap gets its logical size, while the clip stays in
        // logical units at either scale.
        backing.setSystemScale(scale);
        bitmap.setLogicalSize(200.0f, 100.0f);
        bitmap.clear();
        canvas.clip.assign(gui::Rect(0, 0, 200, 100));
    }
    // Every device pixel that is not fully clear.
    int32_t paintedPixels() const {
        // This counts device pixels, not logical ones. The tests that expect an exact area such as
        // 40 * 30 therefore use the default scale of 1.
        int32_t n = 0;
        for (int32_t y = 0; y < bitmap.pixelHeight(); ++y)
            for (int32_t x = 0; x < bitmap.pixelWidth(); ++x) n += bitmap.readPixelAt(x, y).alpha != 0 ? 1 : 0;
        return n;
    }
    gui::Color at(float x, float y) const {
        // Callers pass logical coordinates: at scale 2 the point (115, 35) reads device pixel
        // (230, 70). The factor comes from the backing, so it is the scale really in use.
        const float s = backing.scale();
        return bitmap.readPixelAt(int32_t(x * s), int32_t(y * s));
    }
    // The order of these members matters: the bitmap takes the address of the backing and the
    // canvas that of the bitmap, and destruction runs the other way round.
    gui::DeviceBacking backing;
    gui::Bitmap bitmap{&backing};
    // What a showing window's surface hands over: the whole root, at the origin.
    gui::Canvas canvas{&bitmap};
};

// The badge image's resources, gone again with the test.
struct HostingBadgeImage {
    // Both resolutions get the same fill, so a test can expect one colour whichever of the two is
    // drawn. Declare this before the kit, so that the resources exist when an interface is shown
    // and outlast it.
    HostingBadgeImage() {
        const auto fill = [](int32_t, int32_t) { return kHostingBadgeFill; };
        widgettest::registerPngResource(name, 16, 16, fill);
        widgettest::registerPngResource(highResolutionResourceName(name), 32, 32, fill);
    }
    ~HostingBadgeImage() {
        unregisterResource(name);
        unregisterResource(highResolutionResourceName(name));
    }
    std::string name = std::string(HostingInstanceInterface::kBadgeImage) + ".png";
};

// Puts a filled control directly under the hosted root, beside the content control and not inside
// it. Setting the parent places it after the existing children, so it starts above the marker
// until setChildIndex moves it.
gui::Control* addHostingRootChild(HostingInstanceInterface& shown, gui::Rect r, gui::Color fill) {
    auto* c = new gui::Control(shown.ui);
    c->setBounds(r.left, r.top, r.width(), r.height());
    c->backgroundColor.assign(fill);
    c->parent.set(shown.ui->rootControl());
    return c;
}

} // namespace

// Draws the same content twice, once straight from the content control and once through the
// interface's layer 0, and requires the two bitmaps to agree pixel for pixel at both scales.
TEST(HostingObjectDrawing, LayerZeroThroughAShowingCanvasEqualsTheContentDrawingItself) {
    HostingBadgeImage badge;
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    shown.setRootSize(200.0f, 100.0f);
    shown.setContentBounds(gui::Rect(30, 20, 150, 80));

    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        kit.host.systemScale = scale;
        kit.host.effectiveScale = scale;
        // The new host scales are picked up by this call, so it has to come before the drawing.
        shown.updateBackingScale();

        // The content drawing itself where the showing side shows it.
        HostingDrawTarget expected(scale);
        gui::Canvas own(&expected.bitmap);
        own.origin.assign(gui::Point(30, 20));
        // The clip is in the canvas's own coordinates: the content's local 120 x 60 at origin (30,
        // 20) covers 30 to 150 across and 20 to 80 down.
        own.clip.assign(shown.contentControl->local());
        shown.contentControl->drawTree(&own);

        // The showing side's canvas at the same place, with a wider clip.
        HostingDrawTarget drawn(scale);
        gui::Canvas showing(&drawn.bitmap);
        showing.origin.assign(gui::Point(30, 20));
        // Seen from the origin (30, 20) this clip is the whole 200 x 100 target, so the canvas
        // itself does not keep the drawing inside the content.
        showing.clip.assign(gui::Rect(-30, -20, 170, 80));
        shown.draw(&showing, 0);

        // Two blank bitmaps would also compare equal, so the reference must hold something first.
        ASSERT_GT(expected.paintedPixels(), 0);
        // Less the origin, the three points are (5, 5), (15, 15) and (85, 15) in the content: its
        // panel, its knob and its badge.
        EXPECT_EQ(expected.at(35, 25), HostingContentControl::kPanelFill);
        EXPECT_EQ(expected.at(45, 35), HostingContentControl::kKnobFill);
        EXPECT_EQ(expected.at(115, 35), kHostingBadgeFill);
        for (int32_t y = 0; y < drawn.bitmap.pixelHeight(); ++y)
            for (int32_t x = 0; x < drawn.bitmap.pixelWidth(); ++x)
                ASSERT_EQ(drawn.bitmap.readPixelAt(x, y).word(), expected.bitmap.readPixelAt(x, y).word())
                    << x << "," << y;
        // Nothing outside the content's rectangle.
        EXPECT_EQ(drawn.at(25, 50).alpha, 0);
        // The content ends at x = 150 and the clip at 200, so a pixel at 160 would show drawing
        // that ran past the content's edge.
        EXPECT_EQ(drawn.at(160, 50).alpha, 0);
    }
}

// Layer 1 is what lies between the content and the marker in the root's child order, layer 2 what
// lies above the marker. Each check draws into a fresh target, because earlier drawing would stay
// in the bitmap and add to the count.
TEST(HostingObjectDrawing, LayersOneAndTwoHoldTheRootChildrenAroundTheMarker) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    shown.setRootSize(200.0f, 100.0f);
    shown.setContentBounds(gui::Rect(0, 0, 120, 60));

    HostingDrawTarget layer1;
    shown.draw(&layer1.canvas, 1);
    EXPECT_EQ(layer1.paintedPixels(), 0) << "nothing between the content and the marker";

    // A popup added after construction lies above the marker: layer 2.
    gui::Control* popup = addHostingRootChild(shown, gui::Rect(150, 60, 190, 90), kHostingPopupFill);
    HostingDrawTarget layer2;
    shown.draw(&layer2.canvas, 2);
    EXPECT_EQ(layer2.paintedPixels(), 40 * 30);
    EXPECT_EQ(layer2.at(160, 70), kHostingPopupFill);
    // The same point can answer differently by layer: (160, 70) is in the popup, (5, 5) is bare
    // panel and so no hit, and (15, 15) is on the knob, a child of the content.
    EXPECT_TRUE(shown.hitTest(2, gui::Point(160, 70)));
    EXPECT_FALSE(shown.hitTest(2, gui::Point(50, 30))) << "the content is not upper-layer content";
    EXPECT_FALSE(shown.hitTest(0, gui::Point(5, 5))) << "layer 0 hits the content's children only";
    EXPECT_TRUE(shown.hitTest(0, gui::Point(15, 15)));

    HostingDrawTarget stillEmpty;
    shown.draw(&stillEmpty.canvas, 1);
    EXPECT_EQ(stillEmpty.paintedPixels(), 0);

    // A child placed right after the content, before the marker: layer 1 only.
    gui::Control* between = addHostingRootChild(shown, gui::Rect(0, 70, 20, 80), kHostingBetweenFill);
    // The content has index 0, so index 1 puts the new child directly above it and pushes the
    // marker one place up. The popup stays above the marker, which is why layer 2 keeps its 40 *
    // 30 pixels.
    shown.ui->rootControl()->setChildIndex(between, 1);
    HostingDrawTarget again1;
    shown.draw(&again1.canvas, 1);
    EXPECT_EQ(again1.paintedPixels(), 20 * 10);
    EXPECT_EQ(again1.at(5, 75), kHostingBetweenFill);
    HostingDrawTarget again2;
    shown.draw(&again2.canvas, 2);
    EXPECT_EQ(again2.paintedPixels(), 40 * 30);

    // Hidden and transparent children are not drawn.
    popup->visible.assign(false);
    between->opacity.assign(0);
    HostingDrawTarget hidden;
    shown.draw(&hidden.canvas, 1);
    shown.draw(&hidden.canvas, 2);
    EXPECT_EQ(hidden.paintedPixels(), 0);
}

TEST(HostingObjectDrawing, BadRootAndContentSizesDrawNothingAndCrashNothing) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    // The cases are an empty root, a negative one, content with its edges swapped, content without
    // area, and content far off the target. Near 1e9 neighbouring floats are 64 apart, so 1e9f +
    // 50 becomes 1e9 + 64 and the rectangle keeps a width.
    const struct {
        float width, height;
        gui::Rect content;
    } cases[] = {
        {0.0f, 0.0f, gui::Rect(0, 0, 120, 60)},
        {-50.0f, -10.0f, gui::Rect(0, 0, 120, 60)},
        {200.0f, 100.0f, gui::Rect(120, 60, 0, 0)},
        {200.0f, 100.0f, gui::Rect(0, 0, 0, 0)},
        {200.0f, 100.0f, gui::Rect(1e9f, 1e9f, 1e9f + 50, 1e9f + 50)},
        {1e9f, 1e9f, gui::Rect(-1e9f, -1e9f, -1e9f + 50, -1e9f + 50)},
    };
    // One interface goes through all the cases, so each bad size is also set on top of the
    // previous one.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        shown.setRootSize(c.width, c.height);
        shown.setContentBounds(c.content);
        HostingDrawTarget target;
        shown.draw(&target.canvas, 0);
        shown.draw(&target.canvas, 1);
        shown.draw(&target.canvas, 2);
        EXPECT_EQ(target.paintedPixels(), 0);
        // The answer is ignored: these calls only have to return for points far outside any
        // control.
        shown.hitTest(0, gui::Point(1e9f, -1e9f));
        shown.mouseEvent(0, 0, gui::Point(-1e9f, 1e9f), 0);
        shown.mouseEvent(2, 0, gui::Point(-1e9f, 1e9f), 0);
    }
}

TEST(HostingObjectDrawing, BackingScaleFollowsTheShowingWindowsEffectiveStep) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    // The entries come in pairs around each switching point: 1.2 still draws at 1.0 and 1.21
    // already at 1.25. From 2.61 on the scale is 3.0, and 4.0 shows that it goes no higher.
    const struct {
        float effective;
        float drawn;
    } steps[] = {
        {1.0f, 1.0f},   {1.2f, 1.0f},  {1.21f, 1.25f}, {1.4f, 1.25f}, {1.41f, 1.5f},  {1.6f, 1.5f},
        {1.61f, 1.75f}, {1.8f, 1.75f}, {1.81f, 2.0f},  {2.2f, 2.0f},  {2.21f, 2.25f}, {2.4f, 2.25f},
        {2.41f, 2.5f},  {2.6f, 2.5f},  {2.61f, 3.0f},  {4.0f, 3.0f},
    };
    // The drawn scale must be the same for every system scale; the system scale shows only in
    // systemStep().
    for (float system : {1.0f, 1.5f, 2.5f}) {
        for (const auto& s : steps) {
            SCOPED_TRACE(std::to_string(system) + " / " + std::to_string(s.effective));
            kit.host.systemScale = system;
            kit.host.effectiveScale = s.effective;
            shown.updateBackingScale();
            EXPECT_FLOAT_EQ(shown.ui->deviceBacking.scale(), s.drawn);
            EXPECT_EQ(shown.ui->deviceBacking.systemStep(), gui::DeviceBacking::quantize(system));
        }
    }
    // The case of a window at 150 % shown at 200 %: the hosted tree and its
    // full-screen table both follow.
    kit.host.systemScale = 1.5f;
    kit.host.effectiveScale = 2.0f;
    shown.updateBackingScale();
    EXPECT_FLOAT_EQ(shown.ui->backingScale, 2.0f);
    shown.setFullScreen(true);
    // Going full screen must keep the effective 2.0 and not fall back to the system's 1.5.
    EXPECT_FLOAT_EQ(shown.ui->deviceBacking.scale(), 2.0f);
}

// The bitmap list belongs to the host, not to one interface: interfaces created for the same host
// count references on it, and it can no longer be found once the last one is released.
TEST(HostingObjectDrawing, InterfacesShownThroughOneHostShareOneBitmapListUntilBothGo) {
    HostingBadgeImage badge;
    HostingObjectKit kit;
    HostingInstanceInterface& first = kit.show();
    HostingInstanceInterface& second = kit.show();
    InstanceBitmapResourceList* shared = InstanceBitmapResourceList::find(&kit.host);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(first.ui->bitmapList, shared);
    EXPECT_EQ(second.ui->bitmapList, shared);
    EXPECT_EQ(shared->referenceCount, 2);
    EXPECT_EQ(shared->bitmaps.size(), 1u) << "decoded once";

    // Another host has a list of its own.
    RecordingInstanceHost otherHost;
    // This interface comes straight from the plug-in and not from kit.show(), so the test releases
    // it itself. It is the only user of the other host's list, which must go with it.
    IGenericPluginInstanceInterface* elsewhere = kit.plugin->createInstanceInterface(&otherHost);
    InstanceBitmapResourceList* otherList = InstanceBitmapResourceList::find(&otherHost);
    EXPECT_NE(otherList, shared);
    elsewhere->release();
    EXPECT_EQ(InstanceBitmapResourceList::find(&otherHost), nullptr);

    // The first goes: the second still draws the shared image.
    kit.release(&first);
    EXPECT_EQ(InstanceBitmapResourceList::find(&kit.host), shared);
    // The scale changes only after the first interface has gone, so the second must update its
    // scale and draw the badge with the shared list in its sole keeping.
    kit.host.systemScale = 2.0f;
    kit.host.effectiveScale = 2.0f;
    second.updateBackingScale();
    second.setRootSize(200.0f, 100.0f);
    second.setContentBounds(gui::Rect(0, 0, 120, 60));
    HostingDrawTarget target(2.0f);
    second.draw(&target.canvas, 0);
    // The content lies at the origin here, so (85, 15) is the badge itself, read at device pixel
    // (170, 30).
    EXPECT_EQ(target.at(85, 15), kHostingBadgeFill);

    kit.release(&second);
    EXPECT_EQ(InstanceBitmapResourceList::find(&kit.host), nullptr);
}
