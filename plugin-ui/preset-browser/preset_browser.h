// The drop-down preset browser of the editor: the preset folder as a row of
// columns, one PresetList per folder level, the details of the selected
// preset at the end of the row, a search field and a favourites filter in the
// header, and Copy, Paste and Save As under the first column. The frame opens
// it under its top bar, centred on the preset name (origin mode); an instance
// strip opens one beside its own rectangle (anchor mode, with a pointer
// image).
//
// Threads: UI thread only. The preset cache's events arrive on the UI thread
// through the cache's queue; the browser answers them by starting its refresh
// timer, and reads the cache only through the cache's own locked operations.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/property.h"
#include "framework/preset_info.h"
#include "gui/animation.h"
#include "gui/color.h"
#include "gui/control.h"
#include "gui/geometry.h"
#include "gui/widgets/button.h"
#include "plugin-ui/generic_plugin_interface.h"

class GenericPluginInterfaceBase;
class PresetDetails;
class PresetList;
class SearchBox;

namespace gui {
class Bitmap;
class ControlBar;
class FadeOverlay;
class Image;
class Label;
class Menu;
class PopupMenu;
class ScrollArea;
class Timer;
class ToggleButton;
} // namespace gui

class PresetBrowser : public gui::Control, public AbstractPresetBrowser {
public:
    // Covers the root behind the open browser and catches every press there.
    class BackgroundPlane : public gui::Control {
    public:
        BackgroundPlane(gui::UserInterface* ui, PresetBrowser* owner);
        ~BackgroundPlane() override;
        int32_t alphaAt(gui::Point p) override;
        void mouseDown(int32_t button, gui::Point p, int32_t flags) override;

        // Cleared by the browser's destructor: the plane stays with the root.
        PresetBrowser* browser;
    };

    // Targets of loadBitmap.
    enum BitmapIndex : int32_t {
        SeparatorBitmap = 0,
        SelectionBarBitmap = 1,
        CurrentBarBitmap = 2,
        FolderArrowBitmap = 3,
        FavoriteIconBitmap = 4,
        BackgroundBitmap = 7,
        PointerBitmap = 8,
        VerticalScrollBarBitmap = 9,
        HorizontalScrollBarBitmap = 10,
        ActiveLineBitmap = 11,
        OptionsIconBitmap = 12,
        ButtonHighlightBitmap = 13,
    };
    enum FilterFlags : int32_t { FilterBySearch = 1, FilterFavorites = 2 };

    static constexpr float kBaseColumnWidth = 156.0f;
    static constexpr float kProgramNumberWidth = 16.0f;
    static constexpr float kMinContentWidth = 244.0f;
    static constexpr float kButtonHeight = 22.0f;
    // Free space the first column keeps at its bottom for Copy, Paste and
    // Save As; each extra button takes one more button height.
    static constexpr float kBottomButtonsInset = 54.0f;
    static constexpr float kHeaderControlSide = 20.0f;
    static constexpr float kHeaderGap = 6.0f;
    static constexpr float kSlideDistance = 12.0f;
    static constexpr int32_t kDimmedOpacity = 56;
    static constexpr int32_t kFadeMs = 200;
    static constexpr int32_t kRefreshMs = 100;
    static constexpr int32_t kCloseFinishMs = 300;
    static constexpr int32_t kColumnLayoutMs = 300;
    static constexpr int32_t kQuickCloseMs = 150;
    static constexpr int32_t kNavigationMs = 1200;
    static constexpr int32_t kIdleMs = 10750;

    PresetBrowser(GenericPluginInterfaceBase* owner, const std::string& rootFolder);
    ~PresetBrowser() override;

    // ---- gui::Control
    void propertyChanged(AbstractProperty* property) override;
    // Opaque over the content panel only: presses on the margins fall through.
    int32_t alphaAt(gui::Point p) override;
    void mouseEntered() override;
    void mouseExited() override;
    void backingScaleChanged() override;

    // ---- AbstractPresetBrowser
    gui::Control* saveAsAnchor() override;
    void show() override;
    void setOrigin(gui::BasicPoint<float> p) override;
    void setOptionsMenu(gui::Menu* menu) override;
    void fitHeight() override;

    // ---- structure, geometry, opening and closing
    // Loads a named image into the target of `index`; other indices are ignored.
    void loadBitmap(int32_t index, const std::string& file);
    void close();
    bool isOpen() const { return openFade.state; }
    void updateWidths();
    void layoutButtons();
    void layout();
    void position();
    // Puts the maker frame's top-bar objects back where the frame keeps them.
    void restoreFrameOrder();
    void finishClosing();
    // Null outside 0..4.
    gui::Bitmap* listBitmap(int32_t slot) const;
    // A column's own opacity fade (200 ms).
    void setColumnFade(PresetList* column, bool on);
    // The root control's width or height taken to the nearest whole number.
    float rootWidth() const;
    float rootHeight() const;

    // ---- properties
    Property<gui::BasicPoint<float>> origin;
    // Root coordinates; not empty: the browser opens beside it (anchor mode).
    Property<gui::BasicRect<float>> anchorRect;
    // Least distances from the root's left, top, right and bottom edges.
    Property<gui::BasicRect<float>> rootInsets;
    Property<float> defaultListHeight;
    // Inner margins of the content panel around the column row.
    Property<gui::BasicRect<float>> margins;
    Property<float> headerHeight;
    // FilterFlags bits.
    Property<int32_t> filterFlags;
    // Not owned: a record of the preset cache.
    Property<PresetInfo*> selectedPreset;

    // ---- state
    // The interface that created the browser.
    GenericPluginInterfaceBase* owner;
    // The owner when it is an editor frame; null otherwise.
    GenericPluginInterface* frame;
    std::string rootFolder;
    std::string selectedPath;
    // Column i shows a folder one level below column i - 1.
    std::vector<PresetList*> columns;
    int32_t currentColumn = -1;
    int32_t visibleColumns = 0;
    int32_t widestColumns = 0;
    float columnWidth = kBaseColumnWidth;
    // The background image's centre pixel; the colour of every edge fade.
    gui::Color fadeColour{0, 0, 0, 0};
    // 1: Up and Down walk the folder tree across columns; 0: within a column.
    int32_t navigationMode = 0;
    // 0: opened by a press elsewhere, nothing pressed or typed inside yet;
    // 1: a click or key inside; 2: a drag away from the opening press, a
    // double click or Enter.
    int32_t pressMode = 0;
    // 0 idle; 1 keyboard navigation or a load running; 2 a click or key
    // loaded a preset (leaving the browser then closes it quickly).
    int32_t loadState = 0;
    bool keyInProgress = false;
    bool keepDetails = false;
    bool revealCurrentOnRefresh = false;
    bool indexingShown = false;
    // In order of addition; children of the column container.
    std::vector<gui::Control*> extraButtons;

    // Owned; handed to every column as its decorations.
    std::array<gui::Bitmap*, 5> listBitmaps{};
    gui::Button::Style* bottomButtonStyle = nullptr;
    gui::Button::Style* extraButtonStyle = nullptr;
    gui::Button::Style* horizontalScrollBarStyle = nullptr;
    gui::Button::Style* verticalScrollBarStyle = nullptr;

    // The browser's opacity; its state is the browser's open state.
    gui::AnimatedBool<int32_t, Property<int32_t>> openFade;
    // 0 to 1 while the browser opens; each change re-runs layout.
    gui::AnimatedFloatBool slide;
    // The indexing label's opacity.
    gui::AnimatedBool<int32_t, Property<int32_t>> indexingFade;

    gui::Timer* refreshTimer = nullptr;
    gui::Timer* closeFinishTimer = nullptr;
    gui::Timer* columnLayoutTimer = nullptr;
    gui::Timer* quickCloseTimer = nullptr;
    gui::Timer* navigationTimer = nullptr;
    gui::Timer* idleTimer = nullptr;

    // ---- children
    gui::Control* contentPanel = nullptr;
    gui::Button* optionsButton = nullptr;
    // Made by loadBitmap; points towards the origin in anchor mode.
    gui::Image* pointerImage = nullptr;
    gui::Image* backgroundImage = nullptr;
    gui::ScrollArea* scrollArea = nullptr;
    // The scroll area's horizontal bar.
    gui::Button* horizontalScrollBar = nullptr;
    gui::FadeOverlay* edgeFade = nullptr;
    SearchBox* searchBox = nullptr;
    gui::ToggleButton* favouritesButton = nullptr;
    gui::Label* indexingLabel = nullptr;
    gui::Label* messageLabel = nullptr;
    gui::Control* columnContainer = nullptr;
    gui::Image* separatorImage = nullptr;
    gui::Control* activeLineHolder = nullptr;
    gui::Image* activeLineImage = nullptr;
    gui::FadeOverlay* activeLineFade = nullptr;
    gui::ControlBar* columnBar = nullptr;
    PresetDetails* details = nullptr;
    gui::Button* copyButton = nullptr;
    gui::Button* pasteButton = nullptr;
    gui::Button* saveAsButton = nullptr;
    // A child of the root control, not of the browser.
    BackgroundPlane* backgroundPlane = nullptr;
    gui::PopupMenu* optionsMenu = nullptr;

private:
    void buildChildren();
    void remakeCurrentBar();
    void applyFadeColour();
    void slideChanged(void* sender);
    void columnBarResized(void* sender);
    void closeFinishTick(void* sender);
    void quickCloseTick(void* sender);
    void navigationTick(void* sender);

    // Where the maker frame keeps its logo and top bar among the root's
    // children; -1 until restoreFrameOrder first ran.
    int32_t frameLogoIndex = -1;
    int32_t frameTopBarIndex = -1;

public:
    // ---- navigation, loading, search and cache
    // Hooks the browser's own parts, the preset cache, the clipboard and the
    // frame's events; the constructor runs it once the children exist.
    void attachNavigation();
    // Takes the hooks off the objects that outlive the browser; the
    // destructor runs it first.
    void detachNavigation();
    // Puts the "Type To Search" handler on `optionsMenu` (and off the menu it
    // was on before); setOptionsMenu runs it.
    void hookOptionsMenu();

    PresetList* addColumn(const std::string& folder);
    void showFolderInColumn(const std::string& path, int32_t index);
    void restartColumnLayoutTimer();
    void selectColumn(int32_t i);
    void updateColumns(bool animated, bool collapse);
    // Centres the active line beside the current column's selected row.
    void placeActiveLine();
    PresetInfo* currentPresetInfo();
    void selectCurrentPreset();
    bool isSelectedPresetCached();
    // Drops a selection the cache no longer holds, else reveals it.
    void syncSelection();
    // Selects the folder chain of a file below the root folder, column by column.
    void revealPath(const std::string& path);
    // Everything an opening needs; show runs it.
    void refresh();
    void loadSelectedPreset();
    // direction -1 up, +1 down.
    void moveSelection(int32_t k, int32_t direction);
    void selectAndCascade(int32_t row, int32_t k, bool up);
    // A button above Copy and Paste that runs `action` when clicked or
    // released on after a drag.
    gui::Button* addButton(const std::string& text, const std::string& iconFile, std::function<void()> action);
    void removeButtons();

    // Ends a search shown in the columns (finishClosing runs it).
    void endSearch();
    void setFavouritesFilter(bool on);
    // The message above the first column; runs when filterFlags changes.
    void updateMessage();
    void refreshFromCache();
    void applyProgramChangeOption();
    void updatePasteButton();

    // The drag rule of a press that opened the browser: 8 pixels away from
    // the origin (root coordinates) make it a press-drag-release.
    void pointerMovedTo(gui::Point rootPoint);

private:
    PresetCache* presetCache() const;
    PresetList* columnAt(int32_t index) const;
    void columnSelectionChanged(int32_t k);
    void columnKeyPressed(int32_t k);
    void columnTyped(int32_t k);
    void columnOpenedFolder(int32_t k);
    void columnEntered(int32_t k);
    void takeKeyFocus(gui::Control* control);
    void bottomButtonReleased(gui::Button* button);
    void searchTextChanged(void* sender);
    void searchCleared(void* sender);
    void searchDownKey(void* sender);
    void searchRightKey(void* sender);
    void endSearchEdit();
    void favouritesClicked(void* sender);
    void cacheChanged(void* sender);
    void favoritesChanged(void* sender);
    void clipboardChanged(void* sender);
    void programChangesToggled(void* sender);
    void customSettingsChanged(void* sender);
    void detailsEdited(void* sender);
    void optionsMenuOpening(void* sender);
    void scrollAreaScrolled(void* sender);
    void refreshTick(void* sender);
    void columnLayoutTick(void* sender);
    void idleTick(void* sender);
    // The commit, aim and auto-scroll timers of every visible column.
    void stopColumnTimers();

    // The menu that holds the "Type To Search" handler.
    gui::PopupMenu* hookedOptionsMenu = nullptr;
    // The cache whose events the browser follows.
    PresetCache* followedCache = nullptr;
};
