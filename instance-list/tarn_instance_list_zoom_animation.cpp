#include "instance-list/tarn_instance_list_zoom_animation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "eq-display/product/tarn_controller.h"
#include "gui/bitmap.h"
#include "gui/user_interface.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/scroll_strip.h"
#include "instance-list/tarn_instance_list_item.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"

namespace {

constexpr float kZoomEdgeTolerance = 0.001f;

bool zoomListEntering(TarnInstanceList* list) {
    return list->controller && list->controller->controllerMode.get() == EQSketchController::CompactDisplay;
}

// The row's top margin over its boxes at height h.
float zoomRowMargin(float h) { return std::min(0.1f * h, 20.0f); }

void zoomSetOwnProxyVisible(TarnInstanceList::Item* own, bool on) {
    if (!own || own->ownInstanceIndex < 0 || size_t(own->ownInstanceIndex) >= own->proxies.size()) return;
    own->proxies[size_t(own->ownInstanceIndex)]->visible.assign(on);
}

} // namespace

TarnInstanceList::ZoomAnimation::ZoomAnimation(TarnInstanceList* l)
    : gui::Animation(l->animator, l, nullptr), list(l), entering(zoomListEntering(l)) {
    // Known to the list before the first step: rows attached meanwhile keep
    // the own proxy hidden.
    list->zoomAnimation = this;
    TarnController* c = list->controller;
    duration.assign(c->fadeTime.get());
    motion.assign(gui::MotionSmooth);
    background = list->backgroundColor.get();
    if (gui::Bitmap* track = list->bitmaps[TrackBitmap]) {
        const gui::Rect r = track->logicalRect();
        rowColour = track->readPixel(gui::Point(r.left + r.width() / 2, r.top + r.height() / 2));
    }
    gui::Control* parent = c->currentParentControl();
    parentOffset = parent ? parent->rootOffset() : gui::Point();
    start = c->bounds.get();
    target = start;
    if (Item* own = list->ownItem) {
        own->setControlsVisible(false);
        zoomSetOwnProxyVisible(own, false);
        const gui::Rect box = own->ownInstanceRect();
        if (!box.isEmpty()) target = box.translated(gui::Point(-parentOffset.x, -parentOffset.y));
    }
    if (!entering) std::swap(start, target);
    apply(0.0f);
}

TarnInstanceList::ZoomAnimation::~ZoomAnimation() = default;

gui::Color TarnInstanceList::ZoomAnimation::tint(gui::Color bg, gui::Color row, float e) {
    const auto channel = [e](uint8_t from, uint8_t to) {
        return uint8_t(int32_t(float(from) + (float(to) - float(from)) * e));
    };
    return {channel(bg.red, row.red), channel(bg.green, row.green), channel(bg.blue, row.blue),
            uint8_t(int32_t(float(row.alpha) * e))};
}

void TarnInstanceList::ZoomAnimation::apply(float x) {
    TarnController* c = list->controller;
    const float e = entering ? x : 1.0f - x;
    c->compactTint.assign(tint(background, rowColour, e));

    float u = 0.0f;
    if (x < 1.0f) {
        const gui::Rect r{start.left + (target.left - start.left) * x, start.top + (target.top - start.top) * x,
                          start.right + (target.right - start.right) * x,
                          start.bottom + (target.bottom - start.bottom) * x};
        const gui::Rect now = c->bounds.get();
        if (std::fabs(r.left - now.left) > kZoomEdgeTolerance || std::fabs(r.top - now.top) > kZoomEdgeTolerance ||
            std::fabs(r.right - now.right) > kZoomEdgeTolerance ||
            std::fabs(r.bottom - now.bottom) > kZoomEdgeTolerance)
            c->setBounds(r.left, r.top, r.width(), r.height());
        Item* own = list->ownItem;
        if (own && own->visible.get() && !own->hiddenByFilter.get()) {
            const float h = c->local().height() + 4.0f;
            own->setSize(own->local().width(), h + 2.0f * std::min(h / 8.0f, 20.0f));
            if (!own->instances.empty() && own->hasProxies() && own->strip) {
                // The own box follows the display sideways.
                LimitedProperty<float>& offset = own->strip->scrollArea()->horizontalOffset;
                const float shift = own->ownInstanceRect().left - (c->bounds.get().left + parentOffset.x);
                offset.assign(std::clamp(offset.get() + shift, offset.minimum, offset.maximum));
            }
        }
        u = c->bounds.get().top + parentOffset.y;
    } else {
        // The last frame may have stopped short of the target.
        c->setBounds(target.left, target.top, target.width(), target.height());
        list->zoomAnimation = nullptr;
        complete(list, entering);
        u = target.top + parentOffset.y;
    }

    // The own row stays under the display.
    if (Item* own = list->ownItem; own && list->scrollArea) {
        LimitedProperty<float>& offset = list->scrollArea->verticalOffset;
        // The own box's top goes to u: measured where the row has it (the
        // target was measured the same way), else from the row's margin.
        const gui::Rect box = own->ownInstanceRect();
        const float boxTop =
            box.isEmpty() ? own->rootOffset().y + zoomRowMargin(own->local().height()) + 2.0f : box.top;
        // The rows sit at the offset snapped to whole device pixels.
        gui::DeviceBacking& backing = list->userInterface->deviceBacking;
        const float wanted = std::clamp(backing.snap(offset.get()) + boxTop - u, offset.minimum, offset.maximum);
        // A change below a device pixel on the way would only run the scroll
        // handling for nothing; the end is exact.
        if (x >= 1.0f || backing.snap(wanted) != backing.snap(offset.get())) offset.assign(wanted);
    }
}

void TarnInstanceList::ZoomAnimation::complete(TarnInstanceList* list, bool entering) {
    Item* own = list->ownItem;
    if (own) own->setSize(own->local().width(), list->itemHeight());
    if (!entering) {
        // Rows are reused: the next own row may be another one.
        if (own) own->setControlsVisible(true);
        list->clearItems();
        return;
    }
    if (own) {
        own->refreshAttachment();
        own->setControlsVisible(true);
    }
    // The own row's live interface takes over from the display.
    if (list->controller) list->controller->visible.assign(false);
    // The minimap skipped the layouts of the zoom.
    list->refreshMinimapItems();
}
