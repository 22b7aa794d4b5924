// Smooth changes of controls and values. One Animator per window steps every
// running animation from one frame-synchronised timer. Animations are keyed by
// the address of what they drive: a new animation of a target replaces the
// running one. Used on the interface thread only; the ticking flag and queue
// handle animations started or stopped from inside a tick.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/color.h"
#include "gui/control.h"
#include "gui/geometry.h"

namespace gui {

class Animation;
class Animator;
class Timer;
class UserInterface;

// Values outside this list behave as MotionLinear, the default branch of animationProgress.
enum AnimationMotion : int32_t { MotionLinear = 0, MotionSmooth = 1, MotionEaseIn = 2, MotionEaseOut = 3 };

// Progress handed to `apply` for the time fraction t (0..1).
float animationProgress(int32_t motion, float t);

// Something ticked once per animator tick, after the animations.
class AnimatedObject {
public:
    virtual void tick() = 0;

protected:
    // Protected and not virtual: the Animator only borrows these objects and cannot delete them
    // through this type. An object must be taken out with stopAnimation before it is destroyed.
    ~AnimatedObject() = default;
};

// Owns the animations in `entries` and `queue` and deletes those left when it is destroyed.
// Objects, controls and targets are only pointed at.
class Animator : public PropertyOwner {
public:
    // Tells the Animator that the interface destroyed its timer.
    class UIDeleteNotifier : public Component {
    public:
        UIDeleteNotifier(UserInterface* ui, Animator* a) : Component(ui), animator(a) {}
        ~UIDeleteNotifier() override;
        // Whichever side goes first cuts the link: ~Animator nulls this pointer, while the
        // notifier's destructor nulls the Animator's pointers to the timer and itself.
        Animator* animator;
    };

    // Holds either an animation with its keys or a per-frame object. An entry with neither has
    // been stopped during the current tick and awaits compaction.
    struct Entry {
        Animation* animation = nullptr;
        // A grouping key: all entries of a control can be dropped together. It may be null.
        Control* control = nullptr;
        // Compared as an address only, never dereferenced here, which is why it can be untyped.
        const void* target = nullptr;
        AnimatedObject* object = nullptr;
        bool isEmpty() const { return !animation && !object; }
    };

    // `clock` gives system milliseconds; empty means the platform clock.
    explicit Animator(UserInterface* ui, std::function<uint32_t()> clock = {});
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;
    void propertyChanged(AbstractProperty* property) override;
    virtual ~Animator();

    void add(Animation* animation, Control* control, const void* target);
    void stopAnimation(Animation* animation);
    // Stops whatever drives this address. The value keeps its latest state and `finished` is not
    // raised.
    void stopTarget(const void* target);
    void addObject(AnimatedObject* object);
    void stopAnimation(AnimatedObject* object);
    // Destroys an animation, or marks it when it is the one stepping now.
    void release(Animation* animation);
    // One tick: what the timer's tick runs.
    void onTick(void* sender = nullptr);

    std::size_t runningCount() const;
    const std::vector<Entry>& runningEntries() const { return entries; }
    Timer* driverTimer() const { return timer; }

    // Starts and stops the timer through propertyChanged. Adding an animation does not set it.
    Property<bool> running;
    Property<int32_t> framesPerSecond;
    NotifyEvent tick;
    // Requests made during a tick, in order. They are owned like running ones, so stopping and
    // destruction must cover this list too.
    std::vector<Entry> queue;
    bool ticking = false;
    bool compactionPending = false;
    // Neither grows nor shrinks while `ticking` is set, since onTick walks it by index and stops
    // may come from inside its loops.
    std::vector<Entry> entries;
    // Clock reading of the latest tick, shared by all animations so that they advance in step.
    uint32_t time = 0;
    Timer* timer = nullptr;
    UIDeleteNotifier* notifier = nullptr;

private:
    friend class Animation;
    void emptyEntry(Entry& e);
    std::function<uint32_t()> now;
    // The animation whose step() is running, otherwise null. release() compares against it to
    // avoid destroying an object in use.
    Animation* stepping = nullptr;
};

// Must be created with `new`, because the Animator ends its life through release(), which deletes
// it. A pointer kept by the caller is valid only until the animation finishes, is stopped or is
// replaced.
class Animation {
public:
    Animation(Animator* owner, Control* control, const void* target);
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    virtual void step();
    // Override point for the end of life; the default deletes the animation. An override has to
    // deal with the memory itself, as the entry is already gone.
    virtual void release();
    virtual ~Animation() = default;
    // Receives progress after the motion curve. The final call before `finished` passes exactly 1.
    virtual void apply(float progress) = 0;

    // Fades start and end many times a second while the pointer moves:
    // released animations keep their memory for the next one.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);

    // Milliseconds, 200 by default. Read afresh at each step, so it can still be set after
    // construction.
    Property<int32_t> duration;
    Property<int32_t> motion;
    // Raised only when the full duration has run, after the last apply(). The animation still
    // exists during the handlers and is destroyed afterwards.
    NotifyEvent finished;
    Animator* animator;
    // Taken from the Animator's latest tick and not from a new clock reading, so time since that
    // tick counts as elapsed.
    uint32_t startTime;

private:
    friend class Animator;
    // Set when release is requested during this animation's own step; onTick acts on it after
    // step() returns.
    bool released = false;
};

// A control's own animation: released when the control's animations stop.
class ControlAnimation : public Animation {
public:
    // The control serves as both grouping key and target, so a second such animation of the same
    // control replaces the first.
    explicit ControlAnimation(Animator* owner, Control* control) : Animation(owner, control, control) {}
};

// Says how to read and write each kind of target. The primary template has no definition, so an
// unsupported pair of value and target types fails to compile.
template <typename T, typename Target>
struct AnimationTarget;

template <>
struct AnimationTarget<int32_t, int32_t> {
    static int32_t read(int32_t* t) { return *t; }
    static void write(int32_t* t, int32_t v) { *t = v; }
};
template <>
struct AnimationTarget<float, float> {
    static float read(float* t) { return *t; }
    static void write(float* t, float v) { *t = v; }
};
template <typename T>
struct AnimationTarget<T, Property<T>> {
    static T read(Property<T>* t) { return t->value; }
    // Goes through assign() instead of writing `value` directly, so the property handles the
    // change itself.
    static void write(Property<T>* t, const T& v) { t->assign(v); }
};
template <>
struct AnimationTarget<float, LimitedProperty<float>> {
    static float read(LimitedProperty<float>* t) { return t->value; }
    static void write(LimitedProperty<float>* t, float v) { t->assign(v); }
};
template <>
struct AnimationTarget<Point, Point> {
    static Point read(Point* t) { return *t; }
    static void write(Point* t, Point v) { *t = v; }
};
template <typename T>
struct AnimationTarget<T, DelegatingProperty<T>> {
    // Uses get() and set(), not a stored value, so the property's own accessors are involved in
    // each step.
    static T read(DelegatingProperty<T>* t) { return t->get(); }
    static void write(DelegatingProperty<T>* t, const T& v) { t->set(v); }
};

// Values between `from` (p = 0) and `to` (p = 1).
inline int32_t interpolate(int32_t from, int32_t to, float p) { return int32_t(float(to - from) * p + float(from)); }
inline float interpolate(float from, float to, float p) { return (to - from) * p + from; }
inline Point interpolate(Point from, Point to, float p) {
    return {interpolate(from.x, to.x, p), interpolate(from.y, to.y, p)};
}
inline Color interpolate(Color from, Color to, float p) {
    auto channel = [p](uint8_t a, uint8_t b) {
        // The difference has to be signed for falling channels: from 200 to 100 at p = 0.5, -100 *
        // 0.5 + 200 gives 150. Fractions are cut off.
        return uint8_t(int32_t(float(int32_t(b) - int32_t(a)) * p + float(a)));
    };
    return {channel(from.red, to.red), channel(from.green, to.green), channel(from.blue, to.blue),
            channel(from.alpha, to.alpha)};
}

template <typename T, typename Target>
class ValueAnimation : public Animation {
public:
    // keyControl only registers the animation for removal with its control; repainting depends on
    // the `control` member, which starts null.
    ValueAnimation(Animator* owner, Control* keyControl, Target* t) : Animation(owner, keyControl, t), target(t) {}
    void apply(float p) override {
        AnimationTarget<T, Target>::write(target, interpolate(from, to, p));
        if (control) control->invalidate();
    }

    Control* control = nullptr;
    // `from` and `to` are filled in after construction by animateTo. That is in time because
    // registering an animation does not step it.
    T from{};
    Target* target;
    T to{};
};

// Assigns at once without an Animator, stops the target's animation when the
// value is already reached, else starts (and returns) a new animation.
template <typename T, typename Target>
ValueAnimation<T, Target>* animateTo(Animator* animator, Target* target, T value, Control* control, int32_t durationMs,
                                     int32_t motion, bool invalidate) {
    if (!animator) {
        AnimationTarget<T, Target>::write(target, value);
        return nullptr;
    }
    // Read before the new animation replaces a running one, so a change of direction halfway
    // continues from the present value without a jump.
    const T current = AnimationTarget<T, Target>::read(target);
    bool reached;
    if constexpr (std::is_same_v<T, float>)
        reached = !(current < value || current > value);
    else if constexpr (std::is_same_v<T, Point>)
        reached = std::fabs(current.x - value.x) <= 0.001f && std::fabs(current.y - value.y) <= 0.001f;
    else
        reached = current == value;
    if (reached) {
        // Needed because the value may only be passing through: a running animation towards
        // another goal would carry it away again.
        animator->stopTarget(target);
        return nullptr;
    }
    auto* animation = new ValueAnimation<T, Target>(animator, control, target);
    animation->from = current;
    animation->to = value;
    // The control is registered as a key even without repainting, so dropping the control's
    // animations covers this one too.
    animation->control = invalidate ? control : nullptr;
    // Zero or less leaves the default 200 ms in force, unlike AnimatedBool::set, where 0 means at
    // once.
    if (durationMs > 0) animation->duration.assign(durationMs);
    animation->motion.assign(motion);
    return animation;
}

ValueAnimation<int32_t, int32_t>* animateInt(Animator* animator, int32_t* target, int32_t value, Control* control,
                                             int32_t durationMs, int32_t motion, int32_t invalidate);
ValueAnimation<float, Property<float>>* animateFloatProperty(Animator* animator, Property<float>* target, float value,
                                                             Control* control, int32_t durationMs, int32_t motion,
                                                             int32_t invalidate);
ValueAnimation<float, LimitedProperty<float>>* animateLimitedFloatProperty(Animator* animator,
                                                                           LimitedProperty<float>* target, float value,
                                                                           Control* control, int32_t durationMs,
                                                                           int32_t motion, int32_t invalidate);
ValueAnimation<Color, Property<Color>>* animateColorProperty(Animator* animator, Property<Color>* target, Color value,
                                                             Control* control, int32_t durationMs, int32_t motion,
                                                             int32_t invalidate);
ValueAnimation<int32_t, Property<int32_t>>* animateIntProperty(Animator* animator, Property<int32_t>* target,
                                                               int32_t value, Control* control, int32_t durationMs,
                                                               int32_t motion, int32_t invalidate);
// 150 ms, smooth.
ValueAnimation<float, DelegatingProperty<float>>* animateDelegatingFloatProperty(Animator* animator,
                                                                                 DelegatingProperty<float>* target,
                                                                                 float value, Control* control,
                                                                                 int32_t invalidate = 1);
// 100 ms, linear.
ValueAnimation<Point, DelegatingProperty<Point>>* animateDelegatingPointProperty(Animator* animator,
                                                                                 DelegatingProperty<Point>* target,
                                                                                 Point value, Control* control,
                                                                                 int32_t invalidate = 1);

// Keyed by the address of the control's opacity, so one control has at most one running fade.
class FadeAnimation : public Animation {
public:
    FadeAnimation(Animator* owner, Control* c, int32_t alpha);
    void apply(float p) override;
    Control* control;
    int32_t targetAlpha;
    // The opacity at construction; steps interpolate from this fixed value, so truncation errors
    // do not add up.
    int32_t startAlpha;
};

// Fades the control's opacity to `alpha`; at once without an Animator.
FadeAnimation* fadeControl(Animator* animator, Control* control, int32_t alpha, int32_t durationMs);

class MoveAnimation : public Animation {
public:
    MoveAnimation(Animator* owner, Control* c, Point to);
    void apply(float p) override;
    Control* control;
    Point targetPosition;
    Point startPosition;
    // Progress as handed to apply(), before the smooth curve that apply() adds.
    float lastProgress = 0;
};

// A control that animates through its window's Animator.
class AnimatedControl : public Control {
public:
    AnimatedControl(UserInterface* ui, Animator* a) : Control(ui), animator(a) {}
    ~AnimatedControl() override;
    // May be null; the destructor then has nothing to stop. If set, the Animator must outlive this
    // control.
    Animator* animator;
};

// A bool followed by an animated value.
template <typename T, typename Target>
struct AnimatedBool {
    AnimatedBool() = default;
    // A copy would share `target`, and its destructor would stop the animation of the original.
    AnimatedBool(const AnimatedBool&) = delete;
    AnimatedBool& operator=(const AnimatedBool&) = delete;
    ~AnimatedBool() {
        // Only the address is looked up. This matters for AnimatedFloatBool, whose `value` member
        // is already destroyed when this base destructor runs.
        if (animator && target) animator->stopTarget(target);
    }

    // Duration 0 assigns at once.
    void set(bool on, int32_t durationMs = 200) {
        // Setting the same state again changes nothing, so an animation already heading there is
        // not restarted.
        if (on == state) return;
        // Flips at once, while the target follows over time: `state` tells the goal, not the
        // displayed value.
        state = on;
        const T v = on ? onValue : offValue;
        if (durationMs == 0) {
            AnimationTarget<T, Target>::write(target, v);
            // Without this, an earlier animation would overwrite the value just written at its
            // next step.
            if (animator) animator->stopTarget(target);
            return;
        }
        // Without an Animator the value is written immediately. With one, a switch back halfway
        // starts from the current value and takes the full duration again.
        animateTo<T, Target>(animator, target, v, control, durationMs, motion, invalidate != 0);
    }

    Animator* animator = nullptr;
    Control* control = nullptr;
    int32_t invalidate = 1;
    T offValue{};
    T onValue{};
    Target* target = nullptr;
    bool state = false;
    // MotionLinear unless the owner changes it; read at each set(), so a new choice applies from
    // the next change on.
    int32_t motion = 0;
};

// Supplies its own animated property, 0 for off and 1 for on, and raises `changed` from that
// property's change callback.
class AnimatedFloatBool : public PropertyOwner, public AnimatedBool<float, Property<float>> {
public:
    AnimatedFloatBool(Animator* a, Control* c);
    void propertyChanged(AbstractProperty* property) override;
    virtual ~AnimatedFloatBool() = default;

    NotifyEvent changed;
    Property<float> value;
};

} // namespace gui
