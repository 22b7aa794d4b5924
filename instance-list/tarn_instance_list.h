// The instance list of the main editor: a full-window view, faded in when the
// user switches the editor to the list, that shows every instance of the
// maker's plug-ins in the process that it can display, one row per host
// track, each instance's compact interface drawn live in its row through the
// list's interface host. Rows (Item) are reused across rebuilds and only grow
// in number; only rows in view (or serving as another row's collision
// reference) hold proxies of the shown interfaces.
//
// Editor window thread only. The enumeration holds the process-wide instance
// registry's lock only for its walk; hosted interfaces lock their own objects.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/property.h"
#include "framework/instance_proxy.h"
#include "gui/animation.h"
#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/widgets/button.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/switch.h"
#include "plugin-ui/preset_menu.h"

class GenericPluginInstanceInterfaceHost;
class GenericPluginInterface;
class IGenericPluginInstanceInterface;
class IntervalTimer;
class SearchBox;
class TarnController;
namespace gui {
class Bitmap;
class Button;
class ControlBar;
class FadeOverlay;
class PopupMenu;
class ScrollArea;
class Shape;
class Switch;
class Timer;
class ToggleButton;
} // namespace gui

class TarnInstanceList : public gui::AnimatedControl, public gui::AnimatedObject, public PresetListener {
public:
    class Item;
    class InstanceContainer;
    class ColorIndicator;
    class QuickJumpPanel;
    class ListScrollArea;
    class Minimap;
    class ItemHeightAnimation;
    class ZoomAnimation;
    class MinimapToggleAnimation;

    // Why an item-height animation runs; it also picks the anchor row.
    enum ItemHeightReason : int32_t {
        MaximizeReason = 0,
        AutoZoomReason = 1,
        ZoomLevelReason = 2,
        FilterReason = 4,
        ExpandReason = 5,
    };
    // A rule that picks rows to pin.
    using ItemFilter = std::function<bool(const Item*)>;

    // Shared bitmaps, by index into `bitmaps`.
    enum SharedBitmap : int32_t { TrackBitmap = 0, TrackDotBitmap = 1, LabelBitmap = 2, LabelSmallBitmap = 3 };
    // Shared button styles, by index into `styles`.
    enum SharedStyle : int32_t {
        PinStyle = 0,
        CollisionStyle = 1,
        ToolbarStyle = 2,
        MaximizeStyle = 3,
        ScrollLeftStyle = 4,
        ScrollRightStyle = 5,
    };
    static constexpr float kToolbarHeight = 40.0f;
    // The list's fill and the toolbar gradient's end (the control's own
    // backgroundColor holds it).
    static constexpr gui::Color kBackgroundColor{0x1B, 0x18, 0x1E, 255};

    // Neither argument is owned; both outlive the list. The editor gives it
    // its animator before the list is shown.
    TarnInstanceList(GenericPluginInterface* owner, TarnController* controller);
    ~TarnInstanceList() override;

    // ---- gui::Control
    void propertyChanged(AbstractProperty* property) override;
    // The interface host and the auto-zoom timer belong to the user
    // interface, which may delete them first when the window goes.
    void componentUnlinked(gui::Component* other) override;
    bool keyPressed(int32_t key, int32_t character, int32_t flags) override;
    // Magnify gesture: steps the zoom level.
    bool zoomGesture(int32_t phase, gui::Point p, int32_t flags, float magnification) override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;
    // ---- gui::AnimatedObject: refreshes the shared header value.
    void tick() override;
    // ---- PresetListener: a pinned set chosen in the options menu.
    void presetSelected(PresetInfo* preset) override;

    // ---- construction
    void loadBitmaps();
    void createToolbar();
    // Refills the options menu each time it opens.
    void showOptionsMenu(void* sender);

    // ---- model (construction, enumeration, opening and closing)
    void rebuildItems();
    void clearItems();
    bool itemsMatchInstances();
    void visibilityChanged();
    void updateBarControls();
    void showIncompatibleWarning();
    // Every row's collision reference from the showing instance's analyzer
    // parameters.
    void updateCollisionReference();
    void updateMaxHeaderValue();
    // Row geometry: defined with the rows.
    float labelColumnWidth();
    // The showing instance, as the registry sees it.
    IGenericPluginInstance* showingInstance();
    // A track colour as counted in colorCounts and compared between rows:
    // 0 without a colour (below 0x1000000), else opaque with the low three
    // bytes, so stray alpha bits neither split nor merge colours.
    static uint32_t colorKey(uint32_t trackColour);
    // The group key of an enumerated instance: the index path cut to its
    // level + 1 entries and the track name, or the display name when the path
    // is empty.
    static std::string groupKey(IGenericPluginInstance* instance);
    // The text that lists instances no row can show, "" when there are none.
    static std::string incompatibleWarningText(const std::vector<std::string>& productNames);

    // ---- navigation (heights, maximize, scrolling, drops, settings)
    float itemHeight();
    float zoomScale();
    // Largest row height for the list's height.
    float maximumItemHeight();
    // Applies every row's target height at once (hidden 0, maximized the
    // largest, else itemHeight) and lays the column out.
    void applyItemHeights();
    // Width kept free at the right of the rows (the minimap's room).
    void setMinimapAllowance(float x);
    // Starts an item-height animation (stopping a running one); index is the
    // anchor row, -1 none.
    void startItemHeightAnimation(int32_t reason, int32_t index);
    // Jumps a running item-height animation to its end.
    void finishItemHeightAnimation();
    void setMaximizedItem(int32_t index);
    void autoZoomTo(float position);
    void cancelInstanceActions(int32_t kind);
    void setFilterText(const std::string& text);
    void applyFilter();
    void dropFile(gui::Point p, const std::string& path);
    void scrollPositionChanged(void* sender);
    void updateVisibleItems();
    void updateFadeEdges();
    void placeSizeButton();
    void storeSettings();
    void interfaceExpandRequested(void* sender);
    void interfaceExpandEnded(void* sender);
    // The reference instance proposed to an interface expanded in `row`, -1
    // none: the first instance of the showing plug-in's type in the first
    // other row holding the latest pin (the one before it when the expanded
    // row holds that).
    int32_t proposedReferenceInstance(int32_t row);
    // The row and box of the proxy that shows `shown`; false when none.
    bool findShownInterface(IGenericPluginInstanceInterface* shown, int32_t& row, int32_t& box);
    // ---- minimap
    void createMinimap();
    void updateMinimapVisibility(bool wanted, bool animated);
    // Hands the rows to the minimap again (rows, filter or pins changed).
    void refreshMinimapItems();
    // ---- quick jump
    void createQuickJumpPanel();
    // Opens the quick-jump panel, starting its query with `character` (0
    // none).
    void openQuickJump(int32_t character);
    // The panel's chosen event.
    void quickJumpChosen(void* sender);
    // ---- entering and leaving (the zoom of the EQ display into the own row)
    void startZoomAnimation();
    // ---- pins (rows call these)
    void pinItem(Item* item, int32_t modifiers);
    void unpinItem(Item* item);
    void pinMatchingItems(const ItemFilter& filter);
    void pinnedSetChanged();
    static ItemFilter itemIdEqualsFilter(const Item* item);
    static ItemFilter sameTrackColorFilter(const Item* item, bool wasPinned);
    static ItemFilter itemNameInSetFilter(std::set<std::string> names);
    void savePinnedSet(const std::string& path);
    void showSavePinnedSetDialog();
    void loadPinnedSet(PresetInfo* entry);
    // The pin identity of a row: its last instance's number, -1 when empty.
    static int32_t pinIdentity(const Item* item);
    bool isPinned(const Item* item) const;

    GenericPluginInterface* owner; // not owned
    TarnController* controller;    // not owned
    std::vector<Item*> items;      // rows, children of the item column
    InstanceProxyList instances;
    Item* ownItem = nullptr;
    int32_t instanceCount = 0;
    std::set<int32_t> pinnedIds;
    std::deque<int32_t> pinOrder;
    std::unordered_map<uint32_t, int32_t> colorCounts;
    LimitedProperty<int32_t> zoomLevel{this, 2, 0, 7};
    std::string filterText;
    int32_t filterFlags = 0;
    int32_t maximizedItemIndex = -1;
    int32_t expandedItemIndex = -1;
    int32_t activeItemIndex = -1;
    int32_t lastPinClickIndex = -1;
    int32_t firstVisibleItem = -1;
    int32_t lastVisibleItem = -1;
    float autoZoomPosition = -1.0f;
    int32_t pendingAutoZoomItem = -1;
    float maxHeaderValue = -1.0f;
    bool maxHeaderValueStale = true;
    float itemWidth = 0.0f;
    float zoomGestureRemainder = 0.0f;
    float lastScrollOffset = 0.0f;
    // Colour of every row's collision display; the editor sets it from the
    // accessible-colours setting.
    Property<gui::Color> collisionColor{this, gui::Color(255, 255, 255, 255)};
    // Rows show collisions; the editor follows "Analyzer Show Collisions".
    Property<bool> showCollisions{this, true};
    bool incompatibleWarningShown = false;
    bool openedInFullScreen = false;
    bool editingLabel = false;
    bool rebuilding = false;
    bool constructing = false;
    bool destroying = false;
    // An enumeration was made (rebuildItems ran since the last clearItems).
    bool enumerated = false;
    // Set while the rows' heights are applied (scroll offsets then move on
    // their own).
    bool applyingHeights = false;
    float minimapAllowance = 0.0f;
    GenericPluginInstanceInterfaceHost* interfaceHost = nullptr; // component of the editor's user interface
    std::unique_ptr<IntervalTimer> interactionClock;
    gui::Timer* autoZoomTimer = nullptr;
    gui::Bitmap* bitmaps[4] = {};
    gui::Button::Style* styles[6] = {};
    gui::PopupMenu* optionsMenu = nullptr;
    gui::Switch::Style* zoomSliderStyle = nullptr;
    gui::Button::Style* scrollBarStyle = nullptr;

    // Running animations (each clears its pointer when it ends).
    ItemHeightAnimation* itemHeightAnimation = nullptr;
    ZoomAnimation* zoomAnimation = nullptr;
    MinimapToggleAnimation* minimapToggleAnimation = nullptr;

    // Child controls (owned through the control tree).
    ListScrollArea* scrollArea = nullptr;
    gui::ControlBar* itemColumn = nullptr;
    gui::FadeOverlay* edgeFade = nullptr;
    gui::Shape* toolbarBackground = nullptr;
    gui::ControlBar* toolbar = nullptr;
    gui::Switch* zoomSlider = nullptr;
    gui::ToggleButton* autoZoomToggle = nullptr;
    SearchBox* filterField = nullptr;
    gui::Button* optionsButton = nullptr;
    gui::ToggleButton* filterPinnedToggle = nullptr;
    gui::Control* helpSlot = nullptr;
    gui::ToggleButton* minimapToggle = nullptr;
    gui::Control* fullScreenSlot = nullptr;
    gui::Button* closeButton = nullptr;
    Minimap* minimap = nullptr;
    QuickJumpPanel* quickJumpPanel = nullptr;

    // ---- r15/navanim
    // Set while an item-height animation moves the view for the auto zoom:
    // that offset is not one the user chose, so it is not remembered.
    bool heightAnimationScrolling = false;
    // ---- r15/quickjump
    // A scroll gesture takes the view over: a running item-height animation
    // stops following the scroll offset.
    void stopItemHeightFollowScroll();
    // ---- r15/zoomanim
    // What a typed key asks of the list.
    enum TypedKeyUse : int32_t { TypedKeyIgnored = 0, TypedKeyQuickJump = 1, TypedKeyFilter = 2 };
    // The use of a key (code, character) under an "InstanceListKeyAction"
    // value: only ASCII letters and digits count, whatever the locale.
    static int32_t typedKeyUse(int32_t key, int32_t character, int32_t keyAction);
    // A row's controls shown again when a running zoom is cut short.
    void stopZoomAnimation();
};

// The list's scroll area: a wheel or trackpad gesture scrolls at once, and
// stops a running item-height animation from moving the view any further.
class TarnInstanceList::ListScrollArea : public gui::ScrollArea {
public:
    ListScrollArea(gui::UserInterface* ui, gui::Animator* animator, TarnInstanceList* list);
    ~ListScrollArea() override;
    bool scroll(int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta, gui::Point scrollDelta) override;

    TarnInstanceList* list; // not owned
};
