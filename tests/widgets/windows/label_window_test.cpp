// A label edited in a real window through the native EDIT control, driven by
// synthetic keys. Fonts are substituted under Wine, so no pixels are checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/text.h"
#include "gui/widgets/labels.h"
#include "gui/windows/host_fixture.h"
#include "gui/windows/windows_text_editor.h"

namespace {

using wintest::HostFixture;
using wintest::pumpUntil;

struct LabelWindow : HostFixture {
    LabelWindow() {
        // A label of two parts, starting as "abc" and "def"; the tests tell a committed part from
        // an untouched one by these texts.
        label = new gui::MultiLabel(ui, 2);
        label->text(0)->text.assign("abc");
        label->text(1)->text.assign("def");
        label->editable = true;
        label->setPosition(gui::Point(10, 10));
        label->parent.set(root);
        record(label->editBeganEvent, "began");
        record(label->editTextChangedEvent, "changed");
        record(label->editEndedEvent, "ended");
        label->editTextTypedEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++typed; }));
        // The root takes the focus once after creation; let that happen first.
        wintest::pumpFor(20);
    }
    // Adds the name to one shared log, which lets a test check the order of different events as
    // well as their number.
    void record(NotifyEvent& e, const char* name) {
        e.addHandler(new NotifyEvent::HandlerImplFunc([this, name](void*) { log.push_back(name); }));
    }
    // Looked up anew on each call, since moving to another part may change the editor. Without a
    // native editor the cast yields null, which is how a test sees that editing is over.
    HWND editWindow() {
        auto* editor = dynamic_cast<gui::WindowsTextEditor*>(label->textEditor());
        return editor ? editor->editWindow : nullptr;
    }
    // Replaces the selection-all with the characters, key by key.
    void typeKeys(const wchar_t* s) {
        // With everything selected, the first character replaces the old text: "abc" becomes "x",
        // then "xy".
        SendMessageW(editWindow(), EM_SETSEL, 0, -1);
        for (; *s; ++s) SendMessageW(editWindow(), WM_CHAR, *s, 0);
    }
    // Sent straight to the control, so no message loop turns the key into a WM_CHAR as well.
    void key(WPARAM k) { SendMessageW(editWindow(), WM_KEYDOWN, k, 0); }

    gui::MultiLabel* label;
    std::vector<std::string> log;
    int typed = 0;
};

TEST_F(LabelWindow, TabMovesOnAndReturnCommitsAndEnds) {
    label->beginEdit(0);
    ASSERT_TRUE(IsWindow(editWindow()));
    typeKeys(L"xy");
    EXPECT_GE(typed, 2) << "every key reports the typed text";
    key(VK_TAB);
    EXPECT_EQ(label->editedPart(), 1);
    EXPECT_EQ(label->text(0)->text.value, "xy") << "committed when leaving the part";
    ASSERT_TRUE(IsWindow(editWindow())) << "still editing, now the second part";
    typeKeys(L"zw");
    key(VK_RETURN);
    // The end of the edit may arrive with a later message, so the test pumps for up to a second
    // until no part is edited.
    ASSERT_TRUE(pumpUntil([this] { return label->editedPart() == -1; }, 1000));
    EXPECT_EQ(label->text(1)->text.value, "zw");
    // One "began" and one "ended" frame the whole session, with a "changed" for each committed
    // part, "xy" and "zw". Typed keys are counted apart and do not show up here.
    EXPECT_EQ(log, (std::vector<std::string>{"began", "changed", "changed", "ended"}));
    EXPECT_EQ(editWindow(), nullptr);
}

TEST_F(LabelWindow, EscapeEndsWithoutChange) {
    label->beginEdit(1);
    ASSERT_TRUE(IsWindow(editWindow()));
    typeKeys(L"q");
    key(VK_ESCAPE);
    ASSERT_TRUE(pumpUntil([this] { return label->editedPart() == -1; }, 1000));
    // Escape still reports the end, but with no "changed" the typed "q" is dropped and "def"
    // stays.
    EXPECT_EQ(log, (std::vector<std::string>{"began", "ended"}));
    EXPECT_EQ(label->text(1)->text.value, "def");
}

} // namespace
