/*
 * Pins down what TarnInterface::refreshControls updates, and when: index -1 covers all parameters,
 * any other index a single one. Tests write parameter values on the plug-in, then call
 * refreshControls or pump the fixture's heartbeat, and read the outcome from the controls, the
 * display controller and the analyzer plotters. Checking the old state first shows that the
 * refresh, and not the write, made the change. Later tests cover preset and state loading,
 * allocations during automation, channel layout changes, and the value read-out with its parsing,
 * note text and placement.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "base/files.h"
#include "base/strings.h"
#include "editor_fixture.h"
#include "engine/tarn_settings.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/preset_info.h"
#include "gui/text.h"
#include "gui/widgets/image_label.h"
#include "gui/widgets/level_meter.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "instance-list/tarn_instance_list.h"
#include "plugin-ui/parameter_value_display.h"
#include "support/alloc_counter.h"

using namespace editortest;

namespace {

// The editor with its refreshes counted and a hook on hiding the help hint.
class RefreshProbeEditor : public RecordingTarnInterface {
public:
    using RecordingTarnInterface::RecordingTarnInterface;
    // The hook runs before the base call, so a test sees the editor exactly as it stands when the
    // hint is about to go. An empty hook is skipped.
    void hideHelpHint() override {
        if (onHideHint) onHideHint();
        RecordingTarnInterface::hideHelpHint();
    }
    // Records the index, -1 included, before passing it on, so the list keeps the order of the
    // calls.
    void refreshControls(int32_t index) override {
        refreshes.push_back(index);
        RecordingTarnInterface::refreshControls(index);
    }
    // Tests set this to lambdas that capture their locals, so it has to be cleared before those
    // locals go.
    std::function<void()> onHideHint;
    // Grows for as long as the editor lives; a test clears it just before the step it wants to
    // count.
    std::vector<int32_t> refreshes;
};

// Needs a fixture made without an editor, since the probe takes over f.ui. The fixture owns the
// probe afterwards, and the returned reference is good while f.editor holds it.
RefreshProbeEditor& refreshOpenProbe(EditorFixture& f) {
    f.editor = std::make_unique<RefreshProbeEditor>(f.ui.release(), &f.plugin, &f.hostEditor);
    return static_cast<RefreshProbeEditor&>(*f.editor);
}

std::string refreshCaption(TarnInterface& e) {
    gui::Text* t = e.outputButton->segment(0);
    // A missing segment gives an empty string, so the comparison fails instead of the test
    // crashing.
    return t ? t->text.get() : std::string();
}

// Every band unused, the processing settings at their defaults.
void refreshClearBands(TarnPlugin& p) {
    // Shapes and gains keep their values; an unused band does not count for the warnings whatever
    // its shape.
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
        p.bands[b].used.setValue(0.0f, 0);
        p.bands[b].spectralEnabled.setValue(0.0f, 0);
        p.bands[b].dynamicRange.setValue(0.0f, 0);
    }
}

// Band b used with the shape of list index `shape`.
void refreshUseBand(TarnPlugin& p, int32_t b, float shape, bool spectral, float range) {
    // Marks the band used in any case. A test that wants it set up but unused has to switch `used`
    // off afterwards.
    p.bands[b].used.setValue(1.0f, 0);
    p.bands[b].shape.setValue(shape, 0);
    p.bands[b].spectralEnabled.setValue(spectral ? 1.0f : 0.0f, 0);
    p.bands[b].dynamicRange.setValue(range, 0);
}

constexpr float kRefreshBell = 0.0f;
// A cut has no gain, so spectral processing or a dynamic range on it raises no icon; the warnings
// table has a row for this.
constexpr float kRefreshLowCut = 2.0f;

// Plotter 0 stands for the others here; the speed and tilt table test compares all three.
float refreshFallTime(TarnInterface& e) { return e.controller->analyzerPlotters[0]->presenter.fallTime.get(); }
float refreshTilt(TarnInterface& e) { return e.controller->analyzerPlotters[0]->presenter.tilt.get(); }

} // namespace

// The order is observed from inside the refresh: three callbacks fire at different points, and
// each checks what is already done and what still shows the old state.
TEST(EditorRefresh, AllParametersRefreshEverythingOnceInOrder) {
    EditorFixture f(kStereoLayout, 950.0f, 570.0f, false);
    RefreshProbeEditor& e = refreshOpenProbe(f);
    TarnPlugin& p = f.plugin;

    // Before: a spectral bell at "Very High" shows both warning icons.
    refreshClearBands(p);
    refreshUseBand(p, 2, kRefreshBell, true, 0.0f);
    p.processingResolution.setValue(TarnParameters::VeryHigh, 0);
    e.refreshControls(-1);
    ASSERT_TRUE(e.warningIcon->visible.get());
    ASSERT_TRUE(e.spectralIcon->visible.get());
    const float bottomBefore = e.controller->analyzerBottom.get();
    const float fallBefore = refreshFallTime(e);
    // The preset name has to read unmodified at this point. The changes below mark the preset
    // modified, which gives the refresh a new text to set and so fires the first callback.
    p.setPresetModified(false);
    e.updatePresetName();

    // After: linear phase at "Low" hides both; everything else changes too.
    p.processingMode.setValue(TarnParameters::LinearPhase, 0);
    p.processingResolution.setValue(TarnParameters::Low, 0);
    // Flips whatever the current value is, so the refresh has a difference to show; the collisions
    // flag below is treated alike.
    const bool grab = p.analyzer.spectrumGrab.value() < 0.5f;
    p.analyzer.spectrumGrab.setValue(grab ? 1.0f : 0.0f, 0);
    p.bypass.setValue(1.0f, 0);
    p.gainScale.setValue(2.0f, 0);
    p.outputInvertPhase.setValue(1.0f, 0);
    p.outputPanMode.setValue(TarnParameters::MidSide, 0);
    // The plug-in has already followed the new pan mode by itself. Setting the old value again
    // lets the test see the editor's refresh change it.
    p.outputPan.midSide = TarnParameters::LeftRight;
    const bool collisions = p.analyzer.showCollisions.value() < 0.5f;
    p.analyzer.showCollisions.setValue(collisions ? 1.0f : 0.0f, 0);
    // Picks a range that differs from the present one: 2 or more goes to 0, anything lower goes to
    // 2. Otherwise analyzerBottom would not move and the last checks would prove nothing.
    const float range = p.analyzer.range.value() >= 2.0f ? 0.0f : 2.0f;
    p.analyzer.range.setValue(range, 0);
    p.analyzer.speed.setValue(AnalyzerParameterSet::VeryFast, 0);

    ASSERT_TRUE(p.presetModified());

    // One entry per callback, in the order they fire.
    std::vector<std::string> seen;
    // The controls and then the preset name, now marked modified, come
    // before any display property.
    auto* presetName = dynamic_cast<gui::Button*>(e.frameButtons[GenericPluginInterface::PresetNameButton]);
    ASSERT_NE(presetName, nullptr);
    presetName->segment(0)->changed.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) {
        seen.push_back("controls");
        EXPECT_EQ(e.processingModeButton->value.get(), TarnParameters::LinearPhase);
        // Linear phase and bypass are set by now, so these two flags still being false shows that
        // the display has not been touched yet.
        EXPECT_FALSE(e.controller->allPassInactive.get());
        EXPECT_FALSE(e.controller->bandsInactive.get());
    }));
    // The output caption: the display properties are done, the status bars
    // and warnings are not.
    e.outputButton->segment(0)->changed.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) {
        seen.push_back("caption");
        EXPECT_TRUE(e.controller->allPassInactive.get());
        EXPECT_EQ(e.controller->spectrumGrabEnabled.get(), grab);
        EXPECT_TRUE(e.controller->bandsInactive.get());
        EXPECT_FLOAT_EQ(e.controller->gainScale.get(), 2.0f);
        EXPECT_FALSE(e.outputIndicators[0]->visible.get());
        // Resolution is already "Low", yet the icon is still up: the warnings are decided after
        // the caption.
        EXPECT_TRUE(e.warningIcon->visible.get());
    }));
    // The warnings hide the hint as an icon goes: the status bars are done,
    // the pan read-out and the analyzer are not.
    e.onHideHint = [&] {
        seen.push_back("warnings");
        EXPECT_TRUE(e.outputIndicators[0]->visible.get());
        EXPECT_EQ(p.outputPan.midSide, TarnParameters::LeftRight);
        // `collisions` is the flipped value, so being different from it means the instance list
        // still has the old one.
        EXPECT_NE(e.instanceList->showCollisions.get(), collisions);
        EXPECT_FLOAT_EQ(e.controller->analyzerBottom.get(), bottomBefore);
        EXPECT_FLOAT_EQ(refreshFallTime(e), fallBefore);
    };

    e.refreshControls(-1);
    // Comparing the whole list also proves that each step ran once. Two icons disappear in this
    // refresh, but the hint is hidden a single time.
    EXPECT_EQ(seen, (std::vector<std::string>{"controls", "caption", "warnings"}));
    EXPECT_FALSE(e.warningIcon->visible.get());
    EXPECT_FALSE(e.spectralIcon->visible.get());
    EXPECT_EQ(p.outputPan.midSide, TarnParameters::MidSide);
    EXPECT_EQ(e.instanceList->showCollisions.get(), collisions);
    EXPECT_NE(e.controller->analyzerBottom.get(), bottomBefore);
    EXPECT_FLOAT_EQ(refreshFallTime(e), 0.5f);
    // The hook refers to locals of this test and is removed before they leave scope.
    e.onHideHint = nullptr;
}

// Each row sets up band 7, the mode and the resolution, and lists what the editor must show. Mode
// 2 is linear phase.
TEST(EditorRefresh, ModeResolutionAndBandsDecideTheProcessingWarnings) {
    EditorFixture f;
    TarnInterface& e = f.e();
    TarnPlugin& p = f.plugin;
    struct Case {
        const char* name;
        int32_t mode, resolution;
        float shape;
        bool used, spectral;
        // Counts as dynamic only when it differs from zero by more than a tiny tolerance: the row
        // with 1e-8 lies below 2^-23, about 1.2e-7, and raises no warning.
        float range;
        // resolution button, dash, mode button width, text offset, spectral
        // icon, warning icon
        bool resolutionShown, dashShown;
        // The mode button narrows from 140 to 80 when the resolution button stands beside it. The
        // text offset depends on the resolution alone: 3 for index 3, otherwise 8.
        float modeWidth, textOffset;
        // The spectral icon is left out in linear phase. The warning needs resolution index 3 or
        // higher together with a spectral band, or with a dynamic one in linear phase.
        bool spectralIcon, warning;
    };
    const Case cases[] = {
        {"plain", 0, 2, kRefreshBell, true, false, 0.0f, false, false, 140, 8, false, false},
        {"linear", 2, 3, kRefreshBell, false, false, 0.0f, true, true, 80, 3, false, false},
        {"linear dynamic", 2, 3, kRefreshBell, true, false, 6.0f, true, true, 80, 3, false, true},
        {"linear dynamic at High", 2, 2, kRefreshBell, true, false, 6.0f, true, true, 80, 8, false, false},
        {"linear, static within 2^-23", 2, 4, kRefreshBell, true, false, 1e-8f, true, true, 80, 8, false, false},
        {"dynamic without linear", 1, 4, kRefreshBell, true, false, 6.0f, false, false, 140, 8, false, false},
        {"spectral", 0, 4, kRefreshBell, true, true, 0.0f, true, false, 80, 8, true, true},
        {"spectral at High", 0, 2, kRefreshBell, true, true, 0.0f, true, false, 80, 8, true, false},
        {"spectral in linear", 2, 4, kRefreshBell, true, true, 0.0f, true, true, 80, 8, false, true},
        {"spectral cut has no gain", 0, 3, kRefreshLowCut, true, true, 6.0f, false, false, 140, 3, false, false},
        {"spectral but unused", 0, 3, kRefreshBell, false, true, 6.0f, false, false, 140, 3, false, false},
    };
    for (const Case& c : cases) {
        refreshClearBands(p);
        refreshUseBand(p, 7, c.shape, c.spectral, c.range);
        // Undone after the helper, so the band keeps its spectral flag and range and only `used`
        // speaks against it.
        if (!c.used) p.bands[7].used.setValue(0.0f, 0);
        p.processingMode.setValue(float(c.mode), 0);
        p.processingResolution.setValue(float(c.resolution), 0);
        // A full refresh per row, so nothing shown for the row before remains.
        e.refreshControls(-1);
        EXPECT_EQ(e.resolutionButton->visible.get(), c.resolutionShown) << c.name;
        EXPECT_EQ(e.resolutionDash->visible.get(), c.dashShown) << c.name;
        EXPECT_FLOAT_EQ(e.processingModeButton->width.get(), c.modeWidth) << c.name;
        EXPECT_FLOAT_EQ(e.resolutionButton->textOffsetX.get(), c.textOffset) << c.name;
        EXPECT_EQ(e.spectralIcon->visible.get(), c.spectralIcon) << c.name;
        EXPECT_EQ(e.warningIcon->visible.get(), c.warning) << c.name;
        // All-pass bands are inactive in the display exactly in linear phase.
        EXPECT_EQ(e.controller->allPassInactive.get(), c.mode == 2) << c.name;
    }
}

// Single-index refreshes have to be enough. Bands 23 and 0 are used, so both ends of the band
// range are covered.
TEST(EditorRefresh, BandMediaAndResolutionChangesAloneUpdateTheWarnings) {
    EditorFixture f;
    TarnInterface& e = f.e();
    TarnPlugin& p = f.plugin;
    refreshClearBands(p);
    p.processingResolution.setValue(TarnParameters::Maximum, 0);
    e.refreshControls(-1);
    ASSERT_FALSE(e.spectralIcon->visible.get());

    refreshUseBand(p, 23, kRefreshBell, true, 0.0f);
    // A global parameter of no concern to the warnings leaves them.
    e.refreshControls(p.soloGain.index);
    EXPECT_FALSE(e.spectralIcon->visible.get());
    // Any band parameter, the added Spectral Tilt included, brings them up to date.
    e.refreshControls(p.bandExtensions[23].spectralTilt.index);
    EXPECT_TRUE(e.spectralIcon->visible.get());
    EXPECT_TRUE(e.warningIcon->visible.get());
    p.bands[23].spectralEnabled.setValue(0.0f, 0);
    e.refreshControls(p.bands[23].spectralEnabled.index);
    EXPECT_FALSE(e.spectralIcon->visible.get());
    EXPECT_FALSE(e.warningIcon->visible.get());

    refreshUseBand(p, 0, kRefreshBell, true, 0.0f);
    e.refreshControls(p.bands[0].used.index);
    ASSERT_TRUE(e.warningIcon->visible.get());
    p.processingResolution.setValue(TarnParameters::High, 0);
    // Lowering the resolution removes the warning only, since the spectral icon does not depend on
    // it.
    e.refreshControls(p.processingResolution.index);
    EXPECT_FALSE(e.warningIcon->visible.get());
    EXPECT_TRUE(e.spectralIcon->visible.get());
}

TEST(EditorRefresh, AHintGoesWhenAWarningIconGoesAndStaysOtherwise) {
    EditorFixture f;
    TarnInterface& e = f.e();
    TarnPlugin& p = f.plugin;
    gui::ImageLabel* hint = e.helpHintLabel();
    ASSERT_NE(hint, nullptr);
    refreshClearBands(p);
    refreshUseBand(p, 4, kRefreshBell, true, 0.0f);
    // "Very High" with a spectral band puts both icons up, so each can be taken away separately
    // below.
    p.processingResolution.setValue(TarnParameters::VeryHigh, 0);
    e.refreshControls(-1);
    ASSERT_TRUE(e.warningIcon->visible.get());

    e.showHelpHint("Explaining the warning", 1);
    ASSERT_TRUE(hint->visible.get());
    // Nothing hides: the hint stays.
    e.refreshControls(p.processingResolution.index);
    EXPECT_TRUE(hint->visible.get());
    // The warning goes while the spectral icon stays: the hint goes too.
    p.processingResolution.setValue(TarnParameters::Medium, 0);
    e.refreshControls(p.processingResolution.index);
    EXPECT_FALSE(e.warningIcon->visible.get());
    EXPECT_FALSE(hint->visible.get());

    // The spectral icon going on its own does it as well.
    e.showHelpHint("Explaining the icon", 1);
    // The warning has been gone since "Medium", so linear phase takes away just the spectral icon
    // here.
    p.processingMode.setValue(TarnParameters::LinearPhase, 0);
    e.refreshControls(p.processingMode.index);
    EXPECT_FALSE(e.spectralIcon->visible.get());
    EXPECT_FALSE(hint->visible.get());
}

TEST(EditorRefresh, OutputCaptionShowsGainScaleAndLevel) {
    EditorFixture f;
    TarnInterface& e = f.e();
    TarnPlugin& p = f.plugin;
    struct Case {
        float gainScale;
        // Goes through valueFromPlain(), except for the -1000 row, which takes the parameter's
        // minimum and must read "-INF".
        float decibels; // below -200: the lowest Output Level
        const char* caption;
    };
    // One decimal below 10 dB and none from 10 on, decided after rounding: -9.94 reads "-9.9", but
    // -9.96 rounds to -10.0 and reads "-10". Positive levels carry a plus sign.
    const Case cases[] = {
        {2.0f, -1000.0f, "200%  -INF dB"}, {1.0f, 3.5f, "100%  +3.5 dB"},  {1.0f, -12.0f, "100%  -12 dB"},
        {0.25f, -9.94f, "25%  -9.9 dB"},   {0.25f, -9.96f, "25%  -10 dB"}, {0.0f, 6.0f, "0%  +6.0 dB"},
    };
    for (const Case& c : cases) {
        p.gainScale.setValue(c.gainScale, 0);
        p.outputLevel.setValue(
            c.decibels < -200.0f ? p.outputLevel.minimum() : p.outputLevel.valueFromPlain(c.decibels), 0);
        e.refreshControls(-1);
        EXPECT_EQ(refreshCaption(e), c.caption);
    }

    // Each of the two parameters refreshes it alone; others do not.
    p.outputLevel.setValue(p.outputLevel.valueFromPlain(-3.0f), 0);
    // The level is already -3, yet the caption still has the text of the last row above, because
    // bypass does not touch it.
    e.refreshControls(p.bypass.index);
    EXPECT_EQ(refreshCaption(e), "0%  +6.0 dB");
    e.refreshControls(p.outputLevel.index);
    EXPECT_EQ(refreshCaption(e), "0%  -3.0 dB");
    // Only the percentage may change now; the level part stays at -3.0 from the step before.
    p.gainScale.setValue(1.5f, 0);
    e.refreshControls(p.gainScale.index);
    EXPECT_EQ(refreshCaption(e), "150%  -3.0 dB");
}

// Each row is checked four times: before the change, after a refresh for an unrelated parameter,
// after one for its own index, and after going back.
TEST(EditorRefresh, EachDisplayPropertyFollowsItsOwnParameter) {
    EditorFixture f;
    TarnInterface& e = f.e();
    TarnPlugin& p = f.plugin;
    AnalyzerParameterSet& a = p.analyzer;
    const gui::Color lit{255, 100, 0, 255}, unlit{79, 75, 82, 255};
    // Indexed by the parameter's value: speed 0 falls slowest at 8, speed 4 fastest at 0.5.
    const float fall[5] = {8.0f, 4.0f, 2.0f, 1.0f, 0.5f};
    const float tilt[5] = {0.0f, 1.5f, 3.0f, 4.5f, 6.0f};
    // Measures the display's lower limit at range 0 and leaves the parameter there, so the range
    // row below starts from a known state.
    const float narrowest = [&] {
        a.range.setValue(0.0f, 0);
        e.refreshControls(-1);
        return e.controller->analyzerBottom.get();
    }();
    const auto flag = [](float v) { return v >= 0.5f; };
    struct Case {
        const char* name;
        AbstractPluginParameter* parameter;
        float value;
        // Whether the editor shows the parameter at value v.
        std::function<bool(float)> shows;
    };
    // The new values must differ from the current ones: flags are flipped, and speed and tilt go
    // to whichever end they are not at. The numbers are exact in binary, so == works.
    const Case cases[] = {
        {"bypass", &p.bypass, 1.0f, [&](float v) { return e.controller->bandsInactive.get() == flag(v); }},
        {"grab", &a.spectrumGrab, 1.0f - a.spectrumGrab.value(),
         [&](float v) { return e.controller->spectrumGrabEnabled.get() == flag(v); }},
        {"gain scale", &p.gainScale, 1.75f, [&](float v) { return e.controller->gainScale.get() == v; }},
        {"linear", &p.processingMode, 2.0f,
         [&](float v) { return e.controller->allPassInactive.get() == (v == 2.0f); }},
        {"character", &p.character, 2.0f,
         [&](float v) { return e.outputIndicators[4]->fillColor.get() == (v == 2.0f ? lit : unlit); }},
        {"phase", &p.outputInvertPhase, 1.0f, [&](float v) { return e.outputIndicators[0]->visible.get() == flag(v); }},
        {"auto gain", &p.autoGain, 1.0f, [&](float v) { return e.outputIndicators[1]->visible.get() == flag(v); }},
        {"collisions", &a.showCollisions, 1.0f - a.showCollisions.value(),
         [&](float v) { return e.instanceList->showCollisions.get() == flag(v); }},
        {"range", &a.range, 2.0f,
         [&](float v) { return (e.controller->analyzerBottom.get() == narrowest) == (v == 0.0f); }},
        {"speed", &a.speed, a.speed.value() == 0.0f ? 4.0f : 0.0f,
         [&](float v) { return refreshFallTime(e) == fall[int32_t(v)]; }},
        {"tilt", &a.tilt, a.tilt.value() == 0.0f ? 4.0f : 0.0f,
         [&](float v) { return refreshTilt(e) == tilt[int32_t(v)]; }},
        {"pan mode", &p.outputPanMode, 1.0f, [&](float v) { return p.outputPan.midSide == int32_t(v); }},
    };
    for (const Case& c : cases) {
        const float before = c.parameter->value();
        // Guards against a row that proves nothing because its value is already set.
        ASSERT_NE(before, c.value) << c.name;
        ASSERT_TRUE(c.shows(before)) << c.name;
        c.parameter->setValue(c.value, 0);
        // The plug-in object keeps the pan read-out itself; undo that.
        if (c.parameter == &p.outputPanMode) p.outputPan.midSide = int32_t(before);
        // The solo gain concerns none of these properties, so the old state must still be showing.
        e.refreshControls(p.soloGain.index);
        EXPECT_TRUE(c.shows(before)) << c.name;
        e.refreshControls(c.parameter->index);
        EXPECT_TRUE(c.shows(c.value)) << c.name;
        // Back to the old value with a full refresh, so that rows do not influence each other.
        c.parameter->setValue(before, 0);
        e.refreshControls(-1);
        EXPECT_TRUE(c.shows(before)) << c.name;
    }
}

TEST(EditorRefresh, SpeedAndTiltTablesReachTheAnalyzerCurves) {
    EditorFixture f;
    TarnInterface& e = f.e();
    const float fall[5] = {8.0f, 4.0f, 2.0f, 1.0f, 0.5f};
    const float tilt[5] = {0.0f, 1.5f, 3.0f, 4.5f, 6.0f};
    for (int32_t i = 0; i < 5; ++i) {
        f.plugin.analyzer.speed.setValue(float(i), 0);
        // Tilt runs backwards against speed, so mixed-up tables would show. At i = 1 the speed
        // gives 4.0 while tilt index 3 gives 4.5.
        f.plugin.analyzer.tilt.setValue(float(4 - i), 0);
        e.refreshControls(-1);
        // All three plotters must get the values, not just the first.
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(e.controller->analyzerPlotters[std::size_t(k)]->presenter.fallTime.get(), fall[i]) << i;
            EXPECT_FLOAT_EQ(e.controller->analyzerPlotters[std::size_t(k)]->presenter.tilt.get(), tilt[4 - i]) << i;
        }
    }
}

// Loading changes many parameters, but the editor must answer with a single refresh for -1 instead
// of one per parameter.
TEST(EditorRefresh, PresetAndStateLoadsRefreshOnceForAllParameters) {
    EditorFixture f(kStereoLayout, 950.0f, 570.0f, false);
    RefreshProbeEditor& e = refreshOpenProbe(f);
    TarnPlugin& p = f.plugin;
    const std::string folder = p.presetManager(-1)->path + "Refreshed\\";
    ASSERT_TRUE(createFolderRecursive(folder));
    // The preset file and the host state are both written with this gain scale, so 0.5 in the
    // display later shows that the load arrived.
    p.gainScale.setValue(0.5f, 0);
    p.bands[3].gain.setValue(4.0f, 0);
    ASSERT_TRUE(p.savePresetFile(PresetInfo(folder + "Half.mkp")));
    std::stringstream state;
    BinaryDataWriter writer(&state);
    ASSERT_TRUE(p.writeHostState(writer));
    f.pumpHeartbeat();

    // Moves away from the saved value, so that loading makes a visible difference.
    p.gainScale.setValue(1.0f, 0);
    f.pumpHeartbeat();
    // Cleared after the heartbeat has delivered the change above; otherwise its refresh would be
    // counted with the load.
    e.refreshes.clear();
    ASSERT_EQ(p.loadPreset(PresetInfo(folder + "Half.mkp")).code, ErrorReporter::NoError);
    f.pumpHeartbeat();
    EXPECT_EQ(e.refreshes, std::vector<int32_t>{-1});
    EXPECT_FLOAT_EQ(e.controller->gainScale.get(), 0.5f);

    p.gainScale.setValue(1.0f, 0);
    f.pumpHeartbeat();
    e.refreshes.clear();
    // Reads from the beginning of the stream: writing did not move its read position.
    BinaryDataReader reader(&state);
    ASSERT_TRUE(p.readHostState(reader));
    f.pumpHeartbeat();
    EXPECT_EQ(e.refreshes, std::vector<int32_t>{-1});
    EXPECT_FLOAT_EQ(e.controller->gainScale.get(), 0.5f);
}

TEST(EditorRefresh, AutomatingOneBandsGainAllocatesNothing) {
    EditorFixture f;
    TarnInterface& e = f.e();
    TarnPlugin& p = f.plugin;
    refreshUseBand(p, 5, kRefreshBell, false, 0.0f);
    // The automated band is also the current one, so whatever the editor shows for the current
    // band is refreshed too.
    e.controller->currentBand.assign(5);
    f.pumpHeartbeat();
    // About four seconds of frames (60 x 67 ms), for anything timed that selecting the band
    // started to run out.
    for (int32_t i = 0; i < 60; ++i) f.advance(67);
    // The first rounds size whatever keeps its room.
    for (int32_t i = 0; i < 8; ++i) {
        // The value changes from round to round, so the heartbeats have a refresh to do.
        p.bands[5].gain.setValue(float(i % 4), 0);
        f.pumpHeartbeat();
    }

    std::size_t allocations = 0;
    for (int32_t i = 0; i < 1000; ++i) {
        // Climbs from -12 to 11.976 in steps of 0.024, a new value each time. The write stands
        // before the scope, so only the heartbeat's allocations are counted.
        p.bands[5].gain.setValue(-12.0f + 0.024f * float(i), 0);
        testsupport::AllocationScope scope;
        f.pumpHeartbeat();
        allocations += scope.count();
    }
    EXPECT_EQ(allocations, 0u);
    // The refreshes did reach the display.
    EXPECT_NEAR(e.controller->bands[5]->gain(), -12.0f + 0.024f * 999.0f, 1e-4f);
}

TEST(EditorRefresh, ANewChannelLayoutReachesDelegatesClearsTheBandAndResizesTheMeter) {
    EditorFixture f(kStereoLayout);
    TarnInterface& e = f.e();
    f.plugin.tarnSettings()->showOutputLevelMeter.assign(true);
    // Starts from a visible stereo meter of 2 x 12 pixels, so the new layouts show up as changes
    // of width.
    e.layoutOutputMeter();
    EXPECT_FLOAT_EQ(e.levelMeter->width.get(), 24.0f);
    int32_t events = 0;
    e.channelLayoutChangedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) {
        ++events;
        // The delegates heard of it first.
        EXPECT_EQ(e.levelMeter->channelLayout.get(), f.plugin.channelLayout);
    }));
    e.controller->currentBand.assign(3);

    // The plug-in's layout is set first, because the editor and its delegates take it from there
    // when told of the change.
    f.plugin.channelLayout = kSurround51Layout;
    e.channelLayoutChanged();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(e.controller->currentBand.get(), -1);
    // Twelve pixels for each of the six channels.
    EXPECT_FLOAT_EQ(e.levelMeter->width.get(), 72.0f);

    f.plugin.channelLayout = kMonoLayout;
    // Band 0 is a valid selection, unlike -1, so clearing it is a real change too.
    e.controller->currentBand.assign(0);
    e.channelLayoutChanged();
    EXPECT_EQ(events, 2);
    EXPECT_EQ(e.controller->currentBand.get(), -1);
    EXPECT_FLOAT_EQ(e.levelMeter->width.get(), 12.0f);
    EXPECT_EQ(e.levelMeter->channelLayout.get(), kMonoLayout);
}

TEST(EditorRefresh, TheReadOutTakesTypedValuesThroughItsFirstParameter) {
    EditorFixture f;
    TarnInterface& e = f.e();
    TarnPlugin& p = f.plugin;
    ParameterValueDisplay* d = e.parameterValueDisplay();
    ASSERT_NE(d, nullptr);
    // Two parameters from the same source collect in one read-out; the first one shown becomes the
    // one that typed text applies to.
    d->showParameter(&e, &p.bands[1].frequency, &e);
    d->showParameter(&e, &p.bands[1].gain, &e);
    ASSERT_EQ(d->entries.size(), 2u);

    // The second part's text is read by the frequency's parser.
    float value = 0.0f;
    ASSERT_TRUE(e.parseText(d, 2, "1000", value));
    // Frequencies are held as base-2 logarithms, so "1000" has to come back as about 9.966 rather
    // than 1000.
    EXPECT_NEAR(value, std::log2(1000.0f), 1e-4f);
    float parsedAsFrequency = 0.0f;
    ASSERT_TRUE(p.bands[1].frequency.parseText("1000", parsedAsFrequency));
    EXPECT_FLOAT_EQ(value, parsedAsFrequency);

    // A value entered in the second part goes out as one gesture on the
    // first parameter.
    f.adapter.gestures.clear();
    e.valueEntered(d, 2, std::log2(250.0f));
    const int32_t frequency = p.bands[1].frequency.index;
    using G = RecordingAdapter::Gesture;
    // The value goes out unconverted, as log2(250), about 7.966. The gain shown in the second part
    // gets nothing.
    EXPECT_EQ(f.adapter.gestures, (std::vector<G>{{RecordingAdapter::Begin, frequency, 0.0f},
                                                  {RecordingAdapter::Set, frequency, std::log2(250.0f)},
                                                  {RecordingAdapter::End, frequency, 0.0f}}));
}

// The note needs two things at once: the piano roll setting on, and a band's own frequency as the
// first parameter. The side-chain frequency does not qualify.
TEST(EditorRefresh, TheReadOutAddsTheNoteOfABandFrequencyWhileThePianoRollIsOn) {
    EditorFixture f;
    TarnInterface& e = f.e();
    TarnPlugin& p = f.plugin;
    ParameterValueDisplay* d = e.parameterValueDisplay();
    p.bands[6].frequency.setValue(std::log2(440.0f), 0);
    struct Case {
        bool pianoRoll;
        AbstractPluginParameter* first;
        bool note;
    };
    const Case cases[] = {
        {true, &p.bands[6].frequency, true},
        {false, &p.bands[6].frequency, false},
        {true, &p.bands[6].gain, false},
        {true, &p.bands[6].sideChainLowFrequency, false},
    };
    for (const Case& c : cases) {
        p.tarnSettings()->pianoRoll.assign(c.pianoRoll);
        // Empties the read-out, so that the next parameter becomes its first; otherwise the entry
        // from the row before would keep that place.
        d->entries.clear();
        d->showing = false;
        d->showParameter(&e, c.first, &e);
        e.updateTexts(d);
        // Two parts are the normal case; the note is added as a third, at index 2.
        EXPECT_EQ(d->partCount.get(), c.note ? 3 : 2);
        if (c.note) { EXPECT_EQ(d->text(2)->text.get(), formatNoteAndCents(std::log2(440.0f))); }
    }
}

TEST(EditorRefresh, TheReadOutSitsUnderTheBoundControlOfItsFirstParameter) {
    EditorFixture f;
    TarnInterface& e = f.e();
    ParameterValueDisplay* d = e.parameterValueDisplay();
    d->showParameter(&e, &f.plugin.character, &e);
    e.updateTexts(d);
    // Taken in root coordinates, so it can be compared with the read-out's position and the window
    // height.
    const gui::Rect anchor = e.controlRectInRoot(e.characterButton);
    const gui::Rect content = d->contentRect();
    // The content rectangle is relative to the read-out, so its top is added to the read-out's
    // own.
    const float top = d->bounds.get().top + content.top;
    // No room below the bottom bar: above it, with the frame's 4-pixel gap.
    ASSERT_GT(anchor.bottom + 4.0f + content.height(), f.root->height.get());
    // The content's lower edge ends 4 pixels above the button. With a button from 545 to 565 in a
    // 570-pixel window and content 20 high, below would need 589, so the content runs from 521 to
    // 541.
    EXPECT_FLOAT_EQ(top + content.height(), anchor.top - 4.0f);
}
