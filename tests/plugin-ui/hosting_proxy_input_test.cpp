/*
 * Checks how a proxy control that shows another instance's interface inside a window passes on
 * input, properties, frames and painting. Most tests build one scene, send pointer input through
 * the kit or call the proxy directly, and then read the shown side's record of the calls, points
 * and bounds it got. The record also holds answers the shown side gives, so popupHits, wheelAnswer
 * or dirty are set before the step that uses them. Its call log keeps growing, so tests clear it,
 * or count first, when only later calls matter.
 */
#include <gtest/gtest.h>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/timer.h"
#include "hosting_proxy_fixture.h"

using namespace pluginuitest;

namespace {

// The proxy at (40, 30) inside a panel at (20, 10): its (0, 0) is the
// showing root's (60, 40).
struct HostingInputScene {
    HostingInputScene() : shown(kit.addShown()) {
        panel = kit.place(new guitest::LoggingControl(kit.window, kit.log, "panel"), {20, 10, 320, 210}, kit.rows);
        // Rectangles are left, top, right, bottom in the parent's coordinates, so the proxy is 200
        // x 100 and covers (60, 40) to (260, 140) of the root.
        proxy = kit.show(shown, {40, 30, 240, 130}, panel);
        // Where the content has a control, in proxy coordinates: root (70, 50) to (150, 90). The
        // popupHits rectangles further down are in root coordinates instead.
        record().contentHits = {10, 10, 90, 50};
    }
    ~HostingInputScene() {
        // The proxy goes before the panel it sits in, and both while the kit is still whole, since
        // members are destroyed only after this body.
        kit.proxies.clear();
        delete panel;
    }
    ShownRecord& record() { return shown.record; }
    // Presses, releases and leaves the shown interface got (hover moves left out).
    std::vector<std::string> mouseCalls() const {
        std::vector<std::string> out;
        // rfind from position 0 matches a prefix only. The digit is the kind of event: 0 press, 1
        // move, 2 release, 3 leave.
        for (const std::string& c : shown.record.calls)
            if (c.rfind("mouse", 0) == 0 && c != "mouse 1") out.push_back(c);
        return out;
    }

    // Must stay ahead of shown: members are built in declaration order, and shown is bound to what
    // kit.addShown() returns.
    HostingProxyKit kit;
    HostingShownPlugin& shown;
    gui::Control* panel;
    GenericPluginInstanceInterfaceProxy* proxy;
};

} // namespace

TEST(HostingProxyInput, PointerIsTakenOnlyOverShownControlsAndForwardedInRootCoordinates) {
    HostingInputScene scene;
    // Over the content's control: proxy (15, 12) = root (75, 52).
    scene.kit.press({75, 52});
    EXPECT_TRUE(scene.proxy->pressed);
    EXPECT_EQ(scene.record().lastPoint, gui::Point(75, 52));
    EXPECT_EQ(scene.record().lastButton, 0);
    const int32_t movesBefore = scene.record().count("mouse 1");
    scene.kit.move({80, 60});
    EXPECT_EQ(scene.record().count("mouse 1"), movesBefore + 1);
    EXPECT_EQ(scene.record().lastPoint, gui::Point(80, 60));
    scene.kit.release({80, 60});
    EXPECT_FALSE(scene.proxy->pressed);
    EXPECT_EQ(scene.mouseCalls(), (std::vector<std::string>{"mouse 0", "mouse 2"}));
    EXPECT_EQ(scene.record().lastPoint, gui::Point(80, 60));
    // The release put the content exactly under the proxy.
    EXPECT_EQ(scene.record().contentBounds, gui::Rect(60, 40, 260, 140));
    EXPECT_TRUE(scene.kit.clicksBelow().empty());

    // Inside the proxy but where the content has no control: the click
    // reaches the showing window's own control below.
    scene.record().calls.clear();
    // Root (62, 42) is proxy (2, 2), short of the control's corner at (10, 10), so the panel gets
    // both halves of the click.
    scene.kit.click({62, 42});
    EXPECT_TRUE(scene.mouseCalls().empty());
    EXPECT_EQ(scene.kit.clicksBelow(), (std::vector<std::string>{"panel.down0", "panel.up0"}));
}

TEST(HostingProxyInput, WheelKeysAndTouchesReachTheShownInterface) {
    HostingInputScene scene;
    GenericPluginInstanceInterfaceProxy& proxy = *scene.proxy;
    scene.record().wheelAnswer = true;
    // Called on the proxy itself, so (5, 6) is in proxy coordinates and arrives as (60 + 5, 40 +
    // 6) = (65, 46). The result is the shown side's wheelAnswer.
    EXPECT_TRUE(proxy.scrollGesture(0, 1, {5, 6}, 0, {0, 1}, {0, 30}, 1.5f));
    EXPECT_EQ(scene.record().calls.back(), "wheel 1 1.500000");
    EXPECT_EQ(scene.record().lastPoint, gui::Point(65, 46));

    scene.record().keyAnswer = true;
    EXPECT_TRUE(proxy.keyPressed(gui::KeyEscape, 0, 0));
    EXPECT_EQ(scene.record().calls.back(), "key 9");

    gui::TouchEvent touch{0, 0, 1, 1, 0.25};
    proxy.touchEvent(touch, {1, 2});
    EXPECT_TRUE(proxy.pressed);
    EXPECT_EQ(scene.record().lastPoint, gui::Point(61, 42));
    touch.phase = 1;
    proxy.touchEvent(touch, {3, 2});
    EXPECT_TRUE(proxy.pressed);
    touch.phase = 3;
    proxy.touchEvent(touch, {3, 2});
    EXPECT_FALSE(proxy.pressed);
    EXPECT_EQ(scene.record().contentBounds, gui::Rect(60, 40, 260, 140));
}

TEST(HostingProxyInput, LeavingForTheSameInstancesPopupSendsNoMouseLeft) {
    HostingInputScene scene;
    // A popup of the shown instance on the upper surface, beside the proxy.
    scene.record().popupHits = {270, 40, 330, 120};
    // The popup starts at x 270, past the proxy's right edge at 260, so the second move leaves the
    // proxy and is caught by the upper surface.
    scene.kit.move({75, 52});
    scene.kit.move({280, 60});
    EXPECT_EQ(scene.kit.host->upperSurface.hoveredProxy, scene.proxy);
    // Four times the 50 ms leave delay, so a leave still pending from the move off the proxy would
    // have gone out by now.
    scene.kit.frame(200);
    EXPECT_EQ(scene.record().count("mouse 3"), 0);

    // Back onto the proxy within the delay: still none.
    scene.kit.move({75, 52});
    scene.kit.frame(20);
    scene.kit.move({280, 60});
    scene.kit.frame(200);
    EXPECT_EQ(scene.record().count("mouse 3"), 0);

    // Outside both for 50 ms: exactly one.
    scene.kit.move({5, 290});
    EXPECT_EQ(scene.kit.host->upperSurface.hoveredProxy, nullptr);
    // 49 ms falls one short of the delay and the next one completes it. The 500 ms after that show
    // that the leave does not repeat.
    scene.kit.frame(49);
    EXPECT_EQ(scene.record().count("mouse 3"), 0);
    scene.kit.frame(1);
    EXPECT_EQ(scene.record().count("mouse 3"), 1);
    scene.kit.frame(500);
    EXPECT_EQ(scene.record().count("mouse 3"), 1);
    // A leave carries the point (0, 0), not the pointer's last position at (5, 290).
    EXPECT_EQ(scene.record().lastPoint, gui::Point(0, 0));
}

TEST(HostingProxyInput, UpperSurfaceForwardsToTheHoveredProxyInRootCoordinates) {
    HostingInputScene scene;
    int entered = 0, exited = 0;
    scene.proxy->topLevelEntered.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++entered; }));
    scene.proxy->topLevelExited.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++exited; }));
    scene.record().popupHits = {270, 40, 330, 120};
    scene.kit.press({300, 100});
    EXPECT_TRUE(scene.proxy->pressed);
    EXPECT_EQ(scene.record().lastPoint, gui::Point(300, 100));
    scene.kit.release({300, 100});
    EXPECT_FALSE(scene.proxy->pressed);
    EXPECT_EQ(scene.mouseCalls(), (std::vector<std::string>{"mouse 0", "mouse 2"}));
    // The press and the release both lie in the popup and count as one entry. The exit comes with
    // the move itself, before any frame, unlike the delayed leave sent to the shown side.
    EXPECT_EQ(entered, 1);
    scene.kit.move({5, 290});
    EXPECT_EQ(exited, 1);
    EXPECT_TRUE(scene.kit.clicksBelow().empty());

    // Key and wheel go to the hovered proxy only.
    GenericPluginInstanceInterfaceHost::TopLevelSurface& upper = scene.kit.host->upperSurface;
    EXPECT_FALSE(upper.keyPressed(gui::KeyEscape, 0, 0));
    EXPECT_FALSE(upper.scrollGesture(0, 1, {300, 100}, 0, {0, 1}, {0, 30}, 1.0f));
    scene.record().calls.clear();
    scene.record().wheelAnswer = true;
    // alphaAt() answers 255 over the popup, and after it the wheel reaches the proxy again with no
    // pointer move in between.
    EXPECT_EQ(upper.alphaAt({300, 100}), 255);
    EXPECT_TRUE(upper.scrollGesture(0, 1, {300, 100}, 0, {0, 1}, {0, 30}, 1.0f));
    EXPECT_EQ(scene.record().lastPoint, gui::Point(300, 100));
    // The lower surface never takes the pointer.
    EXPECT_EQ(scene.kit.host->lowerSurface.alphaAt({300, 100}), 0);
}

TEST(HostingProxyInput, WithoutUpperContentClicksPassThroughBothSurfaces) {
    HostingInputScene scene;
    // The panel covers (20, 10) to (320, 210). (300, 250) lies below it and (5, 5) above and left
    // of it, so the rows get both. (100, 100) is proxy (40, 60), under the content control's
    // bottom edge at 50, so it falls through to the panel.
    scene.kit.click({300, 250});
    scene.kit.click({5, 5});
    scene.kit.click({100, 100});
    EXPECT_EQ(scene.kit.clicksBelow(), (std::vector<std::string>{"rows.down0", "rows.up0", "rows.down0", "rows.up0",
                                                                 "panel.down0", "panel.up0"}));
    EXPECT_TRUE(scene.mouseCalls().empty());
}

TEST(HostingProxyInput, ResizingTheShowingRootResizesEveryShownRoot) {
    HostingProxyKit kit;
    HostingShownPlugin& first = kit.addShown();
    HostingShownPlugin& second = kit.addShown();
    kit.show(first, {0, 0, 100, 50});
    kit.show(second, {0, 60, 100, 110});
    for (HostingShownPlugin* p : {&first, &second}) {
        // The shown roots take the size of the whole showing root, 400 x 300, not the 100 x 50 of
        // their proxies.
        EXPECT_EQ(p->record.rootWidth, 400.0f);
        EXPECT_EQ(p->record.rootHeight, 300.0f);
        EXPECT_FALSE(p->record.fullScreen);
    }
    kit.root->fullScreen.assign(true);
    kit.root->setSize(640, 480);
    for (HostingShownPlugin* p : {&first, &second}) {
        EXPECT_EQ(p->record.rootWidth, 640.0f);
        EXPECT_EQ(p->record.rootHeight, 480.0f);
        EXPECT_TRUE(p->record.fullScreen);
    }
}

TEST(HostingProxyInput, ContentPropertiesAndHooksArePassedOn) {
    HostingInputScene scene;
    GenericPluginInstanceInterfaceProxy& proxy = *scene.proxy;
    scene.record().calls.clear();
    proxy.instanceColour.assign(gui::Color(0x33, 0x66, 0x99));
    proxy.headerOpacity.assign(0.5f);
    proxy.contentInsets.assign(gui::Rect(0, 4, 0, 2));
    proxy.instanceLayout.assign(IGenericPluginInstanceInterface::LayoutClass2);
    proxy.auxiliaryValue.assign(0.75f);
    proxy.referenceInstance.assign(3);
    EXPECT_EQ(scene.record().calls,
              (std::vector<std::string>{"colour", "opacity", "insets", "layout 2", "auxiliary", "reference 3"}));
    scene.record().calls.clear();
    EXPECT_EQ(proxy.headerParameterValue(), 0.25f);
    EXPECT_TRUE(proxy.cancelAction(2));
    // Null is also what a proxy without a shown side returns; the "spectrum" entry below proves
    // that the question was passed on. headerParameterValue() leaves no entry, so only its value
    // is checked.
    EXPECT_EQ(proxy.spectrumMeasurement(), nullptr);
    proxy.setAnalyzerResolution(4096, 1.0, 4.5);
    proxy.setCollisionReference(nullptr, gui::Color(255, 0, 0));
    proxy.backingScaleChanged();
    // Not a call on the proxy: it listens to the window's heartbeat itself and passes it on.
    scene.kit.window->heartbeat.notify(scene.kit.window);
    EXPECT_EQ(scene.record().calls, (std::vector<std::string>{"cancel 2", "spectrum", "resolution 4096", "collision",
                                                              "backingScale", "heartbeat"}));
}

TEST(HostingProxyInput, EachFrameUpdatesTheShownSideAndInvalidatesItsDirtyArea) {
    HostingInputScene scene;
    scene.kit.root->flushUpdate();
    scene.record().calls.clear();
    scene.record().dirty = {70, 45, 90, 60};
    scene.kit.frame();
    EXPECT_EQ(scene.record().count("frameUpdate"), 1);
    const gui::Rect collected = scene.kit.root->collectedDirtyRect();
    EXPECT_LE(collected.left, 70.0f);
    EXPECT_LE(collected.top, 45.0f);
    EXPECT_GE(collected.right, 90.0f);
    EXPECT_GE(collected.bottom, 60.0f);
    scene.kit.frame();
    EXPECT_EQ(scene.record().count("frameUpdate"), 2);
}

TEST(HostingProxyInput, PaintDrawsLayerZeroUnderTheProxyAndSurfacesDrawTheirLayers) {
    HostingInputScene scene;
    HostingShownPlugin& other = scene.kit.addShown();
    scene.kit.show(other, {0, 200, 100, 260});
    gui::Bitmap target(&scene.kit.window->deviceBacking);
    target.setLogicalSize(400, 300);
    gui::Canvas& canvas = *target.canvas;
    canvas.clip.assign({0, 0, 400, 300});
    scene.proxy->paint(&canvas);
    EXPECT_EQ(scene.record().drawnLayers, (std::vector<int32_t>{0}));
    EXPECT_EQ(scene.record().contentBounds, gui::Rect(60, 40, 260, 140));

    scene.record().drawnLayers.clear();
    scene.record().drawClips.clear();
    // A clip and an origin that do not suit the surfaces: they have to set the clip to the whole
    // 400 x 300 root and the origin to (0, 0) themselves, or their layers would be cut off and
    // shifted.
    canvas.clip.assign({5, 5, 10, 10});
    canvas.origin.assign({33, 44});
    scene.kit.host->lowerSurface.paint(&canvas);
    scene.kit.host->upperSurface.paint(&canvas);
    EXPECT_EQ(scene.record().drawnLayers, (std::vector<int32_t>{1, 2}));
    // This list was not cleared, so it also shows that painting the first proxy drew no layer 0 of
    // the other instance.
    EXPECT_EQ(other.record.drawnLayers, (std::vector<int32_t>{1, 2}));
    for (const gui::Rect& clip : scene.record().drawClips) EXPECT_EQ(clip, gui::Rect(0, 0, 400, 300));
    EXPECT_EQ(canvas.origin.get(), gui::Point(0, 0));
}

TEST(HostingProxyInput, VanishedInstanceLeavesAProxyThatDoesNothing) {
    HostingProxyKit kit;
    HostingShownPlugin& gone = kit.addShown();
    gone.vanished = true;
    GenericPluginInstanceInterfaceProxy* proxy = kit.show(gone, {10, 10, 210, 110});
    EXPECT_EQ(proxy->hosted, nullptr);
    EXPECT_TRUE(kit.host->proxies.empty());
    EXPECT_EQ(proxy->alphaAt({20, 20}), 0);
    kit.click({30, 30});
    EXPECT_EQ(kit.clicksBelow(), (std::vector<std::string>{"rows.down0", "rows.up0"}));
    proxy->instanceColour.assign(gui::Color(0, 255, 0));
    // Called directly because the pointer does not find a proxy whose alphaAt() is 0. Each call
    // has to cope with hosted being null.
    proxy->mouseDown(0, {1, 1}, 0);
    proxy->mouseMoved({1, 1}, 0);
    proxy->mouseUp(0, {1, 1}, 0);
    proxy->mouseExited();
    gui::TouchEvent touch{0, 0, 1, 1, 0.0};
    proxy->touchEvent(touch, {1, 1});
    EXPECT_FALSE(proxy->pressed);
    EXPECT_FALSE(proxy->keyPressed(gui::KeyEscape, 0, 0));
    EXPECT_FALSE(proxy->scrollGesture(0, 1, {1, 1}, 0, {0, 1}, {0, 1}, 1.0f));
    EXPECT_EQ(proxy->headerParameterValue(), -1.0f);
    EXPECT_FALSE(proxy->cancelAction(1));
    EXPECT_EQ(proxy->spectrumMeasurement(), nullptr);
    gui::Bitmap target(&kit.window->deviceBacking);
    target.setLogicalSize(400, 300);
    gui::Canvas& canvas = *target.canvas;
    canvas.clip.assign({0, 0, 400, 300});
    proxy->paint(&canvas);
    kit.host->upperSurface.paint(&canvas);
    kit.frame(200);
    kit.root->setSize(300, 200);
    kit.host->setMouseCapture(nullptr);
    kit.drop(proxy);
    EXPECT_TRUE(gone.record.calls.empty());
    // Nothing was obtained, so dropping the proxy must not release anything, while dropping a live
    // one releases once.
    EXPECT_EQ(gone.record.releases, 0);
}

TEST(HostingProxyInput, DeletingAProxyReleasesTheShownInterfaceAndForgetsIt) {
    HostingInputScene scene;
    scene.record().popupHits = {270, 40, 330, 120};
    scene.kit.move({280, 60});
    EXPECT_EQ(scene.kit.host->upperSurface.hoveredProxy, scene.proxy);
    // The capture is asked for with the shown interface, but the root is given the proxy as its
    // capturing control. Hover and capture are both set here so that the drop has to clear both.
    scene.kit.host->setMouseCapture(scene.proxy->hosted);
    EXPECT_EQ(scene.kit.root->captureControl(), scene.proxy);
    scene.kit.drop(scene.proxy);
    EXPECT_EQ(scene.record().releases, 1);
    EXPECT_TRUE(scene.kit.host->proxies.empty());
    EXPECT_EQ(scene.kit.host->upperSurface.hoveredProxy, nullptr);
    EXPECT_EQ(scene.kit.root->captureControl(), nullptr);
    // Nothing of the gone proxy still runs: heartbeats, frames, the leave timer.
    scene.record().calls.clear();
    scene.kit.window->heartbeat.notify(scene.kit.window);
    scene.kit.frame(200);
    scene.kit.root->setSize(300, 200);
    EXPECT_TRUE(scene.record().calls.empty());
}
