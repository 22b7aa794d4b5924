// The CLAP editor on Windows: the product's interface (`TarnInterface`) in a
// "MK_UIWindow" child of the host's window, built on the thread that calls
// set_parent, which becomes the interface's thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "adapters/clap/clap_gui.h"
#include "gui/windows/windows_interface.h"

class GenericPluginInterface;

// The window object of a CLAP editor: as the toolkit's, but a scale the host
// gave before the window existed is its system scale from the start (unless
// the display-scale override is set).
class ClapWindowsInterface : public gui::WindowsInterface {
public:
    ClapWindowsInterface(HWND parent, const gui::Rect& rect, const std::string& scaleAdjustments, float hostScale);
};

// The open interface with its window; deleting it deletes the interface,
// which deletes the window object.
class ClapWindowsEditorWindow : public ClapEditorWindow {
public:
    ClapWindowsEditorWindow(GenericPluginInterface* content, gui::WindowsInterface* window)
        : content(content), window(window) {}
    ~ClapWindowsEditorWindow() override;

    float backingScale() override;
    void setHostScale(float scale) override;
    void setLogicalSize(int32_t width, int32_t height) override;
    void reparent(void* parent) override;
    void setVisible(bool visible) override;
    void storeInterfaceState() override;
    void shutDown() override;

    // The root's child window of the host (also while full screen).
    HWND embeddedWindow() const;

    GenericPluginInterface* content; // owned
    gui::WindowsInterface* window;   // owned by the interface
};

class ClapWindowsEditor : public ClapPluginEditor {
public:
    explicit ClapWindowsEditor(ClapPluginAdapter* adapter);
    static ClapPluginEditor* create(ClapPluginAdapter* adapter);

protected:
    std::unique_ptr<ClapEditorWindow> openWindow(void* parent) override;
};

// The platform side of the editor arithmetic: the toolkit's override, the
// monitors and the device backing's choice.
const ClapEditorServices& clapWindowsEditorServices();

// Module thread-attach hook: a thread that attaches within 200 ms of a render
// thread's DPI-awareness switch gets the same context.
void threadAttachDpiHook();
