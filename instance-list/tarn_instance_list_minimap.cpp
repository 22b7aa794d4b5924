// The minimap beside the rows and its toggle.
#include "instance-list/tarn_instance_list_minimap.h"

#include <algorithm>
#include <cmath>

#include "base/updated_object.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/toggle_button.h"
#include "instance-list/tarn_instance_list_item.h"
#include "instance-list/tarn_instance_list_item_height.h"
#include "plugin-ui/control_builder.h"

namespace {

// Holds only until setMinimapAllowance first places the minimap from the list's right edge.
constexpr float kMinimapLeft = 10.0f;
constexpr float kMinimapWidth = 120.0f;
// Room below the minimap: the list's bottom edge and size button.
constexpr float kMinimapBottomRoom = 70.0f;
// Kept free between the rows and the minimap.
constexpr float kMinimapGap = 10.0f;
constexpr int32_t kMinimapDisabledOpacity = 90;
constexpr float kMinimapEdgeSlack = 0.01f;

// The minimap's width as placed, without the float noise that placing it at
// fractional positions leaves in it.
float minimapPlacedWidth(const gui::Control* minimap) { return std::round(minimap->width.get() * 64.0f) / 64.0f; }

// The minimap draws the fades itself, under the view rectangle; the overlay
// only keeps their state and asks for repaints while they animate.
class MinimapEdgeFade : public gui::FadeOverlay {
public:
    using gui::FadeOverlay::FadeOverlay;
    void paint(gui::Canvas*) override {}
};

// The row's name as its label shows it.
const std::string& minimapRowName(const TarnInstanceList::Item* item) {
    // Static, because a reference to it is returned for rows without a label or text.
    static const std::string none;
    gui::Text* t = item->label ? item->label->text(0) : nullptr;
    return t ? t->text.get() : none;
}

} // namespace

// ---------------------------------------------------------------- Minimap

TarnInstanceList::Minimap::Minimap(TarnInstanceList* owner)
    : gui::AnimatedControl(owner->userInterface, owner->animator), list(owner) {
    opacity.assign(0);
    gui::DeviceBacking* backing = &userInterface->deviceBacking;
    strip = new gui::Bitmap(backing);
    viewBackground = new gui::Bitmap(backing);
    pinImage = new gui::Bitmap(backing);
    // Without a text object render() still draws the colour bars, but neither names nor pins.
    if (userInterface->platformDelegate) text = userInterface->platformDelegate->createText();
    if (text) {
        text->color.assign(gui::Color(255, 255, 255, 255));
        text->lineStyle.assign(gui::Text::Ellipsis);
    }

    // Two switches drive the alphas: hover moves hoverAlpha between its two values, shown moves
    // the control's opacity between 0 and 255. Both are switched by state, and updateView() also
    // reads shown.state to detect a change.
    hover.animator = animator;
    hover.control = this;
    hover.offValue = kHoverOffAlpha;
    hover.onValue = kHoverOnAlpha;
    hover.target = &hoverAlpha;
    shown.animator = animator;
    shown.control = this;
    shown.offValue = 0;
    shown.onValue = 255;
    shown.target = &opacity;

    fade = new MinimapEdgeFade(userInterface, animator);
    fade->color.assign(owner->backgroundColor.get());
    fade->anchors.assign(AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    fade->hitThreshold.assign(256);
    // The overlay paints nothing itself, so a step of its animation has to repaint the minimap.
    fade->changed.setHandler(NotifyEvent::handlerFor([this](void*) { invalidate(); }));
    fade->parent.set(this);
}

TarnInstanceList::Minimap::~Minimap() {
    if (animator) {
        // Both targets are members of this object, so their animations must end before it goes;
        // clearing the animators then keeps a later switch from starting a new one.
        animator->stopTarget(&hoverAlpha);
        animator->stopTarget(&opacity);
    }
    hover.animator = nullptr;
    shown.animator = nullptr;
    delete text;
    delete strip;
    delete viewBackground;
    delete pinImage;
}

// Copies the shown rows into entries, in list order, and marks the strip for redrawing only when
// something drawn differs: number, colour, pin or name. Entry k is the k-th shown row, not row k
// of the list, and itemIndex leads back to the list.
void TarnInstanceList::Minimap::setItems(const std::vector<Item*>& items, int32_t count) {
    // Entries and their names are reused, so that a layout that changes
    // nothing drawn allocates nothing and keeps the strip.
    bool changed = false;
    bool colours = false;
    size_t n = 0;
    // A negative count gives no rows, and one beyond the vector is cut to its size.
    const size_t limit = std::min(items.size(), size_t(std::max(count, 0)));
    for (size_t i = 0; i < limit; ++i) {
        const Item* item = items[i];
        // Cleared rows kept for reuse and the hint row show nothing.
        if (!item->visible.get() || item->hiddenByFilter.get() || item->instances.empty()) continue;
        if (n == entries.size()) {
            entries.emplace_back();
            changed = true;
        }
        Entry& e = entries[n++];
        const uint32_t v = item->trackColor;
        Entry c;
        // Below 0x1000000 no colour is set and the entry keeps its defaults. The top byte only
        // marks that there is one: 0x01FF8000 gives red 255, green 128, blue 0, drawn with alpha
        // 255.
        if (v >= 0x1000000u) {
            c.red = uint8_t(v >> 16);
            c.green = uint8_t(v >> 8);
            c.blue = uint8_t(v);
            c.alpha = 255;
        }
        if (c.red != e.red || c.green != e.green || c.blue != e.blue || c.alpha != e.alpha) {
            e.red = c.red;
            e.green = c.green;
            e.blue = c.blue;
            e.alpha = c.alpha;
            changed = true;
        }
        colours = colours || e.alpha == 255;
        const bool pinned = item->pinned.get();
        if (pinned != e.pinned) {
            e.pinned = pinned;
            changed = true;
        }
        const std::string& name = minimapRowName(item);
        if (name != e.name) {
            e.name.assign(name);
            changed = true;
        }
        // Position and height do not set changed: the strip gives every row the same height, so
        // they matter only to the view rectangle.
        e.itemIndex = int32_t(i);
        e.itemHeight = item->height.get();
        e.itemTop = item->top.get();
    }
    if (n != entries.size()) {
        entries.resize(n);
        changed = true;
    }
    // The column puts rows on whole pixels: each row reaches down to the
    // next shown one (the last to the column's end), so that the view
    // rectangle meets the strip's end exactly at the list's end.
    const float end = list->itemColumn ? list->itemColumn->height.get() : 0.0f;
    for (size_t k = 0; k < n; ++k) {
        const float next = k + 1 < n ? entries[k + 1].itemTop : end;
        // Tops of 0 and 41 make the first entry 41 high even if its row reports 40.5, which leaves
        // no gap for an offset to fall into. If the next top lies above, the row's own height
        // stays.
        if (next >= entries[k].itemTop) entries[k].itemHeight = next - entries[k].itemTop;
    }
    hasColors = colours;
    // Needed even when nothing drawn changed, since the rows may have moved or grown.
    updateView();
    if (changed) {
        rendered = false;
        invalidate();
    }
}

// Maps the list's window onto rows of equal height. Take ten rows 100 high, rowHeight 20, a
// minimap 150 high, offset 350 and window 300. The top falls halfway into row 3, at 60 + 10 = 70;
// the bottom, 650, halfway into row 6, at 130. The strip is 200 high, so it is shifted by 50 * 70
// / (200 - 60) = 25, and the rectangle ends up from 45 to 105.
void TarnInstanceList::Minimap::updateView() {
    const float R = rowHeight.get(), c = viewOffset.get(), a = viewHeight.get();
    const float d = float(entries.size()) * R;
    viewTop = c;
    viewBottom = d;
    bool topFound = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const float t = entries[i].itemTop, h = entries[i].itemHeight;
        const float row = float(i) * R;
        // A row fading in or out by the filter may have no height: it maps
        // to its top, and the rows after it at the same place leave the
        // top there (elsewhere the first and the last row holding the
        // offset map it alike).
        if (!topFound && c >= t && c <= t + h) {
            viewTop = row + (h > 0.0f ? R * (c - t) / h : 0.0f);
            topFound = true;
        } else if (c + a >= t && c + a <= t + h) {
            viewBottom = row + (h > 0.0f ? R * (c + a - t) / h : 0.0f);
            break;
        }
    }
    float g = 0.0f;
    const float span = viewBottom - viewTop;
    // Equal means that the view covers the whole strip, or that there are no entries: no shift is
    // needed and the division below would be by zero. Otherwise the shift grows in proportion to
    // the view's travel, from 0 at the top to the full overhang when the view reaches the strip's
    // end.
    if (d != span) {
        g = std::max(d - height.get(), 0.0f) * viewTop / (d - span);
        viewTop -= g;
        viewBottom -= g;
    }
    contentOffset = g;

    // The minimap is needed only while some part of the strip lies outside the view.
    const bool needed = viewTop > 0.0f || viewBottom < d - g;
    if (needed != shown.state) {
        // Set before the notification, because the handler reads shown.state.
        shown.set(needed);
        visibilityChanged.notify(this);
    }
    if (fade) {
        // Rounding noise of a hundredth of a pixel hides nothing.
        fade->setEdgeVisible(gui::FadeOverlay::TopEdge, g > kMinimapEdgeSlack, true);
        fade->setEdgeVisible(gui::FadeOverlay::BottomEdge, height.get() < d - g - kMinimapEdgeSlack, true);
    }
    invalidate();
}

// Draws all entries at full strength into the strip, independent of the scroll offset. Scrolling
// therefore only repaints pieces of it, and a new drawing is made when rendered has been cleared.
void TarnInstanceList::Minimap::render() {
    rendered = true;
    ++renderCount;
    const float w = width.get(), R = rowHeight.get();
    const float stripHeight = float(entries.size()) * R;
    if (strip->logicalRect().width() != w || strip->logicalRect().height() != stripHeight)
        strip->setLogicalSize(w, stripHeight);
    strip->clear();
    if (entries.empty() || !strip->pixels()) return;
    gui::Canvas* canvas = strip->canvas;
    canvas->clip.assign(strip->logicalRect());

    const float textX = margin.get() + (hasColors ? 2.0f : 0.0f);
    const float pinWidth = pinImage->logicalRect().width(), pinHeight = pinImage->logicalRect().height();
    const float gap = colorGap.get();
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const float top = float(i) * R, centre = (float(i) + 0.5f) * R;
        if (hasColors && e.alpha == 255) {
            const Entry* previous = i > 0 ? &entries[i - 1] : nullptr;
            const bool joins = previous && previous->alpha == 255 && previous->red == e.red &&
                               previous->green == e.green && previous->blue == e.blue;
            // Half the gap is left at each end of a bar, except that a row of the same colour
            // reaches up to the bar above. With rows of 20 and a gap of 2, the first bar spans 1
            // to 19; the second spans 19 to 39 if the colours match, 21 to 39 if not.
            const float s = joins ? -gap / 2.0f : gap / 2.0f;
            canvas->fillRect(gui::Rect(0.0f, top + s, colorStripWidth.get(), top + R - gap / 2.0f),
                             gui::Color(e.red, e.green, e.blue, 255));
        }
        if (!text) continue;
        // The pin's width is reserved before the name is measured, so a long name is shortened
        // rather than drawn under it. The limit stays at least 1 in a very narrow minimap.
        text->maxWidth.assign(std::max(w - textX - margin.get() - (e.pinned ? pinWidth : 0.0f), 1.0f));
        text->text.assign(e.name);
        const float nameWidth = e.name.empty() ? 0.0f : text->width();
        if (e.pinned && pinImage->pixels()) {
            // The pin follows the name at a distance of 2, but is held inside the right margin.
            const float x = std::min(nameWidth + textX + 2.0f, w - margin.get() - pinWidth);
            const float y = centre - pinHeight / 2.0f;
            canvas->drawBitmap(pinImage, gui::Rect(x, y, x + pinWidth, y + pinHeight), gui::Point(0.0f, 0.0f), 255);
        }
        if (!e.name.empty()) canvas->drawText(text, gui::Point(textX, centre - text->height() / 2.0f), 255);
    }
}

// Composes the picture from the one strip: dimmed above and below the view, then the edge fades,
// the view's background, and the strip again inside the view at the hover strength. A point y of
// the minimap shows the strip at y + contentOffset, which is why the source points add it.
void TarnInstanceList::Minimap::paint(gui::Canvas* canvas) {
    if (!rendered) render();
    const float w = width.get(), g = contentOffset;
    const float bottom = strip->logicalRect().height() - g;
    if (strip->pixels()) {
        // Rows outside the list's window, dimmed.
        canvas->drawBitmap(strip, gui::Rect(0.0f, -g, w, viewTop), gui::Point(0.0f, 0.0f), kOutsideAlpha);
        canvas->drawBitmap(strip, gui::Rect(0.0f, viewBottom, w, bottom), gui::Point(0.0f, viewBottom + g),
                           kOutsideAlpha);
    }
    if (fade) fade->drawEdges(canvas, fade->position.get());
    if (viewBackground->pixels() && viewBottom > viewTop)
        canvas->drawStretched(viewBackground, viewBackground->logicalRect(), gui::Rect(0.0f, viewTop, w, viewBottom),
                              255, 0.0f);
    if (strip->pixels())
        canvas->drawBitmap(strip, gui::Rect(0.0f, viewTop, w, viewBottom), gui::Point(0.0f, viewTop + g), hoverAlpha);
}

// The press decides what the gesture is. Outside the view rectangle it is a click, carried out on
// release; inside, it starts a drag from the current offset.
void TarnInstanceList::Minimap::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    gui::AnimatedControl::mouseDown(button, p, flags);
    pressPoint = p;
    if (p.y < viewTop || p.y > viewBottom) {
        dragMode = DragClick;
        return;
    }
    dragMode = DragView;
    pressOffset = viewOffset.get();
    // A drag takes over from a running scroll animation.
    if (animator && list->scrollArea) animator->stopTarget(&list->scrollArea->verticalOffset);
}

void TarnInstanceList::Minimap::mouseMoved(gui::Point p, int32_t flags) {
    gui::AnimatedControl::mouseMoved(p, flags);
    if (dragMode != DragView || !list->scrollArea || !list->itemColumn) return;
    // The visible length of the strip stands for the whole column. With 1000 of content over 150
    // of minimap, moving 15 down scrolls by 100.
    const float f = std::min(float(entries.size()) * rowHeight.get() - contentOffset, height.get());
    // Also refuses an empty minimap, where the division below would be by zero.
    if (!(f > 0.0f)) return;
    const float content = list->itemColumn->height.get();
    LimitedProperty<float>& offset = list->scrollArea->verticalOffset;
    // Measured from the press rather than from the last event, so that dragging past an end and
    // back returns to the same place under the pointer.
    offset.assign(std::clamp(pressOffset + (p.y - pressPoint.y) * content / f, offset.minimum, offset.maximum));
}

void TarnInstanceList::Minimap::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    gui::AnimatedControl::mouseUp(button, p, flags);
    const int32_t mode = dragMode;
    // Reset before the click is handled, whichever way the function returns.
    dragMode = DragNone;
    if (mode != DragClick) return;
    // Uses the press point, not the release point. A press at 110 with a shift of 25 and rows of
    // 20 gives floor(135 / 20) = 6.
    const int32_t k = int32_t(std::floor((pressPoint.y + contentOffset) / rowHeight.get()));
    if (k < 0 || size_t(k) >= entries.size()) {
        // A click beyond the last entry resets the maximized row instead of scrolling.
        list->setMaximizedItem(-1);
        return;
    }
    const int32_t index = entries[size_t(k)].itemIndex;
    ListScrollArea* area = list->scrollArea;
    // The index dates from the last setItems(), so it is checked against the rows the list has
    // now.
    if (!area || index < 0 || size_t(index) >= list->items.size()) return;
    // Inside the list's edge fades, so that the row is not shown faded.
    const float inset = list->edgeFade ? list->edgeFade->fadeSize.get() : 0.0f;
    gui::Rect r(0.0f, inset, area->width.get(), area->height.get() - inset);
    // An area too low to hold both insets falls back to a default rectangle.
    if (r.isEmpty()) r = gui::Rect();
    area->scrollToRect(list->items[size_t(index)], r, true);
}

bool TarnInstanceList::Minimap::scroll(int32_t phase, gui::Point, int32_t, gui::Point, gui::Point scrollDelta) {
    if (phase != 1 || !list->scrollArea) return false;
    LimitedProperty<float>& offset = list->scrollArea->verticalOffset;
    // A running scroll animation would overwrite the offset on its next step.
    if (animator) animator->stopTarget(&offset);
    offset.assign(std::clamp(offset.get() - scrollDelta.y, offset.minimum, offset.maximum));
    return true;
}

void TarnInstanceList::Minimap::mouseEntered() {
    gui::AnimatedControl::mouseEntered();
    hover.set(true);
}

void TarnInstanceList::Minimap::mouseExited() {
    gui::AnimatedControl::mouseExited();
    hover.set(false);
}

void TarnInstanceList::Minimap::propertyChanged(AbstractProperty* property) {
    // These four are drawn into the strip, so it must be made anew; of them only the row height
    // also moves the view. Offset and height of the view leave the strip as it is.
    if (property == &rowHeight || property == &margin || property == &colorGap || property == &colorStripWidth) {
        rendered = false;
        if (property == &rowHeight) updateView();
        invalidate();
    } else if (property == &viewOffset || property == &viewHeight) {
        updateView();
    }
    gui::AnimatedControl::propertyChanged(property);
}

void TarnInstanceList::Minimap::resized() {
    gui::AnimatedControl::resized();
    // The strip's height comes from the entries, so only a new width makes it stale. The minimap's
    // height still changes the shift and the fades.
    if (strip->logicalRect().width() != width.get()) rendered = false;
    updateView();
}

void TarnInstanceList::Minimap::backingScaleChanged() {
    gui::AnimatedControl::backingScaleChanged();
    rendered = false;
    invalidate();
}

// ---------------------------------------------------------------- toggle animation

TarnInstanceList::MinimapToggleAnimation::MinimapToggleAnimation(TarnInstanceList* owner, bool hide)
    : gui::Animation(owner->animator, owner->minimap, &owner->minimapToggleAnimation),
      list(owner),
      hiding(hide ? 1 : 0) {
    motion.assign(gui::MotionSmooth);
    duration.assign(kDurationMs);
}

// Moves the room beside the rows and the scroll bar's opacity in opposite directions. With a width
// of 120 the full room is 130: a quarter of the way into hiding, 97.5 is left and the bar has
// opacity 63.
void TarnInstanceList::MinimapToggleAnimation::apply(float x) {
    if (!list->minimap) return;
    const float c = minimapPlacedWidth(list->minimap) + kMinimapGap;
    list->setMinimapAllowance(hiding ? (1.0f - x) * c : x * c);
    if (gui::Control* bar = list->scrollArea ? list->scrollArea->scrollBar(gui::ScrollArea::Vertical) : nullptr)
        bar->opacity.assign(hiding ? int32_t(x * 255.0f) : int32_t(255.0f - x * 255.0f));
}

void TarnInstanceList::MinimapToggleAnimation::finished() {
    // The list may already have let go of this animation or hold a newer one, which must stay.
    if (list->minimapToggleAnimation == this) list->minimapToggleAnimation = nullptr;
    delete this;
}

// ---------------------------------------------------------------- the list's side

void TarnInstanceList::setMinimapAllowance(float x) {
    minimapAllowance = x;
    UpdatedObject::UpdateLock lock(itemColumn);
    const float w = width.get();
    // Placed in full: the list is sized only after it was built, which
    // anchoring alone would not follow.
    if (minimap)
        minimap->setBounds(w - x, kToolbarHeight, minimapPlacedWidth(minimap),
                           std::max(height.get() - kMinimapBottomRoom, 0.0f));
    itemWidth = std::max(w - x - kMinimapGap, 0.0f);
    itemColumn->setSize(w, itemColumn->height.get());
    for (Item* item : items) item->setSize(itemWidth, item->height.get());
    // The rows' new width applies at once, with the label widths and
    // heights that go with it.
    if (!items.empty() && !itemHeightAnimation)
        ItemHeightAnimation::applyAtOnce(this, ZoomLevelReason, activeItemIndex);
}

void TarnInstanceList::createMinimap() {
    minimap = new Minimap(this);
    minimap->setBounds(kMinimapLeft, kToolbarHeight, kMinimapWidth, std::max(height.get() - kMinimapBottomRoom, 0.0f));
    minimap->anchors.assign(AnchorTop | AnchorRight | AnchorBottom);
    minimap->viewBackground->loadResource("MinimapViewBackground.png");
    minimap->pinImage->loadResource("IconPinMini.png");
    minimap->parent.set(this);
    // Above the rows and their edge fades, below the toolbar.
    if (edgeFade) setChildIndex(minimap, indexOfChild(edgeFade) + 1);

    // The toggle is of use only while the rows do not fit.
    if (minimapToggle) {
        // Disabled until the minimap reports through visibilityChanged that it is needed.
        setControlEnabled(minimapToggle, false, kMinimapDisabledOpacity);
        minimapToggle->valueChanged.addHandler(
            NotifyEvent::handlerFor([this](void*) { updateMinimapVisibility(minimap && minimap->shown.state, true); }));
    }
    minimap->visibilityChanged.setHandler(NotifyEvent::handlerFor([this](void*) {
        const bool needed = minimap->shown.state;
        setControlEnabled(minimapToggle, needed, kMinimapDisabledOpacity);
        // During a zoom or a rebuild only the toggle follows; the layout is left alone.
        if (!zoomAnimation && !rebuilding) updateMinimapVisibility(needed, true);
    }));
    if (scrollArea) {
        // The handlers below report only later changes, so the present values are copied first.
        minimap->viewHeight.assign(scrollArea->height.get());
        minimap->viewOffset.assign(scrollArea->verticalOffset.get());
        scrollArea->resizedEvent.addHandler(NotifyEvent::handlerFor([this](void*) {
            // The area can still send events while the list is being taken down.
            if (!destroying && minimap) minimap->viewHeight.assign(scrollArea->height.get());
        }));
        scrollArea->scrolled.addHandler(NotifyEvent::handlerFor([this](void*) {
            if (!destroying && minimap) minimap->viewOffset.assign(scrollArea->verticalOffset.get());
        }));
    }
    if (itemColumn) itemColumn->laidOut.addHandler(NotifyEvent::handlerFor([this](void*) { refreshMinimapItems(); }));
}

// Shows the minimap only if the toggle is on, the caller wants it and no row is expanded. Room for
// it and the scroll bar's opacity change together, animated or at once.
void TarnInstanceList::updateMinimapVisibility(bool wanted, bool animated) {
    if (!minimap) return;
    const bool show = minimapToggle && minimapToggle->on.get() && wanted && expandedItemIndex == -1;
    if (MinimapToggleAnimation* running = minimapToggleAnimation) {
        // An animation already heading for the wanted state is left to finish.
        if ((running->hiding == 0) == show) return;
        // The other way: its end state first, then the new one from there.
        running->apply(1.0f);
        animator->stopAnimation(running);
        minimapToggleAnimation = nullptr;
    }
    gui::Control* bar = scrollArea ? scrollArea->scrollBar(gui::ScrollArea::Vertical) : nullptr;
    const float allowance = show ? minimapPlacedWidth(minimap) + kMinimapGap : 0.0f;
    const int32_t barOpacity = show ? 0 : 255;
    if (animated && animator) {
        // A minimap hidden at once earlier comes back visible.
        if (show && minimap->shown.state && minimap->opacity.get() != 255)
            gui::fadeControl(animator, minimap, 255, MinimapToggleAnimation::kDurationMs);
        // Nothing is left to move, so no animation is started.
        if (minimapAllowance == allowance && (!bar || bar->opacity.get() == barOpacity)) return;
        minimapToggleAnimation = new MinimapToggleAnimation(this, !show);
        return;
    }
    // A fade still running would otherwise replace the opacity assigned next.
    if (animator) animator->stopTarget(&minimap->opacity);
    minimap->opacity.assign(show ? 255 : 0);
    setMinimapAllowance(allowance);
    // The minimap stands in for the scroll bar.
    if (bar) bar->opacity.assign(barOpacity);
}

void TarnInstanceList::refreshMinimapItems() {
    // Row positions during the zoom are passing ones, so the entries keep their last state until a
    // later layout.
    if (!minimap || destroying || zoomAnimation) return;
    minimap->setItems(items, instanceCount);
}
