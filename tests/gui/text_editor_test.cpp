/*
 * Drives a TextEditor through whole editing sessions with no native text field. RecordingEditor
 * logs the platform calls and keeps the native text in a string, so a test types by writing
 * `native` and then commits, cancels or tabs. The fixture collects the outcome in `events`, with C
 * for changed and F for finished. Some effects are put off until the message queue runs, so those
 * tests look at the state both before and after heartbeat().
 */
#include <gtest/gtest.h>

#include <thread>

#include "gui/text.h"
#include "gui/text_editor.h"
#include "ui_fixture.h"

namespace {

// Rendering and measuring are stubbed out, since the tests read only the text's properties.
class PlainText : public gui::Text {
public:
    gui::Bitmap* render() override { return nullptr; }
    float height() override { return 0; }
    float width() override { return 0; }
};

// Adds the createText() that FakeDelegate does not define; each call returns a new object.
class TextDelegate : public guitest::FakeDelegate {
public:
    gui::Text* createText() override { return new PlainText; }
};

// Passes the id of the constructing thread to the base, which makes the test's thread the UI
// thread and a std::thread in a test a foreign one.
class EditorInterface : public gui::UserInterface {
public:
    explicit EditorInterface(guitest::FakeClock& c)
        : UserInterface(nullptr, gui::currentThreadId(), new TextDelegate, new guitest::FakeIntervalTimer(c)),
          clock(c) {
        root = new gui::RootControl(this);
        root->setBounds(0, 0, 200, 100);
    }
    gui::Timer* createTimer() override { return new guitest::FakeTimer(this, clock); }
    void* nativeWindow() override { return nullptr; }
    gui::RootControl* rootControl() override { return root; }
    bool isActiveWindow() override { return true; }
    guitest::FakeClock& clock;
    gui::RootControl* root;
};

// Records the platform calls; the native text is a plain string.
class RecordingEditor : public gui::TextEditor {
public:
    using TextEditor::TextEditor;
    // Ends the session while this class's overrides can still be reached; in the base destructor
    // virtual calls no longer come here.
    ~RecordingEditor() override { endEditing(); }
    void showEditor() override { log.push_back("show"); }
    void hideEditor() override { log.push_back("hide"); }
    void setEditorText(const std::string& s) override { native = s; }
    void selectAll() override { log.push_back("selectAll"); }
    void updateRect() override { log.push_back("rect"); }
    // Copies from the native side to the property, the opposite direction to setEditorText().
    void readText() override { text->text.assign(native); }
    std::vector<std::string> log;
    std::string native;
};

// Member order matters: the editor is built from `ui`, and `ui` keeps a reference to `clock`, so
// each must be declared after what it uses.
struct TextEditorTest : ::testing::Test {
    TextEditorTest() : ui(clock), editor(new RecordingEditor(&ui)) {
        // Both sides start out equal, so a commit without typing finds no change. The handlers are
        // added afterwards and `events` starts empty.
        editor->text->text.assign("start");
        editor->native = "start";
        editor->finishedEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { events += "F"; }));
        editor->changedEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { events += "C"; }));
    }
    void heartbeat() { gui::UIMessageQueue::heartbeat(ui.messageQueue); }
    guitest::FakeClock clock;
    EditorInterface ui;
    RecordingEditor* editor;
    std::string events;
};

TEST_F(TextEditorTest, ClickOutsideCommitsChangedThenFinished) {
    editor->beginEditing();
    // The catcher is a child of the root and spans its full width of 200, so a click beside the
    // editor lands on it.
    ASSERT_NE(editor->catcherControl(), nullptr);
    EXPECT_EQ(editor->catcherControl()->parent.get(), ui.root);
    EXPECT_FLOAT_EQ(editor->catcherControl()->width.get(), 200.0f);
    editor->native = "typed";
    ui.root->handleMouseDown(0, {50, 50}, 8);
    ui.root->handleMouseUp(0, {50, 50}, 0);
    // Runs the timers due within 1000 ms, well past the fixture's double-click time of 500.
    clock.advance(1000);
    EXPECT_EQ(events, "CF");
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(editor->text->text.value, "typed");
    heartbeat(); // deletes the retired catcher
    EXPECT_EQ(ui.root->childList().size(), 0u);
}

TEST_F(TextEditorTest, UnchangedTextOnlyFinishes) {
    editor->beginEditing();
    // The native text still equals the start text, so committing raises no C; the F comes from
    // endEditing().
    editor->commitText();
    editor->endEditing();
    EXPECT_EQ(events, "F");
    EXPECT_EQ(editor->catcherControl(), nullptr);
}

TEST_F(TextEditorTest, EscapeCancelsWithoutCommit) {
    editor->beginEditing();
    editor->native = "typed";
    editor->handleKey(gui::TextEditor::KindEscape);
    EXPECT_EQ(events, "F");
    // The typed text stays in `native` and never reaches the property.
    EXPECT_EQ(editor->text->text.value, "start");
}

TEST_F(TextEditorTest, TabStayRestartsWithNewStartText) {
    editor->beginEditing();
    // The handler sets the action during the key's own event, and handleKey() acts on the value it
    // finds afterwards.
    editor->tabEvent.addHandler(
        new NotifyEvent::HandlerImplFunc([this](void*) { editor->tabAction.assign(gui::TextEditor::TabStay); }));
    editor->native = "second";
    editor->handleKey(gui::TextEditor::KindTab);
    EXPECT_EQ(events, "C");
    EXPECT_TRUE(editor->isEditing());
    // Staying closes the session and opens a new one inside the same key call. The new session
    // starts from "second", so the commit below sees no difference.
    EXPECT_EQ(editor->log, (std::vector<std::string>{"show", "hide", "show"}));
    editor->commitText();
    EXPECT_EQ(events, "C") << "compared against the text at the time of the Tab";
}

TEST_F(TextEditorTest, ShiftTabEndsLaterWithPreviousAction) {
    editor->beginEditing();
    editor->handleKey(gui::TextEditor::KindShiftTab);
    EXPECT_EQ(editor->tabAction.value, gui::TextEditor::TabPrevious);
    // The key only marks the end as pending; the session stays open until the queue runs.
    EXPECT_TRUE(editor->isEditing());
    EXPECT_TRUE(editor->isEndPending());
    heartbeat();
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(events, "F");
}

TEST_F(TextEditorTest, MultiLineTabNeitherCommitsNorEnds) {
    editor->text->lineStyle.assign(gui::Text::Wrap);
    editor->beginEditing();
    editor->native = "x";
    editor->handleKey(gui::TextEditor::KindTab);
    EXPECT_FALSE(editor->committed.value);
    EXPECT_TRUE(editor->isEditing());
    // The pending flag is checked as well, because an end that was merely put off would still
    // report isEditing().
    EXPECT_FALSE(editor->isEndPending());
}

TEST_F(TextEditorTest, RectFromWorkerThreadMovesAtNextHeartbeat) {
    editor->beginEditing();
    std::thread worker([this] { editor->rect.assign(gui::Rect(1, 2, 30, 40)); });
    worker.join();
    // The assignment from the worker changes the property but does not call updateRect() there;
    // that call waits for the UI thread.
    EXPECT_EQ(std::count(editor->log.begin(), editor->log.end(), "rect"), 0);
    heartbeat();
    EXPECT_EQ(std::count(editor->log.begin(), editor->log.end(), "rect"), 1);
    // On the UI thread the same assignment moves the editor at once, so the count reaches 2
    // without a heartbeat.
    editor->rect.assign(gui::Rect(5, 2, 30, 40));
    EXPECT_EQ(std::count(editor->log.begin(), editor->log.end(), "rect"), 2);
}

TEST_F(TextEditorTest, SecondBeginAndOtherThreadsAreIgnored) {
    std::thread worker([this] { editor->beginEditing(); });
    worker.join();
    EXPECT_FALSE(editor->isEditing());
    editor->beginEditing();
    editor->beginEditing();
    // One "show" proves that neither the worker's call nor the second begin opened a session.
    EXPECT_EQ(editor->log, (std::vector<std::string>{"show"}));
}

} // namespace
