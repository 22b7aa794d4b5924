/*
 * Adapts the sketch EQ display to TarnPlugin: it binds bands, images and the display range, and
 * replaces alpha calculations used in painting. The constructor first lets setUpBandsAndDisplay
 * create the curves and the value display, then applies the compact state, insets and chrome.
 * Visibility afterwards rests on three animated levels, fullFade, bandFade and resultFade, which
 * the alpha methods multiply in through mulAlpha. Property changes go to the base class first and
 * then to the product's own reactions, while tick asks for repaints when spectral data is live.
 * Without a TarnPlugin the bands still exist but have no parameters.
 */
#include "eq-display/product/tarn_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/files.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/result_curve.h"
#include "eq-display/product/tarn_curve.h"
#include "eq-display/product/tarn_value_display.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/pixels.h"
#include "gui/user_interface.h"
#include "gui/widgets/fade_overlay.h"
#include "plugin-ui/generic_plugin_interface.h"

// ---------------------------------------------------------------- palette

const gui::Color TarnController::kBandColours[8] = {{53, 200, 29, 255},   {33, 137, 225, 255},  {198, 51, 229, 255},
                                                    {248, 103, 103, 255}, {141, 103, 248, 255}, {225, 255, 144, 255},
                                                    {144, 222, 255, 255}, {0, 255, 168, 255}};
const gui::Color TarnController::kMatchFillColour{255, 255, 255, 255};
const gui::Color TarnController::kMatchLineColour{255, 255, 255, 80};
const gui::Color TarnController::kAnalyzerLineColours[kAnalyzerCurveCount] = {
    {255, 255, 255, 25}, {255, 255, 255, 89}, {219, 105, 105, 178}};
const gui::Color TarnController::kAnalyzerFillColours[kAnalyzerCurveCount] = {
    {243, 232, 246, 20}, {240, 226, 243, 20}, {223, 136, 136, 38}};
const gui::Color TarnController::kGridColour{255, 255, 255, 55};
const gui::Color TarnController::kGainLabelColour{255, 196, 53, 255};
const gui::Color TarnController::kScaleLabelColour{255, 255, 255, 100};
// Kept as packed words, unlike the colour tables above, because colourTables takes a table of
// words.
const uint32_t TarnController::kResultCurveColours[10] = {
    gui::Color(255, 255, 255, 255).word(), gui::Color(255, 65, 65, 255).word(),   gui::Color(255, 196, 53, 255).word(),
    gui::Color(125, 255, 125, 255).word(), gui::Color(90, 211, 251, 255).word(),  gui::Color(167, 175, 180, 255).word(),
    gui::Color(233, 113, 127, 255).word(), gui::Color(243, 208, 147, 255).word(), gui::Color(149, 235, 173, 255).word(),
    gui::Color(0, 154, 211, 255).word()};

// The position in this table is the image slot number that fillImageSlots uses, so the order
// matters. A null entry leaves the image of that slot as it is.
const char* const TarnController::kSlotImages[ImageSlotCount] = {"CurvePeak",       "CurveSelect",
                                                                 nullptr,           nullptr,
                                                                 nullptr,           "CurvePeakLabelL",
                                                                 "CurvePeakLabelR", "CurvePeakLabelM",
                                                                 "CurvePeakLabelS", "CurvePeakSpeakerLabel",
                                                                 "SoloBorder",      "CurveDynamicRange",
                                                                 "SpectrumPeakDot", "SpectrumPeakLabel",
                                                                 "CurveCreate",     "ShapeEQIconsOn",
                                                                 nullptr,           nullptr};

// An entry's index plus kFirstProductBitmap is its place in the interface's bitmap list, so
// inserting or removing a name shifts the bitmaps of all later ones. Two slope menu dot names
// appear twice; sharedBitmap finds the first of each, yet the second pair still has to hold its
// places.
const char* const TarnController::kProductBitmaps[kProductBitmapCount] = {"ButtonDarkNormal",
                                                                          "ButtonDarkActive",
                                                                          "ButtonDarkDown",
                                                                          "ButtonSoloNormal",
                                                                          "ButtonSoloActive",
                                                                          "ButtonSoloDown",
                                                                          "ShapeEQIconsOff",
                                                                          "ShapeEQIconsOn",
                                                                          "InstanceListOutputPanel",
                                                                          "IconBypass",
                                                                          "IconBypassOn",
                                                                          "IconAutoGain",
                                                                          "IconAutoGainOn",
                                                                          "IconPhase",
                                                                          "IconPhaseOn",
                                                                          "EQParameterDisplay",
                                                                          "EQParameterDisplayBottom",
                                                                          "EQParameterDisplayGlow",
                                                                          "ButtonEQDeleteNormal",
                                                                          "ButtonEQDeleteActive",
                                                                          "ButtonEQDeleteDown",
                                                                          "IconUpDown",
                                                                          "IconSketchSmall",
                                                                          "IconSketchSmallActive",
                                                                          "IconSketchSmallOn",
                                                                          "IconEnabled",
                                                                          "IconEnabledOn",
                                                                          "ShapeMenu",
                                                                          "CurvePeak",
                                                                          "CurveSelect",
                                                                          "CurvePeakLabelL",
                                                                          "CurvePeakLabelR",
                                                                          "CurvePeakLabelM",
                                                                          "CurvePeakLabelS",
                                                                          "CurvePeakSpeakerLabel",
                                                                          "SoloBorder",
                                                                          "CurveDynamicRange",
                                                                          "SpectrumPeakDot",
                                                                          "SpectrumPeakLabel",
                                                                          "CurveCreate",
                                                                          "EQSketchGlow",
                                                                          "IconSketch",
                                                                          "IconSketchActive",
                                                                          "IconSketchOn",
                                                                          "EQMatchIcon",
                                                                          "EQMatchError",
                                                                          "VariableSlopeMenu",
                                                                          "VariableSlopeMenuDot",
                                                                          "VariableSlopeMenuDotActive",
                                                                          "VariableSlopeSliderHandle",
                                                                          "VariableSlopeSliderHandleActive",
                                                                          "PVDVariableSlopeMenu",
                                                                          "VariableSlopeMenuDot",
                                                                          "VariableSlopeMenuDotActive",
                                                                          "PVDVariableSlopeSliderHandle",
                                                                          "PVDVariableSlopeSliderHandleActive",
                                                                          "PVDVariableSlopeMenuArrowLeft",
                                                                          "PVDVariableSlopeMenuArrowRight"};

gui::Color TarnController::bandColour(int32_t band) {
    // A band number out of range takes the nearest valid band's colour. The eight base colours
    // repeat with less saturation: band 1 has the second colour in full, band 9 the same hue at
    // half saturation and band 17 at a quarter.
    const int32_t n = std::clamp(band, 0, kBandCount - 1);
    const gui::Color base = kBandColours[n % 8];
    if (n < 8) return base;
    gui::HslColor hsl = gui::rgbToHsl(base);
    hsl.saturation *= n < 16 ? 0.5f : 0.25f;
    return gui::hslToRgb(hsl);
}

int32_t TarnController::mulAlpha(int32_t a, int32_t b) {
    // Both factors are limited before the conversion to unsigned, where a negative one would turn
    // into a huge number.
    return int32_t(gui::mul255(uint32_t(std::clamp(a, 0, 255)), uint32_t(std::clamp(b, 0, 255))));
}

// Looks a bitmap up by name in the interface's list. The result still belongs to that list, and
// callers must expect null: without an interface, without a list, or for an unknown name.
gui::Bitmap* TarnController::sharedBitmap(const char* name) const {
    const gui::BitmapResourceList* list = userInterface ? userInterface->bitmapList : nullptr;
    if (!list || !name) return nullptr;
    for (int32_t i = 0; i < kProductBitmapCount; ++i) {
        if (std::strcmp(kProductBitmaps[i], name) != 0) continue;
        const std::size_t at = std::size_t(kFirstProductBitmap + i);
        // The list may be shorter than the name table, in which case a known name also gives null.
        return at < list->bitmaps.size() ? list->bitmaps[at] : nullptr;
    }
    return nullptr;
}

// ---------------------------------------------------------------- levels

TarnController::AnimatedLevel::AnimatedLevel(TarnController* owner, bool on) : value(on ? 255 : 0) {
    // The level starts at its end value, without a fade. The animator is read from the owner here,
    // so the owner's base classes must already be constructed. The fade keeps the address of
    // value, which ties it to this object's place in memory.
    fade.animator = owner->animator;
    fade.control = owner;
    fade.target = &value;
    fade.offValue = 0;
    fade.onValue = 255;
    fade.state = on;
}

// A negative duration counts as zero.
void TarnController::AnimatedLevel::set(bool on, int32_t durationMs) { fade.set(on, std::max(0, durationMs)); }

// ---------------------------------------------------------------- construction

TarnController::TarnController(GenericPluginInterfaceBase* ctx, ControllerMode mode)
    : EQSketchController(ctx, mode),
      animateMode(this, 1),
      chromeFadeTime(this, 300),
      rightInset(this, 0.0f),
      compactTint(this, gui::Color()),
      displayRangeOverride(this, -1.0f),
      layout(this, 4),
      fadeTime(this, 500),
      fullFade(this, mode == MainEditor),
      bandFade(this, true),
      resultFade(this, true),
      tarnPlugin(dynamic_cast<TarnPlugin*>(ctx->plugin)) {
    // The bands and the value display have to exist before the calls below apply the initial state
    // to the controller.
    setUpBandsAndDisplay();
    applyCompactState();
    animateInsets(false);
    animateChrome(false);
}

void TarnController::setUpBandsAndDisplay() {
    anchors.assign(AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    bandFillOpacity.assign(30);
    gridColor.assign(kGridColour);
    mainCurveFillAlpha.assign(80);
    colourTables.assign(1, kResultCurveColours);
    matchCurve.fillColor.assign(kMatchFillColour);
    matchCurve.lineColor.assign(kMatchLineColour);
    fillImageSlots();
    makeSketchStyles();

    // Parameters can be bound just when the cast in the constructor succeeded. bindDisplayRange
    // reads the index through displayRangeIndex, which at this point sees the override's initial
    // -1 and therefore uses the parameter. No index map is passed, so the parameter's value is
    // directly the position in kDisplayRanges.
    if (tarnPlugin) {
        splitParameterBlock = &tarnPlugin->parameters;
        soloGainParameter = &tarnPlugin->soloGain;
        // Shows the parameter's range at once, without animation.
        bindDisplayRange(&tarnPlugin->displayRange,
                         std::vector<float>(std::begin(kDisplayRanges), std::end(kDisplayRanges)));
    }
    // Runs in ascending order, because bindBand appends to bandPresetCollections and the position
    // there has to equal the band number.
    for (int32_t n = 0; n < kBandCount; ++n) bindBand(n);
    // A value display that is already there is replaced by the product's own. The animator call
    // needs the old pointer, so it comes before the delete.
    if (valueDisplay) {
        if (animator) animator->add(nullptr, valueDisplay, nullptr);
        delete valueDisplay;
    }
    valueDisplay = new TarnParameterValueDisplay(this);
}

namespace {

// The band parameter behind each bound curve slot, in binding order.
AbstractPluginParameter* bandSlotParameter(EQParameterSet& set, int32_t slot) {
    // Every slot listed in kBoundSlots needs a case here: bindBand reads the value of the returned
    // parameter without testing for null.
    switch (slot) {
        case EQController::Curve::FrequencySlot:
            return &set.frequency;
        case EQController::Curve::GainSlot:
            return &set.gain;
        case EQController::Curve::DynamicsAutoSlot:
            return &set.dynamicsAuto;
        case EQController::Curve::DynamicsEnabledSlot:
            return &set.dynamicsEnabled;
        case EQController::Curve::DynamicRangeSlot:
            return &set.dynamicRange;
        case EQController::Curve::ThresholdSlot:
            return &set.threshold;
        case EQController::Curve::QSlot:
            return &set.q;
        case EQController::Curve::ShapeSlot:
            return &set.shape;
        case EQController::Curve::SlopeSlot:
            return &set.slope;
        case EQController::Curve::PlacementSlot:
            return &set.stereoPlacement;
        case EQController::Curve::SpeakersSlot:
            return &set.speakers;
        case EQController::Curve::EnabledSlot:
            return &set.enabled;
        case EQController::Curve::UsedSlot:
            return &set.used;
        case EQController::Curve::SoloSlot:
            return &set.solo;
        case EQController::Curve::SideChainSlot:
            return &set.externalSideChain;
        case EQController::Curve::SpectralSlot:
            return &set.spectralEnabled;
        default:
            return nullptr;
    }
}

} // namespace

void TarnController::bindBand(int32_t n) {
    // The curve is filled in completely before addBand makes it known to the controller at the end
    // of this method.
    auto* band = new TarnCurve(this);
    if (tarnPlugin) {
        EQParameterSet& set = tarnPlugin->bands[n];
        for (int32_t slot : kBoundSlots) {
            AbstractPluginParameter* p = bandSlotParameter(set, slot);
            // The pointer is stored before the value is set, so the slot is already connected when
            // setParameter runs.
            band->parameters[std::size_t(slot)] = p;
            // A saved Solo is not shown: soloing is a momentary action of the display.
            const float value = slot == Curve::SoloSlot ? 0.0f : p->value();
            band->setParameter(slot, value, Curve::NoGesture);
            band->refreshValueDisplay();
            // Whether dynamics are shown is worked out again as soon as the shape is known, not
            // after the whole loop.
            if (slot == Curve::ShapeSlot) band->updateDynamicsShown();
        }
        band->bindExtras(&set);
        // The plug-in keeps ownership of the spectral data and the preset collection. The curve
        // and the controller hold plain pointers, so the plug-in has to outlive them.
        band->spectralData = tarnPlugin->spectralData[std::size_t(n)].get();
        bandPresetCollections.push_back(tarnPlugin->bandCollections[std::size_t(n)].get());
        band->dynamicGainSource = tarnPlugin->levelSource(n);
    }
    updateAnimationRegistration();
    band->colour.assign(bandColour(n));
    band->invalidate();
    addBand(band);
    invalidate();
}

void TarnController::fillImageSlots() {
    for (int32_t slot = 0; slot < ImageSlotCount; ++slot) {
        if (const char* name = kSlotImages[slot]) {
            gui::BitmapHolder& holder = images[std::size_t(slot)];
            // Whatever the slot held is given up first, since the assignment below simply
            // overwrites the pointer.
            holder.release();
            // A name missing from the list keeps the interface's empty image.
            if (gui::Bitmap* shared = sharedBitmap(name)) holder.bitmap = shared;
        }
        // The two handle images are measured after the slot has been filled, so the inset comes
        // from the image actually in use.
        if (slot == 0 || slot == 1) measureHandleInset(slot);
        // Runs for the unnamed slots too, whose images were left untouched above.
        updateDerivedImages(slot);
    }
}

void TarnController::makeSketchStyles() {
    // Styles register with the interface, so without one the two style pointers are left as they
    // were.
    if (!userInterface) return;
    auto make = [this](const char* normal, const char* hover, const char* pressed) {
        // Registered with the interface, which deletes it.
        auto* style = new gui::Button::Style(userInterface);
        const char* names[3] = {normal, hover, pressed};
        for (int32_t slot = 0; slot < 3; ++slot) {
            // The shared bitmap is preferred; the file, for example IconSketch.png, is loaded when
            // the list has none. If neither exists, the slot is left alone.
            const std::string file = std::string(names[slot]) + ".png";
            if (gui::Bitmap* shared = sharedBitmap(names[slot]))
                style->setSlotBitmap(slot, shared);
            else if (resourceExists(file))
                style->loadSlot(slot, file);
        }
        // Comes after the loop because the size is taken from the bitmaps just assigned.
        style->updateSizeFromBitmaps();
        return style;
    };
    // The third name fills the pressed slot, so the On image doubles as the pressed look.
    fullSketchStyle = make("IconSketch", "IconSketchActive", "IconSketchOn");
    compactSketchStyle = make("IconSketchSmall", "IconSketchSmallActive", "IconSketchSmallOn");
}

TarnController::~TarnController() {
    // The three levels are members of this object and the animator writes to them by address, so
    // their fades must end before they are destroyed. The base class does the same for
    // animatedRange.
    if (animator) {
        animator->stopTarget(&fullFade.value);
        animator->stopTarget(&bandFade.value);
        animator->stopTarget(&resultFade.value);
    }
    // The analyzer curves go before the display that draws them.
    plotters.clear();
    collisionPlotter = nullptr;
    analyzerPlotters.clear();
}

// ---------------------------------------------------------------- properties

void TarnController::propertyChanged(AbstractProperty* property) {
    // The base class reacts first, so the steps below work on state it has already updated.
    EQSketchController::propertyChanged(property);
    if (property == &controllerMode) {
        controllerModeChanged();
    } else if (property == &rightInset) {
        applyRightInset();
    } else if (property == &layout) {
        layoutChanged();
    } else if (property == &compactTint) {
        if (gui::FadeOverlay* overlay = fadeOverlay()) overlay->color.assign(compactTint.value);
    } else if (property == &displayRangeOverride) {
        // Treated as if the parameter itself had moved: parameterChanged asks displayRangeIndex,
        // which now answers with the override or, if that is negative, with the parameter again.
        // The range therefore animates in both directions, and an override beyond the table is
        // ignored.
        if (displayRangeParameter) parameterChanged(displayRangeParameter->index);
    } else if (property == &minFrequency || property == &maxFrequency) {
        // The columns now stand for other frequencies.
        for (Curve* band : bands) {
            // Unused bands are left out, so their map is neither marked for rebuilding nor
            // repainted here.
            if (band->enableState() == Curve::Unused) continue;
            // The unchecked cast relies on the bands being TarnCurve objects, as bindBand creates
            // them. A different curve type added to the list would break this and the loops in
            // spectraRunning and tick.
            static_cast<TarnCurve*>(band)->mapBuilt = false;
            band->invalidate();
        }
    } else if (property == &parent) {
        updateAnimationRegistration();
    }
}

// ---------------------------------------------------------------- drawing

void TarnController::paint(gui::Canvas* canvas) {
    // Drawn before the base class paints, so the remaining grid, the curves and the labels lie
    // over this line.
    drawGridLine(canvas, int32_t(kExtraGridLineHz));
    EQSketchController::paint(canvas);
}

int32_t TarnController::edgeFadeAlpha(int32_t hz, float x) {
    // The distance to the nearer side, where the right side begins at fadeRightInset. The + 1
    // gives column 0 a distance of one pixel.
    const float d = std::max(0.0f, std::min(width.get() - fadeRightInset.value - x, x + 1.0f));
    const float w = edgeFadeWidth.value;
    // The negated test also covers a fade width of zero, which would otherwise be divided by. With
    // a width of 20, a distance of 5 gives 64.
    const int32_t a = !(d < w) ? 255 : std::clamp(int32_t(std::lround(d * 255.0f / w)), 0, 255);
    const int32_t r = mulAlpha(edgeFadeOpacity.value, a);
    // The decade frequencies keep the full edge alpha; the others are dimmed below.
    if (hz == 100 || hz == 1000 || hz == 10000) return r;
    // Other frequencies stay at 35 % and brighten near the mouse readout. The last factor is 0.65
    // / 255, so a fully visible readout lifts them to 100 % at its own column, falling back to 35
    // % at 100 pixels. At 50 pixels f is 0.675, which turns an alpha of 200 into 135.
    float f = 0.35f;
    const int32_t readout = readoutAlpha();
    if (readout > 0)
        f += std::max(0.0f, 1.0f - std::fabs(x - mouseReadoutX()) * 0.01f) * float(readout) * 0.0025490196f;
    return int32_t(std::lround(float(r) * f));
}

int32_t TarnController::gainGridAlpha(float dB, float y) {
    // The 0 dB line follows the stronger of two fades, so it remains while the bands are visible
    // even if the rest of the gain grid has gone.
    if (dB == 0.0f) return mulAlpha(255, std::max(fullFade.value, bandFade.value));
    const float z = gainToY(0.0f);
    const float h = height.get();
    // The lines are strongest beside 0 dB and fade to nothing at the top and bottom of the
    // display. The peak of 107.1 is 42 % of 255. With the 0 dB row at 200, a line at row 100 gets
    // 53. The tests on z and h avoid dividing by an empty half.
    float level;
    if (dB > 0.0f)
        level = z > 0.0f ? std::trunc(std::clamp(y, 0.0f, z) * 107.1f / z) : 0.0f;
    else
        level = h > z ? std::trunc(107.1f - (std::clamp(y, z, h) - z) * 107.1f / (h - z)) : 0.0f;
    return mulAlpha(int32_t(level), fullFade.value);
}

float TarnController::displayRangeIndex() {
    // A negative override means none; zero is already a valid table index. Automatic range steps
    // also start from this value, because they read the index through the same method.
    return displayRangeOverride.value >= 0.0f ? displayRangeOverride.value : EQSketchController::displayRangeIndex();
}

int32_t TarnController::spectrumGridAlpha(float y) {
    const float h = height.get();
    const float d = std::max(0.0f, std::min(h - y, y + 1.0f));
    const float w = edgeFadeWidth.value;
    const int32_t a = !(d < w) ? 255 : std::clamp(int32_t(std::lround(d * 255.0f / w)), 0, 255);
    // One sixth of the edge fade: away from the edges 255 becomes 42, before fullFade is applied.
    return mulAlpha(int32_t(std::trunc(float(a) * 0.16666667f)), fullFade.value);
}

// ---------------------------------------------------------------- overrides

bool TarnController::spectraRunning() {
    // A display without a parent reports nothing running, whatever the base class or the bands
    // would say. Through drawScales this also hides the analyzer labels when they are limited to a
    // running analyzer.
    if (!parent.get()) return false;
    if (EQSketchController::spectraRunning()) return true;
    // One band with live spectral data is enough, even when the analyzer itself is off.
    for (Curve* band : bands)
        if (!static_cast<TarnCurve*>(band)->spectralStale()) return true;
    return false;
}

EQController::ResultCurve* TarnController::newResultCurve(int32_t placement, int32_t speakerSet, int32_t channelGroup) {
    return new TarnResultCurve(this, placement, speakerSet, channelGroup);
}

void TarnController::clickedEmptySpace() {
    EQSketchController::clickedEmptySpace();
    // Listeners are told after the base class has dealt with the click, so they see its result.
    clickedEmptySpaceEvent.notify(this);
}

int32_t TarnController::resultCurveAlphaForBand(Curve* band) {
    // A missing band, or one whose result curve index is out of range, gives a null curve, which
    // resultCurveAlpha treats as fully visible.
    const int32_t i = band ? band->findResultCurve() : -1;
    ResultCurve* own = i >= 0 && i < int32_t(resultCurves.size()) ? resultCurves[std::size_t(i)] : nullptr;
    // Both fades apply here: resultFade inside resultCurveAlpha and bandFade on top, so either one
    // at zero hides the curve.
    return mulAlpha(resultCurveAlpha(own), bandFade.value);
}

int32_t TarnController::resultCurveAlpha(ResultCurve* curve) {
    // While a sketch is running the result curves are hidden outright, regardless of their own
    // visibility or any fade.
    if (sketchMode() == SketchRunning) return 0;
    return mulAlpha(curve ? curve->visibilityAlpha : 255, resultFade.value);
}

void TarnController::editFinished() {
    // Inside an open change group the base class step is held back, but the event below still
    // fires. The call names EQController directly and so passes over any handling in
    // EQSketchController.
    if (context->changeGroupDepth < 1) EQController::editFinished();
    editFinishedEvent.notify(this);
}

void TarnController::tick() {
    // Only live spectral frames change the band curves; the analyzer curves
    // ask for their own repaint when they move. An idle display stays
    // untouched.
    for (Curve* band : bands)
        if (!static_cast<TarnCurve*>(band)->spectralStale()) {
            // The request is made once for the whole set of band curves, so the loop stops at the
            // first live band.
            invalidateBandCurves();
            invalidate();
            break;
        }
    EQSketchController::tick();
}
