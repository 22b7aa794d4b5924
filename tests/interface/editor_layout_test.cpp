#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "editor_fixture.h"
#include "engine/tarn_settings.h"
#include "eq-display/controls/eq_piano_display.h"
#include "eq-display/controls/simple_filter_controller.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/bitmap.h"
#include "gui/png_writer.h"
#include "plugin-ui/midi_learn_controller.h"
#include "support/alloc_counter.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/level_meter.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/toggle_button.h"

using namespace editortest;

namespace {

// The window resized as a host does it: the root's bounds, then the frame's
// resize handling.
void layoutResizeWindow(EditorFixture& f, float width, float height) { f.root->setBounds(0.0f, 0.0f, width, height); }

// The editor's animator ticks 15 times a second; a fade lasts 200 ms.
void layoutAdvance(EditorFixture& f, uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) f.advance(10);
}

void layoutSetAnalyzerRange(EditorFixture& f, int32_t range) {
    f.plugin.analyzer.range.setValue(float(range), 0);
    f.e().adaptDisplayToSize();
}

// The level that falls on the gain range's bottom row, as the display draws it.
float layoutGainBottomRow(const TarnController& c) { return std::trunc(c.gainToY(-c.animatedRange)); }

// The editor opened with the "PianoRoll" setting given (settings outlive a
// test).
class LayoutEditorFixture : public EditorFixture {
public:
    explicit LayoutEditorFixture(float width = 950.0f, float height = 570.0f, bool pianoRoll = false)
        : EditorFixture(kStereoLayout, width, height, false) {
        plugin.tarnSettings()->pianoRoll.assign(pianoRoll);
        openEditor();
    }
};

// The piano roll and its toggle. Where the analyzer panel has not built them
// yet, stand-ins of the same kind where it puts them.
EQPianoDisplay* layoutPianoRoll(EditorFixture& f) {
    TarnInterface& e = f.e();
    if (!e.pianoRoll) {
        e.pianoRoll = new EQPianoDisplay(f.window, e.controller);
        e.pianoRoll->parent.set(e.controller);
    }
    if (!e.pianoRollButton) {
        const float h = f.root->height.get();
        e.pianoRollButton = f.place(new gui::ToggleButton(f.window, nullptr), gui::Rect(13, h - 43, 31, h - 25));
    }
    e.updatePianoRoll(false);
    e.adaptDisplayToSize();
    return e.pianoRoll;
}

// The band strip; a stand-in of its size where the band panel has not built it.
gui::Control* layoutBandStrip(EditorFixture& f) {
    TarnInterface& e = f.e();
    gui::Control*& strip = e.bandSlots[TarnInterface::StripSlot];
    if (!strip) strip = f.place(new gui::Control(f.window), gui::Rect(172, 335, 605, 460));
    return strip;
}

gui::Point layoutCentre(gui::Control* c) {
    return c->rootOffset() + gui::Point(c->width.get() * 0.5f, c->height.get() * 0.5f);
}

// MIDI learn switched on; the band selector's plate. Without the product's
// overlay, a selector on a plate of the frame's images, placed again.
gui::Image* layoutLearnSelector(EditorFixture& f) {
    TarnInterface& e = f.e();
    e.midiLearnActive.assign(true);
    auto* overlay = dynamic_cast<MidiLearnController*>(e.midiLearnController);
    if (!overlay) return nullptr;
    if (!overlay->selectorImage) {
        overlay->addSelector("MidiLearnLabelBackground.png");
        e.placeMidiLearnBandSelector();
    }
    return overlay->selectorImage;
}

} // namespace

TEST(EditorLayout, AnalyzerRangeFollowsTheWindowHeight) {
    struct Case {
        int32_t range;
        float height;
        float floor;
        float aligned;
        int32_t step;
    };
    const Case cases[] = {
        {1, 533, -90, -60, 10},    {1, 534, -100, -70, 10}, {1, 619, -100, -70, 10}, {1, 620, -90, -70, 10},
        {1, 879, -90, -70, 10},    {1, 880, -100, -80, 10}, {1, 959, -100, -80, 10}, {1, 960, -90, -80, 10},
        {0, 533, -60, -40, 5},     {0, 534, -65, -45, 5},   {0, 602, -65, -45, 5},   {0, 603, -60, -45, 5},
        {0, 804, -60, -45, 5},     {0, 805, -65, -50, 5},   {0, 862, -65, -50, 5},   {0, 863, -60, -50, 5},
        {0, 1151, -60, -50, 5},    {0, 1152, -60, -55, 5},  {2, 533, -120, -80, 10}, {2, 534, -130, -90, 10},
        {2, 1152, -120, -110, 10},
    };
    LayoutEditorFixture f;
    TarnController& c = *f.e().controller;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "range " << k.range << ", height " << k.height);
        layoutResizeWindow(f, 950.0f, k.height);
        layoutSetAnalyzerRange(f, k.range);
        ASSERT_EQ(c.height.get(), k.height);
        EXPECT_EQ(c.analyzerBottom.get(), k.floor);
        EXPECT_EQ(c.analyzerLabelStep.get(), k.step);
        // Float rows near 1000 carry a few ulps of error.
        EXPECT_NEAR(c.analyzerRow(k.aligned), layoutGainBottomRow(c), 1e-3);
    }
}

TEST(EditorLayout, ShortWindowAlignsTheFloorWithTheGainBottom) {
    LayoutEditorFixture f(760.0f, 335.0f);
    TarnController& c = *f.e().controller;
    EXPECT_FALSE(f.e().isTallWindow());
    EXPECT_EQ(c.gainBottomInset.get(), 4.0f);
    EXPECT_EQ(c.analyzerBottom.get(), -90.0f);
    EXPECT_NEAR(c.analyzerRow(-90.0f), layoutGainBottomRow(c), 1e-3);
}

TEST(EditorLayout, PianoRollRaisesTheAnalyzerFloorByOneLabelStep) {
    LayoutEditorFixture f(950.0f, 570.0f, true);
    TarnController& c = *f.e().controller;
    EXPECT_EQ(c.analyzerBottom.get(), -90.0f);
    // The floor moved up, the aligned level stays on the gain bottom row.
    EXPECT_NEAR(c.analyzerRow(-70.0f), layoutGainBottomRow(c), 1e-3);
}

TEST(EditorLayout, BandStripRoomUnderTheGainRange) {
    struct Case {
        float height;
        bool tall;
        int32_t space;
        float inset;
    };
    const Case cases[] = {
        {335, false, 143, 4},  {464, false, 143, 4},  {465, true, 143, 143}, {570, true, 148, 148},
        {531, true, 143, 143}, {532, true, 144, 144}, {770, true, 173, 173}, {810, true, 173, 173},
    };
    LayoutEditorFixture f;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "height " << k.height);
        layoutResizeWindow(f, 950.0f, k.height);
        EXPECT_EQ(f.e().isTallWindow(), k.tall);
        EXPECT_EQ(f.e().bandPanelSpace(), k.space);
        EXPECT_EQ(f.e().controller->gainBottomInset.get(), k.inset);
    }
}

TEST(EditorLayout, BackgroundIsBrightestOnTheZeroDecibelLine) {
    LayoutEditorFixture f;
    TarnController& c = *f.e().controller;
    const float zeroRow = c.topInset.get() + c.margin.get() + c.gainPlotHalfHeight();
    const float p = zeroRow / 570.0f;
    const gui::Gradient& g = f.e().backgroundGradient;
    ASSERT_EQ(g.stopCount(), 4);
    const gui::Color colours[] = {{19, 17, 20, 255}, {36, 32, 40, 255}, {27, 23, 27, 255}, {23, 20, 23, 255}};
    const float positions[] = {0.0f, p, std::min(2.0f * p, 0.99f), 1.0f};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g.stopColor(i), colours[i]) << i;
        EXPECT_FLOAT_EQ(g.stopPosition(i), positions[i]) << i;
    }
    gui::Bitmap* background = f.window->backgroundBitmap();
    EXPECT_EQ(background->logicalRect(), gui::Rect(0.0f, 0.0f, 950.0f, 570.0f));
    // One row changes the colour by well under one level; dithering adds one.
    const gui::Color atZero = background->readPixelAt(10, int32_t(zeroRow));
    EXPECT_NEAR(atZero.red, 36, 1);
    EXPECT_NEAR(atZero.green, 32, 1);
    EXPECT_NEAR(atZero.blue, 40, 1);
    // A taller window moves the bright line with the gain range.
    layoutResizeWindow(f, 950.0f, 810.0f);
    const float tallRow = c.topInset.get() + c.margin.get() + c.gainPlotHalfHeight();
    EXPECT_FLOAT_EQ(g.stopPosition(1), tallRow / 810.0f);
    EXPECT_EQ(background->logicalRect(), gui::Rect(0.0f, 0.0f, 950.0f, 810.0f));
    // On the smallest window the 0 dB line lies below the middle: the third
    // stop stays just above the bottom.
    layoutResizeWindow(f, 760.0f, 335.0f);
    EXPECT_GT(g.stopPosition(1), 0.5f);
    EXPECT_FLOAT_EQ(g.stopPosition(2), 0.99f);
}

TEST(EditorLayout, BottomBarGroupsFollowTheWindowWidth) {
    struct Case {
        float width;
        float processing;
        float analyzer;
    };
    // Below 810 only the analyzer group gives way; above it both grow by a
    // tenth of the extra width, at most 20.
    const Case cases[] = {{760, 180, 130}, {810, 180, 180}, {900, 189, 189}, {1010, 200, 200}, {1350, 200, 200}};
    LayoutEditorFixture f;
    TarnInterface& e = f.e();
    ASSERT_NE(e.processingGroup, nullptr);
    ASSERT_NE(e.analyzerGroup, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "width " << k.width);
        layoutResizeWindow(f, k.width, 570.0f);
        EXPECT_FLOAT_EQ(e.processingGroup->width.get(), k.processing);
        EXPECT_FLOAT_EQ(e.analyzerGroup->width.get(), k.analyzer);
        // The output panel stays centred under its button.
        gui::Control* panel = e.outputButton->popup();
        ASSERT_NE(panel, nullptr);
        const float buttonCentre = e.outputButton->rootOffset().x + e.outputButton->width.get() * 0.5f;
        EXPECT_NEAR(panel->rootOffset().x + panel->width.get() * 0.5f, buttonCentre, 0.5f);
    }
}

TEST(EditorLayout, OpeningAtEachWidthGivesTheSameGroups) {
    const float cases[][3] = {{760, 180, 130}, {900, 189, 189}, {1010, 200, 200}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "width " << k[0]);
        LayoutEditorFixture f(k[0], 570.0f);
        EXPECT_FLOAT_EQ(f.e().processingGroup->width.get(), k[1]);
        EXPECT_FLOAT_EQ(f.e().analyzerGroup->width.get(), k[2]);
    }
}

TEST(EditorLayout, PictureAtScalesOneAndTwo) {
    LayoutEditorFixture f;
    const char* dir = std::getenv("MT_RENDER_DIR");
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        f.window->deviceBacking.setSystemScale(scale);
        for (int32_t i = 0; i < 30; ++i) f.advance(16);
        gui::Bitmap target(&f.window->deviceBacking);
        f.root->invalidate();
        target.setLogicalSize(950.0f, 570.0f);
        f.root->drawDirtyRegion(&target);
        ASSERT_EQ(target.pixelWidth(), int32_t(950 * scale));
        // The background was made again for the new scale, its brightest row
        // still on the 0 dB line.
        gui::Bitmap* background = f.window->backgroundBitmap();
        EXPECT_EQ(background->pixelWidth(), int32_t(950 * scale));
        const TarnController& c = *f.e().controller;
        const float zeroRow = c.topInset.get() + c.margin.get() + c.gainPlotHalfHeight();
        const gui::Color atZero = background->readPixelAt(10, int32_t(zeroRow * scale));
        EXPECT_NEAR(atZero.red, 36, 1);
        EXPECT_NEAR(atZero.blue, 40, 1);
        if (dir) {
            const int32_t w = target.pixelWidth(), h = target.pixelHeight();
            std::vector<uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
            for (int32_t i = 0; i < w * h; ++i) {
                const uint32_t p = target.pixels()[i];
                rgb[std::size_t(i) * 3 + 0] = uint8_t(p >> 16);
                rgb[std::size_t(i) * 3 + 1] = uint8_t(p >> 8);
                rgb[std::size_t(i) * 3 + 2] = uint8_t(p);
            }
            std::ofstream out(std::string(dir) + "/editor_layout_" + std::to_string(int(scale)) + "x.png",
                              std::ios::binary);
            out << pngwriter::image(rgb, w, h, false);
        }
    }
}

TEST(EditorLayout, OutputMeterScaleMatchesTheAnalyzerRows) {
    LayoutEditorFixture f;
    TarnInterface& e = f.e();
    ASSERT_NE(e.levelMeter, nullptr);
    const TarnController& c = *e.controller;
    for (float height : {335.0f, 570.0f, 810.0f})
        for (int32_t range : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "height " << height << ", range " << range);
            layoutResizeWindow(f, 950.0f, height);
            layoutSetAnalyzerRange(f, range);
            // Ten decibels take as many meter pixels as analyzer rows.
            EXPECT_NEAR(e.levelMeter->pixelsPerUnit.get() * 10.0f, c.analyzerRow(-10.0f) - c.analyzerRow(0.0f), 1e-3);
        }
}

TEST(EditorLayout, PianoRollHeightFollowsTheWindowHeight) {
    struct Case {
        float window;
        float roll;
    };
    // 50 up to 650, then 0.08 per pixel up to 80 from 1025 on.
    const Case cases[] = {{570, 50}, {650, 50}, {700, 54}, {900, 70}, {1025, 80}, {1200, 80}};
    LayoutEditorFixture f;
    EQPianoDisplay* roll = layoutPianoRoll(f);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "height " << k.window);
        layoutResizeWindow(f, 950.0f, k.window);
        EXPECT_FLOAT_EQ(roll->height.get(), k.roll);
        EXPECT_FLOAT_EQ(roll->rootOffset().y, k.window - k.roll);
        EXPECT_FLOAT_EQ(roll->blackKeyLength.get(), (k.roll - 30.0f) * 0.8f / k.roll);
    }
}

TEST(EditorLayout, PianoRollFadesInAndOutWithItsSetting) {
    LayoutEditorFixture f;
    TarnInterface& e = f.e();
    EQPianoDisplay* roll = layoutPianoRoll(f);
    TarnPlugin::TarnSettings* settings = f.plugin.tarnSettings();
    EXPECT_EQ(roll->opacity.get(), 0);
    EXPECT_FALSE(e.controller->noteFrequencyLabels.get());
    EXPECT_EQ(e.pianoRollButton->overlayAlpha.get(), 128);

    settings->pianoRoll.assign(true);
    e.updatePianoRoll(true);
    EXPECT_TRUE(e.controller->noteFrequencyLabels.get());
    EXPECT_EQ(e.pianoRollButton->overlayAlpha.get(), 192);
    layoutAdvance(f, 100);
    const int32_t halfway = roll->opacity.get();
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 255);
    layoutAdvance(f, 300);
    EXPECT_EQ(roll->opacity.get(), 255);

    settings->pianoRoll.assign(false);
    e.updatePianoRoll(true);
    EXPECT_FALSE(e.controller->noteFrequencyLabels.get());
    EXPECT_EQ(e.pianoRollButton->overlayAlpha.get(), 128);
    layoutAdvance(f, 100);
    EXPECT_GT(roll->opacity.get(), 0);
    layoutAdvance(f, 300);
    EXPECT_EQ(roll->opacity.get(), 0);

    // Without animation the strip shows at once.
    settings->pianoRoll.assign(true);
    e.updatePianoRoll(false);
    EXPECT_EQ(roll->opacity.get(), 255);
}

TEST(EditorLayout, PianoRollFollowsTheDisplayRangeSketchAndList) {
    LayoutEditorFixture f;
    TarnInterface& e = f.e();
    EQPianoDisplay* roll = layoutPianoRoll(f);
    f.plugin.tarnSettings()->pianoRoll.assign(true);
    e.controller->minFrequency.assign(7.0f);
    e.controller->maxFrequency.assign(12.0f);
    e.updatePianoRoll(false);
    EXPECT_EQ(roll->opacity.get(), 255);
    EXPECT_EQ(roll->minFrequency.get(), 7.0f);
    EXPECT_EQ(roll->maxFrequency.get(), 12.0f);
    // A display range wider than the piano stops at the piano's own limits.
    e.controller->minFrequency.assign(e.controller->minFrequency.minimum);
    e.updatePianoRoll(false);
    EXPECT_EQ(roll->minFrequency.get(), std::max(e.controller->minFrequency.get(), roll->minFrequency.minimum));

    // Dimmed while the EQ Sketch button is on.
    e.controller->button->on.assign(true);
    e.updatePianoRoll(false);
    EXPECT_EQ(roll->opacity.get(), 160);
    e.controller->button->on.assign(false);
    e.updatePianoRoll(false);
    EXPECT_EQ(roll->opacity.get(), 255);

    // Hidden while the instance list is shown, whatever the setting.
    e.controller->controllerMode.assign(EQSketchController::CompactDisplay);
    e.updatePianoRoll(false);
    EXPECT_EQ(roll->opacity.get(), 0);
    EXPECT_FALSE(e.controller->noteFrequencyLabels.get());
}

TEST(EditorLayout, BandStripAndSideChainDisplaySitAboveTheBottomBar) {
    LayoutEditorFixture f;
    gui::Control* strip = layoutBandStrip(f);
    // The side-chain filter display as the tree holds it; a stand-in of its
    // base kind where it has not been built.
    SimpleFilterController* display = nullptr;
    for (gui::Control* child : f.root->childList())
        if (auto* d = dynamic_cast<SimpleFilterController*>(child)) display = d;
    if (!display) display = f.place(new SimpleFilterController(&f.e()), gui::Rect(0, 346, 950, 366));
    f.e().adaptDisplayToSize();
    // Half the strip's room above the bottom, then 114 more.
    const float heights[][2] = {{570, 382}, {690, 495}, {810, 610}};
    for (const auto& k : heights) {
        SCOPED_TRACE(testing::Message() << "height " << k[0]);
        layoutResizeWindow(f, 950.0f, k[0]);
        EXPECT_FLOAT_EQ(strip->rootOffset().y, k[1]);
        EXPECT_FLOAT_EQ(display->rootOffset().y, k[1] - 14.0f);
    }
}

TEST(EditorLayout, MidiLearnBandSelectorSitsAboveTheBandNumber) {
    LayoutEditorFixture f;
    TarnInterface& e = f.e();
    gui::Control*& label = e.bandSlots[TarnInterface::BandNumberLabelSlot];
    if (!label) label = f.place(new gui::Label(f.window), gui::Rect(391, 44, 403, 60), layoutBandStrip(f));
    for (float height : {570.0f, 810.0f}) {
        SCOPED_TRACE(height);
        // Learning again after the strip moved finds the label where it is now.
        e.midiLearnActive.assign(false);
        layoutResizeWindow(f, 950.0f, height);
        gui::Image* selector = layoutLearnSelector(f);
        ASSERT_NE(selector, nullptr);
        const gui::Point at = layoutCentre(label);
        EXPECT_FLOAT_EQ(layoutCentre(selector).x, at.x);
        EXPECT_FLOAT_EQ(layoutCentre(selector).y, at.y - 30.0f);
    }
}

namespace {

// Every control of the tree with finite bounds and a non-negative height
// (bars overlap neighbours with spacers of negative width).
void layoutExpectSaneSizes(gui::Control* c) {
    const gui::Rect r = c->bounds.get();
    gui::Control* parent = c->currentParentControl();
    const char* owner = parent ? typeid(*parent).name() : "none";
    EXPECT_TRUE(std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom))
        << typeid(*c).name() << " in " << owner;
    EXPECT_GE(r.height(), 0.0f) << typeid(*c).name() << " in " << owner << " at " << r.left << ", " << r.top;
    for (gui::Control* child : c->childList()) layoutExpectSaneSizes(child);
}

} // namespace

TEST(EditorLayout, SteppingThroughTheSizesKeepsSizesSaneAndLaysOutWithoutAllocating) {
    // The five interface sizes, up and down again, with a size in between.
    const float sizes[][2] = {{760, 335},  {775, 465},  {950, 570}, {1150, 690}, {1350, 810},
                              {1000, 600}, {1150, 690}, {775, 465}, {760, 335}};
    LayoutEditorFixture f(950.0f, 570.0f, true);
    TarnInterface& e = f.e();
    const TarnController& c = *e.controller;
    for (const auto& k : sizes) {
        SCOPED_TRACE(testing::Message() << k[0] << " x " << k[1]);
        // The resize itself may rebuild the background for the new size.
        layoutResizeWindow(f, k[0], k[1]);
        layoutExpectSaneSizes(f.root);
        EXPECT_TRUE(std::isfinite(c.analyzerBottomInset.get()));
        EXPECT_TRUE(std::isfinite(c.analyzerBottom.get()));
        EXPECT_GT(c.analyzerPlotHeight(), 0.0f);
        // The frame's own bar layout re-lays the preset browser's texts;
        // the editor's part of the layout allocates nothing.
        e.layoutBars();
        testsupport::AllocationScope scope;
        for (int32_t range : {0, 1, 2}) {
            f.plugin.analyzer.range.setValue(float(range), 0);
            e.adaptDisplayToSize();
        }
        e.layoutOutputMeter();
        e.updatePianoRoll(false);
        e.relayout();
        EXPECT_EQ(scope.count(), 0u);
    }
    f.plugin.analyzer.range.setValue(1.0f, 0);
    f.plugin.tarnSettings()->pianoRoll.assign(false);

    // On the smallest window the list takes the inset away from a short display.
    e.openInstanceList(nullptr);
    for (int32_t i = 0; i < 150; ++i) f.advance(10);
    layoutExpectSaneSizes(f.root);
    EXPECT_TRUE(std::isfinite(c.analyzerBottom.get()));
}

TEST(EditorLayout, OutputMeterFollowsTheAnalyzerRowsAfterAResize) {
    EditorFixture f(kStereoLayout, 950.0f, 570.0f, false);
    f.plugin.tarnSettings()->showOutputLevelMeter.assign(true);
    TarnInterface& e = f.openEditor();
    const TarnController& c = *e.controller;
    for (const auto& k : {std::pair{1150.0f, 690.0f}, std::pair{1350.0f, 810.0f}, std::pair{760.0f, 335.0f}}) {
        SCOPED_TRACE(k.second);
        layoutResizeWindow(f, k.first, k.second);
        const gui::Rect m = e.levelMeter->bounds.get();
        // The meter's 0 dB line on the analyzer's, its bottom on the bar.
        EXPECT_NEAR(m.top + e.levelMeter->origin.get(), c.analyzerRow(0.0f), 1e-3f);
        EXPECT_FLOAT_EQ(m.bottom, e.bottomBar->top.get());
        EXPECT_FLOAT_EQ(m.right, k.first - 2.0f);
    }
}
