/*
 * Checks how a channel layout change reaches a level meter. The manager passes the plug-in's
 * layout to the delegate, which sets it on the meter and fetches a level source for each slot.
 * Slots 16 to 31 hold the primary sources and 0 to 15 the secondary ones, which are left alone
 * while the secondary kind is -1. A test therefore sets the plug-in's layout first and then calls
 * channelLayoutChanged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dsp/chl/layout.h"
#include "editor_fixture.h"
#include "gui/widgets/level_meter.h"
#include "plugin-ui/level_meter_delegate.h"
#include "widgets/kit_fakes.h"
#include "widgets/level_fakes.h"

using namespace pluginuitest;

namespace {

// A plug-in whose per-channel sources are fakes: kind k of channel c is
// sources[k][c], and none beyond the current layout's channels, as the
// plug-in object answers.
class MeteredPlugin : public EditorTestPlugin {
public:
    // Counts each request, refused ones too, so fetches tells how many slots were asked for. A
    // kind other than 0 or 1, or a channel beyond the current layout, gets null.
    ILevelSource* channelLevelSource(int32_t channel, int32_t kind) override {
        ++fetches;
        if (kind < 0 || kind > 1 || channel < 0 || channel >= chl::channelCount(channelLayout)) return nullptr;
        return &sources[kind][channel];
    }
    widgettest::FakeLevelSource sources[2][16];
    int fetches = 0;
};

struct LevelMeterDelegate : ::testing::Test, widgettest::WidgetKit {
    LevelMeterDelegate() : manager(&plugin), meter(new gui::LevelMeterDisplay(ui.get(), meterStyle(), animator.get())) {
        root->setBounds(0, 0, 200, 200);
        meter->parent.set(root);
        // The layout is set before the first notification, so each test starts with a stereo
        // meter.
        plugin.channelLayout = 1;
        manager.channelLayoutDelegates.emplace_back(delegate = new ChannelLayoutLevelMeterDelegate(&manager, meter));
        manager.channelLayoutChanged();
    }
    void draw() { widgettest::drawTree(*ui, target); }

    // Lit and unlit images of the meter's full size: the caches are rendered from them.
    gui::LevelMeterDisplay::Style* meterStyle() {
        auto* style = new gui::LevelMeterDisplay::Style(ui.get());
        const auto image = [&](gui::BitmapHolder& holder, gui::Color colour) {
            auto* b = new gui::Bitmap(&ui->deviceBacking);
            b->setLogicalSize(120, 100);
            b->fillRect(gui::Rect(0, 0, 120, 100), colour);
            // The holder lets go of what it had before the new image goes in, and owned hands that
            // image over to it.
            holder.release();
            holder.bitmap = b;
            holder.owned = true;
        };
        image(style->meter, gui::Color{255, 255, 255, 255});
        image(style->background, gui::Color{40, 40, 40, 255});
        return style;
    }

    MeteredPlugin plugin;
    // Declared after the plug-in, whose address it takes, and so destroyed before it.
    ControlChangeManager manager;
    gui::LevelMeterDisplay* meter;
    ChannelLayoutLevelMeterDelegate* delegate;
    gui::Bitmap target{&ui->deviceBacking};
};

TEST_F(LevelMeterDelegate, StereoToFiveOneFetchesTheNewLayoutsSources) {
    ASSERT_EQ(meter->channelLayout.value, 1);
    widgettest::FakeLevelSource keptSecondary;
    // A source placed by hand in a secondary slot shows whether the refresh touches that half.
    meter->setSource(3, &keptSecondary);

    plugin.channelLayout = 6;
    manager.channelLayoutChanged();
    EXPECT_EQ(meter->channelLayout.value, 6);
    EXPECT_EQ(meter->channelCount(), 6);
    for (int32_t c = 0; c < 16; ++c) {
        EXPECT_EQ(meter->source(16 + c), c < 6 ? &plugin.sources[0][c] : nullptr) << c;
        EXPECT_EQ(meter->source(c), c == 3 ? &keptSecondary : nullptr) << "secondary kind -1 leaves slot " << c;
    }
    // Labelled L C R Ls Rs LFE across the six columns.
    const int32_t fiveOne[] = {2, 18, 3, 8, 9, 21};
    for (int32_t p = 0; p < 6; ++p) EXPECT_EQ(meter->speakerLabelCell(p), fiveOne[p]) << p;

    // With a secondary kind set, slots 0 to 15 are refreshed as well: the hand-placed source in
    // slot 3 is replaced and slots 6 to 15 become null.
    delegate->secondaryKind = 1;
    manager.channelLayoutChanged();
    for (int32_t c = 0; c < 16; ++c) EXPECT_EQ(meter->source(c), c < 6 ? &plugin.sources[1][c] : nullptr) << c;
}

TEST_F(LevelMeterDelegate, TheSameLayoutRefetchesEverySourceButRendersNoCache) {
    // The first draw renders the caches, so the count taken next is a settled baseline.
    draw();
    const int32_t rebuilds = meter->cacheRebuildCount();
    plugin.fetches = 0;
    manager.channelLayoutChanged();
    draw();
    // One request per primary slot, although stereo answers only two of them; the rest return null
    // and clear their slots.
    EXPECT_EQ(plugin.fetches, 16);
    EXPECT_EQ(meter->cacheRebuildCount(), rebuilds);

    plugin.channelLayout = 0;
    manager.channelLayoutChanged();
    draw();
    EXPECT_GT(meter->cacheRebuildCount(), rebuilds) << "a new layout renders the caches again";
    EXPECT_EQ(meter->source(16), &plugin.sources[0][0]);
    EXPECT_EQ(meter->source(17), nullptr);
}

TEST_F(LevelMeterDelegate, AnIndexOutsideTheLayoutTablesShowsNoLayout) {
    // One index below the tables and two beyond them. The delegate is called directly, so the
    // plug-in's own layout stays valid, and drawing must still work with layout -1.
    for (int32_t bad : {-7, 29, 99}) {
        delegate->layoutChanged(bad);
        EXPECT_EQ(meter->channelLayout.value, -1) << bad;
        draw();
    }
}

} // namespace
