// The minimap at the right edge of the instance list: one narrow row per
// shown list row (track colour bar, name, pin mark), with a highlighted
// rectangle over the rows that are on screen. A click scrolls to a row,
// dragging the rectangle scrolls proportionally, the wheel scrolls the list.
// It stands in for the list's scroll bar while the rows do not fit.
//
// The rows are drawn once into an off-screen strip; painting only blits it
// with different alphas. The strip is drawn again only when the rows, the
// row geometry, the width or the backing scale change.
//
// Editor window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/animation.h"
#include "instance-list/tarn_instance_list.h"

namespace gui {
class Bitmap;
class FadeOverlay;
class Text;
} // namespace gui

class TarnInstanceList::Minimap : public gui::AnimatedControl {
public:
    // One shown list row.
    struct Entry {
        uint8_t red = 0;
        uint8_t green = 0;
        uint8_t blue = 0;
        uint8_t alpha = 0; // 0 without a track colour
        int32_t itemIndex = -1;
        float itemHeight = 0.0f;
        bool pinned = false;
        std::string name;
        float itemTop = 0.0f; // in the list's content coordinates
    };
    enum DragMode : int32_t { DragNone = 0, DragClick = 1, DragView = 2 };

    static constexpr int32_t kOutsideAlpha = 100;
    static constexpr int32_t kHoverOffAlpha = 180;
    static constexpr int32_t kHoverOnAlpha = 255;

    // The list loads the two images and places the minimap.
    explicit Minimap(TarnInstanceList* list);
    ~Minimap() override;

    // Takes the rows i < count that the list shows.
    void setItems(const std::vector<Item*>& items, int32_t count);
    // The view rectangle, the strip's own scroll and the shown state.
    void updateView();
    // Draws the rows into the strip.
    void render();

    // ---- gui::Control
    void propertyChanged(AbstractProperty* property) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    bool scroll(int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta, gui::Point scrollDelta) override;
    void backingScaleChanged() override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;

    Property<float> colorGap{this, 3.0f};
    Property<float> colorStripWidth{this, 3.5f};
    Property<float> rowHeight{this, 14.0f};
    Property<float> margin{this, 8.0f};
    Property<float> viewOffset{this, 0.0f};
    Property<float> viewHeight{this, 0.0f};

    // Fired with the minimap as sender when the shown state changes.
    NotifyEvent visibilityChanged;

    std::vector<Entry> entries;
    gui::Bitmap* strip = nullptr;          // owned
    gui::Bitmap* viewBackground = nullptr; // owned; "MinimapViewBackground.png"
    gui::Bitmap* pinImage = nullptr;       // owned; "IconPinMini.png"
    gui::Text* text = nullptr;             // owned; may be absent without a platform
    gui::FadeOverlay* fade = nullptr;      // child
    float contentOffset = 0.0f;
    float viewTop = 0.0f;
    float viewBottom = 0.0f;
    bool hasColors = false;
    bool rendered = false;
    // How often the strip was drawn.
    int32_t renderCount = 0;
    // The alpha of the rows inside the view rectangle.
    int32_t hoverAlpha = kHoverOffAlpha;
    gui::AnimatedBool<int32_t, int32_t> hover;
    // Over the opacity: the rows do not fit in the list's window.
    gui::AnimatedBool<int32_t, Property<int32_t>> shown;
    int32_t dragMode = DragNone;
    gui::Point pressPoint;
    float pressOffset = 0.0f;
    TarnInstanceList* list; // not owned
};

// Slides the minimap in while the list's scroll bar fades out, or back.
class TarnInstanceList::MinimapToggleAnimation : public gui::Animation {
public:
    static constexpr int32_t kDurationMs = 200;

    // Driven with the minimap as its control, so that it goes with the
    // minimap.
    MinimapToggleAnimation(TarnInstanceList* list, bool hiding);
    void apply(float progress) override;
    // The list forgets the animation, which deletes itself.
    void finished();
    // Finished or stopped: both end here.
    void release() override { finished(); }

    TarnInstanceList* list; // not owned
    int32_t hiding;         // 1 while the minimap is being hidden
};
