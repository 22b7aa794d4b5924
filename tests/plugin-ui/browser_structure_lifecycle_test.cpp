// Opening and closing the browser: the order of the root's children around
// the top bar, the background plane, the fades and the close-finish timer,
// teardown at any moment, and an open browser at rest.
#include <algorithm>
#include <set>
#include <vector>

#include "browser_fixture.h"
#include "support/alloc_counter.h"

namespace browsertest {
namespace {

class BrowserLifecycle : public ::testing::Test {
protected:
    PresetBrowser& browser() { return *kit.browser(); }
    std::vector<gui::Control*> rootOrder() const { return kit.root->childList(); }
    std::set<guitest::FakeTimer*> runningTimers() const {
        std::set<guitest::FakeTimer*> running;
        for (guitest::FakeTimer* t : kit.clock.timers)
            if (t->active) running.insert(t);
        return running;
    }

    ImageOverrides images;
    BrowserKit kit;
    TestMakerEditor& editor = kit.openEditor();
};

TEST_F(BrowserLifecycle, TheOpenBrowserLiesAboveTheTopBarAndTheFramesOrderComesBackAfterClosing) {
    const std::vector<gui::Control*> frameOrder = rootOrder();
    PresetBrowser& b = browser();
    kit.pressName();
    kit.release(BrowserKit::centreOf(kit.nameButton()));
    EXPECT_TRUE(b.isOpen());
    EXPECT_EQ(b.origin.get(), BrowserKit::centreOf(kit.nameButton()));

    std::vector<gui::Control*> open = rootOrder();
    ASSERT_GE(open.size(), 2u);
    const std::vector<gui::Control*> tail(open.end() - 2, open.end());
    EXPECT_EQ(tail, (std::vector<gui::Control*>{b.backgroundPlane, &b}));
    // Nothing else moved.
    std::vector<gui::Control*> rest = frameOrder;
    for (gui::Control* moved : tail) std::erase(rest, moved);
    EXPECT_EQ(std::vector<gui::Control*>(open.begin(), open.end() - 2), rest);
    EXPECT_TRUE(b.backgroundPlane->visible.get());

    // Fading in over 200 ms.
    kit.advance(96);
    EXPECT_GT(b.opacity.get(), 0);
    EXPECT_LT(b.opacity.get(), 255);
    kit.advance(200);
    EXPECT_EQ(b.opacity.get(), 255);
    // The search field on the preset name is drawn and hit above the top bar.
    EXPECT_EQ(kit.root->childAt(BrowserKit::centreOf(b.searchBox)), &b);

    // A second opening changes nothing: the order is left as the test made it.
    kit.root->setChildIndex(editor.logoBar, 0);
    open = rootOrder();
    b.show();
    EXPECT_EQ(rootOrder(), open);
    kit.root->setChildIndex(editor.logoBar, int32_t(open.size()) - 1);
    open = rootOrder();

    b.close();
    EXPECT_FALSE(b.backgroundPlane->visible.get());
    EXPECT_FALSE(b.isOpen());
    kit.advance(288);
    EXPECT_EQ(b.opacity.get(), 0);
    EXPECT_EQ(rootOrder(), open);
    kit.advance(16);
    EXPECT_EQ(rootOrder(), frameOrder);

    // And again.
    b.show();
    EXPECT_TRUE(b.isOpen());
    EXPECT_EQ(rootOrder().back(), &b);
}

TEST_F(BrowserLifecycle, APressOnThePlaneOutsideTheBrowserClosesIt) {
    PresetBrowser& b = browser();
    kit.openBrowser();
    ASSERT_TRUE(b.isOpen());
    // Inside the browser's panel: it stays open.
    const gui::Point inside = b.contentPanel->rootOffset() + gui::Point(4, b.contentPanel->height.get() - 4);
    kit.click(inside);
    EXPECT_TRUE(b.isOpen());
    // Below the browser, over the editor's own controls.
    const gui::Point below(b.left.get() + 10, b.top.get() + b.height.get() + 20);
    ASSERT_LT(below.y, kit.root->height.get());
    kit.click(below);
    EXPECT_FALSE(b.isOpen());
    EXPECT_FALSE(b.backgroundPlane->visible.get());
    // The press did not reach what lies under the plane.
    EXPECT_EQ(kit.root->hovered(), b.backgroundPlane);
}

TEST_F(BrowserLifecycle, ColumnsBeyondTheFirstCollapseOnlyWhenTheCloseHasFinished) {
    kit.writePreset("Top.mkp");
    kit.writePreset("Vocals/Lead/Presence.mkp");
    kit.rescan();
    kit.plugin.presetState->presetPath.assign(kit.path("Vocals/Lead/Presence.mkp"));
    PresetBrowser& b = browser();
    kit.openBrowser();
    kit.advance(400);
    ASSERT_EQ(b.columns.size(), 3u);
    for (PresetList* column : b.columns) ASSERT_GT(column->width.get(), 0.0f);
    const float first = b.columns[0]->width.get();

    b.close();
    kit.advance(288);
    for (PresetList* column : b.columns) EXPECT_GT(column->width.get(), 0.0f);
    kit.advance(16);
    EXPECT_EQ(b.columns[0]->width.get(), first);
    EXPECT_EQ(b.columns[1]->width.get(), 0.0f);
    EXPECT_EQ(b.columns[2]->width.get(), 0.0f);

    // Collapsed columns stay collapsed when the widths change; they learn the
    // new width for when they show again.
    kit.root->setBounds(0, 0, 1200, kit.root->height.get());
    b.updateWidths();
    EXPECT_FLOAT_EQ(b.columns[0]->width.get(), 170);
    for (PresetList* column : b.columns) EXPECT_FLOAT_EQ(column->columnWidth.get(), 170);
    EXPECT_EQ(b.columns[1]->width.get(), 0.0f);
    EXPECT_EQ(b.columns[2]->width.get(), 0.0f);
}

// Under the sanitizers: nothing the browser leaves behind (the plane in the
// root, fades, timers) is reached after the editor went.
TEST(BrowserTeardown, TheEditorGoesAtAnyMomentOfOpeningOrClosing) {
    for (uint32_t at : {0u, 100u, 250u, 350u}) {
        for (bool closing : {false, true}) {
            ImageOverrides images;
            BrowserKit kit;
            kit.writePreset("A/B/Deep.mkp");
            kit.rescan();
            kit.plugin.presetState->presetPath.assign(kit.path("A/B/Deep.mkp"));
            kit.openEditor();
            kit.openBrowser();
            ASSERT_EQ(kit.browser()->columns.size(), 3u);
            if (closing) kit.browser()->close();
            kit.advance(at);
            EXPECT_EQ(kit.browser()->isOpen(), !closing);
            EXPECT_EQ(kit.browser()->backgroundPlane->visible.get(), !closing);
            kit.editor.reset();
            kit.advance(400);
        }
    }
}

TEST_F(BrowserLifecycle, AnOpenBrowserAtRestAllocatesNothingAndRunsNoTimerButTheIdleTimer) {
    kit.advance(1000);
    const std::set<guitest::FakeTimer*> before = runningTimers();
    kit.openBrowser();
    // The pointer passes through the browser and leaves it: only the idle
    // timer may start.
    PresetBrowser& b = browser();
    kit.move(b.contentPanel->rootOffset() + gui::Point(4, b.contentPanel->height.get() - 4));
    ASSERT_FALSE(static_cast<guitest::FakeTimer*>(b.idleTimer)->active);
    kit.move(gui::Point(2, kit.root->height.get() - 2));
    kit.advance(1000);
    std::set<guitest::FakeTimer*> after = runningTimers();
    EXPECT_EQ(after.erase(static_cast<guitest::FakeTimer*>(b.idleTimer)), 1u);
    EXPECT_EQ(after, before);

    std::size_t allocations = 1;
    {
        testsupport::AllocationScope scope;
        for (int i = 0; i < 30; ++i) kit.frame();
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace
} // namespace browsertest
