// The editor frame over the kit: a test product editor (the frame with its
// hooks counted) bound to a few knobs, a host editor that records what the
// frame asks of it, scripted popup menus, dialogs and message boxes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface_fixture.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "widgets/kit_fakes.h"

namespace pluginuitest {

// The host editor side of the frame.
class RecordingHostEditor : public GenericPluginInterface::InterfaceListener {
public:
    struct ContextMenu {
        int32_t index;
        gui::Point point;
    };

    void showParameterContextMenu(int32_t index, gui::Point p) override { contextMenus.push_back({index, p}); }
    bool requestResize(int32_t width, int32_t height) override {
        resizeRequests.push_back(gui::Point(float(width), float(height)));
        return acceptResize;
    }

    std::vector<ContextMenu> contextMenus;
    std::vector<gui::Point> resizeRequests;
    bool acceptResize = true;
};

// A preset browser that records what the frame asks of it.
class RecordingBrowser : public AbstractPresetBrowser {
public:
    explicit RecordingBrowser(bool* deleted = nullptr) : deletedFlag(deleted) {}
    ~RecordingBrowser() override {
        if (deletedFlag) *deletedFlag = true;
    }
    gui::Control* saveAsAnchor() override { return anchor; }
    void show() override { ++shows; }
    void setOrigin(gui::BasicPoint<float> p) override { origins.push_back(p); }
    void setOptionsMenu(gui::Menu* menu) override { optionsMenu = menu; }
    void fitHeight() override { ++fits; }

    bool* deletedFlag;
    gui::Control* anchor = nullptr; // not owned
    int32_t shows = 0;
    std::vector<gui::Point> origins;
    gui::Menu* optionsMenu = nullptr;
    int32_t fits = 0;
};

// A product editor: records the hooks the frame calls and the refreshes it asks for.
class TestFrame : public GenericPluginInterface {
public:
    TestFrame(gui::UserInterface* ui, GenericPlugin* plugin, InterfaceListener* listener, gui::Animator* a)
        : GenericPluginInterface(ui, plugin, listener, std::string()) {
        setAnimator(a);
    }

    void pushUndoSnapshot(int32_t index) override {
        undoPushes.push_back(index);
        GenericPluginInterface::pushUndoSnapshot(index);
    }
    void refreshControls(int32_t index) override {
        refreshes.push_back(index);
        GenericPluginInterface::refreshControls(index);
    }
    void restoreInterfaceState() override { ++restoredStates; }
    void storeInterfaceState() override {
        ++storedStates;
        GenericPluginInterface::storeInterfaceState();
    }
    void instanceNameChanged() override { ++instanceNameChanges; }
    void trackContextChanged() override { ++trackContextChanges; }

    std::vector<int32_t> undoPushes;
    std::vector<int32_t> refreshes;
    int32_t restoredStates = 0;
    int32_t storedStates = 0;
    int32_t instanceNameChanges = 0;
    int32_t trackContextChanges = 0;
};

// EditorKit with an initialised plug-in of three parameters (0 "Gain",
// 1 "Frequency", 2 "Mode"); `open` builds the frame once the test has added
// what else it needs, binds a knob to each of the three and finishes the
// construction as a product would.
class FrameKit : public EditorKit {
public:
    FrameKit() : FrameKit(new RecordingDelegate) {}
    // `platform` (owned by the interface) stands in for the window's platform.
    explicit FrameKit(RecordingDelegate* platform) : EditorKit(platform), delegate(platform) {
        plugin.initialize();
        gain = &plugin.addFloat("Gain", -24.0f, 24.0f, 0.0f);
        frequency = &plugin.addFloat("Frequency", 20.0f, 20000.0f, 1000.0f);
        mode = &plugin.addIndexed("Mode", 0, 3, 0);
    }
    ~FrameKit() { frame.reset(); }

    TestFrame& open(GenericPluginInterface::InterfaceListener* listener) {
        frame = std::make_unique<TestFrame>(ui.release(), &plugin, listener, animator.release());
        AbstractPluginParameter* parameters[] = {gain, frequency, mode};
        for (int32_t i = 0; i < 3; ++i) {
            knobs[i] = addKnob(gui::Point(10.0f + 50.0f * float(i), 10.0f));
            initValueControlFromParameter(knobs[i], parameters[i]);
            frame->bindControl(parameters[i], knobs[i]);
            frame->attachValueControl(knobs[i]);
        }
        frame->completeConstruction();
        return *frame;
    }
    TestFrame& open() { return open(&hostEditor); }

    // The scripted menu behind one of the frame's menus.
    static widgettest::ScriptedPopupMenu& scripted(gui::PopupMenu* menu) {
        return *static_cast<widgettest::ScriptedPopupMenu*>(menu);
    }

    RecordingDelegate* delegate; // owned by the interface
    RecordingHostEditor hostEditor;
    FloatPluginParameter* gain;
    FloatPluginParameter* frequency;
    IndexedPluginParameter<int32_t>* mode;
    gui::Knob* knobs[3] = {};
    std::unique_ptr<TestFrame> frame;
};

} // namespace pluginuitest
