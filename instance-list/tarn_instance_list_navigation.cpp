// Row heights, maximizing, filtering, drops, scrolling, keys, stored
// settings and the expanded interface of the instance list.
#include <algorithm>
#include <cmath>

#include "base/interval_timer.h"
#include "base/strings.h"
#include "base/updated_object.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/text.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/toggle_button.h"
#include "instance-list/tarn_instance_list.h"
#include "instance-list/tarn_instance_list_item.h"
#include "instance-list/tarn_instance_list_item_height.h"
#include "instance-list/tarn_instance_list_minimap.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"
#include "plugin-ui/preset-browser/search_box.h"

namespace {

constexpr int32_t kNavigationKeyEscape = 9;
constexpr int32_t kNavigationIgnoredModifiers = 0x86;
constexpr int32_t kNavigationDisabledOpacity = 90;
// Pointer moves this soon after working inside an instance do not zoom yet.
constexpr int32_t kNavigationInteractionQuietMs = 999;
// Longer than the quiet time above, so when a deferred zoom comes due the interaction that held it
// back is more than 999 ms old, unless a newer one has begun.
constexpr int32_t kNavigationAutoZoomDelayMs = 2000;
constexpr float kNavigationPositionEpsilon = 1.1920929e-7f;

// ASCII-only upper case: bytes of UTF-8 sequences stay as they are.
std::string navigationUpper(std::string_view text) {
    // The filter runs both its words and the row names through here, which makes matching ignore
    // case for a to z; an accented letter still has to be typed in the same case as in the name.
    std::string r(text);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

} // namespace

// ---------------------------------------------------------------- heights

float TarnInstanceList::maximumItemHeight() { return std::clamp(0.45f * height.get(), 200.0f, 600.0f); }

// Zoom levels are geometric steps: 60 * (maximum / 60) ^ (level / 7). Level 0 gives 60 and level 7
// the maximum. With a list height of 1000 the maximum is 450, and level 1 gives about 80.
float TarnInstanceList::itemHeight() {
    const float hmax = maximumItemHeight();
    return 60.0f * std::exp(std::log(hmax * 0.016666668f) * float(zoomLevel.get()) * 0.14285715f);
}

// Maps the row height from 60..maximum linearly onto 200..maximum and returns the ratio to the
// real height. With a maximum of 450, a height of 60 gives 200 / 60 = 3.33 and a height of 450
// gives 1. The maximum is at least 200, so the divisor cannot reach zero.
float TarnInstanceList::zoomScale() {
    const float hmax = maximumItemHeight();
    const float h = itemHeight();
    return (200.0f + (std::clamp(h, 60.0f, hmax) - 60.0f) * (hmax - 200.0f) / (hmax - 60.0f)) / h;
}

void TarnInstanceList::applyItemHeights() {
    if (!itemColumn) return;
    // Heights at once supersede any motion towards them.
    finishItemHeightAnimation();
    const float h = itemHeight(), hmax = maximumItemHeight();
    // Tells scrollPositionChanged that offset changes come from the resizing, so that it does not
    // record them as the last scroll offset; the offset is taken once below instead.
    applyingHeights = true;
    {
        UpdatedObject::UpdateLock lock(itemColumn);
        // The label column follows the row height.
        const float labels = labelColumnWidth();
        for (Item* item : items) item->labelWidth.assign(labels);
        for (Item* item : items) {
            const bool big = item->index == maximizedItemIndex || item->index == expandedItemIndex;
            // The filter wins over the enlarged states: a hidden row gets height 0 even while it
            // is still the maximized or expanded one.
            const float target = item->hiddenByFilter.get() ? 0.0f : big ? hmax : h;
            // A row faded out by the filter comes back whole.
            if (target > 0.0f) item->opacity.assign(255);
            item->setSize(itemWidth, target);
        }
    }
    applyingHeights = false;
    lastScrollOffset = scrollArea->verticalOffset.get();
    updateVisibleItems();
    updateFadeEdges();
}

// Replaces a running height animation without the final apply(1.0f) that finishItemHeightAnimation
// makes. Without an animator the target heights are set at once, so callers must be ready for no
// animation to exist afterwards.
void TarnInstanceList::startItemHeightAnimation(int32_t reason, int32_t index) {
    if (itemHeightAnimation) itemHeightAnimation->stop();
    if (!itemColumn) return;
    if (!animator) {
        applyItemHeights();
        return;
    }
    itemHeightAnimation = new ItemHeightAnimation(this, reason, index);
}

void TarnInstanceList::finishItemHeightAnimation() {
    // Held in a local so that both calls reach the same animation, whatever happens to the member
    // in between.
    ItemHeightAnimation* running = itemHeightAnimation;
    if (!running) return;
    running->apply(1.0f);
    running->stop();
}

void TarnInstanceList::stopItemHeightFollowScroll() {
    if (itemHeightAnimation) itemHeightAnimation->plan.followScroll = false;
}

// ---------------------------------------------------------------- maximizing

void TarnInstanceList::setMaximizedItem(int32_t index) {
    // While auto zoom is on, a request for any row turns into a request for none, as does an index
    // out of range. The cancel goes out even if no row was maximized, because the comparison with
    // the current index comes later.
    if (autoZoomToggle->on.get() || index < 0 || size_t(index) >= items.size()) {
        cancelInstanceActions(2);
        index = -1;
    }
    if (index == maximizedItemIndex) return;
    const int32_t old = maximizedItemIndex;
    // The stored index may point past the end if the rows have become fewer, so it is checked
    // before use.
    if (old >= 0 && size_t(old) < items.size()) {
        Item* row = items[size_t(old)];
        row->maximized = false;
        gui::animateIntProperty(animator, &row->maximizedAmount, 0, row, 0, gui::MotionLinear, 1);
    }
    maximizedItemIndex = index;
    if (index >= 0) {
        Item* row = items[size_t(index)];
        row->maximized = true;
        gui::animateIntProperty(animator, &row->maximizedAmount, 255, row, 0, gui::MotionLinear, 1);
    }
    // When a row is merely restored, the animation is given the old row, since the new index is -1
    // and names none.
    startItemHeightAnimation(MaximizeReason, index >= 0 ? index : old);
}

void TarnInstanceList::autoZoomTo(float x) {
    // The position holds the row in its whole part and the place within the row in its fraction:
    // 4.9 is near the end of row 4. Negative values mean no row.
    const int32_t pointed = x < 0.0f ? -1 : int32_t(x);
    if (pointed != -1)
        for (Item* item : items)
            if (item->index != pointed)
                for (GenericPluginInstanceInterfaceProxy* proxy : item->proxies) proxy->cancelAction(0);
    // Just after working inside an instance the pointer is still on its way
    // out: the zoom waits.
    if (interactionClock && interactionClock->elapsed() <= kNavigationInteractionQuietMs) {
        // autoZoomPosition stays as it is while the zoom waits; the target row is kept aside and
        // the timer is restarted, so further pointer moves in the quiet time push the zoom back.
        pendingAutoZoomItem = pointed;
        if (autoZoomTimer) {
            autoZoomTimer->interval.assign(kNavigationAutoZoomDelayMs);
            autoZoomTimer->running.assign(true);
            autoZoomTimer->restart();
        }
        return;
    }
    if (autoZoomTimer) autoZoomTimer->running.assign(false);
    // At level 7 rows already have the maximum height, so there is nothing to zoom and the
    // position is treated as none.
    if (!autoZoomToggle->on.get() || zoomLevel.get() == 7) x = -1.0f;
    if (std::fabs(x - autoZoomPosition) <= kNavigationPositionEpsilon) return;
    const float old = autoZoomPosition;
    autoZoomPosition = x;
    // The zoomed row is the one the new position names (none once the zoom
    // is off), so switching it off lets the rows go back.
    const int32_t a = x < 0.0f ? -1 : int32_t(x);
    const int32_t was = old < 0.0f ? -1 : int32_t(old);
    // Moves within one row change the fraction but start no animation. An expanded row keeps auto
    // zoom from changing heights, although the position is still recorded.
    if (a != was && expandedItemIndex == -1) startItemHeightAnimation(AutoZoomReason, a);

    // Neighbours lean away from the pointer near the row's edges.
    const float f = x - float(a);
    // Checked after the possible start above: while heights are moving, the loop resets the shifts
    // to 0 instead of nudging.
    const bool nudging = !itemHeightAnimation;
    for (Item* item : items) {
        float shift = 0.0f;
        if (nudging && !item->maximized && !isPinned(item)) {
            if (item->index == a - 1 && f < 0.25f) {
                // The curve starts from 0 at f = 0.25, so the lean sets in without a jump, and
                // reaches 0.05 at f = 0. For f = 0.05, g is 0.4 and the shift 0.048 - 0.0128 =
                // 0.0352. The following row mirrors this with a negative sign from f = 0.75 on.
                const float g = (0.25f - f) * 2.0f;
                shift = 0.3f * g * g - 0.2f * g * g * g;
            } else if (item->index == a + 1 && f > 0.75f) {
                const float g = (f - 0.75f) * 2.0f;
                shift = -(0.3f * g * g - 0.2f * g * g * g);
            }
        }
        item->shift.assign(shift);
    }
}

void TarnInstanceList::cancelInstanceActions(int32_t kind) {
    // Kind 2 is passed on as it is; other kinds are sent as 3 and leave the strips where they are.
    const int32_t sent = kind == 2 ? 2 : 3;
    for (Item* item : items)
        for (GenericPluginInstanceInterfaceProxy* proxy : item->proxies) proxy->cancelAction(sent);
    if (kind != 2) return;
    // The maximized row keeps its strip position. setMaximizedItem calls this before it clears the
    // row's flag, so the row being restored is still spared here.
    for (Item* item : items)
        if (item->hasProxies() && !item->maximized) item->scrollStripTo(0, true);
}

// ---------------------------------------------------------------- filter

void TarnInstanceList::setFilterText(const std::string& text) {
    if (text == filterText) return;
    filterText = text;
    // Bit 1 stands for the text filter and bit 2 for showing pinned rows alone; they are
    // independent, so changing the text leaves bit 2 untouched.
    filterFlags = text.empty() ? (filterFlags & ~1) : (filterFlags | 1);
    applyFilter();
}

void TarnInstanceList::applyFilter() {
    std::vector<StringSearch> words;
    // Runs of spaces give empty pieces, which are dropped. A text of nothing but spaces therefore
    // sets bit 1 yet hides no row.
    if (filterFlags & 1)
        for (const std::string& w : splitString(navigationUpper(filterText), ' '))
            if (!w.empty()) words.emplace_back(w);
    bool changed = false, maximizedHidden = false;
    // Must be found before the loop below changes the hidden states: it is the first row that was
    // on show under the old filter.
    int32_t firstShown = -1;
    for (Item* item : items)
        if (item->visible.get() && !item->hiddenByFilter.get()) {
            firstShown = item->index;
            break;
        }
    for (Item* item : items) {
        bool hidden = (filterFlags & 2) && !isPinned(item);
        if (!hidden && !words.empty()) {
            const std::string name = navigationUpper(item->labelText());
            // A row stays if its name contains all the words, in any order: "syn ld" keeps "LD
            // Synth".
            hidden = std::any_of(words.begin(), words.end(), [&](const StringSearch& s) { return s.find(name) < 0; });
        }
        if (item->hiddenByFilter.get() == hidden) continue;
        item->hiddenByFilter.assign(hidden);
        changed = true;
        if (hidden && item->index == maximizedItemIndex) maximizedHidden = true;
    }
    if (!changed) return;
    // The previously first row is handed over when both filters are off, that is, when rows come
    // back; while either is active the animation gets -1.
    startItemHeightAnimation(FilterReason, (filterFlags & 3) ? -1 : firstShown);
    refreshMinimapItems();
    if (!maximizedHidden) return;
    // The hidden row gives its maximized state up once it has gone.
    const int32_t row = maximizedItemIndex;
    const auto unmaximize = [this, row](void*) {
        // By the time the animation ends another row may have been maximized, or this one
        // restored; then there is nothing left to do.
        if (maximizedItemIndex != row) return;
        Item* item = items[size_t(row)];
        item->maximized = false;
        gui::animateIntProperty(animator, &item->maximizedAmount, 0, item, 0, gui::MotionLinear, 1);
        // Set directly rather than through setMaximizedItem, which would start a second height
        // animation.
        maximizedItemIndex = -1;
    };
    if (itemHeightAnimation)
        itemHeightAnimation->Animation::finished.addHandler(new NotifyEvent::HandlerImplFunc(unmaximize));
    else
        unmaximize(nullptr);
}

// ---------------------------------------------------------------- drops

void TarnInstanceList::dropFile(gui::Point p, const std::string& path) {
    // An open panel takes the drop wherever the pointer is, before any row is considered.
    if (interfaceHost && interfaceHost->panelRequester) {
        interfaceHost->panelRequester->fileDropped(p, path.c_str());
        return;
    }
    for (Item* item : items) {
        if (!item->visible.get() || item->hiddenByFilter.get()) continue;
        // The point is in root coordinates, so row and box rectangles are moved by their root
        // offsets before the test.
        const gui::Point at = item->rootOffset();
        if (!item->local().translated(at).contains(p)) continue;
        for (GenericPluginInstanceInterfaceProxy* proxy : item->proxies) {
            gui::Control* box = proxy->currentParentControl();
            if (!box) continue;
            if (box->local().translated(box->rootOffset()).contains(p)) {
                if (proxy->hosted) proxy->hosted->fileDropped(p, path.c_str());
                return;
            }
        }
        // The first row under the point ends the search, so a drop on a row but beside its boxes
        // is ignored.
        return;
    }
}

// ---------------------------------------------------------------- scrolling

void TarnInstanceList::scrollPositionChanged(void*) {
    const float offset = scrollArea->verticalOffset.get();
    if (!applyingHeights && !heightAnimationScrolling) lastScrollOffset = offset;
    if (activeItemIndex >= 0 && size_t(activeItemIndex) < items.size()) {
        Item* active = items[size_t(activeItemIndex)];
        const float top = active->top.get() - offset, bottom = top + active->height.get();
        // A row that has scrolled out entirely is no longer active. With an offset of 300, a row
        // at 180 with height 120 ends exactly at the top edge and counts as out.
        if (bottom <= 0.0f || top >= scrollArea->height.get()) activeItemIndex = -1;
    }
    // With heights at rest and no maximized row, any scrolling ends the active state and sends the
    // row's strip back to its start.
    if (!itemHeightAnimation && maximizedItemIndex < 0 && activeItemIndex >= 0) {
        Item* active = items[size_t(activeItemIndex)];
        if (active->hasProxies()) active->scrollStripTo(0, true);
        activeItemIndex = -1;
    }
    updateVisibleItems();
    updateFadeEdges();
}

void TarnInstanceList::updateVisibleItems() {
    if (!itemColumn) return;
    const float offset = scrollArea->verticalOffset.get();
    const float viewHeight = height.get();
    // If there are rows but none lies in the band, the first index stays above the last, which
    // marks an empty range.
    firstVisibleItem = int32_t(items.size());
    lastVisibleItem = 0;
    UpdatedObject::UpdateLock lock(itemColumn);
    // Positions are summed from the heights here instead of being read from the rows' own top
    // values.
    float y = 0.0f;
    for (Item* item : items) {
        const bool shown = item->visible.get() && !item->hiddenByFilter.get();
        const float h = shown ? item->height.get() : 0.0f;
        // A row must reach at least 20 below the top edge to count: one ending at offset + 19 does
        // not. The lower limit uses the height of the whole list, which includes the toolbar and
        // so lies beyond the scroll area.
        const bool inBand = shown && y + h >= offset + 20.0f && y < offset + viewHeight;
        if (inBand) {
            firstVisibleItem = std::min(firstVisibleItem, item->index);
            lastVisibleItem = std::max(lastVisibleItem, item->index);
        }
        y += h;
        // The expanded row stays visible even when scrolled out of the band, but it does not widen
        // the first and last indices.
        item->setVisibleInList(inBand || item->index == expandedItemIndex);
    }
}

void TarnInstanceList::updateFadeEdges() {
    if (!edgeFade) return;
    const float offset = scrollArea->verticalOffset.get();
    edgeFade->setEdgeVisible(gui::FadeOverlay::TopEdge, offset > 0.0f, true);
    edgeFade->setEdgeVisible(gui::FadeOverlay::BottomEdge, itemColumn->height.get() > offset + scrollArea->height.get(),
                             true);
}

// ---------------------------------------------------------------- layout

void TarnInstanceList::resized() {
    updateMinimapVisibility(minimap && minimap->shown.state, false);
    const float w = width.get(), h = height.get();
    if (scrollArea) scrollArea->setSize(w, std::max(h - kToolbarHeight, 0.0f));
    if (toolbar) {
        gui::RootControl* r = userInterface->rootControl();
        const int32_t rootWidth = r ? int32_t(std::lround(r->width.get())) : int32_t(std::lround(w));
        // Centres an 850 wide block in the root control and starts 320 into it: a root width of
        // 1250 gives 200 + 320 = 520. The width below is clamped, so a narrow list gives an empty
        // toolbar rather than a negative one.
        const float left = float((rootWidth - 850) / 2 + 320);
        toolbar->setBounds(left, 0.0f, std::max(w - 3.0f - left, 0.0f), kToolbarHeight);
    }
    if (itemColumn) setMinimapAllowance(minimapAllowance);
    // The maximum row height follows the list height, so a resize recomputes the rows and brings a
    // running height animation to its end.
    if (!items.empty()) applyItemHeights();
    placeSizeButton();
}

// ---------------------------------------------------------------- expanded interface

bool TarnInstanceList::findShownInterface(IGenericPluginInstanceInterface* shown, int32_t& row, int32_t& box) {
    // On failure row and box are left unchanged; a null interface matches nothing, not even a
    // proxy without a hosted one.
    for (Item* item : items)
        for (size_t k = 0; k < item->proxies.size(); ++k)
            if (shown && item->proxies[k]->hosted == shown) {
                row = item->index;
                box = int32_t(k);
                return true;
            }
    return false;
}

int32_t TarnInstanceList::proposedReferenceInstance(int32_t row) {
    if (pinOrder.empty() || row < 0 || size_t(row) >= items.size()) return -1;
    const Item* expanded = items[size_t(row)];
    const auto holds = [](const Item* item, int32_t number) {
        return std::any_of(item->instances.begin(), item->instances.end(),
                           [number](IGenericPluginInstance* i) { return i->instanceNumber() == number; });
    };
    // The latest pin is preferred, and the one before it if the expanded row holds the latest:
    // with pins 3, 7 and 7 in the expanded row, 3 is used.
    int32_t pin = pinOrder.back();
    if (holds(expanded, pin)) {
        if (pinOrder.size() < 2) return -1;
        pin = pinOrder[pinOrder.size() - 2];
    }
    IGenericPluginInstance* self = showingInstance();
    const uint32_t type = self ? self->pluginTypeId() : 0;
    for (const Item* item : items) {
        if (item == expanded || !holds(item, pin)) continue;
        for (IGenericPluginInstance* i : item->instances)
            if (i->pluginTypeId() == type) return i->instanceNumber();
        // The row holding the pin has no instance of the shown type; other rows are not tried.
        return -1;
    }
    return -1;
}

void TarnInstanceList::interfaceExpandRequested(void*) {
    int32_t row = -1, box = -1;
    const bool found = interfaceHost && findShownInterface(interfaceHost->panelRequester, row, box);
    if (found) {
        expandedItemIndex = row;
        // The expanded index is set first, then the strip is scrolled to the box that asked,
        // before the heights start to move.
        items[size_t(row)]->scrollStripTo(box, true);
    }
    // Room for the expanded interface; the animation also picks the
    // direction the interface opens in.
    startItemHeightAnimation(ExpandReason, expandedItemIndex);
    updateMinimapVisibility(minimap && minimap->shown.state, true);
    if (found && !pinnedIds.empty())
        items[size_t(row)]->proxies[size_t(box)]->referenceInstance.assign(proposedReferenceInstance(row));
}

void TarnInstanceList::interfaceExpandEnded(void*) {
    const int32_t row = expandedItemIndex;
    // Cleared before the attachment and heights are refreshed, so that the row no longer counts as
    // expanded; the saved index still tells the animation which row to shrink.
    expandedItemIndex = -1;
    if (row >= 0 && size_t(row) < items.size()) items[size_t(row)]->refreshAttachment();
    startItemHeightAnimation(ExpandReason, row);
    updateMinimapVisibility(minimap && minimap->shown.state, true);
}
