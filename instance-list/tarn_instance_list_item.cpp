// Behaviour of one row of the instance list: filling, attaching the shown
// interfaces by visibility, pointer handling, renaming, collision references,
// header values and analyzer resolutions. Geometry and painting live in
// tarn_instance_list_geometry.cpp.
#include "instance-list/tarn_instance_list_item.h"

#include <algorithm>
#include <cmath>

#include "base/interval_timer.h"
#include "base/strings.h"
#include "engine/tarn_parameters.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/generic_plugin.h"
#include "framework/plugin_instance.h"
#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/text_editor.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_strip.h"
#include "gui/widgets/toggle_button.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"
#include "version_record.h"

namespace {

constexpr const char* kRowLabelHelp =
    "The name label shows the name of the track. In most hosts, the name is automatically chosen according to the "
    "name of the track that instances are inserted on. You can double-click the label to type a custom name for the "
    "track if desired.";
constexpr const char* kRowPinHelp =
    "The pin button lets you pin instances, and then filter on all pinned tracks using the Filter Pinned button at "
    "the top of the interface. You can save sets of pinned tracks via the options button in the toolbar.\n\nYou can "
    "use Shift-click to pin a range of instance items, or Alt-click to pin one instance uniquely.";
constexpr const char* kRowCollisionHelp =
    "Click the Collision Reference button to make the instance the current collision reference: other instances "
    "will show collisions with this instance. By default, the main instance is the collision reference.\n\nThis "
    "also sets which external spectrum will be shown in the main interface.";
constexpr const char* kRowMaximizeHelp =
    "The Maximize button zooms an instance item to maximum size, so you can make precise adjustments if needed. "
    "Click the list background to unzoom the item again.";
constexpr const char* kRowPinSimilarColors = "Pin Similar Colors";

// Track colours below this carry no colour.
constexpr uint32_t kRowNoColourLimit = 0x1000000;
constexpr int32_t kRowLabelDimAlpha = 0x80;
constexpr int32_t kRowLeaveDelayMs = 250;

// Names come from hosts and other libraries: shown as valid UTF-8.
std::string rowValidUtf8(const char* text) { return text ? utf16ToUtf8(utf8ToUtf16(text)) : std::string(); }

// The pin toggle keeps the modifiers of its press for the click that follows.
class RowPinToggle : public gui::ToggleButton {
public:
    RowPinToggle(TarnInstanceList::Item* r, gui::Button::Style* style)
        : gui::ToggleButton(r->userInterface, r->list->animator, style), row(r) {}
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override {
        // The click handler gets no modifiers, so they are stored here before the base class
        // handles the press.
        row->pinPressFlags = flags;
        gui::ToggleButton::mouseDown(button, p, flags);
    }
    TarnInstanceList::Item* row;
};

// The collision toggle is the row's last child, so the first to go when the
// row's children are deleted: no other row keeps this row's spectrum
// sources once its proxies start to go.
class RowCollisionToggle : public gui::ToggleButton {
public:
    RowCollisionToggle(TarnInstanceList::Item* r, gui::Button::Style* style)
        : gui::ToggleButton(r->userInterface, r->list->animator, style), row(r) {}
    ~RowCollisionToggle() override { row->releaseReferrers(); }
    TarnInstanceList::Item* row;
};

// A box's proxy leaves the row's lists before it releases the shown
// interface, whoever deletes it (a detach, or the list's whole tree).
class RowProxy : public GenericPluginInstanceInterfaceProxy {
public:
    RowProxy(GenericPluginInstanceInterfaceHost* host, IGenericPluginInstance* instance,
             TarnInstanceList::InstanceContainer* b)
        : GenericPluginInstanceInterfaceProxy(host, instance), box(b) {}
    ~RowProxy() override {
        std::erase(box->row->proxies, this);
        if (box->proxy == this) box->proxy = nullptr;
    }
    TarnInstanceList::InstanceContainer* box;
};

// Null when the list has no owner or plugin, or when the plugin is not a TarnParameters; callers
// test for it.
TarnParameters* rowShowingParameters(TarnInstanceList* list) {
    GenericPlugin* plugin = list && list->owner ? list->owner->plugin : nullptr;
    return dynamic_cast<TarnParameters*>(plugin);
}

// The number that addInstance compares with to find the own instance. The shown instance comes
// first, then the list's own plugin; -1 means there is neither.
int32_t rowShowingNumber(TarnInstanceList* list) {
    if (IGenericPluginInstance* showing = list->showingInstance()) return showing->instanceNumber();
    GenericPlugin* plugin = list->owner ? list->owner->plugin : nullptr;
    return plugin ? plugin->instanceNumber() : -1;
}

bool rowAutoZoomOn(TarnInstanceList* list) { return list->autoZoomToggle && list->autoZoomToggle->on.get(); }

} // namespace

// ---------------------------------------------------------------- construction

TarnInstanceList::Item::Item(TarnInstanceList* l, int32_t i, const std::string& name)
    : gui::Control(l->userInterface), list(l), index(i), highlight(l->animator, this) {
    // The pinned property keeps no value of its own: it reads and writes the toggle, so the two
    // cannot differ. Until the toggle exists it reads as false.
    pinned.getter = [this] { return pinToggle && pinToggle->on.get(); };
    pinned.setter = [this](const bool& on) {
        if (pinToggle) pinToggle->on.assign(on);
    };
    gui::UserInterface* ui = userInterface;
    gui::Animator* animator = list->animator;

    strip = new gui::ScrollStrip(ui, animator, list->styles[ScrollLeftStyle], list->styles[ScrollRightStyle]);
    strip->parent.set(this);
    // Buttons show only while the boxes overflow; the insets keep the
    // current box clear of them.
    strip->autoHideButtons.assign(true);
    gui::Gradient edge;
    edge.appendStop(list->backgroundColor.get(), 0.0f);
    for (gui::ScrollButton* b : {strip->leftButton(), strip->rightButton()}) {
        b->gradient.assign(edge);
        b->setSize(kScrollButtonWidth, b->local().height());
    }
    gui::ScrollArea* area = strip->scrollArea();
    area->horizontalInset.assign(kScrollButtonWidth);
    area->outerScrollArea = list->scrollArea;
    area->clickedEvent.addHandler(NotifyEvent::handlerFor([this](void*) { list->setMaximizedItem(-1); }));
    // A scroll that no layout caused makes the current position the new one to keep; otherwise the
    // next layoutControls would pull the box back to its old place.
    area->scrolled.addHandler(NotifyEvent::handlerFor([this](void*) {
        cancelHiddenInstances();
        if (layingOut || proxies.empty()) return;
        scrollToInstance(currentInstanceIndex);
        list->activeItemIndex = index;
    }));
    // Looks for the first box that starts 30 or more pixels inside the strip and goes to the one
    // before it. With box edges at -300, -50 and 300 from the strip's left, the third box is found
    // and the second is shown.
    strip->leftButton()->mouseDownEvent.addHandler(NotifyEvent::handlerFor([this](void*) {
        if (!strip || containers.empty()) return;
        int32_t first = -1;
        for (int32_t k = 0; k < int32_t(containers.size()); ++k)
            if (boxRect(k).left - strip->bounds.get().left >= 30.0f) {
                first = k;
                break;
            }
        if (first <= 0) return;
        list->activeItemIndex = index;
        // The current instance is set before the strip moves, because the scrolled handler records
        // the position of whichever instance is current.
        scrollToInstance(first - 1);
        scrollStripTo(first - 1, true);
    }));
    strip->rightButton()->mouseDownEvent.addHandler(NotifyEvent::handlerFor([this](void*) {
        if (!strip || containers.empty()) return;
        // The first box ending beyond this limit is the next to show. For a strip whose right edge
        // is at 900 the limit is 870, so a box ending at 880 is chosen.
        const float limit = strip->bounds.get().right - 30.0f;
        for (int32_t k = 0; k < int32_t(containers.size()); ++k)
            if (boxRect(k).right > limit) {
                list->activeItemIndex = index;
                scrollToInstance(k);
                scrollStripTo(k, true);
                return;
            }
    }));

    instanceBar = new gui::ControlBar(ui, nullptr);
    instanceBar->orientation.assign(gui::Orientation::Horizontal);
    instanceBar->parent.set(area);

    label = new gui::Label(ui, animator);
    label->parent.set(this);
    label->hintText.assign(kRowLabelHelp);
    label->autoSize.assign(true);
    label->editable = true;
    label->doubleClicksEnabled.assign(true);
    label->singleClickDelay.assign(true);
    if (gui::Text* t = label->text(0)) {
        t->lineStyle.assign(gui::Text::Ellipsis);
        t->text.assign(rowValidUtf8(name.c_str()));
    }
    label->setTextColour(gui::Color(255, 255, 255, kRowLabelDimAlpha));
    label->singleClickedEvent.setHandler(NotifyEvent::handlerFor([this](void*) { list->setMaximizedItem(index); }));
    // While this flag is set, cancelMouse leaves the mouse capture alone, so an edit is not broken
    // off.
    label->editBeganEvent.setHandler(NotifyEvent::handlerFor([this](void*) { list->editingLabel = true; }));
    label->editEndedEvent.setHandler(NotifyEvent::handlerFor([this](void*) { list->editingLabel = false; }));
    label->editTextTypedEvent.setHandler(NotifyEvent::handlerFor([this](void* s) { copyNameToLabel(s); }));

    colorDot = new ColorIndicator(ui, list->bitmaps[TrackDotBitmap]);
    colorDot->parent.set(this);
    colorDot->visible.assign(false);

    pinToggle = new RowPinToggle(this, list->styles[PinStyle]);
    collisionToggle = new RowCollisionToggle(this, list->styles[CollisionStyle]);
    pinToggle->hintText.assign(kRowPinHelp);
    collisionToggle->hintText.assign(kRowCollisionHelp);
    // The order of this pair matters: the collision toggle gets its parent last, which makes it
    // the row's last child.
    for (gui::ToggleButton* t : {pinToggle, collisionToggle}) {
        t->parent.set(this);
        t->hitThreshold.assign(100);
        t->setSize(20.0f, 20.0f);
    }
    pinToggle->clickedEvent.setHandler(NotifyEvent::handlerFor([this](void*) {
        // The toggle has changed its state by the time the click arrives. With Alt held the row is
        // pinned even if the click has just turned the toggle off, so Alt-click on a pinned row
        // leaves it as the one pinned.
        if (pinToggle->on.get() || (pinPressFlags & gui::ModAlt))
            list->pinItem(this, pinPressFlags);
        else
            list->unpinItem(this);
    }));
    collisionToggle->clickedEvent.setHandler(NotifyEvent::handlerFor([this](void* s) { collisionButtonClicked(s); }));
    highlight.changed.setHandler(NotifyEvent::handlerFor([this](void*) { updateButtonOpacity(); }));

    // The children receive the pointer's moves themselves. Relaying them in row coordinates keeps
    // highlight and auto zoom working over the whole row; boxes and proxies get the same relay in
    // attachInstances.
    auto relay = [this](void* sender) {
        auto* c = static_cast<gui::Control*>(sender);
        relayMouseMove(c, c->lastPointerPoint());
    };
    for (gui::Control* c :
         std::initializer_list<gui::Control*>{strip, area, strip->leftButton(), strip->rightButton(), instanceBar,
                                              label, colorDot, pinToggle, collisionToggle})
        c->mouseMovedEvent.addHandler(NotifyEvent::handlerFor(relay));
}

TarnInstanceList::Item::~Item() {
    // A plain control: its own animations are stopped here.
    if (list->animator) list->animator->stopTarget(&maximizedAmount);
    releaseReferrers();
    // Corrects the reference row's list and count directly, without refreshAttachment, so that no
    // boxes are attached or detached from within a destructor.
    if (collisionReferenceItem) {
        std::erase(collisionReferenceItem->referrers, this);
        collisionReferenceItem->referenceCount = int32_t(collisionReferenceItem->referrers.size());
        collisionReferenceItem = nullptr;
    }
    // The children have to go while this row's members still exist, since the destructors of
    // boxes, proxies and the collision toggle reach back into containers, proxies and referrers.
    // Left to the base class destructor, they would touch members already destroyed.
    deleteChildren();
}

// ---------------------------------------------------------------- control

void TarnInstanceList::Item::propertyChanged(AbstractProperty* property) {
    gui::Control::propertyChanged(property);
    // Both values feed the geometry. The strip is laid out first, because layoutControls positions
    // things by the new box sizes.
    if (property == &shift || property == &labelWidth) {
        layoutStrip();
        layoutControls();
    }
}

// Gives up the mouse capture if this row holds it or is in the middle of a click, but not while a
// name is being edited.
void TarnInstanceList::Item::cancelMouse() {
    gui::RootControl* r = root();
    if (!r || (capture() == 0 && clickStateValue() == 0)) return;
    if (list->editingLabel || (label && label->editedPart() >= 0)) return;
    r->setMouseCapture(nullptr);
}

// A press outside the content unzooms the list. A press on a box makes it current and then
// maximizes the row, and a press on the label maximizes without changing the current instance.
void TarnInstanceList::Item::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseDown(button, p, flags);
    if (!hitsContent(p)) {
        list->setMaximizedItem(-1);
        return;
    }
    const int32_t c = instanceIndexAt(p.x);
    if (c != -1) {
        scrollToInstance(c);
        list->activeItemIndex = index;
        GenericPluginInstanceInterfaceProxy* proxy =
            c < int32_t(containers.size()) ? containers[std::size_t(c)]->proxy : nullptr;
        // When the proxy reports true, the press has been used up there and the row is not
        // maximized.
        if (proxy && proxy->cancelAction(2)) return;
    }
    list->setMaximizedItem(index);
}

void TarnInstanceList::Item::mouseMoved(gui::Point p, int32_t flags) {
    gui::Control::mouseMoved(p, flags);
    if (!hitsContent(p)) {
        pointerLeft();
        return;
    }
    const float h = rowHeight();
    // Passes the pointer as a position counted in rows: 50 pixels down a row of 200 with index 3
    // gives 3.25.
    if (h > 0.0f) list->autoZoomTo(p.y / h + float(index));
    // Over the label there is no box and the index is -1, which would clear the highlight, so the
    // first box is used instead.
    highlightInstance(std::max(instanceIndexAt(p.x), 0), true);
}

void TarnInstanceList::Item::mouseExited() {
    gui::Control::mouseExited();
    gui::RootControl* r = root();
    // The pointer may have left the row for one of its own proxies, or a drag in one may still be
    // going on. In both cases the highlight stays.
    for (GenericPluginInstanceInterfaceProxy* proxy : proxies)
        if (proxy->pressed || (r && r->target() == proxy)) return;
    pointerLeft();
}

// The order counts: layoutStrip gives the proxies their new widths, and updateAnalyzerResolution
// derives its sizes from those.
void TarnInstanceList::Item::resized() {
    gui::Control::resized();
    cancelHiddenInstances();
    layoutStrip();
    layoutControls();
    updateAnalyzerResolution();
}

// Reached from the menu entry that setVisibleInList hands to the hosted interfaces with this row
// as its target.
void TarnInstanceList::Item::callback(intptr_t) { pinSimilarColors(); }

// ---------------------------------------------------------------- filling

void TarnInstanceList::Item::addInstance(IGenericPluginInstance* instance) {
    if (!instance) return;
    setCollisionReferenceItem(nullptr);
    const int32_t number = instance->instanceNumber();
    // Taken before the push, so the current size is the index the new instance will have.
    if (number == rowShowingNumber(list)) ownInstanceIndex = int32_t(instances.size());
    instances.push_back(instance);
    if (gui::Text* t = label->text(0)) {
        t->text.assign(rowValidUtf8(instance->displayName()));
        t->italic.assign(false);
    }
    ITrackContext* context = instance->trackContext();
    trackColor = context ? context->colour() : 0;
    const bool wasShown = colorDot->visible.get();
    // A usable colour has something in its top byte, with red, green and blue below it: 0xFF3366CC
    // gives 51, 102 and 204. Smaller values, including the 0 of a missing context, hide the dot.
    if (trackColor < kRowNoColourLimit) {
        colorDot->colour.assign(gui::Color(0, 0, 0, 0));
        colorDot->visible.assign(false);
    } else {
        colorDot->colour.assign(gui::Color(uint8_t(trackColor >> 16), uint8_t(trackColor >> 8), uint8_t(trackColor)));
        colorDot->visible.assign(true);
    }
    // The label's margin depends on whether the dot is shown, so a change of colour alone needs no
    // new layout.
    if (wasShown != colorDot->visible.get()) layoutControls();
    pinToggle->visible.assign(true);
    pinToggle->on.assign(list->pinnedIds.count(number) != 0);
    collisionToggle->visible.assign(true);
    if (gui::Text* t = label->text(0)) t->bold.assign(ownInstanceIndex != -1);
    highlightInstance(-1, false);
    headerValue = maximumHeaderValue();
    list->maxHeaderValueStale = true;
    visible.assign(true);
    enabled.assign(true);
}

// Turns a row without instances into the message of an empty list. It is visible but disabled, the
// combination by which isHintRow recognises it.
void TarnInstanceList::Item::showEmptyListHint() {
    // The version this library was built as (a test program carries no
    // version resource of the product).
    const std::string major = std::to_string(MT_VERSION_MAJOR);
    if (gui::Text* t = label->text(0)) {
        t->italic.assign(true);
        t->bold.assign(false);
        t->text.assign("As you add more Tarn " + major + " instances to your session, they will appear here");
    }
    label->maximumWidth.assign(0.0f);
    pinToggle->visible.assign(false);
    collisionToggle->visible.assign(false);
    colorDot->visible.assign(false);
    ownInstanceIndex = -1;
    highlightInstance(-1, false);
    setCollisionReferenceItem(nullptr);
    visible.assign(true);
    enabled.assign(false);
    layoutControls();
}

void TarnInstanceList::Item::clear() {
    if (gui::Text* t = label->text(0)) {
        t->italic.assign(false);
        t->bold.assign(false);
    }
    // Emptied before setVisibleInList, so that the row counts as having nothing to attach. The
    // instances are not owned here, and dropping the pointers deletes nothing.
    instances.clear();
    setCollisionReferenceItem(nullptr);
    setVisibleInList(false);
    // Without instances nothing keeps the boxes, even as a reference.
    detachInstances();
    visible.assign(false);
    opacity.assign(255);
    hiddenByFilter.assign(false);
    // An emptied row has no pin identity, so it cannot stay pinned.
    if (pinToggle) pinToggle->on.assign(false);
    if (maximized) {
        maximized = false;
        gui::animateIntProperty(list->animator, &maximizedAmount, 0, this, 0, 0, 1);
    }
    colorDot->visible.assign(false);
    ownInstanceIndex = -1;
    currentInstanceIndex = -1;
    currentRect = {};
    headerValue = -1.0f;
}

bool TarnInstanceList::Item::isHintRow() const { return instances.empty() && visible.get() && !enabled.get(); }

// Tells whether the row still shows what a fresh list contains. The cursor moves past the entries
// compared, so successive rows can check one list in turn: a row of two instances starting at 3
// compares entries 3 and 4 and leaves 5. After a false result the cursor may stand part way.
bool TarnInstanceList::Item::matchesInstances(const InstanceProxyList& fresh, size_t& cursor) {
    // A proxy that never got an interface is inert; whether its instance is
    // still there shows in the comparison of numbers below.
    for (GenericPluginInstanceInterfaceProxy* proxy : proxies)
        if (proxy->hosted && !proxy->hosted->isAttached()) return false;
    if (instances.empty() || cursor + instances.size() > fresh.proxies.size()) return false;
    for (IGenericPluginInstance* mine : instances)
        if (fresh.proxies[cursor++]->instanceNumber() != mine->instanceNumber()) return false;
    // The last entry is the one to compare, since addInstance takes name and colour from the last
    // instance. The row is not empty at this point, so cursor - 1 is valid.
    GenericPluginInstanceProxy* last = fresh.proxies[cursor - 1].get();
    ITrackContext* context = last->trackContext();
    if ((context ? context->colour() : 0) != trackColor) return false;
    // The name goes through the same conversion as when it was stored; without it, a name that is
    // not valid UTF-8 would differ each time.
    return rowValidUtf8(last->displayName()) == labelText();
}

std::string TarnInstanceList::Item::labelText() const {
    gui::Text* t = label ? label->text(0) : nullptr;
    return t ? t->text.get() : std::string();
}

// ---------------------------------------------------------------- attachment

void TarnInstanceList::Item::attachInstances() {
    // Makes one box with one proxy for each instance, in the same order, so that an index means
    // the same in instances and containers. Sizes are not set here; refreshAttachment lays the
    // strip out afterwards.
    if (!list->interfaceHost) return;
    const bool wasLayingOut = layingOut;
    layingOut = true;
    gui::Color proxyColour;
    if (gui::Bitmap* track = list->bitmaps[TrackBitmap]) {
        const gui::Rect r = track->logicalRect();
        // Samples the middle pixel of the track artwork, so that the proxies match the background
        // they are drawn on.
        proxyColour = track->readPixel(gui::Point(r.left + r.width() / 2, r.top + r.height() / 2));
    }
    for (int32_t i = 0; i < int32_t(instances.size()); ++i) {
        auto* box = new InstanceContainer(this, i);
        box->showingInstance.assign(i == ownInstanceIndex);
        box->parent.set(instanceBar);
        box->mouseMovedEvent.addHandler(NotifyEvent::handlerFor([this](void* s) {
            auto* c = static_cast<gui::Control*>(s);
            relayMouseMove(c, c->lastPointerPoint());
        }));
        auto* proxy = new RowProxy(list->interfaceHost, instances[std::size_t(i)], box);
        proxy->parent.set(box);
        box->setChildIndex(proxy, 0); // below the maximize button
        box->proxy = proxy;
        proxy->instanceColour.assign(proxyColour);
        // The insets add up to 20 across and 4 down, the amounts layoutContainers subtracts when
        // it fits an interface. Changing them here means changing them there.
        proxy->contentInsets.assign(gui::Rect(18.0f, 2.0f, 2.0f, 2.0f));
        proxy->mouseMovedEvent.addHandler(NotifyEvent::handlerFor([this](void* s) {
            auto* c = static_cast<gui::Control*>(s);
            relayMouseMove(c, c->lastPointerPoint());
        }));
        // The handler takes no pointer position from this event, so the centre of the proxy stands
        // for it, converted to row coordinates.
        proxy->topLevelEntered.setHandler(NotifyEvent::handlerFor([this](void* s) {
            auto* c = static_cast<gui::Control*>(s);
            const gui::Rect& r = c->local();
            mouseMoved(gui::Point(r.width() / 2, r.height() / 2) + c->rootOffset() - rootOffset(), 0);
        }));
        proxy->topLevelExited.setHandler(NotifyEvent::handlerFor([this](void*) { mouseExited(); }));
        proxy->mouseDownEvent.setHandler(NotifyEvent::handlerFor([this, i](void*) {
            scrollToInstance(i);
            list->activeItemIndex = index;
        }));
        containers.push_back(box);
        proxies.push_back(proxy);
    }
    layingOut = wasLayingOut;
    if (instances.empty()) return;
    // Back from a detach the row keeps its current instance and its place.
    if (currentInstanceIndex < 0 || currentInstanceIndex >= int32_t(instances.size())) scrollToInstance(0);
}

void TarnInstanceList::Item::detachInstances() {
    if (containers.empty()) return;
    // Rows that use this row's spectrum have to drop it before the proxies providing it are
    // deleted.
    releaseReferrers();
    const bool wasLayingOut = layingOut;
    layingOut = true;
    // Each box and proxy leaves the row's lists as it goes.
    const std::vector<InstanceContainer*> boxes = containers;
    // Goes over a copy, because each box's destructor erases it from containers and would upset a
    // loop over that list.
    for (InstanceContainer* box : boxes) {
        box->deleteChildren();
        delete box;
    }
    containers.clear();
    proxies.clear();
    layingOut = wasLayingOut;
}

void TarnInstanceList::Item::releaseReferrers() {
    // The list is copied and emptied before any row is told, so a further call finds nothing to
    // release. Each referring row then passes a null source to its proxies.
    const std::vector<Item*> users = referrers;
    referrers.clear();
    referenceCount = 0;
    for (Item* r : users) {
        r->collisionReferenceItem = nullptr;
        r->updateCollisionSources();
    }
}

// The one place that decides whether the row has boxes. It can be called repeatedly: boxes are
// made if they are missing, and the rest is brought up to date.
void TarnInstanceList::Item::refreshAttachment() {
    // A list being taken apart deletes the boxes with its tree; the editor's
    // other parts may be gone already.
    if (list->destroying || list->expandedItemIndex == index) return;
    // A hidden row stays attached as long as another row refers to it, since its proxies supply
    // that row's collision spectrum. It detaches once the count is 0 and it is out of view.
    if ((!visibleInList && referenceCount == 0) || instances.empty()) {
        if (!containers.empty()) {
            detachInstances();
            layoutStrip();
        }
        return;
    }
    if (containers.empty()) {
        attachInstances();
        // Rows that already refer to this one found no proxy to take a spectrum from until now.
        for (Item* r : referrers) r->updateCollisionSources();
    }
    // While the main display zooms into or out of the own box it stands in
    // for the own proxy.
    const bool listShown = !list->zoomAnimation &&
                           (list->opacity.get() > 0 || (list->controller && list->controller->controllerMode.get() ==
                                                                                EQSketchController::CompactDisplay));
    // Boxes of other instances keep their proxies visible; the condition matters for the own box
    // alone. With its proxy hidden, that box paints its artwork around the main display.
    for (InstanceContainer* box : containers)
        if (box->proxy) box->proxy->visible.assign(box->index != ownInstanceIndex || listShown);
    updateCollisionSources();
    layoutStrip();
    layoutControls();
    updateAnalyzerResolution();
}

void TarnInstanceList::Item::setVisibleInList(bool on) {
    // A row without instances does not count as visible, whatever the caller asks for.
    visibleInList = on && !instances.empty();
    refreshAttachment();
    if (!on) return;
    const uint32_t key = colorKey(trackColor);
    const auto counted = key ? list->colorCounts.find(key) : list->colorCounts.end();
    // The menu entry makes sense if the colour is counted more than once. A colour whose key is 0
    // is not looked up and so is not shared.
    const bool shared = counted != list->colorCounts.end() && counted->second > 1;
    InstanceMenuAction entry{kRowPinSimilarColors, this, 0, 0, 0};
    // The proxies are there by now, because refreshAttachment ran above. A count of 0 passes no
    // entry, which covers a colour that is no longer shared.
    for (GenericPluginInstanceInterfaceProxy* proxy : proxies)
        if (proxy->hosted) proxy->hosted->setInstanceMenuActions(&entry, shared ? 1 : 0);
}

// ---------------------------------------------------------------- highlight and buttons

void TarnInstanceList::Item::highlightInstance(int32_t i, bool animated) {
    const int32_t ms = animated ? 200 : 0;
    highlight.set(i != -1, ms);
    for (InstanceContainer* box : containers) box->hover.set(box->index == i, ms);
    updateNameEmphasis(animated);
    layoutControls();
}

// The pin stays at half strength without the pointer and the collision toggle disappears unless it
// is on. Half way through the fade, the pin is at 191 and a collision toggle that is off at 127.
// With the label hidden, both are at 0.
void TarnInstanceList::Item::updateButtonOpacity() {
    const float x = highlight.value.get();
    const bool shown = label->visible.get() && label->opacity.get() > 0;
    pinToggle->opacity.assign(shown ? int32_t(x * 127.0f + 128.0f) : 0);
    collisionToggle->opacity.assign(shown ? (collisionToggle->on.get() ? 255 : int32_t(x * 255.0f)) : 0);
}

void TarnInstanceList::Item::setControlsVisible(bool on) {
    const int32_t alpha = on ? 255 : 0;
    colorDot->opacity.assign(alpha);
    label->opacity.assign(alpha);
    strip->leftButton()->opacity.assign(alpha);
    strip->rightButton()->opacity.assign(alpha);
    // Comes last because it reads the label's opacity set above.
    updateButtonOpacity();
}

// ---------------------------------------------------------------- pointer

bool TarnInstanceList::Item::hitsContent(gui::Point p) {
    if (rowAutoZoomOn(list) && !proxies.empty() && detailLevel() >= 2) return true;
    return p.x >= label->bounds.get().left && p.x <= strip->bounds.get().right + 26.0f;
}

// Ends the highlight and any pending auto zoom, then restarts the list's timer with the delay for
// leaving. The timer is shared by the rows, so the interval is set again here.
void TarnInstanceList::Item::pointerLeft() {
    highlightInstance(-1, true);
    list->pendingAutoZoomItem = -1;
    if (gui::Timer* t = list->autoZoomTimer) {
        t->interval.assign(kRowLeaveDelayMs);
        t->running.assign(true);
        t->restart();
    }
}

void TarnInstanceList::Item::relayMouseMove(gui::Control* control, gui::Point p) {
    if (!control) return;
    auto* proxy = dynamic_cast<GenericPluginInstanceInterfaceProxy*>(control);
    gui::RootControl* r = root();
    // While a proxy is pressed or has the pointer, its moves belong to its interface. Passing them
    // on could change the highlight or zoom the list during a drag, so they just restart the
    // interaction clock.
    if (proxy && (proxy->pressed || (r && r->target() == proxy))) {
        if (list->interactionClock) list->interactionClock->restart();
        return;
    }
    mouseMoved(p + control->rootOffset() - rootOffset(), 0);
}

// A box that is cut off at either side counts as hidden, even by a few pixels: with the strip
// starting at 100, a box from 95 to 500 has its action cancelled.
void TarnInstanceList::Item::cancelHiddenInstances() {
    if (!strip) return;
    const gui::Rect s = strip->bounds.get();
    for (int32_t i = 0; i < int32_t(containers.size()); ++i) {
        const gui::Rect b = boxRect(i);
        GenericPluginInstanceInterfaceProxy* proxy = containers[std::size_t(i)]->proxy;
        if (proxy && (b.left < s.left || b.right > s.right)) proxy->cancelAction(3);
    }
}

// ---------------------------------------------------------------- renaming

void TarnInstanceList::Item::copyNameToLabel(void*) {
    gui::TextEditor* editor = label->textEditor();
    // Putting an accepted name back into the editor can fire the typed event again; the flag stops
    // that second round.
    if (renaming || !editor || !editor->text) return;
    renaming = true;
    const std::string typed = editor->text->text.get();
    // All instances of the row get the typed name. The first one to report a name that is not
    // empty then decides what the editor shows, so a name changed on the way is seen at once.
    for (IGenericPluginInstance* instance : instances) instance->setInstanceName(typed.c_str());
    for (IGenericPluginInstance* instance : instances) {
        const std::string accepted = rowValidUtf8(instance->displayName());
        if (accepted.empty()) continue;
        if (accepted != typed) {
            editor->setEditorText(accepted);
            editor->readText();
        }
        break;
    }
    renaming = false;
}

// Works as a switch: an unpinned row pins the rows of its colour, a pinned row clears all pins.
void TarnInstanceList::Item::pinSimilarColors() {
    if (pinned.get()) {
        // Pinned already: the filter accepts nothing, every pin goes.
        list->unpinItem(nullptr);
        return;
    }
    list->pinMatchingItems(TarnInstanceList::sameTrackColorFilter(this, pinned.get()));
}

// ---------------------------------------------------------------- collisions

void TarnInstanceList::Item::setCollisionReferenceItem(Item* reference) {
    bool on = reference == this;
    if (!reference && ownInstanceIndex != -1)
        if (TarnParameters* p = rowShowingParameters(list)) on = p->analyzer.showCollisions.value() >= 0.5f;
    collisionToggle->on.assign(on);
    // A row is not stored as its own reference, so it does not appear among its own referrers and
    // cannot keep itself attached.
    Item* next = reference == this ? nullptr : reference;
    Item* old = collisionReferenceItem;
    if (next != old) {
        collisionReferenceItem = next;
        if (next) {
            // Registered before the refresh, because the count is what makes a hidden row attach
            // its proxies. They have to exist before updateCollisionSources looks for a spectrum.
            next->referrers.push_back(this);
            next->referenceCount = int32_t(next->referrers.size());
            next->refreshAttachment();
        }
        // This row stops using the old row's sources before that row may
        // release its proxies.
        updateCollisionSources();
        if (old) {
            std::erase(old->referrers, this);
            old->referenceCount = int32_t(old->referrers.size());
            old->refreshAttachment();
        }
    }
    // Runs even if the reference is unchanged, as the proxies or the collision colour may be new
    // since the last call.
    updateCollisionSources();
    updateButtonOpacity();
}

void TarnInstanceList::Item::updateCollisionSources() {
    // Searches the reference row from its last proxy backwards and takes the first spectrum it
    // finds. The source stays null without a reference or a spectrum, and setting null takes the
    // old source away from the proxies.
    SpectrumSource* source = nullptr;
    if (Item* r = collisionReferenceItem)
        for (auto it = r->proxies.rbegin(); it != r->proxies.rend() && !source; ++it)
            source = (*it)->spectrumMeasurement();
    const gui::Color colour = list->collisionColor.get();
    for (GenericPluginInstanceInterfaceProxy* proxy : proxies) proxy->setCollisionReference(source, colour);
}

// Writes the click into the analyzer parameters. Turned on in the own row, it shows collisions
// without an external spectrum; in another row, it also selects the last instance of that row as
// the external spectrum. Turned off, both are cleared.
void TarnInstanceList::Item::collisionButtonClicked(void*) {
    TarnParameters* p = rowShowingParameters(list);
    if (p) {
        const bool on = collisionToggle->on.get();
        AnalyzerParameterSet& a = p->analyzer;
        a.showCollisions.setValue(on ? 1.0f : 0.0f, 0);
        const bool external = on && ownInstanceIndex == -1;
        a.showExternalSpectrum.setValue(external ? 1.0f : 0.0f, 0);
        if (external && !instances.empty()) a.externalSpectrum.setTypedValue(instances.back()->instanceNumber());
    }
    list->updateCollisionReference();
}

// ---------------------------------------------------------------- header values and analyzer

void TarnInstanceList::Item::applySharedHeaderValue() {
    // Rows at detail level 0 or 1 share the list's maximum. Higher levels get -1, the value that
    // maximumHeaderValue gives for a row without proxies.
    const float value = detailLevel() <= 1 ? list->maxHeaderValue : -1.0f;
    for (GenericPluginInstanceInterfaceProxy* proxy : proxies) proxy->auxiliaryValue.assign(value);
}

float TarnInstanceList::Item::maximumHeaderValue() {
    float best = -1.0f;
    for (GenericPluginInstanceInterfaceProxy* proxy : proxies) best = std::max(best, proxy->headerParameterValue());
    return best;
}

void TarnInstanceList::Item::updateAnalyzerResolution() {
    const float w = local().width();
    TarnParameters* p = rowShowingParameters(list);
    // Written as a negated comparison so that a width that is not a number is refused along with
    // 0. The width is a divisor below.
    if (!(w > 0.0f) || !p) return;
    static constexpr double kSpeeds[5] = {8.0, 4.0, 2.0, 1.0, 0.5};
    static constexpr double kTilts[5] = {0.0, 1.5, 3.0, 4.5, 6.0};
    const AnalyzerParameterSet& a = p->analyzer;
    // Rounding and clamping keep the three values inside their ranges, since speed and tilt are
    // used as table indexes.
    const int32_t res = std::clamp(int32_t(std::lround(a.resolution.value())), 0, 3);
    const int32_t speed = std::clamp(int32_t(std::lround(a.speed.value())), 0, 4);
    const int32_t tilt = std::clamp(int32_t(std::lround(a.tilt.value())), 0, 4);
    const float base = float(1024 << res);
    for (GenericPluginInstanceInterfaceProxy* proxy : proxies) {
        // Each proxy gets its share of the base size by width, rounded up to a power of two. With
        // resolution 2 the base is 4096; a proxy 565 wide in a row of 1200 wants 1928 and gets
        // 2048.
        const int32_t want = int32_t(proxy->local().width() / w * base);
        int32_t size = 1;
        while (size < want && size < (1 << 30)) size <<= 1;
        proxy->setAnalyzerResolution(size, kSpeeds[speed], kTilts[tilt]);
    }
}

// ---------------------------------------------------------------- instance box

TarnInstanceList::InstanceContainer::InstanceContainer(Item* r, int32_t i)
    : gui::Control(r->userInterface), row(r), index(i), hover(r->list->animator, this) {
    maximizeButton = new gui::Button(userInterface, row->list->animator, row->list->styles[MaximizeStyle]);
    maximizeButton->parent.set(this);
    maximizeButton->hintText.assign(kRowMaximizeHelp);
    maximizeButton->opacity.assign(0);
    maximizeButton->setSize(20.0f, 20.0f);
    maximizeButton->clickedEvent.setHandler(NotifyEvent::handlerFor([this](void*) {
        // The box is made current before the row is maximized, so the layouts during the zoom keep
        // this box in place.
        row->scrollToInstance(index);
        row->list->activeItemIndex = row->index;
        row->list->setMaximizedItem(row->index);
    }));
    maximizeButton->mouseMovedEvent.addHandler(NotifyEvent::handlerFor([this](void* s) {
        auto* c = static_cast<gui::Control*>(s);
        row->relayMouseMove(c, c->lastPointerPoint());
    }));
    // One animation drives both the proxy's header and the maximize button. The proxy may be
    // missing, as it is set after construction and cleared by its own destructor.
    hover.changed.setHandler(NotifyEvent::handlerFor([this](void*) {
        if (proxy) proxy->headerOpacity.assign(hover.value.get());
        updateMaximizeButton();
    }));
}

TarnInstanceList::InstanceContainer::~InstanceContainer() {
    // Needs the row to be alive, which holds because the row deletes its children in its own
    // destructor body.
    std::erase(row->containers, this);
    // Done here rather than left to the base class, as the proxy's destructor still uses this
    // box's row and proxy members.
    deleteChildren();
}

void TarnInstanceList::InstanceContainer::propertyChanged(AbstractProperty* property) {
    gui::Control::propertyChanged(property);
    // The flag decides in paint whether the artwork may follow the main display, so a change needs
    // a repaint.
    if (property == &showingInstance) invalidate();
}

void TarnInstanceList::InstanceContainer::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseDown(button, p, flags);
    // The box covers part of the row, so presses are handed on in row coordinates and behave as if
    // made on the row itself.
    row->mouseDown(button, p + rootOffset() - row->rootOffset(), flags);
}

void TarnInstanceList::InstanceContainer::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseUp(button, p, flags);
    row->mouseUp(button, p + rootOffset() - row->rootOffset(), flags);
}

void TarnInstanceList::InstanceContainer::resized() {
    gui::Control::resized(); // fires the resized event
    // The button hangs on the right edge and has to move when the width changes; whether it is
    // offered depends on the row's height.
    updateMaximizeButton();
}
