// The piano strip: keys on the frequency axis, the keyboard's colours and
// highlight, band markers, hover highlight timing, note-snapping marker
// drags, creation by double click, hand-over of key drags to the EQ display,
// and the strip's lifetime against the controller's.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "controller_fixture.h"
#include "eq-display/controls/eq_piano_display.h"
#include "framework/plugin_parameter.h"
#include "gui/bitmap.h"
#include "gui/text.h"
#include "gui/widgets/labels.h"
#include "piano_fixture.h"
#include "plugin-ui/parameter_value_display.h"

using eqcontrollertest::RecordingAdapter;
using eqcontrollertest::RecordingCanvas;
using pianotest::equalTempered;
using pianotest::PianoFixture;

namespace {

constexpr int32_t kNoNote = PianoDisplay::kNoNote;
constexpr float kSemitone = 5.0f;

// The column of a frequency on the fixture's axis (16 Hz at 0, 60 px per octave).
float columnOf(double hz) { return float((std::log2(hz) - 4.0) * 60.0); }

// Takes a logical point, so the same coordinates still work after the scale changes. Colours
// compare as words with alpha in the top byte.
uint32_t pixelAt(gui::Bitmap& b, float x, float y) { return b.readPixel(gui::Point(x, y)).word(); }

} // namespace

// Checks the layout in both directions, from note to rectangle and from column back to note. Key
// shapes are not centred on their notes' columns. A4, for example, starts 5/7 of 60 = 42.9 px into
// its octave and ends at 50.9, while its own frequency lies at 47.5.
TEST(PianoKeys, KeysLieUnderTheirNotesFrequencies) {
    PianoFixture f;
    EQPianoDisplay& p = *f.piano;
    EXPECT_FLOAT_EQ(p.octaveWidth, 60.0f);
    const float c4 = columnOf(equalTempered(60));
    struct Case {
        int32_t note;
        float left;
        float width;
        float bottom;
    };
    // White keys trunc(60 / 7) wide from k / 7 of the octave, black keys one
    // semitone wide from c / 12; the octave starts half a semitone before C.
    const Case cases[] = {
        {60, c4 - 2.5f, 8.0f, 30.0f},
        {64, c4 + 2.0f * 60.0f / 7.0f - 2.5f, 8.0f, 30.0f},
        {69, c4 + 5.0f * 60.0f / 7.0f - 2.5f, 8.0f, 30.0f},
        {70, c4 + 10.0f * 5.0f - 2.5f, 5.0f, 18.0f},
        {61, c4 + 5.0f - 2.5f, 5.0f, 18.0f},
        {72, c4 + 60.0f - 2.5f, 8.0f, 30.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "note " << k.note);
        const gui::Rect r = p.keyRect(k.note);
        EXPECT_NEAR(r.left, k.left, 1e-3f);
        EXPECT_FLOAT_EQ(r.width(), k.width);
        EXPECT_FLOAT_EQ(r.top, 0.0f);
        EXPECT_FLOAT_EQ(r.bottom, k.bottom);
    }
    // Every note of the range: its own frequency's column is on its key and
    // maps back to it.
    for (int32_t note = 21; note <= 108; ++note) {
        SCOPED_TRACE(testing::Message() << "note " << note);
        // Row 1 crosses black and white keys alike, so a column that strayed under a neighbouring
        // black key would give the wrong note.
        const float x = columnOf(equalTempered(note));
        EXPECT_TRUE(p.keyRect(note).contains(gui::Point(x, 1.0f)));
        EXPECT_EQ(p.noteAtColumn(x), note);
    }
    // Neither value has a usable logarithm: zero gives minus infinity and NaN stays NaN. Both have
    // to be caught before they are turned into a note number.
    EXPECT_EQ(PianoDisplay::noteForHz(0.0), kNoNote);
    EXPECT_EQ(PianoDisplay::noteForHz(std::nan("")), kNoNote);
}

TEST(PianoKeys, KeyboardColoursRangeAndHighlight) {
    PianoFixture f;
    EQPianoDisplay& p = *f.piano;
    const uint32_t outBlack = 0xff6a0000u, white = 0xffffffffu, grey = 0xff999999u, black = 0xff000000u;
    // A colour of its own, since an out-of-range black key could otherwise not be told from one
    // inside the range.
    p.outOfRangeBlackKeyColor.assign(gui::Color::fromWord(outBlack));
    p.highlightColor.assign(gui::Color::fromWord(0xff00ff00u));
    gui::Bitmap image(&f.window->deviceBacking);
    pianotest::paintAlone(p, image);

    // The caller picks the row: y 25 lies below the black keys, which end at 18, and y 5 crosses
    // them.
    const auto centre = [&](int32_t note, float y) { return pixelAt(image, f.keyCentre(note).x, y); };
    struct Case {
        int32_t note;
        float y;
        uint32_t colour;
    };
    // The range runs from 21 to 108. Notes 20 and 109 are the black keys just outside it, 19 and
    // 110 the nearest white ones. E (64) is white even at y 5, because D# ends 20 px into the
    // octave and the middle of E is at about 21.
    const Case cases[] = {
        {21, 25.0f, white},    {22, 5.0f, black},  {20, 5.0f, outBlack}, {108, 25.0f, white},
        {109, 5.0f, outBlack}, {110, 25.0f, grey}, {19, 25.0f, grey},    {64, 5.0f, white},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "note " << k.note << " at y " << k.y);
        EXPECT_EQ(centre(k.note, k.y), k.colour);
    }
    // E to F: the separator runs from the top; C's runs only below C#.
    const float eRight = f.window->deviceBacking.snap(p.keyRect(64).right);
    EXPECT_EQ(pixelAt(image, eRight, 2.0f), black);
    const float cRight = f.window->deviceBacking.snap(p.keyRect(60).right);
    // C ends 8 px into the octave, beneath C#, which covers 5 to 10. The separator can therefore
    // be seen only below y 18.
    EXPECT_EQ(pixelAt(image, cRight, 25.0f), black);

    p.highlightedNote.assign(69);
    pianotest::paintAlone(p, image);
    const uint32_t green = 0xff00ff00u;
    EXPECT_EQ(centre(69, 25.0f), green);
    EXPECT_EQ(centre(69, 5.0f), green);
    // G# covers 40 to 45 px of the octave and A begins at 42.9, so the highlight of A must leave
    // out the part beneath the black key.
    EXPECT_EQ(centre(68, 5.0f), black) << "a neighbouring black key stays";
    EXPECT_EQ(pixelAt(image, f.window->deviceBacking.snap(p.keyRect(69).right), 25.0f), black) << "separator";

    p.highlightedNote.assign(70);
    pianotest::paintAlone(p, image);
    const gui::Rect sharp = p.keyRect(70);
    EXPECT_EQ(centre(70, 5.0f), green);
    EXPECT_EQ(pixelAt(image, sharp.left, 5.0f), black) << "one device pixel kept at the left";
    // The key is 18 px high, so row 17 keeps the border and row 16 is the last highlighted one.
    EXPECT_EQ(pixelAt(image, sharp.left + 2.0f, sharp.bottom - 1.0f), black) << "and at the bottom";
    EXPECT_EQ(pixelAt(image, sharp.left + 2.0f, sharp.bottom - 2.0f), green);
}

TEST(PianoKeys, OnlyGeometryColourAndScaleChangesRenderTheBitmaps) {
    PianoFixture f;
    EQPianoDisplay& p = *f.piano;
    gui::Bitmap image(&f.window->deviceBacking);
    // A first highlighted paint comes before the counts are taken, so bitmaps made on first use
    // are not mistaken for repeated renders.
    p.highlightedNote.assign(60);
    pianotest::paintAlone(p, image);
    const int32_t keyboard = p.keyboardRenders, mask = p.maskRenders, highlight = p.highlightRenders;
    for (int32_t note = 61; note < 72; ++note) {
        p.highlightedNote.assign(note);
        pianotest::paintAlone(p, image);
    }
    // Moving the highlight over eleven further notes, black and white, reuses the bitmaps already
    // there.
    EXPECT_EQ(p.keyboardRenders, keyboard);
    EXPECT_EQ(p.maskRenders, mask);
    EXPECT_EQ(p.highlightRenders, highlight);

    // The range and its colours show at once, without a resize.
    const float a0 = f.keyCentre(21).x;
    EXPECT_EQ(pixelAt(image, a0, 25.0f), 0xffffffffu);
    // Raising the lower limit from 21 to 24 puts the key at this column out of range, so the same
    // pixel turns from white to grey.
    p.lowestNote.assign(24);
    pianotest::paintAlone(p, image);
    EXPECT_EQ(pixelAt(image, a0, 25.0f), 0xff999999u);
    p.outOfRangeColor.assign(gui::Color::fromWord(0xff303030u));
    pianotest::paintAlone(p, image);
    EXPECT_EQ(pixelAt(image, a0, 25.0f), 0xff303030u);
    const float sharp = f.keyCentre(22).x;
    p.outOfRangeBlackKeyColor.assign(gui::Color::fromWord(0xff0000ffu));
    pianotest::paintAlone(p, image);
    EXPECT_EQ(pixelAt(image, sharp, 5.0f), 0xff0000ffu);
    // One render for each of the three changes: the lowest note, the colour outside the range and
    // its black key colour.
    EXPECT_EQ(p.keyboardRenders, keyboard + 3);

    p.highlightColor.assign(gui::Color::fromWord(0xff00ff00u));
    pianotest::paintAlone(p, image);
    // The second paint shows that a new colour costs one render, not one per paint.
    pianotest::paintAlone(p, image);
    EXPECT_EQ(p.highlightRenders, highlight + 1);

    f.window->deviceBacking.setSystemScale(2.0f);
    // Read before the next paint: a change of scale renders the keyboard and the mask at once
    // instead of waiting to be drawn.
    EXPECT_EQ(p.keyboardRenders, keyboard + 4);
    EXPECT_EQ(p.maskRenders, mask + 1);
    pianotest::paintAlone(p, image);
    EXPECT_EQ(image.pixelWidth(), 2 * 601);
    EXPECT_EQ(pixelAt(image, a0, 25.0f), 0xff303030u);
}

TEST(PianoMarkers, EachUsedBandHasAMarkerOnItsNearestKey) {
    struct Case {
        double hz;
        int32_t note;
        float centreY; // 30 - 10 on white keys, 0.6 x 30 on black keys
    };
    // The border between notes 69 and 70 is 440 x 2^(1/24), about 452.9 Hz, so 452 stays on A and
    // 454 goes to A#. 100 Hz works out at 43.35 and rounds to 43.
    const Case cases[] = {{440.0, 69, 20.0f}, {452.0, 69, 20.0f}, {454.0, 70, 18.0f}, {100.0, 43, 20.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.hz << " Hz");
        PianoFixture f;
        f.useBandAt(3, k.hz);
        const gui::Rect key = f.piano->keyRect(k.note);
        const float cx = (key.left + key.right) * 0.5f;
        const gui::Rect r = f.piano->markerRect(&f.band(3));
        EXPECT_FLOAT_EQ(r.left, cx - 6.0f);
        EXPECT_FLOAT_EQ(r.top, k.centreY - 6.0f);
        EXPECT_FLOAT_EQ(r.width(), 12.0f);
        EXPECT_FLOAT_EQ(r.height(), 12.0f);
        EXPECT_TRUE(f.piano->markerRect(&f.band(4)).isEmpty()) << "unused";

        // Drawn at that rectangle with the idle alpha.
        RecordingCanvas recorder(&f.window->deviceBacking);
        gui::Canvas canvas(&recorder);
        // Painting directly bypasses the frame, so the clip and the opacity are set by hand.
        canvas.clip.assign(f.piano->local());
        canvas.opacity.assign(255);
        f.piano->paint(&canvas);
        ASSERT_FALSE(recorder.bitmaps.empty());
        // Markers are drawn after the keyboard, so with one used band the last bitmap is its
        // marker.
        const RecordingCanvas::BitmapDraw& marker = recorder.bitmaps.back();
        // Marker images are indexed by band number, not by the order in which bands came into use.
        EXPECT_EQ(marker.source, static_cast<gui::IBitmap*>(f.piano->markers[3]));
        EXPECT_FLOAT_EQ(marker.destination.left, r.left);
        EXPECT_FLOAT_EQ(marker.destination.top, r.top);
        EXPECT_EQ(marker.alpha, EQPianoDisplay::kIdleMarkerAlpha);
    }
}

TEST(PianoHover, KeyHighlightWaitsOnceThenFollowsAndClearsOnExit) {
    PianoFixture f;
    EQPianoDisplay& p = *f.piano;
    p.highlightOnHover = true;
    f.move(PianoFixture::onStrip(f.keyCentre(60).x, 25.0f));
    f.advance(140);
    EXPECT_EQ(p.highlightedNote.value, kNoNote);
    // This brings the wait to 156 ms, so the delay ends somewhere after 140 ms and no later than
    // this tick.
    f.advance(16);
    EXPECT_EQ(p.highlightedNote.value, 60);
    gui::Label& label = *p.noteLabel;
    EXPECT_EQ(label.text(0)->text.value, "C4");
    EXPECT_FLOAT_EQ(label.bounds.value.left, p.keyRect(60).right - 2.0f);
    EXPECT_FLOAT_EQ(label.bounds.value.top, 4.0f) << "max((30 - 60) / 2, 4)";
    // 320 ms of frames, enough for the label to fade in completely.
    for (int32_t i = 0; i < 20; ++i) f.advance(16);
    EXPECT_EQ(label.opacity.value, 255);

    f.move(PianoFixture::onStrip(f.keyCentre(62).x, 25.0f));
    // No time passes between the move and this check: once a highlight is showing, the delay does
    // not apply again.
    EXPECT_EQ(p.highlightedNote.value, 62) << "the next key at once";
    // Over the EQ display, the key under the pointer's column.
    f.move(gui::Point(f.keyCentre(69).x, 120.0f));
    EXPECT_EQ(p.highlightedNote.value, 69);
    EXPECT_EQ(label.text(0)->text.value, "A4");

    f.move(gui::Point(300.0f, 320.0f));
    EXPECT_EQ(p.highlightedNote.value, kNoNote);
    for (int32_t i = 0; i < 20; ++i) f.advance(16);
    EXPECT_EQ(label.opacity.value, 0);

    // Off by default, and outside the note range nothing is highlighted.
    p.highlightOnHover = false;
    f.move(PianoFixture::onStrip(f.keyCentre(60).x, 25.0f));
    f.advance(300);
    EXPECT_EQ(p.highlightedNote.value, kNoNote);
    p.highlightOnHover = true;
    // Note 110 lies above the upper limit of 108, so waiting past the delay must not highlight it.
    f.move(PianoFixture::onStrip(f.keyCentre(110).x, 25.0f));
    f.advance(300);
    EXPECT_EQ(p.highlightedNote.value, kNoNote);
}

// The total distance from the press is rounded to semitones of 5 px and applied to both bands. For
// example, 8 px is 1.6 semitones and moves them 2 notes; -12 px is -2.4 and moves them -2.
TEST(PianoDrag, MarkerDragSnapsEverySelectedBandToNotes) {
    struct Case {
        float dx;
        int32_t notes; // how far both bands move
    };
    // Past half a semitone (2.5 px) the bands go to the neighbouring note.
    const Case cases[] = {{2.0f, 0}, {3.0f, 1}, {-3.0f, -1}, {8.0f, 2}, {-12.0f, -2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "dx " << k.dx);
        PianoFixture f;
        f.useBandAt(0, 440.0);
        // 300 Hz works out at note 62.37.
        f.useBandAt(1, 300.0); // nearest note 62, snapped when the drag begins
        EQController& c = *f.controller;
        c.currentBand.assign(1);
        f.band(0).selected.assign(true);
        f.host.gestures.clear();
        const int32_t undo = f.undoSteps();

        const gui::Rect r = f.piano->markerRect(&f.band(0));
        const gui::Point at = PianoFixture::onStrip((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f);
        f.move(at);
        ParameterValueDisplay& readout = *f.frame->parameterValueDisplay();
        EXPECT_EQ(readout.text(1)->text.value, f.set(0).frequency.text(f.set(0).frequency.value()));
        EXPECT_EQ(readout.text(2)->text.value, "A4 +00");

        f.press(at);
        // The drag comes in two halves to show that rounding uses the whole distance. With dx 3,
        // each half is 1.5 px and would round to no note, yet together they move the bands by one.
        f.move(gui::Point(at.x + k.dx * 0.5f, at.y));
        f.move(gui::Point(at.x + k.dx, at.y + 3.0f));
        f.release(gui::Point(at.x + k.dx, at.y + 3.0f));
        f.pumpHeartbeat();

        EXPECT_EQ(c.currentBand.value, 0);
        // The tolerance is relative because the frequency is stored as a float logarithm, which
        // does not convert back to exactly the same Hz.
        EXPECT_NEAR(f.bandHz(0), equalTempered(69 + k.notes), equalTempered(69 + k.notes) * 2e-6);
        EXPECT_NEAR(f.bandHz(1), equalTempered(62 + k.notes), equalTempered(62 + k.notes) * 2e-6);
        // The controller keeps its own copy of each parameter value, and it has to follow the drag
        // too.
        EXPECT_NEAR(c.bands[0]->copies[EQController::Curve::FrequencySlot], f.set(0).frequency.value(), 1e-6f);
        EXPECT_TRUE(f.host.balanced());
        for (int32_t b : {0, 1}) {
            const std::vector<RecordingAdapter::Gesture> g = f.host.of(f.set(b).frequency.index);
            ASSERT_FALSE(g.empty());
            EXPECT_EQ(g.front().kind, RecordingAdapter::Begin);
            EXPECT_EQ(g.back().kind, RecordingAdapter::End);
        }
        // Two in total, one per band: the separate moves all belong to a single gesture.
        EXPECT_EQ(f.host.count(RecordingAdapter::Begin), 2);
        // This holds even for the case that moves 0 notes, since band 1 still goes from 300 Hz to
        // note 62 when the drag begins.
        EXPECT_EQ(f.undoSteps(), undo + 1);
        if (k.notes == 1) { EXPECT_EQ(readout.text(2)->text.value, "A#4 +00"); }
    }
}

// 440 Hz is exactly note 69, so the snap at the start of a drag has nothing to change. A click
// must then leave no value sent and no undo step.
TEST(PianoDrag, ClickOnAMarkerOfABandOnItsNoteRecordsNothing) {
    PianoFixture f;
    f.useBandAt(0, 440.0);
    const int32_t undo = f.undoSteps();
    f.host.gestures.clear();
    const gui::Rect r = f.piano->markerRect(&f.band(0));
    const gui::Point at = PianoFixture::onStrip(r.left + 6.0f, r.top + 6.0f);
    f.move(at);
    f.click(at);
    f.pumpHeartbeat();
    EXPECT_EQ(f.undoSteps(), undo);
    EXPECT_EQ(f.host.count(RecordingAdapter::Set), 0);
    EXPECT_TRUE(f.host.balanced());
}

TEST(PianoDrag, DoubleClickOnAKeyCreatesABandOnItsNote) {
    PianoFixture f;
    const int32_t undo = f.undoSteps();
    // Off the key's centre: the band still goes to the key's exact note.
    f.doubleClick(PianoFixture::onStrip(f.keyCentre(64).x + 1.5f, 25.0f));
    f.pumpHeartbeat();
    EQController& c = *f.controller;
    ASSERT_EQ(c.usedBandCount(), 1);
    const int32_t b = c.currentBand.value;
    // Guards the lookup in the band list below, since -1 stands for no current band.
    ASSERT_GE(b, 0);
    EXPECT_NEAR(f.bandHz(b), equalTempered(64), equalTempered(64) * 2e-6);
    EXPECT_EQ(f.set(b).gain.value(), 0.0f);
    EXPECT_EQ(f.undoSteps(), undo + 1);
    // The pointer now rests on the new band's marker, which counts as hovered without a further
    // move.
    EXPECT_EQ(f.piano->hoveredBand, c.bands[std::size_t(b)]);
    EXPECT_TRUE(f.host.balanced());
}

TEST(PianoDrag, APressOnTheKeysThatMovesGoesOnAsADragOnTheEqDisplay) {
    PianoFixture f;
    EQController& c = *f.controller;
    const gui::Point at = PianoFixture::onStrip(200.0f, 25.0f);
    f.press(at);
    // A move of 3 px each way is still too short to hand the press over, so the display has not
    // captured anything yet.
    f.move(gui::Point(at.x + 3.0f, at.y - 3.0f));
    EXPECT_EQ(c.capture(), 0);
    EXPECT_EQ(c.dragMode(), FrequencySpectrumDisplay::DragNone);
    // Pressed where the strip lies over the display's frequency scale, the
    // press goes on as the scale's own drag there.
    const gui::Point to(at.x + 10.0f, at.y - 40.0f);
    f.move(to);
    EXPECT_NE(c.capture(), 0);
    EXPECT_NE(c.dragMode(), FrequencySpectrumDisplay::DragNone);
    // The display goes on from where the pointer is now, not from where the key was pressed.
    EXPECT_EQ(c.lastPointerPoint().x, to.x);
    EXPECT_EQ(c.lastPointerPoint().y, to.y);
    f.release(to);
    // The whole gesture stays a drag and does not turn into a click that creates a band.
    EXPECT_EQ(c.usedBandCount(), 0);
    EXPECT_EQ(f.piano->dragMode, EQPianoDisplay::Idle);
}

TEST(PianoLifetime, TheStripOrTheControllerMayGoFirst) {
    {
        PianoFixture f;
        f.useBandAt(0, 440.0);
        f.piano->highlightOnHover = true;
        const gui::Rect r = f.piano->markerRect(&f.band(0));
        f.move(PianoFixture::onStrip(r.left + 6.0f, r.top + 6.0f));
        ParameterValueDisplay& readout = *f.frame->parameterValueDisplay();
        // Hovering a marker makes the strip the readout's listener, a pointer that would dangle if
        // the strip did not withdraw it when deleted.
        ASSERT_EQ(readout.listener, static_cast<ParameterValueDisplay::Listener*>(f.piano));
        delete f.piano;
        EXPECT_NE(readout.listener, static_cast<ParameterValueDisplay::Listener*>(f.piano));
        // The controller's events no longer reach the strip.
        f.move(gui::Point(200.0f, 100.0f));
        f.move(gui::Point(300.0f, 320.0f));
        // Runs past the hover delay, so that a timer left behind by the deleted strip would fire
        // here.
        f.advance(300);
    }
    {
        PianoFixture f;
        f.useBandAt(0, 440.0);
        EQPianoDisplay* piano = f.piano;
        delete f.controller;
        // The strip keeps a plain pointer to the controller, which must be cleared when the
        // controller goes, because painting and mouse handling go on afterwards.
        EXPECT_EQ(piano->controller, nullptr);
        gui::Bitmap image(&f.window->deviceBacking);
        pianotest::paintAlone(*piano, image);
        piano->mouseMoved(gui::Point(100.0f, 10.0f), 0);
        // A double click would normally create a band, which needs the controller, so this is the
        // press most likely to reach for it.
        piano->mouseDown(0, gui::Point(100.0f, 10.0f), gui::ModDoubleClick);
        piano->mouseUp(0, gui::Point(100.0f, 10.0f), 0);
        // Deleted after the controller, so the strip's destructor also has to manage without one.
        delete piano;
    }
}

TEST(PianoMarkers, WithoutAHandleImageMarkersDrawAndHitNothing) {
    PianoFixture f;
    f.useBandAt(0, 440.0);
    // Measured while the marker still has a size; afterwards the rectangle is empty and could not
    // say where to press.
    const gui::Rect before = f.piano->markerRect(&f.band(0));
    const gui::Point at = PianoFixture::onStrip(before.left + 6.0f, before.top + 6.0f);
    f.controller->images[EQController::HandleImage].bitmap->setLogicalSize(0.0f, 0.0f);
    // The markers are made from the handle image, so they are rendered again after its size has
    // been set to zero.
    f.piano->renderMarkers();
    EXPECT_TRUE(f.piano->markerRect(&f.band(0)).isEmpty());
    RecordingCanvas recorder(&f.window->deviceBacking);
    gui::Canvas canvas(&recorder);
    canvas.clip.assign(f.piano->local());
    canvas.opacity.assign(255);
    f.piano->paint(&canvas);
    EXPECT_EQ(recorder.bitmaps.size(), 1u) << "the keyboard only";
    f.host.gestures.clear();
    f.move(at);
    EXPECT_EQ(f.piano->hoveredBand, nullptr);
    // A press where the marker used to be must fall through to the key and start no gesture on the
    // band.
    f.press(at);
    f.release(at);
    EXPECT_TRUE(f.host.gestures.empty());
}
