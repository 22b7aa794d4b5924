/*
 * Drives a gui::LevelPeakLabel from a scripted source and checks its text, its colours, the pace
 * of its updates, its click and its allocations. The fixture places the label in a WidgetKit and
 * attaches the source; tests write a reading, run the clock past the refresh interval and read
 * back the label's first text item. The timing and allocation checks step the clock themselves,
 * because show() waits long enough for a new number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "gui/text.h"
#include "gui/widgets/level_label.h"
#include "level_fakes.h"
#include "support/alloc_counter.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Color;
using gui::LevelMeterLabel;

constexpr Color kLevelLabelWhite{255, 255, 255, 255};
constexpr Color kOrange{255, 186, 0, 255};
constexpr Color kRed{255, 0, 0, 255};

struct LevelLabelFixture : ::testing::Test {
    LevelLabelFixture() {
        label = kit.place(new gui::LevelPeakLabel(kit.ui.get(), kit.animator.get()), gui::Rect(10, 10, 70, 30));
        label->source = &source;
    }
    // The level shown after a frame more than the refresh interval later.
    std::string show(float level) {
        source.readings[0] = level;
        kit.frame(LevelMeterLabel::kRefreshMs + 1);
        return text();
    }
    Color colourOf(float level) {
        show(level);
        return label->text(0)->color.value;
    }
    std::string text() { return label->text(0)->text.value; }

    WidgetKit kit;
    FakeLevelSource source;
    LevelMeterLabel* label;
};

TEST_F(LevelLabelFixture, LevelsAreWrittenWithTheirSignificantDigits) {
    struct Case {
        float level;
        const char* text;
    };
    // Decibels round upwards, so 0.02 becomes +0.1 and -0.04 becomes 0.0, which carries no sign.
    // With two digits before the point the decimals go: -12.34 gives -12. NaN is shown like the
    // silent -180.
    for (const Case& c : {Case{-3.04f, "-3.0"}, Case{-12.34f, "-12"}, Case{0.02f, "+0.1"}, Case{-0.04f, "0.0"},
                          Case{-180.0f, "-INF"}, Case{-123.4f, "-123"}, Case{std::nanf(""), "-INF"}})
        EXPECT_EQ(show(c.level), c.text) << c.level;

    label->precisionMode.assign(gui::FixedDecimals);
    label->precision.assign(2);
    EXPECT_EQ(show(-12.341f), "-12.34");
    EXPECT_EQ(show(0.123f), "+0.13") << "decibels are taken upwards";
    label->levelInterpretation.assign(gui::LinearLevels);
    EXPECT_EQ(show(0.127f), "+0.12") << "linear values downwards";

    label->levelInterpretation.assign(gui::DecibelLevels);
    label->precisionMode.assign(gui::SignificantDigits);
    label->precision.assign(1);
    // The offset turns -5 into -3.0. The silent -180 would come to -178, yet has to stay -INF.
    label->offset.assign(2.0f);
    EXPECT_EQ(show(-5.0f), "-3.0");
    EXPECT_EQ(show(-180.0f), "-INF") << "silence stays silent";

    // Maximum selects readings[2], so -7 + 2 gives -5.0; readings[0] is still -180 and would show
    // -INF.
    label->info.assign(ILevelSource::Maximum);
    source.readings[2] = -7.0f;
    kit.frame(LevelMeterLabel::kRefreshMs + 1);
    EXPECT_EQ(text(), "-5.0") << "the reading the label is set to";
}

TEST_F(LevelLabelFixture, ThresholdsAndTheGradientColourTheText) {
    label->warningLevel.assign(-6.0f);
    struct Case {
        float level;
        Color colour;
    };
    // Red needs a level above 0, so 0.0f itself is still orange.
    for (const Case& c : {Case{-10, kLevelLabelWhite}, Case{-3, kOrange}, Case{0.1f, kRed}, Case{0.0f, kOrange}})
        EXPECT_EQ(colourOf(c.level), c.colour) << c.level;
    // With the warning level at 0 the orange zone below it closes, and -0.0001 is still white.
    label->warningLevel.assign(0.0f);
    for (float level : {-10.0f, -3.0f, -0.0001f}) EXPECT_EQ(colourOf(level), kLevelLabelWhite) << level;
    EXPECT_EQ(colourOf(0.1f), kRed);

    // A range of 6 turns the thresholds into a gradient around the warning level 0: normal at -6,
    // orange at 0, red at 6, held at the end colours beyond. Halfway, at -3, green is near (255 +
    // 186) / 2 = 220.
    label->range.assign(6.0f);
    for (const Case& c : {Case{-6, kLevelLabelWhite}, Case{0, kOrange}, Case{6, kRed}, Case{-20, kLevelLabelWhite},
                          Case{30, kRed}, Case{std::numeric_limits<float>::infinity(), kRed}})
        EXPECT_EQ(colourOf(c.level), c.colour) << c.level;
    const Color between = colourOf(-3.0f);
    EXPECT_EQ(between.red, 255);
    EXPECT_NEAR(between.green, (255 + 186) / 2, 1);
    EXPECT_NEAR(between.blue, 128, 1);

    label->normalColor.assign(Color{0, 0, 255, 255});
    EXPECT_EQ(colourOf(-6), (Color{0, 0, 255, 255})) << "the gradient follows the colours";
}

TEST_F(LevelLabelFixture, TheNumberChangesAtMostEvery151MsUnlessTheColourChanges) {
    label->precisionMode.assign(gui::FixedDecimals);
    source.readings[0] = -20.0f;
    kit.frame();
    ASSERT_EQ(text(), "-20.0");
    int updates = 0;
    uint32_t last = kit.clock.now;
    std::string shown = text();
    for (int i = 0; i < 60; ++i) {
        source.readings[0] = -30.0f + 0.1f * float(i); // each frame another number, always white
        kit.frame();
        if (text() != shown) {
            ++updates;
            const uint32_t since = kit.clock.now - last;
            EXPECT_GE(since, 151u);
            EXPECT_LT(since, 151u + WidgetKit::kFrameMs) << "the first tick after the interval";
            last = kit.clock.now;
            shown = text();
        }
    }
    EXPECT_GE(updates, 5);

    source.readings[0] = 1.0f;
    kit.frame();
    EXPECT_EQ(text(), "+1.0") << "red shows at once";
    EXPECT_EQ(label->text(0)->color.value, kRed);

    // Without a source a single frame clears text and colour, with no wait for the interval.
    label->source = nullptr;
    kit.frame();
    EXPECT_EQ(text(), "");
    EXPECT_EQ(label->text(0)->color.value, (Color{0, 0, 0, 0}));
}

TEST_F(LevelLabelFixture, AClickResetsTheSourcesPeaks) {
    int clicks = 0;
    label->clickedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++clicks; }));
    // (20, 20) lies inside the label's rectangle from (10, 10) to (70, 30).
    kit.click(gui::Point(20, 20));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(source.resets, 1);
    label->source = nullptr;
    kit.click(gui::Point(20, 20));
    EXPECT_EQ(source.resets, 1);
}

TEST_F(LevelLabelFixture, ATickThatChangesTheTextAllocatesNothing) {
    show(-20.0f);
    for (float level : {-21.5f, -3.2f, 0.5f, -180.0f}) {
        source.readings[0] = level;
        kit.clock.advance(LevelMeterLabel::kRefreshMs + 1);
        // The scope covers tick() alone, so the kit's own frame work is not counted, and the first
        // text was already set by show().
        testsupport::AllocationScope scope;
        label->tick();
        EXPECT_EQ(scope.count(), 0u) << level;
    }
    EXPECT_EQ(text(), "-INF");
}

} // namespace
} // namespace widgettest
