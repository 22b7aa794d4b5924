// The in-place text editor as a native EDIT control placed over the
// interface for the time of an edit, subclassed so that keys, focus and
// colours follow the toolkit's rules.
#pragma once

#include <windows.h>

#include "gui/color.h"
#include "gui/text_editor.h"

namespace gui {

class WindowsControl;
class WindowsInterface;

class WindowsTextEditor : public TextEditor {
public:
    explicit WindowsTextEditor(WindowsInterface* ui);
    ~WindowsTextEditor() override;

    void showEditor() override;
    void hideEditor() override;
    void setEditorText(const std::string& string) override;
    void selectAll() override;
    void updateRect() override;
    void readText() override;

    LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK editProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The device rectangle of `rect` at `scale`: x, y, width, height.
    static RECT deviceRect(const Rect& r, float scale);

    WindowsControl* rootControl;
    HFONT font = nullptr;
    HWND editWindow = nullptr;
    WNDPROC previousProcedure = nullptr;
    Color background;

private:
    void sampleBackground();
    LRESULT afterDefault(HWND window, UINT message, WPARAM wParam, LRESULT result);
};

} // namespace gui
