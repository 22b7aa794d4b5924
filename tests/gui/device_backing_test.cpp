/*
 * Checks how a system scale becomes the scale in use. The system scale is quantised to a step from
 * 0 to 7, an override table for normal or full screen mode may replace that step, and the step's
 * factor becomes the scale. Listeners that append their names to a shared log show how often, and
 * in which order, changes are reported. The override tables are also written to text and parsed
 * back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/device_backing.h"

namespace {

using gui::DeviceBacking;

// Logs its name on each call, so one log shared by several listeners records both the number and
// the order of reports. The log must outlive the listener, which holds only a pointer to it.
struct Recorder : DeviceBacking::BackingScaleListener {
    Recorder(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    void backingScaleChanged() override { log->push_back(name); }
    std::vector<std::string>* log;
    std::string name;
};

TEST(DeviceBacking, QuantizeTable) {
    struct Case {
        float scale;
        int32_t step;
    };
    // Pairs sit on both sides of each threshold; the upper bound belongs to the lower step, so 1.2
    // is still step 0 and 1.21 is step 1. Step 4 spans twice the usual range, up to 2.2.
    const Case cases[] = {{0.5f, 0},  {1.0f, 0},  {1.2f, 0},  {1.21f, 1}, {1.4f, 1},  {1.41f, 2},
                          {1.6f, 2},  {1.61f, 3}, {1.8f, 3},  {1.81f, 4}, {2.0f, 4},  {2.2f, 4},
                          {2.21f, 5}, {2.4f, 5},  {2.41f, 6}, {2.6f, 6},  {2.61f, 7}, {5.0f, 7}};
    for (const Case& c : cases) EXPECT_EQ(DeviceBacking::quantize(c.scale), c.step) << c.scale;
    // Indexed by step. The last step jumps from 2.5 to 3, so a system scale of 2.61 ends up as 3.
    const float factors[] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 2.5f, 3.0f};
    const int32_t percents[] = {100, 125, 150, 175, 200, 225, 250, 300};
    for (int32_t s = 0; s < 8; ++s) {
        EXPECT_EQ(DeviceBacking::stepFactor(s), factors[s]);
        EXPECT_EQ(DeviceBacking::stepPercent(s), percents[s]);
    }
}

TEST(DeviceBacking, Snap) {
    DeviceBacking b;
    struct Case {
        float scale, x, snapped;
    };
    // A position is scaled to device pixels, taken through floor(v + 0.7) and scaled back: 9.9 at
    // 1.25 is 12.375, becomes pixel 13 and returns as 10.4.
    const Case cases[] = {{1.25f, 10.0f, 10.4f}, {1.25f, 9.9f, 10.4f}, {1.25f, 10.8f, 11.2f}, {1.0f, -0.5f, 0.0f},
                          {1.0f, -1.0f, -1.0f},  {1.0f, 10.2f, 10.0f}, {1.0f, 10.4f, 11.0f}};
    for (const Case& c : cases) {
        b.setSystemScale(c.scale);
        ASSERT_EQ(b.scale(), c.scale);
        EXPECT_FLOAT_EQ(b.snap(c.x), c.snapped) << c.scale << " " << c.x;
    }
}

TEST(DeviceBacking, SystemScaleReportsOncePerRealChangeLastFirst) {
    std::vector<std::string> log;
    DeviceBacking b;
    Recorder a(&log, "A"), c(&log, "B");
    b.addListener(&a);
    b.addListener(&c);
    b.setSystemScale(2.0f);
    b.setSystemScale(2.2f); // same step
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(b.scale(), 2.0f);
    EXPECT_EQ(b.systemStep(), 4);
    b.setSystemScale(2.21f);
    EXPECT_EQ(b.scale(), 2.25f);
    EXPECT_EQ(log.size(), 4u);
    b.removeListener(&c);
    b.setSystemScale(1.0f);
    EXPECT_EQ(log.back(), "A");
    EXPECT_EQ(log.size(), 5u);
}

TEST(DeviceBacking, OverrideTablesAndFullScreen) {
    std::vector<std::string> log;
    DeviceBacking b;
    Recorder r(&log, "L");
    b.addListener(&r);
    b.fullScreen.assign(true); // both tables empty: nothing changes
    b.fullScreen.assign(false);
    EXPECT_TRUE(log.empty());

    // The tables are indexed by the system step and hold the step to use instead, with -1 for no
    // override. Here system step 1 maps to 3 (1.75) normally and to 7 (3.0) in full screen.
    b.normalOverrides[1] = 3;
    b.fullScreenOverrides[1] = 7;
    b.setSystemScale(1.25f);
    EXPECT_EQ(b.effectiveStep(), 3);
    EXPECT_EQ(b.scale(), 1.75f);
    b.fullScreen.assign(true);
    EXPECT_EQ(b.scale(), 3.0f);
    b.fullScreenOverrides[1] = -1;
    b.fullScreenFallbackStep = 2;
    // Writing the tables or the fallback directly does not apply them; this call recomputes the
    // scale and reports the change.
    b.updateScale();
    EXPECT_EQ(b.scale(), 1.5f);
    b.fullScreen.assign(false);
    EXPECT_EQ(b.scale(), 1.75f); // the fallback applies only in full screen
    EXPECT_EQ(log.size(), 4u);
}

TEST(DeviceBacking, OverrideTextFormatsAndParses) {
    DeviceBacking b;
    b.normalOverrides[1] = 3;
    b.fullScreenOverrides[0] = 4;
    EXPECT_EQ(b.formatOverrides(), "125:175,F100:200");

    DeviceBacking p;
    p.fullScreenFallbackStep = 5; // not part of the text
    p.parseOverrides("125:175,F100:200");
    EXPECT_EQ(p.normalOverrides, b.normalOverrides);
    EXPECT_EQ(p.fullScreenOverrides, b.fullScreenOverrides);
    EXPECT_EQ(p.formatOverrides(), "125:175,F100:200");

    struct Case {
        const char* text;
        std::array<int32_t, 8> normal;
        std::array<int32_t, 8> fullScreen;
    };
    const std::array<int32_t, 8> none = {-1, -1, -1, -1, -1, -1, -1, -1};
    // A malformed item is skipped without losing the valid ones beside it. Keys and values are
    // both quantised: in 110:130 the value 130 becomes step 1.
    const Case cases[] = {
        {"F125:150", none, {-1, 2, -1, -1, -1, -1, -1, -1}},
        {"125:abc", none, none},
        {"100:125,x", {1, -1, -1, -1, -1, -1, -1, -1}, none},
        {"110:130", {1, -1, -1, -1, -1, -1, -1, -1}, none},         // 110 quantises to step 0
        {"125:150,125:300", {-1, 7, -1, -1, -1, -1, -1, -1}, none}, // the later item wins
        {"150", none, none},
        {"150:", none, none},
        {"", none, none},
    };
    for (const Case& c : cases) {
        DeviceBacking d;
        d.normalOverrides[4] = 4; // reset by parsing
        d.parseOverrides(c.text);
        EXPECT_EQ(d.normalOverrides, c.normal) << c.text;
        EXPECT_EQ(d.fullScreenOverrides, c.fullScreen) << c.text;
    }
}

TEST(DeviceBacking, ParsingAppliesTheScale) {
    std::vector<std::string> log;
    DeviceBacking b;
    Recorder r(&log, "L");
    b.addListener(&r);
    // System step 0 now maps to step 2, and parsing alone brings the scale to 1.5 with a single
    // report.
    b.parseOverrides("100:150");
    EXPECT_EQ(b.scale(), 1.5f);
    EXPECT_EQ(log.size(), 1u);
}

} // namespace
