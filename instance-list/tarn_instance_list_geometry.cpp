// Geometry of an instance-list row at any height (detail level, content
// rectangle, boxes, label column, strip and controls) and the painting of
// instance boxes and colour dots. All lengths are editor pixels.
#include <algorithm>
#include <cmath>

#include "eq-display/product/tarn_controller.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_strip.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "instance-list/tarn_instance_list_item.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"

namespace {

// Content heights at which a row shows more of each instance.
constexpr float kGeometryDetailThresholds[TarnInstanceList::Item::kDetailThresholdCount] = {80.0f, 110.0f, 150.0f,
                                                                                            200.0f};

// Margin above and below a row's content.
float geometryMargin(float h) { return std::min(0.1f * h, 20.0f); }

// Room kept right of the content: the label column's least width and 80.
float geometryRightRoom(float listWidth) { return std::clamp(0.1f * listWidth, 100.0f, 150.0f) + 80.0f; }

// A list without the auto zoom toggle counts as auto zoom off.
bool geometryAutoZoomOn(TarnInstanceList* list) { return list->autoZoomToggle && list->autoZoomToggle->on.get(); }

} // namespace

// ---------------------------------------------------------------- detail level and content

int32_t TarnInstanceList::Item::detailLevel(float h) {
    // The margins and 4 more pixels come off the row height, the same 4 that layoutContainers
    // leaves out when it fits an interface. A row of 200 has margins of 20, so c is 156.
    const float c = h - 2.0f * geometryMargin(h) - 4.0f;
    int32_t level = 0;
    // Counts the thresholds reached, which gives a level from 0 to 4. The c of 156 passes 80, 110
    // and 150 but not 200: level 3.
    for (float t : kGeometryDetailThresholds)
        if (c >= t) ++level;
    return level;
}

int32_t TarnInstanceList::Item::detailLevel() const { return detailLevel(local().height()); }

// Derives the content height from the row height, then the width from that height, then places the
// width in the row. The result is in row coordinates and moves no control, so it can be asked for
// a height the row does not have.
gui::BasicRect<float> TarnInstanceList::Item::contentRect(float h) {
    const float W = list->local().width();
    const float w = local().width();
    const float hmax = list->maximumItemHeight();
    const float m = geometryMargin(h);
    const float g = geometryRightRoom(W);
    // wmax is the content width at the list's maximum row height. For a list 1200 wide with hmax
    // 300, g is 120 + 80 = 200 and wmax is 1050 - 200 = 850.
    const float wmax = std::min(W, 3.5f * hmax) - g;
    // A fading row lays out for the height it is heading to.
    float x = h;
    if (opacity.get() < 255) x = maximized || list->maximizedItemIndex == index ? hmax : list->itemHeight();
    const float s = std::fabs(shift.get());
    // The shift blends between the plain height and the zoomed one: at shift 0 the factor is 1, at
    // 1 or -1 it is zoomScale(), and with a scale of 2 and a shift of 0.5 it is 1.5. The outer max
    // keeps a tiny row from getting a negative height.
    const float u = std::max(((list->zoomScale() - 1.0f) * s + 1.0f) * (x - 2.0f * m), 0.0f);
    // A straight line through two points: height 60 gives width 320 and height hmax gives wmax.
    // With hmax 300 and wmax 850, a height of 180 gives 530 * 120 / 240 + 320 = 585.
    float cw = (wmax - 320.0f) * (u - 60.0f) / (hmax - 60.0f) + 320.0f;
    // The range from a to wmax is mapped onto a to w - g, so the widest content ends exactly at w
    // - g. With w 800, g 200 and wmax 850, a is 440: a width of 585 becomes about 497 and 850
    // becomes 600.
    const float a = w - g - 160.0f;
    // Widths above A are compressed into the last 160 pixels before w - g;
    // a row wide enough that wmax stays below A needs no compression.
    if (cw > a && wmax > a) cw = (cw - a) * 160.0f / (wmax - a) + a;
    // The inner max keeps the upper bound at 0 or more when the row is narrower than g, because
    // std::clamp needs its bounds in order.
    cw = std::clamp(cw, 0.0f, std::max(w - g, 0.0f));
    gui::BasicRect<float> r;
    if (w > 0.0f) {
        // The unused width is shared out in the ratio H to w - H. With w 1200, H 555 and a content
        // width of 585, 615 pixels are free: about 284 go to the left and 331 to the right. The
        // test on w above keeps the divisions from dividing by zero.
        const float free = w - cw;
        // The split point stays inside the row, so a narrow row keeps
        // left <= right.
        const float H = std::min(0.2f * w + 0.3f * std::min(W, 3.5f * hmax), w);
        r.left = std::max(H / w * free, 10.0f);
        r.right = w - std::max((w - H) / w * free, 0.0f);
    }
    // A zoomed height may exceed the row, so one edge stays fixed: a negative shift holds the
    // bottom margin and lets the content grow upwards, otherwise the top margin holds.
    if (shift.get() < 0.0f) {
        r.top = h - m - u;
        r.bottom = h - m;
    } else {
        r.top = m;
        r.bottom = m + u;
    }
    return r;
}

// Gives a box in row coordinates. Subtracting the two root offsets covers the controls between box
// and row, so the result follows the strip's scroll position. An index without a box gives an
// empty rectangle, as in a detached row.
gui::BasicRect<float> TarnInstanceList::Item::boxRect(int32_t i) {
    if (i < 0 || i >= int32_t(containers.size())) return {};
    InstanceContainer* c = containers[std::size_t(i)];
    return c->local().translated(c->rootOffset() - rootOffset());
}

// ---------------------------------------------------------------- boxes and strip

float TarnInstanceList::Item::layoutContainers(float h, bool measureOnly) {
    // Goes through the instances rather than the boxes, so a detached row can be measured too.
    // With measureOnly set no control is touched and the total width is the sole result.
    const gui::BasicRect<float> r = contentRect(h);
    const float ch = r.height();
    const float gap = 0.8f * geometryMargin(h);
    float total = 0.0f;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        // The 20 pixels are the proxy's left and right content insets, 18 and 2 in
        // attachInstances; they come off before fitting and go back on for the box width.
        float width = r.width() - 20.0f;
        const int32_t asked = int32_t(std::lround(width));
        int32_t fitted = asked;
        instances[i]->fitInterfaceSize(fitted, int32_t(std::lround(ch - 4.0f)));
        // The whole-number width is taken only if the instance changed it. Otherwise the unrounded
        // width stays, so a box fills its content rectangle without losing a fraction of a pixel.
        if (fitted != asked) width = float(fitted);
        const float boxWidth = std::max(width + 20.0f, 0.0f);
        if (!measureOnly && i < containers.size()) {
            containers[i]->setSize(boxWidth, ch);
            if (GenericPluginInstanceInterfaceProxy* p = containers[i]->proxy) p->setBounds(0.0f, 0.0f, boxWidth, ch);
        }
        // The gap counts between boxes, not before the first: three boxes of 300 with a gap of 16
        // total 932. The bar gets the same gap as its spacing, so its width matches its items.
        total += boxWidth + (i > 0 ? gap : 0.0f);
    }
    if (!measureOnly && instanceBar) {
        instanceBar->spacing.assign(gap);
        instanceBar->setTop(r.top);
        instanceBar->setSize(total, ch);
        instanceBar->layoutItems();
    }
    return total;
}

// Sizes the boxes and the bar for the current height. It has to run before layoutControls, which
// reads the bar's width and the box positions.
void TarnInstanceList::Item::layoutStrip() {
    if (!strip || !instanceBar) return;
    // While layingOut is set, the strip's scrolled handler does not take a layout's own scrolling
    // for the user's. The old value is put back at the end, so a nested layout does not clear the
    // flag for the outer one.
    const bool wasLayingOut = layingOut;
    layingOut = true;
    layoutContainers(local().height(), false);
    const float room = std::max(local().width() - labelWidth.get(), 0.0f);
    const float stripWidth = std::min(room, instanceBar->local().width());
    // For a strip 900 wide and a last box of 585, the extra width set below is 315.
    const float last = containers.empty() ? 0.0f : containers.back()->local().width();
    // Room after the last box, so that it can be scrolled to the left edge.
    strip->scrollArea()->extraWidth.assign(containers.empty() ? 0.0f : std::max(stripWidth - last, 0.0f));
    layingOut = wasLayingOut;
}

void TarnInstanceList::Item::layoutControls() {
    if (!strip || !label) return;
    const bool wasLayingOut = layingOut;
    layingOut = true;
    const float h = local().height();
    const float w = local().width();
    const float lw = labelWidth.get();
    strip->setBounds(lw, 0.0f, std::max(std::min(w - lw, instanceBar->local().width()), 0.0f), h);
    const int32_t n = int32_t(containers.size());
    if (n > 0 && currentInstanceIndex >= 0 && currentInstanceIndex < n) {
        const int32_t k = currentInstanceIndex;
        const gui::BasicRect<float> b = boxRect(k);
        // Holds the current box centred where scrollToInstance recorded it, moved along with the
        // label column. A box recorded at 200 to 600 with a column of 100 has its centre at 450
        // once the column is 150.
        const float centre = (currentRect.left + currentRect.right) * 0.5f + (lw - currentLabelWidth);
        float want = centre - b.width() * 0.5f;
        // Room for a scroll button is kept on a side only if another box lies there.
        const float leftLimit = lw + (k > 0 ? kScrollButtonWidth : 0.0f);
        const float rightLimit = w - (k < n - 1 ? kScrollButtonWidth : 0.0f);
        // The left limit is applied last, so a box wider than the space between the limits shows
        // its left part.
        if (want + b.width() > rightLimit) want = rightLimit - b.width();
        if (want < leftLimit) want = leftLimit;
        LimitedProperty<float>& offset = strip->scrollArea()->horizontalOffset;
        // Turns the wanted position into a scroll offset: a box at 250 that should be at 200
        // raises the offset by 50.
        offset.assign(offset.get() + (b.left - want));
    }

    const float e = lw - (0.8f * geometryMargin(h) - 4.0f);
    const gui::BasicRect<float> content = contentRect(h);
    float margin = 1.0f;
    if (colorDot->visible.get()) margin = colorDot->local().width() + 6.0f;
    // The margin keeps the dot's room on the column-edge side of the name.
    label->rightMargin.assign(margin);
    // The hint row has no instances and keeps the maximum width that showEmptyListHint sets.
    if (!instances.empty()) label->maximumWidth.assign(std::max(e - 16.0f - margin, 0.0f));
    const float labelHeight = label->local().height();
    const float labelTop = content.bottom - labelHeight;
    if (instances.empty())
        label->setPosition(gui::Point(content.left + (content.width() - label->local().width()) * 0.5f,
                                      content.top + (content.height() - labelHeight) * 0.5f));
    else
        label->setPosition(gui::Point(e - 4.0f - label->local().width(), labelTop));
    // Placed after the label, because the dot is centred on the label's new top and height.
    if (colorDot->visible.get()) {
        const gui::Rect& d = colorDot->local();
        colorDot->setPosition(
            gui::Point(e - d.width() - 7.0f, label->bounds.get().top + (labelHeight - d.height()) * 0.5f));
    }
    applySharedHeaderValue();

    // The toggles are 20 high, so 22 leaves 2 pixels above the label. Rows under 64 bring them 2
    // pixels closer, and rows from detail level 2 move them 2 further up.
    float y = label->bounds.get().top - 22.0f + (h < 64.0f ? 2.0f : 0.0f);
    const bool spectraOnly = detailLevel(h) <= 1;
    if (!spectraOnly) y -= 2.0f;
    pinToggle->setPosition(gui::Point(e - 20.0f, y));
    collisionToggle->setPosition(gui::Point(e - (spectraOnly ? 38.0f : 40.0f), y));
    updateButtonOpacity();
    for (InstanceContainer* box : containers) box->updateMaximizeButton();
    layingOut = wasLayingOut;
}

// ---------------------------------------------------------------- current instance

void TarnInstanceList::Item::scrollToInstance(int32_t i) {
    // Scrolls nothing itself. It records the box, its place and the label width of the moment, and
    // layoutControls then keeps the box there.
    if (i < 0 || i >= int32_t(instances.size())) return;
    currentInstanceIndex = i;
    currentRect = boxRect(i);
    currentLabelWidth = labelWidth.get();
}

void TarnInstanceList::Item::scrollStripTo(int32_t i, bool animated) {
    if (i < 0 || i >= int32_t(containers.size()) || !strip) return;
    const gui::BasicRect<float> b = boxRect(i);
    const gui::Rect s = strip->bounds.get();
    // A box that is wholly in view does not scroll the strip. The quarter pixel of tolerance
    // absorbs fractional positions.
    if (b.left >= s.left - 0.25f && b.right <= s.right + 0.25f) return;
    strip->scrollArea()->scrollToControl(containers[std::size_t(i)], animated);
}

// Takes the last box that starts at or before x, so a point in a gap or past the last box belongs
// to the box on its left. With boxes starting at 100 and 420, 410 gives 0 and 50 gives -1.
int32_t TarnInstanceList::Item::instanceIndexAt(float x) {
    int32_t found = -1;
    for (int32_t k = 0; k < int32_t(containers.size()); ++k)
        if (boxRect(k).left <= x) found = k;
    return found;
}

// The result is in root coordinates, unlike boxRect. A row without boxes answers with its content
// rectangle, so the own instance has a place before its interface is attached.
gui::BasicRect<float> TarnInstanceList::Item::ownInstanceRect() {
    if (ownInstanceIndex < 0 || ownInstanceIndex >= int32_t(instances.size())) return {};
    if (proxies.empty() || ownInstanceIndex >= int32_t(containers.size()))
        return contentRect(local().height()).translated(rootOffset());
    InstanceContainer* box = containers[std::size_t(ownInstanceIndex)];
    gui::BasicRect<float> r = box->local().translated(box->rootOffset());
    // A box from 0 to 585 ends up as 42 to 559: 2 pixels off all round, then 40 on the left and 24
    // on the right. InstanceContainer::paint adds the same amounts back, so the two must change
    // together.
    r = {r.left + 2.0f, r.top + 2.0f, r.right - 2.0f, r.bottom - 2.0f};
    if (r.isEmpty()) return {};
    r.left += 40.0f;
    r.right -= 24.0f;
    return r;
}

// ---------------------------------------------------------------- instance box

void TarnInstanceList::InstanceContainer::updateMaximizeButton() {
    if (!maximizeButton) return;
    TarnInstanceList* list = row->list;
    const int32_t level = Item::detailLevel(row->local().height());
    const bool isMaximized = row->maximized || list->maximizedItemIndex == row->index;
    // Offered at detail levels 2 and 3, unless auto zoom is on or the row is maximized already.
    // The opacity then follows the hover animation: 0.5 gives 128.
    const bool offered = (level == 2 || level == 3) && !geometryAutoZoomOn(list) && !isMaximized;
    maximizeButton->opacity.assign(offered ? int32_t(std::lround(hover.value.get() * 255.0f)) : 0);
    const gui::Rect& b = maximizeButton->local();
    maximizeButton->setPosition(gui::Point(local().width() - 4.0f - b.width(), 4.0f));
}

void TarnInstanceList::InstanceContainer::paint(gui::Canvas* canvas) {
    TarnInstanceList* list = row->list;
    gui::Rect box = local();
    // While the main EQ display stands in for the hidden own proxy, the
    // artwork follows the display (the inverse of ownInstanceRect).
    if (showingInstance.get() && proxy && !proxy->visible.get() && list->controller) {
        gui::Control* display = list->controller;
        // Converts the display's rectangle into this box's coordinates, so the artwork may lie
        // partly outside the box's own bounds.
        const gui::Rect c = display->local().translated(display->rootOffset() - rootOffset());
        box = {c.left - 2.0f - 40.0f, c.top - 2.0f, c.right + 2.0f + 24.0f, c.bottom + 2.0f};
    }
    gui::Bitmap* track = list->bitmaps[TrackBitmap];
    gui::Bitmap* tab = list->bitmaps[LabelBitmap];
    gui::Bitmap* smallTab = list->bitmaps[LabelSmallBitmap];
    const float tabHeight = tab ? tab->logicalRect().height() : 0.0f;
    // A box too low for the full tab and 4 more pixels uses the small tab, stretched to the box's
    // height. The full tab keeps its size and sits at the bottom left.
    const bool shortBox = box.height() < tabHeight + 4.0f;
    if (track) {
        gui::Rect source = track->logicalRect();
        if (shortBox) source.left += 4.0f;
        canvas->drawStretched(track, source, gui::Rect(box.left + Item::kTabWidth, box.top, box.right, box.bottom), 255,
                              0.0f);
    }
    if (shortBox) {
        if (smallTab) {
            const gui::Rect s = smallTab->logicalRect();
            canvas->drawStretched(smallTab, s, gui::Rect(box.left, box.top, box.left + s.width(), box.bottom), 255,
                                  0.0f);
        }
    } else if (tab) {
        const gui::Rect t = tab->logicalRect();
        canvas->drawBitmap(tab, gui::Rect(box.left, box.bottom - t.height(), box.left + t.width(), box.bottom),
                           t.topLeft(), 255);
    }
}

// ---------------------------------------------------------------- colour dot

TarnInstanceList::ColorIndicator::ColorIndicator(gui::UserInterface* u, gui::Bitmap* d) : gui::Control(u), dot(d) {
    // The tinted bitmap belongs to this control, while the dot is a shared bitmap of the list and
    // is not deleted here.
    tinted = new gui::Bitmap(&u->deviceBacking);
    image = new gui::Image(u, tinted);
    image->parent.set(this);
    // The dot is only a mark: the pointer goes to the row.
    image->hitThreshold.assign(255);
    const gui::Rect size = dot ? dot->logicalRect() : gui::Rect();
    setSize(size.width(), size.height());
    image->setBounds(0.0f, 0.0f, size.width(), size.height());
    recolor();
}

TarnInstanceList::ColorIndicator::~ColorIndicator() {
    // The image shows the tinted bitmap, so it has to go before that bitmap is deleted.
    deleteChildren();
    image = nullptr;
    delete tinted;
}

void TarnInstanceList::ColorIndicator::propertyChanged(AbstractProperty* property) {
    gui::Control::propertyChanged(property);
    if (property == &colour) recolor();
}

void TarnInstanceList::ColorIndicator::backingScaleChanged() {
    gui::Control::backingScaleChanged();
    recolor();
}

void TarnInstanceList::ColorIndicator::recolor() {
    if (!dot || !tinted || !image) return;
    tinted->recolorFrom(*dot, colour.get(), 2, gui::Color());
    // The image still holds the same bitmap pointer, so it has to be told that the pixels changed.
    image->bitmapChanged();
    invalidate();
}

// ---------------------------------------------------------------- label column

float TarnInstanceList::labelColumnWidth() {
    // Finds one column width that suits all rows: the smallest any row asks for, but not below
    // least. A list without rows gets the full width.
    const float W = local().width();
    const float least = std::clamp(0.1f * W, 100.0f, 150.0f);
    const float h = itemHeight();
    float width = W;
    for (Item* row : items) {
        if (!row) continue;
        const gui::BasicRect<float> r = row->contentRect(h);
        const float boxes = row->layoutContainers(h, true);
        // Boxes wider than the content spread evenly to both sides. With the content at 284, 585
        // wide, and boxes totalling 745, the overhang is 80 and the row asks for 204. Boxes
        // totalling 485 give -50, and the row asks for 334.
        const float overhang = boxes > 0.0f ? (boxes - r.width()) * 0.5f : 0.0f;
        width = std::min(width, std::max(r.left - overhang, least));
    }
    return width;
}
