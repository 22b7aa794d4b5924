/*
 * Lays a system edit control over the drawn interface while a text is edited and carries its
 * content back to the text. showEditor creates the child window, puts editProcedure in front of
 * the control's own procedure and fills in the text. Messages then pass through windowProc, which
 * deals with reported keys, calls the control's procedure and hands the result to afterDefault for
 * committing, ending and colours. A null editWindow means that no control exists. hideEditor takes
 * the hook off again before it destroys the window.
 */
#include "gui/windows/windows_text_editor.h"

#include <string>
#include <vector>

#include "base/module.h"
#include "base/strings.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/windows/windows_control.h"
#include "gui/windows/windows_interface.h"
#include "gui/windows/windows_text.h"

namespace gui {

namespace {

std::wstring wide(const std::string& text) {
    const std::u16string u = utf8ToUtf16(text);
    return std::wstring(u.begin(), u.end());
}

} // namespace

WindowsTextEditor::WindowsTextEditor(WindowsInterface* ui) : TextEditor(ui), rootControl(ui->root) {}

WindowsTextEditor::~WindowsTextEditor() {
    // This has to happen here: once this destructor is done, the base class can no longer reach
    // this class's hideEditor. The check below catches a window that is still there after
    // endEditing.
    endEditing();
    if (editWindow) hideEditor();
}

// The result holds left, top, width and height, not four edges: 10 to 60 at scale 2 gives left 20
// and right 100. Callers pass right and bottom on as sizes.
RECT WindowsTextEditor::deviceRect(const Rect& r, float s) {
    const int x = DeviceBacking::toDevice(r.left, s), y = DeviceBacking::toDevice(r.top, s);
    return {x, y, DeviceBacking::toDevice(r.right, s) - x, DeviceBacking::toDevice(r.bottom, s) - y};
}

void WindowsTextEditor::showEditor() {
    const bool multiLine = text && text->lineStyle.value == Text::Wrap;
    const DWORD align = alignment.value == AlignCentre ? ES_CENTER : alignment.value == AlignRight ? ES_RIGHT : ES_LEFT;
    // WS_VISIBLE is left out, so the control stays hidden until its font and text are set.
    // ES_WANTRETURN lets Enter start a new line in multi-line text even inside a dialog.
    const DWORD style = multiLine ? WS_CHILD | align | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN
                                  : WS_CHILD | align | ES_AUTOHSCROLL;
    const RECT d = deviceRect(rect.value, userInterface->deviceBacking.scale());
    HINSTANCE module = libraryModuleHandle ? HINSTANCE(libraryModuleHandle) : GetModuleHandleW(nullptr);
    editWindow = CreateWindowExW(0, L"EDIT", L"", style, d.left, d.top, d.right, d.bottom,
                                 HWND(userInterface->nativeWindow()), nullptr, module, nullptr);
    if (!editWindow) return;
    previousProcedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(editWindow, GWLP_WNDPROC));
    // Stored before the procedure is swapped, because editProcedure finds the editor through it.
    SetWindowLongPtrW(editWindow, GWLP_USERDATA, LONG_PTR(this));
    SetWindowLongPtrW(editWindow, GWLP_WNDPROC, LONG_PTR(&WindowsTextEditor::editProcedure));
    if (auto* t = dynamic_cast<WindowsText*>(text)) font = t->createFont();
    // For a text of another class font stays null, which selects the system font.
    SendMessageW(editWindow, WM_SETFONT, WPARAM(font), FALSE);
    SendMessageW(editWindow, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    // The edit control breaks lines only at CR LF.
    const std::wstring w = wide(toCrLfLineEndings(text ? text->text.value : std::string()));
    SendMessageW(editWindow, WM_SETTEXT, 0, LPARAM(w.c_str()));
    if (!systemColors.value) sampleBackground();
    ShowWindow(editWindow, SW_SHOW);
    SetFocus(editWindow);
    selectAll();
}

// The colour under the centre of the editor, as the tree draws it.
void WindowsTextEditor::sampleBackground() {
    Bitmap probe(&userInterface->deviceBacking);
    probe.setPixelSize(1, 1);
    if (!probe.pixels()) {
        background = Color(0, 0, 0, 0);
        return;
    }
    const Rect& r = rect.value;
    const Point c((r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f);
    Canvas* canvas = probe.canvas;
    canvas->clip.assign(probe.logicalRect());
    // Shifts the tree so that the editor's centre falls on the probe's single pixel. With the
    // centre at (50, 20) the origin is (-50, -20), and the clip, now given in tree coordinates,
    // moves to (50, 20).
    canvas->origin.assign(Point(-c.x, -c.y));
    canvas->clip.assign(probe.logicalRect().translated(c));
    if (RootControl* root = userInterface->rootControl()) root->drawTree(canvas);
    const uint32_t word = probe.pixels()[0];
    // The top byte holds inverted alpha: 0 is opaque, 255 fully transparent.
    const uint32_t a = 255 - (word >> 24);
    uint32_t red = (word >> 16) & 0xFF, green = (word >> 8) & 0xFF, blue = word & 0xFF;
    // The channels are stored multiplied by alpha, and this divides it out: 64 at alpha 128
    // becomes 127. Alpha 0 would divide by zero, and 255 needs no change.
    if (a != 0 && a != 255) {
        red = red * 255 / a;
        green = green * 255 / a;
        blue = blue * 255 / a;
    }
    background = Color(uint8_t(red), uint8_t(green), uint8_t(blue), uint8_t(a));
}

void WindowsTextEditor::hideEditor() {
    if (editWindow) {
        HWND w = editWindow;
        // Cleared first, so calls that arrive while the window is being destroyed find no editor.
        editWindow = nullptr;
        // With the old procedure back, the focus loss caused by DestroyWindow no longer reaches
        // afterDefault and commits nothing.
        SetWindowLongPtrW(w, GWLP_WNDPROC, LONG_PTR(previousProcedure));
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        DestroyWindow(w);
    }
    // The control does not own a font set by WM_SETFONT, so it is deleted here, after the window
    // that used it.
    if (font) DeleteObject(font);
    font = nullptr;
}

void WindowsTextEditor::setEditorText(const std::string& string) {
    if (!editWindow) return;
    const std::wstring w = wide(toCrLfLineEndings(string));
    SendMessageW(editWindow, WM_SETTEXT, 0, LPARAM(w.c_str()));
    SendMessageW(editWindow, EM_SETSEL, WPARAM(string.size()), -1);
}

void WindowsTextEditor::selectAll() {
    if (editWindow) SendMessageW(editWindow, EM_SETSEL, 0, -1);
}

void WindowsTextEditor::updateRect() {
    if (!editWindow) return;
    const RECT d = deviceRect(rect.value, userInterface->deviceBacking.scale());
    SetWindowPos(editWindow, nullptr, d.left, d.top, d.right, d.bottom,
                 SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOZORDER);
}

void WindowsTextEditor::readText() {
    if (!editWindow || !text) return;
    const LRESULT length = SendMessageW(editWindow, WM_GETTEXTLENGTH, 0, 0);
    // The length excludes the terminating null, hence one more place; the view below ends at that
    // null.
    std::vector<wchar_t> buffer(std::size_t(length) + 1, L'\0');
    SendMessageW(editWindow, WM_GETTEXT, WPARAM(buffer.size()), LPARAM(buffer.data()));
    const std::string now = utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data())));
    // The control holds CR LF where the text may hold LF. Comparing with the converted form keeps
    // an untouched "a\nb" from being rewritten with other line endings.
    if (now == toCrLfLineEndings(text->text.value)) return;
    if (now != text->text.value) text->text.assign(now);
}

LRESULT CALLBACK WindowsTextEditor::editProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* editor = reinterpret_cast<WindowsTextEditor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!editor) return DefWindowProcW(window, message, wParam, lParam);
    return editor->windowProc(window, message, wParam, lParam);
}

LRESULT WindowsTextEditor::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Going away with the interface's window: no toolkit rules any more.
    if (message == WM_NCDESTROY || userInterface->destroying) {
        const WNDPROC previous = previousProcedure;
        // The window's last message: the hook comes off and the handle is forgotten, so hideEditor
        // will not destroy it a second time.
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(previous));
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            if (window == editWindow) editWindow = nullptr;
        }
        return CallWindowProcW(previous, window, message, wParam, lParam);
    }
    RootControl::MessageScope scope(rootControl);
    const bool multiLine = text && text->lineStyle.value == Text::Wrap;
    if (message == WM_KEYDOWN && reportKeys.value) {
        switch (wParam) {
            case VK_ESCAPE:
                lastKey = KeyEscape;
                break;
            case VK_LEFT:
                lastKey = KeyLeft;
                break;
            case VK_UP:
                lastKey = KeyUp;
                break;
            case VK_RIGHT:
                lastKey = KeyRight;
                break;
            case VK_DOWN:
                lastKey = KeyDown;
                break;
            default:
                lastKey = 0;
                break;
        }
        // Reset for each key press, so a listener has to set it during keyEvent. A handled key
        // returns 0 and never reaches the control.
        keyHandled.assign(false);
        if (lastKey != 0) keyEvent.notify(this);
        if (keyHandled.value) return 0;
    }
    // Swallows the Tab character, and Enter's in a single-line editor, so the control neither
    // inserts them nor beeps. Both keys still take effect through WM_KEYDOWN in afterDefault.
    if (message == WM_CHAR && (wParam == 9 || (wParam == 13 && !multiLine))) return 0;
    const WNDPROC previous = previousProcedure;
    const LRESULT result = CallWindowProcW(previous, window, message, wParam, lParam);
    return afterDefault(window, message, wParam, result);
}

LRESULT WindowsTextEditor::afterDefault(HWND, UINT message, WPARAM wParam, LRESULT result) {
    const bool multiLine = text && text->lineStyle.value == Text::Wrap;
    switch (message) {
        case WM_KILLFOCUS:
            // Losing the focus commits, unless an end is already pending. endEditingLater is used
            // because this code still runs inside a message of the edit window.
            if (editing && !endPending && userInterface->isUIThread()) {
                commitText();
                endEditingLater();
            }
            return result;
        case WM_GETDLGCODE:
            // Keeps a surrounding dialog from taking Tab, Enter and the arrows for its own
            // navigation.
            return result | DLGC_WANTALLKEYS;
        case WM_KEYDOWN:
            if (wParam == VK_RETURN && !multiLine) {
                // Enter commits in every single-line editor, but only a modal one goes on: an
                // accepted text ends the editing with TabNext as its action, a refused one is
                // selected again for retyping.
                commitText();
                if (modal.value) {
                    if (committed.value) {
                        if (tabAction.value != TabNext) tabAction.assign(TabNext);
                        endEditingLater();
                    } else {
                        selectAll();
                    }
                }
            } else if (wParam == VK_ESCAPE) {
                handleKey(KindEscape);
            } else if (wParam == VK_TAB) {
                // A negative key state means that the key is down.
                handleKey(GetKeyState(VK_SHIFT) < 0 ? KindShiftTab : KindTab);
            } else if (wParam == 'A' && GetKeyState(VK_CONTROL) < 0) {
                selectAll();
            }
            return result;
        case WindowsControl::kEditChanged:
            // Read first, so listeners of editedEvent find the new text in place.
            readText();
            editedEvent.notify(this);
            return result;
        case WindowsControl::kEditColors: {
            if (systemColors.value) return 0;
            HDC dc = HDC(wParam);
            const Color c = text ? text->color.value : Color(0, 0, 0, 255);
            SetTextColor(dc, RGB(c.red, c.green, c.blue));
            SetBkColor(dc, RGB(background.red, background.green, background.blue));
            // The null brush leaves the interface's drawing visible behind the control; only the
            // cells behind the characters get the sampled background colour.
            return LRESULT(GetStockObject(NULL_BRUSH));
        }
        default:
            return result;
    }
}

} // namespace gui
