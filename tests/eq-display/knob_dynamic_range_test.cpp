// The dynamic range knob: the plain pointer at a range of 0, the arc and
// markers fading in for any other range, mirrored for a negative one, the
// level bar of the live dynamic gain, the disc that takes the pointer, and
// what the per-frame tick and the layer caches redo (and do not redo).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "eq-display/controls/dynamic_range_knob.h"
#include "eq-display/controls/threshold_slider.h"
#include "fixed_level.h"
#include "gui/bitmap.h"
#include "gui/pixels.h"
#include "knob_fixture.h"
#include "support/alloc_counter.h"

namespace knobtest {
namespace {

using Knob = DynamicRangeKnob;
// Tests write pointer positions as this corner plus an offset inside the knob, so (24, 24) in the
// knob is (324, 44) for move() and click().
constexpr gui::Point kOrigin{300, 20};

// Band 0 at 0 dB with its Gain knob at (20, 20) as the peer, the dynamic
// range knob at (300, 20) bound to its Dynamic Range, and a settable
// dynamic gain.
class DynamicKnob : public ::testing::Test, public KnobFixture {
public:
    // The Gain knob has to exist before setPeer() can take it. The gestures are cleared last, so
    // that nothing recorded during the set-up counts in a test.
    DynamicKnob() {
        useBand(0, 1000.0f, 0.0f);
        gain = addGainQKnob(GainQKnob::GainKnob, 20, 20, 0);
        knob = new DynamicRangeKnob(frame.get());
        knob->setPosition(kOrigin);
        knob->parent.set(root);
        frame->bindControl(&set(0).dynamicRange, knob);
        knob->setPeer(gain);
        knob->setDynamicGainSource(&level);
        adapter.gestures.clear();
    }

    // Sets the parameter and lets the bound controls take it up. No time passes here: the fade
    // moves only once the clock is advanced.
    void setRange(float db) {
        set(0).dynamicRange.setValue(db, 0);
        frame->refreshControls(-1);
    }
    void setGain(float db) {
        set(0).gain.setValue(db, 0);
        frame->refreshControls(-1);
    }
    // Paints the knob alone onto a canvas that records each draw with its source, mask and alpha.
    // Tests that look at the layer images, maskPositions() or the render counters paint first, so
    // that these match the current values.
    std::vector<LayerCanvas::Draw> paintKnob() {
        LayerCanvas target(&window->deviceBacking);
        gui::Canvas canvas(&target);
        canvas.clip.set(knob->local());
        knob->paint(&canvas);
        return target.draws;
    }
    // The draws of one of the knob's images.
    static std::vector<LayerCanvas::Draw> drawsOf(const std::vector<LayerCanvas::Draw>& draws, gui::Bitmap* image) {
        // Draws are matched by the address of their source bitmap; an empty result means that the
        // image was not drawn.
        std::vector<LayerCanvas::Draw> out;
        for (const LayerCanvas::Draw& d : draws)
            if (d.source == image) out.push_back(d);
        return out;
    }
    // The knob's own images among the draws, in order.
    std::vector<int32_t> layersDrawn(const std::vector<LayerCanvas::Draw>& draws) {
        // The outer loop runs over the draws, so the result keeps the painting order. Draws from
        // bitmaps that are not the knob's own are left out.
        std::vector<int32_t> out;
        for (const LayerCanvas::Draw& d : draws)
            for (int32_t i = 0; i < Knob::ImageCount; ++i)
                if (d.source == knob->image(i)) out.push_back(i);
        return out;
    }
    // The knob's value at a position, and the point at `radius` on its ray.
    gui::Point onRay(float position, float radius) {
        // The position (0 to 1) is first rounded to a whole knob value, as the knob itself holds
        // integers. The angle is a fraction of a full turn, clockwise from the top: 0.25 gives a
        // point straight to the right of the centre.
        const double range = double(knob->maximum.value - knob->minimum.value);
        const int32_t v = knob->minimum.value + int32_t(std::llround(double(position) * range));
        const double a = knob->valueToAngle(v) * 2.0 * std::numbers::pi;
        const gui::Rect l = knob->local();
        return gui::Point(l.width() / 2 + float(std::sin(a) * radius), l.height() / 2 - float(std::cos(a) * radius));
    }
    // One of the knob's images turned to a position, as a knob turns its layers.
    const gui::Bitmap& turned(int32_t image, float position) {
        const gui::Bitmap& source = *knob->image(image);
        const double range = double(knob->maximum.value - knob->minimum.value);
        const int32_t v = knob->minimum.value + int32_t(std::llround(double(position) * range));
        // The result lives in the shared scratch bitmap, so the returned reference holds its
        // picture only until the next call. Without the clear, the previous picture would still
        // lie under the new one.
        scratch.setLogicalSize(source.logicalRect().width(), source.logicalRect().height());
        scratch.clear();
        scratch.drawRotated(source, float(knob->valueToAngle(v) * 2.0 * std::numbers::pi));
        return scratch;
    }
    static bool samePixels(const gui::Bitmap& a, const gui::Bitmap& b) {
        // The sizes are compared first, because std::equal below takes the length from the first
        // bitmap alone and would otherwise read past the end of a smaller second one.
        if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
        return std::equal(a.pixels(), a.pixels() + std::ptrdiff_t(a.pixelWidth()) * a.pixelHeight(), b.pixels());
    }

    // The live dynamic gain in dB that the knob reads. Tests set its value and then call tick(),
    // which is where the knob notices the change.
    eqcontrollertest::FixedLevel level;
    GainQKnob* gain;
    DynamicRangeKnob* knob;
    gui::Bitmap scratch{&window->deviceBacking};
};

TEST_F(DynamicKnob, TakesItsSizeFromThePointerImage) {
    const ImageResourceSize size = imageResourceSize("KnobDynamicOverlayNormal");
    // A missing image would give 0 on both sides and let the comparisons pass, hence the check
    // that the size is above 0.
    ASSERT_GT(size.width, 0);
    EXPECT_EQ(knob->width.get(), float(size.width));
    EXPECT_EQ(knob->height.get(), float(size.height));
}

TEST_F(DynamicKnob, RangeZeroDrawsOnlyThePointerBrighterWithHover) {
    std::vector<LayerCanvas::Draw> draws = paintKnob();
    EXPECT_EQ(layersDrawn(draws), std::vector<int32_t>{Knob::PointerLayer});
    EXPECT_EQ(drawsOf(draws, knob->image(Knob::PointerLayer)).at(0).alpha, 160);

    move(gui::Point(kOrigin.x + 24, kOrigin.y + 24));
    // Long enough for the hover fade to finish; the next line makes sure of it, as the alpha of
    // 255 below holds only at full rollover.
    advance(400);
    ASSERT_EQ(knob->rollover.alpha, 255);
    draws = paintKnob();
    EXPECT_EQ(layersDrawn(draws), std::vector<int32_t>{Knob::PointerLayer});
    EXPECT_EQ(drawsOf(draws, knob->image(Knob::PointerLayer)).at(0).alpha, 255);
}

TEST_F(DynamicKnob, ARangeFadesTheArcInOverTwoHundredMillisecondsAndThePointerOut) {
    setRange(10.0f);
    EXPECT_EQ(knob->rangeFade(), 0);
    advance(100);
    // Only bounds are checked half way, as the exact value depends on the frame steps. The draws
    // below are compared with this value instead.
    const int32_t a = knob->rangeFade();
    ASSERT_GT(a, 0);
    ASSERT_LT(a, 255);
    std::vector<LayerCanvas::Draw> draws = paintKnob();
    EXPECT_EQ(layersDrawn(draws), (std::vector<int32_t>{Knob::LevelBackLayer, Knob::Level, Knob::RangeMarkerLayer,
                                                        Knob::GainMarkerLayer, Knob::PointerLayer}));
    // Every masked layer (the arc, the level, the markers) at the fade.
    for (const LayerCanvas::Draw& d : draws) {
        if (d.mask) { EXPECT_EQ(d.alpha, a); }
    }
    // The pointer's resting alpha of 160 is scaled by what is left of the fade: at a fade of 128
    // that is 160 x 127 / 255, about 80.
    EXPECT_EQ(drawsOf(draws, knob->image(Knob::PointerLayer)).at(0).alpha, int32_t(gui::mul255(160, 255 - a)));
    // The markers stay on the ring band: the level back is their mask.
    EXPECT_EQ(drawsOf(draws, knob->image(Knob::RangeMarkerLayer)).at(0).mask, knob->image(Knob::LevelBack));
    EXPECT_EQ(drawsOf(draws, knob->image(Knob::GainMarkerLayer)).at(0).mask, knob->image(Knob::LevelBack));

    // The second half of the fade plus one frame, so that its last step has run. The pointer is
    // then not drawn at all, rather than drawn with alpha 0.
    advance(100 + widgettest::WidgetKit::kFrameMs);
    EXPECT_EQ(knob->rangeFade(), 255);
    draws = paintKnob();
    EXPECT_TRUE(drawsOf(draws, knob->image(Knob::PointerLayer)).empty());

    setRange(0.0f);
    advance(200 + widgettest::WidgetKit::kFrameMs);
    EXPECT_EQ(knob->rangeFade(), 0);
    EXPECT_EQ(layersDrawn(paintKnob()), std::vector<int32_t>{Knob::PointerLayer});
}

TEST_F(DynamicKnob, ANegativeRangeLiesMirroredOnTheOtherSideOfTheGain) {
    setGain(6.0f);
    const float b = gain->position(gain->value.value);
    struct Case {
        float rangeDb;
        bool mirrored;
    };
    for (const Case& k : {Case{12.0f, false}, Case{-12.0f, true}}) {
        setRange(k.rangeDb);
        advance(300);
        paintKnob();
        // The whole travel spans 60 dB, so a range of 12 dB ends 12 / 60 = 0.2 above the gain's
        // position and -12 dB ends 0.2 below it.
        const float m = b + k.rangeDb / 60.0f;
        EXPECT_FLOAT_EQ(knob->maskPositions(0).first, b) << k.rangeDb;
        EXPECT_FLOAT_EQ(knob->maskPositions(0).second, m) << k.rangeDb;
        gui::Bitmap* mask = knob->image(Knob::LevelBackMask);
        // Probes the mask at radius 20, half way along the arc, and below at the same kind of
        // point on the other side of the gain. For 12 dB these are b + 0.1, covered, and b - 0.1,
        // empty.
        EXPECT_EQ(mask->readPixel(onRay((b + m) / 2, 20)).alpha, 255) << k.rangeDb;
        EXPECT_EQ(mask->readPixel(onRay(b - (m - b) / 2, 20)).alpha, 0) << k.rangeDb;
        // The range's end and the arc from the mirrored images when the
        // range is negative, the gain marker from them when it is not.
        const int32_t range = k.mirrored ? Knob::MirroredRangeMarker : Knob::RangeMarker;
        const int32_t back = k.mirrored ? Knob::MirroredLevelBack : Knob::LevelBack;
        const int32_t gainMark = k.mirrored ? Knob::GainMarker : Knob::MirroredGainMarker;
        EXPECT_TRUE(samePixels(*knob->image(Knob::RangeMarkerLayer), turned(range, m))) << k.rangeDb;
        EXPECT_TRUE(samePixels(*knob->image(Knob::LevelBackLayer), turned(back, m))) << k.rangeDb;
        EXPECT_TRUE(samePixels(*knob->image(Knob::GainMarkerLayer), turned(gainMark, b))) << k.rangeDb;
        // The other choice would look different.
        EXPECT_FALSE(samePixels(*knob->image(Knob::RangeMarkerLayer), turned(range ^ 4, m))) << k.rangeDb;
        // The ^ 4 switches between an image and its mirrored partner, so the check counts on their
        // indices differing in that bit alone.
        EXPECT_FALSE(samePixels(*knob->image(Knob::GainMarkerLayer), turned(gainMark ^ 4, b))) << k.rangeDb;
    }
}

TEST_F(DynamicKnob, TheLevelArcEndsAtTheGainPlusTheDynamicGain) {
    setRange(-20.0f);
    advance(300);
    struct Case {
        float gainDb, dynamicDb;
    };
    for (const Case& k : {Case{6.0f, -9.0f}, Case{0.0f, 4.0f}, Case{-24.0f, -12.0f}}) {
        setGain(k.gainDb);
        level.value = k.dynamicDb;
        knob->tick();
        paintKnob();
        const float b = gain->position(gain->value.value);
        // The sum is taken in dB and kept within the travel. A gain of 6 dB with -9 dB dynamic
        // ends 0.15 below b; -24 dB with -12 dB is meant to run into the lower end.
        const float end = std::clamp((b * 60.0f + k.dynamicDb) / 60.0f, 0.0f, 1.0f);
        EXPECT_FLOAT_EQ(knob->maskPositions(1).first, b) << k.gainDb;
        EXPECT_FLOAT_EQ(knob->maskPositions(1).second, end) << k.gainDb;
        // The pie covers the band up to the end and not past it.
        gui::Bitmap* mask = knob->image(Knob::LevelMask);
        // The probes lie 0.03 of the travel on either side of the end and swap with the arc's
        // direction. The shortest arc, 4 dB or about 0.067, is still longer than that, so the
        // inside probe stays on it.
        const float inside = end + (b < end ? -0.03f : 0.03f), outside = end + (b < end ? 0.03f : -0.03f);
        // At an end of 0 one probe would fall outside the travel, so only the positions are
        // checked there.
        if (end > 0.0f) {
            EXPECT_EQ(mask->readPixel(onRay(inside, 20)).alpha, 255) << k.gainDb;
            EXPECT_EQ(mask->readPixel(onRay(outside, 20)).alpha, 0) << k.gainDb;
        }
    }
}

TEST_F(DynamicKnob, OnlyTheInscribedDiscTakesThePointer) {
    struct Case {
        float x, y;
        bool hits;
    };
    // Measured from (24, 24), the second point is 23 away and hits, while the last two are about
    // 31 and 30 away and miss, although they lie in the corners of the knob's rectangle.
    for (const Case& k : {Case{24, 24, true}, Case{24, 1, true}, Case{2, 2, false}, Case{46, 45, false}}) {
        adapter.gestures.clear();
        click(gui::Point(kOrigin.x + k.x, kOrigin.y + k.y));
        advance(600);
        // A hit shows as a gesture on the Dynamic Range parameter. The list is cleared before each
        // click, so a case sees only its own.
        EXPECT_EQ(!adapter.of(set(0).dynamicRange.index).empty(), k.hits) << k.x << "," << k.y;
    }
}

TEST_F(DynamicKnob, TheTickRepaintsOnlyWhenTheDrawnGainMoves) {
    gui::Bitmap target(&window->deviceBacking);
    target.setLogicalSize(600, 300);
    setRange(10.0f);
    advance(300);
    // Tells whether anything was marked dirty since the last call, then draws it so that the
    // region is empty again. Calls that ignore the result only do this reset.
    const auto repaints = [&] {
        const bool dirty = !root->collectedDirtyRect().isEmpty();
        root->drawDirtyRegion(&target);
        return dirty;
    };
    level.value = 0.0f;
    knob->tick();
    repaints();
    struct Case {
        float dynamicDb;
        bool repaint;
    };
    // The limit lies between these two steps: 2^-23 dB, the float epsilon of about 1.19e-7, is not
    // worth a repaint, twice that is. ldexp gives both exactly.
    for (const Case& k : {Case{std::ldexp(1.0f, -23), false}, Case{std::ldexp(1.0f, -22), true}}) {
        level.value = k.dynamicDb;
        knob->tick();
        EXPECT_EQ(repaints(), k.repaint) << k.dynamicDb;
        level.value = 0.0f;
        knob->tick();
        repaints();
    }
    // The gain it is drawn around moved: the next tick repaints.
    setGain(3.0f);
    // Changing the gain dirties the window by itself. That is drawn away first, so that the
    // repaint found below comes from the tick.
    repaints();
    knob->tick();
    EXPECT_TRUE(repaints());
    {
        testsupport::AllocationScope scope;
        // With nothing changed, a hundred ticks must neither allocate nor mark anything dirty, as
        // the tick runs on every frame.
        for (int32_t i = 0; i < 100; ++i) knob->tick();
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_FALSE(repaints());
}

TEST_F(DynamicKnob, LayersAndMasksAreRebuiltOnlyWhenTheirPositionsChange) {
    setRange(10.0f);
    advance(300);
    paintKnob();
    struct Step {
        const char* what;
        std::function<void()> change;
        int32_t layers, masks;
    };
    // Each step starts from the state the one before it left, so the order matters. A new range
    // turns the arc and the range marker; a change of sign also swaps the gain marker's image,
    // hence 3. A new gain moves all three layers and both masks, and a new scale needs all of them
    // in another pixel size.
    const Step steps[] = {
        {"nothing", [] {}, 0, 0},
        {"dynamic gain",
         [&] {
             level.value = -3.0f;
             knob->tick();
         },
         0, 1},
        {"range", [&] { setRange(14.0f); }, 2, 1},
        {"negative range", [&] { setRange(-14.0f); }, 3, 1},
        {"gain", [&] { setGain(6.0f); }, 3, 2},
        {"scale", [&] { window->deviceBacking.setSystemScale(2.0f); }, 3, 2},
    };
    for (const Step& s : steps) {
        // The counters only grow, so each step is judged by the difference across its own change
        // and paint.
        const int32_t layers = knob->layerRenders, masks = knob->maskRenders;
        s.change();
        paintKnob();
        EXPECT_EQ(knob->layerRenders - layers, s.layers) << s.what;
        EXPECT_EQ(knob->maskRenders - masks, s.masks) << s.what;
    }
}

TEST_F(DynamicKnob, AGainKnobThatGoesIsForgotten) {
    setGain(12.0f);
    // The range must not be 0, since the arc whose mask is checked below is not drawn then. The
    // gain of 12 dB keeps the old position apart from the middle, 0.5.
    setRange(6.0f);
    advance(300);
    paintKnob();
    delete gain;
    // Drawn around the middle from now on, without touching the old knob.
    knob->tick();
    paintKnob();
    EXPECT_FLOAT_EQ(knob->maskPositions(0).first, 0.5f);
}

TEST(KnobImages, WithEveryImageMissingTheControlsDrawAndHitNothing) {
    KnobFixture f;
    // Has to stand before the controls are created, so that they already find no images when they
    // are built.
    MissingImages gone({"KnobDynamicBackNormal", "KnobDynamicBackActive", "KnobDynamicOverlayNormal",
                        "KnobDynamicLevelBack", "KnobDynamicLevel", "KnobDynamicMarkerRange", "KnobDynamicMarkerGain",
                        "ThresholdSliderNormal", "ThresholdSliderActive", "ThresholdSliderAutoNormal",
                        "ThresholdSliderAutoActive"});
    f.useBand(0, 1000.0f, 0.0f);
    eqcontrollertest::FixedLevel level;
    level.value = -6.0f;
    GainQKnob* gain = f.addGainQKnob(GainQKnob::GainKnob, 20, 20, 0);
    auto* knob = new DynamicRangeKnob(f.frame.get());
    knob->setPosition(kOrigin);
    knob->parent.set(f.root);
    f.frame->bindControl(&f.set(0).dynamicRange, knob);
    knob->setPeer(gain);
    knob->setDynamicGainSource(&level);
    // Unlike the knob, whose width falls to 0 with its pointer image, the slider gets a real
    // rectangle here. The drag at (210, 80) starts inside it, so only the missing images can keep
    // it from reacting.
    auto* slider = f.place(new ThresholdSlider(f.frame.get()), gui::Rect(200, 20, 220, 140));
    f.frame->bindControl(&f.set(0).threshold, slider);
    f.set(0).dynamicRange.setValue(12.0f, 0);
    f.frame->refreshControls(-1);
    f.advance(300);
    EXPECT_EQ(knob->width.get(), 0.0f);

    gui::Bitmap target(&f.window->deviceBacking);
    // Nothing is compared here: drawing the whole tree at both scales just has to get through
    // without any image.
    for (float scale : {1.0f, 2.0f}) {
        f.window->deviceBacking.setSystemScale(scale);
        widgettest::drawTree(*f.window, target);
    }
    f.adapter.gestures.clear();
    f.drag(gui::Point(kOrigin.x + 24, kOrigin.y + 24), gui::Point(kOrigin.x + 24, kOrigin.y - 40), 4, 20);
    f.drag(gui::Point(210, 80), gui::Point(210, 20), 4, 20);
    EXPECT_TRUE(f.adapter.of(f.set(0).dynamicRange.index).empty());
    EXPECT_TRUE(f.adapter.of(f.set(0).threshold.index).empty());
}

} // namespace
} // namespace knobtest
