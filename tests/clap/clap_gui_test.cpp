// The editor's host side without a window: the "clap.gui" table over an
// editor whose window is a recording stand-in, with the monitors and the
// display-scale override injected. The toolkit's device backing chooses the
// scales, as in the real window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapters/clap/clap_gui.h"
#include "clap_test_support.h"
#include "gui/device_backing.h"

namespace {

// What the stand-in windows did, in order, across the editors of a test.
struct GuiFakeLog {
    // Calls are appended in the order they happen, with sizes and scales written into the text, so
    // a test can compare a whole sequence. Opening a window adds no entry; liveWindows shows that
    // instead.
    std::vector<std::string> calls;
    // Raised by the window's constructor and lowered by its destructor, so 0 at the end means that
    // no window was left behind.
    int32_t liveWindows = 0;
    // The scale an open window reports. Before there is a window, monitorScale, the host's scale
    // or the override decides instead.
    float backingScale = 1.0f;
    bool throwOnOpen = false;
    // The plug-in's logical size when the last window opened.
    int32_t openedWidth = 0, openedHeight = 0;
    // Whether the plug-in object still existed when the window went.
    bool pluginAliveAtDelete = false;
    // 0 stands for no override; a test sets a real scale to switch it on.
    float overrideScale = 0.0f;
    float monitorScale = 1.0f;
};
// Global because the three services and the editor factory are plain functions with no object to
// carry the log. It has to point at a log before an editor is used and until its last window is
// deleted, since the window's destructor writes through it.
GuiFakeLog* guiFakeLog = nullptr;

class GuiFakeWindow : public ClapEditorWindow {
public:
    explicit GuiFakeWindow(ClapPluginAdapter* a) : adapter(a) { ++guiFakeLog->liveWindows; }
    ~GuiFakeWindow() override {
        guiFakeLog->calls.push_back("delete");
        // Reads the adapter while the window is being destroyed, so the adapter must still exist
        // then. The flag records whether the plug-in object did as well.
        guiFakeLog->pluginAliveAtDelete = adapter->plugin != nullptr;
        --guiFakeLog->liveWindows;
    }
    float backingScale() override { return guiFakeLog->backingScale; }
    void setHostScale(float s) override { guiFakeLog->calls.push_back("hostScale " + std::to_string(s)); }
    void setLogicalSize(int32_t w, int32_t h) override {
        guiFakeLog->calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void reparent(void*) override { guiFakeLog->calls.push_back("reparent"); }
    void setVisible(bool v) override { guiFakeLog->calls.push_back(v ? "show" : "hide"); }
    void storeInterfaceState() override { guiFakeLog->calls.push_back("store"); }
    void shutDown() override { guiFakeLog->calls.push_back("shutDown"); }
    ClapPluginAdapter* adapter;
};

float guiFakeOverride() { return guiFakeLog->overrideScale; }
float guiFakeMonitors() { return guiFakeLog->monitorScale; }
// Uses the toolkit's real rule on a fresh object each time, so no adjustment carries over from an
// earlier call. With "200:225" a system scale of 2.0 comes out as 2.25.
float guiFakeBacking(float system, const std::string& adjustments) {
    gui::DeviceBacking backing;
    backing.parseOverrides(adjustments);
    backing.setSystemScale(system);
    return backing.scale();
}

class GuiFakeEditor : public ClapPluginEditor {
public:
    explicit GuiFakeEditor(ClapPluginAdapter* a)
        : ClapPluginEditor(a, ClapEditorServices{guiFakeOverride, guiFakeMonitors, guiFakeBacking}) {}

protected:
    // Notes the plug-in's logical size at the moment of opening, which shows whether a size set
    // earlier arrived in time. When throwOnOpen is set the window already exists, so unwinding
    // destroys it through the unique_ptr: "delete" is logged and liveWindows falls back.
    std::unique_ptr<ClapEditorWindow> openWindow(void*) override {
        auto window = std::make_unique<GuiFakeWindow>(adapter);
        guiFakeLog->openedWidth = adapter->plugin->interfaceWidth();
        guiFakeLog->openedHeight = adapter->plugin->interfaceHeight();
        // Thrown after part of the window was built, as a missing image does.
        if (guiFakeLog->throwOnOpen) throw std::runtime_error("an image is missing");
        return window;
    }
};

ClapPluginEditor* guiFakeFactory(ClapPluginAdapter* a) { return new GuiFakeEditor(a); }

// One instance whose editor is the stand-in, with a host offering the gui
// and context-menu extensions unless told otherwise.
struct GuiFixture {
    // Installs the log and swaps the global editor factory before any test asks for an editor. The
    // size 950x570 stored here is the base of the sizes expected in the tests: at scale 2.0 it is
    // 1900x1140.
    explicit GuiFixture(const claphost::HostOptions& options = {}) : instance(options) {
        guiFakeLog = &log;
        saved = clapEditorFactory;
        clapEditorFactory = guiFakeFactory;
        gui = static_cast<const clap_plugin_gui_t*>(p()->get_extension(p(), CLAP_EXT_GUI));
        // The stored size and adjustments of earlier tests do not count.
        adapter().plugin->storeInterfaceSize(950, 570);
        adapter().plugin->settings->scalingAdjustments.assign(std::string());
    }
    ~GuiFixture() {
        // The editor has to close while guiFakeLog is still set. Left open, it would close when
        // the instance member goes, after this body has nulled the pointer, and the window's
        // destructor would write through null. A destroy with no editor open does nothing, so
        // tests may already have closed it.
        if (gui) gui->destroy(p());
        clapEditorFactory = saved;
        guiFakeLog = nullptr;
    }
    const clap_plugin_t* p() const { return instance.p(); }
    ClapPluginAdapter& adapter() const { return instance.adapter(); }
    bool create() { return gui->create(p(), "win32", false); }
    bool parent() {
        // The address of a local is enough as a handle: the fake editor and window never look at
        // it, but a null handle would be refused.
        int dummy = 0;
        clap_window_t w{};
        w.api = "win32";
        w.win32 = &dummy;
        return gui->set_parent(p(), &w);
    }
    std::pair<uint32_t, uint32_t> size() {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->get_size(p(), &w, &h));
        return {w, h};
    }

    // Member order matters. The entry is initialised before the instance creates its plug-in, and
    // since members are destroyed in reverse, both the entry and the log outlive the instance.
    claptest::EntryScope entry;
    GuiFakeLog log;
    claptest::Instance instance;
    ClapEditorFactory saved = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
};

TEST(ClapGuiTable, HostScaleStepsAndTheirAnswers) {
    GuiFixture f;
    ASSERT_NE(f.gui, nullptr);
    ASSERT_TRUE(f.create());
    // A host scale is stored as one of a set of steps, and the answer says whether the request was
    // close enough to that step. 1.245 is 0.005 away from 1.25 and is granted; 1.21 is stored as
    // 1.25 too but answered false. The step is not simply the nearest quarter: 1.61 goes up to
    // 1.75 although 1.5 is closer, and 2.7 goes to 3.0, not 2.75.
    const struct {
        double requested;
        float stored;
        bool answer;
    } steps[] = {{1.0, 1.0f, true},    {1.21, 1.25f, false}, {1.3, 1.25f, false}, {1.5, 1.5f, true},
                 {1.61, 1.75f, false}, {2.0, 2.0f, true},    {2.3, 2.25f, false}, {2.45, 2.5f, false},
                 {2.7, 3.0f, false},   {1.245, 1.25f, true}, {1.755, 1.75f, true}};
    for (const auto& s : steps) {
        EXPECT_EQ(f.gui->set_scale(f.p(), s.requested), s.answer) << s.requested;
        // An exact comparison works because every step is a multiple of a quarter, which a float
        // holds without rounding.
        EXPECT_EQ(f.adapter().editor->hostScale, s.stored) << s.requested;
    }
    // Not a scale at all: refused, and the last one stays.
    for (double bad : {std::nan(""), 0.0, -2.0, std::numeric_limits<double>::infinity()}) {
        // NaN compares false with everything, so a check like "scale <= 0" alone would let it
        // through.
        EXPECT_FALSE(f.gui->set_scale(f.p(), bad)) << bad;
        // 1.75 is what the last step of the table, 1.755, left behind.
        EXPECT_EQ(f.adapter().editor->hostScale, 1.75f) << bad;
    }
    // The display-scale override wins over every host scale.
    f.log.overrideScale = 1.25f;
    EXPECT_FALSE(f.gui->set_scale(f.p(), 2.0));
    EXPECT_EQ(f.adapter().editor->hostScale, 1.75f);
    // 950 x 1.25 = 1187.5 and 570 x 1.25 = 712.5; the fractions are dropped, not rounded.
    EXPECT_EQ(f.size(), std::make_pair(1187u, 712u));
}

TEST(ClapGuiTable, SizesBeforeTheWindowFollowHostScaleAdjustmentsAndMonitors) {
    GuiFixture f;
    ASSERT_TRUE(f.create());
    // Without a host scale the smallest monitor decides.
    f.log.monitorScale = 1.5f;
    // 950 x 1.5 = 1425 and 570 x 1.5 = 855.
    EXPECT_EQ(f.size(), std::make_pair(1425u, 855u));
    ASSERT_TRUE(f.gui->set_scale(f.p(), 2.0));
    // The monitors still say 1.5, but once the host has given a scale, that one counts.
    EXPECT_EQ(f.size(), std::make_pair(1900u, 1140u));
    f.adapter().plugin->settings->scalingAdjustments.assign("200:225");
    // The adjustment turns 200 percent into 225: 950 x 2.25 = 2137.5 and 570 x 2.25 = 1282.5, both
    // cut to whole pixels.
    EXPECT_EQ(f.size(), std::make_pair(2137u, 1282u));
}

TEST(ClapGuiTable, AdjustSizeKeepsAFittingSizeAndGrowsASmallOne) {
    GuiFixture f;
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.gui->set_scale(f.p(), 2.0));
    // At scale 2.0 the logical limits of 760x335 and 16000x12000 become 1520x670 and 32000x24000.
    // A size that is no whole number of logical pixels shrinks: 1901 / 2 is cut to 950, which
    // gives 1900 again. The answer is true only when the size comes back unchanged.
    const struct {
        uint32_t w, h;
        bool fits;
        uint32_t outW, outH;
    } cases[] = {{1900, 1140, true, 1900, 1140},
                 {1000, 200, false, 1520, 670},
                 {1901, 1141, false, 1900, 1140},
                 {100000, 100000, false, 32000, 24000}};
    for (const auto& c : cases) {
        uint32_t w = c.w, h = c.h;
        EXPECT_EQ(f.gui->adjust_size(f.p(), &w, &h), c.fits) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
    }
    uint32_t w = 0;
    EXPECT_FALSE(f.gui->adjust_size(f.p(), &w, nullptr));
    EXPECT_FALSE(f.gui->adjust_size(f.p(), nullptr, &w));
}

TEST(ClapGuiTable, SetSizeBeforeTheWindowIsWhereItOpensAndIsLimited) {
    GuiFixture f;
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.gui->set_scale(f.p(), 1.25));
    // With no window yet, the size goes to the plug-in in logical pixels: 1250 / 1.25 = 1000 and
    // 750 / 1.25 = 600.
    EXPECT_TRUE(f.gui->set_size(f.p(), 1250, 750));
    EXPECT_EQ(f.adapter().plugin->interfaceWidth(), 1000);
    EXPECT_EQ(f.adapter().plugin->interfaceHeight(), 600);
    // A size out of range is not refused. It is answered true and pulled to the nearest limit,
    // here the smallest size.
    EXPECT_TRUE(f.gui->set_size(f.p(), 0, 0));
    EXPECT_EQ(f.adapter().plugin->interfaceWidth(), 760);
    EXPECT_EQ(f.adapter().plugin->interfaceHeight(), 335);
    EXPECT_TRUE(f.gui->set_size(f.p(), 100000, 100000));
    EXPECT_EQ(f.adapter().plugin->interfaceWidth(), 16000);
    EXPECT_EQ(f.adapter().plugin->interfaceHeight(), 12000);
    // Puts a usable size back after the maximum, so that the window opened next can be seen to
    // take it.
    EXPECT_TRUE(f.gui->set_size(f.p(), 1250, 750));
    ASSERT_TRUE(f.parent());
    EXPECT_EQ(f.log.openedWidth, 1000);
    EXPECT_EQ(f.log.openedHeight, 600);

    // With a window the root control takes the size, within the same limits.
    f.log.backingScale = 2.0f;
    f.log.calls.clear();
    // The open window's scale of 2.0 divides now, not the host's 1.25: 2000x1000 becomes 1000x500,
    // where 1.25 would give 1600x800.
    EXPECT_TRUE(f.gui->set_size(f.p(), 2000, 1000));
    EXPECT_TRUE(f.gui->set_size(f.p(), 0, 0));
    EXPECT_TRUE(f.gui->set_size(f.p(), 100000, 100000));
    EXPECT_EQ(f.log.calls, (std::vector<std::string>{"size 1000x500", "size 760x335", "size 16000x12000"}));
}

TEST(ClapGuiTable, ApiChoiceShowHideAndBadPointers) {
    GuiFixture f;
    EXPECT_TRUE(f.gui->is_api_supported(f.p(), "win32", false));
    EXPECT_FALSE(f.gui->is_api_supported(f.p(), "win32", true));
    for (const char* api : {"x11", "cocoa", "wayland", "WIN32", ""})
        EXPECT_FALSE(f.gui->is_api_supported(f.p(), api, false));
    EXPECT_FALSE(f.gui->is_api_supported(f.p(), nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(f.gui->get_preferred_api(f.p(), &api, &floating));
    EXPECT_STREQ(api, "win32");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(f.gui->get_preferred_api(f.p(), nullptr, &floating));
    EXPECT_FALSE(f.gui->get_preferred_api(f.p(), &api, nullptr));
    // A refused create leaves no editor behind, so the valid create below still counts as the
    // first.
    EXPECT_FALSE(f.gui->create(f.p(), "x11", false));
    EXPECT_FALSE(f.gui->create(f.p(), "win32", true));

    ASSERT_TRUE(f.create());
    EXPECT_FALSE(f.create()) << "a second create";
    EXPECT_TRUE(f.gui->can_resize(f.p()));
    clap_gui_resize_hints_t hints{};
    // Resizing is allowed, yet no hints are given; a host has to go by adjust_size.
    EXPECT_FALSE(f.gui->get_resize_hints(f.p(), &hints));
    // There is an editor but no window, so nothing can be shown or hidden yet.
    EXPECT_FALSE(f.gui->show(f.p()));
    EXPECT_FALSE(f.gui->hide(f.p()));
    uint32_t w = 0;
    EXPECT_FALSE(f.gui->get_size(f.p(), &w, nullptr));
    EXPECT_FALSE(f.gui->get_size(f.p(), nullptr, &w));
    EXPECT_FALSE(f.gui->set_parent(f.p(), nullptr));
    int handle = 0;
    clap_window_t x11{};
    // The handle is valid here, so the api name alone is the reason for the refusal; noHandle
    // below tests the reverse.
    x11.api = "x11";
    x11.win32 = &handle;
    EXPECT_FALSE(f.gui->set_parent(f.p(), &x11));
    clap_window_t noHandle{};
    noHandle.api = "win32";
    EXPECT_FALSE(f.gui->set_parent(f.p(), &noHandle));
    EXPECT_EQ(f.log.liveWindows, 0);

    ASSERT_TRUE(f.parent());
    EXPECT_TRUE(f.gui->show(f.p()));
    EXPECT_TRUE(f.gui->hide(f.p()));
    // A second parent moves the same window.
    ASSERT_TRUE(f.parent());
    EXPECT_EQ(f.log.liveWindows, 1);
    // Neither "store", "shutDown" nor "delete" appears, so the second set_parent kept the window
    // instead of closing it and opening another.
    EXPECT_EQ(f.log.calls, (std::vector<std::string>{"show", "hide", "reparent"}));
    // In CLAP this call serves floating windows, which this editor does not offer.
    EXPECT_FALSE(f.gui->set_transient(f.p(), &x11));
}

TEST(ClapGuiTable, CallsBeforeCreateOrAfterDestroyAreRefused) {
    GuiFixture f;
    // The same refusals are checked twice: on a fresh instance, and then after an editor has come
    // and gone, where leftover state could make a call succeed.
    for (int round = 0; round < 2; ++round) {
        uint32_t w = 10, h = 20;
        EXPECT_FALSE(f.gui->set_scale(f.p(), 1.5));
        EXPECT_FALSE(f.gui->get_size(f.p(), &w, &h));
        EXPECT_FALSE(f.gui->adjust_size(f.p(), &w, &h));
        // A refused call leaves the host's variables as they were.
        EXPECT_EQ(w, 10u);
        EXPECT_EQ(h, 20u);
        EXPECT_FALSE(f.gui->set_size(f.p(), 100, 100));
        EXPECT_FALSE(f.gui->can_resize(f.p()));
        EXPECT_FALSE(f.parent());
        EXPECT_FALSE(f.gui->show(f.p()));
        EXPECT_FALSE(f.gui->hide(f.p()));
        f.gui->suggest_title(f.p(), "title");
        // A destroy without a create must do nothing.
        f.gui->destroy(f.p());
        EXPECT_EQ(f.log.liveWindows, 0);
        // The second round runs after a whole create..destroy.
        ASSERT_TRUE(f.create());
        ASSERT_TRUE(f.parent());
        f.gui->destroy(f.p());
        EXPECT_EQ(f.adapter().editor, nullptr);
    }
}

TEST(ClapGuiTable, ClosingStoresTheViewStateThenStopsDrawingThenDeletes) {
    {
        GuiFixture f;
        ASSERT_TRUE(f.create());
        ASSERT_TRUE(f.parent());
        f.gui->destroy(f.p());
        EXPECT_EQ(f.log.calls, (std::vector<std::string>{"store", "shutDown", "delete"}));
        EXPECT_EQ(f.log.liveWindows, 0);
    }
    // A host that destroys the instance with its editor open: the editor
    // closes the same way while the plug-in object still exists.
    GuiFakeLog log;
    claptest::EntryScope entry;
    // Set up by hand because GuiFixture's destructor closes the editor itself, which would hide
    // the case tested here.
    guiFakeLog = &log;
    const ClapEditorFactory saved = clapEditorFactory;
    clapEditorFactory = guiFakeFactory;
    {
        // Goes at the end of this block with its window still open, while the log and the fake
        // factory are in place.
        claptest::Instance i;
        const auto* gui = static_cast<const clap_plugin_gui_t*>(i.p()->get_extension(i.p(), CLAP_EXT_GUI));
        ASSERT_TRUE(gui->create(i.p(), "win32", false));
        int handle = 0;
        clap_window_t w{};
        w.api = "win32";
        w.win32 = &handle;
        ASSERT_TRUE(gui->set_parent(i.p(), &w));
    }
    clapEditorFactory = saved;
    guiFakeLog = nullptr;
    EXPECT_EQ(log.calls, (std::vector<std::string>{"store", "shutDown", "delete"}));
    EXPECT_TRUE(log.pluginAliveAtDelete);
    EXPECT_EQ(log.liveWindows, 0);
}

TEST(ClapGuiTable, AnInterfaceThatFailsToBuildAnswersFalseAndLeavesNothing) {
    GuiFixture f;
    ASSERT_TRUE(f.create());
    f.log.throwOnOpen = true;
    // The exception from openWindow must end inside the plug-in, since a host calling through a C
    // table cannot catch it. set_parent answers false instead.
    EXPECT_FALSE(f.parent());
    EXPECT_EQ(f.log.liveWindows, 0);
    EXPECT_FALSE(f.gui->show(f.p()));
    // The editor stays usable: the next attempt opens.
    f.log.throwOnOpen = false;
    // No second create is needed; the editor from the first one is still there.
    EXPECT_TRUE(f.parent());
    EXPECT_EQ(f.log.liveWindows, 1);
}

TEST(ClapGuiEditor, ContextMenuGoesToTheHostAtPhysicalCoordinates) {
    // A menu appears only if the host offers the extension and also says it can pop one up; either
    // one alone gives none.
    const struct {
        bool offered, canPopup;
        size_t popups;
    } hosts[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const auto& h : hosts) {
        claphost::HostOptions options;
        options.contextMenu = h.offered;
        GuiFixture f(options);
        f.instance.host.canPopupAnswer = h.canPopup;
        ASSERT_TRUE(f.create());
        ASSERT_TRUE(f.parent());
        f.log.backingScale = 1.5f;
        f.adapter().editor->showParameterContextMenu(12, gui::Point(10.4f, 20.6f));
        ASSERT_EQ(f.instance.host.popups.size(), h.popups);
        // Without this, popups[0] would read from an empty vector.
        if (h.popups == 0) continue;
        const auto& popup = f.instance.host.popups[0];
        EXPECT_EQ(popup.kind, 1u);
        EXPECT_EQ(popup.id, 12u);
        EXPECT_EQ(popup.screen, 0);
        // 10.4 x 1.5 = 15.6 and 20.6 x 1.5 = 30.9 arrive as 15 and 30; rounding would give 16 and
        // 31.
        EXPECT_EQ(popup.x, 15);
        EXPECT_EQ(popup.y, 30);
    }
}

TEST(ClapGuiEditor, ResizeRequestsGoToTheHostInPhysicalPixels) {
    for (bool accept : {true, false}) {
        GuiFixture f;
        f.instance.host.resizeAnswer = accept;
        ASSERT_TRUE(f.create());
        EXPECT_FALSE(f.adapter().editor->requestResize(1000, 600)) << "no interface yet";
        ASSERT_TRUE(f.parent());
        f.log.backingScale = 1.25f;
        EXPECT_EQ(f.adapter().editor->requestResize(1000, 600), accept);
        // Exactly one request: the call made before the window existed never reached the host. The
        // size is scaled by the window, 1000 x 1.25 = 1250 and 600 x 1.25 = 750.
        ASSERT_EQ(f.instance.host.resizeRequests.size(), 1u);
        EXPECT_EQ(f.instance.host.resizeRequests[0], std::make_pair(1250u, 750u));
    }
    claphost::HostOptions noGui;
    noGui.gui = false;
    GuiFixture f(noGui);
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.parent());
    EXPECT_FALSE(f.adapter().editor->requestResize(1000, 600));
    EXPECT_TRUE(f.instance.host.resizeRequests.empty());
}

TEST(ClapGuiDpiHandover, ThreadsAttachingWithin200MsGetTheRecordedContext) {
    DpiContextHandover record;
    int context = 0;
    // An empty record gives null even at time 0, where the distance from a zero start would look
    // like no time at all.
    EXPECT_EQ(record.contextFor(0), nullptr);
    EXPECT_EQ(record.contextFor(100), nullptr) << "nothing recorded";
    record.record(&context, 5000);
    EXPECT_EQ(record.contextFor(5000), &context);
    EXPECT_EQ(record.contextFor(5199), &context);
    // The limit is exclusive: 199 ms after the record still counts, 200 ms does not.
    EXPECT_EQ(record.contextFor(5200), nullptr);
    EXPECT_EQ(record.contextFor(4999), nullptr) << "a clock before the switch is far away, unsigned";
    // The millisecond clock wraps around.
    record.record(&context, 0xFFFFFFF0u);
    // Unsigned subtraction carries across the wrap: 0x50 - 0xFFFFFFF0 is 0x60, or 96 ms. For 0xB8
    // it is 0xC8, exactly 200 ms, and so too late.
    EXPECT_EQ(record.contextFor(0x50u), &context);
    EXPECT_EQ(record.contextFor(0xB8u), nullptr);
}

} // namespace
