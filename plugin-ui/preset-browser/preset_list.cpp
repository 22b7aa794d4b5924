/*
 * Shows one browser column, filled with a folder's subfolders, presets and extra entries or with
 * search results, and decides which row the pointer or the keys select. rebuild collects what to
 * show and reuses the row controls; findCurrentRow and updateHighlights then place the two bars.
 * Pointer events of the rows pass through trackPointer and hoverRow to commitPending, which
 * selects at once or after a timer, so that a move towards the next column need not change the
 * selection on its way. Handlers of the events may rebuild the list, and parts may vanish during
 * teardown, which intact guards against.
 */
#include "plugin-ui/preset-browser/preset_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "base/files.h"
#include "base/interval_timer.h"
#include "framework/preset_cache.h"
#include "gui/text.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/shapes.h"

namespace {

constexpr gui::Color kBrowserTextColour{254, 254, 254, 255};
constexpr float kIconSide = 22.0f;
constexpr float kNumbersWidth = 36.0f;
// Height left free at the top and the bottom of the view when a row is scrolled in, so that it
// does not stop right at the edge.
constexpr float kScrollBand = 32.0f;
// Pointer speeds in pixels per millisecond.
constexpr float kMotionStartSpeed = 0.5f;
// Far below the starting speed, so a pointer that merely slows down stays in the same motion.
constexpr float kMotionEndSpeed = 0.01f;
// Pixels a motion has to cover before its direction is judged; a shorter one says too little.
constexpr float kDirectionDistance = 5.0f;
constexpr float kEntryAimTop = 10.0f;
constexpr float kEntryAimLeft = 4.0f;
// Share of the list's width beyond which a hover may have to wait, see commitsAtOnceAt.
constexpr float kTrailingZone = 0.85f;
// From this gap between two moves on, distance over time is no longer taken as a speed.
constexpr int32_t kRestMs = 1000;
constexpr int32_t kGlideSteps = 4;

// The closing separator limits a prefix test to whole folder names: "A\Bass" is a prefix of
// "A\Bass 2\x", but "A\Bass\" is not. An empty path stays empty.
std::string listWithSeparator(std::string path) {
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

// Compares exactly, letter case included. An empty prefix fits every string, and a string shorter
// than the prefix does not fit.
bool listStartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

float length(gui::Point p) { return std::sqrt(p.x * p.x + p.y * p.y); }

// The sum of the tops of the control and of its ancestors that have a parent:
// its height in the window, scrolling included.
float verticalPosition(gui::Control* control) {
    // The topmost control's own top is left out. updateHighlights uses the difference of two
    // results, so ancestors shared by both cancel out.
    float y = 0.0f;
    for (gui::Control* c = control; c && c->currentParentControl(); c = c->currentParentControl())
        y += c->bounds.value.top;
    return y;
}

gui::Label* makeLabel(gui::UserInterface* ui, gui::Control* parent, float fontSize, int32_t alpha, int32_t anchors) {
    auto* label = new gui::Label(ui);
    label->setTextColour(kBrowserTextColour);
    if (gui::Text* t = label->text(0)) {
        t->size.assign(fontSize);
        t->lineStyle.assign(gui::Text::Ellipsis);
    }
    label->layout.assign(gui::Layout::Centre);
    label->anchors.assign(anchors);
    label->hitThreshold.assign(255);
    label->opacity.assign(alpha);
    label->setBounds(0, 0, 0, PresetList::kRowHeight);
    label->parent.set(parent);
    return label;
}

gui::Image* makeIcon(gui::UserInterface* ui, gui::Control* parent, gui::Bitmap* bitmap, int32_t alpha, float x) {
    auto* image = new gui::Image(ui);
    image->stretchMode.assign(gui::Image::CentredStrips);
    // Without a bitmap the image is still created, and setDecoration can supply one later.
    if (bitmap) image->setBitmap(bitmap);
    image->anchors.assign(gui::Control::AnchorTop | gui::Control::AnchorRight);
    image->hitThreshold.assign(255);
    image->opacity.assign(alpha);
    image->setBounds(x, 0, kIconSide, kIconSide);
    image->parent.set(parent);
    return image;
}

gui::Image* makeBar(gui::UserInterface* ui, gui::Control* parent, float width) {
    auto* image = new gui::Image(ui);
    image->stretchMode.assign(gui::Image::Sliced);
    image->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight);
    image->setBounds(0, 0, width, PresetList::kRowHeight);
    // Hidden until updateHighlights finds a row to put it on.
    image->visible.assign(false);
    image->parent.set(parent);
    return image;
}

std::string numberText(int32_t n) {
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 suffice.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", n);
    return buffer;
}

} // namespace

// ------------------------------------------------------------------ a row

PresetList::PresetListItem::PresetListItem(PresetList* owner, int32_t index)
    : AnimatedControl(owner->userInterface, owner->animator),
      gapBelow(this, 0.0f),
      selected(this, false),
      isExtraEntry(this, false),
      favorite(this, false),
      list(owner),
      rowIndex(index) {
    gui::UserInterface* ui = owner->userInterface;
    // The larger of column and list, the same rule as in setRowCount and layoutWidth; if one of
    // them differed, new and old rows would end at different places.
    const float w = std::max(owner->columnWidth.value, owner->local().width());
    setBounds(0, 0, w, kRowHeight);
    nameText = makeLabel(ui, this, 9.0f, 255, AnchorLeft | AnchorTop);
    programText = makeLabel(ui, this, 7.0f, 125, AnchorLeft | AnchorTop);
    countText = makeLabel(ui, this, 9.0f, 173, AnchorTop | AnchorRight);
    countText->visible.assign(false);
    // 26 is the icon's side of 22 plus 4 free on the right, the same gap layoutLabels keeps for
    // the arrow.
    arrow = makeIcon(ui, this, owner->decorations[FolderArrowSlot], 127, w - 26.0f);
    favoriteImage = makeIcon(ui, this, owner->decorations[FavoriteIconSlot], 200, w - 26.0f);
    favoriteImage->visible.assign(false);
    // A touch drag on a row scrolls the list.
    gestureFlags.assign(2);
    layoutRow();
    layoutLabels();
}

PresetList::PresetListItem::~PresetListItem() { deleteChildren(); }

void PresetList::PresetListItem::setDecoration(int32_t slot, gui::Bitmap* bitmap) {
    if (slot == FolderArrowSlot) arrow->setBitmap(bitmap);
    if (slot == FavoriteIconSlot) favoriteImage->setBitmap(bitmap);
}

void PresetList::PresetListItem::propertyChanged(AbstractProperty* p) {
    AnimatedControl::propertyChanged(p);
    if (p == &selected) {
        if (rowKind == FolderRow) arrow->opacity.assign(selected.value ? 255 : 127);
    } else if (p == &gapBelow) {
        layoutRow();
    } else if (p == &favorite) {
        favoriteImage->visible.assign(favorite.value);
        layoutLabels();
    } else if (p == &bounds && favoriteImage) {
        // favoriteImage is the last part the constructor makes, so once it is there, the labels
        // and the arrow that layoutLabels touches exist as well. Earlier changes of the bounds are
        // let pass.
        layoutLabels();
    }
}

void PresetList::PresetListItem::showPreset(PresetInfo* preset) {
    record = preset;
    // A reused row may have shown a folder with a count before.
    matchCount = -1;
    rowKind = PresetRow;
    selected.assign(false);
    if (gui::Text* t = nameText->text(0)) t->text.assign(preset->name);
    if (gui::Text* t = programText->text(0))
        t->text.assign(numberText(preset->bank) + "/" + numberText(preset->program));
    layoutLabels();
}

void PresetList::PresetListItem::showFolder(const PresetSubfolder& entry) {
    // Paths are built from folderName, while displayName is just drawn, so the two must not be
    // swapped.
    entryName = entry.folderName;
    // The kind is set before selected, because the handler of selected dims the arrow of folder
    // rows only.
    rowKind = FolderRow;
    selected.assign(false);
    record = nullptr;
    favorite.assign(false);
    if (gui::Text* t = nameText->text(0)) t->text.assign(entry.displayName);
    // Reads matchCount, which the caller must therefore have set before calling showFolder.
    layoutLabels();
}

// The gap is part of the row's own height, so the bar can stack the rows without knowing about
// groups.
void PresetList::PresetListItem::layoutRow() { setSize(local().width(), kRowHeight + gapBelow.value); }

// Shares out the width from the right, with a as what remains for the name. In a folder row of 156
// with an indent of 4, an arrow 22 wide and a count 10 wide, a goes from 148 over 126 to 108: the
// name ends at 112 and the count starts at 116. A matchCount of -1 means nothing was counted and
// shows no number.
void PresetList::PresetListItem::layoutLabels() {
    UpdateLock lock(this);
    const float W = local().width();
    const float indent = list->indent.value;
    const float arrowWidth = arrow->local().width();
    float a = W - 8.0f;
    bool numbers = false;
    if (rowKind == FolderRow) {
        a -= arrowWidth;
        if (matchCount == -1) {
            countText->visible.assign(false);
        } else {
            // The text goes in before the width is read, because the count is placed by its right
            // edge.
            if (gui::Text* t = countText->text(0)) t->text.assign(numberText(matchCount));
            countText->visible.assign(true);
            const float countWidth = countText->local().width();
            countText->setLeft(W - arrowWidth - 8.0f - countWidth);
            a -= 8.0f + countWidth;
        }
    } else {
        countText->visible.assign(false);
        numbers = list->viewOptions.value == WithProgramNumbers;
        // In a row of 156 with an indent of 4 this leaves 126, so the name ends at 130, just where
        // the star begins.
        if (favorite.value) a -= favoriteImage->local().width();
    }
    arrow->visible.assign(rowKind == FolderRow);
    programText->visible.assign(numbers);
    if (numbers) {
        nameText->setLeft(indent + kNumbersWidth);
        programText->maximumWidth.assign(32.0f);
        // Centres the number in a field of 32 that starts at the indent. The name starts 36 after
        // the indent, which leaves 4 between them.
        programText->setLeft(indent + 16.0f - programText->local().width() * 0.5f);
        a -= kNumbersWidth;
    } else {
        nameText->setLeft(indent);
    }
    // The name is cut with an ellipsis where the space ends.
    nameText->maximumWidth.assign(std::max(a, 1.0f));
    arrow->setLeft(W - arrowWidth - 4.0f);
}

void PresetList::PresetListItem::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    list->rowPressedEvent.notify(list);
    AnimatedControl::mouseDown(button, p, flags);
}

void PresetList::PresetListItem::mouseEntered() {
    AnimatedControl::mouseEntered();
    list->hoverRow(rowIndex);
}

void PresetList::PresetListItem::mouseExited() {
    AnimatedControl::mouseExited();
    // -1 stands for no row; keepSelection then decides in commitPending whether the selection
    // goes.
    list->hoverRow(-1);
}

void PresetList::PresetListItem::mouseMoved(gui::Point p, int32_t flags) {
    AnimatedControl::mouseMoved(p, flags);
    // The pointer-moved handlers may rebuild the list and take this row away.
    PresetList* owner = list;
    const int32_t index = rowIndex;
    // Turned from the row's into the bar's coordinates, so that a move across several rows forms
    // one path. The point (0, 0) is passed over.
    if (p.x != 0.0f || p.y != 0.0f) owner->trackPointer(gui::Point(p.x, p.y + bounds.value.top));
    // Keeps a wait going as long as this row is not the selected one, so a pointer that comes to
    // rest here still gets its row without entering another.
    if (owner->selected != index) owner->startTimer(owner->aimClock);
}

// The handlers of the events fired here may rebuild the list and take the
// row away: what the rest needs is read first.
void PresetList::PresetListItem::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    PresetList* owner = list;
    const bool presetRow = rowKind == PresetRow;
    AnimatedControl::mouseUp(button, p, flags);
    owner->finishClick(presetRow);
}

void PresetList::PresetListItem::doubleClicked() {
    PresetList* owner = list;
    const bool presetRow = rowKind == PresetRow;
    AnimatedControl::doubleClicked();
    owner->rowDoubleClickedEvent.notify(owner);
    owner->finishClick(presetRow);
}

// ------------------------------------------------------------------ the list

PresetList::PresetList(gui::UserInterface* ui, PresetCache* presetCache, const std::string& folderPath,
                       gui::Animator* a)
    : AnimatedControl(ui, a),
      hoverSelectsAtOnce(this, true),
      columnWidth(this, 156.0f),
      bottomInset(this, 0.0f),
      contentSource(this, FolderContents),
      followsColumn(this, false),
      trailingHighlight(a, this),
      indent(this, 4.0f),
      rightPaneOpen(this, false),
      currentPreset(this, nullptr),
      viewOptions(this, NamesOnly),
      keepSelection(this, false),
      filterFlags(this, 0),
      topInset(this, 0.0f),
      cache(presetCache),
      folder(folderPath) {
    const float W = columnWidth.value, H = local().height();

    separator = new gui::Image(ui);
    separator->stretchMode.assign(gui::Image::Sliced);
    separator->anchors.assign(AnchorLeft | AnchorTop | AnchorBottom);
    separator->hitThreshold.assign(255);
    separator->setBounds(0, 0, 0, H);
    separator->visible.assign(false);
    separator->parent.set(this);

    content = new gui::Control(ui);
    content->anchors.assign(AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    content->setBounds(0, 0, local().width(), H);
    content->parent.set(this);
    // The bars are children of content, outside the scroller, and do not scroll along.
    // contentScrolled puts them back on their rows.
    selectionHighlight = makeBar(ui, content, local().width());
    currentHighlight = makeBar(ui, content, local().width());
    currentHighlight->opacity.assign(128);

    scroller = new gui::ScrollArea(ui, a);
    scroller->showGutters.assign(true);
    scroller->anchors.assign(AnchorLeft | AnchorTop | AnchorBottom);
    scroller->setBounds(0, 0, W, H);
    scroller->contentWidth.assign(W + 1.0f);
    scroller->scrolled.setHandler(new NotifyEvent::HandlerImpl0<PresetList>(this, &PresetList::contentScrolled));
    auto* scrollBar = new gui::ScrollArea::ScrollBar(ui, a);
    scrollBar->normalAlpha.assign(180);
    scroller->setScrollBar(gui::ScrollArea::Vertical, scrollBar);
    // Stays hidden until mouseEntered finds more rows than fit.
    scrollBar->visible.assign(false);
    scroller->parent.set(this);

    bar = new gui::ControlBar(ui, a);
    bar->orientation.assign(gui::Orientation::Vertical);
    // The bar is as tall as its rows together; updateFadeEdges and mouseEntered compare that
    // height with the scroller's.
    bar->fitToContent.assign(true);
    bar->anchors.assign(AnchorLeft | AnchorTop);
    bar->setBounds(0, 0, W, 0);
    bar->hitThreshold.assign(1);
    bar->parent.set(scroller);

    overlay = new gui::FadeOverlay(ui, a);
    overlay->anchors.assign(AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    overlay->setBounds(0, 0, local().width(), H);
    // A new list stands at its top, with nothing above to hint at.
    overlay->setEdgeVisible(gui::FadeOverlay::TopEdge, true, false);
    overlay->hoverEdgeChanged.setHandler(
        new NotifyEvent::HandlerImpl0<PresetList>(this, &PresetList::edgeHoverChanged));
    overlay->parent.set(this);

    // The value may still change while the parts are being deleted, hence the check in the
    // handler.
    trailingHighlight.changed.setHandler(new NotifyEvent::HandlerImplFunc([this](void*) {
        if (intact()) layoutHighlights();
    }));

    // Measures the time between two pointer moves, from which trackPointer gets the speed.
    pointerClock = ui->createIntervalTimer();
    const auto makeTimer = [ui](int32_t ms) {
        gui::Timer* t = ui->createTimer();
        t->interval.assign(ms);
        return t;
    };
    commitClock = makeTimer(kCommitMs);
    commitClock->tick.setHandler(new NotifyEvent::HandlerImplFunc([this](void*) {
        // Each wait fires once. The commit is immediate now, since the delay it would ask for has
        // just passed.
        stopTimer(commitClock);
        commitPending(true);
    }));
    aimClock = makeTimer(kAimMs);
    aimClock->tick.setHandler(new NotifyEvent::HandlerImplFunc([this](void*) {
        // Stopped before the commit: selection handlers may lead back to hoverRow, and a wait
        // started there must not be cancelled here.
        stopTimer(aimClock);
        commitPending(commitsAtOnceAt(lastPoint.x));
    }));
    autoScrollClock = makeTimer(kAutoScrollMs);
    autoScrollClock->tick.setHandler(new NotifyEvent::HandlerImpl0<PresetList>(this, &PresetList::autoScrollTick));

    // Linked parts report their deletion to componentUnlinked, which clears the pointers that
    // intact tests.
    for (gui::Control* part :
         {static_cast<gui::Control*>(separator), content, static_cast<gui::Control*>(selectionHighlight),
          static_cast<gui::Control*>(currentHighlight), static_cast<gui::Control*>(scroller),
          static_cast<gui::Control*>(bar), static_cast<gui::Control*>(overlay)})
        link(part);

    layoutHighlights();
    // Until the cache has finished its scan the list stays empty; a later rebuild fills it.
    if (scanComplete()) rebuild();
}

PresetList::~PresetList() {
    // From here on intact is false, so callbacks set off by the deletions below return at once.
    destroying = true;
    if (animator) animator->add(nullptr, this, nullptr);
    // Nothing the teardown moves may call back into the list.
    if (scroller) scroller->scrolled.setHandler(nullptr);
    if (overlay) overlay->hoverEdgeChanged.setHandler(nullptr);
    // The rows go before the bar that holds them. The timers come last and are deleted one by one,
    // after the handlers have lost the parts they work on.
    deleteRowsFrom(0);
    delete bar;
    deleteChildren();
    delete pointerClock;
    delete commitClock;
    delete aimClock;
    delete autoScrollClock;
}

// n must not be negative, or the loop would go on past the empty vector; setRowCount clamps it.
// Since a row leaves the vector first, rowAt cannot find it while it is being deleted.
void PresetList::deleteRowsFrom(int32_t n) {
    // Last first, each out of the vector before it goes.
    while (int32_t(rowList.size()) > n) {
        PresetListItem* row = rowList.back();
        rowList.pop_back();
        row->parent.set(nullptr);
        delete row;
    }
}

void PresetList::componentUnlinked(Component* other) {
    // A tree teardown deletes the parts (rows first, with the bar) before the list.
    if (other == bar) {
        bar = nullptr;
        // Just the pointers are dropped, because the rows go together with the bar.
        rowList.clear();
    }
    const auto clear = [other](auto*& part) {
        // Compares addresses and nothing else, as the other component may already be partly
        // destroyed.
        if (part && static_cast<Component*>(part) == other) part = nullptr;
    };
    clear(separator);
    clear(content);
    clear(selectionHighlight);
    clear(currentHighlight);
    clear(scroller);
    clear(overlay);
    AnimatedControl::componentUnlinked(other);
}

// True while all parts exist and no teardown is under way. Callbacks that can arrive late ask this
// before they touch a part.
bool PresetList::intact() const {
    return !destroying && !isDeleting() && separator && content && selectionHighlight && currentHighlight && scroller &&
           bar && overlay;
}

void PresetList::contentScrolled(void*) {
    if (!intact()) return;
    updateHighlights();
    updateFadeEdges(true);
}

bool PresetList::scanComplete() const { return cache && cache->scanState() == PresetCache::Ready; }

PresetList::PresetListItem* PresetList::rowAt(int32_t index) const {
    // Null for an index out of range lets callers pass selected, currentRow or -1 without a test
    // of their own.
    return index >= 0 && index < int32_t(rowList.size()) ? rowList[std::size_t(index)] : nullptr;
}

gui::Bitmap* PresetList::decorationBitmap(int32_t slot) const {
    return slot >= 0 && slot < kDecorationSlots ? decorations[slot] : nullptr;
}

void PresetList::startTimer(gui::Timer* timer) { timer->running.assign(true); }
void PresetList::stopTimer(gui::Timer* timer) { timer->running.assign(false); }

// --------------------------------------------------------------- owner calls

void PresetList::clearSelectionForNewContent() {
    if (selected != -1) {
        // During the event previousSelected names the row that was left. Afterwards it becomes -2,
        // a value select does not leave there because a selection is at least -1, to mark content
        // without any earlier selection.
        previousSelected = selected;
        selected = -1;
        updateHighlights();
        selectionChangedEvent.notify(this);
    }
    previousSelected = -2;
}

void PresetList::setFolder(const std::string& path) {
    if (path == folder) return;
    folder = path;
    // A wait begun over the old rows must not pick a row of the new folder.
    stopTimer(aimClock);
    clearSelectionForNewContent();
    if (scanComplete()) rebuild();
    if (gui::ScrollArea::ScrollBar* b = scroller->scrollBar(gui::ScrollArea::Vertical)) b->visible.assign(false);
}

void PresetList::setSearchText(const std::string& text) {
    if (text == search) return;
    // The text is the query for SearchResults; for a folder it matters only while FilterBySearch
    // is set.
    search = text;
    clearSelectionForNewContent();
    rebuild();
}

void PresetList::setDecorationBitmap(int32_t slot, gui::Bitmap* bitmap) {
    if (slot < 0 || slot >= kDecorationSlots) return;
    // Kept here as well as handed on, because rows made later take their arrow and star from this
    // table.
    decorations[slot] = bitmap;
    switch (slot) {
        case SeparatorSlot:
            separator->setBitmap(bitmap);
            // The separator is as wide as its bitmap, and has no width without one.
            separator->setSize(bitmap ? bitmap->logicalRect().width() : 0.0f, separator->local().height());
            break;
        case SelectionBarSlot:
            selectionHighlight->setBitmap(bitmap);
            break;
        case CurrentBarSlot:
            currentHighlight->setBitmap(bitmap);
            break;
        default:
            for (PresetListItem* row : rowList) row->setDecoration(slot, bitmap);
            break;
    }
}

int32_t PresetList::rowIndexOfPath(const std::string& path) const {
    for (std::size_t i = 0; i < rowList.size(); ++i) {
        const PresetListItem& row = *rowList[i];
        std::string rowPath;
        // A preset row is compared by its record's path, an extra entry by its name, which serves
        // as its full path, and a subfolder by the folder joined with its name. Unlike
        // folderRowPath this adds no closing separator, and the whole path has to match.
        if (row.kind() == PresetListItem::PresetRow)
            rowPath = row.preset() ? row.preset()->path : std::string();
        else if (row.isExtraEntry.value)
            rowPath = row.name();
        else
            rowPath = joinPath(folder, row.name());
        if (rowPath == path) return int32_t(i);
    }
    return -1;
}

void PresetList::scrollSelectionIntoView(bool animated) {
    PresetListItem* row = rowAt(selected);
    if (!row) return;
    const float W = local().width(), H = local().height();
    // In a list 400 high with a bottom inset of 20 the row is brought between 32 and 348.
    scroller->scrollToRect(row, gui::Rect(0, kScrollBand, W, H - kScrollBand - bottomInset.value), animated);
}

void PresetList::openSelected() {
    // The key acts on the selected row. Without this, finishClick would commit the row last
    // hovered instead.
    pending = selected;
    PresetListItem* row = rowAt(selected);
    if (!row) return;
    if (row->kind() == PresetListItem::FolderRow) {
        openFolderEvent.notify(this);
        return;
    }
    finishClick(true);
}

void PresetList::selectIndex(int32_t index) {
    // -1 is accepted and clears the selection. The index already selected and those out of range
    // change nothing and fire no event.
    if (index == selected || index < -1 || index >= int32_t(rowList.size())) return;
    select(index);
}

void PresetList::finishClick(bool presetRow) {
    // The clicked row is committed first and without delay, so that the choose event finds it
    // selected.
    commitPending(true);
    if (presetRow) choose();
    setFocusChild(nullptr);
}

void PresetList::choose() {
    // Set before the event, so a handler can refuse the choice by clearing it; the blink is then
    // left out.
    chooseAccepted = true;
    chooseEvent.notify(this);
    if (!chooseAccepted) return;
    // The selection bar blinks from transparent to opaque.
    selectionHighlight->opacity.assign(0);
    gui::animateIntProperty(animator, &selectionHighlight->opacity, 255, this, kChooseBlinkMs, gui::MotionLinear, 1);
}

// ------------------------------------------------------------------ contents

void PresetList::rebuild() {
    // While the cache is not ready no rows are shown, also when an earlier fill had some.
    if (!scanComplete()) {
        setRowCount(0);
        rowsAboveExtras = 0;
        findCurrentRow();
        return;
    }
    // One row to be: either preset or entry is set, the other is null. A count of -1 means not
    // counted.
    struct RowSource {
        PresetInfo* preset;
        const PresetSubfolder* entry;
        int32_t count;
        bool extra;
    };
    std::vector<RowSource> sources;
    // Kept alive until the rows are filled: the rows copy what they show.
    std::vector<PresetSubfolder> entries;
    std::size_t extraCount = 0;

    if (contentSource.value == SearchResults) {
        // Search results form a flat list: asked for without a folder to limit them, untouched by
        // the filter flags and left in the cache's order.
        for (PresetInfo* p : cache->search(search, {})) sources.push_back({p, nullptr, -1, false});
    } else {
        const std::vector<PresetInfo*> presets = cache->presetsInFolder(folder);
        entries = extraEntries;
        extraCount = entries.size();
        // The extra entries take the first extraCount places and the subfolders follow, which the
        // loops below rely on. Pointers into entries are taken only after this loop, because
        // growing the vector would move its elements.
        for (PresetSubfolder& s : cache->subfolders(folder)) entries.push_back(std::move(s));
        const bool bySearch = (filterFlags.value & FilterBySearch) && !search.empty();
        const bool favoritesOnly = (filterFlags.value & FilterFavorites) != 0;
        // -1 passes the keep test below, so an unfiltered folder shows all its entries, even those
        // without presets.
        std::vector<int32_t> counts(entries.size(), -1);
        std::vector<PresetInfo*> shown;
        if (!bySearch && !favoritesOnly) {
            shown = presets;
        } else {
            std::vector<PresetInfo*> matches;
            if (bySearch) {
                // The search covers the folder and the extra entries. Favourites, in contrast,
                // come without such a limit, and those that belong to neither fall through the
                // counting below.
                std::vector<std::string> folders{folder};
                for (std::size_t i = 0; i < extraCount; ++i) folders.push_back(entries[i].folderName);
                matches = cache->search(search, folders);
                if (favoritesOnly) std::erase_if(matches, [this](PresetInfo* m) { return !cache->isFavorite(*m); });
            } else {
                matches = cache->favorites();
            }
            std::vector<std::string> entryPaths(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i)
                entryPaths[i] =
                    i < extraCount ? entries[i].folderName : listWithSeparator(joinPath(folder, entries[i].folderName));
            // Counting starts from 0, and an entry still at 0 afterwards is dropped by keep.
            std::fill(counts.begin(), counts.end(), 0);
            // The presets directly in this folder. A match among them becomes a row, any other can
            // only raise the count of an entry.
            const std::unordered_set<PresetInfo*> own(presets.begin(), presets.end());
            std::unordered_set<PresetInfo*> shownSet;
            for (PresetInfo* m : matches) {
                if (own.count(m)) {
                    // A preset handed out twice gets one row.
                    if (shownSet.insert(m).second) shown.push_back(m);
                    continue;
                }
                // The first entry whose path fits takes the match, extra entries before
                // subfolders, so it is counted once. In folder A the match "A\Bass\Sub" raises the
                // count of Bass.
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    if (!listStartsWith(m->path, entryPaths[i])) continue;
                    ++counts[i];
                    break;
                }
            }
            // The cache hands matches out in no useful order: show them as the
            // unfiltered folder does.
            std::sort(shown.begin(), shown.end(), PresetInfo::lessByName);
        }
        // With counts of 2 for Bass and 0 for Keys only Bass remains; -1 stays as well.
        const auto keep = [&](std::size_t i) { return counts[i] != 0; };
        // The rows do not follow the order of entries: subfolders come first, then the presets,
        // and the extra entries close the list.
        for (std::size_t i = extraCount; i < entries.size(); ++i)
            if (keep(i)) sources.push_back({nullptr, &entries[i], counts[i], false});
        for (PresetInfo* p : shown) sources.push_back({p, nullptr, -1, false});
        for (std::size_t i = 0; i < extraCount; ++i)
            if (keep(i)) sources.push_back({nullptr, &entries[i], counts[i], true});
    }

    {
        // One layout of the row bar for the whole refill.
        UpdateLock lock(bar);
        // Existing rows are reused and just the difference is made or deleted, so gaps and
        // favourite marks of the earlier content have to be overwritten below.
        setRowCount(int32_t(sources.size()));
        int32_t extraRows = 0;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            PresetListItem& row = *rowList[i];
            const RowSource& s = sources[i];
            if (s.preset) {
                row.showPreset(s.preset);
                row.gapBelow.assign(0.0f);
                row.favorite.assign(cache->isFavorite(*s.preset));
            } else {
                // Set before showFolder, whose layout reads the count.
                row.matchCount = s.count;
                row.showFolder(*s.entry);
                row.isExtraEntry.assign(s.extra);
                row.gapBelow.assign(0.0f);
                if (s.extra) ++extraRows;
            }
        }
        // As the extra entries come last, this is also the index of the first one. With 3
        // subfolders, 5 presets and 2 extra entries it is 8, and row 7 gets the gap that separates
        // the groups. If either group is missing there is no gap.
        rowsAboveExtras = int32_t(sources.size()) - extraRows;
        if (rowsAboveExtras > 0 && extraRows > 0) rowList[std::size_t(rowsAboveExtras - 1)]->gapBelow.assign(8.0f);
    }
    // Runs after the lock has ended, because the fades and the bars depend on the height and the
    // positions the bar's layout gives.
    updateFadeEdges(false);
    findCurrentRow();
    // An aim over the old rows means nothing now; the next hoverRow may commit without waiting for
    // aimClock.
    aiming = false;
}

void PresetList::setRowCount(int32_t n) {
    n = std::max(n, 0);
    const int32_t count = int32_t(rowList.size());
    if (n == count) return;
    UpdateLock lock(bar);
    // Does nothing when the list grows, as the loop below does nothing when it shrinks. Rows come
    // and go at the end only, which keeps the index each got at construction equal to its place in
    // the vector.
    deleteRowsFrom(n);
    rowList.reserve(std::size_t(n));
    const float w = std::max(columnWidth.value, local().width());
    for (int32_t i = count; i < n; ++i) {
        auto* row = new PresetListItem(this, i);
        row->anchors.assign(AnchorLeft | AnchorTop);
        row->setSize(w, row->local().height());
        row->hitThreshold.assign(1);
        // The row is put at its own index in the bar, and -1 afterwards lifts that setting again.
        bar->setInsertIndex(i);
        row->parent.set(bar);
        bar->setInsertIndex(-1);
        rowList.push_back(row);
    }
}

std::string PresetList::folderRowPath(const PresetListItem& row) const {
    // The closing separator makes the result usable as a prefix in findCurrentRow.
    return listWithSeparator(row.isExtraEntry.value ? row.name() : joinPath(folder, row.name()));
}

void PresetList::findCurrentRow() {
    currentRow = -1;
    if (PresetInfo* current = currentPreset.value) {
        // The first hit ends the search. The current preset is marked by its own row or, when it
        // lies deeper, by the folder that leads to it: in folder A the preset "A\Bass\Sub" marks
        // Bass.
        for (std::size_t i = 0; i < rowList.size() && currentRow < 0; ++i) {
            const PresetListItem& row = *rowList[i];
            if (row.kind() == PresetListItem::PresetRow) {
                if (row.preset() == current) currentRow = int32_t(i);
                continue;
            }
            const std::string f = folderRowPath(row);
            // An empty path is a prefix of everything, so such a row counts as holding the current
            // preset.
            if (f.empty() || listStartsWith(current->path, f)) currentRow = int32_t(i);
        }
    }
    updateHighlights();
}

void PresetList::updateHighlights() {
    const float listY = verticalPosition(this);
    const auto place = [&](gui::Image* highlight, int32_t index, bool shown) {
        PresetListItem* row = rowAt(index);
        if (!row || !shown) {
            highlight->visible.assign(false);
            return;
        }
        // content begins topInset below the list's top, so the inset is taken off: a row 76 below
        // the list's top with an inset of 10 gives 66. The scroll position is already part of the
        // row's place.
        highlight->setTop(verticalPosition(row) - listY - topInset.value);
        highlight->visible.assign(true);
    };
    // When both bars fall on the same row, just the selection bar is shown.
    place(currentHighlight, currentRow, currentRow != selected);
    place(selectionHighlight, selected, true);
    for (PresetListItem* row : rowList) row->selected.assign(row->index() == selected);
}

void PresetList::layoutHighlights() {
    separator->visible.assign(followsColumn.value);
    // With a width of 156, an indent of 4 and a trailing value of 1, a list that follows a column
    // gets x = -4 and w = 156 + 4 + 4 = 164, so the bars run from -4 to 160. Otherwise, with a
    // trailing value of 0, they are as wide as the list.
    const float x = followsColumn.value ? -indent.value : 0.0f;
    const float w = local().width() + indent.value * trailingHighlight.value.value - x;
    for (gui::Image* highlight : {selectionHighlight, currentHighlight})
        highlight->setBounds(x, highlight->bounds.value.top, w, highlight->local().height());
}

void PresetList::updateFadeEdges(bool animated) {
    const float offset = scroller->verticalOffset.value;
    overlay->setEdgeVisible(gui::FadeOverlay::TopEdge, offset != 0.0f, animated);
    // Rows 400 high in a view of 300 can scroll by 100, and at 100 the bottom fade goes. Rows that
    // fit give a limit of 0 or less and no bottom fade.
    overlay->setEdgeVisible(gui::FadeOverlay::BottomEdge, offset < bar->local().height() - scroller->local().height(),
                            animated);
}

void PresetList::layoutInsets() {
    const float top = topInset.value;
    const float h = local().height() - bottomInset.value - top;
    // The three move together: a list 400 high with insets of 30 at the top and 20 at the bottom
    // leaves them 350. The bars lie in content and must be placed anew afterwards.
    for (gui::Control* c : {static_cast<gui::Control*>(overlay), static_cast<gui::Control*>(scroller), content})
        c->setBounds(c->bounds.value.left, top, c->local().width(), h);
    updateHighlights();
}

void PresetList::layoutAllLabels() {
    for (PresetListItem* row : rowList) row->layoutLabels();
}

void PresetList::layoutWidth() {
    layoutHighlights();
    const float w = std::max(columnWidth.value, local().width());
    for (gui::Control* c :
         {static_cast<gui::Control*>(overlay), static_cast<gui::Control*>(scroller), static_cast<gui::Control*>(bar)})
        c->setSize(w, c->local().height());
    // The height is passed on unchanged, because it may include the gap below the row.
    for (PresetListItem* row : rowList) row->setSize(w, row->local().height());
    layoutAllLabels();
}

void PresetList::propertyChanged(AbstractProperty* p) {
    AnimatedControl::propertyChanged(p);
    // Properties can change while the constructor is still making the parts or the destructor is
    // removing them, and the layouts below need them all.
    if (!intact()) return;
    if (p == &keepSelection) {
        // Letting go does not act at once. When aimClock runs out, the pending row is selected, or
        // the selection is cleared if the pointer is on none.
        if (!keepSelection.value) startTimer(aimClock);
    } else if (p == &followsColumn) {
        layoutHighlights();
        layoutAllLabels();
    } else if (p == &contentSource || p == &filterFlags) {
        rebuild();
    } else if (p == &bottomInset || p == &topInset) {
        layoutInsets();
    } else if (p == &currentPreset) {
        findCurrentRow();
    } else if (p == &columnWidth || p == &bounds) {
        layoutWidth();
    } else if (p == &viewOptions) {
        layoutAllLabels();
    }
}

// ------------------------------------------------------------------ selection

bool PresetList::commitsAtOnceAt(float x) const {
    // In a list 156 wide the zone begins beyond 132.6, so with the trailing state on, x = 140 has
    // to wait. The width is tested first to avoid a division by zero.
    const float w = local().width();
    return !(trailingHighlight.state && w > 0.0f && x / w > kTrailingZone);
}

void PresetList::select(int32_t index) {
    // The index is not checked here: callers pass a valid row or -1. State and bars are up to date
    // before the event, as its handlers may rebuild the list.
    previousSelected = selected;
    selected = index;
    updateHighlights();
    selectionChangedEvent.notify(this);
}

void PresetList::hoverRow(int32_t index) {
    // A row taken away under the pointer while the list goes selects nothing.
    if (!intact()) return;
    // Remembered in either case. While aiming, only the timer can turn it into a selection, so
    // rows crossed on the way to the next column stay unselected.
    pending = index;
    if (!aiming)
        commitPending(commitsAtOnceAt(lastPoint.x));
    else
        startTimer(aimClock);
}

void PresetList::commitPending(bool immediate) {
    // A pending index can outlive the rows it was taken from; one beyond the end is ignored.
    if (rowList.empty() || pending >= int32_t(rowList.size())) return;
    if (pending < 0) {
        if (!keepSelection.value) {
            if (selected != -1) select(-1);
        } else if (!immediate) {
            // Looks again later: if keepSelection has been switched off when commitClock ticks,
            // the selection is cleared, otherwise it stays.
            startTimer(commitClock);
        }
        return;
    }
    if (hoverSelectsAtOnce.value || immediate) {
        // Coming back to the row already selected fires no event.
        if (pending != selected) select(pending);
    } else {
        startTimer(commitClock);
    }
}

void PresetList::mouseEntered() {
    AnimatedControl::mouseEntered();
    if (gui::ScrollArea::ScrollBar* b = scroller->scrollBar(gui::ScrollArea::Vertical))
        if (bar->local().height() > scroller->local().height()) b->visible.assign(true);
    // Until the first move has been seen, an entry counts as aiming. Otherwise the row entered
    // first would be selected before trackPointer knows where the pointer came in.
    justEntered = aiming = moving = directionDecided = true;
}

void PresetList::mouseExited() {
    AnimatedControl::mouseExited();
    if (gui::ScrollArea::ScrollBar* b = scroller->scrollBar(gui::ScrollArea::Vertical)) b->visible.assign(false);
}

void PresetList::trackPointer(gui::Point p) {
    // At least 1 ms, which keeps the division below defined.
    const float dt = float(std::max(pointerClock->elapsed(), 1));
    if (justEntered) {
        justEntered = false;
        // y counts from the top of the rows. Entering at (50, 40), or at the left edge at (2, 6),
        // commits the pending row at once; entering at (50, 6) starts an aim instead.
        if (p.y > kEntryAimTop || p.x <= kEntryAimLeft) {
            commitPending(commitsAtOnceAt(p.x));
            aiming = false;
        } else {
            directionDecided = false;
            aiming = true;
            motionStart = p;
            velocity = p;
        }
    }
    const gui::Point d = p - lastPoint;
    // Returns without restarting the clock, so the time spent at rest counts towards the next real
    // move.
    if (length(d) < 1.1920929e-7f) return;
    // 6 pixels in 10 ms give 0.6, enough to start a motion. After a longer gap a motion under way
    // keeps its last velocity, while a resting pointer gets zero.
    if (dt < float(kRestMs))
        velocity = gui::Point(d.x / dt, d.y / dt);
    else if (!moving)
        velocity = gui::Point();
    const float speed = length(velocity);
    if (speed > kMotionStartSpeed && !moving) {
        // A motion starts: it aims when there is a column to aim for.
        const PresetListItem* row = rowAt(selected);
        aiming = rightPaneOpen.value || (row && row->kind() == PresetListItem::FolderRow);
        // A delayed commit from before would otherwise change the selection in the middle of the
        // aim.
        if (aiming) stopTimer(commitClock);
        motionStart = p;
        moving = true;
        directionDecided = false;
    } else if (moving) {
        if (aiming) stopTimer(commitClock);
        bool keepsAiming = true;
        if (speed >= kMotionEndSpeed) {
            const gui::Point m = p - motionStart;
            if (length(m) >= kDirectionDistance && !directionDecided) {
                if (!aiming) {
                    // A motion that does not aim is left alone here; aiming is decided again when
                    // a new motion starts.
                    keepsAiming = false;
                } else {
                    // Judged once for each motion. Measured from its start, (2, 10) still aims
                    // because 10 < 12, (1, 10) does not because 10 > 6, and a move straight down
                    // or to the left cannot.
                    directionDecided = true;
                    // Right within a steep cone: heading for the next column.
                    aiming = std::fabs(m.y) < 6.0f * m.x;
                }
            }
            if (keepsAiming && aiming) {
                // Stopping first makes the wait begin again with each move, so the pending row is
                // committed only after a pause.
                stopTimer(aimClock);
                startTimer(aimClock);
            }
        }
        // The motion is over, and the next fast move starts one with a direction of its own.
        if (keepsAiming && speed < kMotionEndSpeed) moving = false;
    }
    lastPoint = p;
    pointerClock->restart();
    // Comes last, after the state for the next call is stored, because the handlers may rebuild
    // the list.
    pointerMovedEvent.notify(this);
}

// ------------------------------------------------------------------ keys

bool PresetList::keyPressed(int32_t key, int32_t character, int32_t flags) {
    // Stored before the event so that handlers can read it; 0 for a key that is no character.
    lastCharacter = key == gui::KeyCharacter ? char(character) : 0;
    keyPressedEvent.notify(this);
    // keyPressedEvent has gone out by now, but with one of these modifiers the key is reported as
    // not handled.
    if (flags & (gui::ModAlt | gui::ModCtrl | gui::ModSecondaryClick)) return false;
    switch (key) {
        case gui::KeyUp:
            moveUpEvent.notify(this);
            return true;
        case gui::KeyDown:
            moveDownEvent.notify(this);
            return true;
        case gui::KeyLeft:
            moveLeftEvent.notify(this);
            return true;
        case gui::KeyRight:
            openSelected();
            return true;
        case gui::KeyEscape:
            // A hover still waiting must not select a row after the escape.
            stopTimer(commitClock);
            escapeEvent.notify(this);
            return true;
        case gui::KeyCharacter:
            break;
        default:
            return false;
    }
    if (character == '\r' && rowAt(selected)) {
        // Return acts on the selected row even when the pointer rests on another. A folder row is
        // committed but not chosen, and without a selection the key goes on to typedEvent.
        pending = selected;
        finishClick(rowAt(selected)->kind() == PresetListItem::PresetRow);
        return true;
    }
    // Typing takes over from the pointer, so a delayed hover is dropped.
    stopTimer(commitClock);
    if (character == '[' || character == ']') {
        (character == '[' ? moveUpEvent : moveDownEvent).notify(this);
        // Read after the event, because its handler may have moved the selection. On a preset row
        // the key then works like a click; otherwise choose runs without a commit.
        PresetListItem* row = rowAt(selected);
        if (row && row->kind() == PresetListItem::PresetRow) {
            pending = selected;
            finishClick(true);
        } else {
            choose();
        }
        return true;
    }
    // Cleared before the event; a handler that uses the character sets it, and that becomes the
    // result.
    keyHandled = false;
    typedEvent.notify(this);
    return keyHandled;
}

// ------------------------------------------------------------------ edges

void PresetList::scrollBySteps(int32_t steps, int32_t durationMs, int32_t motion) {
    const float s = lastHoveredEdge == gui::FadeOverlay::TopEdge ? -1.0f : 1.0f;
    LimitedProperty<float>* offset = &scroller->verticalOffset;
    // The target counts from the present offset: 3 steps at the bottom edge ask for three row
    // heights further down, at the top edge for three further up.
    gui::animateLimitedFloatProperty(animator, offset, offset->value + s * float(steps) * kRowHeight, this, durationMs,
                                     motion, 1);
}

void PresetList::edgeHoverChanged(void*) {
    if (!intact()) return;
    const int32_t e = overlay->hoveredEdge();
    // lastHoveredEdge is not updated on this path, because scrollBySteps takes its direction from
    // the edge just left.
    if (e == gui::FadeOverlay::NoEdge && e != lastHoveredEdge) {
        stopTimer(autoScrollClock);
        // Leaving the edge glides on as far as four more steps would go.
        scrollBySteps(scrollSteps, kGlideSteps * kAutoScrollMs, gui::MotionEaseOut);
        return;
    }
    lastHoveredEdge = e;
    // Each new visit to an edge starts slowly again.
    scrollSteps = 0;
    startTimer(autoScrollClock);
}

void PresetList::autoScrollTick(void*) {
    // An edge whose fade went away has nothing more to scroll to.
    if (!overlay->edgeShown(lastHoveredEdge)) {
        stopTimer(autoScrollClock);
        return;
    }
    // Each tick asks for one row height more than the one before, 1, 2, 3 and so on, so scrolling
    // gets faster the longer the pointer stays.
    ++scrollSteps;
    scrollBySteps(scrollSteps, kAutoScrollMs, gui::MotionLinear);
}
