/*
 * Drives a ControlChangeManager with knobs bound to the parameters of a test plug-in, and checks
 * what reaches the host, the parameters and the knobs. An edit enters at a control as change(0),
 * change(1, steps) and change(2), for begin, move and end; the manager turns it into host calls
 * and passes it along a chain of linked followers. In the other direction a parameter is written
 * directly and refreshControls brings its knob up to date. Host calls pile up in plugin.host until
 * take() returns and empties them, so several tests call take() to drop the setup before comparing
 * a log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "plugin-ui/control_change_manager.h"
#include "support/alloc_counter.h"

using namespace pluginuitest;
using gui::Knob;
using gui::Point;
using gui::ValueControl;

namespace {

// Parameter indices of the fixture's product.
constexpr int32_t Gain = 0, Trim = 1, Mix = 2, Mode = 3, Width = 4, Spare = 5;

// The plug-in and the editor live in the EditorKit base and the manager is a member. Members are
// destroyed before bases, so the manager goes first and its pointer to plugin stays valid for its
// whole life.
class ControlChangeManagerTest : public ::testing::Test, public EditorKit {
protected:
    // The order of these calls gives the parameters their indices and must match the constants
    // above. All six are added before the manager is built, because its links table is sized for
    // the parameters it finds then.
    ControlChangeManagerTest() {
        plugin.addFloat("Gain", -24.0f, 24.0f, 0.0f);
        plugin.addFloat("Trim", -24.0f, 24.0f, 3.0f);
        plugin.addFloat("Mix", 0.0f, 1.0f, 0.25f).helpText = "How much of the signal is processed";
        plugin.addIndexed("Mode", 0, 3, 1);
        plugin.addFloat("Width", 0.0f, 1.0f, 0.5f);
        plugin.addFloat("Spare", 0.0f, 1.0f, 0.25f);
        manager = std::make_unique<ControlChangeManager>(&plugin);
    }

    AbstractPluginParameter* parameter(int32_t i) { return plugin.parameter(i); }
    float valueOf(int32_t i) { return plugin.parameter(i)->value(); }
    // A knob on a row of its own, bound to parameter i.
    Knob* bound(int32_t i) {
        Knob* k = addKnob(Point(10.0f + 45.0f * float(knobs++), 10.0f));
        manager->bindControl(parameter(i), k);
        return k;
    }
    // The value the control's position stands for in parameter i's domain.
    float valueAt(const ValueControl* c, int32_t i) {
        // Goes straight from position to parameter domain without calling toNormalised, so the
        // result holds only for controls that have no taper of their own.
        return parameter(i)->valueFromNormalized(c->position(c->value.value));
    }
    // A value set by the host, then shown.
    void hostSets(int32_t i, float v) {
        parameter(i)->setValue(v, 1);
        // The control keeps its old step count until this refresh. A later change() counts its
        // steps from there, so a test that left it out would start from the wrong place.
        manager->refreshControls(i);
    }
    // One gesture of `steps` on a control, as a drag makes it.
    void gesture(ValueControl* c, int32_t steps) {
        // Exactly one begin and one end surround the move, so the steps arrive inside an open
        // gesture. A bare change(1, n) takes the one-shot path instead, where the manager supplies
        // both ends itself.
        c->change(0, 0);
        c->change(1, steps);
        c->change(2, 0);
    }

    std::unique_ptr<ControlChangeManager> manager;
    int knobs = 0;
};

TEST_F(ControlChangeManagerTest, BindingTakesRangeDefaultHintAndValueFromTheParameter) {
    // A float parameter is spread over 36000 steps whatever its domain, so 0.25 in 0..1 becomes
    // 9000.
    Knob* mix = bound(Mix);
    EXPECT_EQ(mix->minimum.value, 0);
    EXPECT_EQ(mix->maximum.value, 36000);
    EXPECT_EQ(mix->defaultValue.value, 9000) << "0.25 of 36000, rounded to nearest";
    EXPECT_EQ(mix->value.value, 9000);
    EXPECT_EQ(mix->hintText.value, "How much of the signal is processed");
    EXPECT_EQ(mix->parameterIndex.value, Mix);
    EXPECT_EQ(mix->listener, manager.get());

    // An indexed parameter gets one step per index, so the control's value is the index itself:
    // 0..3 with default 1.
    Knob* mode = bound(Mode);
    EXPECT_EQ(mode->minimum.value, 0);
    EXPECT_EQ(mode->maximum.value, 3);
    EXPECT_EQ(mode->defaultValue.value, 1);
    EXPECT_EQ(mode->value.value, 1);
    EXPECT_EQ(mode->hintText.value, "") << "no help text leaves the hint alone";

    // The default goes through the control's own taper.
    Knob* tapered = addKnob(Point(100, 60));
    // The taper has to be in place before bindControl, which works out the default and the value
    // through it. Here sqrt(0.25) = 0.5, and half of 36000 is 18000 where the plain knob had 9000.
    tapered->fromNormalised = [](float x) { return std::sqrt(x); };
    tapered->toNormalised = [](float x) { return x * x; };
    manager->bindControl(parameter(Mix), tapered);
    EXPECT_EQ(tapered->defaultValue.value, 18000);
    EXPECT_EQ(manager->links[Mix].control, tapered);
    EXPECT_EQ(mix->parameterIndex.value, -1) << "the parameter's earlier control lets go";
}

TEST_F(ControlChangeManagerTest, DragSendsOneBeginAValuePerStepAndOneEnd) {
    // Uses real mouse input rather than change(), so the knob's own drag handling is covered along
    // with the manager. The two taper functions are inverses of each other.
    Knob* k = addKnob(Point(20, 30));
    k->toNormalised = [](float x) { return x * x; };
    k->fromNormalised = [](float x) { return std::sqrt(x); };
    manager->bindControl(parameter(Gain), k);
    std::vector<float> shown;
    // Records what the parameter ought to receive at each step, taken from the knob's position
    // through its taper. The expected host log is built from this list, so the test does not
    // depend on how many steps a mouse move makes.
    k->valueChanged.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) {
        shown.push_back(parameter(Gain)->valueFromNormalized(k->toNormalised(k->position(k->value.value))));
    }));

    press({40, 50});
    for (int i = 1; i <= 4; ++i) move({40, 50.0f - 3.0f * float(i)});
    // Gain's gesture is already open from the press, so this must add nothing to the log; the
    // expected list has a single begin.
    manager->sendGesture(ControlChangeManager::Begin, Gain, 0.0f); // a second begin while open
    release({40, 38});

    std::vector<HostCall> expected{begin(Gain)};
    for (float v : shown) expected.push_back(value(Gain, v));
    expected.push_back(end(Gain));
    // Without at least two recorded values the comparison below could succeed on a drag that
    // hardly moved.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(plugin.host.calls, expected);
    EXPECT_FLOAT_EQ(valueOf(Gain), shown.back());
}

TEST_F(ControlChangeManagerTest, OneShotSetsAreWrappedAndChangeGroupsHoldTheEnds) {
    Knob* gain = bound(Gain);
    Knob* mix = bound(Mix);
    // No begin came first, so the manager wraps the single value in its own begin and end.
    gain->change(1, 100);
    EXPECT_EQ(plugin.host.take(), (std::vector<HostCall>{begin(Gain), value(Gain, valueAt(gain, Gain)), end(Gain)}));

    // Groups nest by depth. Each parameter begins at its first value inside the group and stays
    // open, so Gain's second change adds a value but no second begin.
    manager->beginChangeGroup();
    manager->beginChangeGroup();
    mix->change(1, 100);
    gain->change(1, 100);
    // Has to be read before the next change moves the knob, since both values appear in the
    // expected log.
    const float first = valueAt(gain, Gain);
    gain->change(1, 100);
    manager->endChangeGroup();
    EXPECT_EQ(plugin.host.take(), (std::vector<HostCall>{begin(Mix), value(Mix, valueAt(mix, Mix)), begin(Gain),
                                                         value(Gain, first), value(Gain, valueAt(gain, Gain))}))
        << "no end while a group is open";
    manager->endChangeGroup();
    // Mix began before Gain, yet Gain ends first because its index is lower, 0 against 2.
    EXPECT_EQ(plugin.host.take(), (std::vector<HostCall>{end(Gain), end(Mix)})) << "ends in index order";
    // The depth must stop at 0. If it went to -1, the next beginChangeGroup would only bring it
    // back to 0 and its group would not hold any ends.
    manager->endChangeGroup(); // one too many: nothing
    EXPECT_TRUE(plugin.host.calls.empty());
    EXPECT_EQ(manager->changeGroupDepth, 0);
}

TEST_F(ControlChangeManagerTest, StepsFollowerMovesByTheLeadsStepsAndPastTheLeadsEnd) {
    Knob* lead = bound(Mix);
    manager->linkParameter(parameter(Width), lead, ControlChangeManager::StepsLink);
    // Expected values are written in steps of the lead's 36000-step range, since the follower has
    // no control of its own to supply one.
    const auto widthAt = [&](int32_t step) { return parameter(Width)->valueFromNormalized(float(step) / 36000.0f); };

    lead->change(1, 100);
    EXPECT_FLOAT_EQ(valueOf(Width), widthAt(18100)) << "Width starts at 0.5, step 18000";
    // Steps add up from where the follower stands: 18100 - 300 = 17800.
    gesture(lead, -300);
    EXPECT_FLOAT_EQ(valueOf(Width), widthAt(17800));
    EXPECT_EQ(plugin.host.gestureFaults(), "");

    // The lead at its end still passes steps to a follower below its end.
    hostSets(Mix, 1.0f);
    ASSERT_EQ(lead->value.value, 36000);
    // The lead has no room left but Width, at 17800, has 18200 steps to go, so the full 500 is
    // still allowed. Limiting the change by the lead alone would stop the follower here.
    EXPECT_EQ(manager->maxLinkedChange(lead, 500), 500);
    plugin.host.take();
    lead->change(1, 500);
    EXPECT_EQ(lead->value.value, 36000);
    EXPECT_FLOAT_EQ(valueOf(Width), widthAt(18300));
    // The lead's value is sent although it did not move. Each parameter's one-shot gesture closes
    // before the next one opens.
    EXPECT_EQ(plugin.host.take(), (std::vector<HostCall>{begin(Mix), value(Mix, 1.0f), end(Mix), begin(Width),
                                                         value(Width, widthAt(18300)), end(Width)}));
    // ... and the follower stops at the end of the lead control's range.
    lead->change(1, 30000);
    EXPECT_FLOAT_EQ(valueOf(Width), 1.0f);
    EXPECT_EQ(manager->maxLinkedChange(lead, 1), 0);
    plugin.host.take();
    lead->change(1, 1);
    EXPECT_TRUE(plugin.host.calls.empty()) << "nothing left to move";
}

TEST_F(ControlChangeManagerTest, RelativeFollowerKeepsTheRatioOrTheOffsetFromZero) {
    // Expected values follow from the lead's new value. In the first row 4500 steps are 6 dB, so
    // Trim goes from 3 to 9. In the second the lead goes from 6 to 12, a ratio of 2, so 3 becomes
    // 6. In the last it goes from -6 to 12, a ratio of -2, so 12 becomes -24. A lead at 0 has no
    // ratio to keep, which is why that case adds the difference.
    struct Case {
        float leadStart, followerStart;
        int32_t steps;
        float expected;
    };
    // Gain and Trim span -24..24 over 36000 steps: 750 steps per 1 dB.
    const Case cases[] = {
        {0.0f, 3.0f, 4500, 9.0f},    // from 0 the lead's difference is added
        {6.0f, 3.0f, 4500, 6.0f},    // otherwise the ratio stays
        {6.0f, -3.0f, -2250, -1.5f}, // halved
        {6.0f, 12.0f, 13500, 24.0f}, // 48 clamped to the maximum
        {-6.0f, 12.0f, 13500, -24.0f},
    };
    Knob* lead = bound(Gain);
    manager->linkParameter(parameter(Trim), lead, ControlChangeManager::RelativeLink);
    for (const Case& c : cases) {
        // Both starts are set again for each row, because the previous gesture moved lead and
        // follower.
        hostSets(Gain, c.leadStart);
        hostSets(Trim, c.followerStart);
        gesture(lead, c.steps);
        EXPECT_NEAR(valueOf(Trim), c.expected, 1e-5f) << c.leadStart << " " << c.followerStart;
    }
    EXPECT_EQ(plugin.host.gestureFaults(), "");
}

TEST_F(ControlChangeManagerTest, AJumpGivesEveryFollowerTheLeadsValue) {
    Knob* lead = bound(Mix);
    manager->linkParameter(parameter(Width), lead, ControlChangeManager::StepsLink);
    manager->linkParameter(parameter(Spare), lead, ControlChangeManager::RelativeLink);
    // Pulls the followers apart from the lead first, so that equal values afterwards can come only
    // from the jump. After the 3000 steps Mix is at 12000 of 36000 steps, or about 0.333, while
    // Width is near 0.983 and Spare near 0.133.
    hostSets(Width, 0.9f);
    hostSets(Spare, 0.1f);
    lead->change(1, 3000);
    plugin.host.take();
    // The frame refreshes the controls after the plug-in reports changes.
    manager->refreshControls(-1);
    ASSERT_TRUE(lead->multiple.value);

    // While jumping is set the kind of link does not matter: steps and relative followers alike
    // take the lead's new value. The change is 9000 - 12000 = -3000 steps, which lands on 0.25.
    // The flag is cleared at once so that later changes are passed on as steps again.
    lead->jumping = true;
    lead->change(1, lead->defaultValue.value - lead->value.value);
    lead->jumping = false;
    EXPECT_EQ(plugin.host.take(),
              (std::vector<HostCall>{begin(Mix), value(Mix, 0.25f), end(Mix), begin(Spare), value(Spare, 0.25f),
                                     end(Spare), begin(Width), value(Width, 0.25f), end(Width)}))
        << "the newest follower goes directly behind the lead";
    // The mark is read after a refresh, with all three parameters now at 0.25.
    manager->refreshControls(-1);
    EXPECT_FALSE(lead->multiple.value);
}

TEST_F(ControlChangeManagerTest, MultipleMarkShowsWhileAFollowerDiffers) {
    Knob* lead = bound(Mix);
    manager->linkParameter(parameter(Width), lead, ControlChangeManager::StepsLink);
    manager->linkParameter(parameter(Spare), lead, ControlChangeManager::StepsLink);
    struct Case {
        float width, spare;
        bool multiple;
    };
    // The gap between neighbouring floats just above 0.5 is 2^-24, so two gaps make 2^-23, the
    // tolerance itself, and three are the smallest difference here that counts.
    const float ulp = std::nextafter(0.5f, 1.0f) - 0.5f;
    const Case cases[] = {
        {0.5f, 0.5f, false},          {0.5f, 0.5f + 2 * ulp, false}, // exactly 1.1920929e-7 apart does not count
        {0.5f, 0.5f + 3 * ulp, true}, {0.75f, 0.5f, true},           {0.5f, 0.5f, false},
    };
    hostSets(Mix, 0.5f);
    for (const Case& c : cases) {
        // Written past the change threshold, as a preset load may leave them.
        static_cast<FloatPluginParameter*>(parameter(Width))->storeValue(c.width);
        static_cast<FloatPluginParameter*>(parameter(Spare))->storeValue(c.spare);
        // Refreshing one follower must update the lead's mark from the whole chain. In the fourth
        // row Spare equals the lead and only Width differs, yet the mark has to show. The last row
        // checks that it goes away again.
        manager->refreshControls(Spare);
        EXPECT_EQ(lead->multiple.value, c.multiple) << c.width << " " << c.spare;
    }
}

TEST_F(ControlChangeManagerTest, RebindingDissolvesLinksAndDetachesTheOldParameter) {
    Knob* lead = bound(Mix);
    manager->linkParameter(parameter(Width), lead, ControlChangeManager::StepsLink);
    manager->linkParameter(parameter(Spare), lead, ControlChangeManager::RelativeLink);
    // The hook writes through count, so the pointer has to be set before the first bind or unbind
    // on this manager.
    struct Counting : ControlChangeManager {
        using ControlChangeManager::ControlChangeManager;
        void bindingsChanged() override { ++*count; }
        int* count = nullptr;
    };

    // The same parameter again: links go, the binding stays.
    manager->bindControl(parameter(Mix), lead);
    EXPECT_EQ(manager->links[Mix].control, lead);
    EXPECT_EQ(manager->links[Mix].next, -1);
    EXPECT_EQ(manager->links[Spare].previous, -1);
    EXPECT_EQ(manager->links[Spare].next, -1);
    EXPECT_EQ(manager->links[Width].previous, -1);

    // A new parameter: the old one lets go of the control and its followers.
    manager->linkParameter(parameter(Width), lead, ControlChangeManager::StepsLink);
    // Mix has to let go completely. If its record kept the control, a refresh of Mix would move a
    // knob that now shows Gain.
    manager->bindControl(parameter(Gain), lead);
    EXPECT_EQ(manager->links[Mix].control, nullptr);
    EXPECT_EQ(manager->links[Mix].next, -1);
    EXPECT_EQ(manager->links[Width].previous, -1);
    EXPECT_EQ(lead->parameterIndex.value, Gain);
    EXPECT_EQ(lead->maximum.value, 36000);
    EXPECT_EQ(lead->value.value, 18000) << "Gain 0 is mid-range";

    // The bindings-changed hook runs once per binding and per unlinking.
    int count = 0;
    Counting counting(&plugin);
    counting.count = &count;
    Knob* k = addKnob(Point(150, 60));
    counting.bindControl(parameter(Mode), k);
    EXPECT_EQ(count, 1);
    counting.unbindControl(k);
    EXPECT_GE(count, 2);
    EXPECT_EQ(k->parameterIndex.value, -1);
    EXPECT_EQ(k->listener, nullptr) << "an unbound control no longer reaches the manager";
}

TEST_F(ControlChangeManagerTest, BoundRangeShrinksOnlyFromItsEnds) {
    std::vector<Knob*> k(6, nullptr);
    for (int32_t i : {Trim, Mix, Mode, Width}) k[std::size_t(i)] = bound(i);
    // The range is half open: firstBound is the lowest index in use and boundEnd is one past the
    // highest. Trim to Width therefore reads as 1 and 5.
    const auto range = [&] { return std::pair(manager->firstBound, manager->boundEnd); };
    EXPECT_EQ(range(), std::pair(Trim, Width + 1));

    manager->unbindControl(k[Mix]);
    EXPECT_EQ(range(), std::pair(Trim, Width + 1)) << "the middle leaves it";
    manager->unbindControl(k[Trim]);
    EXPECT_EQ(range(), std::pair(Mode, Width + 1)) << "past Mix, which has neither control nor lead";

    // A follower without a control stops the shrinking.
    manager->linkParameter(parameter(Width), k[Mode], ControlChangeManager::StepsLink);
    // Spare stretches the end to 6, and unbinding it brings the end back to 5. It stops there
    // because Width is still in use.
    Knob* spare = bound(Spare);
    manager->unbindControl(spare);
    EXPECT_EQ(range(), std::pair(Mode, Width + 1));
    // Width loses its control but keeps its lead. An index drops out of the range only when it has
    // neither.
    manager->unbindControl(k[Width]);
    EXPECT_EQ(range(), std::pair(Mode, Width + 1)) << "Width still follows Mode";

    // A refresh of everything visits only the range.
    Knob* outside = addKnob(Point(150, 60));
    // Set by hand to make a probe: index 0 lies outside the range 3..5, so a full refresh that
    // visited every parameter could overwrite the 5 placed in this knob.
    outside->parameterIndex.assign(Gain); // claims Gain but was never bound
    outside->value.assign(5);
    hostSets(Mode, 3.0f);
    manager->refreshControls(-1);
    EXPECT_EQ(k[Mode]->value.value, 3);
    EXPECT_EQ(outside->value.value, 5);

    // Unbinding the lead also frees Width, so nothing is left at either end and the range closes
    // up.
    manager->unbindControl(k[Mode]);
    EXPECT_EQ(range().first, range().second) << "empty";
    Knob* again = bound(Gain);
    // From empty, the range becomes exactly the new index. Stretching it from the old ends would
    // leave unused entries inside.
    EXPECT_EQ(range(), std::pair(Gain, Gain + 1));
    EXPECT_EQ(manager->links[Gain].control, again);
}

TEST_F(ControlChangeManagerTest, AControlBoundElsewhereIsNoLongerMovedByItsOldFollowerRecord) {
    Knob* head = bound(Mix);
    Knob* k = bound(Width);
    // Width now has a control of its own and is a follower as well, so its record holds both when
    // the control moves away.
    manager->linkParameter(parameter(Width), head, ControlChangeManager::StepsLink);
    manager->bindControl(parameter(Gain), k);
    EXPECT_EQ(manager->links[Width].control, nullptr);
    hostSets(Gain, 12.0f);
    const int32_t shown = k->value.value;
    // Gain 12 in -24..24 is (12 + 24) / 48 = 0.75, and 0.75 of 36000 is 27000.
    EXPECT_EQ(shown, 27000);
    hostSets(Width, 0.0f);
    EXPECT_EQ(k->value.value, shown) << "a refresh of the old parameter leaves the control alone";

    // Deleting bound controls clears their records: no refresh reaches them.
    delete k;
    delete head;
    EXPECT_EQ(manager->links[Gain].control, nullptr);
    EXPECT_EQ(manager->links[Mix].control, nullptr);
    manager->refreshControls(-1);
    manager->refreshControls(Gain);
    EXPECT_EQ(manager->firstBound, manager->boundEnd);
}

TEST_F(ControlChangeManagerTest, ControlsOutsideTheParameterTableAreUnbound) {
    Knob* k = addKnob(Point(10, 60));
    // Set by hand because no bind has happened; without it change() would not reach the manager
    // and the loop would prove nothing about it.
    k->listener = manager.get();
    // The valid indices are 0..5, so these are the first one past the end, one far past it and a
    // negative one. -1 is left out because it already means unbound on a control and everything in
    // a refresh.
    for (int32_t index : {6, 1000, -5}) {
        k->parameterIndex.assign(index);
        k->change(1, 10);
        EXPECT_EQ(manager->maxLinkedChange(k, 10), 0);
        manager->unbindControl(k);
        manager->linkParameter(parameter(Mix), k, ControlChangeManager::StepsLink);
        manager->refreshControls(index);
        manager->sendGesture(ControlChangeManager::Set, index, 1.0f);
    }
    // A parameter that the manager never sized for.
    FloatPluginParameter late(nullptr, "Late");
    // The parameter object is real, but its index is one past the table, so the bind must be
    // refused rather than write outside links.
    late.index = 6;
    manager->bindControl(&late, k);
    EXPECT_TRUE(plugin.host.calls.empty());
    EXPECT_EQ(manager->firstBound, manager->boundEnd);
    for (const auto& l : manager->links) EXPECT_EQ(l.next, -1);
}

TEST_F(ControlChangeManagerTest, LinksNeverCloseIntoARing) {
    Knob* mix = bound(Mix);
    Knob* width = bound(Width);
    manager->linkParameter(parameter(Width), mix, ControlChangeManager::StepsLink);
    // Mix already leads Width, so placing it behind Width would leave the chain without the -1
    // that marks its end. Both refused links must leave the existing one as it was.
    manager->linkParameter(parameter(Mix), width, ControlChangeManager::StepsLink); // would be a ring
    manager->linkParameter(parameter(Mix), mix, ControlChangeManager::StepsLink);   // itself
    EXPECT_EQ(manager->links[Mix].previous, -1);
    EXPECT_EQ(manager->links[Mix].next, Width);
    EXPECT_EQ(manager->links[Width].next, -1);
    // Moving a follower to another lead takes it out of its first chain.
    Knob* gain = bound(Gain);
    // A parameter has one previous entry and so one lead at a time. Linking Width to Gain has to
    // close the gap behind Mix as well, or Mix would go on moving it.
    manager->linkParameter(parameter(Width), gain, ControlChangeManager::RelativeLink);
    EXPECT_EQ(manager->links[Mix].next, -1);
    EXPECT_EQ(manager->links[Width].previous, Gain);
    gesture(mix, 100);
    gesture(gain, 100);
    EXPECT_EQ(plugin.host.gestureFaults(), "");
}

// Scripts of edits over a lead with two followers; after each, every
// group is closed and the host's log must be balanced.
TEST_F(ControlChangeManagerTest, EverySequenceLeavesTheHostWithBalancedGestures) {
    // The scripts run in order on the same knobs, so each one that breaks a binding or a link
    // restores it before it returns.
    Knob* mix = bound(Mix);
    Knob* gain = bound(Gain);
    Knob* mode = bound(Mode);
    manager->linkParameter(parameter(Width), mix, ControlChangeManager::StepsLink);
    manager->linkParameter(parameter(Spare), mix, ControlChangeManager::RelativeLink);
    using Script = std::function<void()>;
    const std::vector<std::pair<const char*, Script>> scripts = {
        {"drag", [&] { gesture(mix, 500); }},
        {"one-shot sets",
         [&] {
             mix->change(1, 10);
             mode->change(1, 1);
         }},
        {"begin twice, end twice",
         [&] {
             mix->change(0, 0);
             mix->change(0, 0);
             mix->change(1, 5);
             mix->change(2, 0);
             mix->change(2, 0);
         }},
        {"drag inside nested groups",
         [&] {
             // The drag ends inside the outer group, so its end must wait for the last
             // endChangeGroup. Closing the inner group must not release anything yet.
             manager->beginChangeGroup();
             mix->change(0, 0);
             manager->beginChangeGroup();
             mix->change(1, 5);
             gain->change(1, 5);
             manager->endChangeGroup();
             mix->change(2, 0);
             manager->endChangeGroup();
         }},
        {"group closes before the drag ends",
         [&] {
             // The group is opened and closed while the drag is still running. Closing it must not
             // end Mix's gesture early, since more steps and the drag's own end follow.
             mix->change(0, 0);
             manager->beginChangeGroup();
             mix->change(1, 5);
             manager->endChangeGroup();
             mix->change(1, 5);
             mix->change(2, 0);
         }},
        {"reset jump",
         [&] {
             mix->change(0, 0);
             mix->jumping = true;
             mix->change(1, mix->defaultValue.value - mix->value.value);
             mix->jumping = false;
             mix->change(2, 0);
         }},
        {"rebound mid-drag",
         [&] {
             gain->change(0, 0);
             gain->change(1, 20);
             // Gain's gesture is open here, and the end that arrives later comes from a knob now
             // bound to Trim. Gain therefore has to be closed as part of the rebinding.
             manager->bindControl(parameter(Trim), gain);
             gain->change(1, 20);
             gain->change(2, 0);
             manager->bindControl(parameter(Gain), gain);
         }},
        {"unbound mid-drag",
         [&] {
             gain->change(0, 0);
             gain->change(1, 20);
             // After this the knob has no listener, so its change(2) goes nowhere; unbindControl
             // itself must see to the end.
             manager->unbindControl(gain);
             gain->change(2, 0);
             manager->bindControl(parameter(Gain), gain);
         }},
        {"replaced mid-drag inside a group",
         [&] {
             manager->beginChangeGroup();
             mode->change(0, 0);
             // Mode started at 1 and an earlier script moved it to 2, so this step reaches the
             // maximum of 3. Another script stepping it upwards would find no room left.
             mode->change(1, 1);
             Knob* other = addKnob(Point(150, 60));
             // Binding a second knob to Mode takes it from the first while its gesture is open and
             // the group holds back ends. The host must still get exactly one end for it.
             manager->bindControl(parameter(Mode), other);
             mode->change(2, 0);
             manager->endChangeGroup();
             delete other;
             manager->bindControl(parameter(Mode), mode);
         }},
        {"control deleted mid-drag",
         [&] {
             Knob* k = bound(Trim);
             k->change(0, 0);
             k->change(1, 20);
             // No change(2) ever comes. Deleting the knob is the last chance to send Trim's end.
             delete k;
         }},
        {"links changed mid-drag",
         [&] {
             mix->change(0, 0);
             mix->change(1, 5);
             // Width and Spare may have gestures open from the lead's drag. Once the links are
             // gone the lead's end no longer reaches them, so they have to be closed here.
             manager->bindControl(parameter(Mix), mix); // dissolves the links
             mix->change(1, 5);
             mix->change(2, 0);
             manager->linkParameter(parameter(Width), mix, ControlChangeManager::StepsLink);
             manager->linkParameter(parameter(Spare), mix, ControlChangeManager::RelativeLink);
         }},
    };
    for (const auto& [name, script] : scripts) {
        script();
        ASSERT_EQ(manager->changeGroupDepth, 0) << name;
        // An empty log is balanced too, so this keeps a script that reached nothing from passing.
        EXPECT_FALSE(plugin.host.calls.empty()) << name;
        EXPECT_EQ(plugin.host.gestureFaults(), "") << name;
        for (const auto& l : manager->links) EXPECT_FALSE(l.gestureOpen) << name;
        // Empties the log so that a fault is reported under the script that caused it.
        plugin.host.take();
    }
}

TEST_F(ControlChangeManagerTest, ReadoutAndLayoutDelegatesHearWhatTheyShould) {
    struct Readout : ControlChangeManager::ValueReadout {
        void showSentValue(int32_t index, float v) override { log.push_back("sent " + std::to_string(index)); }
        void refreshValue(int32_t index) override { log.push_back("refresh " + std::to_string(index)); }
        std::vector<std::string> log;
    } readout;
    Knob* mix = bound(Mix);
    manager->valueDisplay = &readout;
    mix->change(1, 10);
    manager->refreshControls(-1);
    manager->refreshControls(Gain);
    // The readout gets the refresh index just as it was passed, with -1 for everything, and hears
    // about Gain even though no control is bound to it.
    EXPECT_EQ(readout.log, (std::vector<std::string>{"sent 2", "refresh -1", "refresh 0"}));

    std::vector<std::string> log;
    struct Delegate : ControlChangeManager::ChannelLayoutDelegate {
        Delegate(std::vector<std::string>& l, std::string n) : log(l), name(std::move(n)) {}
        // The manager owns the delegates, and this destructor writes to a log local to the test.
        // The manager outlives the test body, so the delegates have to be cleared while the log
        // still exists.
        ~Delegate() override { log.push_back(name + " deleted"); }
        void layoutChanged(int32_t layout) override { log.push_back(name + " " + std::to_string(layout)); }
        std::vector<std::string>& log;
        std::string name;
    };
    manager->channelLayoutDelegates.push_back(std::make_unique<Delegate>(log, "a"));
    manager->channelLayoutDelegates.push_back(std::make_unique<Delegate>(log, "b"));
    plugin.channelLayout = 7;
    manager->channelLayoutChanged();
    manager->clearChannelLayoutDelegates();
    // With the delegates gone this call must add nothing, so the log ends with the two deletions.
    manager->channelLayoutChanged();
    EXPECT_EQ(log, (std::vector<std::string>{"a 7", "b 7", "a deleted", "b deleted"}));
}

TEST_F(ControlChangeManagerTest, ControlsOutlivingTheManagerNoLongerCallIt) {
    Knob* mix = bound(Mix);
    manager.reset();
    // The manager's destructor detaches the controls still bound to it. Otherwise the change below
    // would call into freed memory.
    EXPECT_EQ(mix->listener, nullptr);
    mix->change(1, 10);
    EXPECT_TRUE(plugin.host.calls.empty());
}

TEST(ControlChangeManagerRefresh, RefreshOfSixHundredBoundControlsAllocatesNothing) {
    // Builds its own kit instead of using the fixture, whose manager is sized for six parameters.
    // The kit comes before the manager and so is destroyed after it.
    EditorKit kit;
    for (int i = 0; i < 600; ++i) kit.plugin.addFloat("P" + std::to_string(i), 0.0f, 1.0f, 0.5f);
    ControlChangeManager manager(&kit.plugin);
    std::vector<ValueControl*> controls;
    for (int i = 0; i < 600; ++i) {
        auto* c = kit.place(new ValueControl(kit.ui.get(), kit.animator.get()), gui::Rect(0, 0, 10, 10));
        manager.bindControl(kit.plugin.parameter(i), c);
        controls.push_back(c);
    }
    // Every control was bound at 0.5, or 18000 steps, so the refresh has to move all of them.
    // Writing the parameters before the scope opens keeps the count to the refresh alone.
    for (int i = 0; i < 600; ++i) static_cast<FloatPluginParameter*>(kit.plugin.parameter(i))->storeValue(0.75f);
    {
        testsupport::AllocationScope scope;
        manager.refreshControls(-1);
        EXPECT_EQ(scope.count(), 0u);
    }
    // 0.75 of 36000 is 27000. This shows that the refresh did its work and did not reach a count
    // of zero by skipping controls.
    for (ValueControl* c : controls) EXPECT_EQ(c->value.value, 27000);
}

} // namespace
