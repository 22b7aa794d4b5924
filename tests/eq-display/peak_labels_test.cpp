// Peak labels on a grabbed analyzer curve: the start delay, which peaks get
// a label, how labels follow drifting peaks and fade out, their texts,
// drawing and snapping.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "controller_fixture.h"
#include "eq-display/controller/eq_controller.h"
#include "eq-display/controller/peak_labels.h"
#include "gui/text.h"

namespace {

using eqcontrollertest::ControllerKit;

class PeakLabelsTest : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 1000;

    PeakLabelsTest() {
        controller = new EQController(kit.frame.get());
        kit.place(controller, gui::Rect(0, 0, float(kWidth), 400));
        labels = new PeakLabels(controller);
        labels->restart();
    }
    ~PeakLabelsTest() override {
        delete labels;
        delete controller;
    }

    // A flat -100 dB spectrum with single-column peaks (column, dB).
    static std::vector<float> spectrum(std::initializer_list<std::pair<int32_t, float>> peaks) {
        std::vector<float> v(kWidth, -100.0f);
        for (auto [column, db] : peaks) v[std::size_t(column)] = db;
        return v;
    }
    void update(const std::vector<float>& v) { labels->update(v.data(), int32_t(v.size())); }
    // Columns of the slots in slot order (-1 free).
    std::vector<int32_t> columns() const {
        std::vector<int32_t> c;
        for (const PeakLabels::Label* l : labels->labels) c.push_back(l->column);
        return c;
    }
    // Time moves on; due timers and the animator run.
    void advance(uint32_t ms) { kit.WidgetKit::frame(ms); }
    // Past the start delay.
    void waitForStart() { advance(PeakLabels::kStartDelayMs); }

    ControllerKit kit;
    EQController* controller = nullptr;
    PeakLabels* labels = nullptr;
};

TEST_F(PeakLabelsTest, NothingIsLabelledDuringTheFirstSecond) {
    const std::vector<float> v = spectrum({{300, -20.0f}});
    update(v);
    advance(PeakLabels::kStartDelayMs - 1);
    update(v);
    EXPECT_EQ(labels->occupiedCount(), 0);
    advance(1);
    update(v);
    EXPECT_EQ(columns()[0], 300);
    EXPECT_EQ(labels->occupiedCount(), 1);
    // A restart (a new grab) frees every slot and waits again.
    labels->restart();
    EXPECT_EQ(labels->occupiedCount(), 0);
    update(v);
    EXPECT_EQ(labels->occupiedCount(), 0);
}

TEST_F(PeakLabelsTest, PeaksCloserThanTheMinimumDistanceShareOneLabel) {
    waitForStart();
    update(spectrum({{300, -20.0f}, {360, -10.0f}}));
    EXPECT_EQ(labels->occupiedCount(), 1);
    EXPECT_EQ(columns()[0], 360);

    labels->restart();
    waitForStart();
    update(spectrum({{300, -20.0f}, {400, -10.0f}}));
    EXPECT_EQ(labels->occupiedCount(), 2);
    // Best score first: the louder peak takes slot 0.
    EXPECT_EQ(columns()[0], 400);
    EXPECT_EQ(columns()[1], 300);
}

TEST_F(PeakLabelsTest, AtMostFivePeaksAndNoneBelowTheThreshold) {
    waitForStart();
    update(spectrum({{100, -20.0f},
                     {200, -21.0f},
                     {300, -22.0f},
                     {400, -23.0f},
                     {500, -24.0f},
                     {600, -25.0f},
                     {700, -59.0f},
                     {800, -61.0f}}));
    EXPECT_EQ(labels->occupiedCount(), 5);
    for (int32_t c : {600, 700, 800})
        for (int32_t k = 0; k < PeakLabels::kSlotCount; ++k) EXPECT_NE(columns()[std::size_t(k)], c);
}

TEST_F(PeakLabelsTest, ADriftingPeakKeepsItsLabelAndAJumpTakesAnother) {
    waitForStart();
    update(spectrum({{300, -20.0f}}));
    PeakLabels::Label* first = labels->labels[0];
    ASSERT_TRUE(first->fade.state);
    advance(50);
    const int32_t midFade = first->alpha;
    ASSERT_GT(midFade, 0);
    ASSERT_LT(midFade, 255);

    // 30 columns on: the same label, still fading in from where it was.
    update(spectrum({{330, -20.0f}}));
    EXPECT_EQ(labels->labels[0], first);
    EXPECT_EQ(first->column, 330);
    EXPECT_TRUE(first->fade.state);
    EXPECT_EQ(first->alpha, midFade);
    advance(1000);
    EXPECT_EQ(first->alpha, 255);

    // 90 columns on: a free label; the old one fades out where it was.
    update(spectrum({{420, -20.0f}}));
    PeakLabels::Label* second = labels->labels[0];
    EXPECT_NE(second, first);
    EXPECT_EQ(second->column, 420);
    EXPECT_FALSE(first->fade.state);
    EXPECT_EQ(first->column, 330);
    advance(50);
    EXPECT_GT(first->alpha, 0);
    EXPECT_LT(first->alpha, 255);
    // Freed once its fade has ended.
    advance(1000);
    update(spectrum({{420, -20.0f}}));
    EXPECT_EQ(first->alpha, 0);
    EXPECT_EQ(first->column, -1);
    EXPECT_EQ(labels->occupiedCount(), 1);
}

TEST_F(PeakLabelsTest, ASpectrumBelowTheThresholdFadesEveryLabelOut) {
    waitForStart();
    update(spectrum({{300, -20.0f}, {600, -30.0f}}));
    advance(1000);
    const std::vector<float> quiet = spectrum({{300, -70.0f}, {600, -65.0f}});
    update(quiet);
    // Kept while fading, so that a peak coming back nearby finds its label.
    EXPECT_EQ(labels->occupiedCount(), 2);
    for (const PeakLabels::Label* l : labels->labels) EXPECT_FALSE(l->fade.state);
    advance(1000);
    update(quiet);
    EXPECT_EQ(labels->occupiedCount(), 0);
}

TEST_F(PeakLabelsTest, Texts) {
    struct Case {
        double hz;
        bool note;
        const char* text;
    } cases[] = {
        {2456.0, false, "2.5 kHz"}, {12300.0, false, "12 kHz"}, {440.0, false, "440 Hz"},
        {440.0, true, "A4 +00"},    {999.9, false, "999 Hz"},   {9960.0, false, "10 kHz"},
        {9940.0, false, "9.9 kHz"}, {1000.0, false, "1.0 kHz"}, {31.7, false, "31 Hz"},
    };
    for (const Case& c : cases) EXPECT_EQ(PeakLabels::textForFrequency(float(std::log2(c.hz)), c.note), c.text) << c.hz;

    // A label takes the text of its column's frequency.
    waitForStart();
    const int32_t column = int32_t(std::lround(controller->xForFrequency(float(std::log2(2456.0)))));
    update(spectrum({{column, -20.0f}}));
    ASSERT_NE(labels->labels[0]->text, nullptr);
    EXPECT_EQ(labels->labels[0]->text->text.value, "2.5 kHz");
    controller->noteFrequencyLabels.assign(true);
    update(spectrum({{column, -20.0f}}));
    EXPECT_EQ(labels->labels[0]->text->text.value,
              PeakLabels::textForFrequency(controller->frequencyForX(float(column)), true));
}

TEST_F(PeakLabelsTest, SnapsToALabelLessThanTenPixelsAway) {
    // Without labels nothing moves, not even next to column -1 of a free slot.
    EXPECT_EQ(labels->snap(5.0f), 5.0f);
    EXPECT_EQ(labels->snap(-3.0f), -3.0f);
    waitForStart();
    update(spectrum({{200, -20.0f}, {500, -30.0f}}));
    struct Case {
        float x, expected;
    } cases[] = {{195.0f, 200.0f}, {189.0f, 189.0f}, {190.0f, 190.0f},
                 {209.5f, 200.0f}, {505.0f, 500.0f}, {350.0f, 350.0f}};
    for (const Case& c : cases) EXPECT_EQ(labels->snap(c.x), c.expected) << c.x;
}

} // namespace
