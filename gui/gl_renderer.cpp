/*
 * Canvas operations become device-pixel geometry here: an operation snaps and clips its rectangle,
 * writes positions and premultiplied colours into the shared vertex arrays from index 0, and
 * passes a vertex count or a slice of the index tables to the drawing primitives. Because the
 * arrays are reused, an operation must issue its draw before anything writes them again.
 * beginFrame has to run first, since it sizes the arrays, builds the tables and sets the viewport
 * that clipping relies on. The OpenGL class mirrors part of the context state in flags to skip
 * redundant calls, so that state must not be changed behind its back.
 */
#include "gui/gl_renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/bitmap.h"
#include "gui/curve.h"
#include "gui/curve_sampler.h"
#include "gui/gl_textures.h"
#include "gui/pixels.h"

namespace gui {

namespace {

// The cast truncates, so 254.9 becomes 254; clamping first keeps the conversion within the range
// of a byte.
uint8_t toByte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

// A gradient colour truncated to bytes, its alpha multiplied by `alpha`.
Color gradientColor(const FloatColor& f, uint32_t alpha) {
    return Color(toByte(f.red), toByte(f.green), toByte(f.blue), uint8_t(mul255(toByte(f.alpha), alpha)));
}

Color withAlpha(Color c, uint32_t alpha) {
    c.alpha = uint8_t(mul255(c.alpha, alpha));
    return c;
}

} // namespace

AcceleratedRenderer::AcceleratedRenderer(DeviceBacking* backing) : backingObject(backing) {}

AcceleratedRenderer::~AcceleratedRenderer() = default;

// 1.53787e-5 is 1 / 65025, so colour and alpha are scaled down in a single multiplication. Red 255
// with alpha 128 gives 0.502 for both red and alpha, and no colour component ends up above its
// alpha beyond rounding.
void AcceleratedRenderer::premultiplied(Color c, float out[4]) {
    const float a = float(c.alpha);
    out[0] = float(c.red) * a * 1.53787e-5f;
    out[1] = float(c.green) * a * 1.53787e-5f;
    out[2] = float(c.blue) * a * 1.53787e-5f;
    out[3] = a * 0.003921569f;
}

// Without a backing, canvas units and device pixels coincide.
float AcceleratedRenderer::scale() {
    DeviceBacking* b = backing();
    return b ? b->scale() : 1.0f;
}

void AcceleratedRenderer::vertexArrays(float** vertexStart, float** colorStart) {
    *vertexStart = vertices.data();
    *colorStart = colors.data();
}

// A frame that only moved or changed height keeps its arrays and tables, because their size
// depends on the width alone. The test for empty indices forces the first build even when the
// first frame equals the default frameRect.
void AcceleratedRenderer::prepareBuffers(const PixelRect& frame) {
    if (frame == frameRect && !indices.empty()) return;
    const int32_t oldWidth = frameRect.width();
    frameRect = frame;
    const int32_t w = std::max(frame.width(), 0), h = std::max(frame.height(), 0);
    viewportRect = {0, 0, w, h};
    if (w != oldWidth || indices.empty()) {
        rebuildIndices(w);
        indicesRebuilt();
        // Ten vertices per column suit the largest user, a two-layer curve plot, with w + 1
        // columns because plots also place a vertex column at the right edge. The minimum of 16
        // serves the 4 by 4 grid of drawLine: at w = 0 the product would be just 10.
        const std::size_t n = std::size_t(std::max<int64_t>(16, 10 * (int64_t(w) + 1)));
        vertices.resize(2 * n);
        colors.resize(4 * n);
    }
    // Has to follow the resizing: the OpenGL override hands the addresses of both arrays to the
    // context, and a resize may move them.
    setViewport();
}

// The tables depend on nothing but the width, so a draw call needs just an offset and a count.
// Vertices are numbered column by column, k to a column. With k = 3, strip 1 reads 1, 2, 4, 5, 7,
// 8 and so on, which is the lower half of a band. A plot using fewer columns draws a prefix of the
// same strip.
void AcceleratedRenderer::rebuildIndices(int32_t w) {
    indices.assign(std::size_t(indexCount(w)), 0);
    const int32_t columns = w + 1;
    // Strip i of a table joins vertex i and i + 1 of every column of K.
    auto table = [&](int32_t base, int32_t k, int32_t strips, int32_t cols, int32_t stripLength) {
        for (int32_t i = 0; i < strips; ++i) {
            uint32_t* out = indices.data() + base + i * stripLength;
            for (int32_t j = 0; j < cols; ++j) {
                out[2 * j] = uint32_t(j * k + i);
                out[2 * j + 1] = uint32_t(j * k + i + 1);
            }
        }
    };
    // The second argument is the number of vertices in a column: 3 for a band, 4n + 2 for n curve
    // layers, 4 for a line. It must match the layout the plotting methods write, and a column of k
    // vertices has k - 1 strips.
    table(bandTable(w, 0), 3, 2, columns, 2 * columns);
    table(oneLayerTable(w, 0), 6, 5, columns, 2 * columns);
    table(twoLayerTable(w, 0), 10, 9, columns, 2 * columns);
    table(lineGrid(w, 0), 4, 3, 4, 8);
}

// Edges are snapped one by one, not as origin plus size, so rectangles that share an edge meet
// without a gap or an overlap. The size test comes before the intersection and also rejects
// inverted rectangles. On failure `out` still holds some rectangle and must not be used.
bool AcceleratedRenderer::clipped(const Rect& r, PixelRect& out) {
    const float s = scale();
    out = {DeviceBacking::toDevice(r.left, s), DeviceBacking::toDevice(r.top, s), DeviceBacking::toDevice(r.right, s),
           DeviceBacking::toDevice(r.bottom, s)};
    if (out.width() < 1 || out.height() < 1) return false;
    PixelRect::intersect(out, viewportRect);
    return !out.isEmpty();
}

void AcceleratedRenderer::setVertex(int32_t i, float x, float y) {
    vertices[std::size_t(2 * i)] = x;
    vertices[std::size_t(2 * i + 1)] = y;
}

void AcceleratedRenderer::setColor(int32_t i, const float c[4]) {
    std::copy(c, c + 4, colors.begin() + std::ptrdiff_t(4 * i));
}

void AcceleratedRenderer::setColor(int32_t i, Color c) {
    float f[4];
    premultiplied(c, f);
    setColor(i, f);
}

void AcceleratedRenderer::setQuad(const PixelRect& r) {
    setVertex(0, float(r.left), float(r.top));
    setVertex(1, float(r.right), float(r.top));
    setVertex(2, float(r.left), float(r.bottom));
    setVertex(3, float(r.right), float(r.bottom));
}

// The geometry itself is already clipped, so no scissor is needed.
void AcceleratedRenderer::fillRect(const Rect& rect, Color color) {
    PixelRect r;
    if (!clipped(rect, r)) return;
    setQuad(r);
    float c[4];
    premultiplied(color, c);
    drawStrip(4, c);
}

// Covers one canvas unit, which is more than one device pixel when the scale is above 1.
void AcceleratedRenderer::setPixel(Point p, Color color) { fillRect(Rect(p.x, p.y, p.x + 1, p.y + 1), color); }

// Shared by the plain and the masked bitmap calls. The quad is cut down to where the destination,
// the viewport, the source and the mask if present all overlap, and texture coordinates are then
// computed from the surviving edges.
bool AcceleratedRenderer::drawBitmapQuad(IBitmap* source, const Rect& d, Point p, IBitmap* mask, Point q,
                                         int32_t alpha) {
    if (!source) return false;
    PixelRect r;
    if (!clipped(d, r)) return false;
    const float s = scale();
    // (ox, oy) is the device position of the source's origin. With ox = 6 and a source 16 pixels
    // wide, a quad edge at 10 is source column 4 and gets the texture coordinate 4 / 16 = 0.25.
    const int32_t ox = DeviceBacking::toDevice(d.left - p.x, s), oy = DeviceBacking::toDevice(d.top - p.y, s);
    const PixelRect src = source->pixelRect();
    PixelRect::intersect(r, src.translated(ox, oy));
    int32_t mx = 0, my = 0;
    PixelRect msk;
    if (mask) {
        mx = DeviceBacking::toDevice(d.left - q.x, s);
        my = DeviceBacking::toDevice(d.top - q.y, s);
        msk = mask->pixelRect();
        PixelRect::intersect(r, msk.translated(mx, my));
    }
    // Leaving here also protects the divisions below, since a bitmap without width or height
    // leaves nothing after the intersection.
    if (r.isEmpty()) return false;
    setQuad(r);
    const int32_t xs[4] = {r.left, r.right, r.left, r.right};
    const int32_t ys[4] = {r.top, r.top, r.bottom, r.bottom};
    for (int i = 0; i < 4; ++i) {
        texCoords[2 * i] = float(xs[i] - ox) / float(src.width());
        texCoords[2 * i + 1] = float(ys[i] - oy) / float(src.height());
        if (mask) {
            // The mask has its own offset and size, so its coordinates generally differ from the
            // source's although both describe the same four corners.
            maskTexCoords[2 * i] = float(xs[i] - mx) / float(msk.width());
            maskTexCoords[2 * i + 1] = float(ys[i] - my) / float(msk.height());
        }
    }
    // Just the low byte of alpha counts: 256 acts as 0, not as opaque.
    drawTexturedQuad(source, alpha & 0xFF, mask);
    return true;
}

void AcceleratedRenderer::drawBitmap(IBitmap* source, const Rect& d, Point p, int32_t alpha) {
    drawBitmapQuad(source, d, p, nullptr, Point(), alpha);
}

void AcceleratedRenderer::drawBitmapMasked(IBitmap* source, const Rect& d, Point p, IBitmap* mask, Point q,
                                           int32_t alpha) {
    // A missing mask draws nothing; it does not fall back to an unmasked draw.
    if (!mask) return;
    drawBitmapQuad(source, d, p, mask, q, alpha);
}

// Walks the gradient's stops from the start of the clipped area to its end and draws one quad per
// interval, leaving the interpolation between two stops to the vertex colours. c0 and cur carry
// the end of one interval over to the next.
void AcceleratedRenderer::fillGradient(IGradient* gradient, const Rect& destination, Direction direction, float from,
                                       float to, int32_t alphaIn) {
    if (!gradient) return;
    const float s = scale();
    const PixelRect R{DeviceBacking::toDevice(destination.left, s), DeviceBacking::toDevice(destination.top, s),
                      DeviceBacking::toDevice(destination.right, s), DeviceBacking::toDevice(destination.bottom, s)};
    if (R.width() < 1 || R.height() < 1) return;
    PixelRect C = R;
    PixelRect::intersect(C, viewportRect);
    if (C.isEmpty()) return;
    const uint32_t alpha = uint32_t(alphaIn) & 0xFF;
    const bool horizontal = direction == Direction::RightToLeft || direction == Direction::LeftToRight;
    const int32_t rs = horizontal ? R.left : R.top, re = horizontal ? R.right : R.bottom;
    const int32_t cs = horizontal ? C.left : C.top, ce = horizontal ? C.right : C.bottom;
    // The step comes from the unclipped R, whose extent is at least one pixel, so the division is
    // defined. In the forward directions, with R from 0 to 100, C from 25 to 100 and positions 0
    // to 1, p0 is 0.25 and p1 is 1: clipping does not stretch the gradient.
    const float step = (to - from) / float(re - rs);
    const float p0 = from + float(cs - rs) * step, p1 = to + float(ce - re) * step;
    const bool forward = direction == Direction::LeftToRight || direction == Direction::TopToBottom;
    const float startPos = forward ? p0 : p1, endPos = forward ? p1 : p0;
    // Pixels per gradient unit; negative when the positions fall.
    const float k = float(ce - cs) / (endPos - startPos);
    int32_t i = gradient->segmentIndex(startPos);
    // A negative segment index means there is no gradient to draw.
    if (i < 0) return;
    // With falling positions the stops are met in descending order, so the walk begins one stop
    // lower.
    if (k < 0) i -= 1;
    const int32_t count = gradient->stopCount();
    Color c0 = gradientColor(gradient->colorAt(startPos), alpha);
    int32_t cur = cs;
    // i moves one step each round, so after the last stop in either direction the first branch
    // sets next to ce and the loop ends.
    while (cur < ce) {
        int32_t next;
        Color c1;
        // A flat gradient (from == to) has an infinite k: one colour throughout.
        if (i < 0 || i >= count || !std::isfinite(k)) {
            next = ce;
            c1 = c0;
        } else if ((endPos - gradient->stopPosition(i)) * k > 0) {
            // The product with k in the test above works for both signs. With cs = 0, ce = 100 and
            // positions 0 to 1, k is 100 and a stop at 0.25 lands on pixel 25. With positions 1 to
            // 0, k is -100 and a stop at 0.75 also lands on 25.
            next = int32_t((gradient->stopPosition(i) - startPos) * k + float(cs));
            // Keeps the intervals in order and inside the clip when a stop lies before the start
            // or rounding carries it past the end.
            next = std::clamp(next, cur, ce);
            c1 = withAlpha(gradient->stopColor(i), alpha);
        } else {
            next = ce;
            c1 = gradientColor(gradient->colorAt(endPos), alpha);
        }
        // Two stops on the same pixel produce an interval without extent. It is not drawn, but c0
        // still takes the second stop's colour below, which gives a hard edge.
        if (next > cur) {
            if (horizontal) {
                // Across the gradient the quad keeps R's unclipped edges: the colour does not vary
                // that way, and the projection spans exactly the viewport, so the excess is cut
                // off.
                setVertex(0, float(cur), float(R.top));
                setVertex(1, float(next), float(R.top));
                setVertex(2, float(cur), float(R.bottom));
                setVertex(3, float(next), float(R.bottom));
                setColor(0, c0);
                setColor(1, c1);
                setColor(2, c0);
                setColor(3, c1);
            } else {
                setVertex(0, float(R.left), float(cur));
                setVertex(1, float(R.right), float(cur));
                setVertex(2, float(R.left), float(next));
                setVertex(3, float(R.right), float(next));
                setColor(0, c0);
                setColor(1, c0);
                setColor(2, c1);
                setColor(3, c1);
            }
            drawStrip(4, nullptr);
        }
        cur = next;
        c0 = c1;
        i += k < 0 ? -1 : 1;
    }
}

// Builds a 4 by 4 grid of vertices in which the four inner ones have the line's colour and the
// outer twelve are transparent, so interpolation produces the soft edges. The grid runs along the
// major axis, the one with the larger difference, which keeps the slope k between -1 and 1.
void AcceleratedRenderer::drawLine(const Rect& clipRect, Point from, Point to, Color color, float width) {
    PixelRect clip;
    if (!clipped(clipRect, clip)) return;
    const float s = scale();
    const float hw = width * 0.5f * s;
    const float dx = to.x - from.x, dy = to.y - from.y;
    const bool steep = std::fabs(dy) > std::fabs(dx);
    const float majorDiff = steep ? dy : dx, minorDiff = steep ? dx : dy;
    // Too short a line draws nothing, which also keeps the slope's division away from zero. The
    // negated comparison rejects NaN as well.
    if (!(std::fabs(majorDiff) >= 0.01f)) return;
    const float k = minorDiff / majorDiff;
    auto majorOf = [&](Point p) { return steep ? p.y : p.x; };
    auto minorOf = [&](Point p) { return steep ? p.x : p.y; };
    Point first = from, last = to;
    const bool swapped = majorOf(to) < majorOf(from);
    if (swapped) std::swap(first, last);
    float fM = majorOf(first) * s, fm = minorOf(first) * s, lM = majorOf(last) * s, lm = minorOf(last) * s;
    // A line given from high to low is moved by one pixel on the major axis and by k on the minor
    // one, so it slides along itself without changing its path.
    if (swapped) {
        fM += 1;
        lM += 1;
        fm += k;
        lm += k;
    }
    // Each end has two grid columns half a pixel either side of it. Their minor positions differ
    // by k, so the end pieces continue the line's slope, and the colour fades out over that one
    // pixel.
    const float baseMajor[4] = {fM - 0.5f, fM + 0.5f, lM - 0.5f, lM + 0.5f};
    const float baseMinor[4] = {fm - k, fm, lm - k, lm};
    // The root turns the width across the line into an extent along the minor axis. The rows lie
    // symmetrically around 0.5, the pixel centre. A horizontal line of width 3 at scale 1 has R =
    // S = 1.5 and rows at -1.5, -0.5, 1.5 and 2.5: the pixel centres -0.5, 0.5 and 1.5 get the
    // full colour, the next ones none.
    const float R = hw * std::sqrt(k * k + 1) + std::fabs(k) * 0.5f;
    // S of at least 0.5 keeps 1 - S from passing S. For width 1 both inner rows meet at 0.5, and
    // the line is a ridge fading out over one pixel on each side.
    const float S = std::max(R - std::fabs(k), 0.5f);
    const float offsets[4] = {-R, 1 - S, S, R + 1};
    float inner[4];
    premultiplied(color, inner);
    const float clear[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        for (int row = 0; row < 4; ++row) {
            const int32_t v = j * 4 + row;
            const float major = baseMajor[j], minor = baseMinor[j] + offsets[row];
            if (steep)
                setVertex(v, minor, major);
            else
                setVertex(v, major, minor);
            const bool isInner = (row == 1 || row == 2) && (j == 1 || j == 2);
            setColor(v, isInner ? inner : clear);
        }
    }
    const int32_t w = viewportRect.width();
    // The grid is not clipped geometrically, so the scissor confines it. endBatch comes before the
    // scissor is lifted, so an override that submits work there still does so under the clip.
    setScissor(clip);
    for (int32_t strip = 0; strip < 3; ++strip) drawIndexedStrip(lineGrid(w, strip), 8, nullptr);
    endBatch();
    setScissor(viewportRect);
}

// Kind 1 draws a band around the frame's centre line whose height and opacity follow the curve;
// other kinds fill the frame's height from `first` to `second` with the curve as opacity. Vertex
// columns are written just where the curve bends, and interpolation covers the rest.
void AcceleratedRenderer::plotCurve(int32_t kind, ICurve* curve, const Rect& destination, const Rect& frame,
                                    Point origin, Color first, Color second, float floorValue) {
    if (!curve) return;
    PixelRect C;
    if (!clipped(destination, C)) return;
    const float s = scale();
    // Device column of the curve's position 0.
    const int32_t o = DeviceBacking::toDevice(destination.left - origin.x, s);
    setScissor(C);
    const int32_t T = DeviceBacking::toDevice(frame.top, s), B = DeviceBacking::toDevice(frame.bottom, s);
    const int32_t centre = (T + B) / 2;
    const float half = float(B - T) * 0.5f;
    auto value = [&](int32_t i) {
        // Columns from the right edge on repeat the last visible one, so the closing vertex column
        // does not sample the curve outside the clip. NaN counts as 0.
        const float v = curve->valueAt(float(std::min(i, C.right - 1) - o) / s);
        return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    };
    const bool band = kind == 1;
    const int32_t perColumn = band ? 3 : 2;
    int32_t columns = 0;
    int32_t lastColumn = 0;
    float lastValue = 0, lastSlope = 0;
    float previous = value(C.left - 1);
    // i runs one ahead of the column being decided, because the slope needs the following value.
    // The first round merely loads the value of C.left, and the last one emits the closing column
    // C.right.
    for (int32_t i = C.left; i <= C.right + 1; ++i) {
        const float v = value(i);
        const int32_t column = i - 1;
        const float slope = v - previous;
        bool emit = false;
        if (column >= C.left) {
            if (column == C.left || column == C.right)
                emit = true;
            else if (column - lastColumn > 4)
                emit = std::fabs(v - lastValue) > 0.01f;
            else
                emit = std::fabs(slope - lastSlope) > 0.1f;
        }
        if (emit) {
            const float m = previous;
            const uint32_t m8 = uint32_t(int32_t(m * 255.0f));
            // Just short of the pixel centre, so the centre of the first column lies inside the
            // strip.
            const float x = float(column) + 0.499f;
            const int32_t base = columns * perColumn;
            if (band) {
                // The half height runs from floorValue at m = 0 to the whole half frame at m = 1.
                // With a floor of 0.2 and m = 0.5 it is 0.6 of the half frame.
                const float W = half * ((1 - floorValue) * m + floorValue);
                const float clear[4] = {0, 0, 0, 0};
                setVertex(base, x, float(centre) - W);
                setVertex(base + 1, x, float(centre));
                setVertex(base + 2, x, float(centre) + W);
                setColor(base, clear);
                setColor(base + 1, withAlpha(first, m8));
                setColor(base + 2, clear);
            } else {
                setVertex(base, x, float(T));
                setVertex(base + 1, x, float(B));
                setColor(base, withAlpha(first, m8));
                setColor(base + 1, withAlpha(second, m8));
            }
            ++columns;
            lastColumn = column;
            lastValue = m;
            lastSlope = slope;
        }
        previous = v;
    }
    const int32_t w = viewportRect.width();
    if (band) {
        drawIndexedStrip(bandTable(w, 0), 2 * columns, nullptr);
        drawIndexedStrip(bandTable(w, 1), 2 * columns, nullptr);
    } else {
        // Two vertices per column are already in strip order, so no index table is needed.
        drawStrip(perColumn * columns, nullptr);
    }
    endBatch();
    setScissor(viewportRect);
}

// Draws up to two stroked curves with coloured areas between them as one mesh. The samplers give a
// centre and an upward and downward reach per column, writeColumn turns these into 4n + 2
// vertices, and drawColumns joins the columns with 4n + 1 strips. Columns where neither the curves
// nor the fade change noticeably are left out.
void AcceleratedRenderer::plotCurves(const CurvePlotLayers* plotLayers, const Rect& destination, const Rect& frame,
                                     Point origin, int32_t mode, int32_t alphaIn) {
    if (!plotLayers) return;
    const int32_t n = std::clamp(plotLayers->layerCount, 1, 2);
    for (int32_t i = 0; i < n; ++i)
        if (!plotLayers->layers[i].curve) return;
    PixelRect C;
    if (!clipped(destination, C)) return;
    const float s = scale();
    const uint32_t alpha = uint32_t(alphaIn) & 0xFF;
    // Mode 1 runs the graph down the rows: columns are pixel rows and the
    // value axis goes from the frame's right edge (bottom) to its left (top).
    const bool transposed = mode == 1;
    const PixelRect fr{DeviceBacking::toDevice(frame.left, s), DeviceBacking::toDevice(frame.top, s),
                       DeviceBacking::toDevice(frame.right, s), DeviceBacking::toDevice(frame.bottom, s)};
    const int32_t colStart = transposed ? C.top : C.left, colEnd = transposed ? C.bottom : C.right;
    const int32_t frameStart = transposed ? fr.top : fr.left, frameEnd = transposed ? fr.bottom : fr.right;
    const float top = float(transposed ? fr.left : fr.top), bottom = float(transposed ? fr.right : fr.bottom);
    const float F = bottom - top;
    // A frame without extent gives no gradient positions, as in the software plot.
    if (frameEnd == frameStart || F == 0.0f) return;
    const int32_t ox =
        DeviceBacking::toDevice(transposed ? destination.top - origin.y : destination.left - origin.x, s);
    const int32_t oy =
        DeviceBacking::toDevice(transposed ? destination.left - origin.x : destination.top - origin.y, s);
    setScissor(C);

    // The last layer is the lowest; the vertices of a column go bottom up.
    const int32_t lowest = n - 1;
    float topColor[4], bottomColor[4], A[2][4], S[2][4], B[2][4];
    premultiplied(withAlpha(plotLayers->topColor, alpha), topColor);
    premultiplied(withAlpha(plotLayers->bottomColor, alpha), bottomColor);
    Bitmap::CurveSampler samplers[2];
    for (int32_t i = 0; i < n; ++i) {
        const CurvePlotLayers::Layer& layer = plotLayers->layers[i];
        premultiplied(withAlpha(layer.colorAbove, alpha), A[i]);
        premultiplied(withAlpha(layer.strokeColor, alpha), S[i]);
        premultiplied(withAlpha(layer.colorBelow, alpha), B[i]);
        // The half pixel added to the offset here is taken off again when the sampler's centre is
        // read in the column loop.
        samplers[i].begin(s, layer.curve, layer.thickness * s, layer.feather * s, colStart, ox, float(oy) + 0.5f);
    }
    auto same = [](const float* a, const float* b) { return std::equal(a, a + 4, b); };
    // When these colours match, the area is uniform and can be drawn with a constant colour, or
    // skipped if transparent.
    const bool bottomBlend = !same(bottomColor, B[lowest]);
    const bool topBlend = !same(topColor, A[0]);
    const IGradient* fade = plotLayers->opacityGradient;

    struct Reach {
        float y = 0, a = 0, c = 0;
    };
    const int32_t K = 4 * n + 2;
    const int32_t w = viewportRect.width();
    // The vertex arrays and index tables hold w + 1 columns: a taller
    // transposed plot is drawn in several batches that share a column.
    const int32_t capacity = w + 1;
    int32_t columns = 0;

    // Positions never increase from the bottom vertex to the top one; `bound` carries the limit
    // reached so far, and everything is capped by it. Without that, strips would fold over each
    // other and translucent colours would blend twice.
    auto writeColumn = [&](int32_t j, float x, const Reach* r, float f) {
        float pos[10], col[10][4];
        float bound = bottom;
        int32_t v = 0;
        for (int32_t i = lowest; i >= 0; --i) {
            const CurvePlotLayers::Layer& layer = plotLayers->layers[i];
            const float y = r[i].y, a = r[i].a, c = r[i].c;
            const float t = layer.thickness * s, e = layer.feather * s;
            // The roots widen the stroke with steepness, as its thickness is measured across the
            // curve. For a flat curve with y = 50, t = 2 and e = 1 the core spans 50 to 51 and the
            // feather reaches 48.5 and 52.5, symmetric about the pixel centre 50.5.
            const float hu = std::sqrt(a * a + 1), hd = std::sqrt(c * c + 1);
            const float innerTop = y - (t * hu + a) * 0.5f, innerBottom = y + (t * hd + c) * 0.5f;
            const float outerTop = innerTop - e * 0.5f * hu, outerBottom = innerBottom + e * 0.5f * hd + 1;
            // Capped at y + 0.5, while the core's lower end is at least that, so the core of a
            // thin stroke can shrink to nothing but cannot turn inside out.
            const float coreTop = std::min(innerTop + a + 1, y + 0.5f);
            if (i == lowest) bound = std::max(bound, outerBottom);
            if (i != lowest && outerBottom > bound) {
                // Overlapping strokes: this one starts where the lower one's core ends.
                float q = pos[v - 1];
                const float rr = std::min(coreTop, q);
                // With more than a pixel to share, the two strokes meet halfway. If the lower core
                // ends at 40 and this one's top is 30, the lower stroke fades from 40 to 35 and
                // this one fills 35 to 30. The three equal positions collapse the area and the
                // feather between them.
                if (q - rr > 1) q = (q + rr) * 0.5f;
                pos[v] = pos[v + 1] = pos[v + 2] = q;
                pos[v + 3] = rr;
            } else {
                pos[v] = bound;
                pos[v + 1] = std::min(outerBottom, bound);
                pos[v + 2] = std::min(std::max(y + 0.5f, innerBottom - c), bound);
                pos[v + 3] = std::min(coreTop, bound);
            }
            // Colours: below at V0 comes from the layer underneath (or the
            // bottom colour), above goes on the vertex after V3.
            std::copy(i == lowest ? bottomColor : A[i + 1], (i == lowest ? bottomColor : A[i + 1]) + 4, col[v]);
            std::copy(B[i], B[i] + 4, col[v + 1]);
            if (i == lowest && bottomBlend) {
                // The blend is defined over the whole frame, not over the area under the curve. In
                // a frame from 0 to 100 a vertex at 25 takes a quarter of bottomColor, so the
                // shade at a given height does not depend on the curve.
                const float u = std::clamp((pos[v + 1] - top) / F, 0.0f, 1.0f);
                for (int k = 0; k < 4; ++k) col[v + 1][k] = B[i][k] + (bottomColor[k] - B[i][k]) * u;
            }
            float stroke[4];
            if (const IGradient* g = layer.strokeGradient)
                premultiplied(gradientColor(g->colorAt((y - top) / F), alpha), stroke);
            else
                std::copy(S[i], S[i] + 4, stroke);
            std::copy(stroke, stroke + 4, col[v + 2]);
            std::copy(stroke, stroke + 4, col[v + 3]);
            bound = std::min(bound, outerTop);
            v += 4;
        }
        pos[v] = bound;
        std::copy(A[0], A[0] + 4, col[v]);
        if (topBlend) {
            const float u = std::clamp((bound - top) / F, 0.0f, 1.0f);
            for (int k = 0; k < 4; ++k) col[v][k] = topColor[k] + (A[0][k] - topColor[k]) * u;
        }
        // A stroke above the frame's top makes the uppermost strip empty instead of inverted.
        pos[v + 1] = std::min(top, bound);
        std::copy(topColor, topColor + 4, col[v + 1]);
        const int32_t base = j * K;
        for (int32_t k = 0; k < K; ++k) {
            if (transposed)
                setVertex(base + k, pos[k], x);
            else
                setVertex(base + k, x, pos[k]);
            // All four components are scaled, because the colours are premultiplied.
            for (float& component : col[k]) component *= f;
            setColor(base + k, col[k]);
        }
    };

    // Each layer has four strips from the bottom up: the area beneath, the lower feather, the core
    // and the upper feather. One more strip closes the top. A constant colour would ignore the
    // factor stored in the vertices, so a fade forces per-vertex colours.
    auto drawColumns = [&](int32_t count) {
        auto strip = [&](int32_t i, const float* constant) {
            const int32_t first = n == 1 ? oneLayerTable(w, i) : twoLayerTable(w, i);
            drawIndexedStrip(first, 2 * count, constant);
        };
        for (int32_t i = lowest, h = 0; i >= 0; --i, h += 4) {
            const float* under = i == lowest ? bottomColor : A[i + 1];
            if (!same(B[i], under) || fade)
                strip(h, nullptr);
            else if (B[i][3] > 0)
                strip(h, B[i]);
            strip(h + 1, nullptr);
            strip(h + 2, plotLayers->layers[i].strokeGradient || fade ? nullptr : S[i]);
            strip(h + 3, nullptr);
        }
        if (topBlend || fade)
            strip(4 * n, nullptr);
        else if (topColor[3] > 0)
            strip(4 * n, topColor);
    };

    auto position = [&](int32_t column) { return float(column - frameStart) / float(frameEnd - frameStart); };
    auto factorAt = [&](int32_t column) {
        return fade ? std::clamp(fade->colorAt(position(column)).alpha / 255.0f, 0.0f, 1.0f) : 1.0f;
    };
    int32_t nextStop = 0;
    if (fade)
        while (nextStop < fade->stopCount() && fade->stopPosition(nextStop) <= position(colStart)) ++nextStop;
    float lastFactor = factorAt(colStart);

    Reach current[2], previous[2];
    float lastA[2] = {}, lastC[2] = {};
    int32_t lastEmitted = colStart;
    // Starts one column early to load the first reaches. The samplers are stepped once per column
    // in rising order, beginning at the column given to begin.
    for (int32_t col = colStart - 1; col <= colEnd; ++col) {
        // Column col + 1's reaches decide together with col's whether col is
        // emitted; past the last column the values of the last one hold.
        const int32_t next = col + 1;
        std::copy(current, current + n, previous);
        if (next <= colEnd - 1) {
            for (int32_t i = 0; i < n; ++i) {
                float up, down;
                samplers[i].step(next, up, down);
                float y = samplers[i].centre() - 0.5f;
                // The negated test also catches NaN, which is placed far above the frame. Both
                // limits keep the vertex coordinates finite.
                if (!(y > -1.0e6f)) y = -1.0e6f;
                y = std::min(y, 1.0e6f);
                current[i] = {y, up, down};
            }
        }
        if (col < colStart) continue;
        bool emit = col == colStart || col == colEnd;
        // The tolerance shrinks with the distance from the last emitted column, because a small
        // slope error adds up along a long interpolated piece: 0.2 one column away, 0.05 four
        // columns away.
        const float tolerance = 0.2f / float(std::max(col - lastEmitted, 1));
        for (int32_t i = 0; i < n && !emit; ++i)
            emit = std::fabs(current[i].a - lastA[i]) > tolerance || std::fabs(current[i].c - lastC[i]) > tolerance ||
                   std::fabs(previous[i].a - lastA[i]) > tolerance || std::fabs(previous[i].c - lastC[i]) > tolerance;
        const float f = factorAt(col);
        if (fade && col != colStart) {
            const float p = position(col);
            // The opacity can bend at a stop, so the first column at or past it gets vertices.
            // Several stops within one column are passed together.
            if (nextStop < fade->stopCount() && p >= fade->stopPosition(nextStop)) {
                emit = true;
                while (nextStop < fade->stopCount() && fade->stopPosition(nextStop) <= p) ++nextStop;
            }
            if (std::fabs(f - lastFactor) > 0.1f) {
                emit = true;
                // Updated here and not on other emissions, so the change is measured from the last
                // step of this kind.
                lastFactor = f;
            }
        }
        if (!emit) continue;
        if (columns == capacity) {
            // The full batch must be drawn before its vertices are overwritten. Its last column
            // then becomes column 0 of the next batch, so the two join without a gap.
            drawColumns(columns);
            const std::ptrdiff_t from = std::ptrdiff_t(columns - 1) * K;
            std::copy(vertices.begin() + 2 * from, vertices.begin() + 2 * (from + K), vertices.begin());
            std::copy(colors.begin() + 4 * from, colors.begin() + 4 * (from + K), colors.begin());
            columns = 1;
        }
        writeColumn(columns++, float(col) + 0.499f, previous, f);
        lastEmitted = col;
        for (int32_t i = 0; i < n; ++i) {
            lastA[i] = previous[i].a;
            lastC[i] = previous[i].c;
        }
    }
    // Both colStart and colEnd are emitted, so at least two columns remain to be joined here.
    drawColumns(columns);
    endBatch();
    setScissor(viewportRect);
}

// ---------------------------------------------------------------------------------------------------

OpenGLRenderer::OpenGLRenderer(DeviceBacking* backing, const GlApi& glApi)
    : AcceleratedRenderer(backing), api(glApi), textureLists(new TextureNameLists) {}

OpenGLRenderer::~OpenGLRenderer() { TextureNameLists::release(textureLists); }

// Clearing ignores the viewport but obeys the scissor test, so it covers the whole buffer because
// the clipped operations lift their scissor when done.
void OpenGLRenderer::beginFrame(const PixelRect& frame) {
    prepareBuffers(frame);
    deleteTextureNames(api, textureLists, false);
    api.clear(gl::COLOR_BUFFER_BIT);
}

void OpenGLRenderer::setViewport() {
    using namespace gl;
    const int32_t w = viewportRect.width(), h = viewportRect.height();
    api.viewport(frameRect.left, frameRect.top, w, h);
    api.matrixMode(PROJECTION);
    api.loadIdentity();
    // Puts the origin at the top left with y pointing down and one unit per pixel, matching
    // viewportRect. The identity has to be loaded first, because ortho multiplies the current
    // matrix.
    api.ortho(0, w, h, 0, 0, 1);
    api.matrixMode(MODELVIEW);
    // The context stores these addresses, not the contents: later writes to the arrays need no
    // call, a reallocation does.
    api.vertexPointer(2, FLOAT, 0, vertices.data());
    api.colorPointer(4, FLOAT, 0, colors.data());
}

void OpenGLRenderer::setScissor(const PixelRect& r) {
    // The full viewport stands for no clipping, which is how operations remove their scissor.
    if (r == viewportRect) {
        api.disable(gl::SCISSOR_TEST);
        return;
    }
    // OpenGL counts rows from the bottom. For a frame with top 10 and bottom 110, a clip ending at
    // row 30 starts at 110 - 30 = 80.
    api.scissor(r.left + frameRect.left, frameRect.bottom - r.bottom, r.width(), r.height());
    api.enable(gl::SCISSOR_TEST);
}

// constantColorMode records whether the colour array is off. It starts false, so the array must be
// enabled in the context before the first draw.
void OpenGLRenderer::selectColor(const float* color) {
    if (color) {
        // Drawing with the colour array on leaves the current colour undefined, so the remembered
        // one cannot be relied on after such a draw and is sent again. Within constant mode a
        // nearly equal colour is skipped.
        bool send = !constantColorMode;
        if (!constantColorMode) api.disableClientState(gl::COLOR_ARRAY);
        for (int i = 0; i < 4 && !send; ++i) send = std::fabs(color[i] - constantColor[i]) > 1.1920929e-7f;
        if (send) {
            std::copy(color, color + 4, constantColor);
            api.color4f(color[0], color[1], color[2], color[3]);
        }
        constantColorMode = true;
    } else if (constantColorMode) {
        api.enableClientState(gl::COLOR_ARRAY);
        constantColorMode = false;
    }
}

// Affects the first texture unit; the second is switched on and off within each masked quad.
void OpenGLRenderer::texturingOff() {
    if (!texturing) return;
    api.disable(gl::TEXTURE_2D);
    api.disableClientState(gl::TEXTURE_COORD_ARRAY);
    texturing = false;
}

void OpenGLRenderer::drawStrip(int32_t count, const float* color) {
    texturingOff();
    selectColor(color);
    api.drawArrays(gl::TRIANGLE_STRIP, 0, count);
}

void OpenGLRenderer::drawIndexedStrip(int32_t first, int32_t count, const float* color) {
    texturingOff();
    selectColor(color);
    // `first` counts index entries, not bytes, and the indices are read from client memory during
    // the call.
    api.drawElements(gl::TRIANGLE_STRIP, count, gl::UNSIGNED_INT, indices.data() + first);
}

void OpenGLRenderer::drawTexturedQuad(IBitmap* bitmap, int32_t alpha, IBitmap* mask) {
    using namespace gl;
    textureFor(api, textureLists, bitmap);
    if (!texturing) {
        api.enable(TEXTURE_2D);
        api.enableClientState(TEXTURE_COORD_ARRAY);
        texturing = true;
    }
    if (mask) {
        // Calls on texture state apply to the active unit, so the mask is set up with unit 1
        // selected. Server and client state have separate selectors, and both must be switched.
        multitexture.activeTexture(TEXTURE1);
        textureFor(api, textureLists, mask);
        api.enable(TEXTURE_2D);
        multitexture.clientActiveTexture(TEXTURE1);
        api.enableClientState(TEXTURE_COORD_ARRAY);
    }
    const float c[4] = {0, 0, 0, float(alpha) * 0.003921569f};
    // The opacity travels in the constant colour. Selecting it also turns off the colour array,
    // which may still hold the colours of an earlier operation.
    selectColor(c);
    api.drawArrays(TRIANGLE_STRIP, 0, 4);
    if (mask) {
        // Undoes the mask setup and leaves unit 0 selected on both sides; otherwise the next
        // textureFor or texturingOff would act on unit 1.
        api.disableClientState(TEXTURE_COORD_ARRAY);
        multitexture.clientActiveTexture(TEXTURE0);
        api.disable(TEXTURE_2D);
        multitexture.activeTexture(TEXTURE0);
    }
}

} // namespace gui
