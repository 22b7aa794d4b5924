// Bands created at a point: shape by zone, frequency, gain and Q from the
// point, the result curve and placement they join, and one change group and
// one undo step per creation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "controller_fixture.h"
#include "eq-display/controller/eq_controller.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"

using eqcontrollertest::ControllerFixture;
using eqcontrollertest::RecordingAdapter;
using namespace eqcontrollertest::shapes;
using Curve = EQController::Curve;

namespace {

// Also logs, for every value sent, whether the plug-in held a change group.
class HostLog : public RecordingAdapter {
public:
    explicit HostLog(GenericPlugin* p) : plugin(p) {}
    void setParameterFromPlugin(int32_t index, float value) override {
        RecordingAdapter::setParameterFromPlugin(index, value);
        // The base class records the value first, then the group state is read while the send is
        // still running. insideGroup therefore gains one entry per value sent, and a value sent
        // before the group opens or after it closes is logged as false.
        insideGroup.push_back(plugin->changeNesting.load() > 0);
    }
    GenericPlugin* plugin;
    std::vector<bool> insideGroup;
};

// The controller's own creation rules on a 390 x 300 display (edge zones at
// 40 and 60 px, the bottom zone from 240 px) with a marker image.
class CreationFixture : public ControllerFixture {
public:
    explicit CreationFixture(float width = 390.0f, float height = 300.0f, int32_t layout = 1)
        : ControllerFixture(width, height, layout), host(&plugin) {
        controller->ownBandSettings = true;
        setMarker(true);
        plugin.adapter = &host;
    }
    void setMarker(bool present) {
        // The bitmap is allocated once, and later calls only resize it. A missing marker is thus
        // modelled as an image of size 0 x 0 in the same holder, not as an empty holder.
        gui::BitmapHolder& holder = controller->images[EQController::NewBandMarkerImage];
        if (!holder.owned) {
            holder.bitmap = new gui::Bitmap(&controller->userInterface->deviceBacking);
            holder.owned = true;
        }
        holder.bitmap->setLogicalSize(present ? 160.0f : 0.0f, present ? 16.0f : 0.0f);
    }
    // The display gives `octaves` per `pixels` (the plot keeps its left end).
    void setScale(float pixels, float octaves) {
        EQController& c = *controller;
        // The axis is linear in octaves, so the step between columns 0 and 1 holds for the whole
        // width. The span is scaled by wanted over present octaves per pixel: if a pixel covered
        // 1/50 octave and 1/60 is wanted, the span shrinks to 50/60 of its length.
        const float perPixel = (c.frequencyForX(1.0f) - c.frequencyForX(0.0f));
        c.maxFrequency.assign(c.minFrequency.value +
                              (c.maxFrequency.value - c.minFrequency.value) * (octaves / pixels) / perPixel);
    }
    int32_t mainCurve() { return controller->resultCurveForChannel(0); }
    float zeroRow() { return controller->gainToY(0.0f); }
    // Q as the band shows it.
    float q(int32_t b) { return band(b).q(); }
    // The plain Q a cut takes from a gain.
    float cutQ(int32_t b, float dB) { return set(b).q.plainFromValue(band(b).gainToQ(dB)); }

    HostLog host;
};

// One paint into a bitmap: band and result curves get their rows.
void paintOnce(EQController& c) {
    gui::Bitmap target(&c.userInterface->deviceBacking);
    target.setLogicalSize(c.local().width(), c.local().height());
    gui::Canvas* canvas = target.canvas;
    // The canvas state is set by hand because paint is called directly on the controller here, not
    // through the root control.
    canvas->origin.assign(gui::Point());
    canvas->opacity.assign(255);
    canvas->clip.assign(target.logicalRect());
    c.paint(canvas);
}

} // namespace

TEST(BandCreation, DoubleClickZonesChooseShapeGainAndQ) {
    CreationFixture f;
    EQController& c = *f.controller;
    const float zero = f.zeroRow();
    // 40 px above the zero row lies outside the 30 px (10 % of 300) around it in which a cut takes
    // its Q from 0 dB, so the cuts below do get a Q from their height.
    const float up = zero - 40.0f;
    struct Case {
        gui::Point p;
        int32_t shape;
        bool gainFromPoint;
        float q; // 0: a cut's Q from the height
    };
    // Points sit in pairs on both sides of each boundary: 40, 60 and 240 px, and on the right 330
    // and 350 px, which are 60 and 40 px in from the width of 390.
    const Case cases[] = {
        {{20.0f, up}, kLowCut, false, 0.0f},
        {{39.5f, up}, kLowCut, false, 0.0f},
        {{40.5f, up}, kLowShelf, true, 0.3f},
        {{59.5f, up}, kLowShelf, true, 0.3f},
        {{61.0f, up}, kBell, true, 1.0f},
        {{200.0f, up}, kBell, true, 1.0f},
        {{200.0f, zero + 30.0f}, kBell, true, 1.0f},
        {{200.0f, 239.0f}, kBell, true, 1.0f},
        {{200.0f, 241.0f}, kNotch, false, 5.0f},
        // The bottom zone before the left one.
        {{20.0f, 250.0f}, kNotch, false, 5.0f},
        {{329.0f, up}, kBell, true, 1.0f},
        {{331.0f, up}, kHighShelf, true, 0.3f},
        {{349.0f, up}, kHighShelf, true, 0.3f},
        {{351.0f, up}, kHighCut, false, 0.0f},
    };
    int32_t b = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "at " << k.p.x << ", " << k.p.y);
        // The bands stay in use from case to case, so each creation has to take the next index.
        // The 14 cases fit into the 24 bands.
        ASSERT_EQ(c.createBandAt(k.p, 0, f.mainCurve()), b);
        Curve& band = f.band(b);
        EXPECT_EQ(band.shape(), k.shape);
        EXPECT_NEAR(band.copies[Curve::FrequencySlot], c.frequencyForX(k.p.x), 1e-5f);
        if (k.gainFromPoint) {
            EXPECT_NEAR(c.gainToY(band.copies[Curve::GainSlot]), k.p.y, 1e-3f);
        } else {
            // Cuts and notches keep a gain of 0 dB wherever the point lies; the height may only
            // reach their Q.
            EXPECT_EQ(band.copies[Curve::GainSlot], 0.0f);
        }
        // The expected gain is read back from the row: the top of the gain plot is +animatedRange,
        // and each pixel below it takes off range / half height. With a range of 12 dB over 120
        // px, a point 40 px below the top would read 12 - 40 / 10 = 8 dB.
        const float q = k.q > 0.0f ? k.q
                                   : f.cutQ(b, c.animatedRange - (k.p.y - c.margin.value - c.topInset.value) /
                                                                     (c.gainPlotHalfHeight() / c.animatedRange));
        EXPECT_NEAR(f.q(b), q, q * 1e-4f);
        EXPECT_EQ(band.enableState(), Curve::Enabled);
        ++b;
    }
}

TEST(BandCreation, CutQFollowsTheHeightExceptNearTheZeroRow) {
    CreationFixture f;
    EQController& c = *f.controller;
    const float zero = f.zeroRow();
    const float tenth = 30.0f; // 10 % of the height
    struct Case {
        float y;
        float gainForQ;
    };
    const float pixelsPerDb = c.gainPlotHalfHeight() / c.animatedRange;
    // The first two rows are 29 px from the zero row and count as 0 dB. The others are 40 px above
    // and 50 px below, and their full distance counts, not just the part beyond the 30 px.
    const Case cases[] = {
        {zero - tenth + 1.0f, 0.0f},
        {zero + tenth - 1.0f, 0.0f},
        {zero - tenth - 10.0f, (tenth + 10.0f) / pixelsPerDb},
        {zero + tenth + 20.0f, -(tenth + 20.0f) / pixelsPerDb},
    };
    int32_t b = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.y);
        ASSERT_EQ(c.createBandAt({20.0f, k.y}, 0, f.mainCurve()), b);
        EXPECT_EQ(f.band(b).shape(), kLowCut);
        EXPECT_NEAR(f.q(b), f.cutQ(b, k.gainForQ), f.cutQ(b, k.gainForQ) * 1e-4f);
        ++b;
    }
    // The height matters: a resonance above 0 dB is not the one below.
    EXPECT_GT(f.q(2), f.q(0) * 1.01f);
    // Bands 2 and 3 are the third and fourth cases. The loop takes its expected Q from the same
    // gainToQ, so it would also pass if that gave one constant; these two comparisons rule that
    // out.
    EXPECT_LT(f.q(3), f.q(0) / 1.01f);
}

// The second argument of autoShape is a set of flags: 0 for a plain creation, 1 for a drag off a
// curve, 4 for a dynamic band. The points at x = 20 and x = 380 lie inside the cut zones, so a
// shelf there shows that the cut was passed over.
TEST(BandCreation, WithoutTheMarkerImageADragMakesNoCut) {
    CreationFixture f;
    EQController& c = *f.controller;
    f.setMarker(false);
    // Dragged off a curve at the left edge: a Low Shelf, not a Low Cut.
    EXPECT_EQ(c.autoShape({20.0f, 100.0f}, 1, &f.band(0)), kLowShelf);
    EXPECT_EQ(c.autoShape({380.0f, 100.0f}, 1, &f.band(0)), kHighShelf);
    // The same point without the drag flag still gives a cut, so the missing marker image affects
    // the choice only together with certain flags.
    EXPECT_EQ(c.autoShape({20.0f, 100.0f}, 0, &f.band(0)), kLowCut);
    // A dynamic band gets no Notch or cut from the edges.
    EXPECT_EQ(c.autoShape({200.0f, 290.0f}, 4, &f.band(0)), kBell);
    // This point is in both the bottom and the left zone. With Notch and cut ruled out, the shape
    // falls through to the shelf, not to a Bell.
    EXPECT_EQ(c.autoShape({20.0f, 290.0f}, 4, &f.band(0)), kLowShelf);
    f.setMarker(true);
    // With the marker back, the same point and flag give a Notch again: the limit on dynamic bands
    // depends on the image as well as on the flag.
    EXPECT_EQ(c.autoShape({200.0f, 290.0f}, 4, &f.band(0)), kNotch);
    // In the spectrum grab every band is a Bell.
    c.grabMode = 2;
    // This corner would otherwise give a Notch, as the bottom zone is tested before the left one.
    // Grab mode 2 has to win over both.
    EXPECT_EQ(c.autoShape({20.0f, 290.0f}, 0, &f.band(0)), kBell);
    c.grabMode = 0;
}

TEST(BandCreation, SemitoneSnapGoesToTheNearestNote) {
    CreationFixture f;
    EQController& c = *f.controller;
    auto snappedHz = [&](float hz) {
        // Flag 2 asks for the snap. The frequency goes in as a column and comes back as log2 of
        // hertz, hence the exp2 and a tolerance that allows for the trip through pixels.
        const BandSettings s = c.newBandSettingsAt({c.xForFrequency(std::log2(hz)), 100.0f}, 2, &f.band(0), 2, 1);
        return std::exp2(s.frequency);
    };
    // Rounding is done in semitones from 440 Hz. 450 Hz is 0.39 semitones up and falls back to
    // 440, 455 Hz is 0.58 up and goes on to 466.16, and 1000 Hz is 14.21 up and lands on the 14th
    // note, 987.77.
    EXPECT_NEAR(snappedHz(450.0f), 440.0f, 1e-3f);
    EXPECT_NEAR(snappedHz(455.0f), 466.1638f, 1e-3f);
    EXPECT_NEAR(snappedHz(1000.0f), 987.7666f, 1e-2f);
    // Without the flag the column's frequency stays.
    const BandSettings plain = c.newBandSettingsAt({c.xForFrequency(std::log2(450.0f)), 100.0f}, 0, &f.band(0), 2, 1);
    EXPECT_NEAR(std::exp2(plain.frequency), 450.0f, 1e-2f);
}

TEST(BandCreation, DraggedOffACurveTheQComesFromTheNeighbours) {
    // 60 px per octave: half an octave is 30 px.
    struct Case {
        std::vector<float> neighbourOffsets; // px from the new band
        float q;
    };
    // The expected Q is 1.5 divided by the distance in octaves to the nearest neighbour, held
    // between 1 and 5. 24 px is 0.4 octave and gives 3.75; 12 px is 0.2 octave, where 7.5 is cut
    // to 5; 120 px is 2 octaves, where 0.75 is raised to 1. Of 45 and 30 px the nearer one counts,
    // so Q is 1.5 / 0.5 = 3.
    const Case cases[] = {
        {{}, 1.0f},       {{-30.0f, 30.0f}, 3.0f}, {{45.0f, -30.0f}, 3.0f}, {{24.0f}, 1.5f / 0.4f},
        {{-12.0f}, 5.0f}, {{3.0f}, 5.0f},          {{120.0f}, 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.q);
        // A fresh fixture per case keeps the neighbours and the created band of one case from
        // counting as neighbours in the next.
        CreationFixture f(600.0f, 300.0f);
        EQController& c = *f.controller;
        f.setScale(60.0f, 1.0f);
        const float x = 300.0f;
        int32_t b = 0;
        for (float dx : k.neighbourOffsets) f.useBand(b++, std::exp2(c.frequencyForX(x + dx)), 0.0f);
        // The count is taken after the neighbours are in place, so only a step added by the
        // creation itself could change it.
        const int32_t undo = f.undoSteps();
        const int32_t created = c.createBandAt({x, f.zeroRow()}, 1, f.mainCurve());
        ASSERT_EQ(created, b);
        EXPECT_EQ(f.band(created).shape(), kBell);
        EXPECT_NEAR(f.q(created), k.q, k.q * 1e-3f);
        // A band still being dragged is no undo step yet.
        EXPECT_EQ(f.undoSteps(), undo);
    }
}

TEST(BandCreation, NeighboursOnAnotherCurveDoNotCount) {
    CreationFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    f.setScale(60.0f, 1.0f);
    f.set(0).stereoPlacement.setValue(float(EQParameterSet::Left), 0);
    // This neighbour is 30 px away, half an octave, and on the same curve would give a Q of 3. It
    // is placed on the left channel while the new band joins the main curve, so the Q stays at 1.
    f.useBand(0, std::exp2(c.frequencyForX(330.0f)), 0.0f);
    ASSERT_EQ(c.createBandAt({300.0f, f.zeroRow()}, 1, f.mainCurve()), 1);
    EXPECT_NEAR(f.q(1), 1.0f, 1e-3f);
}

TEST(BandCreation, ALeftCurveLyingOnTheRightOneMakesAStereoBandOnTheirSpeakers) {
    // With a right gain of 0 dB both curves are the same and the new band becomes Stereo. With 6
    // dB they part, and the band stays on the left curve it was created from.
    for (const float rightGain : {0.0f, 6.0f}) {
        SCOPED_TRACE(rightGain);
        CreationFixture f(600.0f, 300.0f);
        EQController& c = *f.controller;
        const float speakers = f.set(0).speakers.valueFromTyped(6.0f);
        for (int32_t b = 0; b < 2; ++b) {
            f.set(b).stereoPlacement.setValue(float(b == 0 ? EQParameterSet::Left : EQParameterSet::Right), 0);
            f.set(b).speakers.setValue(speakers, 0);
        }
        f.useBand(0, 1000.0f, 0.0f);
        f.useBand(1, 1000.0f, rightGain);
        // The index starts at -1 and is asserted below, because -1 passed on to createBandAt would
        // mean no curve at all and the test would check another path.
        int32_t left = -1;
        for (auto* r : c.resultCurves)
            if (r->placement == EQParameterSet::Left) left = r->index;
        ASSERT_GE(left, 0);
        // The paint has to follow the setup of both bands, so that the rows of the result curves
        // already show the two gains when the band is created.
        paintOnce(c);
        const float x = c.xForFrequency(std::log2(1000.0f));
        const int32_t b = c.createBandAt({x, f.zeroRow() - 50.0f}, 0, left);
        ASSERT_EQ(b, 2);
        EXPECT_EQ(f.band(b).placement(), rightGain == 0.0f ? EQParameterSet::Stereo : EQParameterSet::Left);
        EXPECT_EQ(f.band(b).copies[Curve::SpeakersSlot], speakers);
    }
}

TEST(BandCreation, AfterAMidBandWasDeselectedANewBandGoesWhereItWas) {
    struct Case {
        int32_t layout;
        int32_t placement;
    };
    // Stereo and mono layouts.
    for (const Case& k : {Case{1, EQParameterSet::Mid}, Case{0, EQParameterSet::Stereo}}) {
        SCOPED_TRACE(k.layout);
        CreationFixture f(600.0f, 300.0f, k.layout);
        EQController& c = *f.controller;
        f.set(0).stereoPlacement.setValue(float(EQParameterSet::Mid), 0);
        const float speakers = f.set(0).speakers.valueFromTyped(k.layout == 1 ? 6.0f : 1.0f);
        f.set(0).speakers.setValue(speakers, 0);
        f.useBand(0, 200.0f, -6.0f);
        // Set by hand to stand for a deselection. No band is current and the creation below names
        // no curve (-1), so this index is the source of the placement.
        c.previousCurrentBand = 0;
        // Empty space, far from every curve.
        const int32_t b = c.createBandAt({400.0f, 20.0f}, 0, -1);
        ASSERT_EQ(b, 1);
        EXPECT_EQ(f.band(b).placement(), k.placement);
        if (k.layout == 1) { EXPECT_EQ(f.band(b).copies[Curve::SpeakersSlot], speakers); }
    }
}

TEST(BandCreation, OnTheCurrentBandsCurve) {
    CreationFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    f.set(0).stereoPlacement.setValue(float(EQParameterSet::Right), 0);
    f.useBand(0, 200.0f, 3.0f);
    c.currentBand.assign(0);
    // Flag 8 asks for the current band's curve. The result curve is given as -1, so the placement
    // on the right channel can only come from band 0.
    const int32_t b = c.createBandAt({300.0f, 100.0f}, 8, -1);
    ASSERT_EQ(b, 1);
    EXPECT_EQ(f.band(b).placement(), EQParameterSet::Right);
}

TEST(BandCreation, EachCreationIsOneChangeGroupAndOneUndoStep) {
    CreationFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    f.useBand(0, 100.0f, 0.0f);
    f.host.gestures.clear();
    const int32_t undo = f.undoSteps();

    const int32_t b = c.createBandAt({300.0f, 100.0f}, 0, f.mainCurve());
    ASSERT_EQ(b, 1);
    EXPECT_EQ(f.undoSteps(), undo + 1);
    // Every value went to the host inside the plug-in's change group.
    ASSERT_FALSE(f.host.insideGroup.empty());
    for (bool inside : f.host.insideGroup) EXPECT_TRUE(inside);
    EXPECT_EQ(f.plugin.changeNesting.load(), 0);
    // The new band becomes the anchor for later selections, but creating it through this call does
    // not select it. Making it the current band is left to the caller.
    EXPECT_EQ(c.selectionAnchor, b);
    EXPECT_FALSE(f.band(b).selected.value);
    // Every parameter of the band went through a closed gesture.
    EXPECT_TRUE(f.host.balanced());
    const int32_t used = f.set(b).used.index;
    // The exact sequence also rules out a second write: the used parameter is opened once, set to
    // 1 once and closed. Begin and End are recorded with a value of 0.
    EXPECT_EQ(f.host.of(used), (std::vector<RecordingAdapter::Gesture>{{RecordingAdapter::Begin, used, 0.0f},
                                                                       {RecordingAdapter::Set, used, 1.0f},
                                                                       {RecordingAdapter::End, used, 0.0f}}));
    for (const auto& g : f.host.gestures) {
        bool ownParameter = false;
        // Some slots have no parameter, so the pointer is tested before its index is read. A
        // gesture that matches no slot means the creation touched another band or a global
        // parameter.
        for (int32_t slot = 0; slot < Curve::kSlotCount; ++slot)
            ownParameter = ownParameter || (f.band(b).parameters[std::size_t(slot)] &&
                                            f.band(b).parameters[std::size_t(slot)]->index == g.index);
        EXPECT_TRUE(ownParameter) << g.index;
    }
}

TEST(BandCreation, WithEveryBandUsedNothingIsCreated) {
    CreationFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    for (int32_t b = 0; b < 24; ++b) f.useBand(b, 50.0f * float(b + 1), 0.0f);
    // Cleared after the setup, so that anything found in the log below was sent by one of the two
    // refused creations.
    f.host.gestures.clear();
    const int32_t undo = f.undoSteps();
    EXPECT_EQ(c.createBandAt({300.0f, 100.0f}, 0, f.mainCurve()), -1);
    EXPECT_EQ(c.createBandAt({300.0f, 100.0f}, 0, -1), -1);
    EXPECT_TRUE(f.host.gestures.empty());
    EXPECT_EQ(f.undoSteps(), undo);
}

TEST(BandCreation, AltMakesTheClickedGainTheDynamicRange) {
    CreationFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    const float y = f.zeroRow() - 45.0f;
    struct Case {
        int32_t flags;
        int32_t consumed;
        float spectral;
    };
    // 0x14 is the Alt flag 4 plus 0x10, which also makes the band spectral and marks Shift as
    // consumed next to Alt.
    const Case cases[] = {{4, gui::ModAlt, 0.0f}, {0x14, gui::ModAlt | gui::ModShift, 1.0f}};
    int32_t b = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        // Reset before each creation, so that a modifier consumed in one case cannot satisfy the
        // check of the next.
        c.consumedModifiers = 0;
        ASSERT_EQ(c.createBandAt({300.0f, y}, k.flags, f.mainCurve()), b);
        EXPECT_EQ(f.band(b).copies[Curve::GainSlot], 0.0f);
        EXPECT_NEAR(c.gainToY(f.band(b).copies[Curve::DynamicRangeSlot]), y, 1e-3f);
        EXPECT_EQ(c.consumedModifiers, k.consumed);
        EXPECT_EQ(f.band(b).copies[Curve::SpectralSlot], k.spectral);
        ++b;
    }
    // A band that cannot be dynamic keeps the clicked gain.
    f.band(b).parameters[Curve::DynamicRangeSlot] = nullptr;
    c.consumedModifiers = 0;
    ASSERT_EQ(c.createBandAt({300.0f, y}, 4, f.mainCurve()), b);
    EXPECT_NEAR(c.gainToY(f.band(b).copies[Curve::GainSlot]), y, 1e-3f);
    // Alt had no effect on this band, so it is not marked as consumed and keeps its usual meaning
    // for the drag that may follow.
    EXPECT_EQ(c.consumedModifiers, 0);
}

TEST(BandCreation, NewBandPreviewFadesOnlyWithItsMarkerAndHidesAtCreation) {
    CreationFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    const int32_t main = f.mainCurve();
    c.setNewBandPreview(main, 300.0f, true);
    EXPECT_EQ(c.newBandPreview.resultCurve, main);
    EXPECT_EQ(c.newBandPreview.x, 300.0f);
    // The preview holds the shape as the parameter's value, not as the display's shape number, so
    // the expected shape is converted through the band first.
    EXPECT_EQ(c.newBandPreview.shape, int32_t(f.band(0).indexToValue(Curve::ShapeSlot, float(kBell))));
    f.advance(75);
    EXPECT_GT(c.newBandPreview.fade, 0);
    EXPECT_LT(c.newBandPreview.fade, 255);
    // Moving along the curve does not restart the fade.
    c.setNewBandPreview(main, 310.0f, true);
    f.advance(75);
    // By now 166 ms have passed since the preview appeared. Had the move to 310 restarted the
    // fade, only 91 ms would count.
    f.advance(16);
    EXPECT_EQ(c.newBandPreview.fade, 255);
    // Over a shelf zone the marker shows the shelf.
    c.setNewBandPreview(main, 530.0f, true);
    // 530 is 70 px from the right edge and already in the shelf zone, while on the 390 px display
    // the zone began 60 px from it: the zones widen with the display.
    EXPECT_EQ(c.newBandPreview.shape, int32_t(f.band(0).indexToValue(Curve::ShapeSlot, float(kHighShelf))));

    // A creation hides it at once.
    ASSERT_GE(c.createBandAt({300.0f, 100.0f}, 0, main), 0);
    EXPECT_EQ(c.newBandPreview.fade, 0);

    // Without the marker image the preview appears at once.
    f.setMarker(false);
    c.setNewBandPreview(main, 200.0f, true);
    EXPECT_EQ(c.newBandPreview.fade, 255);
    c.setNewBandPreview(-1, 0.0f, true);
    EXPECT_EQ(c.newBandPreview.fade, 0);
}

TEST(BandCreation, PulledOffTheGrabbedCurveABellTakesItsQFromTheColumn) {
    CreationFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    c.grabMode = 2;
    int32_t b = 0;
    // Q = x * 15 / width + 0.5, at the edges too.
    for (const float x : {30.0f, 300.0f, 590.0f}) {
        SCOPED_TRACE(x);
        ASSERT_EQ(c.createBandAt({x, f.zeroRow()}, 1, f.mainCurve()), b);
        EXPECT_EQ(f.band(b).shape(), kBell);
        // The three columns give 1.25, 8 and 15.25. The last two lie above the limit of 5 that
        // applies to a Q taken from neighbours, so the grab mode has its own rule.
        const float q = x * 15.0f / 600.0f + 0.5f;
        EXPECT_NEAR(f.q(b), q, q * 1e-4f);
        ++b;
    }
    c.grabMode = 0;
}

TEST(BandCreation, PointsFarOutsideTheDisplayGiveABandWithinItsRanges) {
    CreationFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const gui::Point points[] = {{-1.0e9f, -1.0e9f}, {1.0e9f, 1.0e9f}, {nan, nan}, {300.0f, nan}, {-5.0f, 400.0f}};
    int32_t b = 0;
    for (const gui::Point& p : points) {
        SCOPED_TRACE(b);
        // Each point is tried plain, dragged off and dynamic, since these take the gain, Q and
        // range along different paths. Five points with three flags use 15 of the 24 bands.
        for (const int32_t flags : {0, 1, 4}) {
            ASSERT_EQ(c.createBandAt(p, flags, -1), b);
            for (int32_t slot = 0; slot < Curve::kSlotCount; ++slot)
                if (const AbstractPluginParameter* param = f.band(b).parameters[std::size_t(slot)]) {
                    const float v = f.band(b).copies[std::size_t(slot)];
                    // Written as one condition with both limits because a NaN fails either
                    // comparison, so a NaN that came through from the point is reported here too.
                    EXPECT_TRUE(v >= param->minimum() && v <= param->maximum()) << slot << " " << v;
                }
            ++b;
        }
    }
}

// Through the root control's dispatch.
TEST(BandCreation, ADoubleClickOnEmptySpaceCreatesABandAsOneUndoStep) {
    CreationFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    const gui::Point p{300.0f, f.zeroRow() - 40.0f};
    const int32_t undo = f.undoSteps();
    f.doubleClick(p);
    ASSERT_EQ(c.usedBandCount(), 1);
    EXPECT_EQ(f.band(0).shape(), kBell);
    EXPECT_NEAR(c.gainToY(f.band(0).copies[Curve::GainSlot]), p.y, 1e-3f);
    EXPECT_NEAR(f.q(0), 1.0f, 1e-4f);
    // Unlike a direct call of createBandAt, the double click also makes the new band current.
    EXPECT_EQ(c.currentBand.value, 0);
    EXPECT_EQ(f.undoSteps(), undo + 1);
    EXPECT_TRUE(f.host.balanced());
    for (bool inside : f.host.insideGroup) EXPECT_TRUE(inside);
}

TEST(BandCreation, AfterAnAltDoubleClickTheDragWhileAltIsDownIsNotAxisLocked) {
    CreationFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    const gui::Point p{300.0f, f.zeroRow() - 40.0f};
    f.click(p, gui::ModAlt);
    f.advance(100);
    f.press(p, gui::ModAlt | gui::ModDoubleClick);
    // The band exists as soon as the second press arrives, before any release, so the same press
    // can go on as a drag of it.
    ASSERT_EQ(c.usedBandCount(), 1);
    Curve& band = f.band(0);
    EXPECT_EQ(band.copies[Curve::GainSlot], 0.0f);
    const float frequency = band.copies[Curve::FrequencySlot];
    const float range = band.copies[Curve::DynamicRangeSlot];
    EXPECT_NEAR(c.gainToY(range), p.y, 1e-3f);
    // Mostly sideways: an axis lock would keep the range.
    f.move(p + gui::Point(40.0f, 10.0f), gui::ModAlt);
    EXPECT_GT(band.copies[Curve::FrequencySlot], frequency);
    // Rows grow downwards, so moving 10 px down lowers the range. Both axes have to follow,
    // because the Alt that made the band dynamic is used up and must not lock the drag as well.
    EXPECT_LT(band.copies[Curve::DynamicRangeSlot], range);
    f.release(p + gui::Point(40.0f, 10.0f), gui::ModAlt);
    EXPECT_TRUE(f.host.balanced());
}

TEST(BandCreation, DoubleClickingEmptySpaceWhileAMidBandIsCurrentCreatesAMidBand) {
    CreationFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    f.set(0).stereoPlacement.setValue(float(EQParameterSet::Mid), 0);
    const float speakers = f.set(0).speakers.valueFromTyped(6.0f);
    f.set(0).speakers.setValue(speakers, 0);
    f.useBand(0, 200.0f, -6.0f);
    c.currentBand.assign(0);
    // The first click deselects the band, the second press creates.
    f.doubleClick({450.0f, 30.0f});
    ASSERT_EQ(c.usedBandCount(), 2);
    // The placement survives the first click although no band is current by then: the controller
    // remembers the band it has just deselected.
    EXPECT_EQ(f.band(1).placement(), EQParameterSet::Mid);
    EXPECT_EQ(f.band(1).copies[Curve::SpeakersSlot], speakers);
}

TEST(BandCreation, WithEveryBandUsedADoubleClickStartsARubberBand) {
    CreationFixture f(600.0f, 300.0f);
    EQController& c = *f.controller;
    for (int32_t b = 0; b < 24; ++b) f.useBand(b, 20.0f * float(b + 1), 0.0f);
    const gui::Point p{500.0f, 30.0f};
    f.click(p);
    f.advance(100);
    f.press(p, gui::ModDoubleClick);
    // With no free band, the second press must fall back to what a press on empty space does. The
    // move is what shows it, by starting a rubber band and not dragging a band.
    f.move(p + gui::Point(-20.0f, 20.0f));
    EXPECT_EQ(c.dragState, EQController::RubberBand);
    f.release(p + gui::Point(-20.0f, 20.0f));
    EXPECT_EQ(c.usedBandCount(), 24);
}
