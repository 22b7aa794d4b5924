/*
 * Draws decibel grid lines and label strips over the spectrum and moves the gain range. A range
 * change travels from the parameter through parameterChanged and the table into displayRange;
 * propertyChanged then animates animatedRange towards it, and the grid and labels are placed by
 * that animated value. The strips are cached: renderScaleLabels refreshes them during painting
 * when animatedRange differs from the range they were rendered for, so other changes to their
 * content must go through forceScaleLabels. autoAdjustDisplayRange closes the loop by setting the
 * parameter, and adjustingRange blocks a further step until displayRange has been updated.
 */
#include "eq-display/display/gain_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/plugin_parameter.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "plugin-ui/generic_plugin_interface_base.h"

namespace {

// Integers as the labels show them: "+6", "0", "-6".
std::string signedLabel(int32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, value > 0 ? "+%d" : "%d", value);
    return buffer;
}

int32_t roundHalfAway(float v) { return int32_t(std::lround(v)); }

// Distance of row y to the nearer horizontal edge, and the edge ramp over
// `fade` pixels as 0 ... 255 (-1 beyond the ramp).
int32_t edgeRamp(float y, float height, float fade) {
    // The + 1 makes row 0 count as one pixel from the top edge, so the first row is faint rather
    // than blank.
    const float d = std::max(0.0f, std::min(height - y, y + 1.0f));
    // Written as a negation so that a fade width of zero also leaves here, before the division
    // below.
    if (!(d < fade)) return -1;
    return int32_t(std::lround(d * 255.0f / fade));
}

} // namespace

FrequencyGainDisplay::FrequencyGainDisplay(GenericPluginInterfaceBase* pluginInterface)
    : FrequencyGainDisplay(pluginInterface->ui, pluginInterface->animator, pluginInterface->plugin) {}

FrequencyGainDisplay::FrequencyGainDisplay(gui::UserInterface* ui, gui::Animator* animator, GenericPlugin* plugin)
    : FrequencySpectrumDisplay(ui, animator, plugin),
      autoRange(true),
      analyzerScaleOnlyWhenRunning(true),
      gainBottomInset(this, 0.0f),
      gainLabelColor(this, gui::Color::fromWord(0xff000000u)),
      displayRange(this, 30.0f),
      scalesVisible(this, true),
      analyzerScaleAlignment(this, gui::AlignLeft),
      analyzerLabelStep(this, 0) {
    // Without an interface the strips are created with a null backing. This object owns both and
    // deletes them in the destructor.
    gui::DeviceBacking* backing = ui ? &ui->deviceBacking : nullptr;
    gainStrip = new gui::Bitmap(backing);
    analyzerStrip = new gui::Bitmap(backing);
    fadeRightInset.assign(10.0f);
}

FrequencyGainDisplay::~FrequencyGainDisplay() {
    // The animator holds the address of animatedRange, so it has to let go before the member
    // disappears.
    if (animator) animator->stopTarget(&animatedRange);
    delete gainStrip;
    delete analyzerStrip;
}

void FrequencyGainDisplay::bindDisplayRange(AbstractPluginParameter* parameter, std::vector<float> table,
                                            std::vector<int32_t> indexMap) {
    displayRangeParameter = parameter;
    displayRangeTable = std::move(table);
    displayRangeIndexMap = std::move(indexMap);
    if (!parameter || displayRangeTable.empty()) return;
    // An index outside the table is pulled to its nearest end here, since binding must show some
    // range: with four entries, 7 becomes 3. parameterChanged ignores such a value instead.
    const int32_t i = std::clamp(roundHalfAway(displayRangeIndex()), 0, int32_t(displayRangeTable.size()) - 1);
    if (animator) animator->stopTarget(&animatedRange);
    // The drawn range is set before displayRange, so the two already agree when the property
    // changes and there is no distance left to animate.
    animatedRange = displayRangeTable[std::size_t(i)];
    displayRange.assign(animatedRange);
    adjustingRange = false;
    forceScaleLabels();
    invalidate();
}

// ---------------------------------------------------------------- gain axis

float FrequencyGainDisplay::gainPlotHalfHeight() const {
    // Truncating puts the 0 dB line a whole number of pixels below the top of the gain area. A
    // height of 402 with no margins or insets gives 200.5, hence 200.
    return std::trunc(
        (height.get() - 2.0f * margin.value - gainBottomInset.value - topInset.value - scaleHeight.value - 1.0f) *
        0.5f);
}

float FrequencyGainDisplay::gainToY(float dB) const {
    // The range must not be zero. With a half height of 200 and a range of 30, +15 dB lies 100
    // pixels below the top of the gain area.
    return topInset.value + margin.value + gainPlotHalfHeight() / animatedRange * (animatedRange - dB);
}

int32_t FrequencyGainDisplay::gainGridStep() const {
    // The rounded animated range is used, so the step can change while an animation is running. In
    // a tall area a range of 12 gets lines every 3 dB; in a low one it gets 12, 6, 0, -6 and -12,
    // while an odd range such as 3 keeps just its two ends and 0.
    const int32_t r = roundHalfAway(animatedRange);
    const float area = height.get() - 2.0f * margin.value - gainBottomInset.value - topInset.value - scaleHeight.value;
    int32_t step;
    if (area >= 140.0f)
        step = r < 7 ? 1 : r < 13 ? 3 : r < 20 ? 6 : 10;
    else
        step = r % 2 != 0 ? r : r / 2;
    // A range that rounds to 0 would give a step of 0 in a low area, and a loop counting down by
    // that step would not end.
    return std::max(step, 1);
}

int32_t FrequencyGainDisplay::gainGridAlpha(float dB, float y) {
    if (dB == 0.0f) return 255;
    const int32_t ramp = edgeRamp(y, height.get(), edgeFadeWidth.value);
    // The ramp runs from 64 to 127, so it meets the constant 127 used away from the edges without
    // a jump.
    return ramp < 0 ? 127 : ramp / 4 + 64;
}

int32_t FrequencyGainDisplay::spectrumGridAlpha(float y) {
    const int32_t ramp = edgeRamp(y, height.get(), edgeFadeWidth.value);
    // As for the gain lines, the ramp ends at 255 / 8 + 16 = 47, the value used beyond it.
    return ramp < 0 ? 47 : ramp / 8 + 16;
}

float FrequencyGainDisplay::displayRangeIndex() {
    return displayRangeParameter ? displayRangeParameter->value() : 0.0f;
}

void FrequencyGainDisplay::drawGainGrid(gui::Canvas* canvas) {
    gui::Bitmap* line = horizontalGridLineBitmap();
    const int32_t r = roundHalfAway(animatedRange);
    // One prepared line bitmap serves all the rows and differs only in alpha. A range that rounds
    // below 1 has no lines to place.
    if (!line || line->pixelRect().isEmpty() || r < 1) return;
    const gui::Rect lr = line->logicalRect();
    auto drawLine = [&](float y, int32_t alpha) {
        canvas->drawBitmap(line, gui::Rect(0.0f, y, lr.width(), y + lr.height()), gui::Point(), alpha);
    };
    const int32_t step = gainGridStep();
    for (int32_t dB = r; dB >= -r; dB -= step) {
        const float y = gainToY(float(dB));
        drawLine(y, gainGridAlpha(float(dB), y));
    }
    const int32_t s = analyzerLabelStep.value;
    if (s <= 0) return;
    // Analyzer lines fill only the space below the gain range.
    const int32_t below = roundHalfAway(analyzerLevelAt(gainToY(float(-r)))) - s;
    // Starts at a multiple of the step strictly below the gain range. If the level at -R rounds to
    // -57 and the step is 10, below is -67; the remainder is -7 in C++, so the first line is at
    // -60.
    for (int32_t level = below - below % s; float(level) >= analyzerBottom.value; level -= s) {
        const float y = analyzerRow(float(level));
        drawLine(y, spectrumGridAlpha(y));
    }
}

// ---------------------------------------------------------------- label strips

void FrequencyGainDisplay::renderScaleLabel(gui::Bitmap* bitmap, float y, bool rightAligned, const std::string& label) {
    text->text.assign(label);
    // Right-aligned text ends 4 pixels before the strip's edge: a 14 pixel label in a 24 pixel
    // strip starts at 6. The caller sets the colour beforehand, because the text object is shared
    // by the labels.
    const float x = rightAligned ? bitmap->logicalRect().width() - 4.0f - text->width() : 4.0f;
    bitmap->canvas->drawText(text, gui::Point(x, y - text->height() * 0.5f), 255);
}

void FrequencyGainDisplay::renderScaleLabels(bool force) {
    // Rendering text is skipped while the range stands still. forceScaleLabels defeats this test
    // by storing 0, which differs from a positive range.
    if (!force && std::fabs(animatedRange - renderedRange) <= 1.1920929e-7f) return;
    renderedRange = animatedRange;
    const float h = height.get();
    const bool leftAnalyzer = analyzerScaleAlignment.value == gui::AlignLeft;
    for (gui::Bitmap* b : {gainStrip, analyzerStrip}) {
        const float w = b == gainStrip ? kGainStripWidth
                        : leftAnalyzer ? kLeftAnalyzerStripWidth
                                       : kRightAnalyzerStripWidth;
        // Both strips are prepared before the exit below, so they follow the current size even
        // when the label colours are fully transparent.
        prepareBitmap(b, w, h);
    }
    if (!text || (gainLabelColor.value.alpha == 0 && scaleLabelColor.value.alpha == 0)) return;

    const int32_t r = roundHalfAway(animatedRange);
    const int32_t s = analyzerLabelStep.value;
    if (r >= 1) {
        const int32_t step = gainGridStep();
        const float half = gainPlotHalfHeight();
        for (int32_t dB = r; dB >= -r; dB -= step) {
            // The same mapping as gainToY, with the half height worked out once, which keeps the
            // labels level with the grid lines.
            const float y = half / animatedRange * (animatedRange - float(dB)) + topInset.value + margin.value;
            // The top line gets no number in either strip. Its place in a left-aligned analyzer
            // strip carries the heading when the analyzer labels share the gain rows.
            if (dB == r) {
                if (s == 0 && leftAnalyzer) {
                    text->color.assign(scaleLabelColor.value);
                    renderScaleLabel(analyzerStrip, y, false, "Spectrum");
                }
                continue;
            }
            text->color.assign(gainLabelColor.value);
            renderScaleLabel(gainStrip, y, true, signedLabel(dB));
            if (s == 0) {
                text->color.assign(scaleLabelColor.value);
                renderScaleLabel(analyzerStrip, y, !leftAnalyzer, signedLabel(roundHalfAway(analyzerLevelAt(y))));
            }
        }
    }
    if (s > 0) {
        text->color.assign(scaleLabelColor.value);
        // Labels count down from the truncated top of the analyzer range, whereas the grid lines
        // sit on multiples of the step. The two coincide when that top is itself a multiple.
        for (int32_t level = int32_t(analyzerTop.value); float(level) >= analyzerBottom.value; level -= s)
            renderScaleLabel(analyzerStrip, analyzerRow(float(level)), !leftAnalyzer, signedLabel(level));
    }
    // The frequency labels share the renderer.
    text->color.assign(scaleLabelColor.value);
}

void FrequencyGainDisplay::drawScales(gui::Canvas* canvas, int32_t gainAlpha, int32_t analyzerAlpha) {
    if (!scalesVisible.value) return;
    renderScaleLabels(false);
    auto drawStrip = [&](gui::Bitmap* b, float x, int32_t alpha) {
        const gui::Rect r = b->logicalRect();
        if (!r.isEmpty()) canvas->drawBitmap(b, gui::Rect(x, 0.0f, x + r.width(), r.height()), gui::Point(), alpha);
    };
    const float e = width.get() - rightInset.value;
    float gainEnd = e;
    if (analyzerAlpha >= 1 && !(analyzerScaleOnlyWhenRunning.value && !spectraRunning())) {
        if (analyzerScaleAlignment.value != gui::AlignLeft) {
            // The strip starts on a whole column, and the gain strip then moves to its left. At
            // width 600 without an inset, a 30 pixel analyzer strip starts at 570 and a 24 pixel
            // gain strip at 546.
            const float x = std::trunc(e) - analyzerStrip->logicalRect().width();
            drawStrip(analyzerStrip, x, analyzerAlpha);
            gainEnd = x;
        } else {
            drawStrip(analyzerStrip, 0.0f, analyzerAlpha);
        }
    }
    if (gainAlpha >= 1) drawStrip(gainStrip, gainEnd - gainStrip->logicalRect().width(), gainAlpha);
}

// ---------------------------------------------------------------- range

void FrequencyGainDisplay::parameterChanged(int32_t parameterIndex) {
    if (!displayRangeParameter || (parameterIndex != -1 && parameterIndex != displayRangeParameter->index)) return;
    const int32_t i = roundHalfAway(displayRangeIndex());
    // A value outside the table (a damaged state) leaves the range alone.
    if (i < 0 || i >= int32_t(displayRangeTable.size())) return;
    // Assigning the property, not animatedRange, is what makes the range glide to its new value.
    displayRange.assign(displayRangeTable[std::size_t(i)]);
}

void FrequencyGainDisplay::autoAdjustDisplayRange(float maxGain) {
    AbstractPluginParameter* p = displayRangeParameter;
    // One step at a time: a step already requested must have reached displayRange, and the
    // animation must have arrived there, before the gain is judged against the range again.
    if (!autoRange.value || !p || adjustingRange || displayRange.value != animatedRange) return;
    const std::vector<int32_t>& map = displayRangeIndexMap;
    auto mapped = [&](int32_t i) {
        return !map.empty() && i >= 0 && i < int32_t(map.size()) ? map[std::size_t(i)] : i;
    };
    // With an index map, current is the position in the map's numbering and not the raw parameter
    // value.
    const int32_t current = mapped(int32_t(displayRangeIndex()));
    // The range plus what 30 pixels are worth, at most 110 % of it.
    const float threshold =
        std::min(displayRange.value + 30.0f / (gainPlotHalfHeight() / animatedRange), displayRange.value * 1.1f);
    int32_t step;
    // With a range of 12 and a half height of 200, 30 pixels are worth 1.8 dB, so the threshold is
    // the smaller of 13.8 and 13.2. The range being left is pushed for the way back.
    if (float(current) < p->maximum() && maxGain >= threshold) {
        rangeStack.push_back(displayRange.value);
        step = 1;
    } else if (!rangeStack.empty() && maxGain < rangeStack.back()) {
        // Stepping down just undoes earlier steps up: after going from 6 to 12, the gain has to
        // fall below 6 before the range returns.
        rangeStack.pop_back();
        step = -1;
    } else {
        return;
    }
    // Set before the parameter changes, so that if displayRange is updated from within setValue,
    // the reset in propertyChanged comes last and the flag does not stick.
    adjustingRange = true;
    int32_t next = int32_t(displayRangeIndex() + float(step));
    if (!map.empty()) {
        const int32_t wanted = current + step;
        // The map is searched backwards for the raw value that has the wanted position. With the
        // map 2, 0, 1 and raw value 2, current is 1, the wanted position 2, and next becomes 0. If
        // no entry matches, the position itself is used.
        next = wanted;
        const int32_t last = std::min(int32_t(map.size()) - 1, int32_t(p->maximum()));
        for (int32_t i = 0; i <= last; ++i)
            if (map[std::size_t(i)] == wanted) {
                next = i;
                break;
            }
    }
    p->setValue(float(next), 0);
}

// ---------------------------------------------------------------- events

void FrequencyGainDisplay::propertyChanged(AbstractProperty* property) {
    if (property == &displayRange) {
        adjustingRange = false;
        gui::animateTo<float, float>(animator, &animatedRange, displayRange.value, this, kRangeAnimationMs,
                                     gui::MotionLinear, true);
        invalidate();
    } else if (property == &scaleLabelColor || property == &analyzerBottomInset || property == &gainBottomInset ||
               property == &gainLabelColor || property == &analyzerScaleAlignment || property == &analyzerLabelStep ||
               property == &analyzerBottom) {
        forceScaleLabels();
        invalidate();
    } else if (property == &scalesVisible) {
        invalidate();
    }
    FrequencySpectrumDisplay::propertyChanged(property);
}

void FrequencyGainDisplay::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    FrequencySpectrumDisplay::mouseDown(button, p, flags);
    if (button != 0) return;
    // Ranges remembered from an earlier press must not be returned to in this one.
    rangeStack.clear();
    rangeAtPress = animatedRange;
}

void FrequencyGainDisplay::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    // Emptied before the base class handles the release, so an adjustment made from there cannot
    // step the range back down.
    rangeStack.clear();
    FrequencySpectrumDisplay::mouseUp(button, p, flags);
}

void FrequencyGainDisplay::paint(gui::Canvas* canvas) {
    // Later calls paint over earlier ones, which leaves the label strips on top.
    drawGrid(canvas);
    drawSpectra(canvas, 255);
    drawFrequencyScale(canvas, 255);
    drawZoomEdges(canvas);
    drawGainGrid(canvas);
    drawScales(canvas, 255, 255);
}

void FrequencyGainDisplay::resized() {
    FrequencySpectrumDisplay::resized();
    // The label rows depend on the height, but the range is unchanged, so without this the cached
    // strips would be kept.
    forceScaleLabels();
}

void FrequencyGainDisplay::backingScaleChanged() {
    FrequencySpectrumDisplay::backingScaleChanged();
    forceScaleLabels();
}
