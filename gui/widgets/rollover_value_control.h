// Value controls that fade between a normal and a hover look while the
// pointer is over them. The fade is a small record that other widgets embed
// on their own; it steps on the control's Animator (interface thread, or the
// render thread under the root lock).
#pragma once

#include <cstdint>

#include "gui/animation.h"
#include "gui/geometry.h"
#include "gui/widgets/value_control.h"

namespace gui {

class Bitmap;

// A bitmap with pixels to draw (the interface's empty bitmap has none).
bool hasPixels(const Bitmap* bitmap);

class RolloverManager {
public:
    static constexpr int32_t kFadeInMs = 100;
    static constexpr int32_t kFadeOutMs = 300;

    // `control` is invalidated at every step; its Animator runs the fade.
    explicit RolloverManager(AnimatedControl* control);
    RolloverManager(const RolloverManager&) = delete;
    RolloverManager& operator=(const RolloverManager&) = delete;
    ~RolloverManager();

    void setRollover(bool on);
    // What to draw for the current amount and at which opacity: the normal
    // bitmap, the hover bitmap or the blend cache.
    Bitmap* blend(Bitmap* normal, Bitmap* hover, int32_t& outAlpha, Rect* outRect = nullptr);
    void fadeFinished(void* sender);
    // A running fade jumps to its end (the pressed look shows no fade).
    void finishFade();
    // The largest amount the fade reaches; a lit control follows at once.
    void setMaximum(int32_t maximum);

    bool isOn() const { return on; }
    bool isFading() const { return fade != nullptr; }
    Bitmap* cache() const { return blendCache; }

    AnimatedControl* control;
    int32_t normalAlpha = 255;
    int32_t maximumAlpha = 255;
    // 0 the normal look, maximumAlpha the hover look.
    int32_t alpha = 0;

private:
    bool on = false;
    ValueAnimation<int32_t, int32_t>* fade = nullptr;
    Bitmap* blendCache;
};

class RolloverValueControl : public ValueControl {
public:
    RolloverValueControl(UserInterface* ui, Animator* animator);
    ~RolloverValueControl() override;

    void propertyChanged(AbstractProperty* property) override;

    // Keeps the hover look on while set (a selected item, a linked control).
    Property<bool> highlight;
    // Opacity of the normal look; it fades to 255 as the hover look comes in.
    Property<int32_t> normalAlpha;
    // How far the hover look comes in (0 none, 255 all the way).
    Property<int32_t> rolloverAlpha;
    // The pointer is over the control; kept by the subclasses.
    bool hover = false;
    RolloverManager rollover;
};

} // namespace gui
