// Bands created at a point, the spectrum grab and band solo.
#include <algorithm>
#include <cmath>

#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/eq_controller.h"
#include "framework/generic_plugin.h"

namespace {

// The Stereo Placement value: a band on both channels.
constexpr int32_t kStereo = 2;

} // namespace

int32_t EQController::createBandAt(gui::Point p, int32_t flags, int32_t resultCurve) {
    const int32_t b = freeBandFor(resultCurve);
    if (b < 0) return -1;
    UpdateLock lock(this);
    plugin->beginChange();
    bands[std::size_t(b)]->initBand(p, flags, kStereo, 1);
    plugin->endChange();
    if ((flags & 1) == 0) editFinished();
    return b;
}

float EQController::qFromNeighbourDistance(float, int32_t) { return 0.5f; }

BandSettings EQController::newBandSettingsAt(gui::Point p, int32_t flags, Curve* band, int32_t, int32_t) {
    BandSettings s;
    s.shape = autoShape(p, flags, band);
    s.frequency = frequencyForX(p.x);
    const float zero = gainToY(0.0f);
    const float perDb = zero - gainToY(1.0f);
    s.gain = perDb > 0.0f ? std::clamp((zero - p.y) / perDb, -30.0f, 30.0f) : 0.0f;
    s.q = qFromNeighbourDistance(p.x, -1);
    s.slope = 1.0f;
    return s;
}

int32_t EQController::autoShape(gui::Point, int32_t, Curve*) { return 7; }

float EQController::edgeZone(int32_t) { return 0.0f; }
