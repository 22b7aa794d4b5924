// Quick jump to a row by typing part of its name, the list's own scroll area
// and the emphasis of a row's name.
#include "instance-list/tarn_instance_list_quick_jump.h"

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/text.h"
#include "gui/text_editor.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_area.h"
#include "instance-list/tarn_instance_list_item.h"

namespace {

// The panel gets its bounds just once, in createQuickJumpPanel; anchoring all four sides makes it
// follow the list's size, and resized() then centres the box again.
constexpr int32_t kQuickJumpAllSides =
    gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight | gui::Control::AnchorBottom;
constexpr int32_t kQuickJumpBackgroundAlpha = 248;
constexpr gui::Color kQuickJumpSeparator{0, 0, 0, 102};
// Horizontal insets in the box of the separator and the selection image.
constexpr float kQuickJumpSeparatorInset = 33.0f;
// Measured from the box edges, so the image is 418 - 2 * 37 = 344 wide and reaches 6 beyond the
// 332 wide content on either side.
constexpr float kQuickJumpSelectionInset = 37.0f;
// Text alphas of a result row: selected, then not.
constexpr int32_t kQuickJumpTextAlpha[2] = {195, 80};
// Same order as above, for the bold match: it stays stronger than the text around it whether the
// row is selected or not.
constexpr int32_t kQuickJumpMatchAlpha[2] = {255, 140};
constexpr int32_t kQuickJumpNameFull = 255;
constexpr int32_t kQuickJumpNameDim = 128;
constexpr int32_t kQuickJumpEmphasisMs = 200;
// The editor's state after a Tab that it should stay on.
constexpr int32_t kQuickJumpTabStay = 2;

// Upper case of ASCII letters only, on unsigned bytes and independent of the
// locale: the bytes of UTF-8 sequences stay as they are and compare exactly.
std::string quickJumpUpper(std::string_view text) {
    // Bytes are replaced one for one, so the result has the length of `text` and an offset found
    // in it is valid in the original spelling too. findMatches and setMatch depend on that.
    std::string r(text);
    for (char& c : r) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 'a' && b <= 'z') c = char(b - 'a' + 'A');
    }
    return r;
}

// The length of `text` cut back so that it does not end inside a UTF-8
// sequence.
std::size_t quickJumpWholeCharacters(std::string_view text, std::size_t length) {
    length = std::min(length, text.size());
    // Walks back over continuation bytes (10xxxxxx), so that text[start - 1] is the byte that
    // leads the last sequence.
    std::size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    // Nothing but continuation bytes, or no text: there is no lead byte to cut at, so the length
    // stays.
    if (start == 0) return length;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Keeps the last sequence if all its bytes are inside, else drops it from its lead byte on.
    // For "é" (C3 A9) a length of 1 has one of the two bytes needed and gives 0; a length of 2
    // stays 2.
    return length - (start - 1) >= need ? length : start - 1;
}

// The typed character as UTF-8; nothing for 0 and values that are no
// character.
std::string quickJumpCharacterText(int32_t c) {
    if (c > 0 && c < 0x80) return std::string(1, char(c));
    // Zero and negative values end here through the first test. Surrogate halves are refused
    // because one alone has no UTF-8 form.
    if (c < 0x80 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::string();
    return utf16ToUtf8(std::u16string(1, char16_t(c)));
}

// Creates a white, single-size text that is cut at the content width. The result is null without a
// platform delegate, so the users of these texts check for null; the object that stores one
// deletes it.
gui::Text* quickJumpText(gui::UserInterface* ui, bool bold) {
    gui::Text* t = ui->platformDelegate ? ui->platformDelegate->createText() : nullptr;
    if (!t) return nullptr;
    t->size.assign(TarnInstanceList::QuickJumpPanel::kTextSize);
    t->maxWidth.assign(TarnInstanceList::QuickJumpPanel::kContentWidth);
    t->lineStyle.assign(gui::Text::Cut);
    t->color.assign(gui::Color(255, 255, 255, 255));
    t->bold.assign(bold);
    return t;
}

// Measures by putting `s` into `t`, so the text object's previous content is lost. An empty string
// returns before that and leaves the old content in place, which setMatch has to allow for.
float quickJumpWidth(gui::Text* t, const std::string& s) {
    if (!t || s.empty()) return 0.0f;
    t->text.assign(s);
    return t->width();
}

} // namespace

// ---------------------------------------------------------------- panel

TarnInstanceList::QuickJumpPanel::QuickJumpPanel(TarnInstanceList* l)
    : gui::AnimatedControl(l->userInterface, l->animator), list(l) {
    gui::UserInterface* u = userInterface;
    visible.assign(false);
    textStyle = quickJumpText(u, false);
    background = new gui::Bitmap(&u->deviceBacking);
    background->loadResource("QuickJumpPanelBackground.png");
    selectionBitmap = new gui::Bitmap(&u->deviceBacking);
    selectionBitmap->loadResource("PresetBrowserActiveItem.png");

    contentBar = new gui::ControlBar(u, nullptr);
    contentBar->orientation.assign(gui::Orientation::Vertical);
    contentBar->setSize(kContentWidth, kFieldHeight);
    contentBar->parent.set(this);

    textField = new gui::Label(u, animator);
    textField->autoSize.assign(false);
    textField->setSize(kContentWidth, kFieldHeight);
    textField->frameWidth.assign(0.0f);
    textField->layout.assign(gui::Layout::Centre);
    if (gui::Text* t = textField->text(0)) {
        t->size.assign(kTextSize);
        t->maxWidth.assign(kContentWidth);
        t->lineStyle.assign(gui::Text::Cut);
    }
    textField->setTextColour(gui::Color(255, 255, 255, 255));
    textField->setPlaceholder(0, "Track");
    textField->parent.set(contentBar);

    // Stands between the field and the rows in the vertical bar, so it must be added before
    // createRows(). paint() adds the same height when it places the selection image.
    spacer = new gui::Control(u);
    spacer->setSize(kContentWidth, kSpacerHeight);
    spacer->parent.set(contentBar);

    createRows();
    layout();
    // Fills the rows for the empty query and lays out again with the real row count; the layout
    // before it still counted no rows.
    search();
}

TarnInstanceList::QuickJumpPanel::~QuickJumpPanel() {
    // An edit that ends while the field goes chooses nothing.
    chosenPending = false;
    // The field's handlers hold a pointer to the panel, so the children are deleted here, while
    // the panel's members still exist, and not left to the base class.
    if (!childList().empty()) deleteChildren();
    delete textStyle;
    delete background;
    delete selectionBitmap;
}

// Null before the field exists and whenever the label has no editor, so callers test the result
// each time instead of keeping it.
gui::TextEditor* TarnInstanceList::QuickJumpPanel::editor() const {
    return textField ? textField->textEditor() : nullptr;
}

// The label and its running editor hold separate texts, and both are set so that they agree.
// `query` is not touched: callers set it themselves and call search() when the matches have to
// follow.
void TarnInstanceList::QuickJumpPanel::setFieldText(const std::string& s) {
    if (gui::Text* t = textField->text(0)) t->text.assign(s);
    gui::TextEditor* e = editor();
    if (e && e->isEditing() && userInterface->isUIThread()) {
        if (e->text) e->text->text.assign(s);
        e->setEditorText(s);
    }
}

void TarnInstanceList::QuickJumpPanel::propertyChanged(AbstractProperty* property) {
    gui::AnimatedControl::propertyChanged(property);
    if (property == &rowHeight) {
        createRows();
        layout();
        invalidate();
    } else if (property == &maxRows) {
        // New rows start empty and a lower limit can cut off shown matches, so the matches are
        // dealt out again. search() also does the layout.
        createRows();
        search();
    }
}

// Grows or shrinks `rows` to maxRows, with a negative limit counting as 0. Rows are added and
// removed at the end, so a row's index stays equal to its place in the vector, which `selection`
// relies on.
void TarnInstanceList::QuickJumpPanel::createRows() {
    const std::size_t wanted = std::size_t(std::max(maxRows.get(), 0));
    while (rows.size() < wanted) {
        auto* row = new MatchingItemRef(this, int32_t(rows.size()));
        row->setSize(kContentWidth, rowHeight.get());
        row->visible.assign(false);
        row->parent.set(contentBar);
        rows.push_back(row);
    }
    while (rows.size() > wanted) {
        delete rows.back();
        rows.pop_back();
    }
    // Rows may just have been deleted; the count must not exceed the vector, since other methods
    // index `rows` up to it.
    rowCount = std::min(rowCount, int32_t(rows.size()));
    // Rows that existed before need this as well, because a change of rowHeight comes through
    // here.
    for (MatchingItemRef* row : rows) row->setSize(kContentWidth, rowHeight.get());
}

void TarnInstanceList::QuickJumpPanel::layout() {
    const float fieldHeight = textField->local().height();
    // Height of the box. With the default sizes, 3 rows give 3 * 18 + 32 + 12 + 66 = 164, and no
    // rows give 32 + 66 = 98. The extra 12 covers the spacer's 6 above the rows and leaves 6 below
    // them.
    const float e = float(rowCount) * rowHeight.get() + fieldHeight + (rowCount >= 1 ? kRowsExtra : 0.0f) + kFrameExtra;
    const float left = width.get() / 2.0f - kBoxWidth / 2.0f;
    // Centres the box, so it moves as the number of matches changes. In a panel 600 high, 8 rows
    // make it 254 high with its top at 173. A box taller than the panel sticks out equally at both
    // ends.
    const float top = (height.get() - e) / 2.0f;
    frame = gui::Rect(left, top, left + kBoxWidth, top + e);
    gui::Rect content(frame.left + kInsetX, frame.top + kInsetY, frame.right - kInsetX, frame.bottom - kInsetY);
    // Collapses an empty or inverted rectangle to its corner, so that the bar gets a zero size and
    // not a negative one.
    if (content.isEmpty()) content = gui::Rect(content.left, content.top, content.left, content.top);
    contentBar->setBounds(content.left, content.top, content.width(), content.height());
    invalidate();
}

void TarnInstanceList::QuickJumpPanel::resized() {
    gui::AnimatedControl::resized();
    layout();
}

std::vector<TarnInstanceList::QuickJumpPanel::Match> TarnInstanceList::QuickJumpPanel::findMatches(
    TarnInstanceList* l, const std::string& text) {
    const std::string q = quickJumpUpper(text);
    const StringSearch finder(q);
    std::vector<Match> found;
    for (int32_t k = 0; k < int32_t(l->items.size()); ++k) {
        Item* item = l->items[std::size_t(k)];
        if (item->instances.empty() && item->ownInstanceIndex == -1) continue;
        const std::string name = quickJumpUpper(item->labelText());
        int32_t position = -1;
        // An empty query keeps each row that passed the test above, with position -1. All
        // positions are then equal and the shortest names come first.
        if (!q.empty()) {
            const std::ptrdiff_t at = finder.find(name);
            if (at < 0) continue;
            position = int32_t(at);
        }
        found.push_back({k, position, int32_t(name.size())});
    }
    // For "dr" the order is "Drums" (position 0, length 5), "Drum Bus" (0, 8), "Kick Dr" (5, 7).
    // The item index settles the remaining ties, so equal names keep the list's order although
    // std::sort is not stable.
    std::sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
        if (a.position != b.position) return a.position < b.position;
        if (a.length != b.length) return a.length < b.length;
        return a.item < b.item;
    });
    return found;
}

void TarnInstanceList::QuickJumpPanel::search() {
    const std::vector<Match> found = findMatches(list, query);
    // Matches beyond the available rows are dropped here. As they are sorted best first, the
    // dropped ones are the weakest.
    rowCount = std::min(int32_t(found.size()), int32_t(rows.size()));
    const int32_t queryLength = int32_t(query.size());
    for (int32_t i = 0; i < int32_t(rows.size()); ++i) {
        if (i < rowCount) {
            const Match& m = found[std::size_t(i)];
            // Positions are byte offsets in the name. For an empty query the range is -1 to -1,
            // which setMatch clamps to an empty match at the start.
            rows[std::size_t(i)]->setMatch(list->items[std::size_t(m.item)], m.position, m.position + queryLength);
        } else {
            rows[std::size_t(i)]->setMatch(nullptr, 0, 0);
        }
    }
    updateSelection();
    layout();
    updateSelection();
}

void TarnInstanceList::QuickJumpPanel::updateSelection() {
    // Only the upper end is limited: -1 stays "none", and no rows at all turn the selection into
    // -1. The index is kept across searches, so the same place stays selected even if another name
    // moves into it.
    selection = std::min(selection, rowCount - 1);
    for (MatchingItemRef* row : rows) row->selected.assign(row->index == selection);
    invalidate();
}

void TarnInstanceList::QuickJumpPanel::open(int32_t character) {
    // Opening again restarts the query without choosing anything.
    if (gui::TextEditor* e = editor(); e && e->isEditing()) {
        // endEditing runs the editEnded handler, which hides the panel and, with this flag
        // cleared, returns before it reports a choice. That is why the panel is made visible after
        // this block.
        chosenPending = false;
        e->endEditing();
    }
    visible.assign(true);
    // The best match is selected from the start, so Enter can take it at once. If nothing matches,
    // search() below lowers this to -1.
    selection = 0;
    if (gui::Text* t = textField->text(0)) t->text.assign(std::string());
    query = quickJumpCharacterText(character);
    if (userInterface->isUIThread()) {
        if (gui::Text* t = textField->text(0)) t->text.assign(query);
        // Starting the edit runs the editBegan handler, which sets chosenPending and hooks the
        // keys. The editor exists from then on, so the text is set once more through setFieldText.
        textField->beginEdit(0);
        setFieldText(query);
        // Enter chooses even when the text is still the one the field opened
        // with: no typed text equals a NUL byte, so every commit reports.
        if (gui::TextEditor* e = editor(); e && e->isEditing()) e->startText.assign(1, '\0');
    }
    search();
}

bool TarnInstanceList::QuickJumpPanel::keyPressed(int32_t key) {
    switch (key) {
        case gui::KeyDown:
            // Stops at the last row. Without rows the limit is -1, so nothing gets selected.
            selection = std::min(selection + 1, rowCount - 1);
            updateSelection();
            return true;
        case gui::KeyUp:
            // Stops at the first row. Without rows this gives 0, and updateSelection lowers it to
            // -1 again.
            selection = std::max(selection - 1, 0);
            updateSelection();
            return true;
        case gui::KeyEscape:
            // Escape works in two steps: with text in the field it clears the query and shows the
            // unfiltered matches; with an empty query it ends the edit. The selection is cleared
            // before that, because the editEnded handler reports it.
            if (query.empty()) {
                selection = -1;
                if (gui::TextEditor* e = editor()) e->endEditing();
            } else {
                query.clear();
                selection = 0;
                setFieldText(std::string());
                search();
            }
            return true;
        default:
            return false;
    }
}

// Each name is taken from its match onwards, so a match in the middle of a name can be completed
// too. For "dr" with "Drums" and "Bass Drum Bus" the tails are "Drums" and "Drum Bus", and the
// query becomes "Drum". Matches that found no row are not considered.
void TarnInstanceList::QuickJumpPanel::completeCommonPrefix() {
    std::vector<std::string> tails;
    for (int32_t i = 0; i < rowCount; ++i) {
        MatchingItemRef* row = rows[std::size_t(i)];
        if (!row->item || !row->visible.get()) continue;
        const std::string name = row->item->labelText();
        // matchStart is -1 for an empty query; the whole name then counts as the tail.
        const std::size_t from = std::size_t(std::max(row->matchStart, 0));
        tails.push_back(from < name.size() ? name.substr(from) : std::string());
    }
    if (tails.empty()) return;
    // After sorting, whatever the first and last tails share at their start is shared by those
    // between them, so comparing these two is enough.
    std::sort(tails.begin(), tails.end());
    const std::string& first = tails.front();
    const std::string& last = tails.back();
    std::size_t n = 0;
    while (n < first.size() && n < last.size() && first[n] == last[n]) ++n;
    // A prefix never ends inside a character.
    n = quickJumpWholeCharacters(first, n);
    // Nothing in common: the query stays as typed.
    if (n == 0) return;
    // Takes the spelling of the name, so the letters' case in the field can change; the search
    // itself ignores ASCII case.
    query = first.substr(0, n);
    setFieldText(query);
    search();
}

void TarnInstanceList::QuickJumpPanel::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    gui::AnimatedControl::mouseDown(button, p, flags);
    if (frame.contains(p)) return;
    // Must come before endEditing, whose handler reports the selection: -1 makes the list take the
    // focus and not jump to a row.
    selection = -1;
    if (gui::TextEditor* e = editor()) e->endEditing();
    visible.assign(false);
}

void TarnInstanceList::QuickJumpPanel::paint(gui::Canvas* canvas) {
    if (background && background->pixels())
        canvas->drawStretched(background, background->logicalRect(), frame, kQuickJumpBackgroundAlpha, 0.0f);
    // Without rows there is nothing to separate or select, and a box no larger than its margins
    // has no room for either.
    if (rowCount <= 0 || frame.width() <= kFrameExtra || frame.height() <= kFrameExtra) return;
    const float fieldHeight = textField->local().height();
    const float lineY = frame.top + kInsetY + fieldHeight + 1.0f;
    canvas->drawDashedHorizontal(frame.left + kQuickJumpSeparatorInset, lineY, frame.right - kQuickJumpSeparatorInset,
                                 kQuickJumpSeparator, 1.0f, 0.0f);
    if (selection >= 0 && selectionBitmap && selectionBitmap->pixels()) {
        // Repeats the stacking of the content bar: inset, field, spacer, rows. With default sizes
        // row 2 starts at 33 + 32 + 6 + 2 * 18 = 107 below the box's top. A change to the bar's
        // contents has to be made here too.
        const float top = frame.top + kInsetY + fieldHeight + kSpacerHeight + float(selection) * rowHeight.get();
        canvas->drawStretched(selectionBitmap, selectionBitmap->logicalRect(),
                              gui::Rect(frame.left + kQuickJumpSelectionInset, top,
                                        frame.right - kQuickJumpSelectionInset, top + rowHeight.get()),
                              255, 0.0f);
    }
}

// ---------------------------------------------------------------- result rows

TarnInstanceList::QuickJumpPanel::MatchingItemRef::MatchingItemRef(QuickJumpPanel* p, int32_t i)
    : gui::Control(p->userInterface), panel(p), index(i) {
    colorDot = new ColorIndicator(userInterface, p->list->bitmaps[TrackDotBitmap]);
    colorDot->visible.assign(false);
    colorDot->parent.set(this);
    // Bold applies to a whole text object, so the name is split into three pieces that paint()
    // draws side by side.
    text = quickJumpText(userInterface, false);
    boldText = quickJumpText(userInterface, true);
    restText = quickJumpText(userInterface, false);
}

TarnInstanceList::QuickJumpPanel::MatchingItemRef::~MatchingItemRef() {
    if (!childList().empty()) deleteChildren();
    delete text;
    delete boldText;
    delete restText;
}

void TarnInstanceList::QuickJumpPanel::MatchingItemRef::propertyChanged(AbstractProperty* property) {
    gui::Control::propertyChanged(property);
    if (property == &selected) invalidate();
}

void TarnInstanceList::QuickJumpPanel::MatchingItemRef::setMatch(Item* match, int32_t start, int32_t end) {
    item = match;
    matchStart = start;
    if (!match) {
        matchEnd = 0;
        visible.assign(false);
        return;
    }
    visible.assign(true);
    const uint32_t colour = match->trackColor;
    // The top byte decides whether the track has a colour: 0x00FF8040 hides the dot, while
    // 0xFFFF8040 shows it with red 255, green 128 and blue 64.
    if (colour < 0x1000000u) {
        colorDot->colour.assign(gui::Color(0, 0, 0, 0));
        colorDot->visible.assign(false);
    } else {
        colorDot->colour.assign(gui::Color(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)));
        colorDot->visible.assign(true);
    }
    colorDot->setBounds(0.0f, std::round((local().height() - colorDot->local().height()) / 2.0f),
                        colorDot->local().width(), colorDot->local().height());

    const std::string name = match->labelText();
    const std::size_t size = name.size();
    const std::size_t from = std::min(std::size_t(std::max(start, 0)), size);
    // `from` is already limited to the size, so the range given to std::clamp is valid. Start and
    // end of -1 give 0 and 0, and the whole name goes into the rest. A match 5 to 7 in a 7 byte
    // name leaves the rest empty.
    const std::size_t to = std::clamp(std::size_t(std::max(end, 0)), from, size);
    matchEnd = int32_t(to);
    const std::string before = name.substr(0, from);
    const std::string matched = name.substr(from, to - from);
    prefixWidth = quickJumpWidth(text, before);
    // The rest follows the bold match, which is wider than plain text.
    matchEndWidth = prefixWidth + quickJumpWidth(boldText, matched);
    // Needed although the pieces were just measured: quickJumpWidth leaves the old text in place
    // for an empty piece, and a reused row would then draw part of its previous name.
    if (text) text->text.assign(before);
    if (boldText) boldText->text.assign(matched);
    if (restText) restText->text.assign(name.substr(to));
    invalidate();
}

void TarnInstanceList::QuickJumpPanel::MatchingItemRef::paint(gui::Canvas* canvas) {
    if (!item) return;
    const int32_t look = selected.get() ? 0 : 1;
    // Names of tracks without a colour start at the left edge; no room is kept for the hidden dot.
    const float x = colorDot->visible.get() ? kDotRoom : 0.0f;
    const auto drawPiece = [&](gui::Text* t, float at, int32_t alpha) {
        if (!t || t->text.get().empty()) return;
        // Each piece is centred by its own height, as bold and plain text may differ, and rounded
        // to a whole coordinate.
        canvas->drawText(t, gui::Point(x + at, std::round((local().height() - t->height()) / 2.0f)), alpha);
    };
    drawPiece(text, 0.0f, kQuickJumpTextAlpha[look]);
    drawPiece(boldText, prefixWidth, kQuickJumpMatchAlpha[look]);
    drawPiece(restText, matchEndWidth, kQuickJumpTextAlpha[look]);
}

void TarnInstanceList::QuickJumpPanel::MatchingItemRef::clicked() {
    gui::Control::clicked();
    // Set before the commit below, since the handlers that run during it report this selection to
    // the list.
    panel->selection = index;
    gui::TextEditor* e = panel->editor();
    // Without a running edit, or when one is already about to end, there is nothing to commit.
    if (!e || !e->isEditing() || e->isEndPending() || !userInterface->isUIThread()) return;
    e->commitText();
    e->endEditing();
}

void TarnInstanceList::QuickJumpPanel::MatchingItemRef::mouseEntered() {
    gui::Control::mouseEntered();
    // The mouse moves the same selection as the arrow keys, so Enter takes the row last pointed
    // at.
    panel->selection = index;
    panel->updateSelection();
}

// ---------------------------------------------------------------- the list's side

void TarnInstanceList::createQuickJumpPanel() {
    quickJumpPanel = new QuickJumpPanel(this);
    quickJumpPanel->setBounds(0.0f, 0.0f, width.get(), height.get());
    quickJumpPanel->anchors.assign(kQuickJumpAllSides);
    quickJumpPanel->parent.set(this);
    QuickJumpPanel* panel = quickJumpPanel;
    gui::Label* field = panel->textField;

    field->editBeganEvent.setHandler(NotifyEvent::handlerFor([panel](void*) {
        gui::TextEditor* e = panel->editor();
        if (!e) return;
        panel->chosenPending = true;
        // Outside presses reach the panel, which ends quick jump itself; the
        // arrows and Escape come to the panel first.
        e->modal.assign(false);
        e->reportKeys.assign(true);
        // addHandler adds to the handlers already there. Without this test each opening would add
        // another pair, and one press of an arrow key would move several rows.
        if (panel->editorHooked) return;
        panel->editorHooked = true;
        e->keyEvent.addHandler(NotifyEvent::handlerFor([panel](void* sender) {
            auto* editor = static_cast<gui::TextEditor*>(sender);
            editor->keyHandled.assign(true);
            editor->keyHandled.assign(panel->keyPressed(editor->lastKey));
        }));
        e->tabEvent.addHandler(NotifyEvent::handlerFor([panel](void* sender) {
            auto* editor = static_cast<gui::TextEditor*>(sender);
            if (editor->tabAction.get() == gui::TextEditor::TabStay) return;
            panel->completeCommonPrefix();
            // completeCommonPrefix returns early when there is nothing to complete; this puts the
            // query back into the field in that case too.
            panel->setFieldText(panel->query);
            editor->tabAction.assign(gui::TextEditor::TabAction(kQuickJumpTabStay));
        }));
    }));
    // Typing: the matches follow the text.
    field->editTextTypedEvent.setHandler(NotifyEvent::handlerFor([panel](void*) {
        gui::TextEditor* e = panel->editor();
        panel->query = e && e->text ? e->text->text.get() : std::string();
        panel->search();
        // A query without matches has set the selection to -1. Once further typing brings matches
        // back, the first is selected again so that Enter works.
        if (panel->selection == -1 && panel->rowCount > 0) {
            panel->selection = 0;
            panel->updateSelection();
        }
        panel->invalidate();
    }));
    // Enter or a click on a row commits: the edit ends and the choice is
    // made there.
    field->editTextChangedEvent.setHandler(NotifyEvent::handlerFor([panel](void*) {
        if (gui::TextEditor* e = panel->editor()) e->endEditing();
    }));
    // Every way out of the field ends quick jump once: Escape and outside
    // presses have cleared the selection, so only the list takes the focus.
    field->editEndedEvent.setHandler(NotifyEvent::handlerFor([panel](void*) {
        panel->visible.assign(false);
        // Edits ended by a restart in open() or by the panel's destructor stop here: the panel is
        // hidden but no choice is reported.
        if (!panel->chosenPending) return;
        // Cleared before notifying, so that another end of the edit during the handler does not
        // report a second time.
        panel->chosenPending = false;
        if (panel->rowCount == 0) panel->selection = -1;
        panel->chosen.notify(panel);
    }));
    panel->chosen.setHandler(new NotifyEvent::HandlerImpl0<TarnInstanceList>(this, &TarnInstanceList::quickJumpChosen));
}

void TarnInstanceList::openQuickJump(int32_t character) {
    if (quickJumpPanel) quickJumpPanel->open(character);
}

void TarnInstanceList::quickJumpChosen(void*) {
    if (destroying) return;
    QuickJumpPanel* panel = quickJumpPanel;
    Item* row = nullptr;
    // Compared with rowCount and not with rows.size(), because the rows behind it are hidden and
    // hold no item.
    if (panel && panel->selection >= 0 && panel->selection < panel->rowCount)
        row = panel->rows[std::size_t(panel->selection)]->item;
    // The result row keeps a plain pointer from the last search, and the list may have changed
    // since. Looking it up compares addresses without reading the item, so `row` is used only if
    // the list still holds it.
    if (row && std::find(items.begin(), items.end(), row) != items.end()) {
        // Maximized first, so that the scroll aims at the row's new height.
        setMaximizedItem(row->index);
        // The target is a 20 by 20 rectangle round the centre of the scroll area: for an area of
        // 400 by 300 it runs from (190, 140) to (210, 160).
        const float cx = scrollArea->width.get() / 2.0f, cy = scrollArea->height.get() / 2.0f;
        scrollArea->scrollToRect(row, gui::Rect(cx - 10.0f, cy - 10.0f, cx + 10.0f, cy + 10.0f), true);
        return;
    }
    // Reached when nothing was chosen or the chosen row has left the list; the keyboard focus then
    // goes from the text field to the list.
    if (gui::Control* p = currentParentControl()) p->setFocusChild(this);
}

// ---------------------------------------------------------------- scroll area

TarnInstanceList::ListScrollArea::ListScrollArea(gui::UserInterface* ui, gui::Animator* animator,
                                                 TarnInstanceList* owner)
    : gui::ScrollArea(ui, animator), list(owner) {}

TarnInstanceList::ListScrollArea::~ListScrollArea() = default;

bool TarnInstanceList::ListScrollArea::scroll(int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta,
                                              gui::Point scrollDelta) {
    // The user takes over: a height animation no longer moves the view.
    if (list) list->stopItemHeightFollowScroll();
    // The base passes the gesture to an outer area, stops the offsets'
    // animations when a gesture starts and moves both offsets at once
    // (clamped to their limits) on its steps.
    return gui::ScrollArea::scroll(phase, p, flags, wheelDelta, scrollDelta);
}

// ---------------------------------------------------------------- rows

void TarnInstanceList::Item::updateNameEmphasis(bool animated) {
    gui::Text* t = label ? label->text(0) : nullptr;
    if (!t) return;
    // A highlighted row and the row of the showing instance get the full name; the others are
    // drawn at about half alpha.
    const bool full = highlight.state || ownInstanceIndex != -1;
    const gui::Color target(255, 255, 255, uint8_t(full ? kQuickJumpNameFull : kQuickJumpNameDim));
    gui::Animator* a = list->animator;
    // Rows out of view, and lists without an animator, take the final colour at once.
    if (animated && visibleInList && a) {
        gui::animateColorProperty(a, &t->color, target, label, kQuickJumpEmphasisMs, 0, 1);
        return;
    }
    // A fade that is still running would overwrite the colour assigned below with its next step,
    // so it is stopped first.
    if (a) a->stopTarget(&t->color);
    t->color.assign(target);
}
