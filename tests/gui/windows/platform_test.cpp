/*
 * Drives the Windows platform layer with real windows on the test's own thread: clipboard, screen
 * size, message box, menus, file dialogs, text layout and the in-place text editor. Dialogs and
 * menus hold the calling thread until they close, so their tests start a thread timer first, and
 * its callback runs from the modal loop's own message dispatch. `closer` carries the wanted answer
 * into that callback and the observations back, so it must be set before the modal call and
 * cleared after it. The editor tests send messages straight to the edit window and pump where the
 * end of an edit is deferred.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gui/bitmap.h"
#include "gui/dialogs.h"
#include "gui/menu_model.h"
#include "gui/text.h"
#include "gui/text_editor.h"
#include "gui/windows/windows_popup_menu.h"
#include "gui/windows/windows_text.h"
#include "gui/windows/windows_text_editor.h"
#include "host_fixture.h"

namespace {

using wintest::HostFixture;
using wintest::pumpUntil;

// What a timer callback does to the modal dialog it finds.
struct DialogCloser {
    // Cancel is the default, so a test that just dismisses its dialog sets nothing.
    WPARAM command = IDCANCEL;
    std::wstring caption;
    bool found = false;
    // A window of the thread, and whether it was enabled while the dialog ran.
    HWND watch = nullptr;
    // Starts as true, so a check for "disabled" fails unless the tick really sampled the window.
    bool watchEnabled = true;
};
// A timer callback has no user data argument, hence a global. It points at a local of the running
// test and owns nothing.
DialogCloser* closer = nullptr;

BOOL CALLBACK findDialog(HWND w, LPARAM result) {
    wchar_t name[32] = {};
    GetClassNameW(w, name, 32);
    // #32770 is the class of the system's dialog windows. A dialog that exists but is not yet
    // visible is passed over; returning FALSE ends the enumeration at the first match.
    if (std::wstring(name) == L"#32770" && IsWindowVisible(w)) {
        *reinterpret_cast<HWND*>(result) = w;
        return FALSE;
    }
    return TRUE;
}

// While no dialog is up, the tick returns with its timer still running and so tries again at the
// next interval. The timer is killed once the answer has been posted.
void CALLBACK closeDialogTick(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findDialog, LPARAM(&dialog));
    if (!dialog || !closer) return;
    wchar_t text[64] = {};
    GetWindowTextW(dialog, text, 64);
    closer->caption = text;
    closer->found = true;
    // Must be read while the dialog still runs, because its end enables the other windows again.
    if (closer->watch) closer->watchEnabled = IsWindowEnabled(closer->watch) != 0;
    // Posted, not sent: the callback returns before the dialog acts on the command. A zero high
    // word in wParam reads as a button click.
    PostMessageW(dialog, WM_COMMAND, closer->command, 0);
    // For a timer without a window, SetTimer ignores the requested id and makes up its own, so the
    // id handed to the callback is the one to kill.
    KillTimer(nullptr, id);
}

// One shot: the timer is killed first, and unlike closeDialogTick this does not search for its
// target. EndMenu closes the menu active on the calling thread.
void CALLBACK endMenuTick(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    EndMenu();
}

TEST_F(HostFixture, ClipboardRoundTripOfNonAsciiText) {
    auto* d = ui->platformDelegate;
    // UTF-8 with two-byte and three-byte characters. The literal is split before the "e" because a
    // hex escape takes every hex digit that follows: \x9Fe would be a single escape.
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC";
    d->setClipboardText(text);
    EXPECT_EQ(d->clipboardText(), text);
    d->setClipboardText("");
    // Tells a stored empty string from a clipboard that holds no text at all.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(d->clipboardText(), "");
}

TEST_F(HostFixture, AvailableScreenSizeKeepsRoomForTheHostsBars) {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(root->window, MONITOR_DEFAULTTONEAREST), &info));
    const gui::Point size = ui->platformDelegate->availableScreenSize();
    EXPECT_FLOAT_EQ(size.x, float(info.rcMonitor.right - info.rcMonitor.left));
    // The full monitor is the basis, not the work area: a screen 1080 pixels high must give 1080 -
    // 165 = 915.
    EXPECT_FLOAT_EQ(size.y, float(info.rcMonitor.bottom - info.rcMonitor.top - 165));
}

TEST_F(HostFixture, ConfirmationBoxRunsOnOkOnlyOnOk) {
    for (const WPARAM answer : {WPARAM(IDCANCEL), WPARAM(IDOK)}) {
        DialogCloser c;
        c.command = answer;
        c.watch = host;
        closer = &c;
        int ran = 0;
        // Has to be armed before the call below, which returns only after the tick has answered
        // the box.
        SetTimer(nullptr, 0, 50, closeDialogTick);
        ui->platformDelegate->showMessageBox("Replace the preset?", 3, "title", [&] { ++ran; });
        closer = nullptr;
        EXPECT_TRUE(c.found);
        EXPECT_EQ(c.caption, L"Confirmation");
        EXPECT_FALSE(c.watchEnabled) << "the thread's other windows are disabled meanwhile";
        // A counter rather than a flag, so a callback that ran twice on OK would fail too.
        EXPECT_EQ(ran, answer == IDOK ? 1 : 0);
        EXPECT_TRUE(IsWindowEnabled(host)) << "the host is enabled again";
        EXPECT_EQ(root->lockNesting(), 0);
    }
}

TEST_F(HostFixture, MessageBoxFromAnotherThreadShowsNothing) {
    bool ran = false;
    // No timer is armed here: a box that did open would have nobody to close it, and the join
    // would hang.
    std::thread other([&] { ui->platformDelegate->showMessageBox("x", 1, "", [&] { ran = true; }); });
    other.join();
    EXPECT_FALSE(ran);
}

TEST_F(HostFixture, NativeMenuFromTheModel) {
    gui::PopupMenu* menu = ui->platformDelegate->createPopupMenu();
    auto* fish = new gui::MenuItem("Fish & Chips");
    fish->checked.assign(true);
    auto* off = new gui::MenuItem("Off");
    off->enabled.assign(false);
    auto* hidden = new gui::MenuItem("Hidden");
    hidden->visible.assign(false);
    auto* more = new gui::MenuItem("More");
    auto* deep = new gui::MenuItem("Deep");
    more->insertItem(0, deep);
    // Inserting at count() appends. With the separator and the submenu the model gets five
    // entries, and the hidden one is left out of the native menu, which leaves four.
    for (gui::MenuItem* i : {fish, hidden, off}) menu->insertItem(menu->count(), i);
    menu->addSeparator();
    menu->insertItem(menu->count(), more);

    std::vector<gui::MenuItem*> commands;
    std::vector<std::wstring> labels;
    HMENU h = gui::WindowsPopupMenu::buildNativeMenu(*menu, commands, labels);
    ASSERT_EQ(GetMenuItemCount(h), 4);
    auto info = [&](HMENU m, int pos, wchar_t* buffer) {
        MENUITEMINFOW i = {};
        i.cbSize = sizeof(i);
        i.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING;
        i.dwTypeData = buffer;
        // On input cch is the buffer's capacity; the call overwrites it with the text's length, so
        // each query starts from a fresh structure.
        i.cch = 64;
        GetMenuItemInfoW(m, UINT(pos), TRUE, &i);
        return i;
    };
    wchar_t text[64] = {};
    auto i0 = info(h, 0, text);
    // A single & in a native menu marks the access key, so a literal one has to be doubled.
    EXPECT_EQ(std::wstring(text), L"Fish && Chips");
    EXPECT_TRUE(i0.fState & MFS_CHECKED);
    EXPECT_EQ(gui::commandItem(commands, int32_t(i0.wID)), fish);
    auto i1 = info(h, 1, text);
    EXPECT_TRUE(i1.fState & MFS_DISABLED);
    EXPECT_EQ(gui::commandItem(commands, int32_t(i1.wID)), off) << "the hidden item takes no id";
    EXPECT_TRUE(info(h, 2, text).fType & MFT_SEPARATOR);
    auto i3 = info(h, 3, text);
    ASSERT_NE(i3.hSubMenu, nullptr);
    EXPECT_EQ(gui::commandItem(commands, int32_t(info(i3.hSubMenu, 0, text).wID)), deep);
    // Destroys the submenu along with its parent.
    DestroyMenu(h);

    int opened = 0, selected = 0;
    std::string order;
    menu->opening.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) {
        ++opened;
        order += "o";
    }));
    menu->refreshing.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { order += "r"; }));
    for (gui::MenuItem* i : {fish, off, deep})
        i->selected.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++selected; }));
    SetTimer(nullptr, 0, 100, endMenuTick);
    menu->show(gui::Rect(10, 10, 50, 30));
    EXPECT_EQ(opened, 1);
    // The opening event comes before the refreshing event, and each fires once.
    EXPECT_EQ(order, "or");
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(root->lockNesting(), 0);
    delete menu;
}

TEST_F(HostFixture, CancelledFileDialogFiresClosed) {
    gui::OpenSaveDialog* dialog = ui->platformDelegate->createOpenSaveDialog();
    dialog->filter.assign("Preset (*.mkp)|*.mkp|All Files (*.*)|*.*");
    dialog->path.assign("kept");
    // Preset to the opposite of the expected result, so the check below proves that cancelling
    // writes false.
    dialog->accepted.assign(true);
    int closed = 0;
    dialog->closed.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++closed; }));
    DialogCloser c;
    closer = &c;
    SetTimer(nullptr, 0, 100, closeDialogTick);
    dialog->show(false);
    closer = nullptr;
    EXPECT_TRUE(c.found);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(dialog->accepted.value);
    EXPECT_EQ(dialog->path.value, "kept");
    delete dialog;
}

TEST_F(HostFixture, CancelledFolderDialogKeepsTheFolder) {
    gui::SelectFolderDialog* dialog = ui->platformDelegate->createSelectFolderDialog();
    dialog->folder.assign("C:\\windows\\");
    dialog->message.assign("Preset folder");
    DialogCloser c;
    closer = &c;
    SetTimer(nullptr, 0, 100, closeDialogTick);
    EXPECT_FALSE(dialog->show());
    closer = nullptr;
    EXPECT_TRUE(c.found);
    EXPECT_EQ(dialog->folder.value, "C:\\windows\\");
    EXPECT_TRUE(IsWindowEnabled(host));
    delete dialog;
}

struct TextFixture : HostFixture {
    // At scale 1.5 units and pixels differ, so a mix-up shows: 100 units are 150 pixels.
    TextFixture() : HostFixture(1.5f) {}
};

TEST_F(TextFixture, MeasuringHonoursMaxWidthAndEllipsis) {
    gui::Text* t = ui->platformDelegate->createText();
    ASSERT_NE(dynamic_cast<gui::WindowsText*>(t), nullptr);
    t->text.assign("A rather long label that cannot fit into one hundred units");
    const float full = t->width();
    EXPECT_GT(full, 100.0f);
    EXPECT_GT(t->height(), 0.0f);
    t->maxWidth.assign(100.0f);
    t->lineStyle.assign(gui::Text::Ellipsis);
    EXPECT_LE(t->width() * 1.5f, 150.0f + 1e-3f);
    gui::Bitmap* ellipsis = t->render();
    EXPECT_LE(ellipsis->pixelWidth(), 150);
    // Copied, because the next render may redraw the same bitmap.
    const std::vector<uint32_t> withEllipsis(ellipsis->pixels(),
                                             ellipsis->pixels() + ellipsis->pixelWidth() * ellipsis->pixelHeight());
    t->lineStyle.assign(gui::Text::Cut);
    gui::Bitmap* cut = t->render();
    // An assertion that stops the test, since the comparison below reads this many pixels from the
    // second bitmap.
    ASSERT_EQ(cut->pixelWidth() * cut->pixelHeight(), int(withEllipsis.size()));
    EXPECT_NE(std::vector<uint32_t>(cut->pixels(), cut->pixels() + withEllipsis.size()), withEllipsis)
        << "the ellipsis replaces the cut end";
    t->lineStyle.assign(gui::Text::Wrap);
    // The cut bitmap is one line high in pixels; dividing by 1.5 gives units, so 30 pixels would
    // count as 20.
    EXPECT_GT(t->height(), cut->pixelHeight() / 1.5f) << "wrapped onto several lines";
    EXPECT_LE(t->width(), 100.0f + 1e-3f);
    // A scale change sends the text back to measuring.
    auto* wt = static_cast<gui::WindowsText*>(t);
    // Brings the layout to Rendered first, so the fall back to NeedsMeasuring can only come from
    // the scale change.
    t->render();
    EXPECT_EQ(wt->layoutState, gui::WindowsText::Rendered);
    ui->deviceBacking.setSystemScale(2.0f);
    EXPECT_EQ(wt->layoutState, gui::WindowsText::NeedsMeasuring);
    delete t;
}

struct EditorFixture : HostFixture {
    EditorFixture() {
        editor = static_cast<gui::WindowsTextEditor*>(ui->platformDelegate->createTextEditor());
        editor->text->text.assign("abc");
        editor->rect.assign(gui::Rect(10, 10, 110, 30));
        editor->finishedEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { events += "F"; }));
        editor->changedEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { events += "C"; }));
        // The root takes the focus once after creation; let that happen first.
        wintest::pumpFor(20);
    }
    // Runs before the base destructor deletes the interface, so the editor goes while its
    // interface still exists.
    ~EditorFixture() override { delete editor; }
    // Replaces the whole content at once. SendMessage calls the window procedure directly, so
    // results can be checked right after it without pumping.
    void type(const wchar_t* s) { SendMessageW(editor->editWindow, WM_SETTEXT, 0, LPARAM(s)); }
    LRESULT key(WPARAM k) { return SendMessageW(editor->editWindow, WM_KEYDOWN, k, 0); }
    gui::WindowsTextEditor* editor;
    std::string events;
};

TEST_F(EditorFixture, ReturnCommitsAndCloses) {
    editor->beginEditing();
    ASSERT_NE(editor->editWindow, nullptr);
    RECT r;
    GetWindowRect(editor->editWindow, &r);
    EXPECT_EQ(r.right - r.left, 100);
    type(L"xyz");
    EXPECT_EQ(SendMessageW(editor->editWindow, WM_CHAR, 13, 0), 0);
    key(VK_RETURN);
    EXPECT_TRUE(editor->committed.value);
    // Return only requests the end of the edit; the window goes away once messages are pumped.
    ASSERT_TRUE(pumpUntil([this] { return !editor->isEditing(); }, 1000));
    // The change is reported before the finish, which lets a change handler still object.
    EXPECT_EQ(events, "CF");
    EXPECT_EQ(editor->text->text.value, "xyz");
    EXPECT_EQ(editor->editWindow, nullptr);
}

TEST_F(EditorFixture, ReturnStaysWhenAHandlerClearsCommitted) {
    editor->changedEvent.addHandler(
        new NotifyEvent::HandlerImplFunc([this](void*) { editor->committed.assign(false); }));
    editor->beginEditing();
    type(L"bad");
    key(VK_RETURN);
    // Checked before pumping: a late X focus change under Wine would end the edit on its own;
    // a Return that closes asks for the end right here.
    EXPECT_FALSE(editor->isEndPending());
    EXPECT_TRUE(editor->isEditing());
    // EM_GETSEL packs the start into the low word and the end into the high word: 0 to 3 covers
    // all of "bad".
    EXPECT_EQ(SendMessageW(editor->editWindow, EM_GETSEL, 0, 0), MAKELRESULT(0, 3)) << "text selected";
}

TEST_F(EditorFixture, EscapeCancels) {
    editor->beginEditing();
    type(L"xyz");
    key(VK_ESCAPE);
    // Checked without pumping: unlike Return, Escape ends the edit within the key message itself.
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(events, "F") << "no change reported, although the text was edited";
}

TEST_F(EditorFixture, ReportedKeysCanBeSwallowed) {
    editor->reportKeys.assign(true);
    std::vector<int> seen;
    editor->keyEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) {
        seen.push_back(editor->lastKey);
        if (editor->lastKey == gui::KeyUp) editor->keyHandled.assign(true);
    }));
    editor->beginEditing();
    key(VK_UP);
    key(VK_LEFT);
    key('Q');
    // The letter Q is missing from the list: an ordinary character key is not reported through
    // this event.
    EXPECT_EQ(seen, (std::vector<int>{gui::KeyUp, gui::KeyLeft}));
    key(VK_ESCAPE);
    EXPECT_EQ(seen.back(), gui::KeyEscape);
    EXPECT_FALSE(editor->isEditing());
}

TEST_F(EditorFixture, EditsAreReportedAndTabMovesOn) {
    int edited = 0;
    editor->editedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++edited; }));
    int tabs = 0;
    editor->tabEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++tabs; }));
    editor->beginEditing();
    SendMessageW(editor->editWindow, WM_CHAR, 'q', 0);
    EXPECT_GE(edited, 1);
    // Collapses the selection to a caret after the "q", so that the range found later must come
    // from Ctrl+A.
    SendMessageW(editor->editWindow, EM_SETSEL, 1, 1);
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // A sent key message leaves the thread's key state alone, so Ctrl is pressed by hand: the high
    // bit means down. It is released again before Tab is sent.
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    key('A');
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(SendMessageW(editor->editWindow, EM_GETSEL, 0, 0), MAKELRESULT(0, 1)) << "Ctrl+A selects all";
    EXPECT_EQ(editor->text->text.value, "q") << "the typed character replaced the selection";
    key(VK_TAB);
    EXPECT_EQ(tabs, 1);
    ASSERT_TRUE(pumpUntil([this] { return !editor->isEditing(); }, 1000));
    EXPECT_EQ(events, "CF");
}

// Deletes the interface in mid-edit, which HostFixture would then delete a second time; hence the
// plain TEST that sets and restores the globals itself.
TEST(WindowsTextEditor, InterfaceClosedWhileEditing) {
    gui::graphicsAccelerationMode = 0;
    gui::displayScaleOverride = 1.0f;
    auto* ui = new gui::WindowsInterface(wintest::createHost(), gui::Rect(0, 0, 200, 100), "");
    auto* editor = static_cast<gui::WindowsTextEditor*>(ui->platformDelegate->createTextEditor());
    int finished = 0;
    editor->finishedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++finished; }));
    editor->rect.assign(gui::Rect(0, 0, 50, 20));
    editor->beginEditing();
    // Kept in a local because the editor no longer exists when the handle is checked.
    HWND edit = editor->editWindow;
    ASSERT_TRUE(IsWindow(edit));
    delete ui; // deletes the editor among its components
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(finished, 0) << "no events from a closing interface";
    gui::displayScaleOverride = 0.0f;
    gui::graphicsAccelerationMode = 1;
}

} // namespace
