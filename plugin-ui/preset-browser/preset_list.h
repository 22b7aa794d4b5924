// One column of the preset browser: a folder's subfolders and presets (or
// the presets that match a search), with favourite marks, match counts and
// program numbers. The selection follows the pointer like a cascading menu;
// while the pointer heads diagonally for the next column the list holds the
// selection back (aim detection), so the opened folder stays open. Keys move,
// open and choose; resting on a faded edge scrolls.
//
// Threads: UI thread only. The list keeps pointers to the cache's records,
// which the cache never frees while it lives; the browser rebuilds the list
// when the cache reports a change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "framework/preset_info.h"
#include "gui/animation.h"

class IntervalTimer;
class PresetCache;

namespace gui {
class Bitmap;
class ControlBar;
class FadeOverlay;
class Image;
class Label;
class ScrollArea;
class Timer;
} // namespace gui

class PresetList : public gui::AnimatedControl {
public:
    enum ListContentSource : int32_t { FolderContents = 0, SearchResults = 1 };
    enum PresetViewOptions : int32_t { NamesOnly = 0, WithProgramNumbers = 1 };
    enum DecorationSlot : int32_t {
        SeparatorSlot = 0,
        SelectionBarSlot = 1,
        CurrentBarSlot = 2,
        FolderArrowSlot = 3,
        FavoriteIconSlot = 4,
        kDecorationSlots = 5,
    };
    enum FilterFlags : int32_t { FilterBySearch = 1, FilterFavorites = 2 };

    static constexpr float kRowHeight = 22.0f;
    static constexpr float kExtraEntriesGap = 8.0f;
    static constexpr int32_t kCommitMs = 680;
    static constexpr int32_t kAimMs = 100;
    static constexpr int32_t kAutoScrollMs = 180;
    static constexpr int32_t kChooseBlinkMs = 175;

    class PresetListItem : public gui::AnimatedControl {
    public:
        enum Kind : int32_t { PresetRow = 0, FolderRow = 1 };

        PresetListItem(PresetList* list, int32_t index);
        ~PresetListItem() override;

        void propertyChanged(AbstractProperty* property) override;
        void doubleClicked() override;
        void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
        void mouseEntered() override;
        void mouseExited() override;
        void mouseMoved(gui::Point p, int32_t flags) override;
        void mouseUp(int32_t button, gui::Point p, int32_t flags) override;

        void showPreset(PresetInfo* record);
        void showFolder(const PresetSubfolder& entry);
        void layoutLabels();
        void layoutRow();
        void setDecoration(int32_t slot, gui::Bitmap* bitmap);

        int32_t index() const { return rowIndex; }
        Kind kind() const { return rowKind; }
        const std::string& name() const { return entryName; }
        PresetInfo* preset() const { return record; }
        gui::Label* nameLabel() const { return nameText; }
        gui::Label* programLabel() const { return programText; }
        gui::Label* matchCountLabel() const { return countText; }
        gui::Image* folderArrow() const { return arrow; }
        gui::Image* favoriteIcon() const { return favoriteImage; }

        Property<float> gapBelow;
        // Silent: read by layoutLabels.
        int32_t matchCount = 0;
        Property<bool> selected;
        Property<bool> isExtraEntry;
        Property<bool> favorite;

    private:
        PresetList* list;
        int32_t rowIndex;
        Kind rowKind = PresetRow;
        std::string entryName;
        PresetInfo* record = nullptr;
        // Null until the constructor made them.
        gui::Label* nameText = nullptr;
        gui::Label* programText = nullptr;
        gui::Label* countText = nullptr;
        gui::Image* arrow = nullptr;
        gui::Image* favoriteImage = nullptr;
    };

    PresetList(gui::UserInterface* ui, PresetCache* cache, const std::string& folderPath, gui::Animator* animator);
    ~PresetList() override;

    void propertyChanged(AbstractProperty* property) override;
    void componentUnlinked(Component* other) override;
    bool keyPressed(int32_t key, int32_t character, int32_t flags) override;
    void mouseEntered() override;
    void mouseExited() override;

    void setFolder(const std::string& path);
    void setSearchText(const std::string& text);
    // Not owned; the slot must lie in 0..4.
    void setDecorationBitmap(int32_t slot, gui::Bitmap* bitmap);
    void rebuild();
    void setRowCount(int32_t n);
    int32_t rowIndexOfPath(const std::string& path) const;
    void scrollSelectionIntoView(bool animated);
    void openSelected();
    void choose();
    // The owner's way to move the selection (-1: none): nothing when the row
    // is already selected or out of range, else selectionChangedEvent.
    void selectIndex(int32_t index);

    // Used by the rows.
    void hoverRow(int32_t index);
    void commitPending(bool immediate);
    void trackPointer(gui::Point p);
    void updateHighlights();
    void findCurrentRow();
    void layoutHighlights();
    void updateFadeEdges(bool animated);

    const std::vector<PresetListItem*>& rows() const { return rowList; }
    int32_t selectedIndex() const { return selected; }
    int32_t previousSelectedIndex() const { return previousSelected; }
    int32_t pendingIndex() const { return pending; }
    int32_t currentRowIndex() const { return currentRow; }
    int32_t rowsBeforeExtras() const { return rowsAboveExtras; }
    char lastTypedCharacter() const { return lastCharacter; }
    // The last pointer position the list tracked, in its row bar's coordinates.
    gui::Point pointerPosition() const { return lastPoint; }
    const std::string& folderPath() const { return folder; }
    const std::string& searchText() const { return search; }
    gui::ScrollArea* scrollArea() const { return scroller; }
    gui::ControlBar* rowBar() const { return bar; }
    gui::FadeOverlay* fadeOverlay() const { return overlay; }
    gui::Image* separatorImage() const { return separator; }
    gui::Image* selectionBar() const { return selectionHighlight; }
    gui::Image* currentPresetBar() const { return currentHighlight; }
    gui::Bitmap* decorationBitmap(int32_t slot) const;
    gui::Timer* commitTimer() const { return commitClock; }
    gui::Timer* aimTimer() const { return aimClock; }
    gui::Timer* autoScrollTimer() const { return autoScrollClock; }
    bool isAiming() const { return aiming; }
    bool isMoving() const { return moving; }

    Property<bool> hoverSelectsAtOnce;
    Property<float> columnWidth;
    Property<float> bottomInset;
    // Silent: cleared before typedEvent; a handler sets it to take the key.
    bool keyHandled = false;
    Property<ListContentSource> contentSource;
    Property<bool> followsColumn;
    gui::AnimatedFloatBool trailingHighlight;
    Property<float> indent;
    Property<bool> rightPaneOpen;
    Property<PresetInfo*> currentPreset;
    Property<PresetViewOptions> viewOptions;
    Property<bool> keepSelection;
    Property<int32_t> filterFlags;
    Property<float> topInset;

    // Listed after the folder's own contents; the owner appends and rebuilds.
    std::vector<PresetSubfolder> extraEntries;
    // Set by choose before chooseEvent; a handler clears it to refuse.
    bool chooseAccepted = false;

    NotifyEvent keyPressedEvent;
    NotifyEvent typedEvent;
    NotifyEvent pointerMovedEvent;
    NotifyEvent escapeEvent;
    NotifyEvent openFolderEvent;
    NotifyEvent moveLeftEvent;
    NotifyEvent rowDoubleClickedEvent;
    NotifyEvent selectionChangedEvent;
    NotifyEvent rowPressedEvent;
    NotifyEvent moveDownEvent;
    NotifyEvent moveUpEvent;
    NotifyEvent chooseEvent;

private:
    friend class PresetListItem;

    bool scanComplete() const;
    // False once a tree teardown has begun taking the list's parts away.
    bool intact() const;
    PresetListItem* rowAt(int32_t index) const;
    // Whether a commit asked for now should act at once: not while the
    // trailing highlight is on and x lies in the right 15 % of the list.
    bool commitsAtOnceAt(float x) const;
    void select(int32_t index);
    // Commits the pending row, chooses a preset row and takes the key focus
    // back: how clicks, Enter, Right and the bracket keys end.
    void finishClick(bool presetRow);
    void clearSelectionForNewContent();
    void layoutInsets();
    void layoutWidth();
    void layoutAllLabels();
    // A folder row's path, ending in a separator unless empty.
    std::string folderRowPath(const PresetListItem& row) const;
    void deleteRowsFrom(int32_t n);
    void contentScrolled(void* sender);
    void edgeHoverChanged(void* sender);
    void autoScrollTick(void* sender);
    void scrollBySteps(int32_t steps, int32_t durationMs, int32_t motion);
    void startTimer(gui::Timer* timer);
    void stopTimer(gui::Timer* timer);

    PresetCache* cache;
    std::string folder;
    std::string search;
    std::vector<PresetListItem*> rowList;
    int32_t selected = -1;
    int32_t previousSelected = -2;
    int32_t pending = -1;
    int32_t currentRow = -1;
    int32_t rowsAboveExtras = 0;
    char lastCharacter = 0;
    gui::Bitmap* decorations[kDecorationSlots] = {};

    // Linked: each is cleared when a teardown of the tree deletes it.
    gui::Image* separator = nullptr;
    gui::Control* content = nullptr;
    gui::Image* selectionHighlight = nullptr;
    gui::Image* currentHighlight = nullptr;
    gui::ScrollArea* scroller = nullptr;
    gui::ControlBar* bar = nullptr;
    gui::FadeOverlay* overlay = nullptr;

    bool destroying = false;
    bool aiming = false;
    bool moving = false;
    bool directionDecided = false;
    bool justEntered = false;
    gui::Point lastPoint;
    gui::Point motionStart;
    gui::Point velocity;
    IntervalTimer* pointerClock = nullptr;

    int32_t lastHoveredEdge = 4;
    int32_t scrollSteps = 0;
    gui::Timer* commitClock = nullptr;
    gui::Timer* aimClock = nullptr;
    gui::Timer* autoScrollClock = nullptr;
};
