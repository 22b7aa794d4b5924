// EQ Sketch: one left-to-right stroke over the EQ display becomes a few
// bands. The engine keeps the stroke's points, decides where a band begins
// and which shape it gets (through its owner's new-band rules), creates it
// through the EQ display and refits the band being drawn on every move:
// cuts by slope and frequency, shelves by gain, corner and slope or Q, bells
// by gain, centre and Q, notches by frequency. It also drives the armed,
// dimming and start-hint fades and paints the dimmed display, the live
// curve that follows the result, the preview of the band a press would
// start, and the fading trail of the stroke.
//
// The engine is a member of EQSketchController, which forwards the mouse to
// it and paints it. Window thread only, under the root control's lock like
// the rest of the EQ display. A move allocates nothing beyond the point
// array's amortised growth, and painting allocates nothing per frame once
// the live curve's rows exist.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/aligned_buffer.h"
#include "eq-display/controller/eq_controller.h"
#include "gui/animation.h"
#include "gui/bitmap_resources.h"
#include "gui/color.h"
#include "gui/curve.h"
#include "gui/geometry.h"

class EQSketchController;
class IntervalTimer;

namespace gui {
class Canvas;
} // namespace gui

struct SketchPoint {
    float x = 0.0f;
    float y = 0.0f;
    // Milliseconds of the interface's clock when the point was added.
    uint32_t time = 0;
};

// The display's gain axis as the sketch reads it.
namespace sketch_geometry {
// Pixels per dB (ky) and per octave (kx).
float pixelsPerDb(const EQController& display);
float pixelsPerOctave(const EQController& display);
// The gain in dB of a row: the inverse of gainToY.
float gainAtRow(const EQController& display, float y);
// Round half away from zero.
float roundHalfAway(float v);
} // namespace sketch_geometry

// Rise per pixel from a to b (y grows downwards, so a positive slope rises
// to the right); +-infinity for a vertical step, 0 for no step at all.
float sketchSlope(gui::Point a, gui::Point b);

// Two points of a stroke and the slope between them.
struct SketchSegment {
    enum Kind : int32_t { Flat = 0, Steep = 1, Rising = 2, Falling = 3 };

    // Indices -1 when built from two points.
    static SketchSegment fromIndices(const std::vector<SketchPoint>& points, int32_t first, int32_t last);
    static SketchSegment fromPoints(gui::Point a, gui::Point b);

    int32_t startIndex = -1;
    gui::Point start;
    int32_t endIndex = -1;
    gui::Point end;
    float slope = 0.0f;
    float length = 0.0f;
    int32_t kind = Flat;
};

class EQSketchEngine {
public:
    enum Mode : int32_t { Off = 0, Armed = 1, Stroking = 2 };

    // The eased copy of the rows the sketch follows: the result curve during
    // a stroke, the pending band's response while armed.
    class LiveSketchCurve : public gui::Graph {
    public:
        explicit LiveSketchCurve(EQSketchEngine* engine);
        ~LiveSketchCurve() override;

        // Moves a quarter of the way towards the source rows per call; a
        // pending notch, a first call or a new length copies them.
        void follow(const float* source, int32_t count);
        // Invalid, rows freed.
        void reset();

        AlignedBuffer<float> rows;
        bool valid = false;
        EQSketchEngine* owner; // not owned
    };

    // A value that fades between 0 and 255.
    struct Fade {
        Fade();
        Fade(const Fade&) = delete;
        Fade& operator=(const Fade&) = delete;
        // Repaints `control` on every step.
        void bind(gui::Animator* animator, gui::Control* control);
        // Duration 0 switches at once, -1 takes the animation's 200 ms.
        void set(bool on, int32_t durationMs);

        gui::AnimatedBool<int32_t, int32_t> state;
        int32_t value = 0;
    };

    // The live curve's colours and the dim of the display.
    static constexpr uint32_t kDimColour = 0x171214u;
    static constexpr uint32_t kShadowColour = 0x7F6773u;
    static constexpr uint32_t kLineColour = 0x35C4FFu;
    static constexpr int32_t kArmedFadeMs = 200;
    static constexpr int32_t kOverlayFadeMs = 250;
    static constexpr int32_t kStartHintInMs = 800;
    static constexpr int32_t kStartHintOutMs = 200;
    // Trail dots: one every 10 px along the stroke, none older than 600 ms.
    static constexpr float kDotSpacing = 10.0f;
    static constexpr float kEpsilon = 1.1920929e-7f;

    // Neither is owned; `display` is the owner seen as the EQ display, whose
    // animator runs the fades and which they repaint.
    EQSketchEngine(EQSketchController* owner, EQController* display);
    EQSketchEngine(const EQSketchEngine&) = delete;
    EQSketchEngine& operator=(const EQSketchEngine&) = delete;
    ~EQSketchEngine();

    // ---- the stroke
    void addPoint(gui::Point p, uint32_t time);
    // A move while no band is being fitted.
    void startBand();
    // A move while a band is being fitted; band -1 is the last used one.
    void fitCurrentBand(int32_t flags, int32_t band);
    // Creates the pending band; flags as EQController::createBandAt's.
    void initNewBand(int32_t flags);
    void setMode(int32_t m);
    void updateHints();
    // The engine's clock, in the points' time base.
    uint32_t now() const;

    // ---- painting, after the EQ display has drawn
    void paintLiveCurve(gui::Canvas* canvas);
    void paintStroke(gui::Canvas* canvas);

    // ---- queries
    SketchSegment recentSegment(float distance) const;
    gui::Point strokeExtremum() const;
    bool shouldStartNewBand();

    // ---- internals of the stroke
    // Removes the bands right of a pointer that moved back.
    void updateCurveStates();
    void fitCutSlope(int32_t shape, float& frequency, float& slope);
    // A high shelf that cannot hold comes back as shape 0.
    void fitShelf(BandSettings& settings);
    // May turn the bell into a high shelf.
    void fitBell(BandSettings& settings, int32_t bandSlot);
    void writeSketchBandParameters(EQController::Curve* band, int32_t shape, float frequency, float gain, float q,
                                   float slope, int32_t flags);
    // The band being fitted is done; the next one starts at the last point.
    void endBand();
    // D: the length of the recent segment a band's start and fit look at.
    float segmentDistance() const;

    // ---- state
    EQSketchController* owner; // not owned
    BandSettings pendingSettings;
    int32_t bandStart = 0;
    std::vector<SketchPoint> points;
    float turnX = 0.0f;
    bool newBandPending = false;
    Fade armedFade;
    Fade overlayFade;
    Fade startHintFade;
    bool wentBack = false;
    int32_t mode = Off;
    LiveSketchCurve liveCurve;
    gui::Point pressPoint;
    bool bandActive = false;
    // The stroke's dot: the UI's shared "EQSketchGlow" image.
    gui::BitmapHolder dot;

private:
    // Alpha of one trail dot of this age; negative once it is too old to draw.
    static int32_t dotAlpha(uint32_t ageMs);
    // The live curve under `mask`, clipped to `clip`.
    void plotLiveCurve(gui::Canvas* canvas, const gui::Rect& clip, gui::Color colour, float thickness);
    void paintPreview(gui::Canvas* canvas, float v, int32_t t);
    void drawDot(gui::Canvas* canvas, gui::Point centre, int32_t alpha);
    bool pointerOverDisplay() const;
    bool inside(gui::Point p) const;

    EQController* display; // the owner as the EQ display; not owned
    std::unique_ptr<IntervalTimer> clock;
    // Reused every frame so painting allocates nothing.
    AlignedBuffer<float> previewRows;
    gui::Gradient mask;
    gui::Gradient dimGradient;
};
