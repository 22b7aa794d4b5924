// Quick jump: a panel over the instance list where the user types part of a
// track name and picks one of the best-matching rows, the matched part of
// each name drawn emphasised. The list builds it hidden over its whole area
// and supplies the handlers of its text field; choosing a row scrolls the
// list to it.
//
// Editor window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/animation.h"
#include "gui/geometry.h"
#include "instance-list/tarn_instance_list.h"

namespace gui {
class Bitmap;
class Canvas;
class ControlBar;
class Label;
class Text;
class TextEditor;
} // namespace gui

class TarnInstanceList::QuickJumpPanel : public gui::AnimatedControl {
public:
    class MatchingItemRef;

    static constexpr float kBoxWidth = 418.0f;
    static constexpr float kContentWidth = 332.0f;
    static constexpr float kFieldHeight = 32.0f;
    static constexpr float kTextSize = 11.0f;
    static constexpr float kInsetX = 43.0f;
    static constexpr float kInsetY = 33.0f;
    static constexpr float kSpacerHeight = 6.0f;
    // Room of the frame around the content, and under the rows when any.
    static constexpr float kFrameExtra = 66.0f;
    static constexpr float kRowsExtra = 12.0f;

    // A row of the list that matches the query: where, and how long its name
    // is (the earliest and shortest matches come first).
    struct Match {
        int32_t item;
        int32_t position; // -1 for an empty query
        int32_t length;
    };

    explicit QuickJumpPanel(TarnInstanceList* list);
    ~QuickJumpPanel() override;

    // ---- gui::Control
    using gui::AnimatedControl::keyPressed;
    void propertyChanged(AbstractProperty* property) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;

    // Shows the panel and starts a query with `character` (0 none).
    void open(int32_t character);
    void search();
    // Extends the query to the longest common prefix of the shown matches.
    void completeCommonPrefix();
    // Keys typed into the text field; false leaves the key to the field.
    bool keyPressed(int32_t key);
    void updateSelection();
    void layout();
    void createRows();

    // The rows of `list` that hold `query` (ASCII letters in any case), best
    // first. Rows without instances are left out unless they hold the
    // showing instance.
    static std::vector<Match> findMatches(TarnInstanceList* list, const std::string& query);
    // The text field's editor while it exists.
    gui::TextEditor* editor() const;
    // Replaces the text the field shows and, while editing, the editor's.
    void setFieldText(const std::string& text);

    Property<float> rowHeight{this, 18.0f};
    Property<int32_t> maxRows{this, 8};
    // Typing ended: `selection` names the chosen row, -1 none.
    NotifyEvent chosen;
    int32_t selection = -1;
    std::string query;
    int32_t rowCount = 0;
    std::vector<MatchingItemRef*> rows;     // children of the content bar
    TarnInstanceList* list;                 // not owned
    gui::Text* textStyle = nullptr;         // owned
    gui::Bitmap* background = nullptr;      // owned
    gui::Bitmap* selectionBitmap = nullptr; // owned
    gui::ControlBar* contentBar = nullptr;  // child
    gui::Label* textField = nullptr;        // in the content bar
    gui::Control* spacer = nullptr;         // in the content bar
    // The visible box inside the panel's bounds.
    gui::Rect frame;
    // The editor's key and Tab handlers are installed (once per editor).
    bool editorHooked = false;
    // Set from the start of editing until quick jump has ended once.
    bool chosenPending = false;
};

// One result row: the colour dot, then the name with the match emphasised.
class TarnInstanceList::QuickJumpPanel::MatchingItemRef : public gui::Control {
public:
    static constexpr float kDotRoom = 15.0f;

    MatchingItemRef(QuickJumpPanel* panel, int32_t index);
    ~MatchingItemRef() override;

    void propertyChanged(AbstractProperty* property) override;
    void clicked() override;
    void mouseEntered() override;
    void paint(gui::Canvas* canvas) override;

    // `item` null clears and hides the row; characters [start, end) of the
    // name are the match.
    void setMatch(Item* item, int32_t start, int32_t end);

    Property<bool> selected{this, false};
    QuickJumpPanel* panel; // not owned
    const int32_t index;
    Item* item = nullptr;
    int32_t matchStart = 0;
    int32_t matchEnd = 0;
    float prefixWidth = 0.0f;
    float matchEndWidth = 0.0f;
    ColorIndicator* colorDot = nullptr; // child
    // The name before and after the match, and the match in bold; all white.
    gui::Text* text = nullptr;     // owned
    gui::Text* boldText = nullptr; // owned
    gui::Text* restText = nullptr; // owned
};
