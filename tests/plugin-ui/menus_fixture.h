// The frame's menus and preset commands over the kit: a platform delegate
// that answers confirmations and folder pickers as the test scripts them,
// helpers that open a scripted menu and choose an entry by its texts, and a
// main preset folder in a temporary tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "framework/preset_folder.h"
#include "framework/preset_library_support.h"
#include "gui/dialogs.h"
#include "plugin-ui/shell_open.h"

namespace pluginuitest {

class ScriptedDialogsDelegate;

// Records what it was shown and answers with the delegate's script.
class ScriptedFolderPicker : public gui::SelectFolderDialog {
public:
    explicit ScriptedFolderPicker(ScriptedDialogsDelegate* owner);
    ~ScriptedFolderPicker() override;
    bool show() override;

    ScriptedDialogsDelegate* owner;
};

class ScriptedDialogsDelegate : public RecordingDelegate {
public:
    struct Picker {
        std::string message;
        std::string startFolder;
    };

    void showMessageBox(const std::string& text, int32_t kind, const std::string& title,
                        std::function<void()> onOk) override {
        RecordingDelegate::showMessageBox(text, kind, title, onOk);
        titles.push_back(title);
        if (kind == 3 && confirm && onOk) onOk();
    }
    gui::SelectFolderDialog* createSelectFolderDialog() override { return new ScriptedFolderPicker(this); }

    // OK (true) or Cancel for every confirmation.
    bool confirm = false;
    std::vector<std::string> titles;
    // What the folder picker returns; empty cancels it.
    std::string pickedFolder;
    std::vector<Picker> pickers;
    int32_t pickersAlive = 0;
};

inline ScriptedFolderPicker::ScriptedFolderPicker(ScriptedDialogsDelegate* o) : owner(o) { ++owner->pickersAlive; }
inline ScriptedFolderPicker::~ScriptedFolderPicker() { --owner->pickersAlive; }
inline bool ScriptedFolderPicker::show() {
    owner->pickers.push_back({message.value, folder.value});
    if (owner->pickedFolder.empty()) return false;
    folder.assign(owner->pickedFolder);
    return true;
}

// The test product editor with its About counted.
class MenuFrame : public TestFrame {
public:
    using TestFrame::TestFrame;
    void showAbout() override { ++aboutShown; }
    int32_t aboutShown = 0;
};

// An initialised plug-in of four parameters (0 "Gain", 1 "Frequency",
// 2 "Mode", 3 "Width"), its main preset folder moved into a temporary tree,
// and the frame over it. `flags` go to the product before it starts.
class MenuKit : public EditorKit {
public:
    explicit MenuKit(int32_t flags = 0)
        : EditorKit(new ScriptedDialogsDelegate),
          delegate(static_cast<ScriptedDialogsDelegate*>(window->platformDelegate)) {
        plugin.flags |= flags;
        plugin.initialize();
        gain = &plugin.addFloat("Gain", -24.0f, 24.0f, 0.0f);
        plugin.addFloat("Frequency", 20.0f, 20000.0f, 1000.0f);
        plugin.addIndexed("Mode", 0, 3, 0);
        plugin.addFloat("Width", 0.0f, 2.0f, 1.0f);
        EXPECT_TRUE(createFolderRecursive(tree.path("Main")));
        manager()->setFolder(tree.path("Main"));
    }
    ~MenuKit() {
        frame.reset();
#ifndef _WIN32
        takeShellRequests();
#endif
    }

    MenuFrame& open() {
        frame = std::make_unique<MenuFrame>(ui.release(), &plugin, &hostEditor, animator.release());
        frame->completeConstruction();
        return *frame;
    }

    PresetManager* manager() { return plugin.presetManager(-1); }
    std::string currentPath() { return plugin.presetState->presetPath.get(); }
    // A preset file of the plug-in with Gain at `gain`, at a path below the tree.
    std::string writePreset(const std::string& relative, float gainValue) {
        const std::string path = tree.path(relative);
        EXPECT_TRUE(createFolderRecursive(folderOfPath(path)));
        const float kept = gain->value();
        gain->setValue(gainValue, 0);
        EXPECT_TRUE(plugin.parameters.saveFile(path, GenericPlugin::processWide().presetFormatVersion));
        gain->setValue(kept, 0);
        return path;
    }

    static widgettest::ScriptedPopupMenu& scripted(gui::PopupMenu* menu) {
        return *static_cast<widgettest::ScriptedPopupMenu*>(menu);
    }

    // Opens the menu without choosing; one line per shown entry, indented by
    // depth: "[x] " checked, " (off)" disabled.
    static std::vector<std::string> show(gui::PopupMenu* menu) {
        widgettest::ScriptedPopupMenu& m = scripted(menu);
        m.choice.clear();
        m.show(gui::Rect(0, 0, 10, 10));
        std::vector<std::string> lines;
        for (const auto& e : m.shown)
            lines.push_back(std::string(std::size_t(e.depth) * 2, ' ') + (e.checked ? "[x] " : "") + e.text +
                            (e.enabled ? "" : " (off)"));
        return lines;
    }

    // Opens the menu and chooses the entry found by its texts, one per level.
    static void choose(gui::PopupMenu* menu, const std::vector<std::string>& texts) {
        show(menu);
        std::vector<int32_t> choice;
        const gui::Menu* level = menu;
        for (const std::string& text : texts) {
            int32_t found = -1;
            for (int32_t i = 0; level && i < level->count(); ++i)
                if (level->item(i)->text.value == text) found = i;
            ASSERT_NE(found, -1) << "no entry " << text;
            choice.push_back(found);
            level = level->item(found);
        }
        widgettest::ScriptedPopupMenu& m = scripted(menu);
        m.choice = choice;
        m.show(gui::Rect(0, 0, 10, 10));
        m.choice.clear();
    }

    presettest::TempTree tree;
    ScriptedDialogsDelegate* delegate; // owned by the interface
    RecordingHostEditor hostEditor;
    FloatPluginParameter* gain;
    std::unique_ptr<MenuFrame> frame;
};

} // namespace pluginuitest
