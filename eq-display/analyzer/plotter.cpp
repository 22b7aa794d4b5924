/*
 * Turns spectrum levels into one graph value per display column and draws them. A tick copies the
 * display's geometry into the presenter, updates it and fills the values buffer with rows or
 * intensities; draw then plots the graph that refers to that buffer. The collision variant has no
 * source of its own: its tick reads the levels its two inputs last produced, brings them to a
 * common width and eases the strip toward their overlap. The buffer keeps two margin entries at
 * either end, which the builders and the graph offset rely on.
 */
#include "eq-display/analyzer/plotter.h"

#include <algorithm>
#include <cmath>

#include "gui/canvas.h"
#include "gui/user_interface.h"

namespace {

constexpr float kLn10 = 2.3025851f;

gui::UserInterface* interfaceOf(FrequencySpectrumDisplay* display) {
    return display ? display->userInterface : nullptr;
}

// Null without a display or interface; the presenter then creates a timer of its own.
IntervalTimer* clockOf(FrequencySpectrumDisplay* display) {
    gui::UserInterface* ui = interfaceOf(display);
    return ui ? ui->createIntervalTimer() : nullptr;
}

} // namespace

SpectrumPlotter::SpectrumPlotter(FrequencySpectrumDisplay* d, SpectrumSource* source)
    : gui::Component(interfaceOf(d)),
      display(d),
      lineColor(gui::Color::fromWord(0x5affffffu)),
      visible(this, false),
      fillColor(gui::Color::fromWord(0x14ffffffu)),
      secondFillColor(gui::Color::fromWord(0)),
      top(0.0f),
      bottom(-60.0f),
      representation(this, Representation::Curve),
      lineWidth(this, 1.0f),
      presenter(source, clockOf(d)) {
    // The graph refers to the buffer object, not to its memory, so a resize needs no new link. The
    // offset of 2 skips the left margin entries.
    graph.samples = &values;
    graph.offset = 2;
    sizeValues(display ? int32_t(std::trunc(display->width.get())) : 0);
    if (source && display) {
        source->lock();
        syncPresenter();
        // With no time elapsed the frame is taken as the target but the levels do not move yet, so
        // the curve starts from the floor and rises in later ticks.
        presenter.update(0);
        buildCurve();
        source->unlock();
    }
}

SpectrumPlotter::~SpectrumPlotter() = default;

void SpectrumPlotter::propertyChanged(AbstractProperty* property) {
    if (property == &visible) {
        if (display) display->updateAnimationRegistration();
    } else if (property == &representation) {
        // The buffer holds rows for a curve but strengths for a strip, so a switch refills it at
        // once. Without a source, as in the collision plotter, there is nothing to refill from.
        if (presenter.source) tick(0);
    }
}

const float* SpectrumPlotter::levels(int32_t& count, float& floor, float& tilt) {
    return presenter.levels(count, floor, tilt);
}

void SpectrumPlotter::sizeValues(int32_t columns) {
    // A negative width counts as zero, which leaves just the margins; 800 columns take 804
    // entries.
    const int32_t n = std::max(columns, 0) + 4;
    if (values.size != n) values.resize(n);
}

void SpectrumPlotter::syncPresenter() {
    if (!display) return;
    // Frequencies are base-2 logarithms of hertz. With an axis from 4 to 14, a plot width of 1000
    // and a margin of 20, column 0 lies at 4 - 10 * 20 / 1000 = 3.8.
    const float low = display->minFrequency.value, high = display->maxFrequency.value;
    const float plotWidth = display->plotWidth();
    const float width = std::trunc(display->width.get());
    // Column 0 lies a margin to the left of the axis' lower end.
    presenter.minFrequency.set(plotWidth != 0.0f ? low - (high - low) * display->margin.value / plotWidth : low);
    presenter.maxFrequency.set(display->frequencyForX(width - 1.0f));
    presenter.sampleRate.set(display->pluginSampleRate());
    presenter.binCount.set(int32_t(width));
    // The floor is the level of the row just below the display.
    float row = std::trunc(display->height.get() + 2.0f);
    // With a backdrop the floor row moves up by the margin less half the overlap, and not at all
    // if that is negative: margin 20 and overlap 10 move it 15 rows.
    if (display->backdrop) row -= std::max(0.0f, display->margin.value - display->scaleBackdropOverlap.value * 0.5f);
    presenter.floor.set(display->analyzerLevelAt(row));
}

bool SpectrumPlotter::buildCurve() {
    if (!display) return false;
    int32_t count;
    float floor, tilt;
    const float* levels = presenter.levels(count, floor, tilt);
    // Sized by the count the presenter delivers, which can be below the display's width until its
    // next update has enlarged the output.
    sizeValues(count);
    return display->levelsToRows(levels, count, values.data);
}

bool SpectrumPlotter::buildIntensities() {
    int32_t count;
    float floor, tilt;
    const float* levels = presenter.levels(count, floor, tilt);
    sizeValues(count);
    const float low = bottom.value, range = top.value - bottom.value;
    float* out = values.data + 2;
    bool visibleColumn = false;
    for (int32_t i = 0; i < count; ++i) {
        // With bottom -60 and top 0, a level of -30 gives q = 0.5 and a stored strength of 0.25.
        // Levels above the top are held at 1.
        float q = std::min((levels[i] - low) / range, 1.0f);
        // Also a NaN from an empty range.
        if (!(q >= 0.0f)) q = 0.0f;
        out[i] = q * q;
        if (q > 0.01f) visibleColumn = true;
    }
    // The left margin repeats the first column, while the right margin fades to nothing.
    values.data[0] = values.data[1] = count > 0 ? out[0] : 0.0f;
    values.data[count + 2] = values.data[count + 3] = 0.0f;
    return visibleColumn;
}

bool SpectrumPlotter::tick(int32_t elapsedMs) {
    // Geometry goes first, because a changed range, rate or width makes the update rebuild its
    // records before it reads the next frame.
    syncPresenter();
    presenter.update(elapsedMs);
    return representation.value == Representation::Intensity ? buildIntensities() : buildCurve();
}

void SpectrumPlotter::draw(gui::Canvas* canvas, int32_t alpha) {
    if (!display || !canvas) return;
    const gui::Rect local(0.0f, 0.0f, display->width.get(), display->height.get());
    if (representation.value == Representation::Intensity) {
        // Whole columns shaded from the first colour at the top to the second
        // at the bottom, each as strong as its intensity.
        canvas->plotCurve(0, &graph, local, local, gui::Point{0.0f, 0.0f}, fillColor.value, secondFillColor.value,
                          0.0f);
        return;
    }
    // Alpha matters only for the curve; the strip above is drawn without it.
    if (alpha <= 0 || (lineColor.value.alpha == 0 && fillColor.value.alpha == 0 && secondFillColor.value.alpha == 0))
        return;
    // The outline, and below it a fill from the first fill colour at the top
    // of the display to the second at the bottom.
    gui::CurvePlotLayers plot;
    plot.layerCount = 1;
    plot.topColor = gui::Color();
    plot.layers[0].curve = &graph;
    plot.layers[0].colorAbove = gui::Color();
    plot.layers[0].strokeColor = lineColor.value;
    plot.layers[0].colorBelow = fillColor.value;
    plot.layers[0].thickness = lineWidth.value;
    plot.bottomColor = secondFillColor.value;
    canvas->plotCurves(&plot, local, local, gui::Point{0.0f, 0.0f}, 0, std::min(alpha, 255));
}

// ---------------------------------------------------------------- collisions

CollisionSpectrumPlotter::CollisionSpectrumPlotter(FrequencySpectrumDisplay* d, SpectrumPlotter* in,
                                                   ISpectrumLevelSource* o)
    : SpectrumPlotter(d, nullptr), input(in), other(o) {
    // The base class got a null source, so this change triggers no tick while the object is still
    // being built.
    representation.set(Representation::Intensity);
}

CollisionSpectrumPlotter::~CollisionSpectrumPlotter() = default;

// Both counts must be at least 1, and the arrays must not overlap.
void CollisionSpectrumPlotter::resample(const float* in, int32_t count, float* out, int32_t columns) {
    if (count == columns) {
        std::copy(in, in + count, out);
        return;
    }
    const double r = double(count) / double(columns);
    if (columns <= count) {
        for (int32_t i = 0; i < columns; ++i) {
            // Ten values to four columns give r = 2.5 and the runs 0-1, 2-4, 5-6 and 7-9. The
            // bounds keep a run from being empty or passing the end.
            const int32_t from = int32_t(i * r);
            const int32_t to = std::min(std::max(int32_t((i + 1) * r), from + 1), count);
            float sum = 0.0f;
            for (int32_t k = from; k < to; ++k) sum += in[k];
            out[i] = sum / float(to - from);
        }
        return;
    }
    for (int32_t i = 0; i < columns; ++i) {
        const double p = i * r;
        // Two values to four columns sample positions 0, 0.5, 1 and 1.5; past the last value there
        // is no neighbour, so it is held.
        const int32_t low = std::min(int32_t(p), count - 1);
        const int32_t high = std::min(low + 1, count - 1);
        const float w = float(p - low);
        out[i] = in[low] + w * (in[high] - in[low]);
    }
}

void CollisionSpectrumPlotter::boxSmooth(const float* in, float* out, float* temp, int32_t n, float fraction) {
    // 800 entries at a fraction of 0.05 average over 20. The input is read only in the forward
    // pass, so it may be the output array too, but temp must be separate.
    const int32_t length = int32_t(float(n) * fraction * 0.5f);
    if (length <= 1) {
        if (in != out) std::copy(in, in + n, out);
        return;
    }
    // Forward: the mean of the entries up to i; backward: of those from i on.
    // Near the ends the window holds what there is.
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        sum += in[i];
        if (i >= length) sum -= in[i - length];
        temp[i] = float(sum / std::min(i + 1, length));
    }
    sum = 0.0;
    // Running back over the result cancels the shift to the right that the forward pass causes.
    for (int32_t i = n - 1; i >= 0; --i) {
        sum += temp[i];
        if (i + length < n) sum -= temp[i + length];
        out[i] = float(sum / std::min(n - i, length));
    }
}

bool CollisionSpectrumPlotter::tick(int32_t elapsedMs) {
    if (!display) return false;
    const int32_t w = int32_t(std::trunc(display->width.get()));
    if (w < 1) return false;
    if (first.size != w) {
        first.resize(w);
        second.resize(w);
        scratch.resize(w);
    }
    if (values.size != w + 4) {
        // The strip keeps what it showed, stretched to the new width.
        const int32_t old = values.size - 4;
        if (old > 0) resample(values.data + 2, old, first.data, w);
        values.resize(w + 4);
        if (old > 0) std::copy(first.data, first.data + w, values.data + 2);
    }
    if (!input || !other) return false;

    int32_t countP, countQ;
    float floorP, floorQ, tiltP, tiltQ;
    const float* p = input->presenter.levels(countP, floorP, tiltP);
    const float* q = other->levels(countQ, floorQ, tiltQ);
    if (countP < 1 || countQ < 1) return false;
    // X is a spectrum that already has the display's width, if there is one. X may be resampled
    // into the second buffer because it is smoothed into the first before Y needs the second.
    const bool pIsX = countP == w || countQ != w;
    const float* x = pIsX ? p : q;
    const float* y = pIsX ? q : p;
    const int32_t countX = pIsX ? countP : countQ, countY = pIsX ? countQ : countP;
    const float floorX = pIsX ? floorP : floorQ, floorY = pIsX ? floorQ : floorP;
    values.data[0] = values.data[1] = values.data[w + 2] = values.data[w + 3] = 0.0f;

    // Neither has the width: X is brought to it like Y.
    if (countX != w) {
        resample(x, countX, second.data, w);
        x = second.data;
    }
    boxSmooth(x, first.data, scratch.data, w, 0.05f);
    if (countY != w) {
        resample(y, countY, second.data, w);
        y = second.data;
    }
    boxSmooth(y, second.data, scratch.data, w, 0.05f);

    // Both well above their floors, tilt taken out: the summed level.
    const SpectrumPresenter& tilted = input->presenter;
    for (int32_t j = 0; j < w; ++j) {
        const float o = tilted.tiltOffset(float(j));
        const float a = first.data[j] - o, b = second.data[j] - o;
        // Columns that fail the test get -180 and pull down the wide average below, so a narrow
        // overlap stands out strongly.
        first.data[j] = a > floorX + 2.0f && b > floorY + 2.0f ? a + b : -180.0f;
    }
    // How far each column stands out of its wide neighbourhood: 3 dB lights
    // it, 23 dB fully; the strip follows tenfold per 1.5 s.
    boxSmooth(first.data, second.data, scratch.data, w, 0.2f);
    // At 16 ms per frame k is about 0.024; with no elapsed time the strip stands still.
    const float k = 1.0f - std::exp(-kLn10 * 0.001f * float(elapsedMs) * 0.6666667f);
    float* v = values.data + 2;
    bool lit = false;
    // A sum of -70 in a neighbourhood of -83 gives (13 - 3) * 0.05 = 0.5. Sums under -90 stay
    // dark, so -50 with -45 lights nothing.
    for (int32_t j = 0; j < w; ++j) {
        const float u =
            first.data[j] >= -90.0f ? std::clamp(first.data[j] - second.data[j] - 3.0f, 0.0f, 20.0f) * 0.05f : 0.0f;
        v[j] += (u - v[j]) * k;
        if (v[j] > 0.001f) lit = true;
    }
    return lit;
}
