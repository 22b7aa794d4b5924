/*
 * Turns one reading of a level source into a text and a colour. refresh does the work for
 * animation ticks and property changes alike: it reads the source, adds the offset, picks the
 * colour through colourFor and writes the text when a change is due. The colour comes from a
 * cached gradient, which propertyChanged rebuilds from three colour properties, or from plain
 * threshold tests.
 */
#include "gui/widgets/level_label.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/strings.h"
#include "gui/text.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kOrange{255, 186, 0, 255};
constexpr Color kRed{255, 0, 0, 255};
// Values at or below this read "-INF"; offsets leave them alone.
constexpr float kSilence = -179.9f;
// More decimals than a level can carry only make the text long.
constexpr int32_t kMaxPrecision = 9;

// Rounds first and clamps after, so 254.6 becomes 255, while 300 and -4 end at 255 and 0 instead
// of wrapping in the byte.
Color toColour(const FloatColor& f) {
    auto byte = [](float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    return Color{byte(f.red), byte(f.green), byte(f.blue), byte(f.alpha)};
}

} // namespace

LevelMeterLabel::LevelMeterLabel(UserInterface* ui, Animator* a)
    : MultiLabel(ui, 1, a),
      overColor(this, kRed),
      threshold(this, 0.0f),
      range(this, 0.0f),
      warningColor(this, kOrange),
      info(this, ILevelSource::Level),
      levelInterpretation(this, DecibelLevels),
      offset(this, 0.0f),
      normalColor(this, kWhite),
      precision(this, 1),
      precisionMode(this, SignificantDigits),
      warningLevel(this, 0.0f),
      warningLevelColor(this, kOrange),
      gradient(levelGradient(kWhite, kOrange, kRed)),
      timer(ui->createIntervalTimer()) {
    if (animator) animator->addObject(this);
}

LevelMeterLabel::~LevelMeterLabel() {
    if (animator) animator->stopAnimation(static_cast<AnimatedObject*>(this));
}

Gradient LevelMeterLabel::levelGradient(Color first, Color middle, Color last) {
    Gradient g;
    g.appendStop(first, 0.0f);
    g.appendStop(middle, 0.5f);
    g.appendStop(last, 1.0f);
    return g;
}

void LevelMeterLabel::clicked() {
    MultiLabel::clicked();
    if (source) source->resetPeaks();
}

void LevelMeterLabel::propertyChanged(AbstractProperty* property) {
    MultiLabel::propertyChanged(property);
    const bool colour = property == &normalColor || property == &overColor || property == &warningColor;
    if (colour) gradient = levelGradient(normalColor.value, warningColor.value, overColor.value);
    if (colour || property == &info || property == &levelInterpretation || property == &threshold ||
        property == &precision || property == &offset || property == &range)
        refresh();
}

Color LevelMeterLabel::colourFor(float v) const {
    if (range.value > 0.0f) {
        // The threshold sits in the middle of the gradient and the range spans each half: with
        // threshold 0 and range 20, -20 gives 0, 0 gives 0.5 and 20 gives 1.
        float position = (v - (threshold.value - range.value)) * 0.5f / range.value;
        // An infinite level or range keeps the end colour of its side.
        if (!std::isfinite(position)) position = v > threshold.value ? 1.0f : 0.0f;
        return toColour(gradient.colorAt(std::clamp(position, 0.0f, 1.0f)));
    }
    // The small margin keeps a level that sits on the threshold, give or take rounding, from
    // counting as over it.
    const float f = v - 0.0005f;
    if (threshold.value < f) return overColor.value;
    // A warning level equal to the threshold switches the warning zone off.
    if (std::fabs(warningLevel.value - threshold.value) > 1.1920929e-7f && f > warningLevel.value)
        return warningLevelColor.value;
    return normalColor.value;
}

void LevelMeterLabel::refresh() {
    Text* t = text(0);
    if (!t) return;
    if (!source) {
        if (!t->text.value.empty()) t->text.assign(std::string());
        t->color.assign(Color{0, 0, 0, 0});
        return;
    }
    float v = source->level(info.value);
    // Sources of other instances arrive through proxies: NaN is silence.
    const bool silent = std::isnan(v);
    // NaN would fail the comparisons below, so silence gets a number; -180 lies under kSilence and
    // thus takes no offset.
    if (silent) v = levelInterpretation.value == LinearLevels ? 0.0f : -180.0f;
    if (v > kSilence) v += offset.value;
    const Color c = colourFor(v);
    // A new colour skips the wait, so passing a threshold shows at once; otherwise the number is
    // not even formatted before the time is up.
    if (c == t->color.value && timer->elapsed() < kRefreshMs) return;
    std::string s = silent ? std::string("-INF")
                           : formatSignificant(v, levelInterpretation.value == LinearLevels,
                                               std::clamp(precision.value, 0, kMaxPrecision), precisionMode.value);
    if (s != t->text.value) t->text.assign(std::move(s));
    t->color.assign(c);
    timer->restart();
}

} // namespace gui
