// Functions y = f(x) that the renderers plot: sampled graphs and cubics.
#pragma once

#include <cstdint>

#include "base/aligned_buffer.h"
#include "gui/geometry.h"

namespace gui {

class ICurve {
public:
    virtual ~ICurve() = default;
    virtual float valueAt(float x) const = 0;
    // Tells the plotter how to accumulate the curve.
    virtual bool isComplex() const = 0;
};

// Samples at integer x, linearly interpolated and clamped to the buffer.
class Graph : public ICurve {
public:
    Graph() = default;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    float valueAt(float x) const override;
    bool isComplex() const override { return false; }

    // The sample index that corresponds to x = 0.
    int32_t offset = 0;
    // The evaluated samples: the graph's own buffer unless pointed elsewhere.
    AlignedBuffer<float>* samples = &buffer;
    AlignedBuffer<float> buffer;
};

class ComplexGraph : public Graph {
public:
    bool isComplex() const override { return true; }
};

// c0 + c1 x + c2 x^2 + c3 x^3.
class Cubic : public ICurve {
public:
    Cubic() = default;
    Cubic(double a0, double a1, double a2, double a3) : c0(a0), c1(a1), c2(a2), c3(a3) {}

    float valueAt(float x) const override;
    bool isComplex() const override { return false; }

    double c0 = 0, c1 = 0, c2 = 0, c3 = 0;
};

// Sets `cubic` to the segment p1..p2 of a smooth curve through p0..p3,
// without overshooting the segment's end values.
void cubicSegmentControls(Cubic& cubic, Point p0, Point p1, Point p2, Point p3);

} // namespace gui
