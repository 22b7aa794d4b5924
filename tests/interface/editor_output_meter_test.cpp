/*
 * Exercises the right and top edges of the main editor: the level meter with its peak label, the
 * display range selector beside it, the output button's options panel, the surround speaker panel
 * and the fade at the top. Tests build an EditorFixture and read bounds and state back from the
 * editor's controls. Where a setting has to hold when the editor opens, the fixture is made with
 * false as its last argument, the setting is assigned and openEditor() comes last. Later changes
 * to the meter setting are followed by layoutOutputMeter(). Display positions are worked out
 * separately here, so meter and analyzer can be compared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "dsp/chl/layout.h"
#include "editor_fixture.h"
#include "engine/tarn_settings.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/display_proxies.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/level_label.h"
#include "gui/widgets/level_meter.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/toggle_button.h"

using namespace editortest;

namespace {

// The pan mode toggle: the first toggle of the output options panel.
gui::ToggleButton* outputMeterPanToggle(TarnInterface& e) {
    // Child order decides the result: the phase, auto gain and meter buttons are toggles in the
    // same panel, so the pan toggle has to be added before them.
    for (gui::Control* c : e.outputButton->popup()->childList())
        if (auto* t = dynamic_cast<gui::ToggleButton*>(c)) return t;
    // Reached when the panel holds no toggle; the tests assert on the pointer before using it.
    return nullptr;
}

// The row of the analyzer's level `db` in the display (root coordinates:
// the display sits at the root's origin).
float outputMeterAnalyzerRow(TarnController& c, float db) {
    // What is left of the height for the level scale once margins, insets and the frequency scale
    // strip are taken off.
    const float rows = c.height.get() - 2.0f * c.margin.get() - c.analyzerBottomInset.get() - c.scaleHeight.get() -
                       c.topInset.get() - 1.0f;
    // Linear in decibels: analyzerTop falls on the first row and analyzerBottom lies `rows`
    // further down. With a top of 0, a bottom of -60 and 300 rows, -6 dB comes 30 pixels below the
    // first row.
    return c.topInset.get() + c.margin.get() +
           (c.analyzerTop.get() - db) * rows / (c.analyzerTop.get() - c.analyzerBottom.get());
}

// Bounds are relative to the parent, so for a child of the options panel this is its offset from
// the panel's corner.
gui::Point outputMeterCorner(gui::Control* c) { return gui::Point(c->bounds.get().left, c->bounds.get().top); }

// Casts to the concrete proxy because the tests write its levels directly; the result is null if
// the source is of another type.
LevelSourceProxy* outputMeterChannelSource(TarnPlugin& plugin, int32_t channel) {
    return dynamic_cast<LevelSourceProxy*>(plugin.channelLevelSource(channel, 0));
}

} // namespace

// Relies on the fixture opening in stereo by default, which the layout and source checks at the
// end confirm.
TEST(EditorOutputMeter, TheMeterHasItsStyleAndFollowsTheChannelLayout) {
    EditorFixture f;
    TarnInterface& e = f.e();
    gui::LevelMeterDisplay* m = e.levelMeter;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->parent.get(), f.window->rootControl());
    const gui::LevelMeterDisplay::Style* s = m->currentStyle();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->alpha, 128);
    EXPECT_EQ(s->channelGrouping, gui::LevelMeterDisplay::EachChannel);
    // Two stops share position 0, so the first colour meets the second without a blend. The
    // comparison goes by index, so the order of these two matters.
    const struct {
        gui::Color colour;
        float position;
    } stops[4] = {
        {{255, 0, 0, 255}, 0.0f}, {{255, 206, 62, 255}, 0.0f}, {{133, 172, 40, 255}, 0.4f}, {{26, 82, 17, 255}, 1.0f}};
    ASSERT_EQ(s->litGradient.stopCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s->litGradient.stopColor(i), stops[i].colour) << i;
        EXPECT_FLOAT_EQ(s->litGradient.stopPosition(i), stops[i].position) << i;
    }
    EXPECT_TRUE(m->isVertical());
    // Distance from the meter's top down to its 0 dB line; the next test adds it to the top to
    // compare with the analyzer's row.
    EXPECT_FLOAT_EQ(m->origin.get(), 6.0f);
    EXPECT_TRUE(m->clipAtOrigin);
    EXPECT_FLOAT_EQ(m->labelOffset.get(), 3.0f);
    EXPECT_EQ(m->anchors.get(), gui::Control::AnchorTop | gui::Control::AnchorRight | gui::Control::AnchorBottom);

    // The delegate hands the meter the layout and one source per channel.
    EXPECT_EQ(m->channelLayout.get(), kStereoLayout);
    EXPECT_EQ(m->source(gui::LevelMeterDisplay::kPrimarySlot), f.plugin.channelLevelSource(0, 0));
    EXPECT_EQ(m->source(gui::LevelMeterDisplay::kPrimarySlot + 1), f.plugin.channelLevelSource(1, 0));
    // Sources occupy one slot per channel from kPrimarySlot on, so in stereo the third slot has to
    // stay empty.
    EXPECT_EQ(m->source(gui::LevelMeterDisplay::kPrimarySlot + 2), nullptr);
}

TEST(EditorOutputMeter, TheMeterAndTheRangeButtonShareTheRightEdge) {
    // width w of the meter (0: hidden), what the display keeps free at the
    // right, and where the display range selector starts (from the right).
    struct Case {
        const char* what;
        int32_t layout;
        bool meter;
        bool curves;
        // With the meter shown, inset is its width plus 3 (24 + 3 = 27). The label is as wide as
        // the meter but not below 22, which matters for mono: 12 becomes 22.
        float meterWidth, inset, rangeFromRight, labelWidth;
    };
    // The selector starts 64 plus the inset from the right whenever the meter or a curve is shown.
    // With neither it moves out to its own width plus 3, so 47 + 3 = 50.
    const Case cases[] = {
        {"stereo with meter", kStereoLayout, true, false, 24.0f, 27.0f, 64.0f + 27.0f, 24.0f},
        {"mono with meter", kMonoLayout, true, true, 12.0f, 15.0f, 64.0f + 15.0f, 22.0f},
        {"5.1 with meter", kSurround51Layout, true, false, 72.0f, 75.0f, 64.0f + 75.0f, 72.0f},
        {"no meter, curves", kStereoLayout, false, true, 0.0f, 0.0f, 64.0f, 0.0f},
        {"no meter, no curves", kStereoLayout, false, false, 0.0f, 0.0f, 47.0f + 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // No editor yet: the meter setting and the curve parameters must be in place before it is
        // opened.
        EditorFixture f(c.layout, 950.0f, 570.0f, false);
        f.plugin.tarnSettings()->showOutputLevelMeter.assign(c.meter);
        // All three curves are switched off first, so that c.curves alone decides whether one is
        // shown. The casts give the braced list a single element type.
        for (AbstractPluginParameter* p :
             {static_cast<AbstractPluginParameter*>(&f.plugin.analyzer.showPreProcessing),
              static_cast<AbstractPluginParameter*>(&f.plugin.analyzer.showPostProcessing),
              static_cast<AbstractPluginParameter*>(&f.plugin.analyzer.showExternalSpectrum)})
            p->setValue(0.0f, 0);
        if (c.curves) f.plugin.analyzer.showPostProcessing.setValue(1.0f, 0);
        TarnInterface& e = f.openEditor();
        e.layoutOutputMeter();

        EXPECT_EQ(e.levelMeter->visible.get(), c.meter) << c.what;
        EXPECT_EQ(e.levelPeakLabel->visible.get(), c.meter) << c.what;
        EXPECT_EQ(e.controller->analyzerScaleOnlyWhenRunning.get(), !c.meter) << c.what;
        EXPECT_FLOAT_EQ(e.controller->rightInset.get(), c.inset) << c.what;
        // Measured from the right edge of the 950-pixel window: for stereo with the meter, left
        // has to be 950 - 91 = 859.
        EXPECT_FLOAT_EQ(950.0f - e.displayRangeButton->left.get(), c.rangeFromRight) << c.what;
        // A hidden meter has no geometry worth comparing, so these cases end here.
        if (!c.meter) continue;

        const gui::Rect m = e.levelMeter->bounds.get();
        EXPECT_FLOAT_EQ(m.width(), c.meterWidth) << c.what;
        // Two pixels stay free at the window's edge. In stereo the meter covers 924 to 948 while
        // the display stops at 923, one pixel before it.
        EXPECT_FLOAT_EQ(m.right, 948.0f) << c.what;
        // Down to the bottom bar; the meter's 0 dB line on the analyzer's.
        EXPECT_FLOAT_EQ(m.bottom, e.bottomBar->top.get()) << c.what;
        EXPECT_NEAR(m.top + e.levelMeter->origin.get(), outputMeterAnalyzerRow(*e.controller, 0.0f), 1e-3f) << c.what;
        // One decibel of the meter is one decibel of the analyzer.
        EXPECT_NEAR(e.levelMeter->pixelsPerUnit.get(),
                    outputMeterAnalyzerRow(*e.controller, -1.0f) - outputMeterAnalyzerRow(*e.controller, 0.0f), 1e-4f)
            << c.what;

        // The label stands directly on the meter, 18 pixels high and flush with its right edge. In
        // mono it reaches further left than the meter: from 926, where the meter starts at 936.
        const gui::Rect l = e.levelPeakLabel->bounds.get();
        EXPECT_EQ(l, gui::Rect(948.0f - c.labelWidth, m.top - 18.0f, 948.0f, m.top)) << c.what;
        const gui::Text* t = e.levelPeakLabel->text(0);
        ASSERT_NE(t, nullptr);
        // Judged by the meter's width, not the label's: mono at 12 wraps, while 24 and 72 cut.
        EXPECT_EQ(t->lineStyle.get(), c.meterWidth >= 22.0f ? gui::Text::Cut : gui::Text::Wrap) << c.what;
    }
}

// In CompactDisplay mode layoutOutputMeter() has to leave the visibility, the bounds and the range
// selector alone, even though the setting has changed.
TEST(EditorOutputMeter, WhileTheListIsShownTheMeterStaysAsItWas) {
    EditorFixture f(kStereoLayout, 950.0f, 570.0f, false);
    f.plugin.tarnSettings()->showOutputLevelMeter.assign(true);
    TarnInterface& e = f.openEditor();
    const gui::Rect meter = e.levelMeter->bounds.get();
    const float rangeLeft = e.displayRangeButton->left.get();
    // The mode is switched before the setting, so any layout that the setting sets off already
    // finds the list showing.
    e.controller->controllerMode.assign(EQSketchController::CompactDisplay);
    f.plugin.tarnSettings()->showOutputLevelMeter.assign(false);
    e.layoutOutputMeter();
    EXPECT_TRUE(e.levelMeter->visible.get());
    EXPECT_EQ(e.levelMeter->bounds.get(), meter);
    EXPECT_FLOAT_EQ(e.displayRangeButton->left.get(), rangeLeft);
    // Back in the editor, the setting applies.
    e.controller->controllerMode.assign(EQSketchController::MainEditor);
    e.layoutOutputMeter();
    EXPECT_FALSE(e.levelMeter->visible.get());
    f.plugin.tarnSettings()->showOutputLevelMeter.assign(true);
}

TEST(EditorOutputMeter, EveryEditorOfAnInstanceReadsOneCombinedPeak) {
    EditorFixture f;
    // The combined source belongs to the plug-in rather than to an editor, which is what lets a
    // second editor find and share it.
    ASSERT_EQ(f.plugin.combinedLevelSources.size(), 1u);
    ILevelSource* combined = f.plugin.combinedLevelSources[0].get();
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(f.e().levelPeakLabel->source, combined);
    const auto* made = dynamic_cast<const CombinedLevelSource*>(combined);
    ASSERT_NE(made, nullptr);
    for (int32_t c = 0; c < CombinedLevelSource::kMaxSources; ++c)
        EXPECT_EQ(made->sources[c], f.plugin.channelLevelSource(c, 0)) << c;
    // Without this the loop above would also pass with null on both sides throughout.
    EXPECT_NE(made->sources[0], nullptr);

    // A second editor of the same instance, in its own window.
    widgettest::WidgetKit second(new pluginuitest::RecordingDelegate);
    second.root->setBounds(0.0f, 0.0f, 950.0f, 570.0f);
    pluginuitest::RecordingHostEditor secondHost;
    // The editor takes over the second window's ui through release(). The host object is declared
    // earlier and so outlives it.
    auto other = std::make_unique<TarnInterface>(second.ui.release(), &f.plugin, &secondHost);
    // Opening another editor must reuse the existing source; replacing it would leave the first
    // label with a stale pointer.
    EXPECT_EQ(f.plugin.combinedLevelSources[0].get(), combined);
    EXPECT_EQ(other->levelPeakLabel->source, combined);

    // The loudest channel's peak, on both read-outs.
    outputMeterChannelSource(f.plugin, 0)->levels[ILevelSource::Maximum] = -7.25f;
    // The higher of the two peaks wins: -3.0 over -7.25, shown with one decimal.
    outputMeterChannelSource(f.plugin, 1)->levels[ILevelSource::Maximum] = -3.0f;
    f.advance(200);
    // The second window is not part of the fixture, so its time has to be moved on separately.
    second.frame(200);
    for (TarnInterface* e : {static_cast<TarnInterface*>(&f.e()), other.get()}) {
        e->levelPeakLabel->refresh();
        EXPECT_EQ(e->levelPeakLabel->text(0)->text.get(), "-3.0");
    }
    // Closes the second editor while its window, its host and the plug-in still exist.
    other.reset();
}

TEST(EditorOutputMeter, OutputOptionsPanelHoldsItsControlsWhereTheyWereBuilt) {
    EditorFixture f;
    TarnInterface& e = f.e();
    gui::Control* panel = e.outputButton->popup();
    ASSERT_NE(panel, nullptr);
    // Built with the panel's corner at (734, 383): children keep those offsets.
    const gui::Point corner(734.0f, 383.0f);
    gui::ToggleButton* pan = outputMeterPanToggle(e);
    ASSERT_NE(pan, nullptr);
    // Both points are in root coordinates, and their difference is the offset inside the panel:
    // 797 - 734 = 63 across and 442 - 383 = 59 down.
    EXPECT_EQ(outputMeterCorner(pan), gui::Point(797.0f, 442.0f) - corner);
    EXPECT_FALSE(pan->hitByRectangle.get());
    EXPECT_EQ(pan->overlayAlpha.get(), 128);
    gui::ToggleButton* options[3] = {e.phaseButton, e.autoGainButton, e.meterButton};
    for (int32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(options[n]->parent.get(), panel) << n;
        // Steps of 26 with a width of 27 make neighbours overlap by one pixel; the panel offsets
        // are 9, 35 and 61.
        EXPECT_EQ(outputMeterCorner(options[n]), gui::Point(743.0f + 26.0f * float(n), 479.0f) - corner) << n;
        EXPECT_FLOAT_EQ(options[n]->width.get(), 27.0f) << n;
    }
    // Zone 0: the gain scale button; zone 1: the level knob shown now.
    ASSERT_EQ(e.outputButton->zones.size(), 2u);
    const float w = e.outputButton->width.get(), h = e.outputButton->height.get();
    // The two zones meet at x = 42 and together cover the whole button.
    EXPECT_EQ(e.outputButton->zones[0].rect, gui::Rect(0.0f, 0.0f, 42.0f, h));
    EXPECT_EQ(e.outputButton->zones[1].rect, gui::Rect(42.0f, 0.0f, w, h));
    auto* gainScale = dynamic_cast<gui::ValueControl*>(e.outputButton->zones[0].control);
    ASSERT_NE(gainScale, nullptr);
    EXPECT_EQ(gainScale->parent.get(), panel);
    EXPECT_EQ(outputMeterCorner(gainScale), gui::Point(748.0f, 460.0f) - corner);
    EXPECT_FLOAT_EQ(gainScale->width.get(), w - 10.0f);
    ASSERT_NE(e.outputButton->zones[1].control, nullptr);
    EXPECT_EQ(e.outputButton->zones[1].control->parent.get(), panel);
    EXPECT_TRUE(e.outputButton->zones[1].control->visible.get());
}

// The toggle exists in each of these layouts and only its visibility differs, so the binding is
// checked even where it is hidden.
TEST(EditorOutputMeter, ThePanModeToggleShowsOnStereoOnly) {
    const struct {
        int32_t layout;
        bool shown;
    } cases[] = {{kMonoLayout, false}, {kStereoLayout, true}, {kSurround51Layout, false}, {kAtmos714Layout, false}};
    for (const auto& c : cases) {
        EditorFixture f(c.layout);
        gui::ToggleButton* pan = outputMeterPanToggle(f.e());
        ASSERT_NE(pan, nullptr);
        EXPECT_EQ(pan->visible.get(), c.shown) << c.layout;
        // Bound to Output Pan Mode: a toggle sends one gesture on its index.
        pan->change(0, 0);
        pan->change(1, 1);
        pan->change(2, 0);
        // The three change() calls, numbered 0 to 2, must arrive as three records on this
        // parameter's index.
        EXPECT_EQ(f.adapter.of(f.plugin.outputPanMode.index).size(), 3u) << c.layout;
    }
}

TEST(EditorOutputMeter, SurroundEditorsOpenAndCloseWithOneOwnerForTheSpeakerPanel) {
    for (const int32_t layout : {kSurround51Layout, kAtmos714Layout}) {
        EditorFixture f(layout, 950.0f, 570.0f, false);
        f.plugin.tarnSettings()->showOutputLevelMeter.assign(true);
        TarnInterface& e = f.openEditor();
        ASSERT_NE(e.surroundPanel, nullptr);
        EXPECT_EQ(e.surroundPanel->parent.get(), f.window->rootControl());
        // The cast picks the listener base of the editor, so that pointers of the same type are
        // compared.
        EXPECT_EQ(e.surroundPanel->listener, static_cast<SurroundSpeakerPanel::Listener*>(&e));
        // The manager reaches the panel through its forwarder: the rows follow the layout.
        EXPECT_EQ(e.surroundPanel->builtLayout(), layout);
        EXPECT_GT(e.surroundPanel->rowCount(), 0);
        EXPECT_GT(e.levelMeter->width.get(), 0.0f);
        // Twelve pixels per channel: 6 channels give 72, the 12 of 7.1.4 give 144.
        EXPECT_FLOAT_EQ(e.levelMeter->width.get(), 12.0f * float(chl::channelCount(layout)));
        // The list holds its delegates in owning pointers, while controls belong to their parent.
        // A control in both would be destroyed twice.
        for (const auto& d : e.channelLayoutDelegates)
            EXPECT_EQ(dynamic_cast<gui::Control*>(d.get()), nullptr) << "a control among the manager's delegates";
        // A layout change after the panel went reaches nothing.
        f.editor.reset();
    }
}

TEST(EditorOutputMeter, TheTopFadeAndTheRangeSelectorSitAtTheTop) {
    EditorFixture f;
    TarnInterface& e = f.e();
    gui::RootControl* root = f.window->rootControl();
    gui::FadeOverlay* fade = e.topFade;
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->bounds.get(), gui::Rect(0.0f, 0.0f, 950.0f, 40.0f));
    EXPECT_FLOAT_EQ(fade->fadeSize.get(), 40.0f);
    EXPECT_TRUE(fade->edgeShown(gui::FadeOverlay::TopEdge));
    EXPECT_FALSE(fade->edgeShown(gui::FadeOverlay::BottomEdge));
    // Drawn over the display, under the top bar's buttons.
    EXPECT_GT(root->indexOfChild(fade), root->indexOfChild(e.controller));
    if (e.topBar && e.topBar->parent.get() == root) {
        EXPECT_LT(root->indexOfChild(fade), root->indexOfChild(e.topBar));
    }

    gui::SelectButton* range = e.displayRangeButton;
    // Cut to a whole pixel, since inset and margin may add up to a fraction.
    EXPECT_FLOAT_EQ(range->top.get(), std::trunc(e.controller->topInset.get() + e.controller->margin.get() - 11.0f));
    EXPECT_FLOAT_EQ(range->width.get(), 47.0f);
    EXPECT_EQ(range->anchors.get(), gui::Control::AnchorTop | gui::Control::AnchorRight);
    EXPECT_EQ(range->rolloverAlpha.get(), 128);
    EXPECT_EQ(range->textAlignment.get(), gui::AlignRight);
    // The extra parentheses keep the macro from splitting the braced colour at its commas.
    EXPECT_EQ(range->segment(0)->color.get(), (gui::Color{255, 196, 53, 255}));
    ASSERT_EQ(range->itemNames().size(), 4u);
    // Entries follow the parameter's own texts, with the list index serving as its value.
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(range->itemNames()[std::size_t(i)], f.plugin.displayRange.text(float(i)));
}
