/*
 * Builds the instance list's controls, fills its rows from an enumeration of plug-in instances,
 * and switches the view in and out. The constructor makes the shared bitmaps and styles first,
 * then the toolbar that uses them, then loads the stored settings. On opening, visibilityChanged
 * drops the pins, empties the rows with clearItems and refills them with rebuildItems. Rows are
 * reached through the raw pointers in items, but the control tree owns them. While the list is
 * visible, tick keeps one header maximum shared by the rows, and itemsMatchInstances tells whether
 * the rows still fit a new enumeration.
 */
#include "instance-list/tarn_instance_list.h"

#include <algorithm>
#include <cmath>

#include "base/interval_timer.h"
#include "base/updated_object.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/bitmap.h"
#include "gui/menu_model.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "instance-list/tarn_instance_list_item.h"
#include "instance-list/tarn_instance_list_minimap.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"
#include "plugin-ui/marrowick_plugin_interface.h"
#include "plugin-ui/parameter_value_display.h"
#include "plugin-ui/preset-browser/search_box.h"

namespace {

constexpr int32_t kListAllSides =
    gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight | gui::Control::AnchorBottom;
constexpr gui::Color kListToolbarTop{0x13, 0x11, 0x14, 255};
constexpr float kListToolbarWidth = 360.0f;
constexpr float kListToolbarButtonWidth = 28.0f;
constexpr float kListFilterWidth = 140.0f;
constexpr float kListFilterHeight = 22.0f;
constexpr float kListEdgeFadeSize = 32.0f;
constexpr float kListZoomSliderWidth = 80.0f;
constexpr float kListZoomSliderHeight = 14.0f;
constexpr int32_t kListDisabledOpacity = 90;

// The order follows SharedBitmap, because loadBitmaps stores each image under its position here.
const char* const kListBitmapNames[4] = {"InstanceListTrack.png", "InstanceListTrackDot.png", "InstanceListLabel.png",
                                         "InstanceListLabelSmall.png"};

const char* const kZoomSliderHelp =
    "The zoom slider sets the zoom level of the instance items in the list. At the smallest zoom level, you will "
    "only see spectrums of the instances, plus possible collisions of course. At intermediate zoom levels, you will "
    "also see the result curves on top of the spectrums.\n\nAt the highest zoom levels, you can interact with the "
    "instance list items like you would in a normal Tarn 4 interface, clicking or dragging to create curves. You can "
    "even use the new EQ Sketch here, which makes it a lightning-fast way to setup initial EQing in your mix "
    "session.";
const char* const kAutoZoomHelp =
    "The Auto Zoom button enables or disables auto-zoom. When enabled, an instance item will automatically enlarge "
    "when you hover above it, so you can edit it directly.";
const char* const kFilterFieldHelp =
    "Click the filter text field at the top to filter the listed instances as you type. Note: can also start typing "
    "without selecting the filter field first.\n\nWith the instance list open, just start typing at any time to "
    "either starting filtering or to quick jump to a specific instance. You can choose what happens via the options "
    "button next to the filter field.";
const char* const kOptionsHelp =
    "The Options button lets you select what happens when you start typing in the instance list. It also provides "
    "access to Quick Jump, and lets you save and restore sets of pinned instances.";
const char* const kFilterPinnedHelp =
    "The Filter Pinned button toggles between showing all instances, or only the currently pinned instances.";
const char* const kMinimapHelp =
    "Use the Minimap button to show or hide the minimap. The minimap gives you an overview of all instances, with "
    "track color (if available in your DAW) and pin status, and lets you easily scroll specific instances.";
const char* const kCloseHelp =
    "The Close button will close the instance list and revert back to the normal interface. Alternatively, you can "
    "also use the Esc key to exit the instance list.";

// The parameters run on, off, while loadIconBitmaps takes off first, so the two are swapped in the
// call. The new toggle has no parent until the caller adds it to a bar.
gui::ToggleButton* makeListToggle(gui::UserInterface* ui, gui::Animator* a, gui::Button::Style* style,
                                  const std::string& on, const std::string& off, const char* help) {
    auto* t = new gui::ToggleButton(ui, a, style);
    t->loadIconBitmaps(off, on);
    t->hintText.assign(help);
    return t;
}

} // namespace

TarnInstanceList::TarnInstanceList(GenericPluginInterface* o, TarnController* c)
    : gui::AnimatedControl(o->ui, o->animator), owner(o), controller(c) {
    backgroundColor.assign(kBackgroundColor);
    interfaceHost = new GenericPluginInstanceInterfaceHost(owner);
    link(interfaceHost);
    interactionClock.reset(createIntervalTimer());
    interactionClock->restart();
    // createTimer may give null, so each use of the timer is guarded. Linking it lets
    // componentUnlinked clear the pointer if the user interface deletes the timer first.
    autoZoomTimer = userInterface->createTimer();
    if (autoZoomTimer) link(autoZoomTimer);
    // The handler reads pendingAutoZoomItem when the timer fires, so a row chosen after the timer
    // was started is the one that gets enlarged.
    if (autoZoomTimer)
        autoZoomTimer->tick.setHandler(
            NotifyEvent::handlerFor([this](void*) { autoZoomTo(float(pendingAutoZoomItem)); }));
    // A full-screen change while the list is open makes the state remembered at opening stale, so
    // the flag is dropped. Changes in other modes leave it alone.
    if (gui::RootControl* r = userInterface->rootControl())
        r->fullScreenChanging.addHandler(NotifyEvent::handlerFor([this](void*) {
            if (this->controller && this->controller->controllerMode.get() == EQSketchController::CompactDisplay)
                openedInFullScreen = false;
        }));
    interfaceHost->panelRequested.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInstanceList>(this, &TarnInstanceList::interfaceExpandRequested));
    interfaceHost->panelReleased.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInstanceList>(this, &TarnInstanceList::interfaceExpandEnded));

    // The bitmaps, styles and options menu have to exist before createToolbar, which hands
    // styles[ToolbarStyle] and the menu pointer to the buttons it makes.
    loadBitmaps();
    optionsMenu = userInterface->platformDelegate ? userInterface->platformDelegate->createPopupMenu() : nullptr;
    if (optionsMenu)
        optionsMenu->opening.setHandler(
            new NotifyEvent::HandlerImpl0<TarnInstanceList>(this, &TarnInstanceList::showOptionsMenu));
    createToolbar();

    // Assigning the toggles can run their valueChanged handlers, which call storeSettings. The
    // flag marks these changes as settings being loaded, not edits by the user.
    constructing = true;
    if (TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings()) {
        autoZoomToggle->on.assign(shared->instanceListAutoZoom.get());
        minimapToggle->on.assign(shared->instanceListShowMinimap.get());
        // A stored level outside the slider's range is pulled in: 12 becomes 7 and -3 becomes 0.
        // No rows exist yet, so propertyChanged only moves the slider and starts no animation.
        zoomLevel.assign(std::clamp(shared->instanceListZoomLevel.get(), 0, 7));
    }
    constructing = false;
    // Joining the animator comes last, so tick can only run on a list that is fully built.
    if (animator) animator->addObject(this);
}

TarnInstanceList::~TarnInstanceList() {
    // Only what the list made is touched here: when the window goes, the
    // frame's own controls may be gone already.
    if (animator) animator->stopAnimation(static_cast<gui::AnimatedObject*>(this));
    destroying = true;
    // Stopped first, so that no late tick calls autoZoomTo on rows that are being deleted.
    if (autoZoomTimer) autoZoomTimer->running.assign(false);
    // No row may keep a collision source of a row whose proxies go first.
    for (Item* item : items) item->setCollisionReferenceItem(nullptr);
    // The rows die here as children of the item column, which leaves the pointers in items
    // dangling, so the vector is emptied right after. The bitmaps and styles follow later because
    // the deleted controls were still using them.
    deleteChildren();
    items.clear();
    for (gui::Bitmap*& b : bitmaps) delete b;
    for (gui::Button::Style*& s : styles) delete s;
    delete zoomSliderStyle;
    delete scrollBarStyle;
    delete optionsMenu;
    // If the user interface has already deleted the timer or the host, componentUnlinked has set
    // the pointer to null and the delete does nothing.
    delete autoZoomTimer;
    delete interfaceHost;
}

// Clears the pointer to a component that is going away, so that the destructor doesn't delete it a
// second time and the null checks elsewhere hold.
void TarnInstanceList::componentUnlinked(gui::Component* other) {
    // Neither is a control: the base operation is for observing controls.
    if (other == interfaceHost) {
        interfaceHost = nullptr;
        return;
    }
    if (other == autoZoomTimer) {
        autoZoomTimer = nullptr;
        return;
    }
    gui::AnimatedControl::componentUnlinked(other);
}

// ---------------------------------------------------------------- construction

void TarnInstanceList::loadBitmaps() {
    for (int32_t k = 0; k < 4; ++k) {
        bitmaps[k] = new gui::Bitmap(&userInterface->deviceBacking);
        bitmaps[k]->loadResource(kListBitmapNames[k]);
    }
    using Slot = gui::Button::Style::Slot;
    struct StyleImages {
        const char* slots[5]; // normal, hover, pressed, overlay off, overlay on
        float width;
    };
    // The rows follow SharedStyle, from PinStyle to ScrollRightStyle, since the loop below uses
    // the same index for looks and styles. A new style needs an entry in the enum, in this table
    // and in the size of styles.
    const StyleImages looks[6] = {
        {{"", "", "", "InstanceListIconPinnedOff.png", "InstanceListIconPinnedOn.png"}, 20.0f},
        {{"", "", "", "IconCollisionRef.png", "IconCollisionRefOn.png"}, 20.0f},
        {{"ButtonBarNormal.png", "ButtonBarActive.png", "ButtonBarDown.png", "", ""}, kListToolbarButtonWidth},
        {{"", "", "", "IconMaximize.png", "IconMaximize.png"}, 20.0f},
        {{"ButtonInstanceScrollLeftNormal.png", "ButtonInstanceScrollLeftActive.png",
          "ButtonInstanceScrollLeftDown.png", "", ""},
         40.0f},
        {{"ButtonInstanceScrollRightNormal.png", "ButtonInstanceScrollRightActive.png",
          "ButtonInstanceScrollRightDown.png", "", ""},
         40.0f},
    };
    for (int32_t k = 0; k < 6; ++k) {
        styles[k] = new gui::Button::Style(userInterface);
        // The slot value also indexes the five names of a look, so the range from SlotNormal to
        // SlotOverlayOn has to stay within 0 to 4.
        for (int32_t slot = Slot::SlotNormal; slot <= Slot::SlotOverlayOn; ++slot)
            styles[k]->loadSlot(slot, looks[k].slots[slot]);
        styles[k]->width.assign(looks[k].width);
        styles[k]->height.assign(20.0f);
    }
}

// Creates the scroll area with its item column, the edge fade and the toolbar, then the minimap
// and the quick-jump panel. Toolbar controls are added from left to right, so the order of the
// blocks is the order on screen.
void TarnInstanceList::createToolbar() {
    gui::UserInterface* u = userInterface;
    gui::Animator* a = animator;
    const float w = width.get(), h = height.get();

    scrollBarStyle = new gui::Button::Style(u);
    for (int32_t slot : {0, 1, 2}) scrollBarStyle->loadSlot(slot, "ButtonScrollBar.png");
    scrollBarStyle->updateSizeFromBitmaps();

    scrollArea = new ListScrollArea(u, a, this);
    // The scroll area starts below the toolbar. A list less than 40 high gives it height 0 instead
    // of a negative one.
    scrollArea->setBounds(0.0f, kToolbarHeight, w, std::max(h - kToolbarHeight, 0.0f));
    scrollArea->anchors.assign(kListAllSides);
    auto* bar = new gui::ScrollArea::ScrollBar(u, a, scrollBarStyle);
    // Keeps the bar at least one unit high even when its style reports no height.
    bar->setSize(scrollBarStyle->width.get(), std::max(scrollBarStyle->height.get(), 1.0f));
    scrollArea->setScrollBar(gui::ScrollArea::Vertical, bar);
    scrollArea->parent.set(this);
    // A click that the scroll area itself receives ends the maximized state; -1 means no row.
    scrollArea->clickedEvent.setHandler(NotifyEvent::handlerFor([this](void*) { setMaximizedItem(-1); }));
    scrollArea->scrolled.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInstanceList>(this, &TarnInstanceList::scrollPositionChanged));

    itemColumn = new gui::ControlBar(u, a);
    itemColumn->orientation.assign(gui::Orientation::Vertical);
    // The column takes its length from its rows, so changing row heights also changes how far the
    // view can scroll.
    itemColumn->fitToContent.assign(true);
    itemColumn->setBounds(0.0f, 0.0f, w, scrollArea->height.get());
    itemColumn->parent.set(scrollArea);

    edgeFade = new gui::FadeOverlay(u, a);
    edgeFade->setBounds(0.0f, kToolbarHeight, w, scrollArea->height.get());
    edgeFade->anchors.assign(kListAllSides);
    edgeFade->fadeSize.assign(kListEdgeFadeSize);
    edgeFade->color.assign(backgroundColor.get());
    // The value lies above the largest 8-bit alpha, 255, so the overlay doesn't take clicks meant
    // for the rows under it.
    edgeFade->hitThreshold.assign(256);
    edgeFade->parent.set(this);

    toolbarBackground = new gui::Shape(u, gui::Color());
    gui::Gradient gradient;
    gradient.appendStop(kListToolbarTop, 0.0f);
    // The gradient ends in the list's own fill colour, so the toolbar runs into the rows without a
    // visible edge.
    gradient.appendEndStop(backgroundColor.get());
    toolbarBackground->gradient.assign(gradient);
    toolbarBackground->direction.assign(gui::Direction::TopToBottom);
    toolbarBackground->setBounds(0.0f, 0.0f, w, kToolbarHeight);
    toolbarBackground->anchors.assign(AnchorLeft | AnchorTop | AnchorRight);
    toolbarBackground->hitThreshold.assign(256);
    toolbarBackground->parent.set(this);

    toolbar = new gui::ControlBar(u, a);
    toolbar->orientation.assign(gui::Orientation::Horizontal);
    toolbar->setBounds(0.0f, 0.0f, kListToolbarWidth, kToolbarHeight);
    toolbar->parent.set(this);

    ControlBuilder& b = owner->builder;
    b.setParent(toolbar);
    const auto space = [&b](float length, float minimum, float maximum, float weight) {
        return b.addFlexibleSpace(length, minimum, maximum, weight);
    };
    // Keeps the horizontal position the bar gave the control and centres it vertically on a whole
    // unit. In the toolbar of height 40, a control 20 high gets top 10, the 22 high filter field 9
    // and the 14 high slider 13.
    const auto centre = [](gui::Control* c, float cw, float ch) {
        c->setBounds(c->left.get(), std::round((kToolbarHeight - ch) / 2), cw, ch);
    };

    zoomSliderStyle = new gui::Switch::Style(u);
    zoomSliderStyle->loadBitmaps("SliderZoomNormalBack.png", "SliderZoomActiveBack.png", "SliderZoomButtonNormal.png",
                                 "SliderZoomButtonActive.png");
    zoomSliderStyle->fill = new gui::Bitmap(&u->deviceBacking);
    zoomSliderStyle->fill->loadResource("SliderZoomLevelNormal.png");
    zoomSliderStyle->fillHover = new gui::Bitmap(&u->deviceBacking);
    zoomSliderStyle->fillHover->loadResource("SliderZoomLevelActive.png");
    zoomSlider = new gui::Switch(u, a, zoomSliderStyle);
    zoomSlider->minimum.assign(0);
    zoomSlider->maximum.assign(7);
    zoomSlider->value.assign(zoomLevel.get());
    zoomSlider->hintText.assign(kZoomSliderHelp);
    // The size of the track image: the switch runs horizontally.
    b.addToBar(zoomSlider, kListZoomSliderWidth);
    centre(zoomSlider, kListZoomSliderWidth, kListZoomSliderHeight);
    // Slider and zoomLevel follow each other: the slider writes the level here, and
    // propertyChanged writes the level back for changes that come from elsewhere.
    zoomSlider->valueChanged.addHandler(
        NotifyEvent::handlerFor([this](void*) { zoomLevel.assign(std::clamp(zoomSlider->value.get(), 0, 7)); }));
    // Settings are stored when the edit ends, not at each step of a drag.
    zoomSlider->editEnded.addHandler(NotifyEvent::handlerFor([this](void*) { storeSettings(); }));

    space(4, 2, 16, 1);
    autoZoomToggle =
        makeListToggle(u, a, styles[ToolbarStyle], "IconInstanceZoomOn.png", "IconInstanceZoomOff.png", kAutoZoomHelp);
    b.addToBar(autoZoomToggle, kListToolbarButtonWidth);
    centre(autoZoomToggle, kListToolbarButtonWidth, 20.0f);
    autoZoomToggle->valueChanged.addHandler(NotifyEvent::handlerFor([this](void*) {
        // Switching auto-zoom on first gives up a maximized row. Switching it off leaves the rows
        // as they are.
        if (autoZoomToggle->on.get()) setMaximizedItem(-1);
        storeSettings();
    }));

    space(4, 2, 16, 1);
    filterField = new SearchBox(u, a);
    filterField->setSize(kListFilterWidth, kListFilterHeight);
    for (auto [image, name] : {std::pair{filterField->background, "InstanceSearchNormal.png"},
                               std::pair{filterField->activeBackground, "InstanceSearchActive.png"}}) {
        // The picture is replaced inside the bitmap the image already holds, so the image has to
        // be told through bitmapChanged.
        image->bitmap()->loadResource(name);
        image->bitmapChanged();
    }
    filterField->clearButton->loadIconBitmaps("InstanceIconSearchClear.png", std::string());
    filterField->hintText.assign(kFilterFieldHelp);
    filterField->label->hintText.assign(kFilterFieldHelp);
    b.addToBar(filterField, kListFilterWidth);
    centre(filterField, kListFilterWidth, kListFilterHeight);
    filterField->textChangedEvent.addHandler(
        NotifyEvent::handlerFor([this](void*) { setFilterText(filterField->text); }));
    filterField->clearedEvent.addHandler(NotifyEvent::handlerFor([this](void*) { setFilterText(std::string()); }));

    space(4, 2, 16, 1);
    optionsButton = new gui::Button(u, a, styles[ToolbarStyle]);
    optionsButton->loadIconBitmaps("IconInstanceListOptions.png", std::string());
    // The pointer is copied once, and it is null when there is no platform delegate to make a
    // menu. The list keeps ownership and deletes the menu in its destructor.
    optionsButton->popupMenu = optionsMenu;
    optionsButton->hintText.assign(kOptionsHelp);
    b.addToBar(optionsButton, kListToolbarButtonWidth);
    centre(optionsButton, kListToolbarButtonWidth, 20.0f);

    space(4, 2, 16, 1);
    filterPinnedToggle =
        makeListToggle(u, a, styles[ToolbarStyle], "IconFilterPinnedOn.png", "IconFilterPinned.png", kFilterPinnedHelp);
    b.addToBar(filterPinnedToggle, kListToolbarButtonWidth);
    centre(filterPinnedToggle, kListToolbarButtonWidth, 20.0f);
    // Starts disabled because nothing is pinned yet, so filtering by pins would have no rows to
    // show.
    setControlEnabled(filterPinnedToggle, false, kListDisabledOpacity);
    filterPinnedToggle->valueChanged.addHandler(NotifyEvent::handlerFor([this](void*) {
        // Only the bit with value 2 changes, so the other filter flags survive: flags 1 become 3
        // when the toggle goes on and 1 again when it goes off.
        filterFlags = filterPinnedToggle->on.get() ? (filterFlags | 2) : (filterFlags & ~2);
        applyFilter();
    }));

    // With weight 4 against 1 for the other gaps, this space takes the largest share of spare
    // width, which moves the controls after it towards the right end.
    space(80, 40, 0, 4);
    // This space and fullScreenSlot also serve as markers: updateBarControls looks up their index
    // to place the frame's help and full-screen buttons.
    helpSlot = space(4, 2, 16, 1);
    minimapToggle = makeListToggle(u, a, styles[ToolbarStyle], "IconMinimapOn.png", "IconMinimapOff.png", kMinimapHelp);
    b.addToBar(minimapToggle, kListToolbarButtonWidth);
    centre(minimapToggle, kListToolbarButtonWidth, 20.0f);
    minimapToggle->valueChanged.addHandler(NotifyEvent::handlerFor([this](void*) { storeSettings(); }));
    space(4, 2, 16, 1);
    fullScreenSlot = space(2, 0, 16, 1);
    closeButton = new gui::Button(u, a, styles[ToolbarStyle]);
    closeButton->loadIconBitmaps("IconClose.png", std::string());
    closeButton->hintText.assign(kCloseHelp);
    b.addToBar(closeButton, kListToolbarButtonWidth);
    centre(closeButton, kListToolbarButtonWidth, 20.0f);
    // Closing only changes the controller's mode. The actual work is in visibilityChanged, which
    // reads that mode to tell opening from closing.
    closeButton->clickedEvent.addHandler(NotifyEvent::handlerFor([this](void*) {
        if (controller) controller->controllerMode.assign(EQSketchController::MainEditor);
    }));
    space(2, 0, 2, 1);
    // The builder belongs to the owner and is shared, so its parent is reset; otherwise the next
    // controls built with it could land in this toolbar.
    b.setParent(nullptr);

    createMinimap();
    createQuickJumpPanel();
    resized();
}

// ---------------------------------------------------------------- gui::Control

void TarnInstanceList::propertyChanged(AbstractProperty* property) {
    gui::AnimatedControl::propertyChanged(property);
    // The constructor assigns backgroundColor before createToolbar has run, so the fade and the
    // minimap may still be null here.
    if (property == &backgroundColor) {
        if (edgeFade) edgeFade->color.assign(backgroundColor.get());
        if (minimap && minimap->fade) minimap->fade->color.assign(backgroundColor.get());
        invalidate();
    } else if (property == &collisionColor || property == &showCollisions) {
        for (Item* item : items) item->updateCollisionSources();
    } else if (property == &zoomLevel) {
        // Without rows there is nothing to animate, and rebuildItems takes its heights from
        // itemHeight anyway.
        if (!items.empty()) startItemHeightAnimation(ZoomLevelReason, activeItemIndex);
        if (zoomSlider) zoomSlider->value.assign(zoomLevel.get());
    }
}

void TarnInstanceList::paint(gui::Canvas* canvas) { canvas->fillRect(local(), backgroundColor.get()); }

void TarnInstanceList::tick() {
    // Skips the polling while the list is fully faded out or has no rows.
    if (items.empty() || opacity.get() == 0) return;
    for (Item* item : items) {
        const float m = item->maximumHeaderValue();
        // The limit is the float epsilon, so rounding noise doesn't cause a new maximum to be
        // handed to every row on each tick.
        if (std::fabs(m - item->headerValue) > 1.1920929e-7f) {
            item->headerValue = m;
            maxHeaderValueStale = true;
        }
    }
    if (maxHeaderValueStale) updateMaxHeaderValue();
}

// ---------------------------------------------------------------- enumeration

IGenericPluginInstance* TarnInstanceList::showingInstance() { return owner ? owner->plugin : nullptr; }

// For example, 0x00FF8800 lies below 0x1000000 and gives 0, while 0x01FF8800 and 0xFFFF8800 both
// give 0xFFFF8800 and so count as one colour.
uint32_t TarnInstanceList::colorKey(uint32_t trackColour) {
    return trackColour < 0x1000000u ? 0u : (0xFF000000u | (trackColour & 0xFFFFFFu));
}

// The first byte tells the two kinds of key apart, so a display name can't equal an index path.
// With entries 3, 1, 5 and level 1, the count is cut to 2, and the key is byte 1, the bytes of 3
// and 1, then the track name. A level of -1 keeps the whole path.
std::string TarnInstanceList::groupKey(IGenericPluginInstance* instance) {
    ITrackContext* context = instance->trackContext();
    const int32_t* entries = nullptr;
    int32_t count = 0, level = -1;
    if (context) context->indexPath(entries, count, level);
    if (!context || !entries || count <= 0) {
        const char* name = instance->displayName();
        return std::string(1, '\0') + (name ? name : "");
    }
    // Cut below the track's own level; a level beyond the path keeps it whole.
    if (level >= 0 && level + 1 < count) count = level + 1;
    std::string key(1, '\1');
    // Each entry takes a fixed four bytes, so the paths 1, 23 and 12, 3 give different keys, which
    // joined decimal digits would not. The key is only good for comparing within this process.
    for (int32_t k = 0; k < count; ++k) key.append(reinterpret_cast<const char*>(&entries[k]), sizeof(int32_t));
    const char* name = context->name();
    return key.append(name ? name : "");
}

std::string TarnInstanceList::incompatibleWarningText(const std::vector<std::string>& productNames) {
    if (productNames.empty()) return std::string();
    std::vector<std::string> names = productNames;
    // Sorting has to come first, because std::unique only removes equal neighbours: B, A, B
    // becomes A, B, B and then A, B.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string text =
        "Your session contains Marrowick plug-ins that cannot be shown by this version of Tarn. To fix this, please "
        "update all your Marrowick plug-ins to the latest versions.\n\nIncompatible Marrowick plug-ins found:\n";
    for (const std::string& n : names) text += n + "\n";
    return text;
}

// Walks the enumeration once and starts a row whenever the group key differs from the previous
// one, so keys a, a, b give two rows. Only neighbours are compared, which is why the enumeration
// is asked for in track order. A reused row is resized but not emptied when it starts, so
// clearItems should run first, as visibilityChanged does.
void TarnInstanceList::rebuildItems() {
    {
        // Holds back the column's updates while rows are added and filled. The block ends before
        // the row heights are applied.
        UpdatedObject::UpdateLock lock(itemColumn);
        colorCounts.clear();
        lastPinClickIndex = -1;

        instances = collectInstanceProxies(showingInstance(), CollectTrackOrder | CollectSameProject);
        enumerated = true;
        showIncompatibleWarning();

        instanceCount = 0;
        activeItemIndex = -1;
        const float h = itemHeight();
        const int32_t self = showingInstance() ? showingInstance()->instanceNumber() : -1;
        std::set<int32_t> present;
        std::string currentKey;
        bool haveKey = false;
        size_t next = 0; // rows started so far
        Item* row = nullptr;
        const size_t n = instances.proxies.size();
        const auto startRow = [&]() {
            if (next == items.size()) {
                auto* item = new Item(this, int32_t(next), std::string());
                items.push_back(item);
                item->parent.set(itemColumn);
            }
            row = items[next++];
            row->setSize(itemWidth, h);
        };
        // Runs at least twice, so the list never has fewer than two rows: no instances give two
        // hint rows, and one instance gives its own row and one hint row. itemsMatchInstances
        // relies on this shape.
        for (size_t k = 0; k < std::max<size_t>(n, 2); ++k) {
            if (k >= n) {
                startRow();
                row->showEmptyListHint();
                continue;
            }
            IGenericPluginInstance* instance = instances.proxies[k].get();
            std::string key = groupKey(instance);
            // The row pointer is null until startRow has run, so the first instance must start a
            // row whatever its key is.
            if (!haveKey || key != currentKey) startRow();
            currentKey = std::move(key);
            haveKey = true;
            row->addInstance(instance);
            const int32_t number = instance->instanceNumber();
            present.insert(number);
            if (number == self) ownItem = row;
            // Colours are counted per instance, not per row, and tracks without a colour have key
            // 0 and are left out.
            if (ITrackContext* context = instance->trackContext())
                if (const uint32_t c = colorKey(context->colour())) ++colorCounts[c];
            ++instanceCount;
        }
        // Rows are never removed, only emptied: if five rows exist and three are needed now, the
        // last two are cleared and stay for a later rebuild.
        for (size_t k = next; k < items.size(); ++k) items[k]->clear();

        // Computed once after the rows are filled and given to all of them, so that their labels
        // line up in one column.
        const float labelWidth = labelColumnWidth();
        for (Item* item : items) item->labelWidth.assign(labelWidth);

        // Forgets pins whose instance no longer exists. pinOrder is trimmed against the reduced
        // set afterwards, so it can't name an id that pinnedIds has lost.
        for (auto it = pinnedIds.begin(); it != pinnedIds.end();)
            it = present.count(*it) ? std::next(it) : pinnedIds.erase(it);
        std::erase_if(pinOrder, [this](int32_t id) { return pinnedIds.count(id) == 0; });

        applyFilter();
    }
    // Moves the value display to the end of its parent's children, so that the rows don't cover
    // it.
    if (ParameterValueDisplay* display = owner->parameterValueDisplay())
        if (gui::Control* p = display->parent.get()) p->setChildIndex(display, int32_t(p->childList().size()));
    updateMaxHeaderValue();
    applyItemHeights();
    updateCollisionReference();
    refreshMinimapItems();
}

// Empties the rows but keeps the Item objects for reuse, and leaves the pins alone. With
// enumerated false, itemsMatchInstances reports a mismatch until rebuildItems has run again.
void TarnInstanceList::clearItems() {
    {
        UpdatedObject::UpdateLock lock(itemColumn);
        // References go before any row lets its proxies go.
        for (Item* item : items) item->setCollisionReferenceItem(nullptr);
        for (Item* item : items) item->clear();
    }
    instances = InstanceProxyList();
    enumerated = false;
    instanceCount = 0;
    ownItem = nullptr;
    maximizedItemIndex = -1;
    autoZoomPosition = -1.0f;
}

bool TarnInstanceList::itemsMatchInstances() {
    if (!enumerated) return false;
    // An expanded interface (EQ Match) is never pulled away by a rebuild.
    if (interfaceHost && interfaceHost->panelRequester && interfaceHost->panelRequester->isAttached()) return true;
    // Takes a second enumeration with the same options as rebuildItems, since other options could
    // give a different order or set and report a mismatch for unchanged rows.
    const InstanceProxyList fresh = collectInstanceProxies(showingInstance(), CollectTrackOrder | CollectSameProject);
    const size_t n = fresh.proxies.size();
    size_t cursor = 0;
    if (n > 1) {
        if (n != instances.proxies.size()) return false;
        // The cursor carries on from row to row: with three instances in rows of two and one, it
        // goes from 0 to 2 to 3. An empty row before the end is a mismatch, and so is running out
        // of rows early.
        for (Item* item : items) {
            if (cursor >= n) break;
            if (item->instances.empty() || !item->matchesInstances(fresh, cursor)) return false;
        }
        return cursor >= n;
    }
    // With at most one instance, the rows must have the shape rebuildItems gives a single one: one
    // instance row, then a hint row. An empty new enumeration counts as a match for that shape.
    if (instanceCount != 1 || items.size() < 2 || !items[1]->isHintRow()) return false;
    return n == 0 || items[0]->matchesInstances(fresh, cursor);
}

// Shows the hint at most once in the life of this list, however often it is rebuilt.
void TarnInstanceList::showIncompatibleWarning() {
    if (incompatibleWarningShown || instances.otherVersionProducts.empty()) return;
    owner->showHelpHint(incompatibleWarningText(instances.otherVersionProducts), 3);
    incompatibleWarningShown = true;
}

// Two passes are needed, because a row can only apply the shared value once the maximum over all
// rows is known. Without rows the maximum is -1.
void TarnInstanceList::updateMaxHeaderValue() {
    float m = -1.0f;
    for (Item* item : items) m = std::max(m, item->headerValue);
    maxHeaderValue = m;
    maxHeaderValueStale = false;
    for (Item* item : items) item->applySharedHeaderValue();
}

void TarnInstanceList::updateCollisionReference() {
    auto* tarn = dynamic_cast<TarnPlugin*>(owner->plugin);
    Item* reference = nullptr;
    // If collisions are switched off, or the plug-in isn't a TarnPlugin, the reference stays null
    // and every row loses its collision source.
    if (tarn && tarn->analyzer.showCollisions.value() >= 0.5f) {
        reference = ownItem;
        const int32_t chosen = tarn->analyzer.externalSpectrum.typedValue();
        // An empty row has the pin identity -1, so a choice of -1 must not reach the search. If no
        // row carries the chosen number, the own row stays the reference.
        if (tarn->analyzer.showExternalSpectrum.value() >= 0.5f && chosen >= 0)
            for (Item* item : items)
                if (pinIdentity(item) == chosen) {
                    reference = item;
                    break;
                }
    }
    for (Item* item : items) item->setCollisionReferenceItem(reference);
}

// ---------------------------------------------------------------- opening and closing

void TarnInstanceList::visibilityChanged() {
    if (!controller) return;
    const bool open = controller->controllerMode.get() == EQSketchController::CompactDisplay;
    gui::RootControl* r = userInterface->rootControl();
    if (open) {
        rebuilding = true;
        // Remembered for the time the list is open; the handler set in the constructor clears it
        // when full screen changes meanwhile.
        openedInFullScreen = r && r->fullScreen.get();
        // Pins last only while the list is open, so each opening starts without them. They go
        // before the rebuild, which filters the rows by the current pins.
        pinnedIds.clear();
        pinOrder.clear();
        pinnedSetChanged();
        clearItems();
        rebuildItems();
        rebuilding = false;
        const float h = itemHeight();
        controller->layout.assign(Item::detailLevel(h));
        // Compares the instance count times the row height with the visible height: 12 instances
        // at 60 need 720, so a view of 600 wants the minimap. Instances are counted here, not
        // rows, so several on one track each add a height.
        updateMinimapVisibility(float(instanceCount) * h >= scrollArea->height.get(), false);
        if (ownItem) {
            // The target is a 20 by 20 box in the middle of the list, for 800 by 600 the area from
            // 390, 290 to 410, 310, which brings the own row to the centre before the zoom starts.
            const float cx = width.get() / 2, cy = height.get() / 2;
            scrollArea->scrollToRect(ownItem, gui::Rect(cx - 10.0f, cy - 10.0f, cx + 10.0f, cy + 10.0f), false);
            if (ownItem->ownInstanceIndex >= 0 && ownItem->hasProxies())
                ownItem->scrollStripTo(ownItem->ownInstanceIndex, false);
        }
        updateBarControls();
        if (gui::Control* size = owner->frameButtons[GenericPluginInterface::SizeButton]) {
            size->parent.set(this);
            placeSizeButton();
        }
    } else {
        // Jumps a running height animation to its end, so that the zoom out starts from settled
        // row positions.
        finishItemHeightAnimation();
        cancelInstanceActions(3);
        controller->visible.assign(true);
        // Hides the own instance's copy in the row, because the main display has just been made
        // visible again. The index is checked, since a row out of view may hold no proxies.
        if (ownItem && ownItem->ownInstanceIndex >= 0 && size_t(ownItem->ownInstanceIndex) < ownItem->proxies.size())
            ownItem->proxies[size_t(ownItem->ownInstanceIndex)]->visible.assign(false);
    }
    gui::fadeControl(animator, this, open ? 255 : 0, controller->fadeTime.get());
    // The frame's logo strip lies above the list and would hide the toolbar.
    if (auto* frame = dynamic_cast<MarrowickPluginInterface*>(owner); frame && frame->logoBar)
        gui::fadeControl(animator, frame->logoBar, open ? 0 : 255, controller->fadeTime.get());
    // The display zooms into the own row (or out of it, clearing the rows
    // at the end).
    startZoomAnimation();
    if (gui::Control* p = currentParentControl()) p->setFocusChild(this);
}

// Moves the frame's help and full-screen buttons into the list's toolbar while the list is open,
// and back to the frame's top bar afterwards. The help button travels with its parent control,
// here called slot.
void TarnInstanceList::updateBarControls() {
    auto* frame = dynamic_cast<MarrowickPluginInterface*>(owner);
    gui::Control* help = owner->frameButtons[GenericPluginInterface::HelpButton];
    gui::Control* slot = help ? help->currentParentControl() : nullptr;
    gui::Control* full = owner->frameButtons[GenericPluginInterface::FullScreenButton];
    const bool shown = controller && controller->controllerMode.get() == EQSketchController::CompactDisplay;
    const auto insertAt = [](gui::Control* c, gui::Control* into, int32_t index) {
        if (!c || !into) return;
        // The parent is set before the index, which only has a meaning among the new siblings. A
        // marker that isn't found gives a negative index, which becomes 0.
        if (c->currentParentControl() != into) c->parent.set(into);
        into->setChildIndex(c, std::max(index, 0));
    };
    if (shown) {
        insertAt(slot, toolbar, toolbar->indexOfChild(helpSlot));
        insertAt(full, toolbar, toolbar->indexOfChild(fullScreenSlot));
    } else if (frame && frame->topBar) {
        gui::ControlBar* top = frame->topBar;
        // Only a control that is in the list's toolbar now is moved back, so calling this again
        // while the list is closed changes nothing.
        if (slot && slot->currentParentControl() == toolbar) {
            slot->parent.set(top);
            // The count already includes the slot, so with six children it goes to index 4 and one
            // child follows it. The full-screen button is then added at the very end.
            top->setChildIndex(slot, int32_t(top->childList().size()) - 2);
        }
        if (full && full->currentParentControl() == toolbar) insertAt(full, top, int32_t(top->childList().size()));
    }
    // Comes after the moves, so the help hint is placed by the button's new position.
    owner->positionHelpHint();
}
