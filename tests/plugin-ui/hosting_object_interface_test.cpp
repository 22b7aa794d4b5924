// The shown side's operations: what they reach in the hosted tree, what they
// answer once the plug-in object is gone, and how the setters notify.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/lock.h"
#include "base/module.h"
#include "gui/bitmap.h"
#include "gui/timer.h"
#include "hosting_fixture.h"
#include "support/alloc_counter.h"

using namespace pluginuitest;

namespace {

// Records what reaches it inside the hosted tree.
class HostingProbeControl : public gui::Control {
public:
    explicit HostingProbeControl(gui::UserInterface* ui) : Control(ui) {}
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override {
        // The point is logged in the probe's own coordinates. The mouse overrides go on to the
        // base class, so the control's normal handling still runs after the entry is made.
        log.push_back("down" + std::to_string(button) + " " + point(p));
        Control::mouseDown(button, p, flags);
    }
    void mouseMoved(gui::Point p, int32_t flags) override {
        // Moves flagged as hover updates are left out, so the log holds the moves a test sent and
        // can be compared exactly.
        if (!(flags & gui::ModHoverUpdate)) log.push_back("move " + point(p));
        Control::mouseMoved(p, flags);
    }
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override {
        log.push_back("up" + std::to_string(button) + " " + point(p));
        Control::mouseUp(button, p, flags);
    }
    void mouseExited() override {
        log.push_back("exited");
        Control::mouseExited();
    }
    bool keyPressed(int32_t key, int32_t character, int32_t) override {
        log.push_back("key " + std::to_string(key) + " " + std::to_string(character));
        // The test decides the answer: true means the key was used, false lets the root look
        // further for a taker.
        return takesKeys;
    }
    bool scrollGesture(int32_t device, int32_t phase, gui::Point p, int32_t, gui::Point w, gui::Point s,
                       float zoom) override {
        // std::to_string writes the zoom with six decimals, so an expected entry should be built
        // with the same call.
        log.push_back("scroll " + std::to_string(device) + " " + std::to_string(phase) + " " + point(p) + " " +
                      point(w) + " " + point(s) + " " + std::to_string(zoom));
        return true;
    }
    void touchEvent(gui::TouchEvent& touch, gui::Point p) override {
        log.push_back("touch " + std::to_string(touch.phase) + " " + point(p));
    }
    // Only the first argument is logged; the tests use it to tell their posted calls apart.
    void deferredCall(int32_t a, int32_t) override { log.push_back("call " + std::to_string(a)); }

    // The conversion to int cuts off fractions, so the tests work with whole coordinates.
    static std::string point(gui::Point p) { return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); }

    std::vector<std::string> log;
    bool takesKeys = true;
};

// A probe inside the content control at (40, 20), 30 x 20.
HostingProbeControl* addHostingProbe(HostingInstanceInterface& shown) {
    auto* probe = new HostingProbeControl(shown.ui);
    // The bounds are relative to the content control. With the content at (0, 0), the root point
    // (45, 25) is (5, 5) in the probe.
    probe->setBounds(40.0f, 20.0f, 30.0f, 20.0f);
    probe->parent.set(shown.contentControl);
    return probe;
}

} // namespace

// Asks the same questions before and after the plug-in ends. The first round proves that the
// interface gives real answers, so the false, null and -1 of the second can only come from the
// detachment.
TEST(HostingObjectInterface, AfterThePluginEndsEveryOperationIsHarmlessAndReleaseStillDeletes) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    shown.setRootSize(200.0f, 100.0f);
    shown.setContentBounds(gui::Rect(0, 0, 120, 60));
    // The kit is no SpectrumSource: its address only serves as a value to recognise when it comes
    // back, and must not be dereferenced.
    auto* measurement = reinterpret_cast<SpectrumSource*>(&kit);
    shown.content()->measurement = measurement;
    HostingProbeControl* probe = addHostingProbe(shown);

    // Attached: the answers come from the content.
    EXPECT_TRUE(shown.isAttached());
    EXPECT_TRUE(shown.hitTest(0, gui::Point(15, 15)));
    EXPECT_FLOAT_EQ(shown.headerParameterValue(), 0.5f);
    EXPECT_EQ(shown.spectrumMeasurement(), measurement);
    EXPECT_TRUE(shown.cancelAction(2));
    // Key events go to the focus child, so without this the probe would get no key and could give
    // no answer.
    shown.contentControl->setFocusChild(probe);
    EXPECT_TRUE(shown.keyEvent(gui::KeyUp, 0, 0));
    probe->invalidate();
    // Taking the rectangle here also shows that invalidate() on the probe normally reaches it,
    // which the same pair of calls after the end must no longer do.
    EXPECT_FALSE(shown.takeDirtyRect().isEmpty());

    kit.endPlugin();

    EXPECT_FALSE(shown.isAttached());
    EXPECT_FALSE(shown.hitTest(0, gui::Point(15, 15)));
    EXPECT_FALSE(shown.hitTest(2, gui::Point(15, 15)));
    probe->invalidate();
    EXPECT_TRUE(shown.takeDirtyRect().isEmpty());
    EXPECT_FLOAT_EQ(shown.headerParameterValue(), -1.0f);
    EXPECT_EQ(shown.spectrumMeasurement(), nullptr);
    EXPECT_FALSE(shown.cancelAction(2));
    // The probe would take the key if it got it, so a false answer and an empty log together mean
    // that the event was never passed on.
    probe->takesKeys = true;
    probe->log.clear();
    EXPECT_FALSE(shown.keyEvent(gui::KeyUp, 0, 0));
    // The point lies inside the probe, so only the missing plug-in keeps the press out of the log.
    shown.mouseEvent(0, 0, gui::Point(45, 25), 0);
    EXPECT_TRUE(probe->log.empty());

    gui::DeviceBacking targetBacking;
    gui::Bitmap target(&targetBacking);
    target.setLogicalSize(200.0f, 100.0f);
    target.clear();
    shown.draw(&target, 0);
    shown.draw(&target, 2);
    // The target was cleared, so any pixel that is not zero was drawn after the end. Every seventh
    // pixel in both directions is enough to notice a fill.
    for (int32_t y = 0; y < target.pixelHeight(); y += 7)
        for (int32_t x = 0; x < target.pixelWidth(); x += 7) ASSERT_EQ(target.readPixelAt(x, y).word(), 0u);

    // The end of the plug-in must not delete the interface, which is still held by the showing
    // side; only the release below does.
    EXPECT_EQ(kit.log->destroyed, 0);
    // The library's handle comes back only with the reference it took (a
    // test program that cannot load itself again takes none).
    void* expectedHandle = shown.moduleKept ? currentModuleHandle() : nullptr;
    EXPECT_EQ(kit.release(&shown), expectedHandle);
    EXPECT_EQ(kit.log->destroyed, 1);
}

TEST(HostingObjectInterface, FrameUpdateDrainsLaneAFiresFrameTimersAndRefreshesOnlyWhenTheChangeCountMoved) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    HostingProbeControl* probe = addHostingProbe(shown);
    gui::Timer* frameTimer = shown.ui->createTimer();
    int32_t frameTicks = 0;
    frameTimer->tick.setHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++frameTicks; }));
    frameTimer->frameSynchronised.assign(true);
    frameTimer->running.assign(true);
    // Frame-driven: the timer runs from frames only, not from a host timer.
    EXPECT_EQ(kit.host.runningTimers(), 0);

    // The last argument picks the lane, 0 for A and 1 for B, so call 1 is due with the frame and
    // call 2 is not.
    shown.ui->postDeferredCall(probe, 1, 0, 0);
    shown.ui->postDeferredCall(probe, 2, 0, 1);
    // Whatever was recorded while the interface was set up must not count as a refresh by the
    // first frame.
    kit.log->parameterChanges.clear();
    shown.frameUpdate();
    EXPECT_EQ(probe->log, std::vector<std::string>{"call 1"}) << "lane B waits for the heartbeat";
    EXPECT_EQ(frameTicks, 1);
    // The first frame sees a count it has not seen yet.
    EXPECT_EQ(kit.log->parameterChanges, std::vector<int32_t>{-1});

    shown.frameUpdate();
    EXPECT_EQ(frameTicks, 2);
    EXPECT_EQ(kit.log->parameterChanges.size(), 1u) << "no change, no refresh";

    kit.plugin->setParameter(0, 0.75f, 0);
    shown.frameUpdate();
    shown.frameUpdate();
    // Two frames after one change add one entry. It is -1 although parameter 0 was set, so the
    // refresh does not name the parameter that changed.
    EXPECT_EQ(kit.log->parameterChanges, (std::vector<int32_t>{-1, -1}));
    // The test deletes the timer itself, while the interface it was created from and the counter
    // its handler refers to still exist.
    delete frameTimer;
}

TEST(HostingObjectInterface, HeartbeatDrainsBothLanesThenFiresTheHeartbeat) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    HostingProbeControl* probe = addHostingProbe(shown);
    shown.ui->heartbeat.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { probe->log.push_back("beat"); }));
    // The calls are posted in the opposite order to the one expected, so the result shows that
    // lane A is emptied before lane B whatever was posted first.
    shown.ui->postDeferredCall(probe, 2, 0, 1);
    shown.ui->postDeferredCall(probe, 1, 0, 0);
    shown.heartbeat();
    EXPECT_EQ(probe->log, (std::vector<std::string>{"call 1", "call 2", "beat"}));
}

// A shown interface in a 400 x 300 showing root, its content shown at
// (100, 50), with a probe inside the content.
class HostingObjectInput : public ::testing::Test {
protected:
    // The body runs after the members below are built. The content ends up at (100, 50), so the
    // probe covers (140, 70) to (170, 90) in root coordinates, and (145, 75) is (5, 5) inside it.
    HostingObjectInput() {
        shown.setRootSize(400.0f, 300.0f);
        shown.setContentBounds(gui::Rect(100, 50, 220, 110));
    }
    HostingObjectKit kit;
    // These initialisers use one another, so the order must stay: the kit, then the interface it
    // shows, then the probe and the root taken from it.
    HostingInstanceInterface& shown = kit.show();
    HostingProbeControl* probe = addHostingProbe(shown);
    gui::RootControl* root = shown.ui->rootControl();
};

TEST_F(HostingObjectInput, InputReachesTheHostedTreeInRootCoordinates) {
    shown.mouseEvent(1, 0, gui::Point(145, 75), 0);
    // The root names its direct child as the hovered control, although the move itself arrives at
    // the probe deeper inside.
    EXPECT_EQ(root->hovered(), shown.contentControl);
    shown.mouseEvent(0, 0, gui::Point(145, 75), gui::ModLeftButton);
    shown.mouseEvent(1, 0, gui::Point(150, 78), gui::ModLeftButton);
    shown.mouseEvent(2, 0, gui::Point(150, 78), 0);
    // The first argument selects the operation: 0 is down, 1 is move, 2 is up and 3 is leaving. An
    // unknown value such as 7 must add nothing to the log.
    shown.mouseEvent(7, 0, gui::Point(150, 78), 0);
    EXPECT_EQ(probe->log, (std::vector<std::string>{"move 5,5", "down0 5,5", "move 10,8", "up0 10,8"}));

    probe->log.clear();
    shown.mouseEvent(3, 0, gui::Point(0, 0), 0);
    EXPECT_EQ(root->hovered(), nullptr);
    EXPECT_EQ(probe->log, std::vector<std::string>{"exited"});

    // Keys: the focus chain first, then the root's own operation.
    shown.contentControl->setFocusChild(probe);
    probe->log.clear();
    EXPECT_TRUE(shown.keyEvent(gui::KeyCharacter, 'a', 0));
    probe->takesKeys = false;
    // The probe sees the key and declines it, and the root has no use for it either, so the
    // showing side is told that the key is still free.
    EXPECT_FALSE(shown.keyEvent(gui::KeyCharacter, 'b', 0));
    EXPECT_EQ(probe->log, (std::vector<std::string>{"key 1 97", "key 1 98"}));
}

TEST_F(HostingObjectInput, WheelTakesOnlyPhaseOneAndPassesTheDeltasAndTheZoom) {
    for (int32_t phase : {0, 2, 3, -1}) {
        // The counter is read around each call, so the test fails if a phase is turned away only
        // after a lock was taken.
        const unsigned long long before = threadLockCount();
        EXPECT_FALSE(shown.wheelEvent(0, phase, gui::Point(145, 75), 0, gui::Point(0, 1), gui::Point(0, 30), 1.5f))
            << phase;
        EXPECT_EQ(threadLockCount(), before) << "phase " << phase << " takes no lock";
    }
    EXPECT_TRUE(probe->log.empty());

    EXPECT_TRUE(shown.wheelEvent(0, 1, gui::Point(145, 75), 0, gui::Point(0, 1), gui::Point(0, 30), 1.5f));
    ASSERT_FALSE(probe->log.empty());
    // The hosted root builds its own gesture: a begin, then the change.
    EXPECT_EQ(probe->log.back(), "scroll 0 1 5,5 0,1 0,30 " + std::to_string(1.5f));
}

TEST_F(HostingObjectInput, TouchGoesToTheMouseTargetAndCancelsAPendingSingleClick) {
    root->setMouseCapture(probe);
    // The hosted root's capture goes to the showing side as this interface.
    ASSERT_FALSE(kit.host.captures.empty());
    EXPECT_EQ(kit.host.captures.back(), &shown);
    root->armSingleClick(probe);
    // The click must really be pending first, or the null checked after the touch would prove
    // nothing.
    ASSERT_EQ(root->pendingSingleClickControl(), probe);
    gui::TouchEvent touch{0, 0, 1, 1, 0.25};
    shown.touchEvent(touch, gui::Point(150, 80));
    // The point (150, 80) less the content's (100, 50) and the probe's (40, 20) gives (10, 10).
    EXPECT_EQ(probe->log, std::vector<std::string>{"touch 0 10,10"});
    EXPECT_EQ(root->pendingSingleClickControl(), nullptr);
    root->setMouseCapture(nullptr);
    // Giving up the capture is reported too, as a null entry, so the showing side does not keep
    // sending input here.
    EXPECT_EQ(kit.host.captures.back(), nullptr);
}

TEST(HostingObjectInterface, SettersReachTheContentAndNotifyOnlyOnChange) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    HostingContentControl* content = shown.content();
    // Reading a missing name through operator[] inserts a zero, so a property that never notified
    // compares as 0.
    std::map<std::string, int32_t>& notified = kit.log->notified;

    shown.setInstanceColour(gui::Color(10, 20, 30, 255));
    shown.setInstanceColour(gui::Color(10, 20, 30, 255));
    // Only alpha differs from the colour before, and that already counts as a change: three calls,
    // two notifications.
    shown.setInstanceColour(gui::Color(10, 20, 30, 254));
    EXPECT_EQ(notified["instanceColour"], 2);
    EXPECT_EQ(content->instanceColour.value, gui::Color(10, 20, 30, 254));

    shown.setHeaderOpacity(0.25f);
    shown.setHeaderOpacity(0.25f);
    EXPECT_EQ(notified["headerOpacity"], 1);
    EXPECT_FLOAT_EQ(content->headerOpacity.value, 0.25f);

    shown.setContentInsets(gui::Rect(2, 3, 4, 5));
    // Here 2.0009 is 0.0009 away from the stored 2 and counts as equal, while 5.002 below is 0.002
    // away from 5 and notifies.
    shown.setContentInsets(gui::Rect(2.0009f, 3, 4, 5));
    EXPECT_EQ(notified["contentInsets"], 1) << "within 0.001";
    shown.setContentInsets(gui::Rect(2, 3, 4, 5.002f));
    EXPECT_EQ(notified["contentInsets"], 2);
    EXPECT_FLOAT_EQ(content->contentInsets.value.bottom, 5.002f);

    shown.setLayout(IGenericPluginInstanceInterface::LayoutClass3);
    shown.setLayout(IGenericPluginInstanceInterface::LayoutClass3);
    EXPECT_EQ(notified["instanceLayout"], 1);
    EXPECT_EQ(content->instanceLayout.value, IGenericPluginInstanceInterface::LayoutClass3);

    // The property already holds -1, so even the first call of this setter must stay silent.
    shown.setAuxiliaryValue(-1.0f);
    EXPECT_EQ(notified["auxiliaryValue"], 0) << "the initial value";
    shown.setAuxiliaryValue(3.0f);
    EXPECT_EQ(notified["auxiliaryValue"], 1);

    shown.setReferenceInstance(7);
    shown.setReferenceInstance(7);
    EXPECT_EQ(notified["referenceInstance"], 1);
    EXPECT_EQ(content->referenceInstance.value, 7);

    shown.setContentBounds(gui::Rect(30, 40, 130, 90));
    EXPECT_EQ(content->frameRect(), gui::Rect(30, 40, 130, 90));
    shown.setRootSize(640.0f, 480.0f);
    // The root itself lies at (0, 0); only its size comes from the showing side.
    EXPECT_EQ(shown.ui->rootControl()->frameRect(), gui::Rect(0, 0, 640, 480));
    shown.setFullScreen(true);
    EXPECT_TRUE(shown.ui->rootControl()->fullScreen.value);

    // The hooks pass their arguments through.
    auto* reference = reinterpret_cast<SpectrumSource*>(&kit);
    shown.setCollisionReference(reference, gui::Color(1, 0, 0, 0));
    shown.setCollisionReference(nullptr, gui::Color(0, 0, 0, 0));
    shown.setAnalyzerResolution(2048, 1.5, 4.5);
    shown.fileDropped(gui::Point(12, 34), "C:\\presets\\a.mkp");
    EXPECT_EQ(kit.log->calls,
              (std::vector<std::string>{"collision source 1", "collision none 0", "resolution 2048 1.500000 4.500000",
                                        "drop 12,34 C:\\presets\\a.mkp"}));
}

TEST(HostingObjectInterface, MenuActionsAreCopiedAndACountOfZeroEmptiesThem) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    struct NoCallback : ICallback {
        void callback(intptr_t) override {}
    } target;
    // The literals outlive the array, so the test is about copying the records and says nothing
    // about copying the strings.
    const char* const texts[] = {"Rename", "Remove"};
    {
        auto records = std::make_unique<InstanceMenuAction[]>(2);
        records[0] = InstanceMenuAction{texts[0], &target, 11, 0, 0};
        records[1] = InstanceMenuAction{texts[1], &target, 12, 0, 0};
        shown.setInstanceMenuActions(records.get(), 2);
        // The caller's array goes right after the call.
        std::memset(records.get(), 0xAB, 2 * sizeof(InstanceMenuAction));
    }
    ASSERT_EQ(shown.instanceMenuActions.size(), 2u);
    EXPECT_STREQ(shown.instanceMenuActions[1].text, "Remove");
    EXPECT_EQ(shown.instanceMenuActions[1].target, &target);
    EXPECT_EQ(shown.instanceMenuActions[1].context, 12);

    const InstanceMenuAction one{texts[0], &target, 5, 0, 0};
    // The pointer is valid in both calls, so the count alone decides. A negative count acts like
    // zero, and one action is set in between so that -3 has something to remove.
    shown.setInstanceMenuActions(&one, 0);
    EXPECT_TRUE(shown.instanceMenuActions.empty());
    shown.setInstanceMenuActions(&one, 1);
    shown.setInstanceMenuActions(&one, -3);
    EXPECT_TRUE(shown.instanceMenuActions.empty());
}

TEST(HostingObjectInterface, AfterTheFirstFrameFramesAndContentDrawingAllocateNothing) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    shown.setRootSize(200.0f, 100.0f);
    shown.setContentBounds(gui::Rect(0, 0, 120, 60));
    gui::DeviceBacking targetBacking;
    gui::Bitmap target(&targetBacking);
    target.setLogicalSize(200.0f, 100.0f);
    gui::Canvas showing(&target);
    showing.clip.assign(gui::Rect(0, 0, 200, 100));
    // One frame and one drawing come before the counting starts, so that whatever is set up on
    // first use is not counted.
    shown.frameUpdate();
    shown.draw(&showing, 0);
    // This leaves a dirty area for the first counted frame, so takeDirtyRect() has something to
    // hand over there.
    shown.contentControl->invalidate();

    testsupport::AllocationScope allocations;
    for (int32_t frame = 0; frame < 10; ++frame) {
        shown.frameUpdate();
        shown.takeDirtyRect();
        shown.draw(&showing, 0);
        shown.draw(&showing, 2);
    }
    // The count is read while the scope is still open and covers all ten rounds, so a single
    // allocation in any of them fails the test.
    EXPECT_EQ(allocations.count(), 0u);
}
