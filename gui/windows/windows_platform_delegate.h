// The platform delegate of a Windows interface: creates menus, texts, text
// editors and dialogs, and gives clipboard, metrics and message boxes. Meant
// for the interface's thread; showMessageBox checks it.
#pragma once

#include <functional>
#include <string>

#include "gui/user_interface.h"

namespace gui {

class WindowsInterface;

class WindowsPlatformDelegate : public UserInterface::PlatformDelegate {
public:
    explicit WindowsPlatformDelegate(WindowsInterface* ui) : userInterface(ui) {}

    OpenSaveDialog* createOpenSaveDialog() override;
    PopupMenu* createPopupMenu() override;
    SelectFolderDialog* createSelectFolderDialog() override;
    Text* createText() override;
    TextEditor* createTextEditor() override;
    Point availableScreenSize() override;
    std::string clipboardText() override;
    int32_t doubleClickDistance() override;
    int32_t doubleClickTime() override;
    void setClipboardText(const std::string& text) override;
    void showMessageBox(const std::string& text, int32_t flags, const std::string& title,
                        std::function<void()> onOk) override;

    WindowsInterface* userInterface;
};

} // namespace gui
