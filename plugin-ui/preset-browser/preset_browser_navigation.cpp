// The browser's columns as a cascading folder browser: which folder each
// column shows, how the selection and the keys move through them, when a
// chosen preset loads and whether the browser then closes, finding and
// revealing the plug-in's current preset, and the buttons under the first
// column.
//
// A press on the frame's preset name opens the browser while the button is
// still held; `pressMode` tells the handlers whether the pointer has since
// been dragged away (press-drag-release: a release over a preset loads it
// and closes the browser) or whether the user clicks inside.
#include <algorithm>
#include <cctype>

#include "base/files.h"
#include "framework/generic_plugin.h"
#include "framework/preset_cache.h"
#include "framework/preset_folder.h"
#include "gui/menu_model.h"
#include "gui/text.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "plugin-ui/preset-browser/browser_colours.h"
#include "plugin-ui/preset-browser/preset_browser.h"
#include "plugin-ui/preset-browser/preset_details.h"
#include "plugin-ui/preset-browser/preset_list.h"
#include "plugin-ui/preset-browser/search_box.h"

namespace {

// Row, key and pointer events of the columns come in through the handlers that addColumn hooks up.
// A selection change runs columnSelectionChanged: it makes the column current, gives a preset row
// to the details and passes a folder row's path on to showFolderInColumn, which fills or adds the
// next column. That step settles just visibleColumns and starts columnLayoutTimer; updateColumns
// later turns the count into widths and fades. refresh resets this state for an opening, and
// syncSelection and revealPath rebuild the chain of selected folders from selectedPath. pressMode,
// loadState and navigationMode carry what one event learned to the next.
constexpr int32_t kColumnHitThreshold = 56;
constexpr float kDragDistance = 8.0f;
constexpr float kFirstColumnWidthAlone = 200.0f;
constexpr float kExtraButtonWidth = 124.8f;
constexpr float kExtraButtonHeight = 28.0f;
constexpr float kNavigationTextSize = 9.0f;
constexpr char kTypeToSearch[] = "Type To Search";

// Assigning false first makes the wait begin again from zero. Assigning true alone leaves a
// running timer to fire at its old time, which restartColumnLayoutTimer makes use of.
void restart(gui::Timer* t) {
    t->running.assign(false);
    t->running.assign(true);
}

// An empty path stays empty and a path that already ends in a separator is returned unchanged.
// revealPath relies on the closing separator: with it, the root C:\P does not match the path
// C:\P2\a.
std::string withSeparator(std::string path) {
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

// Null for a null column, for no selection (-1) and for an index past the present rows, so callers
// need just the one test.
const PresetList::PresetListItem* selectedRow(const PresetList* column) {
    const int32_t i = column ? column->selectedIndex() : -1;
    return i >= 0 && i < int32_t(column->rows().size()) ? column->rows()[std::size_t(i)] : nullptr;
}

// The row's folder: an extra entry names its own, a folder row lies in the column's.
std::string folderOfRow(const PresetList* column, const PresetList::PresetListItem& row) {
    return row.isExtraEntry.value ? row.name() : joinPath(column->folderPath(), row.name());
}

// Wraps a single step past either end; it is not a modulo. With n = 5, -1 gives 4 and 5 gives 0,
// but 7 gives 0 too. moveSelection returns on an empty column before it gets here, as n = 0 has no
// valid result.
int32_t wrapped(int32_t d, int32_t n) { return d < 0 ? n - 1 : (d >= n ? 0 : d); }

// An extra button: pressing, dragging onto it after the opening press, and
// releasing on it run its action; a double click runs it once.
class ExtraButton : public gui::Button {
public:
    ExtraButton(PresetBrowser* owner, gui::Button::Style* style, std::function<void()> f)
        : gui::Button(owner->userInterface, owner->owner->animator, style), browser(owner), action(std::move(f)) {}

    void mouseDown(int32_t button, gui::Point p, int32_t flags) override {
        // A press here is a click inside the browser. The mode must leave 0 before the release
        // comes, because runAt ignores a release in mode 0.
        browser->pressMode = 1;
        gui::Button::mouseDown(button, p, flags);
    }
    void mouseMoved(gui::Point p, int32_t flags) override {
        gui::Button::mouseMoved(p, flags);
        // While the opening press is still held, the move is turned into root coordinates, the
        // ones origin uses, so that dragging onto the button can raise pressMode to 2 and let the
        // release run the action.
        if (browser->pressMode == 0) browser->pointerMovedTo(rootOffset() + p);
    }
    void doubleClicked() override {
        gui::Button::doubleClicked();
        browser->pressMode = 2;
        // The release that ends the double click must not run it again.
        skipRelease = true;
        // A double click brings no point of its own, so the place of the last press is tested
        // instead.
        runAt(lastPressPoint());
    }
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override {
        // The flag is taken and cleared before anything else runs: it suppresses one release, and
        // the action may delete this button, after which no member may be touched.
        const bool skip = skipRelease;
        skipRelease = false;
        gui::Button::mouseUp(button, p, flags);
        if (!skip) runAt(p);
    }
    void mouseEntered() override {
        gui::Button::mouseEntered();
        browser->syncSelection();
    }

private:
    // Last: the action may close the browser and delete the button.
    void runAt(gui::Point p) {
        if (browser->pressMode != 0 && visible.value && enabled.value && hitsAt(p) && action) {
            // A copy is called, not the member: if the action deletes the button, the member
            // function object would be destroyed while it is still running.
            const std::function<void()> f = action;
            f();
        }
    }

    PresetBrowser* browser;
    std::function<void()> action;
    bool skipRelease = false;
};

} // namespace

// ------------------------------------------------------------------ hooks

PresetCache* PresetBrowser::presetCache() const { return GenericPlugin::processWide().presetCache.get(); }

// Null outside the range, so callers can pass currentColumn + 1 or visibleColumns - 1 without a
// check of their own.
PresetList* PresetBrowser::columnAt(int32_t index) const {
    return index >= 0 && index < int32_t(columns.size()) ? columns[std::size_t(index)] : nullptr;
}

void PresetBrowser::attachNavigation() {
    using Self = PresetBrowser;
    searchBox->textChangedEvent.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::searchTextChanged));
    searchBox->clearedEvent.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::searchCleared));
    searchBox->downKeyEvent.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::searchDownKey));
    searchBox->rightKeyEvent.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::searchRightKey));
    favouritesButton->clickedEvent.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::favouritesClicked));
    details->editedEvent.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::detailsEdited));
    details->mouseEnteredEvent.addHandler(NotifyEvent::handlerFor([this](void*) {
        for (PresetList* column : columns) column->keepSelection.assign(true);
        scrollArea->scrollToControl(details, true);
    }));
    details->mouseExitedEvent.addHandler(NotifyEvent::handlerFor([this](void*) {
        if (details->isEditing()) return;
        for (PresetList* column : columns) column->keepSelection.assign(true);
    }));
    columnBar->clickedEvent.addHandler(NotifyEvent::handlerFor([this](void*) {
        // With no visible column this asks for column -1, gets null and leaves the focus where it
        // is.
        if (PresetList* last = columnAt(visibleColumns - 1)) takeKeyFocus(last);
    }));
    scrollArea->scrolled.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::scrollAreaScrolled));

    // The press sets pressMode to 1 so that its release counts as a click; a release that finds 0
    // belongs to the press that opened the browser, and bottomButtonReleased drops it. Entering a
    // button brings the columns back to the selected preset, away from a row that was merely
    // browsed to.
    for (gui::Button* b : {copyButton, pasteButton, saveAsButton, optionsButton}) {
        b->mouseDownEvent.addHandler(NotifyEvent::handlerFor([this](void*) { pressMode = 1; }));
        b->mouseEnteredEvent.addHandler(NotifyEvent::handlerFor([this](void*) { syncSelection(); }));
        b->mouseUpEvent.addHandler(NotifyEvent::handlerFor([this, b](void*) { bottomButtonReleased(b); }));
    }

    refreshTimer->tick.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::refreshTick));
    columnLayoutTimer->tick.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::columnLayoutTick));
    idleTimer->tick.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::idleTick));

    // The objects from here on outlive the browser. Their handlers name a method rather than a
    // lambda, because detachNavigation removes them by object and method; a handler added here
    // needs its counterpart there.
    userInterface->clipboardChanged.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::clipboardChanged));
    if (frame) {
        frame->midiProgramChangesToggled.addHandler(
            new NotifyEvent::HandlerImpl0<Self>(this, &Self::programChangesToggled));
        frame->customSettingsChangedEvent.addHandler(
            new NotifyEvent::HandlerImpl0<Self>(this, &Self::customSettingsChanged));
    }
    // The pointer is kept so that detachNavigation takes the handlers off the very object they
    // were put on, without asking for the current cache again.
    followedCache = presetCache();
    if (followedCache) {
        followedCache->scanStateChanged.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::cacheChanged));
        followedCache->presetsChanged.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::cacheChanged));
        followedCache->favoritesChanged.addHandler(new NotifyEvent::HandlerImpl0<Self>(this, &Self::favoritesChanged));
    }
    hookOptionsMenu();
}

void PresetBrowser::detachNavigation() {
    using Self = PresetBrowser;
    // The handlers hold a plain pointer to this browser, so an event sent after its destruction
    // would call into freed memory if they stayed.
    userInterface->clipboardChanged.removeHandler(this, &Self::clipboardChanged);
    if (frame) {
        frame->midiProgramChangesToggled.removeHandler(this, &Self::programChangesToggled);
        frame->customSettingsChangedEvent.removeHandler(this, &Self::customSettingsChanged);
    }
    if (followedCache) {
        followedCache->scanStateChanged.removeHandler(this, &Self::cacheChanged);
        followedCache->presetsChanged.removeHandler(this, &Self::cacheChanged);
        followedCache->favoritesChanged.removeHandler(this, &Self::favoritesChanged);
        followedCache = nullptr;
    }
    if (hookedOptionsMenu) hookedOptionsMenu->opening.removeHandler(this, &Self::optionsMenuOpening);
    hookedOptionsMenu = nullptr;
}

void PresetBrowser::hookOptionsMenu() {
    // Both refresh and setOptionsMenu come through here; without this test the same menu would get
    // a second handler at each opening.
    if (hookedOptionsMenu == optionsMenu) return;
    if (hookedOptionsMenu) hookedOptionsMenu->opening.removeHandler(this, &PresetBrowser::optionsMenuOpening);
    hookedOptionsMenu = optionsMenu;
    if (hookedOptionsMenu)
        hookedOptionsMenu->opening.addHandler(
            new NotifyEvent::HandlerImpl0<PresetBrowser>(this, &PresetBrowser::optionsMenuOpening));
}

// The frame rebuilds its presets menu as it opens (its own handler runs
// first); the item goes on top of what it built.
void PresetBrowser::optionsMenuOpening(void* sender) {
    auto* menu = static_cast<gui::PopupMenu*>(sender);
    GenericPlugin::SharedSettings* shared = GenericPlugin::processWide().sharedSettings.get();
    gui::MenuItem* item = nullptr;
    // The count is tested first because item(1) needs two entries. The item is recognised by its
    // text together with the separator below it.
    if (menu->count() > 1 && menu->item(0)->text.value == kTypeToSearch && menu->item(1)->isSeparator()) {
        // A menu nobody rebuilt still has the item: only its check follows.
        item = menu->item(0);
    } else {
        // Both insertions go to index 0, so the separator has to go in first to end up below the
        // item.
        menu->insertSeparator(0);
        item = new gui::MenuItem(kTypeToSearch);
        menu->insertItem(0, item);
        // The handler captures nothing and looks the settings up at the click, so it depends
        // neither on this browser nor on the settings object seen when the menu opened.
        item->selected.setHandler(NotifyEvent::handlerFor([](void*) {
            if (GenericPlugin::SharedSettings* s = GenericPlugin::processWide().sharedSettings.get())
                s->presetBrowserTypeToSearch.assign(!s->presetBrowserTypeToSearch.value);
        }));
    }
    item->checked.assign(shared && shared->presetBrowserTypeToSearch.value);
}

// A control without a parent is passed over without effect.
void PresetBrowser::takeKeyFocus(gui::Control* control) {
    if (gui::Control* p = control->currentParentControl()) p->setFocusChild(control);
}

// ------------------------------------------------------------------ columns

PresetList* PresetBrowser::addColumn(const std::string& folder) {
    // The handlers below capture this index, so a column has to keep its place in `columns` for as
    // long as it lives.
    const int32_t k = int32_t(columns.size());
    auto* column = new PresetList(userInterface, presetCache(), folder, owner->animator);
    column->hitThreshold.assign(kColumnHitThreshold);
    if (gui::FadeOverlay* f = column->fadeOverlay()) f->color.assign(fadeColour);
    if (gui::ScrollArea::ScrollBar* bar = column->scrollArea()->scrollBar(gui::ScrollArea::Vertical)) {
        bar->setStyle(verticalScrollBarStyle);
        bar->setSize(verticalScrollBarStyle->width.get(), bar->height.get());
    }
    for (int32_t slot = 0; slot < PresetList::kDecorationSlots; ++slot)
        column->setDecorationBitmap(slot, listBitmaps[std::size_t(slot)]);
    column->followsColumn.assign(k > 0);
    column->columnWidth.assign(columnWidth);
    column->setSize(column->width.get(), columnBar->height.get());
    column->anchors.assign(AnchorLeft | AnchorTop | AnchorBottom);
    column->currentPreset.assign(selectedPreset.value);
    // The new column is not in the list yet, so back() is still its left neighbour, whose view
    // options it takes over.
    if (k > 0) column->viewOptions.assign(columns.back()->viewOptions.value);
    if (filterFlags.value & FilterBySearch) column->setSearchText(searchBox->text);
    // The two bits come from different places: the search bit from the browser's flags, the
    // favourites bit from the button itself. With a search running and the button on, the column
    // gets 1 | 2 = 3.
    column->filterFlags.assign((filterFlags.value & FilterBySearch) |
                               (favouritesButton->on.value ? FilterFavorites : 0));

    column->selectionChangedEvent.addHandler(NotifyEvent::handlerFor([this, k](void*) { columnSelectionChanged(k); }));
    column->chooseEvent.addHandler(NotifyEvent::handlerFor([this](void*) { loadSelectedPreset(); }));
    column->keyPressedEvent.addHandler(NotifyEvent::handlerFor([this, k](void*) { columnKeyPressed(k); }));
    column->typedEvent.addHandler(NotifyEvent::handlerFor([this, k](void*) { columnTyped(k); }));
    column->escapeEvent.addHandler(NotifyEvent::handlerFor([this](void*) {
        close();
        keyInProgress = false;
    }));
    column->moveLeftEvent.addHandler(NotifyEvent::handlerFor([this](void*) {
        // In the first column the selection stays: selectColumn clamps -1 to 0, so Left has
        // nowhere to go. In a deeper column the row is cleared before the parent folder's column
        // takes over.
        if (currentColumn > 0)
            if (PresetList* c = columnAt(currentColumn)) c->selectIndex(-1);
        navigationMode = 0;
        selectColumn(currentColumn - 1);
        keyInProgress = false;
    }));
    column->openFolderEvent.addHandler(NotifyEvent::handlerFor([this, k](void*) { columnOpenedFolder(k); }));
    for (NotifyEvent* e : {&column->moveUpEvent, &column->moveDownEvent}) {
        const int32_t direction = e == &column->moveUpEvent ? -1 : 1;
        e->addHandler(NotifyEvent::handlerFor([this, k, direction](void*) {
            // Marks keyboard navigation. While it is set, columnTyped leaves letters to the column
            // and does not start a search with them; idleTick puts it back to 0.
            loadState = 1;
            moveSelection(k, direction);
            // The tree walk may have ended in another column than k, so the current one is
            // scrolled.
            if (PresetList* c = columnAt(currentColumn)) c->scrollSelectionIntoView(false);
        }));
    }
    column->rowPressedEvent.addHandler(NotifyEvent::handlerFor([this](void*) { pressMode = 1; }));
    column->rowDoubleClickedEvent.addHandler(NotifyEvent::handlerFor([this](void*) { pressMode = 2; }));
    column->pointerMovedEvent.addHandler(NotifyEvent::handlerFor([this, column](void*) {
        if (pressMode == 0) pointerMovedTo(column->rowBar()->rootOffset() + column->pointerPosition());
    }));
    column->mouseEnteredEvent.addHandler(NotifyEvent::handlerFor([this, k](void*) { columnEntered(k); }));
    column->scrollArea()->scrolled.addHandler(NotifyEvent::handlerFor([this](void*) { placeActiveLine(); }));

    // The buttons stand under the first column alone. With two extra buttons the inset is 54 + 22
    // * 2 = 98.
    if (k == 0) column->bottomInset.assign(kBottomButtonsInset + kButtonHeight * float(extraButtons.size()));
    columns.push_back(column);
    // The insert index holds for the moment the parent is set, so the column lands at position k
    // in the bar, ahead of the details. It goes back to -1 so that later additions are not
    // affected.
    columnBar->setInsertIndex(k);
    column->parent.set(columnBar);
    columnBar->setInsertIndex(-1);
    return column;
}

void PresetBrowser::showFolderInColumn(const std::string& path, int32_t index) {
    const int32_t n = int32_t(columns.size());
    // An empty path means that the row to the left opens no folder. The columns from `index` on
    // are then dropped from the count but not deleted, for later use. With three visible, index 2
    // leaves two; with one visible, index 2 leaves the one, as the count must not grow here.
    if (path.empty()) {
        if (index < n && visibleColumns >= index) {
            visibleColumns = index;
            restartColumnLayoutTimer();
        }
        return;
    }
    // The chain grows by one column at a time: index n appends, and anything beyond would leave a
    // gap between a folder and its parent.
    if (index < 0 || index > n) return;
    if (index == n) {
        // Column 0 is left out because updateColumns sets its flag from the number of columns.
        for (int32_t i = 1; i < index; ++i) columns[std::size_t(i)]->keepSelection.assign(true);
        PresetList* column = addColumn(path);
        // It grows when the columns are laid out.
        column->setSize(0, column->height.get());
    } else {
        PresetList* column = columns[std::size_t(index)];
        column->setFolder(path);
        setColumnFade(column, true);
    }
    visibleColumns = index + 1;
    restartColumnLayoutTimer();
}

// Puts the layout off, so that a quick run over several folder rows ends in one updateColumns from
// columnLayoutTick and not in one per row.
void PresetBrowser::restartColumnLayoutTimer() {
    // While keys repeat, the running timer is left to fire.
    if (!keyInProgress) columnLayoutTimer->running.assign(false);
    columnLayoutTimer->running.assign(true);
}

void PresetBrowser::selectColumn(int32_t i) {
    // With no visible column the upper bound below would be -1, and std::clamp is undefined when
    // the upper bound lies under the lower one.
    if (visibleColumns == 0) {
        currentColumn = 0;
        return;
    }
    // With three visible columns, 3 becomes 2 and -1 becomes 0, so callers may step one past
    // either end.
    currentColumn = std::clamp(i, 0, visibleColumns - 1);
    restart(navigationTimer);
    PresetList* column = columnAt(currentColumn);
    if (!column) return;
    takeKeyFocus(column);
    const float w = scrollArea->width.get();
    // The target area leaves half a column free on both sides, so part of a neighbouring column
    // stays in view. With columns of 156 in an area 600 wide, the column is brought between 78 and
    // 522.
    scrollArea->scrollToRect(column, gui::Rect(columnWidth / 2, 0, w - columnWidth / 2, scrollArea->height.get()),
                             true);
}

void PresetBrowser::updateColumns(bool animated, bool collapse) {
    PresetCache* cache = presetCache();
    // The details need a finished scan, rows in the first column, a preset to describe and an
    // editor frame as owner; if one is missing, the panel, the separator and the active line go as
    // well.
    const bool showDetails = cache && cache->scanState() == PresetCache::Ready && !columns.empty() &&
                             !columns[0]->rows().empty() && details->preset.value && frame;
    int32_t c = visibleColumns;
    // Without collapse the row keeps the greatest width it has reached, so it does not shrink
    // under the pointer. With two visible columns and a widest count of 4, c stays 4; with
    // collapse it falls to 2.
    if (!collapse) c = std::max(c, widestColumns);
    widestColumns = c;
    if (!columns.empty()) columns[0]->keepSelection.assign(c > 1);

    const int32_t n = int32_t(columns.size());
    const int32_t last = visibleColumns - 1;
    const int32_t duration = animated ? kFadeMs : 0;
    for (int32_t i = 0; i < n; ++i) {
        PresetList* column = columns[std::size_t(i)];
        const float h = column->height.get();
        if (i <= last) {
            // The last visible column is highlighted towards its right just when the details
            // follow it directly. With a widest count of 3 and two visible columns, an empty
            // column's space lies between them, and the highlight is off.
            column->trailingHighlight.set(i != last || (showDetails && i >= widestColumns - 1), duration);
            column->hoverSelectsAtOnce.assign(visibleColumns > 1 && i == last);
            column->rightPaneOpen.assign(i == last);
            // Dimmed, not faded in, while the cache indexes.
            if (indexingShown)
                gui::fadeControl(owner->animator, column, kDimmedOpacity, kFadeMs);
            else
                setColumnFade(column, true);
            // A single column without details is widened to 200; otherwise the column's own width
            // holds.
            const float x =
                i == 0 && widestColumns == 1 && !showDetails ? kFirstColumnWidthAlone : column->columnWidth.value;
            // A width under 10 marks a column that was hidden or has just been added at width 0;
            // it grows through the bar, while a column already open takes its width at once.
            if (animated && column->width.get() < 10.0f)
                columnBar->showItem(column, int32_t(x));
            else
                column->setSize(x, h);
        } else if (!collapse) {
            // Only the opacity goes: the width stays as empty space until a call with collapse
            // takes it back.
            setColumnFade(column, false);
        } else if (animated) {
            columnBar->hideItem(column);
        } else {
            column->setSize(0, h);
        }
    }

    const float h = details->height.get();
    if (showDetails) {
        if (animated && details->width.get() < 10.0f)
            columnBar->showItem(details, int32_t(details->panelWidth.value));
        else
            details->setSize(details->panelWidth.value, h);
    } else if (animated) {
        columnBar->hideItem(details);
    } else {
        details->setSize(0, h);
    }
    for (gui::Image* image : {separatorImage, activeLineImage}) {
        const int32_t alpha = showDetails ? 255 : 0;
        if (animated) {
            gui::fadeControl(owner->animator, image, alpha, kFadeMs);
        } else {
            // A fade still running on the opacity would overwrite the value assigned next. The
            // owner may have no animator.
            if (owner->animator) owner->animator->stopTarget(&image->opacity);
            image->opacity.assign(alpha);
        }
    }
}

void PresetBrowser::placeActiveLine() {
    // The row's centre taken from root coordinates into the holder's own,
    // whatever lies between them (margins, header, the browser's top).
    const float holderTop = activeLineHolder->rootOffset().y;
    // With no selected row the centre stays at the root's top, which puts the line above a holder
    // that lies further down.
    float centre = 0.0f;
    PresetList* column = columnAt(currentColumn);
    const int32_t i = column ? column->selectedIndex() : -1;
    if (column && i >= 0 && i < int32_t(column->rows().size())) {
        PresetList::PresetListItem* row = column->rows()[std::size_t(i)];
        centre = row->rootOffset().y + PresetList::kRowHeight / 2;
    }
    // With the row's centre at 300 in the root, the holder's top at 120 and an image 20 high, the
    // line's top is 300 - 120 - 10 = 170.
    activeLineImage->setTop(centre - holderTop - activeLineImage->height.get() / 2);
}

// ------------------------------------------------------------ column events

void PresetBrowser::columnSelectionChanged(int32_t k) {
    // The index may be clamped on the way, so everything below works on currentColumn and not on
    // k.
    selectColumn(k);
    PresetList* column = columnAt(currentColumn);
    const PresetList::PresetListItem* row = selectedRow(column);
    // A folder row or an empty selection leaves the details on the preset they showed before.
    if (row && row->kind() == PresetList::PresetListItem::PresetRow && row->preset())
        details->preset.assign(row->preset());
    restartColumnLayoutTimer();
    placeActiveLine();
    // Stays empty for a preset row or no row, which makes showFolderInColumn hide the columns to
    // the right.
    std::string path;
    if (row && row->kind() == PresetList::PresetListItem::FolderRow) path = folderOfRow(column, *row);
    showFolderInColumn(path, currentColumn + 1);
}

void PresetBrowser::columnKeyPressed(int32_t k) {
    // As long as this is set, restartColumnLayoutTimer does not set a running wait back. The
    // handlers that finish a key, such as columnTyped and columnOpenedFolder, clear it.
    keyInProgress = true;
    const char c = columnAt(k) ? columnAt(k)->lastTypedCharacter() : 0;
    // Enter chooses like a release after a drag: the browser closes.
    pressMode = c == '\r' ? 2 : 1;
    if (c == '[' || c == ']') navigationMode = 1;
}

void PresetBrowser::columnTyped(int32_t k) {
    PresetList* column = columnAt(k);
    if (!column) return;
    const char c = column->lastTypedCharacter();
    GenericPlugin::SharedSettings* shared = GenericPlugin::processWide().sharedSettings.get();
    // The cast is needed because isalpha is undefined for negative values, which a plain char can
    // hold for characters beyond ASCII.
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
    if (isOpen() && loadState == 0 && shared && shared->presetBrowserTypeToSearch.value && letter) {
        searchBox->startTypingWith(c);
        // Tells the column whether the letter was used up by the search field or is still its own
        // to act on.
        column->keyHandled = true;
    } else {
        column->keyHandled = false;
    }
    keyInProgress = false;
}

void PresetBrowser::columnOpenedFolder(int32_t) {
    selectColumn(currentColumn + 1);
    if (PresetList* column = columnAt(currentColumn)) {
        column->selectIndex(0);
        column->scrollSelectionIntoView(true);
    }
    // Tested after the first row was selected, since that may itself have opened a further column.
    // In the deepest column Up and Down then go on past its ends into the parent folder.
    if (currentColumn + 1 == visibleColumns) navigationMode = 1;
    keyInProgress = false;
}

void PresetBrowser::columnEntered(int32_t k) {
    // The columns up to the entered one hold on to their rows and those to its right let go.
    // Column 0 is left to updateColumns.
    for (int32_t i = int32_t(columns.size()) - 1; i >= 1; --i) columns[std::size_t(i)]->keepSelection.assign(k >= i);
    selectColumn(k);
}

void PresetBrowser::pointerMovedTo(gui::Point p) {
    const float dx = p.x - origin.value.x, dy = p.y - origin.value.y;
    // Squares are compared, so no root is needed: 6 and 5 pixels give 61, short of 64, and 6 and 6
    // give 72, a drag. A mode already set by a click inside is not changed.
    if (pressMode == 0 && dx * dx + dy * dy >= kDragDistance * kDragDistance) pressMode = 2;
}

void PresetBrowser::scrollAreaScrolled(void*) {
    const float offset = scrollArea->horizontalOffset.value;
    // The furthest offset of the row. Rounding keeps a fraction from holding the right fade on at
    // the end: 900.4 - 600 gives 300, and an offset of 300 is not below it. A row narrower than
    // the area gives a negative end, and both fades are off at offset 0.
    const float end = std::round(columnBar->width.get() - scrollArea->width.get());
    edgeFade->setEdgeVisible(gui::FadeOverlay::LeftEdge, offset != 0.0f, true);
    edgeFade->setEdgeVisible(gui::FadeOverlay::RightEdge, offset < end, true);
}

// ------------------------------------------------------------ keyboard moves

void PresetBrowser::moveSelection(int32_t k, int32_t e) {
    PresetList* column = columnAt(k);
    if (!column || column->rows().empty()) return;
    const auto rowCount = [this](int32_t i) { return int32_t(columns[std::size_t(i)]->rows().size()); };
    // With nothing selected the index is -1: Down gives row 0, Up gives -2, which wraps to the
    // last row or, in the tree walk, climbs to the parent.
    int32_t d = column->selectedIndex() + e;
    if (navigationMode == 1) {
        // Past either end of a sub-folder the walk goes on in its parent.
        while ((d < 0 || d >= rowCount(k)) && k >= 1) {
            --k;
            d = columns[std::size_t(k)]->selectedIndex() + e;
        }
    }
    column = columns[std::size_t(k)];
    const int32_t n = rowCount(k);
    if (n == 0) return;
    const int32_t f = column->selectedIndex(), g = column->rowsBeforeExtras();
    int32_t h = d;
    if (navigationMode != 1 || k == 0) {
        h = wrapped(d, n);
        if (navigationMode == 0) {
            column->selectIndex(h);
            return;
        }
        // From an ordinary row of the first column the further roots listed
        // after them are skipped.
        if (k == 0 && f < g)
            while (h >= g) h = wrapped(h + e, n);
    }
    selectAndCascade(h, k, e < 0);
}

void PresetBrowser::selectAndCascade(int32_t row, int32_t k, bool up) {
    int32_t last = k;
    for (int32_t i = k; i < int32_t(columns.size()); ++i) {
        PresetList* column = columns[std::size_t(i)];
        last = i;
        // An empty folder ends the cascade, yet its column still counts as the last one and
        // becomes current.
        if (column->rows().empty()) {
            column->selectIndex(-1);
            break;
        }
        column->selectIndex(std::clamp(row, 0, int32_t(column->rows().size()) - 1));
        column->scrollSelectionIntoView(false);
        const PresetList::PresetListItem* selected = selectedRow(column);
        // Fetched after selectIndex, whose event may just have filled the next column with this
        // folder or added that column.
        PresetList* next = columnAt(i + 1);
        if (!selected || selected->kind() != PresetList::PresetListItem::FolderRow || !next) break;
        // Going up enters a folder at its last row, going down at its first, so the walk visits
        // neighbouring entries in order.
        row = up ? int32_t(next->rows().size()) - 1 : 0;
    }
    // Rows left over from an earlier chain are cleared. The current column is set after this,
    // because these selection changes also move currentColumn.
    for (int32_t i = last + 1; i < int32_t(columns.size()); ++i) columns[std::size_t(i)]->selectIndex(-1);
    selectColumn(last);
}

// ------------------------------------------------------------ current preset

PresetInfo* PresetBrowser::currentPresetInfo() {
    // The result is null without a preset manager, without a preset path, or when no record has
    // exactly that path. A manager without a cache is searched record by record.
    GenericPlugin* plugin = owner->plugin;
    const std::string path = plugin->presetState ? plugin->presetState->presetPath.get() : std::string();
    PresetManager* manager = plugin->presetManager(-1);
    if (!manager || path.empty()) return nullptr;
    if (manager->cache) return manager->cache->findPreset(path);
    std::vector<PresetInfo*> presets;
    manager->collectPresets(presets);
    for (PresetInfo* p : presets)
        if (p->path == path) return p;
    return nullptr;
}

void PresetBrowser::selectCurrentPreset() {
    PresetInfo* p = currentPresetInfo();
    if (details->preset.value != p) details->preset.assign(p);
    selectedPreset.assign(p);
}

bool PresetBrowser::isSelectedPresetCached() {
    PresetCache* cache = presetCache();
    // Looks the preset up by path and not through the selectedPreset pointer, whose record the
    // cache may have replaced or dropped.
    return cache && cache->scanState() == PresetCache::Ready && cache->findPreset(selectedPath) != nullptr;
}

void PresetBrowser::syncSelection() {
    // A cache that is still scanning counts as not holding the preset, so the selection is dropped
    // and the columns are cleared in that case too.
    if (!isSelectedPresetCached()) {
        selectedPreset.assign(nullptr);
    } else if (PresetInfo* fresh = presetCache()->findPreset(selectedPath); fresh != selectedPreset.value) {
        // The cache replaced the record (its file changed): follow it.
        selectedPreset.assign(fresh);
    }
    if (selectedPreset.value) {
        revealPath(selectedPath);
        return;
    }
    for (PresetList* column : columns) column->selectIndex(-1);
}

void PresetBrowser::revealPath(const std::string& path) {
    const std::string base = withSeparator(rootFolder);
    // A path outside the root folder leaves columns and selection as they are.
    if (path.compare(0, base.size(), base) != 0) return;
    std::vector<std::string> parts;
    for (std::size_t at = base.size(); at <= path.size();) {
        // The last part has no separator after it, so the end of the path stands in; the next
        // start then lies past the end and stops the loop. Below C:\P\, the path C:\P\Bass\Sub
        // gives Bass and Sub, and doubled separators yield no empty part.
        const std::size_t end = std::min(path.find('\\', at), path.size());
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    // The selection events move currentColumn as they cascade: the walk
    // keeps its own count.
    int32_t i = -1;
    std::string folder = base;
    bool shownAlready = false;
    for (const std::string& part : parts) {
        folder = (folder.empty() || folder.back() == '\\' ? folder : folder + '\\') + part;
        PresetList* column = columnAt(i + 1);
        if (!column) break;
        ++i;
        if (shownAlready) {
            // Selecting the row again must open the folder anew.
            column->rebuild();
            column->selectIndex(-1);
        }
        // Noted before the selection, whose event may change what the next column shows; the
        // comparison below needs the earlier folder.
        PresetList* next = columnAt(i + 1);
        const std::string nextFolder = next ? next->folderPath() : std::string();
        column->selectIndex(column->rowIndexOfPath(folder));
        column->scrollSelectionIntoView(false);
        // The next column showed this folder before: the selection left it as it was.
        shownAlready = next && nextFolder == folder;
        const PresetList::PresetListItem* row = selectedRow(column);
        // Stops at a part that has no row, such as one removed from the folder, and at the file
        // itself.
        if (!row || folder == path) break;
        // Needed when the selection event has not opened a column for the folder; without it the
        // next part would have nowhere to be selected.
        if (!columnAt(i + 1) && row->kind() == PresetList::PresetListItem::FolderRow)
            addColumn(folderOfRow(column, *row));
    }
    // The counts follow the deepest column reached and replace what the selection events left. A
    // file one folder below the root ends with i = 1 and two visible columns; deeper columns
    // remain in the list, out of the count.
    currentColumn = i;
    placeActiveLine();
    visibleColumns = i + 1;
    if (PresetList* column = columnAt(i)) takeKeyFocus(column);
}

// ------------------------------------------------------------------ opening

void PresetBrowser::refresh() {
    UpdateLock lock(columnBar);
    // A close from just before may still be waiting to finish, and its tick must not fall into the
    // new opening.
    closeFinishTimer->running.assign(false);
    columnLayoutTimer->running.assign(false);
    filterFlags.assign(0);
    searchBox->clear();
    optionsButton->visible.assign(optionsButton->popupMenu != nullptr);
    hookOptionsMenu();
    updateWidths();

    PresetCache* cache = presetCache();
    const bool ready = cache && cache->scanState() == PresetCache::Ready;
    // The columns are made at the first opening and used again afterwards, so the further roots
    // are entered once. Roots without presets and sub-folders are left out.
    if (columns.empty()) {
        PresetList* first = addColumn(rootFolder);
        visibleColumns = 1;
        if (PresetManager* manager = owner->plugin->presetManager(-1)) {
            for (PresetFolder* root : manager->extraRoots) {
                if (root->presets.empty() && root->subfolders.empty()) continue;
                PresetSubfolder entry(root->path);
                entry.displayName = root->name;
                entry.sortIndex = root->sortIndex;
                first->extraEntries.push_back(entry);
                if (ready) first->rebuild();
            }
        }
    }
    // addColumn sets this when it makes the column; buttons may have come or gone since, so a
    // column in use gets it anew.
    columns[0]->bottomInset.assign(kBottomButtonsInset + kButtonHeight * float(extraButtons.size()));
    applyProgramChangeOption();

    if (ready) selectCurrentPreset();
    revealCurrentOnRefresh = true;
    refreshFromCache();

    // The columns hold flags of their own besides the browser's, and one used before may still
    // carry those of the last opening.
    for (PresetList* column : columns) column->filterFlags.assign(0);
    favouritesButton->on.assign(false);
    updateMessage();
    syncSelection();

    if (!columns[0]->rows().empty()) visibleColumns = std::max(visibleColumns, 1);
    // Applied at once and with collapse, so the browser opens at its final widths and without
    // space left from earlier browsing.
    updateColumns(false, true);
    loadState = 0;
    pressMode = 0;
    fitHeight();
    // The selections made above may have started these timers, and a late tick would act on the
    // state just reset.
    stopColumnTimers();
    if (!indexingShown) updatePasteButton();
}

// ------------------------------------------------------------------ loading

void PresetBrowser::loadSelectedPreset() {
    PresetList* column = columnAt(currentColumn);
    const PresetList::PresetListItem* row = selectedRow(column);
    if (!row || row->kind() != PresetList::PresetListItem::PresetRow || !row->preset()) return;
    PresetInfo* preset = row->preset();
    // Releasing the opening press without a drag loads nothing, and a record
    // the cache dropped (its file went) is never loaded.
    PresetCache* cache = presetCache();
    // Records are compared by pointer, so a path that now belongs to a different record is refused
    // as well.
    if (pressMode == 0 || (cache && cache->findPreset(preset->path) != preset)) {
        column->chooseAccepted = false;
        return;
    }
    selectedPreset.assign(preset);
    details->editingEnabled.assign(true);
    loadState = 1;
    const bool loaded = owner->loadPresetFile(*preset);
    placeActiveLine();
    if (!loaded) {
        // The base showed why; the browser stays open for another choice.
        keyInProgress = false;
        return;
    }
    // After a drag, a double click or Enter the browser closes shortly. After a click it stays
    // open for further choices, and loadState 2 makes idleTick close it later.
    if (pressMode == 2) {
        quickCloseTimer->running.assign(true);
    } else {
        navigationTimer->running.assign(false);
        loadState = 2;
    }
    keyInProgress = false;
}

// ------------------------------------------------------------------ buttons

gui::Button* PresetBrowser::addButton(const std::string& text, const std::string& iconFile,
                                      std::function<void()> action) {
    auto* b = new ExtraButton(this, extraButtonStyle, std::move(action));
    if (gui::Text* t = b->segment(0)) {
        t->text.assign(text);
        t->size.assign(kNavigationTextSize);
    }
    b->textAlignment.assign(gui::AlignLeft);
    b->textColour.assign(presetbrowser::kTextColour);
    if (!iconFile.empty()) b->loadIconBitmaps(iconFile, std::string());
    // Only the size counts here; layoutButtons below gives the button its place.
    b->setBounds(0, 0, kExtraButtonWidth, kExtraButtonHeight);
    b->anchors.assign(AnchorLeft | AnchorBottom);
    b->parent.set(columnContainer);
    extraButtons.push_back(b);
    layoutButtons();
    return b;
}

void PresetBrowser::removeButtons() {
    for (gui::Control* b : extraButtons) {
        // Taken out of its parent before it is deleted, so the container does not keep a pointer
        // to it. The list is emptied before layoutButtons runs for the same reason.
        b->parent.set(nullptr);
        delete b;
    }
    extraButtons.clear();
    layoutButtons();
}

void PresetBrowser::bottomButtonReleased(gui::Button* button) {
    if (pressMode == 0) return;
    if (button == optionsButton) {
        // A normal press opens the menu through the button itself.
        if (pressMode == 2 && optionsButton->popupMenu) optionsButton->showPopupMenu(optionsButton->popupMenu);
        return;
    }
    // The button takes its hover look exactly when the release hits it.
    if (button->currentLook() != gui::Button::LookHover) return;
    if (button == copyButton) {
        owner->copyPresetToClipboard();
    } else if (button == pasteButton) {
        owner->pasteFromClipboard();
    } else if (button == saveAsButton) {
        // Set before the dialog, so that a refresh following the save reveals the plug-in's
        // current preset.
        revealCurrentOnRefresh = true;
        owner->showSaveAsDialog();
    }
    // A release after a drag ends the visit; after an ordinary click the browser stays open.
    if (pressMode == 2) close();
}

// ------------------------------------------------------------------ timers

void PresetBrowser::columnLayoutTick(void*) {
    columnLayoutTimer->running.assign(false);
    // While a search is active the space of hidden columns is given up at once; otherwise it is
    // kept until idleTick collapses it.
    updateColumns(true, searchBox->isActive());
}

void PresetBrowser::stopColumnTimers() {
    // Both bounds are needed: the count may be smaller than the list, and the list is what makes
    // the access valid.
    for (int32_t i = 0; i < visibleColumns && i < int32_t(columns.size()); ++i) {
        PresetList* column = columns[std::size_t(i)];
        for (gui::Timer* t : {column->commitTimer(), column->aimTimer(), column->autoScrollTimer()})
            t->running.assign(false);
    }
}

void PresetBrowser::idleTick(void*) {
    idleTimer->running.assign(false);
    // A preset was loaded by a click or key and nothing followed, so the browser closes. Otherwise
    // it stays open, gives back the space of hidden columns, and loadState 0 lets letters start a
    // search again.
    if (loadState == 2) {
        close();
        return;
    }
    updateColumns(true, true);
    loadState = 0;
    stopColumnTimers();
}
