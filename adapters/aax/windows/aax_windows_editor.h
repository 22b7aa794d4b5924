// The AAX editor object with its windows: opens the product's editor in the
// window handle the host's view container gives, closes it again, lets the
// host's modifier keys into the window's input and passes modifier clicks on
// parameter controls to the host's automation shortcuts.
//
// Only one view is open at a time: a new container always closes the open
// view before the new one is built. Nothing thrown while building a view
// leaves the editor: what was built is freed and no view stays open.
#pragma once

#include <windows.h>

#include <cstdint>

#include "adapters/aax/aax_editor.h"
#include "gui/user_interface.h"
#include "gui/windows/windows_control.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace gui {
class WindowsInterface;
}

class AaxWindowsEditor;

// Feeds the host's modifier keys into the window's input; consumes nothing.
class AaxWindowsMessageHook final : public gui::WindowsMessageHook {
public:
    explicit AaxWindowsMessageHook(AaxWindowsEditor* e) : editor(e) {}
    bool handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void adjustModifiers(uint32_t& flags) override;

    AaxWindowsEditor* editor; // not owned
};

class AaxWindowsEditor : public AaxPluginEditor,
                         public gui::UserInterface::MouseHook,
                         public GenericPluginInterface::InterfaceListener {
public:
    // The GUI create procedure: a new editor with nothing found or open yet.
    static IAaxEffectGui* create();

    void attachView() override;
    void detachView() override;
    bool openViewScale(float& scale) const override;
    int32_t parameterAtPosition(gui::Point p) override;

    // ---- gui::UserInterface::MouseHook
    bool filterMousePress(int32_t button, gui::Point p, int32_t flags) override { return mouseHook(button, p, flags); }

    // ---- GenericPluginInterface::InterfaceListener
    // The host offers no parameter menu of its own here.
    void showParameterContextMenu(int32_t, gui::Point) override {}
    bool requestResize(int32_t width, int32_t height) override { return interfaceResizeRequest(width, height); }

    GenericPluginInterface* interface = nullptr;       // owned; null while no view is open
    gui::WindowsInterface* windowsInterface = nullptr; // owned through `interface`
    AaxWindowsMessageHook* messageHook = nullptr;      // owned

protected:
    AaxWindowsEditor() = default;
    ~AaxWindowsEditor() override;

    // The product's editor content in `ui`, which it takes over, also when it
    // throws; null (with `ui` deleted) when the plug-in is not the product's.
    virtual GenericPluginInterface* createInterface(gui::WindowsInterface* ui);
};
