/*
 * Runs an Animator against a fake clock and checks what it writes to its targets at chosen
 * moments. The fixture holds the clock, the interface and the animator; a test starts an
 * animation, moves time forward, then reads the target, the running count or the calls to finished
 * handlers. Time moves in two ways: tickAt calls onTick directly, while clock.advance leaves the
 * tick to the driver timer. Several later tests change the set of running animations from inside a
 * tick, where the order of entries matters.
 */
#include <gtest/gtest.h>

#include <memory>

#include "gui/animation.h"
#include "gui/timer.h"
#include "support/alloc_counter.h"
#include "ui_fixture.h"

using namespace gui;
using namespace guitest;

namespace {

class Animations : public ::testing::Test {
protected:
    FakeClock clock;
    std::unique_ptr<TestInterface> ui = std::make_unique<TestInterface>(clock);
    // Declared last, so it is destroyed before the interface and the clock that its time function
    // reads through this.
    std::unique_ptr<Animator> animator = std::make_unique<Animator>(ui.get(), [this] { return clock.now; });

    // Takes a step, not an absolute time: ms is added to the current time before the single tick.
    void tickAt(uint32_t ms) {
        clock.now += ms;
        animator->onTick();
    }
};

TEST(AnimationCurves, ProgressAtHalfTime) {
    // Float tolerance: a few units in the last place of values near 1.
    const float eps = 2e-6f;
    // 0.2145 * 1.0262727 is about 0.2201, and the ease-out value at half time is what remains to
    // 1, 0.7799.
    EXPECT_NEAR(animationProgress(MotionEaseIn, 0.5f), (0.2401f - 0.0256f) * 1.0262727f, eps);
    EXPECT_NEAR(animationProgress(MotionEaseIn, 0.5f), 0.2201f, 1e-4f);
    EXPECT_NEAR(animationProgress(MotionEaseOut, 0.5f), 0.7799f, 1e-4f);
    EXPECT_FLOAT_EQ(animationProgress(MotionSmooth, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(animationProgress(MotionLinear, 0.3f), 0.3f);
    // An unknown motion number behaves as linear, so 0.3 stays 0.3.
    EXPECT_FLOAT_EQ(animationProgress(17, 0.3f), 0.3f);
    for (int m : {1, 2, 3}) {
        EXPECT_NEAR(animationProgress(m, 0.0f), 0.0f, eps) << m;
        EXPECT_NEAR(animationProgress(m, 1.0f), 1.0f, eps) << m;
    }
}

TEST_F(Animations, FifteenFramesPerSecondIs66Milliseconds) {
    animator->framesPerSecond.assign(15);
    animator->running.assign(true);
    // 1000 / 15 is 66.67, cut down to whole milliseconds.
    EXPECT_EQ(animator->driverTimer()->interval.value, 66);
    EXPECT_TRUE(animator->driverTimer()->frameSynchronised.value);
    Property<float> value(0.0f);
    animateFloatProperty(animator.get(), &value, 1.0f, nullptr, 200, MotionLinear, 0);
    // No direct onTick here: the value moves only if the driver timer fires, which ties the
    // interval to real progress.
    clock.advance(66);
    EXPECT_NEAR(value.value, 66.0f / 200.0f, 1e-6f);
    clock.advance(200);
    // Exact comparison, because a finished animation must leave the target value itself and not a
    // rounded neighbour. At 266 ms the 200 ms are long over.
    EXPECT_EQ(value.value, 1.0f);
    EXPECT_EQ(animator->runningCount(), 0u);
}

TEST_F(Animations, ValuesAndStartTimeFromTheEarlierTick) {
    int plain = 0;
    tickAt(0);
    clock.now += 50; // created between ticks: starts at the earlier tick
    auto* a = animateInt(animator.get(), &plain, 100, nullptr, 200, MotionLinear, 0);
    ASSERT_NE(a, nullptr);
    // 100 ms after the earlier tick, so half of the 200 ms has passed and 0 to 100 stands at 50.
    // Counted from the moment of creation it would be only 25.
    tickAt(50);
    EXPECT_EQ(plain, 50);
    Property<Color> colour(Color(0, 0, 0, 0));
    animateColorProperty(animator.get(), &colour, Color(255, 100, 10, 255), nullptr, 100, MotionLinear, 0);
    tickAt(50);
    // Half way, with fractions dropped: 127.5 becomes 127, 50 stays and 5 stays. The colour
    // started at the previous tick, while plain is already at 150 of 200 ms.
    EXPECT_EQ(colour.value, Color(127, 50, 5, 127));
    EXPECT_EQ(plain, 75);
    tickAt(100);
    EXPECT_EQ(colour.value, Color(255, 100, 10, 255));
    EXPECT_EQ(plain, 100);
}

TEST_F(Animations, ReplacementReleasesTheFirstWithoutFinished) {
    Property<float> value(0.0f);
    int finishedCount = 0;
    auto* first = animateFloatProperty(animator.get(), &value, 1.0f, nullptr, 100, MotionLinear, 0);
    first->finished.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++finishedCount; }));
    // Same target as the first animation, so it takes that one's place. The different increments
    // show which handler ran: 10 means only the second, 11 would mean both. The pointer first is
    // not used after this call.
    auto* second = animateFloatProperty(animator.get(), &value, 0.5f, nullptr, 100, MotionLinear, 0);
    second->finished.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { finishedCount += 10; }));
    EXPECT_EQ(animator->runningCount(), 1u);
    tickAt(200);
    EXPECT_EQ(finishedCount, 10);
    EXPECT_EQ(value.value, 0.5f);
}

TEST_F(Animations, FadesStartedOverAndOverReuseReleasedMemory) {
    int32_t a = 0, b = 0;
    auto cycle = [&](int32_t to) {
        animateInt(animator.get(), &a, to, nullptr, 100, MotionLinear, 0);
        animateInt(animator.get(), &b, to, nullptr, 100, MotionLinear, 0);
        animateInt(animator.get(), &a, to / 2, nullptr, 100, MotionLinear, 0); // replaces a's fade
        tickAt(50);
        tickAt(100); // both finish and are released
    };
    // A warm-up outside the counted scope: this cycle may allocate, and the 50 that follow must
    // manage with the memory it released.
    cycle(255);
    testsupport::AllocationScope scope;
    for (int32_t i = 0; i < 50; ++i) cycle(i % 2 ? 255 : 0);
    EXPECT_EQ(scope.count(), 0u);
    // The last cycle has i = 49, so to is 255: a ends at the replacement's 255 / 2 = 127 and b at
    // 255.
    EXPECT_EQ(a, 127);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(animator->runningCount(), 0u);
}

TEST_F(Animations, ReachedValueStopsTheRunningAnimation) {
    Property<float> value(0.0f);
    animateFloatProperty(animator.get(), &value, 1.0f, nullptr, 100, MotionLinear, 0);
    // No time has passed, so the value still equals the new target 0. There is nothing to animate,
    // but the running animation must go, or it would carry the value on to 1.
    EXPECT_EQ(animateFloatProperty(animator.get(), &value, 0.0f, nullptr, 100, MotionLinear, 0), nullptr);
    EXPECT_EQ(animator->runningCount(), 0u);
    // Without an Animator the value is assigned at once.
    EXPECT_EQ(animateFloatProperty(nullptr, &value, 0.25f, nullptr, 100, MotionLinear, 0), nullptr);
    EXPECT_EQ(value.value, 0.25f);
}

TEST_F(Animations, LimitedPropertyStopsAtItsClampButRunsToTheEnd) {
    LimitedProperty<float> limited(nullptr, 0.0f, 0.0f, 1.0f);
    int finishedCount = 0;
    auto* a = animateLimitedFloatProperty(animator.get(), &limited, 4.0f, nullptr, 100, MotionLinear, 0);
    a->finished.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++finishedCount; }));
    tickAt(50);
    // Half of 0 to 4 is 2, held at the upper limit 1. Reaching the limit must not end the
    // animation early, since finished is due at the full 100 ms.
    EXPECT_EQ(limited.value, 1.0f);
    EXPECT_EQ(animator->runningCount(), 1u);
    tickAt(50);
    EXPECT_EQ(finishedCount, 1);
}

TEST_F(Animations, FadeKeepsTheDefaultDurationForZero) {
    Control c(ui.get());
    auto* fade = fadeControl(animator.get(), &c, 55, 0);
    ASSERT_NE(fade, nullptr);
    // A duration of 0 means "keep the default" here, not "at once".
    EXPECT_EQ(fade->duration.value, 200);
    tickAt(100);
    // Half way from 255 down to 55.
    EXPECT_EQ(c.opacity.value, 155);
    tickAt(100);
    EXPECT_EQ(c.opacity.value, 55);
    fadeControl(nullptr, &c, 7, 0);
    EXPECT_EQ(c.opacity.value, 7);
}

// The handler runs while the animator is still finishing this entry, so both ways of stopping must
// cope with an animation that is already on its way out.
TEST_F(Animations, StoppingFromItsOwnFinishedHandlerDoesNothingFurther) {
    Property<float> value(0.0f);
    auto* a = animateFloatProperty(animator.get(), &value, 1.0f, nullptr, 100, MotionLinear, 0);
    a->finished.addHandler(new NotifyEvent::HandlerImplFunc([&](void* sender) {
        animator->stopAnimation(static_cast<Animation*>(sender));
        animator->stopTarget(&value);
    }));
    tickAt(100);
    EXPECT_EQ(animator->runningCount(), 0u);
    EXPECT_TRUE(animator->runningEntries().empty());
}

TEST_F(Animations, DestroyingAControlMidTickEmptiesItsEntriesAndCompacts) {
    auto* doomed = new AnimatedControl(ui.get(), animator.get());
    Property<float> other(0.0f);
    Property<float> driver(0.0f);
    // The first animation destroys the control whose animation comes next.
    auto* killer = animateFloatProperty(animator.get(), &driver, 1.0f, nullptr, 100, MotionLinear, 0);
    killer->finished.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { delete doomed; }));
    // Second in the list and 400 ms long, so it is still running when the handler deletes its
    // control at 100 ms.
    fadeControl(animator.get(), doomed, 0, 400);
    animateFloatProperty(animator.get(), &other, 1.0f, nullptr, 400, MotionLinear, 0);
    EXPECT_EQ(animator->runningCount(), 3u);
    tickAt(100);
    // The finished entry and the deleted control's entry are both gone by the end of the tick. The
    // third was still reached in the same pass, at 100 of 400 ms.
    EXPECT_EQ(animator->runningEntries().size(), 1u);
    EXPECT_FALSE(animator->compactionPending);
    EXPECT_NEAR(other.value, 0.25f, 1e-6f);
}

TEST_F(Animations, AnimationsStartedInsideATickWaitForTheNext) {
    Property<float> first(0.0f), second(0.0f);
    auto* a = animateFloatProperty(animator.get(), &first, 1.0f, nullptr, 100, MotionLinear, 0);
    a->finished.addHandler(new NotifyEvent::HandlerImplFunc(
        [&](void*) { animateFloatProperty(animator.get(), &second, 1.0f, nullptr, 100, MotionLinear, 0); }));
    tickAt(100);
    EXPECT_EQ(second.value, 0.0f);
    EXPECT_EQ(animator->runningCount(), 1u);
    // Its time runs from the tick that created it, so 50 of 100 ms gives 0.5.
    tickAt(50);
    EXPECT_NEAR(second.value, 0.5f, 1e-6f);
}

TEST_F(Animations, PerFrameObjectsRegisterAndUnregisterInsideTicks) {
    struct Object : AnimatedObject {
        std::function<void()> onTick;
        int ticks = 0;
        void tick() override {
            ++ticks;
            if (onTick) onTick();
        }
    };
    Object a, b;
    a.onTick = [&] {
        // tick() counts before it calls onTick, so this holds on the first tick alone and b is
        // added once.
        if (a.ticks == 1) animator->addObject(&b);
    };
    b.onTick = [&] { animator->stopAnimation(&b); };
    animator->addObject(&a);
    EXPECT_EQ(animator->runningCount(), 1u);
    tickAt(10);
    EXPECT_EQ(b.ticks, 0); // queued during the tick
    // A queued object already counts as running, although it has not been ticked yet.
    EXPECT_EQ(animator->runningCount(), 2u);
    tickAt(10);
    EXPECT_EQ(b.ticks, 1);
    EXPECT_EQ(animator->runningCount(), 1u);
    tickAt(10);
    EXPECT_EQ(b.ticks, 1);
    EXPECT_EQ(a.ticks, 3);
    animator->stopAnimation(&a);
    EXPECT_EQ(animator->runningCount(), 0u);
}

TEST_F(Animations, AnimatedBoolsAndDelegatingTargets) {
    AnimatedFloatBool flag(animator.get(), nullptr);
    int changes = 0;
    flag.changed.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++changes; }));
    flag.set(true, 100);
    tickAt(50);
    EXPECT_NEAR(flag.value.value, 0.5f, 1e-6f);
    // Here a duration of 0 sets the value at once and ends the running animation, unlike in
    // fadeControl.
    flag.set(false, 0);
    EXPECT_EQ(flag.value.value, 0.0f);
    EXPECT_EQ(animator->runningCount(), 0u);
    // One change for each set call, none for the steps between.
    EXPECT_EQ(changes, 2);

    Control c(ui.get());
    c.setBounds(0, 0, 10, 10);
    auto* move = animateDelegatingPointProperty(animator.get(), &c.center, Point(105, 5), &c);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->duration.value, 100);
    tickAt(50);
    // The centre starts at (5, 5), so half way to 105 is 55. The move keeps the 10 x 10 size,
    // which gives the bounds 100 to 110 at the end.
    EXPECT_NEAR(c.center.get().x, 55.0f, 1e-4f);
    tickAt(50);
    EXPECT_EQ(c.bounds.value, Rect(100, 0, 110, 10));
    auto* width = animateDelegatingFloatProperty(animator.get(), &c.width, 30.0f, &c);
    EXPECT_EQ(width->duration.value, 150);
    EXPECT_EQ(width->motion.value, MotionSmooth);
}

TEST(AnimatorLifetime, InterfaceDestroyedFirst) {
    FakeClock clock;
    auto ui = std::make_unique<TestInterface>(clock);
    Animator animator(ui.get(), [&clock] { return clock.now; });
    // The animator outlives its interface, so it has to let go of the timer and the notifier
    // instead of keeping pointers to destroyed objects.
    ui.reset();
    EXPECT_EQ(animator.driverTimer(), nullptr);
    EXPECT_EQ(animator.notifier, nullptr);
}

} // namespace
