/*
 * Checks the shared images and knob styles of the instance interface and the output knobs built
 * from them, in the compact instance and in the full frame. createInstanceStyles loads the image
 * list and makes the styles that point into it, so it comes before addOutputControls, which
 * creates three knobs on one centre. After that, channelLayoutChanged decides which knobs show,
 * which parameter each one carries and which control the popup's zone leads to. The last test
 * repeats the building step on the full frame, where the same call picks the other half of the
 * styles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/chl/layout.h"
#include "framework/parameter_units.h"
#include "gui/bitmap.h"
#include "gui/widgets/popup_button.h"
#include "hosting_strip_fixture.h"
#include "maker_fixture.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/marrowick_plugin_interface.h"
#include "resources/image_resources.h"

using namespace pluginuitest;

namespace {

struct StylesInstanceKit : ::testing::Test, MakerMixInKit {
    // The kit base is built before the members, so the plug-in can take both parameters in the
    // initialiser list; the interface opens only afterwards, with the parameters in place.
    StylesInstanceKit()
        : outputLevel(plugin.addFloat("Output Level", -24.0f, 24.0f, 0.0f)),
          outputPan(plugin.addFloat("Output Pan", -1.0f, 1.0f, 0.0f)) {
        openMixIn();
    }

    FloatPluginParameter& outputLevel;
    FloatPluginParameter& outputPan;
};

TEST_F(StylesInstanceKit, TheSharedImagesLoadOnceInTheirOrder) {
    iface->createInstanceStyles();
    // A reference to the window's live list, so the checks after the second call see its current
    // state.
    const std::vector<gui::Bitmap*>& list = window->bitmapList->bitmaps;
    ASSERT_EQ(list.size(), 33u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char* name = MarrowickPluginInterfaceBase::kInstanceBitmapNames[i];
        const ImageResourceSize size = imageResourceSize(name);
        // A name that is not found has width 0, so this catches a listed name without an image.
        ASSERT_GT(size.width, 0) << name << " is drawn by the build";
        EXPECT_EQ(list[i]->logicalRect(), gui::Rect(0, 0, float(size.width), float(size.height))) << name;
    }
    EXPECT_STREQ(MarrowickPluginInterfaceBase::kInstanceBitmapNames[2], "ButtonInstanceListOutputDot");
    EXPECT_STREQ(MarrowickPluginInterfaceBase::kInstanceBitmapNames[32], "ParameterValueDisplayBackground");

    // A list already loaded keeps its images; the styles come again.
    iface->completeConstruction();
    // A copy of the pointers: comparing them later shows that the very same bitmaps stayed, not
    // merely equal ones.
    const std::vector<gui::Bitmap*> before = list;
    iface->createInstanceStyles();
    EXPECT_EQ(list, before);
    // Styles, unlike images, are appended by each call: six from the first and six from the
    // second.
    EXPECT_EQ(iface->knobStyles.size(), 12u);
}

TEST_F(StylesInstanceKit, KnobStylesTakeTheirQuadruplesAndTheDisplayItsBackground) {
    iface->createInstanceStyles();
    // One row per knob style, in style order, holding indices into the shared image list. Rows may
    // share resting images and differ in hover: rows 0 and 2 both rest on 5 and 6, but hover with
    // 7 and 8 against 23 and 24. Where noRing is set the outer radius must be 0.
    struct Case {
        int32_t background, backgroundHover, pointer, pointerHover;
        bool noRing;
    };
    const Case cases[] = {
        {5, 7, 6, 8, true},      {9, 11, 10, 12, false},  {5, 23, 6, 24, false},
        {17, 19, 18, 20, false}, {13, 15, 14, 16, false}, {17, 21, 18, 22, true},
    };
    ASSERT_EQ(iface->knobStyles.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        const gui::Knob::Style* style = iface->knobStyles[k];
        const Case& c = cases[k];
        EXPECT_EQ(style->bitmap(gui::Knob::Style::SlotBackground), shared(std::size_t(c.background))) << k;
        EXPECT_EQ(style->bitmap(gui::Knob::Style::SlotBackgroundHover), shared(std::size_t(c.backgroundHover))) << k;
        EXPECT_EQ(style->bitmap(gui::Knob::Style::SlotPointer), shared(std::size_t(c.pointer))) << k;
        EXPECT_EQ(style->bitmap(gui::Knob::Style::SlotPointerHover), shared(std::size_t(c.pointerHover))) << k;
        if (c.noRing)
            EXPECT_EQ(style->outerRadius.value, 0.0f) << k;
        else
            EXPECT_GT(style->outerRadius.value, 0.0f) << k;
    }
    EXPECT_EQ(iface->parameterValueDisplay()->background.bitmap, shared(32));
    // The display only borrows the image, which belongs to the shared list.
    EXPECT_FALSE(iface->parameterValueDisplay()->background.owned);
}

// Returns the first layout index with that many channels, or -1 if there is none. A layout's index
// is not its channel count: layout 1 has two channels.
int32_t layoutWithChannels(int32_t channels) {
    for (int32_t l = 0; l < chl::kLayoutCount; ++l)
        if (chl::channelCount(l) == channels) return l;
    return -1;
}

TEST_F(StylesInstanceKit, OutputKnobsFollowTheChannelLayout) {
    iface->createInstanceStyles();
    auto* popup = new gui::PopupButton(window, clockAnimator, nullptr, 1);
    popup->parent.set(root);
    const gui::Rect zone(2, 2, 20, 20);
    // Counted after the popup joined the root, so the new knobs are the children from this index
    // on: level, stereo, surround.
    const std::size_t before = root->childList().size();
    ControlBuilder builder(iface.get());
    iface->addOutputControls(builder, 100.0f, 80.0f, &outputLevel, &outputPan, popup, 0, zone);
    ASSERT_EQ(root->childList().size(), before + 3);
    auto* level = dynamic_cast<gui::Knob*>(root->childList()[before]);
    auto* stereo = dynamic_cast<gui::Knob*>(root->childList()[before + 1]);
    auto* surround = dynamic_cast<gui::Knob*>(root->childList()[before + 2]);
    ASSERT_TRUE(level && stereo && surround);
    // The instance looks, their hit areas, and all three centred on one point.
    EXPECT_EQ(level->knobStyle(), iface->knobStyles[3]);
    EXPECT_EQ(stereo->knobStyle(), iface->knobStyles[4]);
    EXPECT_EQ(surround->knobStyle(), iface->knobStyles[5]);
    EXPECT_EQ(level->contentAdjust.value.bottom, 12.0f);
    EXPECT_EQ(stereo->contentAdjust.value.bottom, 20.0f);
    EXPECT_EQ(surround->contentAdjust.value.bottom, 12.0f);
    for (const gui::Knob* k : {level, stereo, surround}) {
        const gui::Rect b = k->bounds.value;
        EXPECT_NEAR((b.left + b.right) * 0.5f, 100.0f, 0.5f);
        EXPECT_NEAR((b.top + b.bottom) * 0.5f, 80.0f, 0.5f);
    }

    // Setting the field alone notifies nobody; the interface follows only when
    // channelLayoutChanged is called.
    plugin.channelLayout = 1;
    ASSERT_EQ(chl::channelCount(1), 2);
    iface->channelLayoutChanged();
    EXPECT_TRUE(level->visible.value);
    EXPECT_TRUE(stereo->visible.value);
    EXPECT_FALSE(surround->visible.value);
    // In stereo the knob called level here carries the pan, while the stereo knob carries the
    // output level, and the popup's zone follows the latter.
    EXPECT_EQ(level->parameterIndex.value, outputPan.index);
    EXPECT_EQ(stereo->parameterIndex.value, outputLevel.index);
    EXPECT_EQ(popup->zones[0].control, stereo);
    EXPECT_EQ(popup->zones[0].rect, zone);

    const int32_t fiveOne = layoutWithChannels(6);
    ASSERT_NE(fiveOne, -1);
    plugin.channelLayout = fiveOne;
    iface->channelLayoutChanged();
    EXPECT_FALSE(level->visible.value);
    EXPECT_FALSE(stereo->visible.value);
    EXPECT_TRUE(surround->visible.value);
    EXPECT_EQ(surround->parameterIndex.value, outputLevel.index);
    // The hidden stereo knob gives up its parameter, leaving the surround knob to carry the output
    // level.
    EXPECT_EQ(stereo->parameterIndex.value, -1);
    EXPECT_EQ(popup->zones[0].control, surround);

    // 40 % of the travel is 0.4666667 of the parameter's range.
    EXPECT_EQ(surround->toNormalised, &centreFineToNormalised);
    EXPECT_EQ(surround->fromNormalised, &centreFineFromNormalised);
    // Drops the calls recorded so far, so that the next take holds just this gesture.
    plugin.host.take();
    const int32_t travel = surround->maximum.value - surround->minimum.value;
    // Travel is a whole number of steps, so two fifths of it is exact only when it divides by 5.
    ASSERT_EQ(travel % 5, 0);
    surround->change(0, 0);
    // The change is relative, so the current value is subtracted to land on 40 %. That is 0.1
    // below the centre, and the mapping shrinks it to a third, 0.0333333, giving 0.4666667. Over
    // the 48 dB range this is about -1.6 dB, where an even mapping would give -4.8 dB.
    surround->change(1, surround->minimum.value + travel / 5 * 2 - surround->value.value);
    surround->change(2, 0);
    const std::vector<HostCall> calls = plugin.host.take();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].index, outputLevel.index);
    // A float step of the knob's position, taken through the 48 dB range.
    EXPECT_NEAR(calls[1].value, outputLevel.valueFromNormalized(0.4666667f), 48.0f * 1e-7f);
}

// Styles 0 to 2 are the main looks and 3 to 5 the instance looks used by the compact interface.
// The null popup shows that the knobs can be built without one.
TEST(StylesMainInterface, TheFullFrameUsesTheMainLooks) {
    MakerKit kit;
    registerImageResources();
    FloatPluginParameter& level = kit.plugin.addFloat("Output Level", -24.0f, 24.0f, 0.0f);
    FloatPluginParameter& pan = kit.plugin.addFloat("Output Pan", -1.0f, 1.0f, 0.0f);
    TestMakerEditor& editor = kit.open();
    editor.createInstanceStyles();
    ASSERT_EQ(editor.knobStyles.size(), 6u);
    // The editor has already built its bars and own knobs by now, so the output knobs are found
    // relative to this count.
    const std::size_t before = kit.root->childList().size();
    ControlBuilder builder(&editor);
    editor.addOutputControls(builder, 300.0f, 200.0f, &level, &pan, nullptr, 0, gui::Rect());
    const std::vector<gui::Control*>& children = kit.root->childList();
    ASSERT_EQ(children.size(), before + 3);
    for (std::size_t i = 0; i < 3; ++i) {
        auto* k = dynamic_cast<gui::Knob*>(children[before + i]);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->knobStyle(), editor.knobStyles[i]);
        EXPECT_EQ(k->contentAdjust.value.bottom, 0.0f) << "the main looks keep their hit areas";
    }
}

} // namespace
