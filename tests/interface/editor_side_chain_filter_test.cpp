// The side-chain filter range under the EQ display in the whole editor: its
// place and parts, handles on the display's own frequency columns (also
// after a zoom), a drag that moves the frequency by the display's octaves,
// the band and the glow in the band's colour and dimmed when inactive, the
// connector following the band strip, and the fade that takes the connector
// and the glow along. With MT_RENDER_DIR set the editor is also written
// there as PNG pictures at scales 1 and 2.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "eq-display/piano_fixture.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/png_writer.h"
#include "gui/pixels.h"
#include "gui/root_control.h"
#include "gui/widgets/shapes.h"
#include "interface/side_chain_filter_controller.h"
#include "resources/image_resources.h"
#include "support/alloc_counter.h"
#include "widgets/kit_fakes.h"

using namespace editortest;
using SideChainDisplay = TarnInterface::SideChainFilterController;

namespace {

constexpr float kSideChainLog2Of10Hz = 3.321928f;
constexpr float kSideChainLog2Of20kHz = 14.287712f;

class SideChainEditorFixture : public EditorFixture {
public:
    SideChainEditorFixture() : display(*e().sideChainFilter) {}

    FloatPluginParameter& lowParameter() { return plugin.bands[0].sideChainLowFrequency; }
    FloatPluginParameter& highParameter() { return plugin.bands[0].sideChainHighFrequency; }

    // The handles on band 1's range, shown at once in `colour`: band 1 is a
    // selected bell with manual dynamics filtering its side chain freely, so
    // the editor itself binds and shows the range.
    void showBound(gui::Color colour, float lowLog2, float highLog2) {
        useEditorBand(*this, 0, 1000.0f, 3.0f);
        EQParameterSet& band = plugin.bands[0];
        band.dynamicRange.setValue(-6.0f, 0);
        band.dynamicsAuto.setValue(0.0f, 0);
        band.sideChainFiltering.setValue(band.sideChainFiltering.valueFromTyped(1.0f), 0);
        selectEditorBands(*this, 0, {0});
        setRange(lowLog2, highLog2);
        // The editor fades the range in; the tests start from it settled.
        for (int32_t i = 0; i < 40; ++i) advance(16);
        display.color.assign(colour);
        display.shown.set(true, 0);
    }
    // As the host would set them.
    void setRange(float lowLog2, float highLog2) {
        lowParameter().setValue(lowLog2, 0);
        highParameter().setValue(highLog2, 0);
        e().refreshControls(-1);
    }
    // A handle's middle column, in the display's coordinates.
    float centreOf(SimpleFilterController::FilterButton* h) {
        return h->bounds.value.left + h->width.get() * 0.5f +
               (h == display.low ? 1.0f : -1.0f) * float(display.handleOffset.value);
    }
    float column(float log2Hz) { return e().controller->xForFrequency(log2Hz); }
    // A handle's frequency as its control holds it (log2 Hz).
    float log2Of(SimpleFilterController::FilterButton* h) {
        return kSideChainLog2Of10Hz + (kSideChainLog2Of20kHz - kSideChainLog2Of10Hz) * h->normalisedPosition();
    }
    // One control step of a handle, in pixels.
    float pixelStep() { return display.usableWidth() / float(display.low->maximum.value - display.low->minimum.value); }
    // A value reaches its control rounded to the nearest step.
    float onColumn() { return 0.5f * pixelStep() + 1e-3f; }

    gui::Bitmap& paint() {
        widgettest::drawTree(*window, picture);
        return picture;
    }
    // A control's own drawing, alone on a clear bitmap of its size.
    gui::Bitmap& paintAlone(gui::Control& c, gui::Bitmap& target) {
        pianotest::paintAlone(c, target);
        return target;
    }
    gui::Bitmap& glowAlone() { return paintAlone(*display.floodLight, glow); }
    // Unpremultiplied, at a point in root coordinates.
    gui::Color at(float x, float y) { return picture.readPixel(gui::Point(x, y)); }

    SideChainDisplay& display;
    gui::Bitmap picture{&window->deviceBacking};
    gui::Bitmap glow{&window->deviceBacking};
    gui::Bitmap strip{&window->deviceBacking};
};

// The editor's picture over the window's dark background colour.
void writeSideChainPicture(const gui::Bitmap& bitmap, const std::string& path) {
    const int32_t w = bitmap.pixelWidth(), h = bitmap.pixelHeight();
    std::vector<uint8_t> rgb;
    rgb.reserve(std::size_t(w) * std::size_t(h) * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const gui::Color c = bitmap.readPixelAt(x, y);
            for (uint8_t v : {c.red, c.green, c.blue})
                rgb.push_back(uint8_t((v * c.alpha + 24 * (255 - c.alpha)) / 255));
        }
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    const std::string file = pngwriter::image(rgb, w, h, false);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
}

} // namespace

TEST(EditorSideChainFilter, BuiltUnderTheDisplayHiddenWithItsConnectorAndGlow) {
    SideChainEditorFixture f;
    SideChainDisplay& d = f.display;
    gui::Control* root = f.window->rootControl();
    const ImageResourceSize handle = imageResourceSize("SideChainFilterLeft");

    EXPECT_EQ(d.parent.get(), root);
    // Built at y 346; the window's layout keeps it 14 above the band strip.
    const float top = f.e().bandSlots[TarnInterface::StripSlot]->bounds.value.top - 14.0f;
    EXPECT_EQ(d.bounds.value, gui::Rect(0.0f, top, f.e().controller->width.get(), top + float(handle.height)));
    EXPECT_FLOAT_EQ(d.low->width.get(), float(handle.width));
    EXPECT_EQ(d.anchors.value, gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight);
    EXPECT_TRUE(d.valueDisplayEnabled);
    EXPECT_EQ(d.hintText.value.rfind("The Side Chain Low and High Frequency parameters", 0), 0u);
    EXPECT_EQ(d.color.value, gui::Color(0, 0, 0, 255));
    // No band qualifies yet.
    EXPECT_FALSE(d.active.value);

    ASSERT_NE(d.connector, nullptr);
    EXPECT_EQ(d.connector->parent.get(), root);
    EXPECT_EQ(d.connector->fillColor.value, gui::Color(71, 69, 76, 255));
    EXPECT_EQ(d.connector->frameColor.value, gui::Color(0, 0, 0, 56));
    EXPECT_FLOAT_EQ(d.connector->frameWidth.value, 1.0f);
    EXPECT_EQ(d.connector->size.get(), gui::Point(4.0f, 22.0f));
    ASSERT_NE(d.floodLight, nullptr);
    EXPECT_EQ(d.floodLight->parent.get(), root);
    EXPECT_EQ(d.floodLight->hitThreshold.value, 255);

    for (gui::Control* c : {static_cast<gui::Control*>(&d), static_cast<gui::Control*>(d.connector),
                            static_cast<gui::Control*>(d.floodLight)})
        EXPECT_EQ(c->opacity.value, 0);
    EXPECT_FALSE(d.shown.state);
}

TEST(EditorSideChainFilter, HandlesSitOnTheDisplayColumnsAndMapBack) {
    SideChainEditorFixture f;
    SideChainDisplay& d = f.display;
    f.showBound(gui::Color(90, 170, 240, 255), kSideChainLog2Of10Hz, kSideChainLog2Of20kHz);
    // The ends of the range are the display's columns of 10 Hz and 20 kHz.
    EXPECT_NEAR(f.centreOf(d.low), f.column(kSideChainLog2Of10Hz), f.onColumn());
    EXPECT_NEAR(f.centreOf(d.high), f.column(kSideChainLog2Of20kHz), f.onColumn());
    EXPECT_NEAR(d.usableWidth(), f.column(kSideChainLog2Of20kHz) - f.column(kSideChainLog2Of10Hz), 1e-3);

    f.setRange(std::log2(120.0f), std::log2(4000.0f));
    EXPECT_NEAR(f.centreOf(d.low), f.column(std::log2(120.0f)), f.onColumn());
    EXPECT_NEAR(f.centreOf(d.high), f.column(std::log2(4000.0f)), f.onColumn());

    // A few float roundings of terms no larger than ~1.5 in v's units.
    constexpr float kRoundTrip = 16.0f * FLT_EPSILON;
    for (float v : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(d.xToValue(d.valueToX(v)), v, kRoundTrip);
    }
}

TEST(EditorSideChainFilter, ZoomMovesTheHandlesWithTheFrequencyAxis) {
    SideChainEditorFixture f;
    SideChainDisplay& d = f.display;
    TarnController& c = *f.e().controller;
    f.showBound(gui::Color(90, 170, 240, 255), std::log2(200.0f), std::log2(2000.0f));
    float before = d.low->bounds.value.left;

    struct Range {
        float lo, hi;
    };
    for (Range r : {Range{5.0f, 12.0f}, Range{8.0f, 14.0f}, Range{3.0f, 15.0f}}) {
        SCOPED_TRACE(r.lo);
        c.minFrequency.assign(r.lo);
        c.maxFrequency.assign(r.hi);
        // What the editor does when the display's axis moves.
        d.layoutHandles();
        EXPECT_NEAR(f.centreOf(d.low), f.column(std::log2(200.0f)), f.onColumn());
        EXPECT_NEAR(f.centreOf(d.high), f.column(std::log2(2000.0f)), f.onColumn());
        EXPECT_NEAR(d.usableWidth(), f.column(kSideChainLog2Of20kHz) - f.column(kSideChainLog2Of10Hz), 1e-3);
        EXPECT_GT(std::fabs(d.low->bounds.value.left - before), 1.0f);
        before = d.low->bounds.value.left;
    }

    // A collapsed axis gives no width to drag over and no wild positions.
    c.minFrequency.assign(9.0f);
    c.maxFrequency.assign(9.0f);
    d.layoutHandles();
    EXPECT_EQ(d.usableWidth(), 0.0f);
    EXPECT_TRUE(std::isfinite(d.low->bounds.value.left));
    EXPECT_TRUE(std::isfinite(d.xToValue(300.0f)));
}

TEST(EditorSideChainFilter, DraggingAHandleMovesItsFrequencyByTheDisplaysOctaves) {
    SideChainEditorFixture f;
    SideChainDisplay& d = f.display;
    f.showBound(gui::Color(90, 170, 240, 255), std::log2(100.0f), std::log2(8000.0f));
    const float startLow = f.log2Of(d.low);
    const float octavesPerPixel = 1.0f / d.pixelsPerOctave();
    const gui::Point from(f.centreOf(d.low), d.top.get() + d.height.get() * 0.5f);

    f.adapter.gestures.clear();
    constexpr int32_t kMoves = 12;
    f.drag(from, gui::Point(from.x + 120.0f, from.y), kMoves, 16);
    // Each move drops the part of a control step it does not fill.
    const float steps = float(d.low->maximum.value - d.low->minimum.value);
    const float stepOctaves = (kSideChainLog2Of20kHz - kSideChainLog2Of10Hz) / steps;
    EXPECT_NEAR(f.log2Of(d.low) - startLow, 120.0f * octavesPerPixel, kMoves * stepOctaves);
    EXPECT_NEAR(f.centreOf(d.low), from.x + 120.0f, kMoves * d.usableWidth() / steps);
    EXPECT_TRUE(f.adapter.balanced());
    EXPECT_FALSE(f.adapter.of(f.lowParameter().index).empty());
    EXPECT_TRUE(f.adapter.of(f.highParameter().index).empty());
}

TEST(EditorSideChainFilter, BandAndGlowTakeTheColourAndDimWhenInactive) {
    SideChainEditorFixture f;
    SideChainDisplay& d = f.display;
    f.showBound(gui::Color(200, 100, 50, 255), std::log2(100.0f), std::log2(8000.0f));
    const float middle = (d.low->bounds.value.left + d.high->bounds.value.left) * 0.5f;
    const float bandRow = d.top.get() + std::floor(d.height.get() * 0.5f) - 1.0f;

    // Glow from the low handle's edge to the high one's, 100 px above the display.
    const gui::Rect& glow = d.floodLight->bounds.value;
    EXPECT_FLOAT_EQ(glow.left, d.low->bounds.value.left);
    EXPECT_FLOAT_EQ(glow.right, d.high->bounds.value.left);
    EXPECT_FLOAT_EQ(glow.top, d.top.get() - 100.0f);
    EXPECT_FLOAT_EQ(glow.bottom, d.top.get());
    // Its middle at the bottom: the lifted colour, alpha (255 x 235/255 + 20) x 40/255.
    const gui::Color inside = d.floodLight->bitmap->readPixel(gui::Point(glow.width() * 0.5f, 99.0f));
    EXPECT_EQ(inside.alpha, 40);
    EXPECT_GT(inside.red, inside.green);
    EXPECT_GT(inside.green, inside.blue);
    EXPECT_EQ(d.floodLight->bitmap->readPixel(gui::Point(glow.width() * 0.5f, 0.0f)).alpha, 0);

    struct Case {
        bool active;
        gui::Color band;
        int32_t glowAlpha;
    };
    // Inactive: each channel x 127/255 rounded, alpha raised by 128; no glow.
    for (Case c : {Case{true, gui::Color(200, 100, 50, 255), 40}, Case{false, gui::Color(100, 50, 25, 255), 0},
                   Case{true, gui::Color(200, 100, 50, 255), 40}}) {
        SCOPED_TRACE(c.active);
        d.active.assign(c.active);
        f.paint();
        EXPECT_EQ(f.at(middle, bandRow), c.band);
        EXPECT_EQ(f.glowAlone().readPixel(gui::Point(glow.width() * 0.5f, 99.0f)).alpha, c.glowAlpha);
    }

    // A colour change repaints the glow in the new colour.
    d.color.assign(gui::Color(40, 90, 230, 255));
    const gui::Color blue = d.floodLight->bitmap->readPixel(gui::Point(glow.width() * 0.5f, 99.0f));
    EXPECT_GT(blue.blue, blue.red);
}

TEST(EditorSideChainFilter, RepaintingAllocatesNothing) {
    SideChainEditorFixture f;
    SideChainDisplay& d = f.display;
    f.showBound(gui::Color(200, 100, 50, 255), std::log2(100.0f), std::log2(8000.0f));
    f.paintAlone(d, f.strip);
    f.glowAlone();
    testsupport::AllocationScope scope;
    f.paintAlone(d, f.strip);
    f.glowAlone();
    EXPECT_EQ(scope.count(), 0u);
}

TEST(EditorSideChainFilter, ConnectorFollowsTheBandStrip) {
    SideChainEditorFixture f;
    SideChainDisplay& d = f.display;
    TarnInterface& e = f.e();
    gui::Control* strip = e.bandSlots[TarnInterface::StripSlot];
    if (!strip) {
        // Without the band panel, a stand-in strip in its slot.
        strip = f.place(new gui::Control(f.window), gui::Rect(0.0f, 0.0f, 433.0f, 84.0f));
        e.bandSlots[TarnInterface::StripSlot] = strip;
    }
    // As the editor's construction does; following twice is harmless.
    d.followStrip(strip);
    EXPECT_EQ(d.connector->position.get(), gui::Point(strip->left.get() + 351.0f, strip->top.get() - 3.0f));
    for (gui::Point at : {gui::Point(172.0f, 335.0f), gui::Point(300.0f, 320.0f), gui::Point(12.0f, 400.0f)}) {
        strip->setPosition(at);
        EXPECT_EQ(d.connector->position.get(), gui::Point(at.x + 351.0f, at.y - 3.0f));
    }
    // A resize of some other control moves nothing.
    const gui::Point kept = d.connector->position.get();
    e.controller->setSize(e.controller->width.get() - 1.0f, e.controller->height.get());
    EXPECT_EQ(d.connector->position.get(), kept);
}

TEST(EditorSideChainFilter, FadeTakesTheConnectorAndGlowAlong) {
    SideChainEditorFixture f;
    SideChainDisplay& d = f.display;
    f.showBound(gui::Color(200, 100, 50, 255), std::log2(100.0f), std::log2(8000.0f));
    const auto follow = [&] {
        EXPECT_EQ(d.connector->opacity.value, d.opacity.value);
        EXPECT_EQ(d.floodLight->opacity.value, d.opacity.value);
    };
    follow();
    EXPECT_EQ(d.opacity.value, 255);

    d.shown.set(false);
    f.advance(100);
    EXPECT_GT(d.opacity.value, 0);
    EXPECT_LT(d.opacity.value, 255);
    follow();
    f.advance(400);
    EXPECT_EQ(d.opacity.value, 0);
    follow();
    // Hidden, nothing of it takes the pointer.
    const gui::Point handle(f.centreOf(d.low), d.top.get() + 9.0f);
    EXPECT_NE(f.window->rootControl()->childAt(handle), &d);

    d.shown.set(true);
    f.advance(500);
    EXPECT_EQ(d.opacity.value, 255);
    follow();
    // The glow never takes the pointer, even shown.
    EXPECT_FALSE(d.floodLight->hitsAt(gui::Point(d.floodLight->width.get() * 0.5f, 99.0f)));
}

TEST(EditorSideChainFilter, MovingTheDisplayMovesTheGlow) {
    SideChainEditorFixture f;
    SideChainDisplay& d = f.display;
    f.showBound(gui::Color(200, 100, 50, 255), std::log2(100.0f), std::log2(8000.0f));
    d.setTop(400.0f);
    EXPECT_FLOAT_EQ(d.floodLight->bounds.value.top, 300.0f);
    EXPECT_FLOAT_EQ(d.floodLight->bounds.value.bottom, 400.0f);
    // A wider window widens the display with the EQ display; the columns stay shared.
    f.window->rootControl()->setSize(1200.0f, 570.0f);
    EXPECT_FLOAT_EQ(d.width.get(), f.e().controller->width.get());
    EXPECT_NEAR(f.centreOf(d.low), f.column(std::log2(100.0f)), f.onColumn());
}

TEST(EditorSideChainFilter, PicturesAtScalesOneAndTwo) {
    SideChainEditorFixture f;
    SideChainDisplay& d = f.display;
    f.showBound(gui::Color(255, 196, 53, 255), std::log2(80.0f), std::log2(2500.0f));
    if (gui::Control* strip = f.e().bandSlots[TarnInterface::StripSlot]) {
        // The band strip, when the editor has one, shown with its connector.
        d.followStrip(strip);
        strip->opacity.assign(255);
    }
    const char* dir = std::getenv("MT_RENDER_DIR");
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        f.window->deviceBacking.setSystemScale(scale);
        gui::Bitmap& picture = f.paint();
        ASSERT_EQ(picture.pixelWidth(), int32_t(950.0f * scale));
        // The glow is rebuilt at the new scale and still shows above the range.
        EXPECT_EQ(d.floodLight->bitmap->pixelWidth(), int32_t(std::floor(d.floodLight->width.get() * scale + 0.7f)));
        EXPECT_EQ(f.glowAlone().readPixel(gui::Point(d.floodLight->width.get() * 0.5f, 99.0f)).alpha, 40);
        if (dir)
            writeSideChainPicture(picture,
                                  std::string(dir) + "/side_chain_filter_" + std::to_string(int(scale)) + "x.png");
    }
}
