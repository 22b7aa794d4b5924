// The system's common file dialogs and folder picker, run modally over the
// interface's window with the root lock suspended.
#pragma once

#include <windows.h>

#include "gui/dialogs.h"

namespace gui {

class RootControl;

class WindowsOpenSaveDialog : public OpenSaveDialog {
public:
    WindowsOpenSaveDialog(RootControl* root, HWND window) : rootControl(root), nativeWindow(window) {}
    void show(bool save) override;

    RootControl* rootControl;
    HWND nativeWindow;
};

class WindowsSelectFolderDialog : public SelectFolderDialog {
public:
    WindowsSelectFolderDialog(RootControl* root, HWND window) : rootControl(root), nativeWindow(window) {}
    bool show() override;

    RootControl* rootControl;
    HWND nativeWindow;
};

} // namespace gui
