#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/png_writer.h"
#include "gui/widgets/scroll_strip.h"
#include "instance-list/tarn_instance_list_zoom_animation.h"
#include "instance_list_fixture.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"
#include "support/alloc_counter.h"

using listtest::InstanceListFixture;

namespace {

using ZoomAnimation = TarnInstanceList::ZoomAnimation;

// Steps the clock in small steps until the list's zoom starts (the list
// opens once the display's chrome has faded).
ZoomAnimation* zoomTestAwaitStart(InstanceListFixture& f) {
    for (int32_t ms = 0; ms < 3000 && !f.list().zoomAnimation; ++ms) f.advance(1);
    return f.list().zoomAnimation;
}

// Opens the list with the display's fade time, up to the zoom's start.
ZoomAnimation* zoomTestEnter(InstanceListFixture& f, int32_t fadeMs) {
    f.e().controller->fadeTime.assign(fadeMs);
    f.e().controller->controllerMode.assign(EQSketchController::CompactDisplay);
    return zoomTestAwaitStart(f);
}

// The editor's animator counts from its own start: the fake clock's time
// at its 0, after one frame now.
uint32_t zoomTestClockBase(InstanceListFixture& f) {
    f.list().animator->onTick();
    return f.clock.now - f.list().animator->time;
}

// One animator frame exactly `ms` after the zoom started.
void zoomTestFrameAt(InstanceListFixture& f, uint32_t base, uint32_t startTime, uint32_t ms) {
    const uint32_t at = base + startTime + ms;
    if (int32_t(at - f.clock.now) > 0) f.advance(at - f.clock.now);
    f.list().animator->onTick();
}

gui::Rect zoomTestBounds(InstanceListFixture& f) {
    TarnController* c = f.e().controller;
    return c->local().translated(c->rootOffset());
}

gui::Rect zoomTestLerp(const gui::Rect& a, const gui::Rect& b, float x) {
    return {a.left + (b.left - a.left) * x, a.top + (b.top - a.top) * x, a.right + (b.right - a.right) * x,
            a.bottom + (b.bottom - a.bottom) * x};
}

void zoomTestExpectRect(const gui::Rect& got, const gui::Rect& want, float tolerance) {
    EXPECT_NEAR(got.left, want.left, tolerance);
    EXPECT_NEAR(got.top, want.top, tolerance);
    EXPECT_NEAR(got.right, want.right, tolerance);
    EXPECT_NEAR(got.bottom, want.bottom, tolerance);
}

// The centre pixel of the row artwork, read from the image itself.
gui::Color zoomTestRowColour(InstanceListFixture& f) {
    gui::Bitmap track(&f.window->deviceBacking);
    track.loadResource("InstanceListTrack.png");
    const gui::Rect r = track.logicalRect();
    return track.readPixel(gui::Point(r.left + r.width() / 2, r.top + r.height() / 2));
}

void zoomTestWritePng(InstanceListFixture& f, const std::string& name) {
    const char* dir = std::getenv("MT_RENDER_DIR");
    if (!dir) return;
    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(f.root->local().width(), f.root->local().height());
    f.root->invalidate();
    f.root->drawDirtyRegion(&target);
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
    out << pngwriter::argbPicture(target.pixels(), target.pixelWidth(), target.pixelHeight());
}

// The list with six further tracks.
class InstanceListZoomFixture : public testing::Test {
protected:
    InstanceListZoomFixture() { f.addTrackRows(6); }
    InstanceListFixture f;
    TarnController* c = f.e().controller;
    TarnInstanceList& l = f.list();
};

} // namespace

TEST_F(InstanceListZoomFixture, EnteringShrinksTheDisplayIntoTheOwnBoxAndTintsItsBackdrop) {
    ZoomAnimation* zoom = zoomTestEnter(f, 500);
    ASSERT_NE(zoom, nullptr);
    TarnInstanceList::Item* own = l.ownItem;
    ASSERT_NE(own, nullptr);
    const uint32_t t0 = zoom->startTime, base = zoomTestClockBase(f);
    EXPECT_EQ(zoom->duration.get(), 500);

    // At 0 the display still covers the editor and shows over the hidden own
    // proxy; the row's label waits.
    const gui::Rect full = zoomTestBounds(f);
    EXPECT_EQ(full.left, 0.0f);
    EXPECT_EQ(full.right, 950.0f);
    EXPECT_TRUE(c->visible.get());
    ASSERT_TRUE(own->hasProxies());
    EXPECT_FALSE(own->proxies[size_t(own->ownInstanceIndex)]->visible.get());
    EXPECT_EQ(own->label->opacity.get(), 0);
    EXPECT_EQ(c->compactTint.get().alpha, 0);
    const gui::Rect box = zoom->target.translated(zoom->parentOffset);

    // Half the time is half the way (smoothstep), and half the tint.
    zoomTestFrameAt(f, base, t0, 250);
    ASSERT_EQ(l.zoomAnimation, zoom);
    zoomTestExpectRect(zoomTestBounds(f), zoomTestLerp(full, box, 0.5f), 1e-3f);
    const gui::Color bg = gui::Color::fromWord(0xFF1E181Bu), p = zoomTestRowColour(f);
    const auto half = [](uint8_t from, uint8_t to) { return int32_t(float(from) + (float(to) - float(from)) * 0.5f); };
    const gui::Color tint = c->compactTint.get();
    EXPECT_EQ(tint.red, half(bg.red, p.red));
    EXPECT_EQ(tint.green, half(bg.green, p.green));
    EXPECT_EQ(tint.blue, half(bg.blue, p.blue));
    EXPECT_EQ(tint.alpha, int32_t(float(p.alpha) * 0.5f));
    // The own row grows with the display and keeps its top under it.
    const float h = c->local().height() + 4.0f;
    EXPECT_NEAR(own->local().height(), h + 2.0f * std::min(h / 8.0f, 20.0f), 1e-3f);
    zoomTestWritePng(f, "instance_list_zoom_half.png");

    // At 500 ms the display sits on the own box, hidden; the row's live
    // interface and controls take over.
    zoomTestFrameAt(f, base, t0, 500);
    EXPECT_EQ(l.zoomAnimation, nullptr);
    zoomTestExpectRect(zoomTestBounds(f), box, 1e-3f);
    EXPECT_FALSE(c->visible.get());
    EXPECT_EQ(c->compactTint.get().word(), p.word());
    EXPECT_EQ(own->local().height(), l.itemHeight());
    EXPECT_TRUE(own->proxies[size_t(own->ownInstanceIndex)]->visible.get());
    EXPECT_EQ(own->label->opacity.get(), 255);
    // The box lies where the display ended, within the scroll's whole pixels.
    zoomTestExpectRect(own->ownInstanceRect(), box, 1.0f);
}

TEST_F(InstanceListZoomFixture, LeavingRunsThePathBackwardsAndClearsTheRows) {
    f.open();
    TarnInstanceList::Item* own = l.ownItem;
    ASSERT_TRUE(own && own->hasProxies());
    const gui::Rect box = own->ownInstanceRect();
    ASSERT_FALSE(c->visible.get());

    const uint32_t base = zoomTestClockBase(f);
    c->controllerMode.assign(EQSketchController::MainEditor);
    ZoomAnimation* zoom = l.zoomAnimation;
    ASSERT_NE(zoom, nullptr);
    const uint32_t t0 = zoom->startTime;
    // The display shows at once, on the own box, over the hidden proxy.
    EXPECT_TRUE(c->visible.get());
    zoomTestExpectRect(zoomTestBounds(f), box, 1e-3f);
    EXPECT_FALSE(own->proxies[size_t(own->ownInstanceIndex)]->visible.get());
    const gui::Rect full = zoom->target.translated(zoom->parentOffset);
    EXPECT_EQ(full.right, 950.0f);

    zoomTestFrameAt(f, base, t0, 250);
    zoomTestExpectRect(zoomTestBounds(f), zoomTestLerp(box, full, 0.5f), 1e-3f);
    EXPECT_FALSE(l.items.front()->instances.empty());

    zoomTestFrameAt(f, base, t0, 500);
    EXPECT_EQ(l.zoomAnimation, nullptr);
    // Back to its full width; its height is the editor's layout again.
    const gui::Rect end = zoomTestBounds(f);
    EXPECT_EQ(end.left, full.left);
    EXPECT_EQ(end.top, full.top);
    EXPECT_EQ(end.right, full.right);
    EXPECT_EQ(c->compactTint.get().alpha, 0);
    EXPECT_EQ(l.ownItem, nullptr);
    EXPECT_EQ(l.instanceCount, 0);
    for (TarnInstanceList::Item* item : l.items) {
        EXPECT_TRUE(item->instances.empty());
        EXPECT_FALSE(item->hasProxies());
    }
}

TEST_F(InstanceListZoomFixture, ClosingDuringTheEntryShowsTheRowControlsAgain) {
    ZoomAnimation* entry = zoomTestEnter(f, 500);
    ASSERT_NE(entry, nullptr);
    TarnInstanceList::Item* own = f.list().ownItem;
    f.advance(100);
    ASSERT_EQ(f.list().zoomAnimation, entry);
    // Only one zoom runs; the cut-short entry leaves no hidden label behind.
    f.list().closeButton->clickedEvent.notify(f.list().closeButton);
    ASSERT_NE(f.list().zoomAnimation, nullptr);
    f.settle(100);
    EXPECT_EQ(f.list().zoomAnimation, nullptr);
    EXPECT_TRUE(c->visible.get());
    EXPECT_EQ(own->label->opacity.get(), 255);
    EXPECT_EQ(f.list().ownItem, nullptr);
}

// The display reallocates its images when its size changes, and rows that
// scroll into view attach their interfaces: the zoom itself adds nothing to
// what those changes cost when made directly.
TEST_F(InstanceListZoomFixture, AZoomFrameAllocatesNothingBeyondWhatItMoves) {
    ZoomAnimation* zoom = zoomTestEnter(f, 2000);
    ASSERT_NE(zoom, nullptr);
    TarnInstanceList::Item* own = l.ownItem;
    ASSERT_TRUE(own && own->hasProxies());
    LimitedProperty<float>& strip = own->strip->scrollArea()->horizontalOffset;
    LimitedProperty<float>& offset = l.scrollArea->verticalOffset;
    const auto progress = [](int32_t i) { return 0.005f + 0.0099f * float(i); };

    struct Frame {
        gui::Color tint;
        gui::Rect bounds;
        float rowHeight, stripOffset, listOffset;
    };
    std::vector<Frame> frames;
    frames.reserve(101);
    const auto record = [&] {
        frames.push_back({c->compactTint.get(), c->bounds.get(), own->local().height(), strip.get(), offset.get()});
    };
    const auto replay = [&](const Frame& r) {
        c->compactTint.assign(r.tint);
        c->setBounds(r.bounds.left, r.bounds.top, r.bounds.width(), r.bounds.height());
        own->setSize(own->local().width(), r.rowHeight);
        strip.assign(r.stripOffset);
        offset.assign(r.listOffset);
    };
    zoom->apply(progress(0)); // the first frame
    record();
    for (int32_t i = 1; i <= 100; ++i) {
        zoom->apply(progress(i));
        record();
    }
    ASSERT_NE(frames[100].bounds.width(), frames[0].bounds.width());

    replay(frames[0]);
    std::size_t direct = 0, zoomed = 0;
    {
        testsupport::AllocationScope scope;
        for (int32_t i = 1; i <= 100; ++i) replay(frames[size_t(i)]);
        direct = scope.count();
    }
    zoom->apply(progress(0));
    {
        testsupport::AllocationScope scope;
        for (int32_t i = 1; i <= 100; ++i) zoom->apply(progress(i));
        zoomed = scope.count();
    }
    // One allocation a frame would add 100.
    EXPECT_LE(zoomed, direct);
    EXPECT_EQ(l.zoomAnimation, zoom);
}
