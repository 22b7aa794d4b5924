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
enum : int32_t { Gain = 0, Trim = 1, Mix = 2, Mode = 3, Width = 4, Spare = 5 };

class ControlChangeManagerTest : public ::testing::Test, public EditorKit {
protected:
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
        return parameter(i)->valueFromNormalized(c->position(c->value.value));
    }
    // A value set by the host, then shown.
    void hostSets(int32_t i, float v) {
        parameter(i)->setValue(v, 1);
        manager->refreshControls(i);
    }
    // One gesture of `steps` on a control, as a drag makes it.
    void gesture(ValueControl* c, int32_t steps) {
        c->change(0, 0);
        c->change(1, steps);
        c->change(2, 0);
    }

    std::unique_ptr<ControlChangeManager> manager;
    int knobs = 0;
};

TEST_F(ControlChangeManagerTest, BindingTakesRangeDefaultHintAndValueFromTheParameter) {
    Knob* mix = bound(Mix);
    EXPECT_EQ(mix->minimum.value, 0);
    EXPECT_EQ(mix->maximum.value, 36000);
    EXPECT_EQ(mix->defaultValue.value, 9000) << "0.25 of 36000, rounded to nearest";
    EXPECT_EQ(mix->value.value, 9000);
    EXPECT_EQ(mix->hintText.value, "How much of the signal is processed");
    EXPECT_EQ(mix->parameterIndex.value, Mix);
    EXPECT_EQ(mix->listener, manager.get());

    Knob* mode = bound(Mode);
    EXPECT_EQ(mode->minimum.value, 0);
    EXPECT_EQ(mode->maximum.value, 3);
    EXPECT_EQ(mode->defaultValue.value, 1);
    EXPECT_EQ(mode->value.value, 1);
    EXPECT_EQ(mode->hintText.value, "") << "no help text leaves the hint alone";

    // The default goes through the control's own taper.
    Knob* tapered = addKnob(Point(100, 60));
    tapered->fromNormalised = [](float x) { return std::sqrt(x); };
    tapered->toNormalised = [](float x) { return x * x; };
    manager->bindControl(parameter(Mix), tapered);
    EXPECT_EQ(tapered->defaultValue.value, 18000);
    EXPECT_EQ(manager->links[Mix].control, tapered);
    EXPECT_EQ(mix->parameterIndex.value, -1) << "the parameter's earlier control lets go";
}

TEST_F(ControlChangeManagerTest, DragSendsOneBeginAValuePerStepAndOneEnd) {
    Knob* k = addKnob(Point(20, 30));
    k->toNormalised = [](float x) { return x * x; };
    k->fromNormalised = [](float x) { return std::sqrt(x); };
    manager->bindControl(parameter(Gain), k);
    std::vector<float> shown;
    k->valueChanged.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) {
        shown.push_back(parameter(Gain)->valueFromNormalized(k->toNormalised(k->position(k->value.value))));
    }));

    press({40, 50});
    for (int i = 1; i <= 4; ++i) move({40, 50.0f - 3.0f * float(i)});
    manager->sendGesture(ControlChangeManager::Begin, Gain, 0.0f); // a second begin while open
    release({40, 38});

    std::vector<HostCall> expected{begin(Gain)};
    for (float v : shown) expected.push_back(value(Gain, v));
    expected.push_back(end(Gain));
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(plugin.host.calls, expected);
    EXPECT_FLOAT_EQ(valueOf(Gain), shown.back());
}

TEST_F(ControlChangeManagerTest, OneShotSetsAreWrappedAndChangeGroupsHoldTheEnds) {
    Knob* gain = bound(Gain);
    Knob* mix = bound(Mix);
    gain->change(1, 100);
    EXPECT_EQ(plugin.host.take(), (std::vector<HostCall>{begin(Gain), value(Gain, valueAt(gain, Gain)), end(Gain)}));

    manager->beginChangeGroup();
    manager->beginChangeGroup();
    mix->change(1, 100);
    gain->change(1, 100);
    const float first = valueAt(gain, Gain);
    gain->change(1, 100);
    manager->endChangeGroup();
    EXPECT_EQ(plugin.host.take(), (std::vector<HostCall>{begin(Mix), value(Mix, valueAt(mix, Mix)), begin(Gain),
                                                         value(Gain, first), value(Gain, valueAt(gain, Gain))}))
        << "no end while a group is open";
    manager->endChangeGroup();
    EXPECT_EQ(plugin.host.take(), (std::vector<HostCall>{end(Gain), end(Mix)})) << "ends in index order";
    manager->endChangeGroup(); // one too many: nothing
    EXPECT_TRUE(plugin.host.calls.empty());
    EXPECT_EQ(manager->changeGroupDepth, 0);
}

} // namespace
