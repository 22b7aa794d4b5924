#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/png_writer.h"
#include "gui/root_control.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/toggle_button.h"
#include "instance-list/tarn_instance_list_minimap.h"
#include "instance_list_fixture.h"
#include "support/alloc_counter.h"

using listtest::InstanceListFixture;

namespace {

constexpr uint32_t kMinimapTestRed = 0xFFD04A3Cu;
constexpr uint32_t kMinimapTestGreen = 0xFF58B84Au;

// The open list with the minimap switched on.
class MinimapListFixture : public InstanceListFixture {
public:
    using InstanceListFixture::InstanceListFixture;

    // Opened with the minimap switched on, placed at once for the rows'
    // fit as the opening places it.
    void openWithMinimap() {
        list().minimapToggle->on.assign(true);
        open();
        list().updateMinimapVisibility(list().minimap->shown.state, false);
        settle(30);
    }
    void openWithTracks(int32_t n) {
        addTrackRows(n);
        openWithMinimap();
    }
    TarnInstanceList::Minimap& minimap() { return *list().minimap; }
    gui::ScrollArea& area() { return *list().scrollArea; }
    LimitedProperty<float>& offset() { return list().scrollArea->verticalOffset; }
    // A point of the minimap in root coordinates.
    gui::Point at(float x, float y) { return minimap().rootOffset() + gui::Point(x, y); }
    // Every row in view repaints; the strip is drawn on the first paint.
    void draw(gui::Bitmap& target) {
        root->invalidate();
        root->drawDirtyRegion(&target);
    }
};

// The pixel of the strip at (x, y), its alpha alone or whole.
int32_t minimapTestAlpha(const gui::Bitmap& strip, int32_t x, int32_t y) { return strip.readPixelAt(x, y).alpha; }

// The rightmost column of the row band [top, top + height) with any ink.
int32_t minimapTestLastInk(const gui::Bitmap& strip, int32_t top, int32_t height) {
    int32_t last = -1;
    for (int32_t x = 0; x < strip.pixelWidth(); ++x)
        for (int32_t y = top; y < top + height; ++y)
            if (strip.readPixelAt(x, y).alpha != 0) last = x;
    return last;
}

void minimapTestWritePng(const gui::Bitmap& target, const std::string& name) {
    const char* dir = std::getenv("MT_RENDER_DIR");
    if (!dir) return;
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
    out << pngwriter::argbPicture(target.pixels(), target.pixelWidth(), target.pixelHeight());
}

} // namespace

TEST(InstanceListMinimap, ComesInWhenTheRowsStopFittingAndTheToggleFollows) {
    MinimapListFixture f;
    f.addTrackRows(2);
    f.openWithMinimap();
    TarnInstanceList& l = f.list();
    int32_t events = 0;
    f.minimap().visibilityChanged.addHandler(
        new NotifyEvent::HandlerImplFunc([&events, &f](void* sender) { events += sender == f.list().minimap; }));
    gui::Control* bar = f.area().scrollBar(gui::ScrollArea::Vertical);

    // Three rows fit: no minimap, no room kept for it, the toggle greyed.
    EXPECT_EQ(f.minimap().opacity.get(), 0);
    EXPECT_FALSE(f.minimap().shown.state);
    EXPECT_EQ(l.minimapAllowance, 0.0f);
    EXPECT_FALSE(l.minimapToggle->enabled.get());
    EXPECT_EQ(l.minimapToggle->opacity.get(), 90);

    // The largest rows no longer fit: the list scrolls.
    l.zoomLevel.assign(7);
    f.settle(30);
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(f.minimap().shown.state);
    EXPECT_EQ(f.minimap().opacity.get(), 255);
    EXPECT_TRUE(l.minimapToggle->enabled.get());
    EXPECT_EQ(l.minimapToggle->opacity.get(), 255);
    // It stands in for the scroll bar, beside narrower rows.
    EXPECT_EQ(l.minimapAllowance, 130.0f);
    EXPECT_EQ(f.minimap().left.get(), l.width.get() - 130.0f);
    EXPECT_EQ(l.itemWidth, l.width.get() - 140.0f);
    EXPECT_EQ(l.items[0]->width.get(), l.itemWidth);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->opacity.get(), 0);

    // Switched off, it slides out and the scroll bar comes back.
    l.minimapToggle->on.assign(false);
    f.settle(30);
    EXPECT_EQ(l.minimapAllowance, 0.0f);
    EXPECT_EQ(bar->opacity.get(), 255);
    l.minimapToggle->on.assign(true);
    f.settle(30);
    EXPECT_EQ(l.minimapAllowance, 130.0f);

    l.zoomLevel.assign(2);
    f.settle(30);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(f.minimap().opacity.get(), 0);
    EXPECT_FALSE(l.minimapToggle->enabled.get());
    EXPECT_EQ(l.minimapAllowance, 0.0f);
    EXPECT_EQ(bar->opacity.get(), 255);
    // The toggles stored the zoom level too: the shared settings go back.
    l.storeSettings();
}

TEST(InstanceListMinimap, ColourBarsJoinWithinOneColourAndPinnedRowsCarryTheMark) {
    MinimapListFixture f;
    // Rows: Lead (no colour), three red, one green, one without colour.
    for (const char* name : {"Red 1", "Red 2", "Red 3"})
        f.addTarn(name, {name, {int32_t(name[4] - '0')}, 0, kMinimapTestRed});
    f.addTarn("Green 4", {"Green 4", {4}, 0, kMinimapTestGreen});
    f.addTarn("Plain 5", {"Plain 5", {5}, 0, 0x00FFFFFFu});
    f.openWithMinimap();
    TarnInstanceList& l = f.list();
    l.pinItem(l.items[2], 0);
    l.refreshMinimapItems();
    TarnInstanceList::Minimap& m = f.minimap();
    ASSERT_EQ(m.entries.size(), 6u);
    EXPECT_TRUE(m.hasColors);
    EXPECT_TRUE(m.entries[2].pinned);
    EXPECT_EQ(m.entries[5].alpha, 0) << "a value below 0x1000000 has no colour";
    m.render();
    const gui::Bitmap& strip = *m.strip;
    const int32_t R = 14;
    ASSERT_EQ(strip.pixelHeight(), 6 * R);

    // One continuous bar over the three red rows: from row 1's top + 1.5 to
    // row 3's bottom - 1.5, the boundaries between them included.
    for (int32_t y = R + 2; y < 4 * R - 2; ++y) {
        const gui::Color c = strip.readPixelAt(1, y);
        EXPECT_EQ(c.alpha, 255) << y;
        EXPECT_EQ(c.red, 0xD0) << y;
    }
    // Red to green leaves a gap of 3 pixels, centred on the boundary.
    for (int32_t y : {4 * R - 2, 4 * R + 2}) EXPECT_EQ(minimapTestAlpha(strip, 1, y), 255) << y;
    for (int32_t y : {4 * R - 1, 4 * R, 4 * R + 1}) EXPECT_EQ(minimapTestAlpha(strip, 1, y), 0) << y;
    EXPECT_EQ(strip.readPixelAt(1, 4 * R + 7).green, 0xB8);
    // Rows without a colour draw no bar.
    for (int32_t row : {0, 5}) EXPECT_EQ(minimapTestAlpha(strip, 1, row * R + 7), 0) << row;

    // With colours the names start at x 10.
    EXPECT_EQ(minimapTestAlpha(strip, 9, R + 7), 0);
    EXPECT_GT(minimapTestAlpha(strip, 10, R + 7), 0);
    // The pinned row "Red 2" reaches beyond the same-length "Red 3" by the
    // gap and the pin mark.
    const int32_t pinned = minimapTestLastInk(strip, 2 * R, R), plain = minimapTestLastInk(strip, 3 * R, R);
    EXPECT_GE(pinned, plain + 2 + int32_t(m.pinImage->logicalRect().width()) - 1);

    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(950.0f, 570.0f);
    l.zoomLevel.assign(7);
    f.settle(30);
    f.draw(target);
    minimapTestWritePng(target, "instance_list_minimap.png");
}

TEST(InstanceListMinimap, WithoutAnyColourTheNamesStartAtTheMargin) {
    MinimapListFixture f;
    for (int32_t k = 1; k <= 6; ++k) {
        const std::string name = "Row " + std::to_string(k);
        f.addOther(name, {name, {k}, 0, 0});
    }
    f.openWithMinimap();
    TarnInstanceList::Minimap& m = f.minimap();
    ASSERT_EQ(m.entries.size(), 7u);
    EXPECT_FALSE(m.hasColors);
    m.render();
    for (int32_t row = 0; row < 7; ++row) {
        EXPECT_EQ(minimapTestAlpha(*m.strip, 7, row * 14 + 7), 0) << row;
        EXPECT_GT(minimapTestAlpha(*m.strip, 8, row * 14 + 7), 0) << row;
    }
}

TEST(InstanceListMinimap, AClickWithAFilterScrollsToTheRowShownThere) {
    MinimapListFixture f;
    f.openWithTracks(30);
    TarnInstanceList& l = f.list();
    // "Track 2", "Track 12", "Track 20" ... "Track 29": the list's second
    // row ("Track 1") is not among them.
    l.setFilterText("2");
    f.settle(30);
    TarnInstanceList::Minimap& m = f.minimap();
    ASSERT_EQ(m.entries.size(), 12u);
    ASSERT_EQ(m.entries[1].itemIndex, 12);
    f.offset().assign(f.offset().maximum);
    f.settle(5);
    ASSERT_GT(m.viewTop, 28.0f) << "the second row lies outside the view rectangle";

    f.click(f.at(60.0f, 21.0f));
    f.settle(40);
    // The row is in view, clear of the list's 32-pixel edge fades.
    TarnInstanceList::Item* row = l.items[12];
    const float top = row->top.get() - f.offset().get();
    EXPECT_GE(top, 32.0f - 0.5f);
    EXPECT_LE(top + row->height.get(), f.area().height.get() - 32.0f + 0.5f);
    EXPECT_LT(f.offset().get(), f.offset().maximum);

    // Below the last row a click only releases the maximized row.
    l.setMaximizedItem(12);
    f.settle(40);
    const float before = f.offset().get();
    f.click(f.at(60.0f, float(m.entries.size()) * 14.0f + 5.0f));
    f.settle(40);
    EXPECT_EQ(l.maximizedItemIndex, -1);
    EXPECT_NEAR(f.offset().get(), before, 0.5f);
}

TEST(InstanceListMinimap, DraggingTheViewScrollsProportionallyAndTheWheelByItsDelta) {
    MinimapListFixture f;
    f.openWithTracks(30);
    TarnInstanceList& l = f.list();
    TarnInstanceList::Minimap& m = f.minimap();
    ASSERT_EQ(m.entries.size(), 31u);
    ASSERT_EQ(m.contentOffset, 0.0f);
    f.offset().assign(0.0f);
    f.settle(5);
    const float content = l.itemColumn->height.get();
    // The strip (31 rows of 14) is shorter than the minimap: it sets the
    // ratio.
    const float ratio = content / (31.0f * 14.0f);
    const float y = (m.viewTop + m.viewBottom) / 2;
    f.press(f.at(60.0f, y));
    f.move(f.at(60.0f, y + 10.0f));
    EXPECT_NEAR(f.offset().get(), 10.0f * ratio, 0.01f);
    f.move(f.at(60.0f, y + 25.0f));
    EXPECT_NEAR(f.offset().get(), 25.0f * ratio, 0.01f);
    // Over the rows and their live interfaces the drag goes on.
    for (float dy : {5.0f, 15.0f}) {
        f.move(f.at(-400.0f, y + dy));
        EXPECT_NEAR(f.offset().get(), dy * ratio, 0.01f);
    }
    // Far down, it stops at the list's end.
    f.move(f.at(60.0f, m.height.get() - 1.0f));
    EXPECT_EQ(f.offset().get(), f.offset().maximum);
    f.release(f.at(60.0f, m.height.get() - 1.0f));
    EXPECT_EQ(m.dragMode, TarnInstanceList::Minimap::DragNone);
    f.settle(5);

    // The wheel: 3 lines of 10 per notch.
    f.offset().assign(500.0f);
    f.settle(5);
    const gui::Point over = f.at(60.0f, 100.0f);
    f.move(over);
    EXPECT_TRUE(f.wheel(over, -1.0f, 600));
    EXPECT_NEAR(f.offset().get(), 530.0f, 0.001f);
    EXPECT_TRUE(f.wheel(over, 2.0f, 50));
    EXPECT_NEAR(f.offset().get(), 470.0f, 0.001f);
    f.wheel(over, 100.0f, 50);
    EXPECT_EQ(f.offset().get(), 0.0f);
    f.wheel(over, -1000.0f, 50);
    EXPECT_EQ(f.offset().get(), f.offset().maximum);
}

TEST(InstanceListMinimap, AtTheEndOfAHundredRowsTheStripScrollsByItsOverflow) {
    // A 770-pixel list gives a 700-pixel minimap.
    MinimapListFixture f(950.0f, 770.0f);
    for (int32_t k = 1; k < 100; ++k) {
        const std::string name = "T" + std::to_string(k);
        f.addOther(name, {name, {k}, 0, 0});
    }
    f.openWithMinimap();
    TarnInstanceList::Minimap& m = f.minimap();
    ASSERT_EQ(m.height.get(), 700.0f);
    ASSERT_EQ(m.entries.size(), 100u);
    f.offset().assign(0.0f);
    f.settle(5);
    EXPECT_EQ(m.contentOffset, 0.0f);
    EXPECT_FALSE(m.fade->edgeShown(gui::FadeOverlay::TopEdge));
    EXPECT_TRUE(m.fade->edgeShown(gui::FadeOverlay::BottomEdge));

    f.offset().assign(f.offset().maximum);
    f.settle(5);
    EXPECT_NEAR(m.contentOffset, 700.0f, 0.01f);
    EXPECT_NEAR(m.viewBottom, 700.0f, 0.01f);
    EXPECT_TRUE(m.fade->edgeShown(gui::FadeOverlay::TopEdge));
    EXPECT_FALSE(m.fade->edgeShown(gui::FadeOverlay::BottomEdge));
}

TEST(InstanceListMinimap, TheStripIsDrawnAgainOnlyWhenWhatItShowsChanges) {
    MinimapListFixture f;
    f.openWithTracks(30);
    TarnInstanceList& l = f.list();
    TarnInstanceList::Minimap& m = f.minimap();
    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(950.0f, 570.0f);
    f.draw(target);
    const int32_t first = m.renderCount;
    ASSERT_GE(first, 1);

    // Scrolling and hovering only blit the strip.
    const gui::Point over = f.at(60.0f, 50.0f);
    f.move(over);
    for (int32_t i = 0; i < 100; ++i) {
        f.offset().assign(float(i) * 20.0f);
        f.advance(16);
        f.draw(target);
    }
    EXPECT_EQ(m.renderCount, first);
    EXPECT_EQ(m.hoverAlpha, 255);
    // A layout that changes nothing shown keeps the strip.
    l.refreshMinimapItems();
    f.draw(target);
    EXPECT_EQ(m.renderCount, first);

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"rows", [&] { l.setFilterText("Track 1"); }},
        {"row height", [&] { m.rowHeight.assign(12.0f); }},
        {"width", [&] { m.setSize(110.0f, m.height.get()); }},
        {"backing scale", [&] { f.window->deviceBacking.setSystemScale(2.0f); }},
    };
    int32_t expected = first;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        f.settle(2);
        f.draw(target);
        f.draw(target);
        EXPECT_EQ(m.renderCount, ++expected);
    }
}

TEST(InstanceListMinimap, ASecondToggleEndsTheFirstAtOnceAndStartsFromItsEnd) {
    MinimapListFixture f;
    f.openWithTracks(30);
    TarnInstanceList& l = f.list();
    gui::Control* bar = f.area().scrollBar(gui::ScrollArea::Vertical);
    ASSERT_EQ(l.minimapAllowance, 130.0f);

    l.minimapToggle->on.assign(false);
    ASSERT_NE(l.minimapToggleAnimation, nullptr);
    EXPECT_EQ(l.minimapToggleAnimation->hiding, 1);
    // One animator frame (the editor's run at 15 a second).
    f.advance(70);
    const float midway = l.minimapAllowance;
    EXPECT_GT(midway, 0.0f);
    EXPECT_LT(midway, 130.0f);

    l.minimapToggle->on.assign(true);
    // The hiding ran to its end: no room, the scroll bar back.
    EXPECT_EQ(l.minimapAllowance, 0.0f);
    EXPECT_EQ(bar->opacity.get(), 255);
    ASSERT_NE(l.minimapToggleAnimation, nullptr);
    EXPECT_EQ(l.minimapToggleAnimation->hiding, 0);
    int32_t toggles = 0;
    for (const auto& e : l.animator->runningEntries())
        toggles += e.target == &l.minimapToggleAnimation && e.animation != nullptr;
    EXPECT_EQ(toggles, 1);

    f.advance(70);
    EXPECT_GT(l.minimapAllowance, 0.0f);
    EXPECT_LT(l.minimapAllowance, midway);
    f.settle(20);
    EXPECT_EQ(l.minimapAllowance, 130.0f);
    EXPECT_EQ(bar->opacity.get(), 0);
    EXPECT_EQ(l.minimapToggleAnimation, nullptr);
}

TEST(InstanceListMinimap, TheToggleAnimationAllocatesNothingPerFrame) {
    MinimapListFixture f;
    // Rows without live interfaces: a live interface's own boxes are sized
    // again with its row.
    for (int32_t k = 1; k <= 30; ++k) f.addOther("Row " + std::to_string(k), {"Row " + std::to_string(k), {k}, 0, 0});
    f.openWithMinimap();
    TarnInstanceList& l = f.list();
    ASSERT_EQ(l.minimapAllowance, 130.0f);
    l.minimapToggle->on.assign(false);
    TarnInstanceList::MinimapToggleAnimation* slide = l.minimapToggleAnimation;
    ASSERT_NE(slide, nullptr);
    slide->apply(0.0f);
    testsupport::AllocationScope scope;
    for (int32_t i = 1; i <= 100; ++i) slide->apply(float(i) / 101.0f);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_LT(l.minimapAllowance, 2.0f);
    EXPECT_GT(f.area().scrollBar(gui::ScrollArea::Vertical)->opacity.get(), 250);
}

TEST(InstanceListMinimap, ARowFadingInByTheFilterMapsToItsTop) {
    MinimapListFixture f;
    f.addTrackRows(12);
    f.openWithMinimap();
    TarnInstanceList& l = f.list();
    TarnInstanceList::Minimap& m = f.minimap();
    l.setFilterText("Track");
    f.settle(40);
    ASSERT_EQ(l.items[0]->height.get(), 0.0f);
    f.offset().assign(0.0f);
    f.settle(5);
    // As the filter is cleared the first row comes back from no height.
    l.items[0]->hiddenByFilter.assign(false);
    l.refreshMinimapItems();
    ASSERT_EQ(m.entries[0].itemIndex, 0);
    ASSERT_EQ(m.entries[0].itemHeight, 0.0f);
    EXPECT_EQ(m.viewTop, 0.0f);
    EXPECT_TRUE(std::isfinite(m.viewBottom));
    EXPECT_GT(m.viewBottom, 14.0f);
    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(950.0f, 570.0f);
    f.draw(target);
}
