/*
 * Computes and plays changes of the instance list's row heights, together with label widths,
 * opacity and scroll offset. makePlan measures the list once and records start and target values;
 * applyPlan then blends between them for a progress x from 0 to 1. An animation object applies its
 * plan step by step, while applyAtOnce builds a plan and applies it at x = 1. Plans hold raw row
 * pointers, so the rows must outlive them.
 */
#include "instance-list/tarn_instance_list_item_height.h"

#include <algorithm>
#include <cmath>

#include "base/updated_object.h"
#include "gui/canvas.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/scroll_area.h"
#include "instance-list/tarn_instance_list_item.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"

namespace {

// Differences up to this size count as none, which keeps unchanged rows out of a plan.
constexpr float kHeightTolerance = 0.1f;
constexpr int32_t kHeightZoomMs = 350;
constexpr int32_t kHeightFilterMs = 350;
constexpr int32_t kHeightUnanchoredMs = 450;
constexpr int32_t kHeightAnchoredMs = 300;

// How much a row near the auto-zoomed one grows: s at the row itself, then
// falling off by e per row, nothing from three rows away.
float heightZoomWeight(int32_t autoZoomItem, int32_t t, float s) {
    // With s = 2 the weights are 2 at the row, about 1.37 one row away, 1.14 two away and 1
    // beyond. Without an auto-zoomed row each weight is 1.
    if (autoZoomItem < 0) return 1.0f;
    const int32_t d = std::abs(autoZoomItem - t);
    return d < 3 ? (s - 1.0f) * std::exp(-float(d)) + 1.0f : 1.0f;
}

} // namespace

TarnInstanceList::ItemHeightAnimation::ItemHeightAnimation(TarnInstanceList* l, int32_t why, int32_t focus)
    : gui::Animation(l->animator, l, nullptr), list(l) {
    // The plan comes first because duration and motion are read from it.
    makePlan(list, why, focus, plan);
    duration.assign(plan.duration);
    motion.assign(plan.motion);
    Animation::finished.setHandler(new NotifyEvent::HandlerImplFunc([this](void*) { finished(); }));
}

void TarnInstanceList::ItemHeightAnimation::makePlan(TarnInstanceList* list, int32_t why, int32_t focus, Plan& p) {
    p.reason = why;
    p.index = focus;
    p.changes.clear();
    p.targetOffset = 0.0f;
    p.startShift = 0.0f;
    p.followScroll = true;
    p.expandDirection = 0;
    const int32_t reason = why;
    int32_t& index = p.index;
    int32_t& autoZoomItem = p.autoZoomItem;
    float& targetOffset = p.targetOffset;
    int32_t& expandDirection = p.expandDirection;
    std::vector<ItemChange>& changes = p.changes;
    gui::ScrollArea* area = list->scrollArea;
    const float position = list->autoZoomPosition;
    autoZoomItem = position < 0.0f ? -1 : int32_t(position);
    const float n = list->itemHeight();
    const float big = list->maximumItemHeight();
    const float lw = list->labelColumnWidth();
    // A tenth of the list's width, held between 100 and 150: a 1200 wide list gives 120.
    const float lwMin = std::clamp(list->width.get() * 0.1f, 100.0f, 150.0f);
    const float s = list->zoomScale();
    const float S = area->height.get();
    float o = area->verticalOffset.get();

    // An index out of range or a row that isn't visible counts as no focus. As index refers to
    // p.index, the plan then stores -1 too.
    Item* focused = index >= 0 && size_t(index) < list->items.size() ? list->items[size_t(index)] : nullptr;
    if (focused && !focused->visible.get()) focused = nullptr;
    if (!focused) index = -1;
    float f = S / 2.0f;
    // f is the row's middle measured from the top of the scroll area; without a focused row it is
    // the middle of the view. Adding the scroll offset turns it into the content position used as
    // anchor.
    if (focused) f = focused->rootOffset().y + focused->height.get() / 2.0f - area->rootOffset().y;
    const float anchor = f + o;

    changes.reserve(list->items.size());
    // Target heights are summed in total (rows above the focused one) and sum (all visible rows).
    // h0 is the focused row's middle with the zoom weights divided out, and m is where the anchor
    // lands in the new layout.
    float total = 0.0f, rowHeight = 0.0f, h0 = 0.0f, sum = 0.0f, m = 0.0f;
    float currentTop = 0.0f;
    bool anchorPassed = false;
    for (Item* item : list->items) {
        // Rows without a track take no room in the column.
        if (!item->visible.get()) continue;
        const int32_t t = item->index;
        const float v = heightZoomWeight(autoZoomItem, t, s);
        float b;
        // The filter is tested first, so a filtered row collapses even when it is maximized or
        // expanded.
        if (item->hiddenByFilter.get())
            b = 0.0f;
        else if (t == list->maximizedItemIndex || t == list->expandedItemIndex)
            b = big;
        else
            b = n * v;

        // The label column gives up half the width that larger boxes need.
        float labelTarget = lw;
        if (b > 0.0f && std::fabs(b - n) > kHeightTolerance)
            labelTarget =
                std::max(lw - (item->layoutContainers(b, true) - item->layoutContainers(n, true)) / 2.0f, lwMin);

        const float current = item->height.get();
        if (std::fabs(current - b) > kHeightTolerance ||
            std::fabs(item->labelWidth.get() - labelTarget) > kHeightTolerance)
            changes.push_back({current, item->labelWidth.get(), b, labelTarget, item});

        if (focused) {
            if (t < index) {
                total += b;
                h0 += b / v;
            } else if (t == index) {
                rowHeight = b;
                h0 += b / v / 2.0f;
            }
        }
        sum += b;
        // Rows wholly above the anchor add their full target height, and the row containing it
        // adds a proportional part. With 40 high rows growing to 80 and the anchor at 100, m is 80
        // + 80 + 80 * 20 / 40 = 200. The height test avoids a division by zero.
        if (!anchorPassed) {
            if (currentTop + current <= anchor) {
                m += b;
            } else {
                if (current > 0.0f) m += b * (anchor - currentTop) / current;
                anchorPassed = true;
            }
        }
        currentTop += current;
    }

    int32_t length;
    int32_t curve = gui::MotionEaseOut;
    if (reason == ZoomLevelReason) {
        if (focused) {
            const float half = rowHeight / 2.0f;
            // Keeps the whole row in view: with S = 400 and a 100 high row, a middle at 380 moves
            // to 350 and one at 20 moves to 50. A row taller than the view is aligned to its top.
            f = half <= f ? std::min(f, std::max(S - half, half)) : half;
        }
        targetOffset = std::clamp(m - f, 0.0f, std::max(sum - S, 0.0f));
        curve = gui::MotionSmooth;
        length = kHeightZoomMs;
    } else if (!focused) {
        // Without a focused row, auto-zoom holds the current offset and the other reasons handled
        // here return to the top.
        targetOffset = reason == AutoZoomReason ? o : 0.0f;
        length = reason == FilterReason ? kHeightFilterMs : kHeightUnanchoredMs;
    } else {
        float keep = f;
        if (reason == AutoZoomReason) {
            // Measures from the remembered offset, not the current one, so repeated zooming
            // doesn't accumulate scrolling. If the zoomed rows move the focused middle from 60 to
            // 95, the wanted offset is the remembered one plus 35, before the limits below.
            keep = h0;
            o = list->lastScrollOffset;
        } else if (reason == FilterReason) {
            keep = S / 2.0f;
        } else if (reason == ExpandReason) {
            const float extra = list->interfaceHost ? list->interfaceHost->panelExtent : 0.0f;
            // The panel opens downwards when the rows below the focused one total more than
            // panelExtent, or when the whole content is no taller than the panel and the row
            // together. With an extent of 300, 350 below gives TopToBottom; 250 below in a long
            // list gives BottomToTop.
            if (sum - extra > total + rowHeight || sum <= extra + rowHeight) {
                keep = S / 2.0f - rowHeight;
                expandDirection = int32_t(gui::Direction::TopToBottom);
            } else {
                keep = S / 2.0f + rowHeight;
                expandDirection = int32_t(gui::Direction::BottomToTop);
            }
            if (list->interfaceHost) list->interfaceHost->panelDirection.assign(gui::Direction(expandDirection));
        }
        const float B = S - area->verticalInset.get();
        // The lower limits keep the row's bottom above the inset and the offset non-negative. The
        // outer min wins over them: it stops at the end of the content and never scrolls past the
        // row's top, so a row too tall for the view shows its upper part.
        targetOffset = std::min(std::max({rowHeight + total - B, 0.0f, (rowHeight / 2.0f + total) + o - keep}),
                                std::min(std::max(sum - B, 0.0f), total));
        length = kHeightAnchoredMs;
    }
    p.duration = length;
    p.motion = curve;

    // The motion starts from the view as it is now.
    p.startOffset = area->verticalOffset.get();
    // An index past the last row becomes -1 here, because applyPlan indexes the items with it
    // after checking only for negative values.
    if (autoZoomItem >= 0 && size_t(autoZoomItem) < list->items.size())
        p.startShift = list->items[size_t(autoZoomItem)]->shift.get();
    else
        autoZoomItem = -1;
}

TarnInstanceList::ItemHeightAnimation::~ItemHeightAnimation() = default;

void TarnInstanceList::ItemHeightAnimation::apply(float x) { applyPlan(list, plan, x); }

void TarnInstanceList::ItemHeightAnimation::applyAtOnce(TarnInstanceList* list, int32_t reason, int32_t index) {
    // Reusing one plan per thread keeps the vector's capacity between calls; clearing it
    // afterwards leaves no row pointers behind.
    static thread_local Plan scratch;
    makePlan(list, reason, index, scratch);
    applyPlan(list, scratch, 1.0f);
    scratch.changes.clear();
}

void TarnInstanceList::ItemHeightAnimation::applyPlan(TarnInstanceList* list, Plan& p, float x) {
    const std::vector<ItemChange>& changes = p.changes;
    const int32_t autoZoomItem = p.autoZoomItem;
    {
        UpdatedObject::UpdateLock lock(list->itemColumn);
        for (const ItemChange& c : changes) {
            Item* item = c.item;
            // Rows starting at height 0 fade in, rows going to 0 fade out and the rest stay
            // opaque. At x = 0.25 that gives 63, 191 and 255.
            const int32_t alpha = c.startHeight == 0.0f    ? int32_t(x * 255.0f)
                                  : c.targetHeight != 0.0f ? 255
                                                           : int32_t(255.0f - x * 255.0f);
            item->opacity.assign(alpha);
            item->setSize(item->width.get(), c.startHeight + (c.targetHeight - c.startHeight) * x);
            item->labelWidth.assign(c.startLabelWidth + (c.targetLabelWidth - c.startLabelWidth) * x);
        }
        if (autoZoomItem >= 0) list->items[size_t(autoZoomItem)]->shift.assign((1.0f - x) * p.startShift);
    }
    if (p.followScroll) {
        gui::ScrollArea* area = list->scrollArea;
        // While the pointer zooms rows, the offset the user chose stays the
        // one remembered.
        const bool told = autoZoomItem >= 0;
        if (told) list->heightAnimationScrolling = true;
        area->verticalOffset.assign(p.startOffset + (p.targetOffset - p.startOffset) * x);
        if (told) list->heightAnimationScrolling = false;
    }
    // Runs after both the heights and the offset have been set for this step.
    list->updateVisibleItems();
    list->updateFadeEdges();
}

void TarnInstanceList::ItemHeightAnimation::finished() {
    // The list may already point to a newer animation, which must not be cleared.
    if (list->itemHeightAnimation == this) list->itemHeightAnimation = nullptr;
}

void TarnInstanceList::ItemHeightAnimation::stop() {
    // The end work and the list's end handlers run as on a natural end; then
    // the animator frees it (later when it is the one stepping now).
    Animation::finished.notify(this);
    // Must stay last, since the object may be gone once this returns.
    animator->stopAnimation(this);
}
