/*
 * Drives animations from a timer and recycles their memory. Each tick samples the clock once,
 * steps the animations, then ticks the per-frame objects; an animation turns that shared time into
 * progress and hands it to apply(). The entry vector keeps its size during a tick: additions wait
 * in `queue`, removals blank their entry, and the end of the tick compacts the vector and replays
 * the queue. An animation registers itself in its base constructor and belongs to the Animator
 * from then on, until it finishes, is stopped or is replaced.
 */
#include "gui/animation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>

#include "base/interval_timer.h"
#include "gui/timer.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

// Rescaled fourth power: v runs from 0.4 to 1, 0.0256 is 0.4^4, and the factor is 1 / (1 -
// 0.0256), so the result runs from 0 to 1. At t = 0.5, v is 0.7 and the result about 0.22.
float easeIn(float t) {
    const float v = 0.6f * t + 0.4f;
    return (v * v * v * v - 0.025600003f) * 1.0262727f;
}

} // namespace

float animationProgress(int32_t motion, float t) {
    switch (motion) {
        case MotionSmooth:
            // Flat at both ends: t = 0.25 gives 2.5 * 0.0625 = 0.156, and t = 0.5 gives 0.5.
            return (3.0f - 2.0f * t) * t * t;
        case MotionEaseIn:
            return easeIn(t);
        case MotionEaseOut:
            // The ease-in curve turned end for end, so it starts fast: t = 0.5 gives about 0.78.
            return 1.0f - easeIn(1.0f - t);
        default:
            return t;
    }
}

// ------------------------------------------------------------------ Animator

Animator::UIDeleteNotifier::~UIDeleteNotifier() {
    // Runs when the interface goes before the Animator. With both pointers cleared, ~Animator
    // deletes neither object a second time and propertyChanged leaves the timer alone.
    if (animator) {
        animator->timer = nullptr;
        animator->notifier = nullptr;
    }
}

Animator::Animator(UserInterface* ui, std::function<uint32_t()> clock)
    : running(this, false), framesPerSecond(this, 10), now(std::move(clock)) {
    if (!now) {
        // Held by shared_ptr because std::function needs a copyable callable; the lambda's copies
        // keep the clock alive.
        std::shared_ptr<IntervalTimer> platformClock(createIntervalTimer());
        now = [platformClock] { return uint32_t(platformClock->elapsed()); };
    }
    notifier = new UIDeleteNotifier(ui, this);
    timer = ui->createTimer();
    // Matches the initial 10 frames per second: 1000 / 10 = 100 ms.
    timer->interval.assign(100);
    timer->frameSynchronised.assign(true);
    timer->tick.setHandler(new NotifyEvent::HandlerImpl0<Animator>(this, &Animator::onTick));
    // Gives animations created before the first tick a valid start time.
    time = now();
}

Animator::~Animator() {
    // Detached first, or the notifier's destructor would write back into this Animator. Deleting
    // the pointers below does nothing if the interface has already cleared them.
    if (notifier) notifier->animator = nullptr;
    delete timer;
    timer = nullptr;
    delete notifier;
    notifier = nullptr;
    for (Entry& e : entries) {
        e.control = nullptr;
        // Deleted directly, not through release(), so a release() override does not run here.
        if (e.animation) delete e.animation;
    }
    for (Entry& e : queue)
        if (e.animation) delete e.animation;
}

void Animator::propertyChanged(AbstractProperty*) {
    if (!timer) return;
    // Rates of zero or below count as 1, which avoids dividing by zero. The division truncates: 60
    // frames per second gives 16 ms.
    const int32_t fps = framesPerSecond.value > 0 ? framesPerSecond.value : 1;
    timer->interval.assign(1000 / fps);
    timer->running.assign(running.value);
}

void Animator::release(Animation* animation) {
    if (!animation) return;
    // The stepping animation still has its step() on the call stack, so it is only marked; onTick
    // destroys it once step() has returned.
    if (animation == stepping)
        animation->released = true;
    else
        animation->release();
}

// Blanks the slot instead of erasing it, because loops over `entries` may be running further up
// the stack. onTick removes the blanks when its loops are done.
void Animator::emptyEntry(Entry& e) {
    e = Entry();
    compactionPending = true;
}

// Serves three requests. An animation with a target replaces whatever drives that target; a null
// animation with a target just stops it; a null animation with a control drops all of that
// control's animations.
void Animator::add(Animation* animation, Control* control, const void* target) {
    if (ticking) {
        if (!animation && control && !target) {
            // A control going away mid-tick: its entries must not be stepped.
            for (Entry& e : entries) {
                if (e.control != control) continue;
                // Copied out first, since emptyEntry clears the slot that holds the pointer.
                Animation* a = e.animation;
                emptyEntry(e);
                release(a);
            }
            std::erase_if(queue, [this, control](Entry& e) {
                if (e.control != control) return false;
                release(e.animation);
                return true;
            });
            return;
        }
        // Replayed through add() when the tick ends. Until then an animation already running on
        // the same target stays in place.
        queue.push_back({animation, control, target, nullptr});
        return;
    }
    if (target) {
        // One match is enough: every insertion with a target first removes the previous entry, so
        // a target has at most one.
        auto it = std::find_if(entries.begin(), entries.end(), [target](const Entry& e) { return e.target == target; });
        if (it != entries.end()) {
            Animation* a = it->animation;
            it->control = nullptr;
            entries.erase(it);
            // Released after the erase, so that the list no longer holds the pointer when the
            // animation is destroyed.
            release(a);
        }
    }
    if (!animation) {
        if (!control) return;
        std::vector<Animation*> dropped;
        std::erase_if(entries, [control, &dropped](const Entry& e) {
            if (e.control != control) return false;
            dropped.push_back(e.animation);
            return true;
        });
        // Released only once erase_if has finished, so code run by their destruction cannot
        // disturb the vector while it is being compacted.
        for (Animation* a : dropped) release(a);
        return;
    }
    entries.push_back({animation, control, target, nullptr});
}

// Removes the animation without a final apply() or `finished`; the driven value stays where the
// last step left it.
void Animator::stopAnimation(Animation* animation) {
    if (!animation) return;
    if (ticking) {
        for (Entry& e : entries) {
            if (e.animation != animation) continue;
            emptyEntry(e);
            release(animation);
        }
        std::erase_if(queue, [this, animation](const Entry& e) {
            if (e.animation != animation) return false;
            release(animation);
            return true;
        });
        return;
    }
    const auto removed = std::erase_if(entries, [animation](const Entry& e) { return e.animation == animation; });
    // Releases only what was still listed. A pointer that matches no entry is compared but never
    // dereferenced.
    if (removed > 0) release(animation);
}

void Animator::stopTarget(const void* target) {
    if (!target) return;
    if (!ticking) {
        // With neither animation nor control, add() removes the target's entry and returns.
        add(nullptr, nullptr, target);
        return;
    }
    for (Entry& e : entries) {
        if (e.target != target || e.isEmpty()) continue;
        Animation* a = e.animation;
        emptyEntry(e);
        release(a);
        break;
    }
    // The queue is not checked for duplicates when filled, so it may hold several animations of
    // one target; all are released.
    std::erase_if(queue, [this, target](const Entry& e) {
        if (e.target != target) return false;
        release(e.animation);
        return true;
    });
}

void Animator::addObject(AnimatedObject* object) {
    if (!object) return;
    if (ticking) {
        queue.push_back({nullptr, nullptr, nullptr, object});
        return;
    }
    // The object is not owned and not checked for duplicates: added twice, it is ticked twice per
    // frame.
    entries.push_back({nullptr, nullptr, nullptr, object});
}

void Animator::stopAnimation(AnimatedObject* object) {
    if (!object) return;
    if (ticking) {
        for (Entry& e : entries)
            if (e.object == object) emptyEntry(e);
        std::erase_if(queue, [object](const Entry& e) { return e.object == object; });
        return;
    }
    std::erase_if(entries, [object](const Entry& e) { return e.object == object; });
}

std::size_t Animator::runningCount() const {
    // Entries blanked during the current tick are skipped, and those waiting in `queue` are not
    // counted.
    return std::size_t(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.isEmpty(); }));
}

void Animator::onTick(void*) {
    time = now();
    ticking = true;
    // `ticking` is already set, so handlers that start or stop animations follow the deferred
    // path.
    tick.notify(this);
    // Animations first, then the per-frame objects; entries added meanwhile
    // wait in the queue.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Null for object entries and for animations stopped earlier in this tick.
        Animation* a = entries[i].animation;
        if (!a) continue;
        stepping = a;
        a->step();
        stepping = nullptr;
        // Carries out the release that was deferred while the animation was stepping, whether it
        // finished or was stopped from its own code.
        if (a->released) a->release();
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (AnimatedObject* o = entries[i].object) o->tick();
    }
    // Must be cleared before the replay below, or add() would put each request straight back into
    // the queue.
    ticking = false;
    if (compactionPending) {
        std::erase_if(entries, [](const Entry& e) { return e.isEmpty(); });
        compactionPending = false;
    }
    std::vector<Entry> queued;
    queued.swap(queue);
    // Replayed in the order of the requests, so of two animations queued for one target the later
    // wins and the earlier is released.
    for (const Entry& e : queued) {
        if (e.object)
            addObject(e.object);
        else
            add(e.animation, e.control, e.target);
    }
}

// ----------------------------------------------------------------- Animation

Animation::Animation(Animator* owner, Control* control, const void* target)
    : duration(200), motion(0), animator(owner), startTime(owner->time) {
    // Stores the pointer before the derived part is built, so add() must not call virtual
    // functions on the new animation. Outside a tick, the target's previous animation is gone
    // before the derived constructor reads the starting value.
    animator->add(this, control, target);
}

void Animation::release() { delete this; }

namespace {

// Memory of released animations by size class (32-byte steps up to 256),
// a few blocks each. Constant-initialised and never destroyed, so an
// animation freed during shutdown still finds it; the blocks it holds stay
// reachable. The lock is only ever taken on window threads.
struct AnimationMemory {
    static constexpr std::size_t kStep = 32;
    static constexpr std::size_t kClasses = 8;
    static constexpr int kKept = 16;
    std::atomic_flag busy;
    void* blocks[kClasses][kKept];
    int count[kClasses];

    // Rounds up to whole steps: 32 bytes gives class 0, 33 gives 1, 256 gives 7. 257 gives 8,
    // which equals kClasses and so goes to the general heap.
    static std::size_t sizeClass(std::size_t size) { return (size + kStep - 1) / kStep - 1; }
    void lock() {
        // Spins without sleeping, which suits holders that only move one pointer and a counter.
        // Acquire here pairs with release in unlock(), so the next holder sees the updated lists.
        while (busy.test_and_set(std::memory_order_acquire)) {}
    }
    void unlock() { busy.clear(std::memory_order_release); }
};
constinit AnimationMemory animationMemory{};

} // namespace

void* Animation::operator new(std::size_t size) {
    const std::size_t c = AnimationMemory::sizeClass(size);
    if (c < AnimationMemory::kClasses) {
        AnimationMemory& m = animationMemory;
        m.lock();
        void* p = m.count[c] > 0 ? m.blocks[c][--m.count[c]] : nullptr;
        m.unlock();
        // Allocates the full class size, 64 bytes for a 40-byte animation, so a kept block fits
        // any later request of its class. The heap is called outside the lock.
        return p ? p : ::operator new((c + 1) * AnimationMemory::kStep);
    }
    return ::operator new(size);
}

// The virtual destructor makes `size` that of the most derived type, so a block returns to the
// class it was taken from. A full class passes it to the heap.
void Animation::operator delete(void* p, std::size_t size) {
    if (!p) return;
    const std::size_t c = AnimationMemory::sizeClass(size);
    if (c < AnimationMemory::kClasses) {
        AnimationMemory& m = animationMemory;
        m.lock();
        const bool kept = m.count[c] < AnimationMemory::kKept;
        if (kept) m.blocks[c][m.count[c]++] = p;
        m.unlock();
        if (kept) return;
    }
    ::operator delete(p);
}

void Animation::step() {
    // Unsigned subtraction stays right when the millisecond counter wraps: start 0xFFFFFFF0 and
    // time 0x10 give 32.
    const uint32_t elapsed = animator->time - startTime;
    // Zero or negative durations become 1 ms, which avoids dividing by zero. With 200 ms, 50 ms
    // elapsed gives t = 0.25.
    const int32_t length = duration.value > 0 ? duration.value : 1;
    const float t = float(elapsed) / float(length);
    if (t >= 1.0f) {
        // The last step bypasses the curve and passes exactly 1, however late the tick came.
        apply(1.0f);
        // apply() may have stopped this animation; its entry is then already blank and `finished`
        // must not be raised.
        if (released) return;
        // Taken off first, so that a finished handler stopping it finds nothing.
        for (Animator::Entry& e : animator->entries)
            if (e.animation == this) animator->emptyEntry(e);
        finished.notify(this);
        // Normally just sets the mark, as this animation is the one stepping; onTick then destroys
        // it.
        animator->release(this);
        return;
    }
    apply(animationProgress(motion.value, t));
}

// ------------------------------------------------------------ Animate-to

ValueAnimation<int32_t, int32_t>* animateInt(Animator* animator, int32_t* target, int32_t value, Control* control,
                                             int32_t durationMs, int32_t motion, int32_t invalidate) {
    return animateTo<int32_t, int32_t>(animator, target, value, control, durationMs, motion, invalidate != 0);
}

ValueAnimation<float, Property<float>>* animateFloatProperty(Animator* animator, Property<float>* target, float value,
                                                             Control* control, int32_t durationMs, int32_t motion,
                                                             int32_t invalidate) {
    return animateTo<float, Property<float>>(animator, target, value, control, durationMs, motion, invalidate != 0);
}

ValueAnimation<float, LimitedProperty<float>>* animateLimitedFloatProperty(Animator* animator,
                                                                           LimitedProperty<float>* target, float value,
                                                                           Control* control, int32_t durationMs,
                                                                           int32_t motion, int32_t) {
    // Passes true in place of the unnamed last argument, so a given control is repainted at each
    // step.
    return animateTo<float, LimitedProperty<float>>(animator, target, value, control, durationMs, motion, true);
}

ValueAnimation<Color, Property<Color>>* animateColorProperty(Animator* animator, Property<Color>* target, Color value,
                                                             Control* control, int32_t durationMs, int32_t motion,
                                                             int32_t invalidate) {
    return animateTo<Color, Property<Color>>(animator, target, value, control, durationMs, motion, invalidate != 0);
}

ValueAnimation<int32_t, Property<int32_t>>* animateIntProperty(Animator* animator, Property<int32_t>* target,
                                                               int32_t value, Control* control, int32_t durationMs,
                                                               int32_t motion, int32_t invalidate) {
    return animateTo<int32_t, Property<int32_t>>(animator, target, value, control, durationMs, motion, invalidate != 0);
}

ValueAnimation<float, DelegatingProperty<float>>* animateDelegatingFloatProperty(Animator* animator,
                                                                                 DelegatingProperty<float>* target,
                                                                                 float value, Control* control,
                                                                                 int32_t invalidate) {
    return animateTo<float, DelegatingProperty<float>>(animator, target, value, control, 150, MotionSmooth,
                                                       invalidate != 0);
}

ValueAnimation<Point, DelegatingProperty<Point>>* animateDelegatingPointProperty(Animator* animator,
                                                                                 DelegatingProperty<Point>* target,
                                                                                 Point value, Control* control,
                                                                                 int32_t invalidate) {
    return animateTo<Point, DelegatingProperty<Point>>(animator, target, value, control, 100, MotionLinear,
                                                       invalidate != 0);
}

// ------------------------------------------------------------ Fade and move

FadeAnimation::FadeAnimation(Animator* owner, Control* c, int32_t alpha)
    : Animation(owner, c, &c->opacity), control(c), targetAlpha(alpha), startAlpha(c->opacity.value) {}

// The integer result is truncated: from 255 to 0, p = 0.5 gives 127.
void FadeAnimation::apply(float p) { control->opacity.assign(interpolate(startAlpha, targetAlpha, p)); }

FadeAnimation* fadeControl(Animator* animator, Control* control, int32_t alpha, int32_t durationMs) {
    if (!animator) {
        control->opacity.assign(alpha);
        return nullptr;
    }
    if (control->opacity.value == alpha) {
        // The opacity may match while a fade to another value is under way; without this stop it
        // would drift off again.
        animator->stopTarget(&control->opacity);
        return nullptr;
    }
    auto* fade = new FadeAnimation(animator, control, alpha);
    // Zero or less keeps the default 200 ms; it does not mean an immediate change.
    if (durationMs > 0) fade->duration.assign(durationMs);
    fade->motion.assign(MotionLinear);
    return fade;
}

// Keyed by the position's address, so a new move replaces the running one while a fade of the same
// control carries on.
MoveAnimation::MoveAnimation(Animator* owner, Control* c, Point to)
    : Animation(owner, c, &c->position), control(c), targetPosition(to), startPosition(c->position.get()) {}

void MoveAnimation::apply(float p) {
    // Applies the smooth curve itself, on top of `motion`. With the default linear motion the path
    // is eased once; MotionSmooth would ease it twice.
    const float c = (3.0f - 2.0f * p) * p * p;
    control->setPosition(Point(startPosition.x + (targetPosition.x - startPosition.x) * c,
                               startPosition.y + (targetPosition.y - startPosition.y) * c));
    lastProgress = p;
}

AnimatedControl::~AnimatedControl() {
    // Drops every animation registered for this control, even in mid-tick; otherwise later steps
    // would write to a destroyed control.
    if (animator) animator->add(nullptr, this, nullptr);
}

AnimatedFloatBool::AnimatedFloatBool(Animator* a, Control* c) : value(this, 0.0f) {
    animator = a;
    control = c;
    offValue = 0.0f;
    onValue = 1.0f;
    // Points at this object's own member, so each step assigns `value`, and ~AnimatedBool stops
    // the animation by that address.
    target = &value;
}

void AnimatedFloatBool::propertyChanged(AbstractProperty*) { changed.notify(this); }

} // namespace gui
