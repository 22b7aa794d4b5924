/*
 * Converts colours between bytes and HSL, and builds and samples gradients. hslToRgb rebuilds the
 * largest and smallest channel from lightness and saturation, then places the third by hue.
 * Gradients are filled through appendStop in call order; colorAt asks segmentIndex where a
 * position falls and blends the two stops around it. That search needs ascending positions, which
 * the callers must supply.
 */
#include "gui/color.h"

#include <algorithm>
#include <cmath>

#include "gui/pixels.h"

namespace gui {

HslColor rgbToHsl(Color c) {
    const float r = c.red, g = c.green, b = c.blue;
    const float mx = std::max(r, std::max(g, b));
    const float mn = std::min(r, std::min(g, b));
    HslColor out;
    out.lightness = (mx + mn) * 0.5f;
    out.alpha = c.alpha;
    const float d = mx - mn;
    // Black and greys keep hue and saturation 0; without a spread the hue formula below would
    // divide by zero.
    if (!(out.lightness > 0.0f) || !(d > 0.0f)) return out;
    float hue;
    if (r == mx) {
        hue = 60.0f * (g - b) / d;
        // Magenta (255, 0, 255) gives 60 * (0 - 255) / 255 = -60, which wraps to 300.
        if (hue < 0.0f) hue += 360.0f;
    } else if (g == mx) {
        hue = 120.0f + 60.0f * (b - r) / d;
    } else {
        hue = 240.0f + 60.0f * (r - g) / d;
    }
    out.hue = hue;
    // Light colours measure the spread against the room left below white: (255, 155, 155) has
    // lightness 205 and gets 255 / 100 * 100 = 255.
    out.saturation = 255.0f / (out.lightness > 127.5f ? 510.0f - mx - mn : mx + mn) * d;
    return out;
}

Color hslToRgb(const HslColor& hsl) {
    const float l = hsl.lightness, s = hsl.saturation;
    // v is the largest channel and m, its mirror about the lightness, the smallest: lightness 100
    // with saturation 51 gives 120 and 80.
    const float v = l > 127.5f ? l + s - l * s * 0.003921569f : (s + 255.0f) * l * 0.003921569f;
    // Nearest integer, halves away from zero.
    const int vi = int(std::round(v));
    const auto alphaByte = uint8_t(int(hsl.alpha));
    if (vi <= 0) return {0, 0, 0, alphaByte};
    const int m = int(std::round(2.0f * l - v));
    const float h = hsl.hue * 0.016666668f;
    const int sector = int(h);
    const float f = h - float(sector);
    const int delta = int(f * float(vi - m));
    int r, g, b;
    switch (sector) {
        case 0:
            r = vi, g = m + delta, b = m;
            break;
        case 1:
            r = vi - delta, g = vi, b = m;
            break;
        case 2:
            r = m, g = vi, b = m + delta;
            break;
        case 3:
            r = m, g = vi - delta, b = vi;
            break;
        case 4:
            r = m + delta, g = m, b = vi;
            break;
        default:
            r = vi, g = m, b = vi - delta;
            break;
    }
    // Each channel keeps its low byte.
    return {uint8_t(unsigned(r)), uint8_t(unsigned(g)), uint8_t(unsigned(b)), alphaByte};
}

namespace {
FloatColor toFloat(Color c) { return {float(c.red), float(c.green), float(c.blue), float(c.alpha)}; }
} // namespace

Gradient::Gradient(const IGradient& other, uint8_t alpha) {
    const int32_t n = other.stopCount();
    // A negative count would turn into a huge size once cast, so it is raised to 0.
    stops.reserve(std::size_t(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) {
        Color c = other.stopColor(i);
        c.alpha = uint8_t(mul255(alpha, c.alpha));
        appendStop(c, other.stopPosition(i));
    }
}

Gradient Gradient::Gradient3(Color c0, Color c1, float p1, Color c2) {
    Gradient g;
    g.appendStop(c0, 0.0f);
    g.appendStop(c1, p1);
    g.appendStop(c2, 1.0f);
    return g;
}

Gradient Gradient::Gradient4(Color c0, Color c1, float p1, Color c2, float p2, Color c3) {
    Gradient g;
    g.setFourStops(c0, c1, p1, c2, p2, c3);
    return g;
}

void Gradient::setFourStops(Color c0, Color c1, float p1, Color c2, float p2, Color c3) {
    clearStops();
    appendStop(c0, 0.0f);
    appendStop(c1, p1);
    appendStop(c2, p2);
    appendStop(c3, 1.0f);
}

void Gradient::setFiveStops(Color c0, Color c1, float p1, Color c2, float p2, Color c3, float p3, Color c4) {
    clearStops();
    appendStop(c0, 0.0f);
    appendStop(c1, p1);
    appendStop(c2, p2);
    appendStop(c3, p3);
    appendStop(c4, 1.0f);
}

FloatColor Gradient::colorAt(float x) const {
    const int32_t i = segmentIndex(x);
    if (i < 0) return {};
    const int32_t n = int32_t(stops.size());
    if (i == 0) return toFloat(stops.front().value);
    if (i >= n) return toFloat(stops.back().value);
    const Stop& a = stops[std::size_t(i - 1)];
    const Stop& b = stops[std::size_t(i)];
    // Here a.position <= x < b.position, so the divisor is positive even if stops share a
    // position. Between red 0 at 0 and red 200 at 1, x = 0.25 gives 50.
    const float t = (x - a.position) / (b.position - a.position);
    const FloatColor ca = toFloat(a.value), cb = toFloat(b.value);
    return {ca.red + t * (cb.red - ca.red), ca.green + t * (cb.green - ca.green), ca.blue + t * (cb.blue - ca.blue),
            ca.alpha + t * (cb.alpha - ca.alpha)};
}

bool Gradient::isOpaque() const {
    // all_of is true for an empty list, but a gradient without stops covers nothing.
    if (stops.empty()) return false;
    return std::all_of(stops.begin(), stops.end(), [](const Stop& s) { return s.value.alpha == 255; });
}

} // namespace gui
