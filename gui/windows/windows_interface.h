// The Windows form of the user interface: the object an editor creates
// inside the host's window. It owns the root window control (OpenGL on a
// render thread, or GDI on the window thread), sets the scale the interface
// starts with, and answers the platform questions of the user interface.
// Construct it on the thread that will run the window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "gui/user_interface.h"

namespace gui {

class WindowsControl;
class WindowsInterface;

// Builds the OpenGL root for an interface: the ready control, or null when
// OpenGL cannot be used (a half-built control is deleted by the factory).
// Installed by the accelerated window code; without it the interface draws
// with GDI.
using AcceleratedControlFactory = WindowsControl* (*)(WindowsInterface* ui, HWND parent, const Rect& rect);
extern AcceleratedControlFactory acceleratedControlFactory;

class WindowsInterface : public UserInterface {
public:
    // `rect` is the root window's initial place in `parent`, in pixels;
    // `scaleAdjustments` is the override text of the device backing.
    WindowsInterface(HWND parent, const Rect& rect, const std::string& scaleAdjustments);
    ~WindowsInterface() override;

    void propertyChanged(AbstractProperty* property) override;
    Timer* createTimer() override;
    void* nativeWindow() override;
    RootControl* rootControl() override;
    bool isActiveWindow() override;

    WindowsControl* root = nullptr;
};

// The thread's other windows disabled for the time of a modal dialog.
struct DisabledWindows {
    std::vector<HWND> windows;
    HWND spare = nullptr;
};

// EnumThreadWindows callback over a DisabledWindows record.
BOOL CALLBACK disableThreadWindows(HWND window, LPARAM record);
void enableWindows(DisabledWindows& record);

// Suspends the root lock and disables the thread's other windows while it
// lives; the modal dialogs run inside one.
class ModalState {
public:
    ModalState(RootControl* root, HWND spare);
    ~ModalState();
    ModalState(const ModalState&) = delete;
    ModalState& operator=(const ModalState&) = delete;

private:
    RootControl* root;
    int32_t depth = 0;
    DisabledWindows disabled;
};

} // namespace gui
