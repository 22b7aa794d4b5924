// Points and rectangles of the toolkit. Rectangles hold edges, with right and
// bottom exclusive; float geometry is in logical units, int geometry in
// device pixels.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/property.h"

namespace gui {

template <typename T>
struct BasicPoint {
    T x{};
    T y{};

    constexpr BasicPoint() = default;
    constexpr BasicPoint(T px, T py) : x(px), y(py) {}

    friend constexpr BasicPoint operator+(BasicPoint a, BasicPoint b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr BasicPoint operator-(BasicPoint a, BasicPoint b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr bool operator==(BasicPoint a, BasicPoint b) { return a.x == b.x && a.y == b.y; }
};

template <typename T>
struct BasicRect {
    T left{};
    T top{};
    T right{};
    T bottom{};

    constexpr BasicRect() = default;
    constexpr BasicRect(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}

    constexpr T width() const { return right - left; }
    constexpr T height() const { return bottom - top; }
    // Written as positive tests so that a NaN edge makes the rectangle empty.
    constexpr bool isEmpty() const { return !(right - left > T(0) && bottom - top > T(0)); }
    constexpr BasicPoint<T> topLeft() const { return {left, top}; }

    constexpr BasicRect translated(T dx, T dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    constexpr BasicRect translated(BasicPoint<T> d) const { return translated(d.x, d.y); }

    // Left and top inclusive, right and bottom exclusive.
    constexpr bool contains(BasicPoint<T> p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }

    // Grows `a` to cover `b`; empty operands do not count.
    static void unite(BasicRect& a, const BasicRect& b) {
        if (b.isEmpty()) return;
        if (a.isEmpty()) {
            a = b;
            return;
        }
        if (b.left < a.left) a.left = b.left;
        if (b.top < a.top) a.top = b.top;
        if (b.right > a.right) a.right = b.right;
        if (b.bottom > a.bottom) a.bottom = b.bottom;
    }

    // Clips `a` to `b`. The result may be inverted (empty) and is kept as
    // computed; an empty `b` collapses `a` onto its own top-left corner.
    static void intersect(BasicRect& a, const BasicRect& b) {
        if (b.isEmpty()) {
            a.right = a.left;
            a.bottom = a.top;
            return;
        }
        if (b.left > a.left) a.left = b.left;
        if (b.top > a.top) a.top = b.top;
        if (b.right < a.right) a.right = b.right;
        if (b.bottom < a.bottom) a.bottom = b.bottom;
    }

    // Removes `cover` only when what remains is still one rectangle; a cover
    // that contains the rectangle empties it.
    void subtractCover(const BasicRect& cover) {
        if (cover.isEmpty()) return;
        BasicRect i = *this;
        intersect(i, cover);
        if (i.isEmpty()) return;
        if (i.top == top && i.bottom == bottom) {
            if (i.left == left)
                left = i.right;
            else if (i.right == right)
                right = i.left;
        } else if (i.left == left && i.right == right) {
            if (i.top == top)
                top = i.bottom;
            else if (i.bottom == bottom)
                bottom = i.top;
        }
    }

    friend constexpr bool operator==(const BasicRect& a, const BasicRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

using Point = BasicPoint<float>;
using Rect = BasicRect<float>;
using PixelRect = BasicRect<int32_t>;

// -1, 0 or 1.
constexpr int signOf(int v) { return (v > 0) - (v < 0); }

} // namespace gui

// Coordinates count as changed when one of them moves by more than 0.001;
// NaN never passes. When one passes, the whole value is stored.
template <>
struct PropertyChangeTest<gui::BasicPoint<float>> {
    static bool changed(const gui::BasicPoint<float>& s, const gui::BasicPoint<float>& c) {
        return std::fabs(c.x - s.x) > 0.001f || std::fabs(c.y - s.y) > 0.001f;
    }
};

template <>
struct PropertyChangeTest<gui::BasicRect<float>> {
    static bool changed(const gui::BasicRect<float>& s, const gui::BasicRect<float>& c) {
        return std::fabs(c.left - s.left) > 0.001f || std::fabs(c.top - s.top) > 0.001f ||
               std::fabs(c.right - s.right) > 0.001f || std::fabs(c.bottom - s.bottom) > 0.001f;
    }
};
