/*
 * Evaluates curves at a given x. A graph blends the two samples around x, while a cubic needs just
 * its four coefficients. cubicSegmentControls derives those from four neighbouring points, after
 * which valueAt takes x directly.
 */
#include "gui/curve.h"

#include <algorithm>
#include <cmath>

namespace gui {

float Graph::valueAt(float x) const {
    const int32_t count = samples ? samples->size : 0;
    if (count < 1) return 0.0f;
    const double fl = std::isnan(x) ? 0.0 : std::floor(double(x));
    // Far outside the samples every index clamps anyway.
    const int64_t fx = int64_t(std::clamp(fl, -4.0e9, 4.0e9));
    const int64_t i = std::clamp<int64_t>(int64_t(offset) + fx, 0, count - 1);
    // On the last sample j equals i, so the read stays inside the buffer.
    const int64_t j = std::min<int64_t>(i + 1, count - 1);
    const float w = x - float(fx);
    return (1.0f - w) * samples->data[i] + w * samples->data[j];
}

float Cubic::valueAt(float x) const {
    const float s = x * x;
    const double xd = x, sd = s;
    return float(((sd * c3 + c1) * xd + sd * c2) + c0);
}

void cubicSegmentControls(Cubic& cubic, Point p0, Point p1, Point p2, Point p3) {
    const double x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y;
    double g = y1, h = y2;
    if (x2 > x1) {
        const double dy = y2 - y1, dx = x2 - x1;
        // The inner control value leaves y1 only if the curve keeps rising or falling through p1;
        // otherwise the tangent stays flat, preventing overshoot. Equal signs also keep dy + r
        // from being zero.
        if ((y0 < y1 && y1 < y2) || (y0 > y1 && y1 > y2)) {
            const double r = dx / std::max(x1 - x0, 1.0) * (y1 - y0);
            g = y1 + (2.0 / 3.0) * dy * r / (dy + r);
        }
        if ((y1 < y2 && y2 < y3) || (y1 > y2 && y2 > y3)) {
            const double s = dx / std::max(x3 - x2, 1.0) * (y3 - y2);
            h = y2 - (2.0 / 3.0) * s * dy / (s + dy);
        }
    }
    const double a3 = 3 * g - y1 - 3 * h + y2;
    const double a2 = 3 * y1 - 6 * g + 3 * h;
    const double a1 = 3 * g - 3 * y1;
    const double a0 = y1;
    // Substitutes t = l * x + m: with x1 = 10 and x2 = 14, x = 12 gives t = 0.5.
    const double l = 1.0 / std::max(x2 - x1, 1.0);
    const double m = -x1 * l;
    cubic.c3 = a3 * l * l * l;
    cubic.c2 = l * l * (3 * a3 * m + a2);
    cubic.c1 = l * (3 * a3 * m * m + 2 * a2 * m + a1);
    cubic.c0 = a3 * m * m * m + a2 * m * m + a1 * m + a0;
}

} // namespace gui
