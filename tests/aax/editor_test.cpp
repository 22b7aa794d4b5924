// The AAX editor object without windows: connection to the instance, view
// size and display scale, modifier mapping, the host's automation clicks,
// resize requests and the view life cycle, on a view that only records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adapters/aax/aax_editor.h"
#include "aax_fixture.h"
#include "framework/generic_plugin.h"
#include "gui/control.h"
#include "gui/dpi.h"

using namespace aaxtest;

namespace {

// The monitors the editor sees, per test.
std::vector<float> gEditorTestMonitors;
// The result is the minimum of the list and the value the caller passed in, so the caller must
// start it high: {1.5, 1.0} ends at 1.0 only from a start of at least 1.0. With an empty list the
// argument stays untouched and false comes back.
bool editorTestMonitorScales(float& smallest) {
    if (gEditorTestMonitors.empty()) return false;
    for (float s : gEditorTestMonitors) smallest = std::min(smallest, s);
    return true;
}

// Parameter 12's control covers (100, 100)-(200, 150) of the view.
class RecordingViewEditor : public AaxPluginEditor {
public:
    // Replaces the monitor query with the test list, so the expected sizes do not depend on the
    // displays of the machine that runs the test.
    RecordingViewEditor() { monitorScales = &editorTestMonitorScales; }
    void attachView() override {
        // Closing first keeps the record balanced: a second attach without a close in between
        // still logs "detach" before "attach".
        detachView();
        events.push_back("attach");
        open = true;
    }
    void detachView() override {
        // attachView and the destructor call this without knowing whether a view is open; the
        // guard keeps such calls out of the record.
        if (!open) return;
        events.push_back("detach");
        open = false;
    }
    bool openViewScale(float& scale) const override {
        // A viewScale of 0, the default, counts as no answer even while the view is open. Tests
        // that leave it at 0 therefore still get their scale from the monitor list.
        if (!open || viewScale <= 0.0f) return false;
        scale = viewScale;
        return true;
    }
    int32_t parameterAtPosition(gui::Point p) override {
        // The right and bottom edges are outside: x = 199.9 hits parameter 12, x = 200 gives -1
        // for no parameter.
        return p.x >= 100.0f && p.x < 200.0f && p.y >= 100.0f && p.y < 150.0f ? 12 : -1;
    }

    std::vector<std::string> events;
    bool open = false;
    float viewScale = 0.0f;

protected:
    // Protected, so tests must let go through release() and cannot delete the editor. Inside a
    // destructor the call resolves to this class's own detachView, while events still exists.
    ~RecordingViewEditor() override { detachView(); }
};

// SetUp leaves the editor unconnected; each test that needs a plug-in calls initialize itself. The
// monitor list and the display override are globals, so they are reset both before and after a
// test.
class AaxEditor : public AaxInstanceTest {
protected:
    void SetUp() override {
        gEditorTestMonitors.clear();
        gui::displayScaleOverride = 0.0f;
        // Must come before pluginOf, which reads host->effect.
        makeInstance();
        // The stored size is shared with other test programs that run at the
        // same time: start from the default one.
        if (GenericPlugin* p = pluginOf()) p->storeInterfaceSize(950, 570);
        editor = new RecordingViewEditor;
    }
    void TearDown() override {
        // Empties the adjustments a test stored in the settings. This is skipped when the test has
        // already dropped the effect, because pluginOf then gives null.
        if (GenericPlugin* p = pluginOf()) p->settings->scalingAdjustments.assign(std::string());
        // A test that released the editor itself sets the pointer to null; releasing again here
        // would touch a destroyed object.
        if (editor) editor->release();
        gui::displayScaleOverride = 0.0f;
        gEditorTestMonitors.clear();
    }
    // Custom data block 0 hands out the plug-in object's address as 8 bytes, the size of a 64-bit
    // pointer. The caller gets no ownership, and null means no host, no effect or a refused block.
    GenericPlugin* pluginOf() {
        GenericPlugin* p = nullptr;
        uint32_t written = 0;
        return host && host->effect && host->effect->GetCustomData(0, 8, &p, written) == kAaxSuccess ? p : nullptr;
    }
    // The size is returned whatever the result code, so a caller expecting an error can also check
    // what the failed call left in it.
    AaxPoint viewSize(AaxResult expected = kAaxSuccess) {
        AaxPoint size;
        EXPECT_EQ(editor->GetViewSize(size), expected);
        return size;
    }

    RecordingViewEditor* editor = nullptr;
    TestViewContainer container;
};

} // namespace

TEST_F(AaxEditor, ConnectFindsThePluginThroughCustomDataBlockZeroAndKeepsNoneOnFailure) {
    EXPECT_EQ(viewSize(kAaxErrorUnimplemented).horizontal, 0.0f);
    ASSERT_EQ(editor->initialize(host->effect), kAaxSuccess);
    // Without this check the next comparison would also pass with null on both sides.
    ASSERT_NE(pluginOf(), nullptr);
    EXPECT_EQ(editor->plugin, pluginOf());

    // An instance the host made but never initialised has no plug-in object:
    // its block 0 fails and the editor forgets the earlier one.
    IAaxEffectParameters* bare = reinterpret_cast<AaxCreateEffectParameters>(procedures.createEffect)();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(editor->initialize(bare), kAaxErrorUnimplemented);
    EXPECT_EQ(editor->plugin, nullptr);
    viewSize(kAaxErrorUnimplemented);
    // The test created this object directly, outside the fixture's host, so it must give the
    // reference back itself.
    bare->release();
    // No object at all has its own error code, distinct from an object that holds no plug-in.
    EXPECT_EQ(editor->initialize(nullptr), kAaxErrorNullObject);
}

TEST_F(AaxEditor, ViewSizeFollowsMonitorsOverrideAdjustmentsAndTheOpenView) {
    ASSERT_EQ(editor->initialize(host->effect), kAaxSuccess);
    GenericPlugin* plugin = pluginOf();
    // The expected sizes below are multiples of 950 by 570, so a different stored size has to stop
    // the test here.
    ASSERT_EQ(plugin->interfaceWidth(), 950);
    ASSERT_EQ(plugin->interfaceHeight(), 570);
    struct Case {
        std::vector<float> monitors;
        // A legal member name: override is special only after a member function's declarator.
        float override;
        const char* adjustments;
        float width, height;
    };
    // Each size is 950 by 570 times the final scale, which moves in quarter steps. A monitor at
    // 1.3 becomes 1.25, so 950 * 1.25 = 1187.5; an override of 2.3 becomes 2.25, giving 2137.5. In
    // the last case 200:300 turns 2.0 into 3.0 and the F entry is ignored. An override of 0 means
    // none.
    const Case cases[] = {
        {{1.5f, 1.0f}, 0.0f, "", 950.0f, 570.0f},             // the smallest monitor
        {{}, 0.0f, "", 950.0f, 570.0f},                       // no monitors: 1.0
        {{1.5f}, 0.0f, "", 1425.0f, 855.0f},                  // one 150 % monitor
        {{1.5f}, 0.0f, "150:200", 1900.0f, 1140.0f},          // step 2 mapped to step 4
        {{1.3f}, 0.0f, "", 1187.5f, 712.5f},                  // quantised to 1.25
        {{1.0f}, 2.3f, "", 2137.5f, 1282.5f},                 // the override, quantised
        {{1.0f}, 2.0f, "200:300,F200:100", 2850.0f, 1710.0f}, // the window table only
    };
    for (const Case& c : cases) {
        gEditorTestMonitors = c.monitors;
        gui::displayScaleOverride = c.override;
        plugin->settings->scalingAdjustments.assign(std::string(c.adjustments));
        const AaxPoint size = viewSize();
        // Exact comparison works because multiples of a quarter, and these products, have exact
        // float values.
        EXPECT_EQ(size.horizontal, c.width) << c.adjustments << " " << c.override;
        EXPECT_EQ(size.vertical, c.height) << c.adjustments << " " << c.override;
    }

    // An open view converts with its own scale, whatever the monitors say.
    gEditorTestMonitors = {1.0f};
    gui::displayScaleOverride = 0.0f;
    // The other sources would give different widths, 950 from the monitor alone and 2850 with this
    // adjustment, so 1662.5 can come only from the view's 1.75.
    plugin->settings->scalingAdjustments.assign(std::string("100:300"));
    editor->viewScale = 1.75f;
    ASSERT_EQ(editor->setViewContainer(&container), kAaxSuccess);
    EXPECT_EQ(viewSize().horizontal, 950.0f * 1.75f);
    EXPECT_FLOAT_EQ(aaxDisplayScale(*editor), 1.75f);
}

TEST_F(AaxEditor, ModifierTablesBetweenHostAndToolkit) {
    struct ToHost {
        int32_t flags;
        uint32_t bits;
    };
    // Flags without a host counterpart, such as the left button, give 0. The mask 0x187 must give
    // 15 = 1 + 2 + 4 + 8, so its further bits add nothing.
    const ToHost toHost[] = {{gui::ModShift, 1},  {gui::ModSecondaryClick, 2}, {gui::ModAlt, 4},
                             {gui::ModCtrl, 8},   {gui::ModLeftButton, 0},     {0x187, 15},
                             {gui::ModWindows, 0}};
    for (const ToHost& c : toHost) EXPECT_EQ(aaxHostModifiers(c.flags), c.bits) << c.flags;

    struct FromHost {
        uint32_t flags, host, result;
    };
    // From the host only Option and Control are carried over; Shift and Command add nothing. Flags
    // already set stay, so ModCtrl with host bits 15 gains ModAlt and ModSecondaryClick but no
    // ModShift.
    const FromHost fromHost[] = {
        {0, kAaxModifierOption, gui::ModAlt},
        {0, kAaxModifierControl, gui::ModSecondaryClick},
        {0, kAaxModifierShift | kAaxModifierCommand, 0},
        {gui::ModShift | gui::ModCtrl, 0, gui::ModShift | gui::ModCtrl}, // nothing is removed
        {gui::ModCtrl, 15, gui::ModCtrl | gui::ModAlt | gui::ModSecondaryClick},
    };
    for (const FromHost& c : fromHost) EXPECT_EQ(aaxAdjustedModifiers(c.flags, c.host), c.result) << c.host;
}

TEST_F(AaxEditor, OnlyControlPlusCommandClicksOnAParameterAskTheHost) {
    ASSERT_EQ(editor->initialize(host->effect), kAaxSuccess);
    ASSERT_EQ(editor->setViewContainer(&container), kAaxSuccess);
    const gui::Point onParameter(150.0f, 120.0f), background(20.0f, 20.0f);
    // In host bits this is 8 + 2 = 10, and ModAlt adds 4 to make 14.
    const int32_t hostClick = gui::ModCtrl | gui::ModSecondaryClick;
    struct Case {
        gui::Point p;
        int32_t flags;
        AaxResult answer;
        bool goesOn;
        uint32_t askedBits; // 0: the host is not asked
    };
    // When the host answers success it has taken the click and the hook returns false; with
    // another answer, here 1, the click goes on to the control. Shift rules the question out even
    // with both keys held.
    const Case cases[] = {
        {onParameter, hostClick, kAaxSuccess, false, 10},
        {onParameter, hostClick, 1, true, 10},
        {onParameter, hostClick | gui::ModAlt, kAaxSuccess, false, 14},
        {onParameter, hostClick | gui::ModShift, kAaxSuccess, true, 0},
        {onParameter, gui::ModCtrl, kAaxSuccess, true, 0},
        {onParameter, gui::ModSecondaryClick, kAaxSuccess, true, 0},
        {onParameter, gui::ModCtrl | gui::ModAlt, kAaxSuccess, true, 0},
        {background, hostClick, kAaxSuccess, true, 0},
    };
    for (const Case& c : cases) {
        // The container is shared by the cases, so clicks left from an earlier one would spoil the
        // check that the host was not asked.
        container.mouseDowns.clear();
        container.mouseDownAnswer = c.answer;
        // The left button has no host bit, so adding it leaves the expected 10 and 14 unchanged.
        EXPECT_EQ(editor->mouseHook(0, c.p, c.flags | gui::ModLeftButton), c.goesOn) << c.flags;
        if (c.askedBits == 0) {
            EXPECT_TRUE(container.mouseDowns.empty()) << c.flags;
        } else {
            ASSERT_EQ(container.mouseDowns.size(), 1u) << c.flags;
            EXPECT_EQ(container.mouseDowns[0].first, "12");
            EXPECT_EQ(container.mouseDowns[0].second, c.askedBits);
        }
    }
}

TEST_F(AaxEditor, ResizeRequestsAskTheHostForHostPixels) {
    ASSERT_EQ(editor->initialize(host->effect), kAaxSuccess);
    EXPECT_FALSE(editor->interfaceResizeRequest(1000, 600)); // no container
    // The recording view has no scale of its own here, so 1.5 applies and 1000 by 600 becomes 1500
    // by 900.
    gEditorTestMonitors = {1.5f};
    ASSERT_EQ(editor->setViewContainer(&container), kAaxSuccess);
    EXPECT_TRUE(editor->interfaceResizeRequest(1000, 600));
    ASSERT_EQ(container.sizes.size(), 1u);
    EXPECT_EQ(container.sizes[0].vertical, 900.0f);
    EXPECT_EQ(container.sizes[0].horizontal, 1500.0f);
    // A refusal makes the request return false, but the host has still been asked: the second
    // entry holds 400 * 1.5 = 600.
    container.sizeAnswer = kAaxErrorUnimplemented;
    EXPECT_FALSE(editor->interfaceResizeRequest(800, 400));
    ASSERT_EQ(container.sizes.size(), 2u);
    EXPECT_EQ(container.sizes[1].vertical, 600.0f);
}

TEST_F(AaxEditor, ContainersOpenAndCloseOneViewAtATime) {
    ASSERT_EQ(editor->initialize(host->effect), kAaxSuccess);
    TestViewContainer second;
    editor->setViewContainer(&container);
    editor->setViewContainer(&second);
    EXPECT_EQ(editor->viewContainer, &second);
    editor->setViewContainer(nullptr);
    EXPECT_EQ(editor->viewContainer, nullptr);
    editor->setViewContainer(&container);
    editor->uninitialize();
    // The three pairs come from the first container, its replacement by the second, and the
    // reopening after null; uninitialize supplies the last detach.
    EXPECT_EQ(editor->events, (std::vector<std::string>{"attach", "detach", "attach", "detach", "attach", "detach"}));
    EXPECT_EQ(editor->plugin, nullptr);
    EXPECT_EQ(editor->effect, nullptr);
}

TEST_F(AaxEditor, TheInstanceOutlivesAnEditorTheHostReleasesLast) {
    ASSERT_EQ(editor->initialize(host->effect), kAaxSuccess);
    editor->setViewContainer(&container);
    // The host lets go of the effect-parameters object first.
    host->effect->release();
    // pluginOf and TearDown test this pointer, so it must not keep pointing at an object whose
    // reference has been given back.
    host->effect = nullptr;
    // The plug-in object is still there for the open view.
    const AaxPoint size = viewSize();
    EXPECT_EQ(size.horizontal, 950.0f);
    EXPECT_EQ(editor->plugin->interfaceWidth(), 950);
    // The editor's last release closes the view, then the instance goes.
    editor->release();
    // Tells TearDown that the reference is already gone.
    editor = nullptr;
}
