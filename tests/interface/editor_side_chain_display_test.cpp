// Which selected bands the side-chain filter range stands for: only
// selected dynamic bands with a manual threshold, a gain shape, no spectral
// processing and their detection filter set free. Its colour, its active
// look, the parameters its handles edit (the lowest low and the highest
// high frequency, the others following), and its fade.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor_fixture.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/product/tarn_controller.h"
#include "interface/side_chain_filter_controller.h"
#include "support/alloc_counter.h"

using namespace editortest;
using SideChainRange = TarnInterface::SideChainFilterController;

namespace {

constexpr int32_t kScdBellIndex = 0;
constexpr int32_t kScdLowCutIndex = 2;
const gui::Color kScdAmber(255, 196, 53, 255);

class SideChainDisplayFixture : public EditorFixture {
public:
    SideChainDisplayFixture() : range(*e().sideChainFilter), controller(*e().controller) {}

    // A selected Bell with manual dynamics whose detection filter is free,
    // its side-chain range from `low` to `high` (log2 Hz).
    void makeFreeDynamicBand(int32_t b, float low, float high) {
        EQParameterSet& s = plugin.bands[b];
        s.used.setValue(1.0f, 0);
        s.enabled.setValue(1.0f, 0);
        s.shape.setValue(float(kScdBellIndex), 0);
        s.gain.setValue(3.0f, 0);
        s.dynamicRange.setValue(-6.0f, 0);
        s.dynamicsEnabled.setValue(1.0f, 0);
        s.dynamicsAuto.setValue(0.0f, 0);
        s.sideChainFiltering.setValue(float(EQParameterSet::FreeFiltering), 0);
        s.spectralEnabled.setValue(0.0f, 0);
        s.sideChainLowFrequency.setValue(low, 0);
        s.sideChainHighFrequency.setValue(high, 0);
        select(b, true);
    }
    void select(int32_t b, bool on) {
        controller.parameterChanged(-1);
        controller.bands[std::size_t(b)]->selected.assign(on);
    }
    // As a parameter refresh does it.
    void update(int32_t changed = -1) {
        controller.parameterChanged(changed);
        e().updateSideChainFilterDisplay(changed);
    }
    void settle() {
        for (int32_t i = 0; i < 40; ++i) advance(10);
    }
    // The middle of a handle's visible part, in root coordinates.
    gui::Point handleCentre(SimpleFilterController::FilterButton* h) {
        const float offset = (h == range.low ? 1.0f : -1.0f) * float(range.handleOffset.get());
        return gui::Point(h->bounds.get().left + h->width.get() * 0.5f + offset,
                          range.top.get() + range.height.get() * 0.5f);
    }
    int32_t boundIndex(SimpleFilterController::FilterButton* h) { return h->parameter ? h->parameter->index : -1; }

    SideChainRange& range;
    TarnController& controller;
};

} // namespace

TEST(EditorSideChainDisplay, ShowsOnlyForSelectedManualDynamicBandsFilteringFreely) {
    struct Case {
        const char* what;
        void (*spoil)(EQParameterSet&);
        bool shown;
    };
    const Case cases[] = {
        {"qualifying", [](EQParameterSet&) {}, true},
        {"automatic threshold", [](EQParameterSet& s) { s.dynamicsAuto.setValue(1.0f, 0); }, false},
        {"band filtering", [](EQParameterSet& s) { s.sideChainFiltering.setValue(0.0f, 0); }, false},
        {"spectral", [](EQParameterSet& s) { s.spectralEnabled.setValue(1.0f, 0); }, false},
        {"no dynamic range", [](EQParameterSet& s) { s.dynamicRange.setValue(0.0f, 0); }, false},
        {"cut shape", [](EQParameterSet& s) { s.shape.setValue(float(kScdLowCutIndex), 0); }, false},
        // Bypassed bands and bands with dynamics off still show, dimmed.
        {"bypassed", [](EQParameterSet& s) { s.enabled.setValue(0.0f, 0); }, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SideChainDisplayFixture f;
        f.makeFreeDynamicBand(4, 6.0f, 11.0f);
        k.spoil(f.plugin.bands[4]);
        f.update();
        f.settle();
        EXPECT_EQ(f.range.shown.state, k.shown);
        EXPECT_EQ(f.range.opacity.get(), k.shown ? 255 : 0);
        EXPECT_EQ(f.range.connector->opacity.get(), f.range.opacity.get());
        EXPECT_EQ(f.range.floodLight->opacity.get(), f.range.opacity.get());
    }

    // A qualifying band that is not selected does not count.
    SideChainDisplayFixture f;
    f.makeFreeDynamicBand(4, 6.0f, 11.0f);
    f.select(4, false);
    f.update();
    EXPECT_FALSE(f.range.shown.state);
}

TEST(EditorSideChainDisplay, OneBandGivesItsColourAndActivityAndItsOwnHandles) {
    SideChainDisplayFixture f;
    f.makeFreeDynamicBand(5, 6.5f, 10.5f);
    f.update();
    EXPECT_EQ(f.range.color.get(), f.controller.bands[5]->colour.get());
    EXPECT_TRUE(f.range.active.get());
    EXPECT_EQ(f.boundIndex(f.range.low), f.plugin.bands[5].sideChainLowFrequency.index);
    EXPECT_EQ(f.boundIndex(f.range.high), f.plugin.bands[5].sideChainHighFrequency.index);

    // Dynamics switched off, or the band bypassed: shown, but inactive.
    f.plugin.bands[5].dynamicsEnabled.setValue(0.0f, 0);
    f.update(f.plugin.bands[5].dynamicsEnabled.index);
    EXPECT_TRUE(f.range.shown.state);
    EXPECT_FALSE(f.range.active.get());
    f.plugin.bands[5].dynamicsEnabled.setValue(1.0f, 0);
    f.plugin.bands[5].enabled.setValue(0.0f, 0);
    f.update(f.plugin.bands[5].enabled.index);
    EXPECT_FALSE(f.range.active.get());
}

TEST(EditorSideChainDisplay, SeveralBandsShowAmberAndFollowTheOuterHandles) {
    SideChainDisplayFixture f;
    // Band 2 has the lowest low, band 7 the highest high; band 9 lies inside.
    f.makeFreeDynamicBand(2, 5.0f, 9.0f);
    f.makeFreeDynamicBand(7, 7.0f, 13.0f);
    f.makeFreeDynamicBand(9, 6.0f, 10.0f);
    // The last one is not dynamic but filters freely: it still follows.
    f.plugin.bands[9].dynamicRange.setValue(0.0f, 0);
    f.update();
    EXPECT_EQ(f.range.color.get(), kScdAmber);
    EXPECT_TRUE(f.range.active.get());
    EXPECT_EQ(f.boundIndex(f.range.low), f.plugin.bands[2].sideChainLowFrequency.index);
    EXPECT_EQ(f.boundIndex(f.range.high), f.plugin.bands[7].sideChainHighFrequency.index);

    // Only one of two qualifying bands active is enough.
    f.plugin.bands[2].enabled.setValue(0.0f, 0);
    f.update(f.plugin.bands[2].enabled.index);
    EXPECT_TRUE(f.range.active.get());
    f.plugin.bands[7].dynamicsEnabled.setValue(0.0f, 0);
    f.update(f.plugin.bands[7].dynamicsEnabled.index);
    EXPECT_FALSE(f.range.active.get());

    // Dragging the low handle moves every low frequency to the same value,
    // each in one balanced gesture; the high frequencies stay.
    f.settle();
    f.adapter.gestures.clear();
    const gui::Point from = f.handleCentre(f.range.low);
    f.drag(from, gui::Point(from.x + 60.0f, from.y), 6, 16);
    EXPECT_TRUE(f.adapter.balanced());
    // The value each band's low frequency was last sent.
    auto lastSent = [&](int32_t b) {
        const std::vector<RecordingAdapter::Gesture> g = f.adapter.of(f.plugin.bands[b].sideChainLowFrequency.index);
        for (auto it = g.rbegin(); it != g.rend(); ++it)
            if (it->kind == RecordingAdapter::Set) return it->value;
        return NAN;
    };
    const float moved = lastSent(2);
    EXPECT_GT(moved, 5.0f);
    for (int32_t b : {2, 7, 9}) {
        SCOPED_TRACE(b);
        const std::vector<RecordingAdapter::Gesture> g = f.adapter.of(f.plugin.bands[b].sideChainLowFrequency.index);
        ASSERT_GE(g.size(), 3u);
        EXPECT_EQ(g.front().kind, RecordingAdapter::Begin);
        EXPECT_EQ(g.back().kind, RecordingAdapter::End);
        EXPECT_EQ(lastSent(b), moved);
        EXPECT_TRUE(f.adapter.of(f.plugin.bands[b].sideChainHighFrequency.index).empty());
    }
    EXPECT_EQ(f.plugin.bands[7].sideChainHighFrequency.value(), 13.0f);
    EXPECT_EQ(f.plugin.bands[9].sideChainHighFrequency.value(), 10.0f);
}

TEST(EditorSideChainDisplay, HandlesLeaveABandThatNoLongerQualifies) {
    SideChainDisplayFixture f;
    f.makeFreeDynamicBand(2, 5.0f, 12.0f);
    f.makeFreeDynamicBand(6, 7.0f, 10.0f);
    f.update();
    ASSERT_EQ(f.boundIndex(f.range.low), f.plugin.bands[2].sideChainLowFrequency.index);

    // Band 2 goes back to band filtering: band 6 alone, in its own colour.
    f.plugin.bands[2].sideChainFiltering.setValue(0.0f, 0);
    f.update(f.plugin.bands[2].sideChainFiltering.index);
    EXPECT_EQ(f.boundIndex(f.range.low), f.plugin.bands[6].sideChainLowFrequency.index);
    EXPECT_EQ(f.boundIndex(f.range.high), f.plugin.bands[6].sideChainHighFrequency.index);
    EXPECT_EQ(f.range.color.get(), f.controller.bands[6]->colour.get());

    // The same when it turns automatic, which names no filtering parameter.
    f.plugin.bands[2].sideChainFiltering.setValue(1.0f, 0);
    f.update(f.plugin.bands[2].sideChainFiltering.index);
    ASSERT_EQ(f.boundIndex(f.range.low), f.plugin.bands[2].sideChainLowFrequency.index);
    f.plugin.bands[2].dynamicsAuto.setValue(1.0f, 0);
    f.update(f.plugin.bands[2].dynamicsAuto.index);
    EXPECT_EQ(f.boundIndex(f.range.low), f.plugin.bands[6].sideChainLowFrequency.index);
    // A drag of the handle now reaches band 6 alone.
    f.settle();
    f.adapter.gestures.clear();
    const gui::Point from = f.handleCentre(f.range.low);
    f.drag(from, gui::Point(from.x - 40.0f, from.y), 4, 16);
    EXPECT_FALSE(f.adapter.of(f.plugin.bands[6].sideChainLowFrequency.index).empty());
    EXPECT_TRUE(f.adapter.of(f.plugin.bands[2].sideChainLowFrequency.index).empty());

    // No qualifying band left: hidden and bound to nothing.
    f.select(6, false);
    f.update();
    EXPECT_FALSE(f.range.shown.state);
    EXPECT_EQ(f.range.low->parameter, nullptr);
    EXPECT_EQ(f.range.high->parameter, nullptr);
}

TEST(EditorSideChainDisplay, HiddenWhileTheListIsShownAndBackAfterwards) {
    SideChainDisplayFixture f;
    f.makeFreeDynamicBand(3, 6.0f, 11.0f);
    f.update();
    f.settle();
    ASSERT_EQ(f.range.opacity.get(), 255);
    f.e().openInstanceList(nullptr);
    f.settle();
    EXPECT_FALSE(f.range.shown.state);
    EXPECT_EQ(f.range.opacity.get(), 0);
    // A band edit while the list shows does not bring it back.
    f.update(f.plugin.bands[3].gain.index);
    EXPECT_FALSE(f.range.shown.state);

    f.controller.controllerMode.assign(EQSketchController::MainEditor);
    for (int32_t i = 0; i < 150; ++i) f.advance(10);
    EXPECT_TRUE(f.range.shown.state);
    EXPECT_EQ(f.range.opacity.get(), 255);
}

TEST(EditorSideChainDisplay, BandParameterRefreshesAllocateNothing) {
    SideChainDisplayFixture f;
    f.makeFreeDynamicBand(2, 5.0f, 12.0f);
    f.makeFreeDynamicBand(6, 7.0f, 10.0f);
    f.update();
    EQParameterSet& s = f.plugin.bands[6];
    testsupport::AllocationScope scope;
    for (int32_t i = 0; i < 1000; ++i) {
        s.gain.setValue(float(i % 24) - 12.0f, 0);
        f.e().updateSideChainFilterDisplay(s.gain.index);
    }
    EXPECT_EQ(scope.count(), 0u);
}
