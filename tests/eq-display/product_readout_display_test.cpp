// What the product's band read-out shows: the controls for each kind of band,
// the slope range per shape, the parts a double click edits, a width that
// does not shrink while one band is shown, the pointer-free shadow margin,
// the help texts, and the band-coloured background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/band_mappings.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/text_editor.h"
#include "product_readout_fixture.h"

namespace {

using Curve = EQController::Curve;
using ReadOut = TarnController::TarnParameterValueDisplay;
using readouttest::ReadoutFixture;

// Shape list positions.
constexpr float kReadoutBell = 0.0f;
// These are floats because setShape hands them straight to the shape parameter; the shape selector
// reports the same position as an integer, so low cut reads back as 2.
constexpr float kReadoutLowCut = 2.0f;
constexpr float kReadoutHighCut = 4.0f;
constexpr float kReadoutNotch = 5.0f;
constexpr float kReadoutBandPass = 6.0f;
constexpr float kReadoutAllPass = 9.0f;

// Checks three views of one band against each other: the parts' texts, the buttons laid over them
// and the parameters behind both. A low cut has no gain part, so Q closes up to part 1 and the
// slope takes part 2.
TEST(ProductReadoutDisplay, LowCutShowsFrequencyQAndSlope) {
    ReadoutFixture f;
    f.useBand(0, 80.0f, 0.0f);
    f.setShape(0, kReadoutLowCut);
    f.show(0);
    ReadOut& r = *f.readout;

    EXPECT_FALSE(r.valueButtons[ReadOut::GainButton]->visible.value);
    EXPECT_FALSE(r.noteButton->visible.value);
    EXPECT_TRUE(r.valueButtons[ReadOut::QButton]->visible.value);
    ASSERT_TRUE(r.slopeButton->visible.value);
    // A fatal check, because the texts are read by index up to parts[2] below.
    ASSERT_EQ(r.partCount.value, 3);
    const std::vector<std::string> parts = f.partTexts();
    const std::string slope = formatSlopeText(f.band(0).slope());
    EXPECT_EQ(parts[0], f.set(0).frequency.text(f.set(0).frequency.value()));
    // The Q button edits the band's own Q, so it shows it.
    EXPECT_EQ(parts[1], "Q: " + f.set(0).q.text(f.set(0).q.value()));
    EXPECT_EQ(parts[2], slope);
    // The same slope that the button's own scale gives for its value.
    SlopeButton& sb = *r.slopeButton;
    EXPECT_EQ(slope, formatSlopeText(sb.orderAt(sb.position(sb.value.value))));
    EXPECT_EQ(f.buttonText(r.valueButtons[ReadOut::FrequencyButton]), parts[0]);
    EXPECT_EQ(f.buttonText(r.valueButtons[ReadOut::QButton]), parts[1]);
    EXPECT_EQ(f.buttonText(r.slopeButton), slope);
    // The steepest setting of a cut is the brickwall.
    EXPECT_NE(formatSlopeText(r.slopeButton->orderAt(r.slopeButton->maximumPosition.value)).find("Brickwall"),
              std::string::npos);
    // Laid over its part, 18 px wider than the text.
    const gui::Point origin = r.partOrigin(2);
    EXPECT_FLOAT_EQ(r.slopeButton->bounds.value.left, origin.x);
    EXPECT_FLOAT_EQ(r.slopeButton->width.get(), r.partSize(2).x + 18.0f);

    // The controls are the band's: the slope button and the shape selector.
    EXPECT_EQ(r.slopeButton->parameterIndex.value, f.set(0).slope.index);
    EXPECT_EQ(r.shapeSelector->parameterIndex.value, f.set(0).shape.index);
    EXPECT_EQ(r.enableSwitch->parameterIndex.value, f.set(0).enabled.index);
    EXPECT_EQ(r.shapeSelector->value.value, int32_t(kReadoutLowCut));
}

// One read-out is reused for every shape, so the slope button has to take a new range each time
// the band is shown. A range left over from the previous case would fail: band pass comes after
// high cut and must end at 8, not 9.
TEST(ProductReadoutDisplay, SlopeRangeFollowsTheShape) {
    struct Case {
        float shape;
        float first, last; // slope in order units
    };
    // The two cuts end one order higher than the other shapes, at 9 instead of 8; the low end
    // differs too, from -1 up to 1 for the notch.
    const Case cases[] = {{kReadoutLowCut, -1.0f, 9.0f},
                          {kReadoutHighCut, -1.0f, 9.0f},
                          {kReadoutBandPass, -1.0f, 8.0f},
                          {kReadoutNotch, 1.0f, 8.0f},
                          {kReadoutAllPass, 0.0f, 8.0f}};
    ReadoutFixture f;
    f.useBand(0, 1000.0f, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        f.setShape(0, c.shape);
        f.show(0);
        SlopeButton& s = *f.readout->slopeButton;
        ASSERT_TRUE(s.visible.value);
        // The limits are stored as positions on the button's own scale, so they go through orderAt
        // before they can be compared with orders.
        EXPECT_NEAR(s.orderAt(s.minimumPosition.value), c.first, 1e-4f);
        EXPECT_NEAR(s.orderAt(s.maximumPosition.value), c.last, 1e-4f);
    }
    // A band with gain shows no slope button.
    f.setShape(0, kReadoutBell);
    f.show(0);
    EXPECT_FALSE(f.readout->slopeButton->visible.value);
    EXPECT_TRUE(f.readout->valueButtons[ReadOut::GainButton]->visible.value);
}

// Part numbers count the visible parts from the left, so the same button edits a different part
// depending on the band's shape and on whether the note is shown.
TEST(ProductReadoutDisplay, DoubleClickEditsTheButtonsPart) {
    ReadoutFixture f;
    f.useBand(0, 1000.0f, 4.0f);
    f.useBand(1, 60.0f, 0.0f);
    f.setShape(1, kReadoutLowCut);
    struct Case {
        int32_t band;
        bool note;
        int32_t button; // -1: the slope button
        int32_t part;
    };
    // With the note shown, it takes part 1 and everything after it moves up by one: band 0's Q
    // goes from 2 to 3, band 1's slope from 2 to 3. Band 1 is a low cut without gain, so its Q
    // sits at 1 where band 0 has its gain.
    const Case cases[] = {
        {0, false, ReadOut::FrequencyButton, 0},
        {0, false, ReadOut::GainButton, 1},
        {0, false, ReadOut::QButton, 2},
        {0, true, ReadOut::NoteButton, 1},
        {0, true, ReadOut::QButton, 3},
        {1, false, ReadOut::QButton, 1},
        {1, false, -1, 2},
        {1, true, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "band " << c.band << " note " << c.note << " button " << c.button);
        // Set before the band is shown, since show() lays out the parts and so fixes the numbering
        // this case expects.
        f.controller->noteFrequencyLabels.assign(c.note);
        f.show(c.band);
        EXPECT_EQ(f.readout->noteButton->visible.value, c.note);
        // The slope button is a separate member and not an entry of valueButtons, hence the -1;
        // the cast gives both branches a common pointer type.
        gui::Control* button =
            c.button < 0 ? static_cast<gui::Control*>(f.readout->slopeButton) : f.readout->valueButtons[c.button];
        ASSERT_TRUE(button->visible.value);
        f.doubleClick(ReadoutFixture::centreOf(button));
        EXPECT_EQ(f.readout->editedPart(), c.part);
        // The editor is closed before the next case, so that editedPart() there cannot report a
        // part left over from this one.
        if (gui::TextEditor* editor = f.readout->textEditor()) editor->endEditing();
        ASSERT_FALSE(f.readout->isEditing());
        // Moves the fake clock on, to keep the next case's clicks apart in time from these.
        f.advance(400);
    }
}

// The gain stays at -12.5 dB throughout, so the frequency text is what changes the width.
TEST(ProductReadoutDisplay, WidthHoldsWhileOneBandIsShown) {
    ReadoutFixture f;
    // "50.000 Hz" is one character longer than "12345 Hz".
    f.useBand(0, 50.0f, -12.5f);
    f.show(0);
    const float wide = f.readout->preferredWidth();
    EXPECT_GT(wide, 0.0f);
    // A shorter text during a drag keeps the width.
    f.set(0).frequency.setValue(std::log2(12345.0f), 0);
    // The texts are refreshed without going through show(), which would hide the read-out first
    // and so begin a new width.
    f.controller->parameterChanged(-1);
    f.readout->updateTexts(&f.band(0));
    EXPECT_FLOAT_EQ(f.readout->preferredWidth(), wide);
    // The next band shown starts over.
    f.show(0);
    // It is band 0 again, so the width starts over on hiding and showing, not on a change of band
    // index.
    EXPECT_LT(f.readout->preferredWidth(), wide);
}

TEST(ProductReadoutDisplay, ShadowMarginTakesNoPointer) {
    ReadoutFixture f;
    f.useBand(0, 1000.0f, 0.0f);
    f.show(0);
    // Read after show(), because laying out the texts may change the size the edges are measured
    // from.
    const float w = f.readout->width.get(), h = f.readout->height.get();
    struct Case {
        gui::Point p;
        int32_t alpha;
    };
    const Case cases[] = {{{9.9f, h / 2}, 0},        {{10.0f, h / 2}, 255},    {{w - 10.0f, h / 2}, 0},
                          {{w - 10.1f, h / 2}, 255}, {{w / 2, 9.9f}, 0},       {{w / 2, 10.0f}, 255},
                          {{w / 2, h - 10.0f}, 0},   {{w / 2, h - 10.1f}, 255}};
    for (const Case& c : cases) EXPECT_EQ(f.readout->alphaAt(c.p), c.alpha) << c.p.x << ", " << c.p.y;
}

// The texts are compared whole, including spaces and blank lines. The shape is left at its
// default, so the slope button must carry its text without a cut being chosen first.
TEST(ProductReadoutDisplay, HelpTexts) {
    ReadoutFixture f;
    f.useBand(0, 1000.0f, 0.0f);
    f.show(0);
    EXPECT_EQ(f.readout->deleteButton->hintText.value,
              "The Delete button removes the selected EQ bands.\n\nTip: If you have accidentally deleted some bands, "
              "you can easily restore them using the Undo button at the top of the plug-in interface.");
    EXPECT_EQ(f.readout->menuButton->hintText.value,
              "The drop-down button in the EQ parameter value display shows a menu with options to change various "
              "parameters for the selected EQ bands. It also lets you copy and paste bands, invert the gain, enable "
              "dynamics, delete or split the selected bands.");
    EXPECT_EQ(f.readout->soloButton->hintText.value,
              "The Solo button lets you audition the part of the spectrum that will be affected by the EQ band. In "
              "case of Low Cut or High Cut filters, this lets you listen to the part of audio which is being cut "
              "off.\n\nTip: While holding the solo button, drag up and down to change the gain of the solo signal.");
    EXPECT_EQ(f.readout->slopeButton->hintText.value,
              "The Slope button sets the steepness of the current filter, possibly ranging from 0 dB/octave to 96 "
              "dB/octave, and can be set to any fractional slope value in between. Low Cut and High Cut filters also "
              "offer a 'Brickwall' slope, which is extremely steep, while still minimizing phase distortion.\n\nBy "
              "default, the slope changes between fixed values, but if you hold the Ctrl modifier key while dragging "
              "or using the mouse wheel, you can set the slope to any fractional value.");
}

// Calls drawBackground directly on a recording canvas, so the draws examined are the background's
// own and not those of the child controls.
TEST(ProductReadoutDisplay, BackgroundTakesTheBandColourAndDimsWhenDisabled) {
    ReadoutFixture f;
    f.useBand(0, 1000.0f, 3.0f);
    f.band(0).colour.assign(gui::Color(53, 200, 29, 255));
    f.show(0);
    eqcontrollertest::RecordingCanvas recording(&f.window->deviceBacking);
    gui::Canvas canvas(&recording);
    // A clip larger than the 1000 by 500 window, so that no draw is cut off or skipped.
    canvas.clip.assign(gui::Rect(0, 0, 2000, 2000));
    // Finds the strip by its source bitmap and returns null when it was not drawn. The pointer
    // leads into recording.bitmaps, so it must not be used after recording.clear(); the disabled
    // case below therefore calls strip() again.
    auto strip = [&]() -> const eqcontrollertest::RecordingCanvas::BitmapDraw* {
        for (const auto& d : recording.bitmaps)
            if (d.source == f.readout->composed) return &d;
        return nullptr;
    };

    f.readout->drawBackground(&canvas);
    const auto* drawn = strip();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->alpha, 255);
    EXPECT_EQ(f.readout->cachedColour, gui::Color(53, 200, 29, 255));
    EXPECT_FLOAT_EQ(f.readout->cachedWidth, f.readout->width.get());
    // Shown above the handle: the strip lies along the bottom edge.
    EXPECT_FLOAT_EQ(drawn->destination.bottom, f.readout->height.get());
    // The white strip multiplied by the band colour.
    bool coloured = false;
    const gui::Bitmap* c = f.readout->composed;
    // Walks the pixels row by row and stops at the first match: with 400 pixels to a row, i = 805
    // is column 5 of row 2. White times the band colour gives that colour exactly (255 * 53 / 255
    // = 53), so no tolerance is needed.
    for (int32_t i = 0; i < c->pixelWidth() * c->pixelHeight() && !coloured; ++i) {
        const gui::Color p = c->readPixelAt(i % c->pixelWidth(), i / c->pixelWidth());
        coloured = p.alpha == 255 && p == gui::Color(53, 200, 29, 255);
    }
    EXPECT_TRUE(coloured);

    f.set(0).enabled.setValue(0.0f, 0);
    f.controller->parameterChanged(-1);
    // Without this, strip() would find the earlier draw at alpha 255 first.
    recording.clear();
    f.readout->drawBackground(&canvas);
    ASSERT_NE(strip(), nullptr);
    EXPECT_EQ(strip()->alpha, 128);

    // Nothing while no band is shown.
    f.controller->hideValueDisplay();
    // The background is drawn by hand here, so the list of shown bands is emptied as well as the
    // display hidden.
    f.readout->entries.clear();
    recording.clear();
    f.readout->drawBackground(&canvas);
    // Stricter than looking for the strip: no bitmap at all may be drawn.
    EXPECT_TRUE(recording.bitmaps.empty());
}

// Renders the whole window into a bitmap and samples single pixels, at one and at two device
// pixels per logical unit, to catch a tip that is placed or scaled wrongly at either.
TEST(ProductReadoutDisplay, PointerTipSitsOverTheHandleInTheBandsColour) {
    ReadoutFixture f;
    const gui::Color green(53, 200, 29, 255);
    f.useBand(0, 1000.0f, 4.5f);
    f.band(0).colour.assign(green);
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        f.window->deviceBacking.setSystemScale(scale);
        f.show(0);
        f.band(0).placeValueDisplay(f.readout);
        // Lets the fake clock run on so the read-out has settled before its bounds are read and
        // the picture is drawn.
        f.advance(300);
        // Fatal, because the sample points below assume a card above the handle with its tip along
        // the bottom edge.
        ASSERT_EQ(f.readout->pointerDirection.value, gui::Direction::BottomToTop);
        gui::Bitmap picture{&f.window->deviceBacking};
        picture.setLogicalSize(ReadoutFixture::kWidth, ReadoutFixture::kHeight);
        gui::Canvas* canvas = picture.canvas;
        canvas->origin.assign(gui::Point());
        canvas->opacity.assign(255);
        canvas->clip.assign(picture.logicalRect());
        picture.clear();
        f.window->root->drawTree(canvas);
        // Points are given in logical units and scaled to pixels: at scale 2, (310, 94) reads
        // pixel (620, 188).
        auto at = [&](gui::Point p) { return picture.readPixelAt(int32_t(p.x * scale), int32_t(p.y * scale)); };

        // The handle is in the controller's coordinates and needs its offset; the read-out is a
        // child of the window, so its bounds can be used as they are.
        const gui::Point handle = f.band(0).handle + f.controller->rootOffset();
        const gui::Rect box = f.readout->bounds.value;
        // The tip, just below the card, above the handle: the band's colour.
        const gui::Color tip = at(gui::Point(handle.x, box.bottom - 6.0f));
        EXPECT_EQ(tip.alpha, 255);
        EXPECT_NEAR(tip.red, green.red, 2);
        EXPECT_NEAR(tip.green, green.green, 2);
        EXPECT_NEAR(tip.blue, green.blue, 2);
        // Beside the tip, below the card's edge: no band colour.
        const gui::Color beside = at(gui::Point(handle.x + 20.0f, box.bottom - 5.0f));
        // The band colour has green 147 above red (200 - 53), so a difference under 40 rules it
        // out while still allowing a shadow or the display behind.
        EXPECT_LT(int32_t(beside.green) - int32_t(beside.red), 40);
        // Inside the card, away from the controls and texts: its dark fill.
        const gui::Color card = at(gui::Point(box.left + 16.0f, box.top + box.height() * 0.5f));
        EXPECT_EQ(card.alpha, 255);
        EXPECT_LT(std::max({card.red, card.green, card.blue}), 60);
    }
}

// Calls editEnded() directly with no text entry open, so the menu's closing can be put down to
// that call. The menu is first checked to be open, as otherwise the last check would pass without
// proving anything.
TEST(ProductReadoutDisplay, EndingATextEntryClosesTheSlopeMenu) {
    ReadoutFixture f;
    f.useBand(0, 80.0f, 0.0f);
    f.setShape(0, kReadoutLowCut);
    f.show(0);
    SlopeButton& s = *f.readout->slopeButton;
    f.click(ReadoutFixture::centreOf(&s));
    ASSERT_NE(s.selector(), nullptr);
    ASSERT_TRUE(s.selector()->isOpen());
    f.readout->editEnded();
    EXPECT_FALSE(s.selector()->isOpen());
}

} // namespace
