// The EQ display controller: selection, deferred events and undo steps,
// parameter reloads, result curves, EQ Match and derived images.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "controller_fixture.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/controller/eq_controller.h"
#include "gui/bitmap.h"
#include "source_fixture.h"

using eqcontrollertest::ControllerFixture;
using eqcontrollertest::EventCounter;
using eqtest::FakeSpectrumSource;
using Curve = EQController::Curve;

namespace {

// The indices come out in the order of c.bands, so comparing with a literal vector checks the
// order as well as the members. Unused bands are looked at too, so a stray flag on one of them
// would show up.
std::vector<int32_t> selectedBands(EQController& c) {
    std::vector<int32_t> out;
    for (Curve* b : c.bands)
        if (b->selected.value) out.push_back(b->bandIndex);
    return out;
}

// Returns a list rather than one index, so that two bands flagged at once, or none, makes a
// comparison fail.
std::vector<int32_t> currentBands(EQController& c) {
    std::vector<int32_t> out;
    for (Curve* b : c.bands)
        if (b->current.value) out.push_back(b->bandIndex);
    return out;
}

} // namespace

TEST(EQController, CurrentBandLeavesOnlyItselfSelectedUnlessAlreadySelected) {
    ControllerFixture f;
    for (int32_t b = 0; b < 3; ++b) f.useBand(b, 100.0f * float(b + 1), 0.0f);
    EQController& c = *f.controller;
    // These two flags are set before the counter exists, so they don't count. The assignment of 0
    // then has to clear both and set a third, which is three flag changes for one event.
    f.band(1).selected.assign(true);
    f.band(2).selected.assign(true);
    EventCounter selection(c.selectionChanged);

    // One selection event however many flags the change touches.
    c.currentBand.assign(0);
    EXPECT_EQ(selectedBands(c), std::vector<int32_t>{0});
    EXPECT_EQ(currentBands(c), std::vector<int32_t>{0});
    EXPECT_EQ(selection.count, 1);

    // A band already in the selection keeps the others.
    f.band(2).selected.assign(true);
    // The selection is {0, 2} at this point. Only the current flag moves, from 0 to 2, and band 0
    // stays selected without being current.
    c.currentBand.assign(2);
    EXPECT_EQ(selectedBands(c), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(currentBands(c), std::vector<int32_t>{2});

    // -1 means no current band, and it empties the selection along with the current flag.
    c.currentBand.assign(-1);
    EXPECT_TRUE(selectedBands(c).empty());
    EXPECT_TRUE(currentBands(c).empty());

    // An unused band is never flagged current.
    c.currentBand.assign(10);
    EXPECT_TRUE(currentBands(c).empty());
}

TEST(EQController, MultiBandEditUnderTheLockIsOneUndoStepAndFiresEachEventOnce) {
    ControllerFixture f;
    for (int32_t b = 0; b < 3; ++b) f.useBand(b, 200.0f * float(b + 1), 0.0f);
    EQController& c = *f.controller;
    EventCounter selection(c.selectionChanged);
    EventCounter finished(c.editFinishedEvent);
    // Undo steps are compared with this starting count, so whatever the band setup recorded drops
    // out.
    const int32_t undoBefore = f.undoSteps();
    {
        // The braces set the lifetime of the lock. Selection events, finished events and the undo
        // step are held back while it lives and come out when its destructor runs, so the checks
        // for one of each must stay after the closing brace.
        EQController::UpdateLock lock(&c);
        for (int32_t b = 0; b < 3; ++b) {
            c.currentBand.assign(b);
            f.band(b).setParameter(Curve::GainSlot, 6.0f, Curve::FullGesture);
            // Called once per band, three times in all. Without the lock pending, each call would
            // be a candidate for its own event and undo step.
            c.editFinished();
        }
        EXPECT_EQ(selection.count, 0);
        EXPECT_EQ(finished.count, 0);
        EXPECT_EQ(f.undoSteps(), undoBefore);
    }
    EXPECT_EQ(selection.count, 1);
    EXPECT_EQ(finished.count, 1);
    EXPECT_EQ(f.undoSteps(), undoBefore + 1);
    EXPECT_TRUE(f.adapter.balanced());
    using G = eqcontrollertest::RecordingAdapter;
    // Merging the undo step must not merge the gestures: each band still gets its own Begin, Set
    // and End. The lists are compared whole, so a repeated or missing gesture fails. Only Set
    // carries the new gain of 6; Begin and End are recorded with 0.
    for (int32_t b = 0; b < 3; ++b) {
        const int32_t gain = f.set(b).gain.index;
        EXPECT_EQ(f.adapter.of(gain),
                  (std::vector<G::Gesture>{{G::Begin, gain, 0.0f}, {G::Set, gain, 6.0f}, {G::End, gain, 0.0f}}));
    }
}

TEST(EQController, ParameterChangeReloadsCopiesExceptDuringADragOrAnOpenChangeGroup) {
    struct Case {
        int32_t dragMode;
        int32_t changeGroupDepth;
        bool reloads;
    };
    // The wheel is the one drag mode here that still lets a reload through. The last row has no
    // drag, so the open group alone must be enough to block it.
    const Case cases[] = {
        {Curve::NotDragging, 0, true},  {Curve::DragWheel, 0, true},  {Curve::DragFrequencyAndValue, 0, false},
        {Curve::DragQ, 0, false},       {Curve::DragRange, 0, false}, {Curve::DragFrequencyOnly, 0, false},
        {Curve::NotDragging, 1, false},
    };
    for (const Case& k : cases) {
        ControllerFixture f;
        f.useBand(0, 1000.0f, 0.0f);
        // Drag mode and group depth are set after useBand, so the band is set up with neither of
        // them in force.
        f.band(0).dragMode = k.dragMode;
        f.frame->changeGroupDepth = k.changeGroupDepth;
        // The band starts with a gain of 0, so the copy tells the outcomes apart: -9 after a
        // reload, 0 if the old copy was kept.
        f.set(0).gain.setValue(-9.0f, 0);
        f.controller->parameterChanged(f.set(0).gain.index);
        EXPECT_EQ(f.band(0).copies[Curve::GainSlot], k.reloads ? -9.0f : 0.0f)
            << "drag mode " << k.dragMode << ", group depth " << k.changeGroupDepth;
        // Both are put back before the fixture is destroyed at the end of the pass, so that
        // teardown doesn't run inside a seeming drag or open group.
        f.frame->changeGroupDepth = 0;
        f.band(0).dragMode = Curve::NotDragging;
    }
}

TEST(EQController, WithoutEmptySelectionTheFirstUsedBandIsSelected) {
    ControllerFixture f;
    f.controller->allowEmptySelection.assign(false);
    // Band 7 has the lower frequency, so getting band 4 shows that frequency doesn't decide which
    // band is first. Nothing here selects a band explicitly.
    f.useBand(4, 300.0f, 0.0f);
    f.useBand(7, 200.0f, 0.0f);
    EXPECT_EQ(selectedBands(*f.controller), std::vector<int32_t>{4});
}

TEST(EQController, SelectionCentreIsTheMeanHandleColumnOrHalfTheWidth) {
    ControllerFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    // Nothing is selected yet, so the centre is half of the 600 width.
    EXPECT_FLOAT_EQ(c.selectionCentre, 300.0f);
    f.useBand(0, 100.0f, 0.0f);
    f.useBand(1, 1000.0f, 0.0f);
    f.band(0).selected.assign(true);
    f.band(1).selected.assign(true);
    c.updateSelectionCentre();
    // xForFrequency takes the base-2 logarithm of the frequency. The mean is taken over columns,
    // not over hertz, so the result is not the column of 550 Hz.
    const float expected = (c.xForFrequency(std::log2(100.0f)) + c.xForFrequency(std::log2(1000.0f))) / 2.0f;
    EXPECT_FLOAT_EQ(c.selectionCentre, expected);
    // An unchanged centre fires nothing.
    EventCounter centre(c.selectionCentreChanged);
    c.updateSelectionCentre();
    EXPECT_EQ(centre.count, 0);
}

TEST(EQController, ColumnFrequenciesCoverTwoColumnsBeyondEachEdge) {
    ControllerFixture f(301.0f, 200.0f);
    EQController& c = *f.controller;
    ASSERT_EQ(c.columnFrequencies.size, 308); // 301 + 4 rounded up to four
    // Entry i belongs to column i - 2: entry 0 is column -2, entry 2 is column 0 and entry 304 is
    // column 302, two past the last visible column 300. Entries 305 to 307 only pad the size to a
    // multiple of four and are not checked.
    for (int32_t i : {0, 2, 150, 304})
        EXPECT_FLOAT_EQ(c.columnFrequencies.data[i], std::exp2(c.frequencyForX(float(i - 2)))) << i;
}

TEST(EQController, ResultCurvesFollowTheBandsKeys) {
    ControllerFixture f;
    EQController& c = *f.controller;
    // No band: the default Stereo curve.
    ASSERT_EQ(c.resultCurves.size(), 1u);
    EXPECT_EQ(c.resultCurves[0]->placement, EQParameterSet::Stereo);
    EXPECT_EQ(c.resultCurves[0]->speakerSet, 1);
    EXPECT_EQ(c.resultCurveForChannel(0), 0);

    // Two bands with the same placement and speakers share one curve, whatever their gains.
    f.useBand(0, 100.0f, 3.0f);
    f.useBand(1, 500.0f, -3.0f);
    ASSERT_EQ(c.resultCurves.size(), 1u);

    // The placement is written first, so the band already has it when useBand brings it into use.
    f.set(2).stereoPlacement.setValue(float(EQParameterSet::Left), 0);
    f.useBand(2, 800.0f, 2.0f);
    ASSERT_EQ(c.resultCurves.size(), 2u);
    // The Left curve is searched for because its position is not part of the check. What must hold
    // is that each curve's index equals its place in the vector.
    bool left = false;
    for (auto* r : c.resultCurves) left = left || r->placement == EQParameterSet::Left;
    EXPECT_TRUE(left);
    for (std::size_t i = 0; i < c.resultCurves.size(); ++i) EXPECT_EQ(c.resultCurves[i]->index, int32_t(i));

    // An All Pass band adds a phase curve with an invisible line.
    f.set(3).shape.setValue(f.set(3).shape.valueFromTyped(float(AnalogFilterPrototype::AllPass)), 0);
    f.useBand(3, 2000.0f, 0.0f);
    int32_t phaseCurves = 0;
    for (auto* r : c.resultCurves)
        if (r->view.value == EQController::PhaseView) {
            ++phaseCurves;
            EXPECT_EQ(r->colour.value.alpha, 0);
            EXPECT_FALSE(r->shown);
        }
    EXPECT_EQ(phaseCurves, 1);

    // Removing the bands goes back to the one default curve.
    for (int32_t b = 0; b < 4; ++b) f.set(b).used.setValue(0.0f, 0);
    // The used flags were written directly on the parameters. One call with -1, which names no
    // single parameter, makes the controller catch up with all four.
    c.parameterChanged(-1);
    EXPECT_EQ(c.resultCurves.size(), 1u);
}

TEST(EQController, CurvesOfOnePlacementAreColouredFromTheTablesEnds) {
    ControllerFixture f(600.0f, 300.0f, 6); // 5.1
    EQController& c = *f.controller;
    // First colours A and last colours B by placement.
    static const uint32_t table[10] = {0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u, 0xff000000u,
                                       0xffc8c8c8u, 0xffc8c8c8u, 0xffc8c8c8u, 0xffc8c8c8u, 0xffc8c8c8u};
    // Every A entry has red 0 and every B entry has red 0xc8, which is 200, so the red of a curve
    // reads directly as 200 F.
    c.colourTables.assign(1, table);
    // Three Stereo curves: speaker sets 1, 6 and 10.
    const int32_t sets[3] = {1, 6, 10};
    // Each band gets a speaker set of its own, so the three don't merge into one curve although
    // they share a placement. valueFromTyped turns the set number into the value that the
    // parameter stores.
    for (int32_t b = 0; b < 3; ++b) {
        f.set(b).speakers.setValue(f.set(b).speakers.valueFromTyped(float(sets[b])), 0);
        f.useBand(b, 100.0f * float(b + 1), 0.0f);
    }
    // Reds are collected in the order of resultCurves, so the final comparison checks the sorting
    // as well as the colours.
    std::vector<int32_t> reds;
    for (auto* r : c.resultCurves)
        if (r->placement == EQParameterSet::Stereo && r->view.value == EQController::MagnitudeView)
            reds.push_back(r->colour.value.red);
    // A + F (B - A) with F = 1, 1/2 and 0 in sort order.
    EXPECT_EQ(reds, (std::vector<int32_t>{200, 100, 0}));
}

TEST(EQController, EQMatchHidesTheReadoutFadesTheOverlayAndAccumulatesTheInputAndReference) {
    ControllerFixture f(1500.0f, 400.0f);
    EQController& c = *f.controller;
    // Each plotter keeps a raw pointer to its source, so the sources are declared first and
    // destroyed last. The controller in turn gets raw pointers to the plotters.
    std::vector<std::unique_ptr<FakeSpectrumSource>> sources;
    std::vector<std::unique_ptr<SpectrumPlotter>> plotters;
    for (int32_t i = 0; i < 3; ++i) {
        sources.push_back(std::make_unique<FakeSpectrumSource>(2048));
        plotters.push_back(std::make_unique<SpectrumPlotter>(&c, sources.back().get()));
        c.plotters.push_back(plotters.back().get());
    }
    c.resized();
    EXPECT_EQ(plotters[1]->presenter.smoothingWidth.value, 3);
    EventCounter viewMode(c.viewModeChanged);
    // Forced on, so that the switch to Analyze has something to hide.
    c.valueDisplayShown = true;

    c.eqMatchMode.assign(EQController::MatchAnalyze);
    EXPECT_FALSE(c.valueDisplayShown);
    EXPECT_EQ(viewMode.count, 1);
    // Plotters 1 and 2 are the input and the reference. Plotter 0 must stay out of the
    // accumulation, which is checked after the loop.
    for (int32_t i = 1; i <= 2; ++i) {
        EXPECT_TRUE(plotters[std::size_t(i)]->presenter.accumulate.value);
        EXPECT_TRUE(plotters[std::size_t(i)]->presenter.running.value);
        // 2 max(3, 1500 / 300) + 1
        EXPECT_EQ(plotters[std::size_t(i)]->presenter.smoothingWidth.value, 11);
    }
    EXPECT_FALSE(plotters[0]->presenter.accumulate.value);
    // Half of the fade must leave the overlay strictly between its ends, so a jump to the full
    // level fails. The further 125 and 16 bring the total to 266, by which time it has to be
    // complete.
    f.advance(125);
    EXPECT_GT(c.matchOverlayLevel, 0);
    EXPECT_LT(c.matchOverlayLevel, 255);
    f.advance(125);
    f.advance(16);
    EXPECT_EQ(c.matchOverlayLevel, 255);

    // Applying stops the plotters, while switching off has to start them again, end the
    // accumulation and restore the smoothing width of 3.
    c.eqMatchMode.assign(EQController::MatchApply);
    EXPECT_FALSE(plotters[1]->presenter.running.value);

    c.eqMatchMode.assign(EQController::MatchOff);
    EXPECT_FALSE(plotters[1]->presenter.accumulate.value);
    EXPECT_TRUE(plotters[1]->presenter.running.value);
    EXPECT_EQ(plotters[2]->presenter.smoothingWidth.value, 3);
    // Twenty steps of 16 give 320, longer than the fade in needed, so the overlay must be back at
    // 0.
    for (int32_t i = 0; i < 20; ++i) f.advance(16);
    EXPECT_EQ(c.matchOverlayLevel, 0);
    // One event for each of the three mode changes: Analyze, Apply and Off.
    EXPECT_EQ(viewMode.count, 3);
    // The plotters are locals declared after the fixture and so die before the controller. Its raw
    // pointers to them are dropped here first.
    c.plotters.clear();
}

TEST(EQController, MatchDifferenceIsReadyWithoutAPaint) {
    ControllerFixture f(400.0f, 300.0f);
    EQController& c = *f.controller;
    std::vector<std::unique_ptr<FakeSpectrumSource>> sources;
    std::vector<std::unique_ptr<SpectrumPlotter>> plotters;
    // Input and reference get different levels, -30 and -12, so their difference can't be zero by
    // accident.
    const float db[3] = {-40.0f, -30.0f, -12.0f};
    for (int32_t i = 0; i < 3; ++i) {
        sources.push_back(std::make_unique<FakeSpectrumSource>(2048));
        sources.back()->fillDb(db[i]);
        plotters.push_back(std::make_unique<SpectrumPlotter>(&c, sources.back().get()));
        plotters.back()->visible.assign(true);
        c.plotters.push_back(plotters.back().get());
    }
    // Every source gets a new frame before each tick. This fills the plotters without any call to
    // paint.
    for (int32_t i = 0; i < 10; ++i) {
        for (auto& s : sources) s->newFrame();
        c.tickPlotters(16);
    }
    // Fewer than 9 accumulated frames on either side: no difference yet.
    plotters[1]->presenter.accumulatedFrames = 8;
    // The counts are set by hand to sit right at the limit: 8 on one side is too few even though
    // the other side has 9.
    plotters[2]->presenter.accumulatedFrames = 9;
    const AlignedBuffer<float>& none = c.matchDifference();
    // Without a usable difference the buffer still has one entry per column of the 400 width, all
    // of them zero.
    ASSERT_EQ(none.size, 400);
    for (int32_t i = 0; i < none.size; ++i) ASSERT_EQ(none.data[i], 0.0f);

    plotters[1]->presenter.accumulatedFrames = 9;
    int32_t n1 = 0;
    int32_t n2 = 0;
    float floorLevel = 0.0f;
    float tilt = 0.0f;
    // levels returns the data and writes its length through the first argument. Both calls
    // overwrite floorLevel and tilt, which are not used afterwards.
    const float* input = plotters[1]->levels(n1, floorLevel, tilt);
    const float* reference = plotters[2]->levels(n2, floorLevel, tilt);
    const AlignedBuffer<float>& d = c.matchDifference();
    // Makes sure the loop below really compares something, since an empty range would pass
    // silently.
    ASSERT_GT(std::min(n1, n2), 100);
    bool nonZero = false;
    for (int32_t i = 0; i < std::min({n1, n2, 400}); ++i) {
        // The sign matters: it is reference minus input. The comparison is exact, with no
        // tolerance.
        ASSERT_EQ(d.data[i], reference[i] - input[i]) << i;
        nonZero = nonZero || d.data[i] != 0.0f;
    }
    EXPECT_TRUE(nonZero);
    c.plotters.clear();
}

namespace {

// An image of w x h device pixels owned by the slot, each row one word.
gui::Bitmap* putImage(EQController& c, int32_t slot, int32_t w, int32_t h, const std::vector<uint32_t>& rowWords) {
    // The holder is marked as owner of the new bitmap, so callers may use the returned pointer but
    // must not delete it.
    gui::BitmapHolder& holder = c.images[std::size_t(slot)];
    auto* b = new gui::Bitmap(&c.userInterface->deviceBacking);
    holder.bitmap = b;
    holder.owned = true;
    b->setLogicalSize(float(w), float(h));
    uint32_t* px = b->pixels();
    // The loops run over device pixels, not the logical size, so rowWords needs an entry for every
    // device row.
    for (int32_t y = 0; y < b->pixelHeight(); ++y)
        for (int32_t x = 0; x < b->pixelWidth(); ++x) px[y * b->pixelWidth() + x] = rowWords[std::size_t(y)];
    return b;
}

} // namespace

TEST(EQController, HandleInsetIsTheFirstRowThatIsNotMostlyClear) {
    ControllerFixture f;
    EQController& c = *f.controller;
    // Inverted alpha in the top byte: 0x91 and above counts as clear.
    putImage(c, 0, 5, 6, {0xff000000u, 0x91ffffffu, 0x90ffffffu, 0x00ffffffu, 0x00ffffffu, 0x00ffffffu});
    // Rows 0 and 1 count as clear and row 2, with 0x90, is the first that doesn't, which gives an
    // inset of 2.
    c.measureHandleInset(0);
    EXPECT_EQ(c.handleInset[0], 2.0f);
    putImage(c, 1, 5, 3, {0xff000000u, 0xff000000u, 0xff000000u});
    c.measureHandleInset(1);
    // When every row is clear the search runs off the end and the inset is the full height of 3.
    EXPECT_EQ(c.handleInset[1], 3.0f);
}

TEST(EQController, MarkerMirrorIsDerivedFromItsSource) {
    ControllerFixture f;
    EQController& c = *f.controller;
    gui::Bitmap* marker = putImage(c, EQController::MarkerImage, 4, 2, {0xff000000u, 0xff000000u});
    // One differing pixel in the top left corner makes the image asymmetric; a uniform image would
    // look the same mirrored. In a row of four, column 0 must land in column 3.
    marker->pixels()[0] = 0x00ff0000u;
    c.updateDerivedImages(-1);
    gui::Bitmap* mirrored = c.images[EQController::MirroredMarkerImage].bitmap;
    ASSERT_EQ(mirrored->pixelWidth(), 4);
    EXPECT_EQ(mirrored->pixels()[3], 0x00ff0000u);
    EXPECT_EQ(mirrored->pixels()[0], 0xff000000u);
}

TEST(EQController, TheCurrentBandsHandleIsPaintedOverTheOthers) {
    ControllerFixture f(400.0f, 300.0f);
    EQController& c = *f.controller;
    putImage(c, EQController::HandleImage, 9, 9, std::vector<uint32_t>(9, 0x00808080u));
    c.handleColorizeMode.assign(2);
    f.band(0).colour.assign(gui::Color(255, 0, 0, 255));
    f.band(1).colour.assign(gui::Color(0, 255, 0, 255));
    // Equal frequency and gain put both handles on the same spot, so the pixel at their centre
    // shows which one was painted last.
    f.useBand(0, 1000.0f, 0.0f);
    f.useBand(1, 1000.0f, 0.0f);
    for (int32_t i = 0; i < 40; ++i) f.advance(16);

    gui::Bitmap target(&c.userInterface->deviceBacking);
    target.setLogicalSize(400.0f, 300.0f);
    gui::Canvas* canvas = target.canvas;
    canvas->origin.assign(gui::Point());
    canvas->opacity.assign(255);
    canvas->clip.assign(target.logicalRect());
    // The target is cleared before each paint so that nothing of the previous picture remains. The
    // handle position is read after painting, and band 0's serves for both bands because they
    // coincide.
    auto centre = [&] {
        target.clear();
        c.paint(canvas);
        const gui::Point h = f.band(0).handle;
        return target.pixels()[int32_t(h.y) * target.pixelWidth() + int32_t(h.x)];
    };
    ASSERT_EQ(f.band(0).handle.x, f.band(1).handle.x);
    auto red = [](uint32_t w) { return (w >> 16) & 0xff; };
    auto green = [](uint32_t w) { return (w >> 8) & 0xff; };

    c.currentBand.assign(0);
    const uint32_t first = centre();
    // Only the stronger channel is compared, so the test doesn't depend on the exact shade that
    // colouring the grey image produces.
    EXPECT_GT(red(first), green(first));
    c.currentBand.assign(1);
    const uint32_t second = centre();
    EXPECT_GT(green(second), red(second));
}

TEST(EQController, ParametersUnderAPointAreTheBandsFrequencyGainQShapeAndSlope) {
    ControllerFixture f;
    f.useBand(0, 200.0f, 0.0f);
    f.useBand(1, 3000.0f, 6.0f);
    // The handle positions are brought up to date explicitly, because the test reads one without
    // painting first.
    for (Curve* b : f.controller->bands) b->updateHandlePosition();
    const gui::Point h = f.band(1).handle;
    std::vector<int32_t> indices;
    // The point is 3 across and 4 up from the handle, a distance of 5, so a near miss still counts
    // as a hit. Band 0 lies well away in frequency and must add nothing.
    f.controller->parametersAt(gui::Point(h.x + 3.0f, h.y - 4.0f), indices);
    const EQParameterSet& s = f.set(1);
    // The order of the indices is part of the check, not just which ones are present.
    EXPECT_EQ(indices,
              (std::vector<int32_t>{s.frequency.index, s.gain.index, s.q.index, s.shape.index, s.slope.index}));
    // Empty space names nothing.
    indices.clear();
    // 40 in both directions is about 57 away, out of reach of this handle.
    f.controller->parametersAt(gui::Point(h.x + 40.0f, h.y - 40.0f), indices);
    EXPECT_TRUE(indices.empty());
}
