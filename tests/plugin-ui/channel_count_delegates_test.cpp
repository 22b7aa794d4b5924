/*
 * Checks how controls are shown and hidden as the speaker count of the plug-in's channel layout
 * changes. A delegate compares that count with its own number under a given mode and sets its
 * control's visibility; the popup variant also binds a parameter to the shown knob and points a
 * popup zone at it. The first test calls a delegate directly. The others set plugin.channelLayout
 * first and then call manager.channelLayoutChanged(), which works through the delegates in the
 * manager's list.
 */
#include <gtest/gtest.h>

#include <string>

#include "dsp/chl/layout.h"
#include "editor_fixture.h"
#include "gui/widgets/popup_button.h"
#include "plugin-ui/channel_count_delegates.h"

using namespace pluginuitest;

namespace {

struct ChannelCountDelegates : ::testing::Test, EditorKit {
    ChannelCountDelegates() : manager(&plugin), control(new gui::Control(ui.get())) { control->parent.set(root); }

    // The speaker count of every layout, checked against the ones a user knows.
    static int32_t speakers(int32_t layout) { return chl::channelCount(layout); }

    ControlChangeManager manager;
    gui::Control* control;
};

// The three assertions pin counts of 1, 2 and 16, so layouts below, at and above the threshold of
// 2 are met. These delegates are not in the manager's list, so the answer comes from the one under
// test alone.
TEST_F(ChannelCountDelegates, EachModeComparesTheLayoutsSpeakerCount) {
    ASSERT_EQ(speakers(0), 1);
    ASSERT_EQ(speakers(1), 2);
    ASSERT_EQ(speakers(chl::kLayoutCount - 1), 16);
    struct Case {
        int32_t mode;
        bool (*shown)(int32_t count);
    };
    const Case cases[] = {
        {NumChannelsControlDelegate::Equal, [](int32_t n) { return n == 2; }},
        {NumChannelsControlDelegate::NotEqual, [](int32_t n) { return n != 2; }},
        {NumChannelsControlDelegate::AtLeast, [](int32_t n) { return n >= 2; }},
        {NumChannelsControlDelegate::AtMost, [](int32_t n) { return n <= 2; }},
    };
    for (const Case& c : cases) {
        NumChannelsControlDelegate delegate(&manager, 2, c.mode, control);
        int shownCount = 0;
        for (int32_t layout = 0; layout < chl::kLayoutCount; ++layout) {
            // From the opposite state, so that every answer is a change.
            control->visible.assign(!c.shown(speakers(layout)));
            delegate.layoutChanged(layout);
            EXPECT_EQ(control->visible.value, c.shown(speakers(layout))) << "mode " << c.mode << " layout " << layout;
            shownCount += control->visible.value;
        }
        // Both answers must occur, or the loop would have compared one of them only. With Equal
        // and 2, layout 1 shows the control and layout 0 hides it.
        EXPECT_GT(shownCount, 0);
        EXPECT_LT(shownCount, chl::kLayoutCount);
    }
}

// One speaker falls between the two rules: a mono layout hides both controls.
TEST_F(ChannelCountDelegates, StereoAndSurroundOnlyControlsFollowTheLayout) {
    auto* surround = new gui::Control(ui.get());
    surround->parent.set(root);
    manager.showForStereoOnly(control);
    manager.showForSurroundOnly(surround);
    ASSERT_EQ(manager.channelLayoutDelegates.size(), 2u);
    for (int32_t layout = 0; layout < chl::kLayoutCount; ++layout) {
        plugin.channelLayout = layout;
        manager.channelLayoutChanged();
        const int32_t n = speakers(layout);
        EXPECT_EQ(control->visible.value, n == 2) << layout;
        EXPECT_EQ(surround->visible.value, n >= 3) << layout;
    }
}

// An output pair: one placement parameter with a knob for stereo and one
// for surround, either of which a popup button's zone 0 operates.
struct OutputPair : ::testing::Test, EditorKit {
    static constexpr int32_t kStereo = 1;
    // The rectangles differ so that zone 0's rectangle tells which delegate wrote it.
    static constexpr gui::Rect kStereoZone{0, 0, 20, 20};
    static constexpr gui::Rect kSurroundZone{20, 0, 40, 20};

    // Members are initialised in declaration order, so both parameters are in the plug-in before
    // the manager is built over it. The delegates share the parameter, the popup and zone 0; their
    // conditions, exactly 2 and at least 3, cannot hold together, so they do not compete.
    OutputPair()
        : placement(plugin.addFloat("Output Level", -24.0f, 24.0f, 0.0f)),
          pan(plugin.addFloat("Output Pan", -1.0f, 1.0f, 0.0f)),
          manager(&plugin),
          stereoKnob(addKnob(gui::Point(0, 0))),
          surroundKnob(addKnob(gui::Point(50, 0))),
          popup(new gui::PopupButton(ui.get(), animator.get(), nullptr, 1)) {
        popup->parent.set(root);
        manager.channelLayoutDelegates.push_back(std::make_unique<NumChannelsPopupControlDelegate>(
            &manager, 2, NumChannelsControlDelegate::Equal, stereoKnob, &placement, popup, 0, kStereoZone));
        manager.channelLayoutDelegates.push_back(std::make_unique<NumChannelsPopupControlDelegate>(
            &manager, 3, NumChannelsControlDelegate::AtLeast, surroundKnob, &placement, popup, 0, kSurroundZone));
    }

    void setLayout(int32_t layout) {
        plugin.channelLayout = layout;
        manager.channelLayoutChanged();
    }
    // Gives the first layout with that many speakers, or -1 if there is none, which a caller must
    // rule out before using it.
    static int32_t layoutWith(int32_t channels) {
        for (int32_t l = 0; l < chl::kLayoutCount; ++l)
            if (chl::channelCount(l) == channels) return l;
        return -1;
    }

    FloatPluginParameter& placement;
    FloatPluginParameter& pan;
    ControlChangeManager manager;
    gui::Knob* stereoKnob;
    gui::Knob* surroundKnob;
    gui::PopupButton* popup;
};

TEST_F(OutputPair, TheShownKnobIsBoundAndOperatedByTheZone) {
    const int32_t fiveOne = layoutWith(6);
    ASSERT_EQ(chl::channelCount(kStereo), 2);
    ASSERT_NE(fiveOne, -1);
    // Set before any layout is chosen, so a knob has to take the value over when it is bound: (6 +
    // 24) / 48 * 36000 = 22500.
    placement.setValue(6.0f, 1);

    setLayout(kStereo);
    EXPECT_TRUE(stereoKnob->visible.value);
    EXPECT_FALSE(surroundKnob->visible.value);
    EXPECT_EQ(manager.links[std::size_t(placement.index)].control, stereoKnob);
    EXPECT_EQ(popup->zones[0].control, stereoKnob);
    EXPECT_EQ(popup->zones[0].rect, kStereoZone);

    setLayout(fiveOne);
    EXPECT_FALSE(stereoKnob->visible.value);
    EXPECT_TRUE(surroundKnob->visible.value);
    EXPECT_EQ(manager.links[std::size_t(placement.index)].control, surroundKnob);
    EXPECT_EQ(stereoKnob->parameterIndex.value, -1) << "the hidden knob lets go";
    EXPECT_EQ(surroundKnob->value.value, 22500) << "shows the parameter's 6 dB of -24..24 on 0..36000";
    EXPECT_EQ(popup->zones[0].control, surroundKnob);
    EXPECT_EQ(popup->zones[0].rect, kSurroundZone);

    // The bound knob's edits reach the host as the placement parameter's.
    surroundKnob->change(0, 0);
    // 22500 + 4500 = 27000 is 0.75 of the knob's range, and -24 + 0.75 * 48 = 12 dB.
    surroundKnob->change(1, 4500);
    surroundKnob->change(2, 0);
    EXPECT_EQ(plugin.host.take(),
              (std::vector<HostCall>{begin(placement.index), value(placement.index, 12.0f), end(placement.index)}));
}

// Pan is chained behind the placement parameter on the same knob. A layout that leaves the shown
// knob as it was must not disturb that chain in either direction.
TEST_F(OutputPair, ARepeatedLayoutKeepsTheBindingsLinks) {
    const int32_t fiveOne = layoutWith(6);
    setLayout(fiveOne);
    manager.linkParameter(&pan, surroundKnob, ControlChangeManager::RelativeLink);
    ASSERT_EQ(manager.links[std::size_t(pan.index)].previous, placement.index);
    setLayout(fiveOne);
    EXPECT_EQ(manager.links[std::size_t(pan.index)].previous, placement.index);
    EXPECT_EQ(manager.links[std::size_t(placement.index)].next, pan.index);
}

// The popup has one zone, so index 1 is past its end. The knob is still shown and bound, but no
// zone is added. Zone 0 stays empty because the surround delegate, which still names it, does not
// apply to stereo.
TEST_F(OutputPair, AZoneThePopupButtonLacksIsLeftAlone) {
    auto* delegate = static_cast<NumChannelsPopupControlDelegate*>(manager.channelLayoutDelegates[0].get());
    delegate->zoneIndex = 1;
    setLayout(kStereo);
    EXPECT_TRUE(stereoKnob->visible.value);
    EXPECT_EQ(manager.links[std::size_t(placement.index)].control, stereoKnob);
    EXPECT_EQ(popup->zones.size(), 1u);
    EXPECT_EQ(popup->zones[0].control, nullptr);
}

} // namespace
