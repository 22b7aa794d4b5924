// An editor interface over the kit: the interface base with nothing of its
// own, built on the kit's window and Animator (it takes both over), with a
// platform delegate that records message boxes, keeps a clipboard and hands
// out save dialogs that the test completes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "gui/dialogs.h"
#include "plugin-ui/generic_plugin_interface_base.h"

namespace pluginuitest {

// A save dialog whose outcome the test sets: `show` records the call and
// fires `closed` right away when `answer` is set.
class FakeSaveDialog : public gui::OpenSaveDialog {
public:
    void show(bool save) override {
        shows.push_back(save);
        if (!answer) return;
        accepted.assign(answer->accepted);
        path.assign(answer->path);
        closed.notify(this);
    }
    struct Answer {
        bool accepted;
        std::string path;
    };
    std::unique_ptr<Answer> answer;
    std::vector<bool> shows;
};

class RecordingDelegate : public widgettest::KitDelegate {
public:
    struct MessageBox {
        std::string text;
        int32_t kind;
    };

    gui::OpenSaveDialog* createOpenSaveDialog() override {
        ++dialogsMade;
        lastDialog = new FakeSaveDialog;
        return lastDialog;
    }
    std::string clipboardText() override { return clipboard; }
    void setClipboardText(const std::string& text) override { clipboard = text; }
    void showMessageBox(const std::string& text, int32_t kind, const std::string&, std::function<void()>) override {
        messageBoxes.push_back({text, kind});
    }

    std::string clipboard;
    std::vector<MessageBox> messageBoxes;
    FakeSaveDialog* lastDialog = nullptr; // owned by the interface
    int32_t dialogsMade = 0;
};

// The interface base as a subclass uses it; records each undo push's index.
class TestPluginInterface : public GenericPluginInterfaceBase {
public:
    TestPluginInterface(gui::UserInterface* ui, GenericPlugin* plugin, gui::Animator* a)
        : GenericPluginInterfaceBase(ui, plugin) {
        setAnimator(a);
    }
    void pushUndoSnapshot(int32_t index) override {
        undoPushes.push_back(index);
        GenericPluginInterfaceBase::pushUndoSnapshot(index);
    }
    std::vector<int32_t> undoPushes;
};

// EditorKit with an initialised plug-in; `open` builds the interface once the
// test has added its parameters, and the controls a test adds before
// `finish` are then refreshed as a subclass's would be.
class InterfaceKit : public EditorKit {
public:
    InterfaceKit()
        : EditorKit(new RecordingDelegate), delegate(static_cast<RecordingDelegate*>(window->platformDelegate)) {
        plugin.initialize();
    }
    ~InterfaceKit() { editor.reset(); }

    TestPluginInterface& open() {
        editor = std::make_unique<TestPluginInterface>(ui.release(), &plugin, animator.release());
        return *editor;
    }
    // A knob bound to the parameter and attached as the builders do.
    gui::Knob* addBoundKnob(AbstractPluginParameter& parameter, gui::Point topLeft) {
        gui::Knob* k = addKnob(topLeft);
        initValueControlFromParameter(k, &parameter);
        editor->bindControl(&parameter, k);
        editor->attachValueControl(k);
        return k;
    }
    void finish() { editor->completeConstruction(); }
    ParameterValueDisplay& display() { return *editor->parameterValueDisplay(); }

    RecordingDelegate* delegate; // owned by the interface
    std::unique_ptr<TestPluginInterface> editor;
};

} // namespace pluginuitest
