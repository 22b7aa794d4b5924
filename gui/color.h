// Colours (unpremultiplied red, green, blue, alpha bytes), their HSL form and
// colour gradients. Written as a hexadecimal word a colour reads 0xAABBGGRR.
#pragma once

#include <cstdint>
#include <vector>

#include "base/property.h"

namespace gui {

struct Color {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;

    constexpr Color() = default;
    constexpr Color(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) : red(r), green(g), blue(b), alpha(a) {}

    static constexpr Color grey(uint8_t level, uint8_t alpha = 255) { return {level, level, level, alpha}; }
    // 0xAABBGGRR: red in the low byte.
    static constexpr Color fromWord(uint32_t w) {
        return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    }
    constexpr uint32_t word() const {
        return uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16 | uint32_t(alpha) << 24;
    }

    friend constexpr bool operator==(Color a, Color b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
    }
};
static_assert(sizeof(Color) == 4);

// Channels on the 0..255 scale of the bytes.
struct FloatColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;
};

// Hue in degrees [0, 360), saturation, lightness and alpha on 0..255.
struct HslColor {
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    float alpha = 0;
};

HslColor rgbToHsl(Color c);
Color hslToRgb(const HslColor& hsl);

// Read-only view of a gradient for fills and renderers.
class IGradient {
public:
    virtual ~IGradient() = default;
    // -1 without stops; 0 before the first stop; the stop count at or after
    // the last; else the index of the first stop whose position exceeds x.
    virtual int32_t segmentIndex(float x) const = 0;
    virtual FloatColor colorAt(float x) const = 0;
    virtual int32_t stopCount() const = 0;
    virtual Color stopColor(int32_t index) const = 0;
    virtual float stopPosition(int32_t index) const = 0;
    virtual bool isOpaque() const = 0;
};

// An ordered list of stops with a cursor that remembers the segment of the
// last search, so lookups along a scan line do not repeat the binary search.
// The cursor is only a cache: results never depend on it.
template <typename Value, typename Interpolated>
class SegmentInterpolator {
public:
    struct Stop {
        Value value;
        float position;
    };

    SegmentInterpolator() = default;
    SegmentInterpolator(const SegmentInterpolator& o) : stops(o.stops) { cursor = stops.size(); }
    SegmentInterpolator& operator=(const SegmentInterpolator& o) {
        if (this != &o) stops = o.stops;
        cursor = stops.size();
        return *this;
    }

    int32_t findSegment(float x) const {
        const std::size_t n = stops.size();
        if (cursor < n && cursor > 0 && x < stops[cursor].position && x >= stops[cursor - 1].position)
            return int32_t(cursor);
        std::size_t lo = 0, hi = n;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (stops[mid].position > x)
                hi = mid;
            else
                lo = mid + 1;
        }
        if (lo == n) return n == 0 ? -1 : int32_t(n);
        if (lo == 0) return 0;
        cursor = lo;
        return int32_t(lo);
    }

    void appendStop(const Value& v, float position) {
        stops.push_back({v, position});
        cursor = stops.size();
    }
    void clearStops() {
        stops.clear();
        cursor = 0;
    }
    void resetCursor() { cursor = stops.size(); }

    std::vector<Stop> stops;

protected:
    mutable std::size_t cursor = 0;
};

class Gradient : public IGradient, public SegmentInterpolator<Color, FloatColor> {
public:
    Gradient() = default;
    Gradient(const Gradient&) = default;
    Gradient& operator=(const Gradient&) = default;
    // Copies any gradient's stops, their alpha multiplied by `alpha`.
    Gradient(const IGradient& other, uint8_t alpha);

    static Gradient Gradient3(Color c0, Color c1, float p1, Color c2);
    static Gradient Gradient4(Color c0, Color c1, float p1, Color c2, float p2, Color c3);
    void setFourStops(Color c0, Color c1, float p1, Color c2, float p2, Color c3);
    void setFiveStops(Color c0, Color c1, float p1, Color c2, float p2, Color c3, float p3, Color c4);
    void appendEndStop(Color c) { appendStop(c, 1.0f); }

    int32_t segmentIndex(float x) const override { return findSegment(x); }
    FloatColor colorAt(float x) const override;
    int32_t stopCount() const override { return int32_t(stops.size()); }
    Color stopColor(int32_t index) const override { return stops[std::size_t(index)].value; }
    float stopPosition(int32_t index) const override { return stops[std::size_t(index)].position; }
    bool isOpaque() const override;
};

} // namespace gui

template <>
struct PropertyChangeTest<gui::Color> {
    static bool changed(gui::Color s, gui::Color c) { return !(s == c); }
};

// Different stop counts, or a stop whose position is less or greater, or
// whose colour differs.
template <>
struct PropertyChangeTest<gui::Gradient> {
    static bool changed(const gui::Gradient& s, const gui::Gradient& c) {
        if (s.stops.size() != c.stops.size()) return true;
        for (std::size_t i = 0; i < s.stops.size(); ++i) {
            if (c.stops[i].position < s.stops[i].position || c.stops[i].position > s.stops[i].position) return true;
            if (!(c.stops[i].value == s.stops[i].value)) return true;
        }
        return false;
    }
};
