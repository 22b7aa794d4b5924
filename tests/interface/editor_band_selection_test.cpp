// The band selection kept in the plug-in's interface state (the 28-byte
// record that undo steps and A/B snapshots carry), and the strip's place
// under the current band: clamped to the window, clear of the output
// meter, moved with an animation that can change its target on the way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "editor_fixture.h"
#include "engine/tarn_settings.h"
#include "eq-display/controller/band_curve.h"
#include "gui/root_control.h"
#include "gui/widgets/level_meter.h"
#include "interface/band_controls_container.h"

using namespace editortest;

namespace {

std::vector<uint8_t> bandSelectionRecord(int32_t current, std::initializer_list<int32_t> selected) {
    std::vector<uint8_t> r(28, 0);
    const uint32_t c = uint32_t(current);
    for (int32_t i = 0; i < 4; ++i) r[std::size_t(i)] = uint8_t(c >> (8 * i));
    for (int32_t b : selected) r[std::size_t(4 + b)] = 1;
    return r;
}

// The selected flags of the 24 curves.
std::vector<int32_t> bandSelectionList(TarnInterface& e) {
    std::vector<int32_t> out;
    for (int32_t b = 0; b < 24; ++b)
        if (e.controller->bands[std::size_t(b)]->selected.get()) out.push_back(b);
    return out;
}

float bandSelectionHandleX(TarnInterface& e, int32_t band) {
    EQController::Curve* c = e.controller->bands[std::size_t(band)];
    c->updateHandlePosition();
    return c->handle.x + e.controller->rootOffset().x;
}

// Where the strip goes for the band: under its handle, at least 14 from
// the left, clear of the shown output meter with 4 to spare.
float bandSelectionStripPlace(EditorFixture& f, int32_t band) {
    TarnInterface& e = f.e();
    const float limit =
        std::round(f.root->width.get()) - e.levelMeter->width.get() - e.bandControls->width.get() - 4.0f;
    const float wanted = bandSelectionHandleX(e, band) - e.bandControls->baseWidth() * 0.5f;
    return wanted < 14.0f ? 14.0f : std::min(wanted, limit);
}

} // namespace

TEST(EditorBandSelection, TheSelectionIsStoredAsTwentyEightBytes) {
    EditorFixture f;
    TarnInterface& e = f.e();
    for (int32_t b : {3, 7, 20}) useEditorBand(f, b, 100.0f * float(b + 1));
    selectEditorBands(f, 20, {3, 20});
    e.storeInterfaceState();
    EXPECT_EQ(f.plugin.interfaceState, bandSelectionRecord(20, {3, 20}));

    selectEditorBands(f, -1, {});
    e.storeInterfaceState();
    EXPECT_EQ(f.plugin.interfaceState, bandSelectionRecord(-1, {}));
    // -1 is written as four bytes of 0xFF.
    EXPECT_EQ(f.plugin.interfaceState[0], 0xFF);
    EXPECT_EQ(f.plugin.interfaceState[3], 0xFF);
}

TEST(EditorBandSelection, ARecordRestoresTheCurrentBandAndTheSelection) {
    EditorFixture f;
    TarnInterface& e = f.e();
    for (int32_t b : {1, 4, 9}) useEditorBand(f, b, 150.0f * float(b + 1));
    selectEditorBands(f, 1, {1});

    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        int32_t current;               // expected afterwards
        std::vector<int32_t> selected; // expected afterwards
    };
    std::vector<uint8_t> twos = bandSelectionRecord(4, {});
    twos[4 + 4] = 2;
    twos[4 + 9] = 255;
    std::vector<uint8_t> shortRecord = bandSelectionRecord(9, {9});
    shortRecord.pop_back();
    std::vector<uint8_t> longRecord = bandSelectionRecord(9, {9});
    longRecord.push_back(0);
    const std::vector<Case> cases = {
        {"two bands", bandSelectionRecord(9, {4, 9}), 9, {4, 9}},
        {"flags other than 0 select", twos, 4, {4, 9}},
        {"none", bandSelectionRecord(-1, {}), -1, {}},
        // A current band outside -1..23 is read as none. The display then
        // makes a selected band current, as it does for any selection
        // without one: the lowest selected band.
        {"no current band", bandSelectionRecord(-1, {4, 9}), 4, {4, 9}},
        {"current past the bands", bandSelectionRecord(24, {1, 4}), 1, {1, 4}},
        {"current below -1", bandSelectionRecord(-2, {9}), 9, {9}},
        {"current far out", bandSelectionRecord(0x7FFFFFFF, {4}), 4, {4}},
        {"current past the bands, nothing selected", bandSelectionRecord(100, {}), -1, {}},
        // Wrong sizes leave the selection as it was.
        {"27 bytes", shortRecord, 4, {1, 4}},
        {"29 bytes", longRecord, 4, {1, 4}},
        {"empty", {}, 4, {1, 4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.record.size() != 28) selectEditorBands(f, 4, {1, 4});
        f.plugin.interfaceState = k.record;
        e.restoreInterfaceState();
        EXPECT_EQ(e.controller->currentBand.get(), k.current);
        EXPECT_EQ(bandSelectionList(e), k.selected);
        EXPECT_EQ(e.boundBand, k.current);
    }
}

TEST(EditorBandSelection, UndoBringsBackTheSelectionOfTheStep) {
    EditorFixture f;
    TarnInterface& e = f.e();
    for (int32_t b : {0, 5, 6}) useEditorBand(f, b, 300.0f * float(b + 1));
    selectEditorBands(f, 5, {0, 5});
    e.pushUndoSnapshot(-1);
    selectEditorBands(f, 6, {6});
    f.plugin.bands[6].gain.setValue(4.0f, 0);
    e.pushUndoSnapshot(-1);

    f.plugin.undoHistory->step(-1);
    f.pumpHeartbeat();
    EXPECT_EQ(e.controller->currentBand.get(), 5);
    EXPECT_EQ(bandSelectionList(e), (std::vector<int32_t>{0, 5}));
    EXPECT_EQ(e.boundBand, 5);

    f.plugin.undoHistory->step(1);
    f.pumpHeartbeat();
    EXPECT_EQ(e.controller->currentBand.get(), 6);
    EXPECT_EQ(bandSelectionList(e), (std::vector<int32_t>{6}));
}

TEST(EditorBandSelection, EachSideOfAnABComparisonKeepsItsSelection) {
    EditorFixture f;
    TarnInterface& e = f.e();
    for (int32_t b : {2, 5, 7}) useEditorBand(f, b, 250.0f * float(b + 1));
    gui::Control* compare = e.frameButtons[MarrowickPluginInterface::CompareButton];
    ASSERT_NE(compare, nullptr);
    // Both sides hold the three bands.
    e.frameButtonClicked(e.frameButtons[MarrowickPluginInterface::CopyButton]);
    // A: two bands, chosen without an edit.
    selectEditorBands(f, 5, {2, 5});
    e.frameButtonClicked(compare);
    f.pumpHeartbeat();
    // B: another selection, then back to A.
    selectEditorBands(f, 7, {7});
    e.frameButtonClicked(compare);
    f.pumpHeartbeat();
    e.controller->parameterChanged(-1);
    EXPECT_EQ(e.controller->currentBand.get(), 5);
    EXPECT_EQ(bandSelectionList(e), (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(e.boundBand, 5);
    e.frameButtonClicked(compare);
    f.pumpHeartbeat();
    e.controller->parameterChanged(-1);
    EXPECT_EQ(e.controller->currentBand.get(), 7);
    EXPECT_EQ(bandSelectionList(e), (std::vector<int32_t>{7}));
}

TEST(EditorBandSelection, TheStripStandsUnderTheCurrentBandInsideTheWindow) {
    EditorFixture f;
    TarnInterface& e = f.e();
    gui::Control* strip = e.bandControls;
    const float half = e.bandControls->baseWidth() * 0.5f;
    const float window = std::round(f.root->width.get());
    TarnPlugin::TarnSettings* settings = f.plugin.tarnSettings();
    ASSERT_TRUE(settings->showOutputLevelMeter.get());
    const float meter = e.levelMeter->width.get();
    ASSERT_GT(meter, 0.0f);

    struct Case {
        float hz;
        bool meterShown;
    };
    for (const Case& k : {Case{1000.0f, true}, Case{22.0f, true}, Case{19000.0f, true}, Case{19000.0f, false}}) {
        SCOPED_TRACE(k.hz);
        settings->showOutputLevelMeter.assign(k.meterShown);
        useEditorBand(f, 2, k.hz);
        selectEditorBands(f, -1, {});
        selectEditorBands(f, 2, {2});
        f.advance(400);
        ASSERT_EQ(strip->opacity.get(), 255);
        e.repositionBandPanel(false);
        const float limit = window - (k.meterShown ? meter : 0.0f) - strip->width.get() - 4.0f;
        const float wanted = bandSelectionHandleX(e, 2) - half;
        const float expected = wanted < 14.0f ? 14.0f : std::min(wanted, limit);
        EXPECT_FLOAT_EQ(strip->position.get().x, expected);
        EXPECT_GE(strip->position.get().x, 14.0f);
        if (k.meterShown) { EXPECT_LE(strip->position.get().x + strip->width.get(), window - meter); }
    }
    // The low band pins the strip to 14, the high one to the limit.
    settings->showOutputLevelMeter.assign(true);
    useEditorBand(f, 2, 22.0f);
    e.repositionBandPanel(false);
    EXPECT_FLOAT_EQ(strip->position.get().x, 14.0f);

    // Deselecting every band leaves the strip where it is.
    useEditorBand(f, 2, 1000.0f);
    e.repositionBandPanel(false);
    const float x = strip->position.get().x;
    selectEditorBands(f, -1, {});
    e.repositionBandPanel(true);
    EXPECT_FLOAT_EQ(strip->position.get().x, x);
}

TEST(EditorBandSelection, TheStripMovesIn300MsAndARetargetContinuesFromWhereItIs) {
    EditorFixture f;
    TarnInterface& e = f.e();
    gui::Control* strip = e.bandControls;
    useEditorBand(f, 1, 200.0f);
    useEditorBand(f, 2, 2000.0f);
    useEditorBand(f, 3, 600.0f);
    selectEditorBands(f, 1, {1});
    f.advance(400);
    const float from = strip->position.get().x;

    // A new current band moves the strip with an animation of 300 ms.
    selectEditorBands(f, 2, {2});
    ASSERT_NE(e.bandPanelMove, nullptr);
    EXPECT_EQ(e.bandPanelMove->duration.get(), 300);
    EXPECT_EQ(e.bandPanelMove->motion.get(), gui::MotionEaseOut);
    const float to = bandSelectionStripPlace(f, 2);
    ASSERT_GT(to, from + 50.0f);
    f.advance(100);
    const float midway = strip->position.get().x;
    EXPECT_GT(midway, from);
    EXPECT_LT(midway, to);

    // The band moves on while the strip travels: the target changes, and
    // the animation at its present progress still puts the strip where it
    // stands.
    useEditorBand(f, 2, 3000.0f);
    e.repositionBandPanel(false);
    auto* move = static_cast<gui::MoveAnimation*>(e.bandPanelMove);
    ASSERT_NE(move, nullptr);
    const float retarget = bandSelectionStripPlace(f, 2);
    ASSERT_NE(retarget, to);
    EXPECT_FLOAT_EQ(move->targetPosition.x, retarget);
    move->apply(move->lastProgress);
    EXPECT_NEAR(strip->position.get().x, midway, 1e-3);
    f.advance(400);
    EXPECT_EQ(e.bandPanelMove, nullptr);
    EXPECT_FLOAT_EQ(strip->position.get().x, retarget);

    // Without a running move the strip is placed at once.
    useEditorBand(f, 2, 2500.0f);
    e.repositionBandPanel(false);
    EXPECT_FLOAT_EQ(strip->position.get().x, bandSelectionStripPlace(f, 2));
}

TEST(EditorBandSelection, TheStripShowsOnlyInTallWindowsWithABoundBandAndAPlainDisplay) {
    struct Case {
        const char* name;
        float height;
        bool band;
        int32_t grab;
        bool match;
        bool shown;
    };
    const Case cases[] = {
        {"plain", 570.0f, true, 0, false, true},         {"no band", 570.0f, false, 0, false, false},
        {"short window", 464.0f, true, 0, false, false}, {"at the second size", 465.0f, true, 0, false, true},
        {"grabbing", 570.0f, true, 2, false, false},     {"EQ Match", 570.0f, true, 0, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EditorFixture f(kStereoLayout, 950.0f, k.height);
        TarnInterface& e = f.e();
        useEditorBand(f, 0, 500.0f);
        if (k.band) selectEditorBands(f, 0, {0});
        e.controller->grabMode = k.grab;
        if (k.match) e.controller->eqMatchMode.assign(EQController::MatchAnalyze);
        e.updateBandPanelVisibility();
        f.advance(400);
        EXPECT_EQ(e.bandControls->opacity.get(), k.shown ? 255 : 0);
    }
}
