/*
 * Arranges child controls in a row or column and animates single items in and out. Child notices,
 * property changes and the bar's own resizes end in requestLayout, which marks the bar, and update
 * then runs layoutItems once for the mark. That layout measures the items, stretches the flexible
 * ones, then positions them, while a depth counter keeps the notices raised by its own moves from
 * asking for another layout. A BarAnimation only changes the length of its item; the bar follows
 * through the ordinary size notices.
 */
#include "gui/widgets/control_bar.h"

#include <algorithm>
#include <cmath>

#include "gui/device_backing.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

// Lengths below this take no part in a layout.
constexpr float kNoLength = 0.01f;

// Alignment is the horizontal setting and layout the vertical one, so which of them runs along the
// bar depends on the orientation. The layout treats 1 as centred, 2 as the far end and other
// values as the start.
int32_t mainAlignmentOf(const ControlBar& bar) {
    return bar.orientation.value == Orientation::Horizontal ? int32_t(bar.alignment.value) : int32_t(bar.layout.value);
}

int32_t crossAlignmentOf(const ControlBar& bar) {
    return bar.orientation.value == Orientation::Horizontal ? int32_t(bar.layout.value) : int32_t(bar.alignment.value);
}

} // namespace

void FlexibleControl::resized() {
    Control::resized();
    Control* p = currentParentControl();
    // A parent being deleted is left alone, and the base length keeps its last value.
    if (p && p->isDeleting()) return;
    auto* bar = dynamic_cast<ControlBar*>(p);
    const bool vertical = bar && bar->orientation.value == Orientation::Vertical;
    baseLength.assign(vertical ? local().height() : local().width());
}

ControlBar::ControlBar(UserInterface* ui, Animator* a)
    : AnimatedControl(ui, a),
      alignment(this, AlignCentre),
      fitToContent(this, false),
      layout(this, Layout::Centre),
      margin(this, 0.0f),
      maximumSpacing(this, 0.0f),
      minimumHeight(this, 0.0f),
      minimumWidth(this, 0.0f),
      orientation(this, Orientation::Horizontal),
      spacing(this, 0.0f) {
    gestureFlags.assign(2);
}

ControlBar::~ControlBar() {
    // Never lowered again, so the removals below cannot request a layout of a bar that is going
    // away.
    ++depth;
    // The items' own animations would outlive them.
    if (animator)
        for (Control* child : childList()) animator->stopTarget(child);
    deleteChildren();
}

float ControlBar::mainLength(const Control* c) const {
    return orientation.value == Orientation::Horizontal ? c->local().width() : c->local().height();
}

float ControlBar::crossLength(const Control* c) const {
    return orientation.value == Orientation::Horizontal ? c->local().height() : c->local().width();
}

void ControlBar::setMainLength(Control* c, float length) {
    if (orientation.value == Orientation::Horizontal)
        c->setSize(length, c->local().height());
    else
        c->setSize(c->local().width(), length);
}

void ControlBar::propertyChanged(AbstractProperty* p) {
    if (p == &alignment || p == &fitToContent || p == &spacing || p == &margin || p == &minimumHeight ||
        p == &minimumWidth || p == &maximumSpacing)
        requestLayout();
    else
        Control::propertyChanged(p);
}

void ControlBar::childChanged(Control* child, int32_t kind) {
    if (kind == OpaqueAreaChanged) updateOpaqueArea();
    // A removed item must not be driven by an animation any more.
    if (kind == ChildRemoved && child && animator) animator->stopTarget(child);
    // Sizing and placing items raises these same notices; without the depth test each layout would
    // request the next.
    if (depth == 0 &&
        (kind == ChildAdded || kind == ChildRemoved || kind == VisibilityChanged || kind == BoundsChanged))
        requestLayout();
}

void ControlBar::resized() {
    resizedEvent.notify(this);
    // A bar that fits its content sets its own size at the end of a layout, so its length is a
    // result there and not an input.
    if (!fitToContent.value) requestLayout();
}

void ControlBar::requestLayout() {
    // Set before the request, because the update may run at once and looks at this flag.
    needsLayout = true;
    requestUpdate();
}

void ControlBar::update() {
    // Nothing is laid out while the window's interface is torn down: the
    // controls it would move may already have lost their bitmaps.
    if (userInterface && userInterface->destroying) needsLayout = false;
    if (needsLayout) {
        if (depth == 0) layoutItems();
        // Cleared after the layout, which absorbs requests raised during it, but before the
        // listeners run, so a layout that one of them requests is kept.
        needsLayout = false;
        laidOut.notify(this);
    }
    flushUpdate();
}

// L is the length to fill, sMain the length used including both margins, and sCross the largest
// size across the bar. Each item's stretch gathers in its extra field, and no control is touched
// until the placing loop.
void ControlBar::layoutItems() {
    const bool horizontal = orientation.value == Orientation::Horizontal;
    const bool fit = fitToContent.value;
    const float minimum = horizontal ? minimumWidth.value : minimumHeight.value;
    const int32_t mainAlign = mainAlignmentOf(*this);
    const int32_t crossAlign = crossAlignmentOf(*this);
    const float gapSpacing = spacing.value;
    float L = fit ? minimum : mainLength(this);

    float sMain = 2.0f * margin.value, sCross = 0.0f;
    float pMain = margin.value, pCross = 0.0f;
    const std::vector<Control*>& children = childList();
    items.clear();
    items.resize(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) items[i].control = children[i];

    float gap = gapSpacing;
    // An open case: such a bar measures nothing and places nothing.
    const bool placesNothing = fit && crossAlign == 0 && minimum <= kNoLength;
    if (!placesNothing) {
        int32_t gaps = 0;
        float totalWeight = 0.0f;
        int32_t flexibleCount = 0;
        for (Item& it : items) {
            Control* c = it.control;
            // FlexibleInfo is no base of Control, so this casts sideways: it finds the rules on a
            // class that inherits both and gives null for a fixed item.
            it.info = dynamic_cast<FlexibleInfo*>(c);
            if (!c->visible.value) continue;
            // A flexible item counts even at zero length, since it may still be stretched; a fixed
            // one that short drops out together with its gap.
            if (it.info ? it.info->excluded.value : mainLength(c) < kNoLength) continue;
            it.included = true;
            if (sMain > 2.0f * margin.value) {
                sMain += gapSpacing;
                ++gaps;
            }
            if (it.info) {
                sMain += it.info->baseLength.value;
                it.weight = it.info->weight.value;
                totalWeight += it.weight;
                ++flexibleCount;
            } else {
                sMain += mainLength(c);
            }
            sCross = std::max(sCross, crossLength(c));
        }

        // Every round either moves each item or retires one at a limit, but
        // odd weights (negative ones among positive) could swing the free
        // length back and forth forever: the rounds are capped.
        const float scale = userInterface->deviceBacking.scale();
        const int32_t maxRounds = 2 * flexibleCount + 16;
        for (int32_t round = 0; totalWeight > kNoLength && round < maxRounds; ++round) {
            float freeLength = L - sMain;
            if (std::fabs(freeLength) <= kNoLength) break;
            float w = totalWeight;
            for (Item& it : items) {
                if (!it.included || !it.info || !(it.weight > 0.0f)) continue;
                const float k = it.weight;
                // Dividing what is left by the weight that is left hands the rounding remainder to
                // later items. At scale 1, 100 over three equal weights gives 33, then 67 / 2 cut
                // to 33, then 34.
                const float share = k * freeLength / w;
                const float q = std::trunc(share * scale) / scale;
                freeLength -= q;
                w -= k;
                const float base = it.info->baseLength.value;
                float t = std::max(base + it.extra + q, it.info->minimumLength.value);
                // Applied after the minimum, so a positive maximum wins when the two conflict.
                if (it.info->maximumLength.value > 0.0f) t = std::min(t, it.info->maximumLength.value);
                const float d = t - it.extra - base;
                if (std::fabs(d) > kNoLength) {
                    it.extra += d;
                    sMain += d;
                } else {
                    // An item that cannot move leaves the sharing, and the others take its part in
                    // later rounds. With 100 free, equal weights, zero bases and a maximum of 30
                    // on the first item, round one gives 30 and 50, and the next rounds bring the
                    // second to 70.
                    totalWeight -= k;
                    it.weight = 0.0f;
                }
            }
        }

        if (fit) L = std::max(sMain, L);
        if (maximumSpacing.value > gapSpacing && gaps > 0) {
            // Spare length widens the gaps up to the maximum. With 60 spare, three gaps and
            // spacing 4, each could be 24; a maximum of 20 holds it there and adds 48 to the used
            // length.
            gap = std::min(maximumSpacing.value, (L - sMain) / float(gaps) + gapSpacing);
            sMain += (gap - gapSpacing) * float(gaps);
        }
    }

    if (!(fit && minimum <= kNoLength)) {
        if (mainAlign == 1)
            pMain = (L - sMain) * 0.5f;
        else if (mainAlign == 2)
            pMain = L - sMain;
    }
    if (!fit) {
        const float barCross = crossLength(this);
        if (crossAlign == 1)
            pCross = (barCross - sCross) * 0.5f;
        else if (crossAlign == 2)
            pCross = barCross - sCross;
    }

    ++depth;
    IDeviceBacking& backing = userInterface->deviceBacking;
    for (Item& it : items) {
        if (!it.included) continue;
        Control* c = it.control;
        // Resizing a FlexibleControl records the stretched length as its base. Without the restore
        // below, an item of 50 stretched to 80 would be measured as 80 next time.
        const float savedBase = it.info ? it.info->baseLength.value : 0.0f;
        if (it.info) setMainLength(c, savedBase + it.extra);
        const float cross = crossLength(c);
        float offset = 0.0f;
        if (crossAlign == 1)
            offset = (sCross - cross) * 0.5f;
        else if (crossAlign == 2)
            offset = sCross - cross;
        // Only the position is snapped; pMain keeps its fraction, so rounding does not build up
        // along the bar.
        const float x = backing.snap(horizontal ? pMain : pCross + offset);
        const float y = backing.snap(horizontal ? pCross + offset : pMain);
        c->setPosition(Point(x, y));
        if (it.info) it.info->baseLength.assign(savedBase);
        pMain += mainLength(c) + gap;
        sCross = std::max(sCross, cross);
    }
    if (fit) {
        sMain = L;
        if (horizontal)
            setSize(sMain, sCross);
        else
            setSize(sCross, sMain);
    }
    --depth;
}

void ControlBar::showItem(Control* item, int32_t length) {
    if (animator)
        new BarAnimation(animator, item, BarAnimation::Show, orientation.value, float(length));
    else
        setMainLength(item, float(length));
}

void ControlBar::hideItem(Control* item) {
    // The current length is the starting point. The item stays visible, and a fixed one leaves the
    // layout once its length falls below kNoLength.
    if (animator)
        new BarAnimation(animator, item, BarAnimation::Hide, orientation.value, mainLength(item));
    else
        setMainLength(item, 0.0f);
}

BarAnimation::BarAnimation(Animator* a, Control* i, Kind k, Orientation o, float length)
    : ControlAnimation(a, i), item(i), kind(k), orientation(o), targetLength(length) {
    duration.assign(kDurationMs);
    // Progress stays linear because ease supplies the curve.
    motion.assign(MotionLinear);
}

// Falls quickly, then slowly: at t = 0.5, u is 0.7 and the result about 0.22. The subtracted
// 0.0256 is 0.4 to the fourth, which brings the end to zero.
float BarAnimation::ease(float t) {
    const float u = 1.0f - 0.6f * t;
    return (u * u * u * u - 0.0256f) * 1.0262727f;
}

void BarAnimation::apply(float t) {
    const float g = ease(t);
    // Showing mirrors hiding: halfway through, a target of 200 stands at about 44 when hiding and
    // 156 when showing.
    const float length = kind == Hide ? targetLength * g : targetLength * (1.0f - g);
    if (orientation == Orientation::Horizontal)
        item->setSize(length, item->local().height());
    else
        item->setSize(item->local().width(), length);
}

} // namespace gui
