/*
 * Drives a SearchBox with clicks, typed text and key presses in a fake widget kit, then checks the
 * text it holds, the events it raises and the opacity of its parts. The fixture places one box and
 * appends its events to a single list, so a test compares their order as well as their content.
 * Tests open the editor with a click or with startTypingWith, act on the editor that the label
 * hands out, and advance the kit's frames before reading the end of a fade. Where only later
 * events matter, the list is cleared midway.
 */
#include "plugin-ui/preset-browser/search_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/text.h"
#include "gui/widgets/button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/shapes.h"
#include "widgets/kit_fakes.h"
#include "widgets/widget_kit.h"

namespace {

using gui::Point;
using widgettest::FakeTextEditor;

// An editor that also reports Escape and the arrows the way the platform edit
// box does while `reportKeys` is set; an arrow nobody handled moves the caret.
class KeyedEditor : public FakeTextEditor {
public:
    using FakeTextEditor::FakeTextEditor;

    // The string replaces the whole text rather than adding to it, so the caret goes to its end:
    // "abc" leaves it at 3.
    void type(const std::string& s) {
        FakeTextEditor::type(s);
        caret = int32_t(s.size());
    }
    // The key is offered to the handlers first, and only a key they leave unhandled gets its
    // default action below. Without an open edit nothing happens at all.
    void pressKey(int32_t code) {
        if (!editing) return;
        if (reportKeys.value) {
            lastKey = code;
            // Reset for each key, so that a handler's answer to an earlier key cannot swallow this
            // one.
            keyHandled.assign(false);
            keyEvent.notify(this);
            if (keyHandled.value) return;
        }
        const int32_t end = int32_t(native.size());
        if (code == gui::KeyLeft) caret = std::max(caret - 1, 0);
        if (code == gui::KeyRight) caret = std::min(caret + 1, end);
        if (code == gui::KeyUp) caret = 0;
        if (code == gui::KeyDown) caret = end;
        if (code == gui::KeyEscape) handleKey(KindEscape);
    }
    int32_t caret = 0;
};

class KeyedDelegate : public widgettest::KitDelegate {
public:
    // The label's editor comes from here, which is why the cast in editor() finds a KeyedEditor.
    gui::TextEditor* createTextEditor() override { return new KeyedEditor(userInterface); }
};

struct SearchBoxTest : ::testing::Test {
    SearchBoxTest() : kit(new KeyedDelegate) {
        box = new SearchBox(kit.ui.get(), kit.animator.get());
        // The corners are (10, 10) and (166, 30), so the field is 156 wide and 20 high, the
        // figures the layout test expects.
        kit.place(box, gui::Rect(10, 10, 166, 30));
        record(box->editBeganEvent, "began");
        record(box->clearedEvent, "cleared");
        record(box->downKeyEvent, "down");
        record(box->rightKeyEvent, "right");
        // Records the text as the box holds it during the event, so the box must have stored the
        // new text before it notifies.
        box->textChangedEvent.addHandler(
            new NotifyEvent::HandlerImplFunc([this](void*) { events.push_back("text:" + box->text); }));
    }
    void record(NotifyEvent& e, const char* name) {
        // The handler keeps the pointer, not a copy of the characters, so callers pass string
        // literals.
        e.addHandler(new NotifyEvent::HandlerImplFunc([this, name](void*) { events.push_back(name); }));
    }
    // Null while the label has no editor; editing() relies on that.
    KeyedEditor* editor() { return dynamic_cast<KeyedEditor*>(box->label->textEditor()); }
    bool editing() { return editor() && editor()->isEditing(); }
    // Clicks the middle of the field, where the label lies.
    void clickField() { kit.click(Point(88, 20)); }
    // Lets a closed editor finish and a fade run out: the highlight is still partway after 100 and
    // complete after 250.
    void settle() {
        kit.pumpHeartbeat();
        kit.frame(250);
    }

    widgettest::WidgetKit kit;
    SearchBox* box;
    std::vector<std::string> events;
};

TEST_F(SearchBoxTest, ChildrenFollowTheFieldSize) {
    // Child positions are relative to the field. The clear button takes the last 20 of the 156,
    // from 136 on, and the label ends where the button begins.
    EXPECT_EQ(box->label->frameRect(), gui::Rect(20, 0, 136, 20));
    EXPECT_EQ(box->clearButton->frameRect(), gui::Rect(136, 0, 156, 20));
    EXPECT_EQ(box->activeBackground->frameRect(), gui::Rect(0, 0, 156, 20));
    EXPECT_EQ(box->clearButton->opacity.value, 0) << "hidden while empty";
    EXPECT_EQ(box->label->opacity.value, SearchBox::kEnabledOpacity);
    EXPECT_EQ(box->background->opacity.value, SearchBox::kEnabledOpacity);
    EXPECT_FLOAT_EQ(box->label->text(0)->size.value, 10.125f);
}

TEST_F(SearchBoxTest, AClickOpensANonModalEditorAndTypingReportsEveryKeystroke) {
    clickField();
    ASSERT_TRUE(editing());
    EXPECT_TRUE(box->isActive());
    EXPECT_FALSE(editor()->modal.value) << "a click elsewhere keeps the search open";
    EXPECT_TRUE(editor()->reportKeys.value);
    EXPECT_TRUE(box->label->isPlaceholderShown(0));
    EXPECT_EQ(editor()->catcherControl(), nullptr);

    editor()->type("a");
    editor()->type("ab");
    EXPECT_EQ(events, (std::vector<std::string>{"began", "text:a", "text:ab"}));
    EXPECT_EQ(box->text, "ab");
    EXPECT_EQ(box->label->text(0)->text.value, "ab");
    EXPECT_EQ(box->clearButton->opacity.value, 255);
    EXPECT_FALSE(box->label->isPlaceholderShown(0));

    kit.frame(100);
    EXPECT_GT(box->activeBackground->opacity.value, 0);
    EXPECT_LT(box->activeBackground->opacity.value, 255) << "the highlight fades in";
    // 100 + 150 makes the 250 that a full fade needs.
    kit.frame(150);
    EXPECT_EQ(box->activeBackground->opacity.value, 255);

    clickField();
    EXPECT_EQ(events.size(), 3u) << "a click on the active field opens nothing more";
}

TEST_F(SearchBoxTest, EscapeEmptiesTheFieldAndReportsTheClearing) {
    // Escape clears once itself, and once more when the editor was already empty.
    struct Case {
        std::string typed;
        int clearings;
    };
    // Both cases use the same box, so each pass has to leave it closed and empty for the next
    // click to open it again.
    for (const Case& c : {Case{"ab", 1}, Case{"", 2}}) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        clickField();
        editor()->type(c.typed);
        // Opening and typing have raised events of their own; dropping them leaves only those that
        // Escape causes.
        events.clear();
        editor()->pressKey(gui::KeyEscape);
        EXPECT_EQ(std::count(events.begin(), events.end(), "cleared"), c.clearings);
        EXPECT_FALSE(editing());
        EXPECT_FALSE(box->isActive());
        EXPECT_EQ(box->text, "");
        EXPECT_EQ(box->label->text(0)->text.value, "");
        EXPECT_EQ(box->clearButton->opacity.value, 0);
        // The text and the clear button are gone at once, but the highlight fades, so it is read
        // only after settling.
        settle();
        EXPECT_EQ(box->activeBackground->opacity.value, 0);
    }
}

TEST_F(SearchBoxTest, ClosingKeepsANonEmptySearchAndDropsAnEmptiedOne) {
    clickField();
    editor()->type("ab");
    editor()->loseFocus();
    settle();
    EXPECT_FALSE(editing());
    EXPECT_EQ(box->text, "ab") << "the search stays in place";
    EXPECT_EQ(box->clearButton->opacity.value, 255);
    EXPECT_EQ(box->activeBackground->opacity.value, 0) << "only the highlight goes";
    EXPECT_EQ(std::count(events.begin(), events.end(), "cleared"), 0);

    // Enter on an emptied field clears it and closes the editor.
    clickField();
    editor()->type("");
    events.clear();
    editor()->pressEnter();
    EXPECT_FALSE(editing());
    EXPECT_EQ(box->text, "");
    EXPECT_EQ(box->clearButton->opacity.value, 0);
    // One report or more will do here; the exact number is not fixed as it is for Escape.
    EXPECT_GE(std::count(events.begin(), events.end(), "cleared"), 1);
}

TEST_F(SearchBoxTest, DownAndRightGoToTheOwnerWhileUpAndLeftMoveTheCaret) {
    clickField();
    editor()->type("abc");
    // The caret starts at 3 and Left takes it to 2. Right and Down are taken by the box's handler,
    // so it stays at 2 until Up, which nobody takes, sends it to 0.
    editor()->pressKey(gui::KeyLeft);
    EXPECT_EQ(editor()->caret, 2);
    editor()->pressKey(gui::KeyRight);
    editor()->pressKey(gui::KeyDown);
    EXPECT_EQ(editor()->caret, 2) << "swallowed";
    editor()->pressKey(gui::KeyUp);
    EXPECT_EQ(editor()->caret, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"began", "text:abc", "right", "down"}));
    EXPECT_TRUE(editing());
}

TEST_F(SearchBoxTest, ClearButtonEmptiesTheSearch) {
    clickField();
    editor()->type("ab");
    editor()->loseFocus();
    settle();
    events.clear();
    // The field starts at 10, so 160 is 150 inside it, within the button's 136 to 156.
    kit.click(Point(160, 20));
    EXPECT_EQ(events, std::vector<std::string>{"cleared"});
    EXPECT_EQ(box->text, "");
    EXPECT_EQ(box->clearButton->opacity.value, 0);
    kit.click(Point(160, 20));
    EXPECT_EQ(events, (std::vector<std::string>{"cleared", "began"}))
        << "a hidden clear button takes no click: the field opens instead";
}

TEST_F(SearchBoxTest, TypingCanStartWithAKeyPressedElsewhere) {
    box->startTypingWith('k');
    ASSERT_TRUE(editing());
    EXPECT_EQ(editor()->native, "k") << "the caret sits after it";
    EXPECT_EQ(box->text, "k");
    EXPECT_EQ(events, (std::vector<std::string>{"began", "text:k"}));
    box->startTypingWith('x');
    EXPECT_EQ(box->text, "k") << "an active field is left alone";

    editor()->pressKey(gui::KeyEscape);
    events.clear();
    // Zero opens the field without entering a character, so no text event follows "began".
    box->startTypingWith(0);
    EXPECT_TRUE(editing());
    EXPECT_EQ(events, std::vector<std::string>{"began"});
}

TEST_F(SearchBoxTest, ADisabledFieldIsEmptyDimAndClosed) {
    box->setText("ab");
    box->searchEnabled.assign(false);
    EXPECT_EQ(box->text, "");
    EXPECT_EQ(box->clearButton->opacity.value, 0);
    EXPECT_EQ(box->label->opacity.value, SearchBox::kDisabledOpacity);
    EXPECT_EQ(box->background->opacity.value, SearchBox::kDisabledOpacity);
    // Neither way of opening the field, a click or a key pressed elsewhere, may work while it is
    // disabled.
    clickField();
    box->startTypingWith('k');
    EXPECT_FALSE(editing());
    EXPECT_EQ(box->text, "");

    box->searchEnabled.assign(true);
    EXPECT_EQ(box->label->opacity.value, SearchBox::kEnabledOpacity);
    clickField();
    EXPECT_TRUE(editing());

    // Disabling an open search closes it.
    editor()->type("q");
    box->searchEnabled.assign(false);
    EXPECT_FALSE(editing());
    EXPECT_EQ(box->text, "");
}

TEST_F(SearchBoxTest, AContextClickShowsTheMenuWhenThereIsOne) {
    // The first context click comes before the test has assigned a menu, so the box has to cope
    // with having none.
    kit.press(Point(88, 20), 0, 1);
    kit.release(Point(88, 20), 0, 1);
    widgettest::ScriptedPopupMenu menu(kit.ui.get());
    box->contextMenu = &menu;
    kit.press(Point(88, 20), 0, 1);
    kit.release(Point(88, 20), 0, 1);
    EXPECT_EQ(menu.showCount, 1);
    EXPECT_FALSE(editing()) << "a context click does not open the editor";
    // The menu is a local that goes before the box does, so the box must not keep its address.
    box->contextMenu = nullptr;
}

} // namespace
