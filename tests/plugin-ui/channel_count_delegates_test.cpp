#include <gtest/gtest.h>

#include <string>

#include "dsp/chl/layout.h"
#include "editor_fixture.h"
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
        EXPECT_GT(shownCount, 0);
        EXPECT_LT(shownCount, chl::kLayoutCount);
    }
}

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

} // namespace
