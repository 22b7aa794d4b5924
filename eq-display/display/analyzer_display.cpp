/*
 * Draws a frequency axis with grid lines, spectrum curves, a label scale, a pointer read-out and
 * zoom edges, and lets the scale be dragged or wheeled to zoom and pan. Frequencies are held as
 * base-2 logarithms of hertz, so a difference of 1 is one octave. The scale and the zoom edges are
 * cached in bitmaps: changes clear a flag and the next paint renders them again. While a curve is
 * shown the display is registered with the animator, and each tick advances the curves and
 * repaints if something changed.
 */
#include "eq-display/display/analyzer_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/strings.h"
#include "dsp/fourier/analyzer.h"
#include "framework/generic_plugin.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/text.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/fade_overlay.h"
#include "plugin-ui/generic_plugin_interface_base.h"

namespace {

// a x b / 255 with the toolkit's rounding.
int32_t analyzerMul255(int32_t a, int32_t b) {
    // For factors from 0 to 255 this rounds to the nearest value without a division. A factor of
    // 255 keeps the other one: 255 x 128 + 128 is 32768, adding its upper part 128 gives 32896,
    // and the shift returns 128.
    const int32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

bool analyzerHasPixels(const gui::Bitmap* b) { return b && !b->pixelRect().isEmpty(); }

void emptyBitmap(gui::Bitmap* b) { b->setPixelSize(0, 0); }

} // namespace

// Sizes and clears the bitmap and resets the origin, opacity and clip that its canvas may still
// carry from an earlier rendering. The clip is taken from the new logical size, so it has to come
// after setLogicalSize.
gui::Canvas* FrequencySpectrumDisplay::prepareBitmap(gui::Bitmap* b, float w, float h) {
    b->setLogicalSize(w, h);
    b->clear();
    gui::Canvas* c = b->canvas;
    c->origin.assign(gui::Point());
    c->opacity.assign(255);
    c->clip.assign(b->logicalRect());
    return c;
}

FrequencySpectrumDisplay::FrequencySpectrumDisplay(gui::UserInterface* ui, gui::Animator* animator,
                                                   GenericPlugin* pluginObject)
    : FrequencyDisplay(ui, animator),
      scaleHeight(this, 0.0f),
      zoomEnabled(this, false),
      edgeFadeWidth(this, 40.0f),
      edgeFadeOpacity(this, 128),
      fadeRightInset(this, 0.0f),
      scaleBottomOffset(this, 0.0f),
      scaleLabelColor(this, gui::Color::fromWord(0xff000000u)),
      scaleBackdropOverlap(this, 4.0f),
      scaleIdleOpacity(this, 255),
      maxLabelFrequency(this, 20000.0f),
      analyzerTop(this, 0.0f),
      analyzerBottom(this, -60.0f),
      mouseFrequencyColor(gui::Color::fromWord(0xff000000u)),
      showMouseFrequency(false),
      analyzerBottomInset(this, 0.0f),
      topInset(this, 0.0f),
      plugin(pluginObject) {
    // Without a user interface the bitmaps get no device backing, and neither text nor
    // readoutTimer is created here, so the code that draws labels and follows the pointer tests
    // for them.
    gui::DeviceBacking* backing = ui ? &ui->deviceBacking : nullptr;
    frameClock = ui ? ui->createIntervalTimer() : createIntervalTimer();
    if (ui && ui->platformDelegate) text = ui->platformDelegate->createText();
    if (text) {
        text->color.assign(scaleLabelColor.value);
        // One line to measure the strip by before the first label is drawn.
        text->text.assign("0");
    }
    for (gui::Bitmap** b : {&horizontalGridLine, &verticalGridLine, &scaleBackdrop, &labelStrip, &readoutBitmap,
                            &leftZoomEdge, &rightZoomEdge})
        *b = new gui::Bitmap(backing);

    overlay = new gui::FadeOverlay(ui, animator);
    overlay->visible.assign(false);
    overlay->anchors.assign(AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    overlay->changed.setHandler(
        new NotifyEvent::HandlerImpl0<FrequencySpectrumDisplay>(this, &FrequencySpectrumDisplay::overlayChanged));
    overlay->parent.set(this);

    if (ui) {
        readoutTimer = ui->createTimer();
        readoutTimer->interval.assign(100);
        readoutTimer->tick.setHandler(
            new NotifyEvent::HandlerImpl0<FrequencySpectrumDisplay>(this, &FrequencySpectrumDisplay::readoutTimerTick));
    }

    // Base-2 logarithms: 2^3.321928 is about 10 Hz and 2^14.872674 about 30000 Hz.
    minFrequency.assign(3.321928f);
    maxFrequency.assign(14.872674f);
}

FrequencySpectrumDisplay::FrequencySpectrumDisplay(GenericPluginInterfaceBase* pluginInterface)
    : FrequencySpectrumDisplay(pluginInterface->ui, pluginInterface->animator, pluginInterface->plugin) {}

FrequencySpectrumDisplay::~FrequencySpectrumDisplay() {
    // The animator may still hold this object and the addresses of its two opacity fields, so all
    // three are withdrawn before the memory goes.
    if (registeredForFrames && animator) animator->stopAnimation(static_cast<gui::AnimatedObject*>(this));
    registeredForFrames = false;
    if (animator) {
        animator->stopTarget(&readoutOpacity);
        animator->stopTarget(&scaleOpacity);
    }
    delete readoutTimer;
    // A tree torn down with deleteChildren has deleted it already.
    if (indexOfChild(overlay) >= 0) delete overlay;
    for (gui::Bitmap* b :
         {horizontalGridLine, verticalGridLine, scaleBackdrop, labelStrip, readoutBitmap, leftZoomEdge, rightZoomEdge})
        delete b;
    delete text;
    delete frameClock;
}

float FrequencySpectrumDisplay::pluginSampleRate() const { return plugin ? plugin->sampleRate : 44100.0f; }

// ---------------------------------------------------------------- geometry

float FrequencySpectrumDisplay::analyzerPlotHeight() const {
    // The last 1 keeps analyzerBottom inside the display: with a height of 201 and no margin,
    // insets or scale the result is 200, so the lowest level falls on row 200 and not on 201.
    return height.get() - 2.0f * margin.value - analyzerBottomInset.value - scaleHeight.value - topInset.value - 1.0f;
}

float FrequencySpectrumDisplay::analyzerRow(float level) const {
    // Linear in the level, growing downwards. With the range 0 to -60 and a plot height of 200, a
    // level of -30 lies 30 x 200 / 60 = 100 rows below the top. The two ends of the range must
    // differ.
    return topInset.value + margin.value +
           (analyzerTop.value - level) * analyzerPlotHeight() / (analyzerTop.value - analyzerBottom.value);
}

float FrequencySpectrumDisplay::analyzerLevelAt(float row) const {
    // The inverse of analyzerRow; it divides by the plot height, which therefore must not be 0.
    return analyzerTop.value -
           (analyzerTop.value - analyzerBottom.value) * (row - margin.value - topInset.value) / analyzerPlotHeight();
}

// Writes count + 4 values, so the caller's buffer needs that much room: the rows start at index 2,
// the first row is repeated in the two places before them, and the bottom row fills the two after
// them. Without levels all four values are the bottom row. The result tells whether at least one
// row lies above the bottom.
bool FrequencySpectrumDisplay::levelsToRows(const float* levels, int32_t count, float* values) {
    count = std::max(count, 0);
    const float bottomRow = std::trunc(height.get());
    bool visibleRow = false;
    for (int32_t i = 0; i < count; ++i) {
        const float row = analyzerRow(levels[i]);
        values[2 + i] = row;
        if (row < bottomRow) visibleRow = true;
    }
    values[0] = values[1] = count > 0 ? values[2] : bottomRow;
    values[count + 2] = values[count + 3] = bottomRow;
    return visibleRow;
}

// ---------------------------------------------------------------- properties

void FrequencySpectrumDisplay::propertyChanged(AbstractProperty* property) {
    // The horizontal line's length follows fadeRightInset as well.
    if (property == &gridColor || property == &edgeFadeWidth || property == &fadeRightInset) {
        renderGridLines();
        invalidate();
    } else if (property == &scaleLabelColor || property == &scaleBottomOffset || property == &scaleBackdropOverlap ||
               property == &rightInset || property == &margin || property == &maxLabelFrequency) {
        invalidateScaleCache();
        invalidate();
    } else if (property == &scaleIdleOpacity) {
        // A running fade still heads for the old idle value and would overwrite the new one, so it
        // is stopped and the opacity jumps at once.
        if (animator) animator->stopTarget(&scaleOpacity);
        scaleOpacity = scaleHovered ? 255 : scaleIdleOpacity.value;
    } else if (property == &topInset || property == &scaleHeight || property == &analyzerBottom) {
        invalidate();
    } else if (property == &minFrequency || property == &maxFrequency) {
        // The view moved under the labels and under the pointer.
        invalidateScaleCache();
        invalidate();
    } else if (property == &zoomEnabled) {
        if (zoomEnabled.value) {
            // The view can only shrink inside the range it had.
            const float lo = minFrequency.value, hi = maxFrequency.value;
            // The limits are whatever was visible when zooming was switched on. The double click
            // returns to them, and drawZoomEdges measures from them how much is hidden.
            minFrequency.minimum = maxFrequency.minimum = lo;
            minFrequency.maximum = maxFrequency.maximum = hi;
        }
        zoomEdgesRendered = false;
        invalidate();
    }
    FrequencyDisplay::propertyChanged(property);
}

void FrequencySpectrumDisplay::invalidateScaleCache() {
    // This only marks the caches; a caller that needs a repaint asks for it separately.
    labelsRendered = false;
    readoutRendered = false;
}

// The scale's strip and the zoom edges hold copies of parts of the backdrop, so they go out of
// date together with it.
void FrequencySpectrumDisplay::backdropChanged() {
    invalidateScaleCache();
    zoomEdgesRendered = false;
    invalidate();
}

// ---------------------------------------------------------------- frames

bool FrequencySpectrumDisplay::spectraRunning() {
    for (DisplayedSpectrum* p : plotters)
        if (p && p->isShown()) return true;
    return false;
}

void FrequencySpectrumDisplay::updateAnimationRegistration() {
    const bool running = spectraRunning();
    // Acts only when the state differs from the registration, so repeated calls neither add the
    // object twice nor restart the clock. Without an animator the flag stays false, and
    // updateMouseFrequency then repaints directly.
    if (running == registeredForFrames || !animator) return;
    registeredForFrames = running;
    if (running) {
        // Otherwise the first tick would count the time during which no curve was shown.
        frameClock->restart();
        animator->addObject(this);
    } else {
        animator->stopAnimation(static_cast<gui::AnimatedObject*>(this));
        // The last curve went: clear it from the screen.
        invalidate();
    }
}

void FrequencySpectrumDisplay::tick() {
    // Taken and cleared before the curves run, so a request made during their ticks is kept for
    // the next frame.
    const bool pending = invalidationPending;
    invalidationPending = false;
    bool changed = false;
    if (!plotters.empty()) {
        const int32_t elapsed = frameClock->elapsed();
        frameClock->restart();
        changed = tickPlotters(elapsed);
    }
    if (changed || pending) invalidate();
}

bool FrequencySpectrumDisplay::tickPlotters(int32_t elapsedMs) {
    // Locked first, all of them, so that a shared analyzer runs once; the
    // record of what was locked survives curves changing during the ticks.
    const std::size_t first = lockedSources.size();
    for (std::size_t i = 0; i < plotters.size(); ++i) {
        DisplayedSpectrum* p = plotters[i];
        if (!p || !p->isShown()) continue;
        if (SpectrumSource* s = p->tickedSource()) {
            s->lock();
            lockedSources.push_back(s);
        }
    }
    bool changed = false;
    for (std::size_t i = 0; i < plotters.size(); ++i) {
        DisplayedSpectrum* p = plotters[i];
        // The call stands to the left of the || so that each shown curve advances even after an
        // earlier one has reported a change.
        if (p && p->isShown()) changed = p->tick(elapsedMs) || changed;
    }
    // Works like a stack: entries below `first` belong to a call already in progress and stay
    // locked. A source shared by two curves was pushed twice and is unlocked twice.
    for (std::size_t i = first; i < lockedSources.size(); ++i) lockedSources[i]->unlock();
    lockedSources.resize(first);
    return changed;
}

void FrequencySpectrumDisplay::drawSpectra(gui::Canvas* canvas, int32_t alpha) {
    // Later curves are painted over earlier ones.
    for (std::size_t i = 0; i < plotters.size(); ++i) {
        DisplayedSpectrum* p = plotters[i];
        if (p && p->isShown()) p->draw(canvas, alpha);
    }
}

// ---------------------------------------------------------------- grid

void FrequencySpectrumDisplay::renderGridLines() {
    renderGridLineBitmap(verticalGridLine, true);
    renderGridLineBitmap(horizontalGridLine, false);
}

void FrequencySpectrumDisplay::renderGridLineBitmap(gui::Bitmap* bitmap, bool vertical) {
    const float s = backingScale();
    // A logical thickness of 1 / scale is one device pixel, for example 0.5 at a scale of 2.
    const float pixel = 1.0f / s;
    const float length = vertical ? height.get() : width.get() - fadeRightInset.value;
    if (!(length > 0.0f)) {
        emptyBitmap(bitmap);
        return;
    }
    gui::Canvas* c = vertical ? prepareBitmap(bitmap, pixel, length) : prepareBitmap(bitmap, length, pixel);
    const gui::Color full = scaledGridColor();
    // The same colour with no alpha, so that the ramp changes only the opacity and not the hue.
    gui::Color clear = full;
    clear.alpha = 0;
    // Limits each ramp to about half the line. A length of 200 with a fade of 40 gives ramps over
    // 0 to 40 and 160 to 200 with a solid middle; a length of 50 at scale 1 shortens the ramp to
    // trunc(25.5) = 25 and leaves no middle.
    const float ramp = std::trunc(std::min(edgeFadeWidth.value, (length + pixel) * 0.5f));
    auto span = [&](float from, float to) {
        return vertical ? gui::Rect(0.0f, from, pixel, to) : gui::Rect(from, 0.0f, to, pixel);
    };
    if (ramp > 0.0f) {
        gui::Gradient& g = gridFade;
        g.clearStops();
        g.appendStop(clear, 0.0f);
        g.appendStop(full, 1.0f);
        c->fillGradient(&g, span(0.0f, ramp), vertical ? gui::Direction::TopToBottom : gui::Direction::LeftToRight,
                        0.0f, 1.0f, 255);
        c->fillGradient(&g, span(length - ramp, length),
                        vertical ? gui::Direction::BottomToTop : gui::Direction::RightToLeft, 0.0f, 1.0f, 255);
    }
    if (length - ramp > ramp) c->fillRect(span(ramp, length - ramp), full);
}

int32_t FrequencySpectrumDisplay::edgeFadeAlpha(int32_t hz, float x) {
    (void)hz;
    // The distance to the nearer side, the right one being moved in by fadeRightInset. With a fade
    // of 40 a line at x = 9 near the left has distance 10, so its alpha is 63.75 rounded to 64,
    // and an edgeFadeOpacity of 128 brings that to 32.
    const float d = std::max(0.0f, std::min(width.get() - fadeRightInset.value - x, x + 1.0f));
    const float w = edgeFadeWidth.value;
    // The negated test also catches a fade width of 0, which would otherwise be divided by.
    const int32_t a = !(d < w) ? 255 : int32_t(std::lround(d * 255.0f / w));
    return analyzerMul255(edgeFadeOpacity.value, std::clamp(a, 0, 255));
}

void FrequencySpectrumDisplay::drawGridLine(gui::Canvas* canvas, int32_t hz) {
    if (!analyzerHasPixels(verticalGridLine)) return;
    // One rendered bitmap serves each vertical line; only the position and the alpha differ. The
    // alpha lowers the whole line near the sides, on top of the ramps at its ends.
    const float x = xForFrequency(frequencyFromHz(hz));
    const gui::Rect r = verticalGridLine->logicalRect();
    canvas->drawBitmap(verticalGridLine, gui::Rect(x, 0.0f, x + r.width(), r.height()), gui::Point(),
                       edgeFadeAlpha(hz, x));
}

// ---------------------------------------------------------------- scale

float FrequencySpectrumDisplay::labelLineHeight() { return text ? text->height() + text->verticalOffset() : 0.0f; }

std::string FrequencySpectrumDisplay::readoutText() {
    return formatNumber(hzFromFrequency(frequencyForX(mouseColumn)), "*3f") + " Hz";
}

void FrequencySpectrumDisplay::renderFrequencyScale() {
    if (!text) return;
    // At opacity 0 the flag stays false, so pointer moves cost no text rendering until the
    // read-out fades in. The text object is shared with the labels, hence the colour is put back
    // afterwards.
    if (!readoutRendered && readoutOpacity > 0) {
        text->color.assign(mouseFrequencyColor.value);
        text->text.assign(readoutText());
        if (gui::Bitmap* r = text->render()) readoutBitmap->assign(*r);
        text->color.assign(scaleLabelColor.value);
        readoutRendered = true;
    }
    if (labelsRendered) return;
    labelsRendered = true;

    const float w = width.get(), h = height.get();
    if (backdrop) {
        // The strip copies the lowest rows of the backdrop and is later drawn over the curves,
        // which so end behind the labels. A scale height of 20, no margin and an overlap of 4 give
        // 20 + 2 = 22 rows.
        const float rows = std::trunc(
            std::max(scaleBackdropOverlap.value, scaleHeight.value + margin.value + scaleBackdropOverlap.value * 0.5f));
        gui::Canvas* c = prepareBitmap(scaleBackdrop, w, rows);
        c->drawBitmap(backdrop, gui::Rect(0.0f, 0.0f, w, rows),
                      gui::Point(backdropOffset.x, backdropOffset.y + h - rows), 255);
    } else {
        emptyBitmap(scaleBackdrop);
    }

    labelList.clear();
    // An empty axis (both ends equal) gives no finite distance: sparsest labels.
    const float spacing = (xForFrequency(frequencyFromHz(1000.0)) - xForFrequency(frequencyFromHz(900.0))) * 0.05f;
    // The gap between 900 and 1000 Hz decides: below about 20 px the density is 0 and only the
    // digits 1, 2 and 5 get labels, from there 3 and 7 join them, and from about 40 px on each
    // digit is wanted.
    const int32_t density = std::isfinite(spacing) ? int32_t(std::clamp(spacing, 0.0f, 2.0f)) : 0;
    bool drawn = false;
    if (scaleLabelColor.value.alpha != 0) {
        text->color.assign(scaleLabelColor.value);
        const float lastColumn = w - 2.0f * margin.value;
        int32_t step = 10;
        int32_t f = 10;
        for (int32_t n = 0; f <= 200000; ++n) {
            // After nine steps f has reached the next power of ten: 10, 20 up to 90, then f is 100
            // and the step becomes 100 as well. This keeps f / step a single digit from 1 to 9.
            if (n == 9) {
                n = 0;
                step *= 10;
            }
            const float pitch = frequencyFromHz(f);
            const float x = xForFrequency(pitch);
            // Both f and x rise along the loop, so the first value beyond a limit ends it. Labels
            // too close to the left side are merely skipped, since later ones may still fit.
            if (x > lastColumn || float(f) > maxLabelFrequency.value) break;
            const int32_t digit = f / step;
            const bool wanted =
                density == 2 || digit == 1 || digit == 2 || digit == 5 || (density == 1 && (digit == 3 || digit == 7));
            if (x > 2.0f * margin.value && wanted) {
                char buffer[16];
                // From 1000 on f is a multiple of 1000, so the integer division loses nothing:
                // 20000 becomes 20k.
                if (f >= 1000)
                    std::snprintf(buffer, sizeof buffer, "%dk", f / 1000);
                else
                    std::snprintf(buffer, sizeof buffer, "%d", f);
                text->text.assign(buffer);
                // Prepared with the first label because the height is that of the text now set. If
                // no label fits, the strip is emptied below instead, so that an old one is not
                // drawn.
                if (!drawn) prepareBitmap(labelStrip, w, text->height());
                drawn = true;
                const float tw = text->width();
                labelStrip->canvas->drawText(text, gui::Point(x - tw * 0.5f, 0.0f), 255);
                // The centre is kept as a frequency together with the width; drawFrequencyScale
                // and snapToLabel turn it back into columns.
                labelList.push_back({pitch, tw});
            }
            f += step;
        }
    }
    if (!drawn) emptyBitmap(labelStrip);
}

void FrequencySpectrumDisplay::drawScaleBackdrop(gui::Canvas* canvas) {
    if (!analyzerHasPixels(scaleBackdrop)) return;
    const gui::Rect r = scaleBackdrop->logicalRect();
    const float y = height.get() - r.height();
    canvas->drawBitmap(scaleBackdrop, gui::Rect(0.0f, y, r.width(), y + r.height()), gui::Point(), 255);
}

// Draws the columns from `from` to `to` of the strip at their own place, so that neighbouring
// pieces can take different alphas. The span is cut to the strip and an empty or invisible piece
// is dropped, so callers may pass spans that reach outside.
void FrequencySpectrumDisplay::drawLabelStrip(gui::Canvas* canvas, float y, float from, float to, int32_t alpha) {
    from = std::max(from, 0.0f);
    to = std::min(to, labelStrip->logicalRect().width());
    if (!(to > from) || alpha <= 0) return;
    canvas->drawBitmap(labelStrip, gui::Rect(from, y, to, y + labelStrip->logicalRect().height()),
                       gui::Point(from, 0.0f), alpha);
}

void FrequencySpectrumDisplay::drawFrequencyScale(gui::Canvas* canvas, int32_t alpha) {
    renderFrequencyScale();
    drawScaleBackdrop(canvas);
    const int32_t r = analyzerMul255(readoutOpacity, alpha);
    const int32_t s = analyzerMul255(scaleOpacity, alpha);
    const bool withReadout = r > 0 && analyzerHasPixels(readoutBitmap);
    if (analyzerHasPixels(labelStrip)) {
        const float y = height.get() - labelStrip->logicalRect().height() - scaleBottomOffset.value;
        if (!withReadout) {
            drawLabelStrip(canvas, y, 0.0f, width.get(), s);
        } else {
            const float rw = readoutBitmap->logicalRect().width();
            const float readoutLeft = mouseColumn - rw * 0.5f, readoutRight = readoutLeft + rw;
            // The nearest labels beside the read-out; those under it hide.
            const ScaleLabel* left = nullptr;
            const ScaleLabel* right = nullptr;
            float leftEnd = 0.0f, rightStart = 0.0f;
            // The list rises in frequency, so the last label ending before the read-out is the
            // nearest on the left, and the first one starting after it the nearest on the right.
            for (const ScaleLabel& l : labelList) {
                const float c = xForFrequency(l.frequency);
                const float a = c - l.textWidth * 0.5f, b = c + l.textWidth * 0.5f + 1.0f;
                if (b < readoutLeft) {
                    left = &l;
                    leftEnd = b;
                } else if (a > readoutRight && !right) {
                    right = &l;
                    rightStart = a;
                }
            }
            // A neighbour dims as the read-out comes close.
            auto dimmed = [&](float distance) {
                // k grows from 0 at contact to 60 at about 14 px and stays there. With r and s at
                // 255 the result is k itself, so a label 8 px away is drawn at 34; with r at 0 the
                // label keeps s.
                const int32_t k = int32_t(std::clamp(4.25f * distance, 0.0f, 60.0f));
                return s * (255 - r * (255 - k) / 255) / 255;
            };
            float hiddenFrom = 0.0f, hiddenTo = width.get();
            if (left) {
                // leftEnd holds the label's width and one extra column, so taking both off gives
                // its left side. Labels further left keep the full scale opacity.
                const float a = leftEnd - left->textWidth - 1.0f;
                drawLabelStrip(canvas, y, 0.0f, a, s);
                drawLabelStrip(canvas, y, a, leftEnd, dimmed(readoutLeft - leftEnd));
                hiddenFrom = leftEnd;
            }
            if (right) {
                const float b = rightStart + right->textWidth + 1.0f;
                drawLabelStrip(canvas, y, rightStart, b, dimmed(rightStart - readoutRight));
                drawLabelStrip(canvas, y, b, width.get(), s);
                hiddenTo = rightStart;
            }
            // The part between the two neighbours, or up to the display's side where there is
            // none, fades out as the read-out fades in: at r = 255 nothing of it remains.
            drawLabelStrip(canvas, y, hiddenFrom, hiddenTo, (255 - r) * s / 255);
            const gui::Rect rr = readoutBitmap->logicalRect();
            canvas->drawBitmap(readoutBitmap, gui::Rect(readoutLeft, y, readoutRight, y + rr.height()), gui::Point(),
                               r * s / 255);
        }
    } else if (withReadout) {
        const gui::Rect rr = readoutBitmap->logicalRect();
        const float y = height.get() - rr.height() - scaleBottomOffset.value;
        const float x = mouseColumn - rr.width() * 0.5f;
        canvas->drawBitmap(readoutBitmap, gui::Rect(x, y, x + rr.width(), y + rr.height()), gui::Point(), r * s / 255);
    }
    overlay->drawEdges(canvas, gui::Point());
}

// ---------------------------------------------------------------- zoom edges

void FrequencySpectrumDisplay::renderZoomEdges() {
    // Set before the early returns, so that a missing backdrop or an empty size is not tried again
    // on each paint.
    zoomEdgesRendered = true;
    if (!backdrop) {
        emptyBitmap(leftZoomEdge);
        emptyBitmap(rightZoomEdge);
        return;
    }
    const float h = height.get();
    const float w = std::min(150.0f, width.get());
    if (!(w > 0.0f) || !(h > 0.0f)) {
        emptyBitmap(leftZoomEdge);
        emptyBitmap(rightZoomEdge);
        return;
    }
    gui::Canvas* c = prepareBitmap(leftZoomEdge, w, h);
    c->drawBitmap(backdrop, gui::Rect(0.0f, 0.0f, w, h), backdropOffset, 255);
    rightZoomEdge->setLogicalSize(w, h);
    // The right edge is a flipped copy of the left one, which therefore has to be finished first.
    rightZoomEdge->copyFlipped(*leftZoomEdge, 1);
}

void FrequencySpectrumDisplay::drawZoomEdges(gui::Canvas* canvas) {
    if (!zoomEnabled.value) return;
    if (!zoomEdgesRendered) renderZoomEdges();
    if (analyzerHasPixels(leftZoomEdge)) {
        // 120 alpha per octave hidden beyond the edge.
        const int32_t a = int32_t(std::min(std::trunc((minFrequency.value - minFrequency.minimum) * 120.0f), 255.0f));
        const gui::Rect r = leftZoomEdge->logicalRect();
        if (a >= 1) canvas->drawBitmap(leftZoomEdge, r, gui::Point(), a);
    }
    if (analyzerHasPixels(rightZoomEdge)) {
        // The same measure at the upper end: with the limit at 30000 Hz and the view ending at
        // 15000 Hz one octave is hidden and the alpha is 120. It reaches 255 from 2.125 octaves
        // on.
        const int32_t a = int32_t(std::min(std::trunc((maxFrequency.maximum - maxFrequency.value) * 120.0f), 255.0f));
        const gui::Rect r = rightZoomEdge->logicalRect();
        const float x = width.get() - r.width();
        if (a >= 1) canvas->drawBitmap(rightZoomEdge, gui::Rect(x, 0.0f, x + r.width(), r.height()), gui::Point(), a);
    }
}

// ---------------------------------------------------------------- zoom and pan

bool FrequencySpectrumDisplay::hitFrequencyScale(gui::Point p) {
    // With zooming off nothing counts as the scale, so the whole display is graph area and neither
    // a drag nor the wheel changes the view.
    if (!zoomEnabled.value) return false;
    const float h = height.get();
    return p.x >= 0.0f && p.x < width.get() && p.y < h && p.y >= h - (labelLineHeight() + scaleBottomOffset.value);
}

bool FrequencySpectrumDisplay::inGraphArea(gui::Point p) { return !hitFrequencyScale(p); }

// Takes the first label within 20 px, going up in frequency, so that a press near a label holds
// that round frequency while zooming. Without one in reach the value comes back unchanged. The
// labels are those of the last rendering.
float FrequencySpectrumDisplay::snapToLabel(float f) {
    const float x = xForFrequency(f);
    for (const ScaleLabel& l : labelList)
        if (std::fabs(xForFrequency(l.frequency) - x) <= 20.0f) return l.frequency;
    return f;
}

// Records what mouseMoved measures from: the press point, the span, and the frequency to hold with
// its place in the view, 0 at the left end and 1 at the right. The span must not be 0. A change of
// mode calls this again, so the new mode starts from the present view.
void FrequencySpectrumDisplay::beginScaleDrag(gui::Point p, int32_t mode) {
    drag.pressPoint = drag.lastPoint = p;
    drag.mode = mode;
    drag.spanAtPress = maxFrequency.value - minFrequency.value;
    drag.anchor = snapToLabel(frequencyForX(p.x));
    drag.anchorFraction = (drag.anchor - minFrequency.value) / drag.spanAtPress;
}

void FrequencySpectrumDisplay::setVisibleRange(float anchor, float fraction, float span) {
    // The view is never asked to be narrower than two octaves.
    span = std::max(span, 2.0f);
    // Moves the view down if its upper end would pass the limit. With a limit of 14, an anchor of
    // 13 at fraction 0.5 and a span of 4, the lower end would be 11 but becomes 10, giving 10 to
    // 14.
    const float lowest = std::min(anchor - fraction * span, maxFrequency.maximum - span);
    minFrequency.assign(std::clamp(lowest, minFrequency.minimum, minFrequency.maximum));
    // Built on the lower end after its clamping, so the span is kept when the view meets the lower
    // limit. A span wider than the limits ends as the full range.
    maxFrequency.assign(std::clamp(minFrequency.value + span, maxFrequency.minimum, maxFrequency.maximum));
}

void FrequencySpectrumDisplay::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    FrequencyDisplay::mouseDown(button, p, flags);
    if (button != 0 || !hitFrequencyScale(p)) return;
    // Motion left from an earlier drag would otherwise influence the choice of mode in the next
    // one.
    drag.smoothX = drag.smoothY = 0.0f;
    if (flags & gui::ModDoubleClick) {
        minFrequency.assign(minFrequency.minimum);
        maxFrequency.assign(maxFrequency.maximum);
        return;
    }
    // A drag starts as a zoom; mouseMoved turns it into a pan once the motion is clearly sideways.
    beginScaleDrag(p, DragZoom);
}

void FrequencySpectrumDisplay::mouseMoved(gui::Point p, int32_t flags) {
    FrequencyDisplay::mouseMoved(p, flags);
    if (drag.mode == DragNone) {
        setScaleHovered(hitFrequencyScale(p));
        updateMouseFrequency(p);
        return;
    }
    // A running average with a tenth of the newest step, so one stray move does not flip the mode.
    // Moving 4 px to the right per event from rest gives 0.4 and then 0.76, which passes the 0.5
    // below on the second event and starts a pan.
    drag.smoothX = 0.1f * (p.x - drag.lastPoint.x) + 0.9f * drag.smoothX;
    drag.smoothY = 0.1f * (p.y - drag.lastPoint.y) + 0.9f * drag.smoothY;
    drag.lastPoint = p;
    const int32_t wanted = std::fabs(drag.smoothY) > std::fabs(drag.smoothX) ? DragZoom : DragPan;
    if (wanted != drag.mode && std::fabs(drag.smoothX - drag.smoothY) > 0.5f) beginScaleDrag(p, wanted);
    float anchor = drag.anchor;
    float span = drag.spanAtPress;
    if (drag.mode == DragZoom) {
        // 100 px down doubles the visible span.
        span = drag.spanAtPress * std::exp2((p.y - drag.pressPoint.y) * 0.01f);
    } else {
        // The shift is measured from the press, so steps do not add up errors. Dragging right
        // lowers the anchor and the axis follows the pointer: 50 px on a plot 500 wide with 10
        // octaves in view moves it by one octave.
        anchor += (maxFrequency.value - minFrequency.value) * (drag.pressPoint.x - p.x) / plotWidth();
    }
    setVisibleRange(anchor, drag.anchorFraction, span);
}

void FrequencySpectrumDisplay::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    drag.mode = DragNone;
    FrequencyDisplay::mouseUp(button, p, flags);
}

bool FrequencySpectrumDisplay::wheelStep(gui::Point p, int32_t flags, float value, int32_t axis) {
    (void)flags;
    (void)axis;
    if (!hitFrequencyScale(p)) return false;
    const float anchor = snapToLabel(frequencyForX(p.x));
    const float span = maxFrequency.value - minFrequency.value;
    // Keeps the frequency under the pointer, or the label near it, in place. A value of 0.1
    // narrows the span by half an octave, a negative one widens it.
    setVisibleRange(anchor, (anchor - minFrequency.value) / span, span - value * 5.0f);
    return true;
}

void FrequencySpectrumDisplay::setScaleHovered(bool hovered) {
    if (hovered == scaleHovered) return;
    scaleHovered = hovered;
    gui::animateInt(animator, &scaleOpacity, hovered ? 255 : scaleIdleOpacity.value, this, 200, gui::MotionLinear, 1);
    // Without an animator there is no fade whose steps could bring a repaint, so one is requested
    // here.
    if (!animator) invalidate();
}

// ---------------------------------------------------------------- read-out

void FrequencySpectrumDisplay::fadeReadout(int32_t target) {
    // Holds where the fade is heading, not the present opacity, so callers can tell that a fade in
    // that direction has already begun.
    readoutShown = target > 0;
    gui::animateInt(animator, &readoutOpacity, target, this, 350, gui::MotionLinear, 1);
    if (!animator) invalidate();
}

void FrequencySpectrumDisplay::hideReadout() {
    // A tick still due would bring the read-out back after it was hidden.
    if (readoutTimer) readoutTimer->running.assign(false);
    if (readoutShown) fadeReadout(0);
}

void FrequencySpectrumDisplay::updateMouseFrequency(gui::Point p) {
    const float w = width.get();
    if (!showMouseFrequency.value || p.x < margin.value + 25.0f || p.x >= w - margin.value - 25.0f ||
        hitFrequencyScale(p)) {
        hideReadout();
    } else {
        const float c = std::fabs(readoutAnchor - p.x);
        // The read-out waits for the pointer to settle. A first move to 100 starts the timer, a
        // move to 110 lets it run on, and a jump to 150 is more than 25 px from the anchor, so the
        // wait begins again and a shown read-out fades out.
        if (c > 25.0f || !(readoutTimer && readoutTimer->running.value)) {
            readoutAnchor = p.x;
            if (readoutTimer) {
                if (readoutTimer->running.value)
                    readoutTimer->restart();
                else
                    readoutTimer->running.assign(true);
            }
            if (c > 25.0f && readoutShown) fadeReadout(0);
        }
    }
    if (p.x != mouseColumn) {
        mouseColumn = p.x;
        readoutRendered = false;
        if (readoutOpacity > 0) {
            // While curves run, the next tick repaints anyway, so several pointer moves within a
            // frame lead to one repaint.
            if (registeredForFrames)
                invalidationPending = true;
            else
                invalidate();
        }
    }
}

void FrequencySpectrumDisplay::readoutTimerTick(void*) {
    // Stopped by hand so that it fires once per wait; a read-out already shown needs no new fade.
    readoutTimer->running.assign(false);
    if (!readoutShown) fadeReadout(255);
}

void FrequencySpectrumDisplay::mouseExited() {
    setScaleHovered(false);
    hideReadout();
    FrequencyDisplay::mouseExited();
}

void FrequencySpectrumDisplay::overlayChanged(void*) { invalidate(); }

// ---------------------------------------------------------------- paint and layout

void FrequencySpectrumDisplay::paint(gui::Canvas* canvas) {
    // The order decides what covers what: curves over the grid, the scale's strip and labels over
    // the curves, and the zoom edges over all of these.
    drawGrid(canvas);
    drawSpectra(canvas, 255);
    drawFrequencyScale(canvas, 255);
    drawZoomEdges(canvas);
}

void FrequencySpectrumDisplay::resized() {
    FrequencyDisplay::resized();
    // Zero elapsed time gives the curves a pass at the new size without moving their clock on.
    tickPlotters(0);
    renderGridLines();
    invalidateScaleCache();
    zoomEdgesRendered = false;
}

void FrequencySpectrumDisplay::backingScaleChanged() {
    FrequencyDisplay::backingScaleChanged();
    // Grid lines have no flag and drawGridLine does not render them, so they are made anew here;
    // their thickness of one device pixel depends on the scale.
    renderGridLines();
    invalidateScaleCache();
    zoomEdgesRendered = false;
}
