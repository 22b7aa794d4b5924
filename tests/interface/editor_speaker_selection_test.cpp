/*
 * Drives the editor's speaker panel callback directly and compares the exact list of host gestures
 * it produces. A panel is built by hand and stored in the editor, bands are marked used and
 * selected, and the recorder is cleared so that setup leaves no trace. The callback's first
 * argument then walks an edit through 0, 1 and 2, which show up as begin, set and end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "editor_fixture.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controls/surround_speaker_panel.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/root_control.h"

using namespace editortest;

namespace {

using Gesture = RecordingAdapter::Gesture;

// A used band at `hz`, selected or not.
void useSpeakerBand(EditorFixture& f, int32_t b, float hz, bool selected) {
    EQParameterSet& set = f.plugin.bands[b];
    set.used.setValue(1.0f, 0);
    // The parameter holds log2 of the frequency, so 2000 Hz is stored as about 10.97.
    set.frequency.setValue(std::log2(hz), 0);
    f.e().controller->parameterChanged(-1);
    f.e().controller->bands[std::size_t(b)]->selected.assign(selected);
}

} // namespace

TEST(EditorSpeakerSelection, PanelEditsReachTheSelectedBandsInFrequencyOrder) {
    EditorFixture f(kSurround51Layout);
    TarnInterface& e = f.e();
    // The panel as the bottom bar makes it: a child of the root, the
    // editor its listener.
    auto* panel = new SurroundSpeakerPanel(&e);
    panel->parent.set(f.root);
    panel->listener = &e;
    e.surroundPanel = panel;

    // Band 4 is set up before band 1, so neither selection order nor a descending index could give
    // the expected 100 Hz before 2000 Hz. Band 2 is used but unselected and must stay out of the
    // gestures.
    useSpeakerBand(f, 4, 2000.0f, true);
    useSpeakerBand(f, 1, 100.0f, true);
    useSpeakerBand(f, 2, 500.0f, false);
    f.adapter.gestures.clear();
    EQParameterSet& low = f.plugin.bands[1];
    EQParameterSet& high = f.plugin.bands[4];

    e.speakerSelectionChanged(0, nullptr);
    panel->speakerSet.assign(3);
    e.speakerSelectionChanged(1, &panel->speakerSet);
    e.speakerSelectionChanged(2, nullptr);

    const float setValue = low.speakers.normalizedFromValue(3.0f);
    // Placement is opened and closed along with the speakers on both bands although only the
    // speakers receive a value.
    const std::vector<Gesture> expected = {
        {RecordingAdapter::Begin, low.stereoPlacement.index, 0.0f},
        {RecordingAdapter::Begin, low.speakers.index, 0.0f},
        {RecordingAdapter::Begin, high.stereoPlacement.index, 0.0f},
        {RecordingAdapter::Begin, high.speakers.index, 0.0f},
        {RecordingAdapter::Set, low.speakers.index, setValue},
        {RecordingAdapter::Set, high.speakers.index, setValue},
        {RecordingAdapter::End, low.stereoPlacement.index, 0.0f},
        {RecordingAdapter::End, low.speakers.index, 0.0f},
        {RecordingAdapter::End, high.stereoPlacement.index, 0.0f},
        {RecordingAdapter::End, high.speakers.index, 0.0f},
    };
    EXPECT_EQ(f.adapter.gestures, expected);
    EXPECT_TRUE(f.adapter.balanced());
}

TEST(EditorSpeakerSelection, APlacementChoiceSetsThePlacementOnly) {
    EditorFixture f(kSurround51Layout);
    TarnInterface& e = f.e();
    auto* panel = new SurroundSpeakerPanel(&e);
    panel->parent.set(f.root);
    e.surroundPanel = panel;
    useSpeakerBand(f, 0, 300.0f, true);
    f.adapter.gestures.clear();

    // No 0 or 2 call surrounds this change, yet the expected list still has its own begin and end,
    // and the speakers parameter is left alone.
    panel->stereoPlacement.assign(3);
    e.speakerSelectionChanged(1, &panel->stereoPlacement);
    EQParameterSet& set = f.plugin.bands[0];
    const std::vector<Gesture> expected = {
        {RecordingAdapter::Begin, set.stereoPlacement.index, 0.0f},
        {RecordingAdapter::Set, set.stereoPlacement.index, set.stereoPlacement.normalizedFromValue(3.0f)},
        {RecordingAdapter::End, set.stereoPlacement.index, 0.0f},
    };
    EXPECT_EQ(f.adapter.gestures, expected);
}
