// Analyzer curves of a FrequencySpectrumDisplay. A SpectrumPlotter keeps its
// presenter in step with the display's geometry every frame and turns the
// levels into a drawable graph (a curve, or a strip of intensities). A
// CollisionSpectrumPlotter compares two other curves and lights the columns
// where both stand out of their neighbourhood at the same frequencies.
//
// Threading: interface thread only; the display locks a plotter's source
// around its tick.
#pragma once

#include <cstdint>

#include "base/aligned_buffer.h"
#include "base/property.h"
#include "dsp/fourier/analyzer.h"
#include "eq-display/analyzer/presenter.h"
#include "eq-display/display/analyzer_display.h"
#include "gui/color.h"
#include "gui/control.h"
#include "gui/curve.h"

class SpectrumPlotter : public gui::Component, public ISpectrumLevelSource, public DisplayedSpectrum {
public:
    enum class Representation : int32_t { Curve = 0, Intensity = 1 };

    // `source` is not owned and may be null. With a source the first levels
    // are taken at once, under its lock.
    SpectrumPlotter(FrequencySpectrumDisplay* display, SpectrumSource* source);
    void propertyChanged(AbstractProperty* property) override;
    ~SpectrumPlotter() override;

    // One frame: geometry into the presenter, its update, then the graph.
    // True when something is visible. The caller holds the source's lock.
    bool tick(int32_t elapsedMs) override;
    const float* levels(int32_t& count, float& floor, float& tilt) override;

    // DisplayedSpectrum
    bool isShown() const override { return visible.value; }
    SpectrumSource* tickedSource() const override { return presenter.source; }
    void draw(gui::Canvas* canvas, int32_t alpha) override;

    void syncPresenter();
    // values[2 + i] = the row of level i; true when any row is on the display.
    bool buildCurve();
    // values[2 + i] = q^2 of the level's place between bottom and top.
    bool buildIntensities();

    FrequencySpectrumDisplay* display;
    Property<gui::Color> lineColor;
    Property<bool> visible;
    Property<gui::Color> fillColor;
    Property<gui::Color> secondFillColor;
    Property<float> top;
    Property<float> bottom;
    Property<Representation> representation;
    Property<float> lineWidth;
    // Columns of the display with two margin entries at each end.
    AlignedBuffer<float> values;
    gui::ComplexGraph graph;
    SpectrumPresenter presenter;

protected:
    // values sized for `columns` columns plus the margins.
    void sizeValues(int32_t columns);
};

class CollisionSpectrumPlotter : public SpectrumPlotter {
public:
    // `input` gives the first spectrum (its presenter's levels and tilt),
    // `other` the second; neither is owned, either may be null.
    CollisionSpectrumPlotter(FrequencySpectrumDisplay* display, SpectrumPlotter* input, ISpectrumLevelSource* other);
    ~CollisionSpectrumPlotter() override;
    bool tick(int32_t elapsedMs) override;

    // `count` values to `columns` columns: the mean of each run when
    // shrinking, linear interpolation when growing.
    static void resample(const float* in, int32_t count, float* out, int32_t columns);
    // A moving average of trunc(n x fraction / 2) entries run forward and
    // then backward; a copy when that is 1 or less. `scratch` holds n entries.
    static void boxSmooth(const float* in, float* out, float* scratch, int32_t n, float fraction);

    SpectrumPlotter* input;
    ISpectrumLevelSource* other;

private:
    AlignedBuffer<float> first;
    AlignedBuffer<float> second;
    AlignedBuffer<float> scratch;
};
