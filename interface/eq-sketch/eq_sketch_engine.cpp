#include "interface/eq-sketch/eq_sketch_engine.h"

#include <cmath>

#include "base/interval_timer.h"
#include "dsp/filters/analog_prototype.h"
#include "gui/user_interface.h"

// ------------------------------------------------------------ segments

float sketchSlope(gui::Point a, gui::Point b) {
    const float dx = b.x - a.x;
    const float dy = a.y - b.y;
    if (std::fabs(dx) > EQSketchEngine::kEpsilon) return dy / dx;
    if (dy > EQSketchEngine::kEpsilon) return INFINITY;
    if (dy < -EQSketchEngine::kEpsilon) return -INFINITY;
    return 0.0f;
}

SketchSegment SketchSegment::fromPoints(gui::Point a, gui::Point b) {
    SketchSegment s;
    s.start = a;
    s.end = b;
    s.slope = sketchSlope(a, b);
    s.length = std::hypot(b.x - a.x, b.y - a.y);
    const float m = std::fabs(s.slope);
    if (m > 15.0f)
        s.kind = Steep;
    else if (m < 0.1f || std::isnan(s.slope))
        s.kind = Flat;
    else
        s.kind = s.slope > 0.0f ? Rising : Falling;
    return s;
}

SketchSegment SketchSegment::fromIndices(const std::vector<SketchPoint>& points, int32_t first, int32_t last) {
    const SketchPoint& a = points[std::size_t(first)];
    const SketchPoint& b = points[std::size_t(last)];
    SketchSegment s = fromPoints(gui::Point(a.x, a.y), gui::Point(b.x, b.y));
    s.startIndex = first;
    s.endIndex = last;
    return s;
}

// ------------------------------------------------------------ live curve

EQSketchEngine::LiveSketchCurve::LiveSketchCurve(EQSketchEngine* engine) : owner(engine) { samples = &rows; }

EQSketchEngine::LiveSketchCurve::~LiveSketchCurve() = default;

void EQSketchEngine::LiveSketchCurve::follow(const float* source, int32_t count) {
    const bool jump = owner->pendingSettings.shape == AnalogFilterPrototype::Notch;
    if (jump) valid = false;
    if (valid && rows.size == count) {
        for (int32_t i = 0; i < count; ++i) {
            const float d = source[i] - rows.data[i];
            rows.data[i] = std::fabs(d) <= kEpsilon ? source[i] : rows.data[i] + 0.25f * d;
        }
    } else {
        rows.resize(count);
        for (int32_t i = 0; i < count; ++i) rows.data[i] = source[i];
    }
    valid = true;
}

void EQSketchEngine::LiveSketchCurve::reset() {
    valid = false;
    rows.resize(0);
}

// ------------------------------------------------------------ fades

EQSketchEngine::Fade::Fade() {
    state.offValue = 0;
    state.onValue = 255;
    state.invalidate = 1;
    state.target = &value;
}

void EQSketchEngine::Fade::bind(gui::Animator* animator, gui::Control* control) {
    state.animator = animator;
    state.control = control;
}

void EQSketchEngine::Fade::set(bool on, int32_t durationMs) { state.set(on, durationMs); }

// ------------------------------------------------------------ engine

EQSketchEngine::EQSketchEngine(EQSketchController* o, EQController* display)
    : owner(o), liveCurve(this), clock(display->userInterface->createIntervalTimer()) {
    pendingSettings.shape = AnalogFilterPrototype::Bell;
    pendingSettings.frequency = 9.965784f;
    pendingSettings.q = 0.5f;
    pendingSettings.slope = 1.0f;
    armedFade.bind(display->animator, display);
    overlayFade.bind(display->animator, display);
    startHintFade.bind(display->animator, display);
}

EQSketchEngine::~EQSketchEngine() = default;

uint32_t EQSketchEngine::now() const { return uint32_t(clock->elapsed()); }
