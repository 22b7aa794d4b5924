/*
 * Keeps the interactive state of an equaliser graph and paints it. Parameter changes are copied
 * into the band curves, from which a set of summed result curves is kept, one for each combination
 * of placement, speaker set, channel group and view in use. Selection, hover and edit
 * notifications set a pending flag and are delivered on a later update, while timers and the
 * animator carry the fades. Painting reads that state from back to front and updates a result
 * curve just before drawing it. The same controller runs the EQ Match overlay, which compares two
 * analyzer spectra. Band positions double as identifiers, so the order of the band list must not
 * change once bands are added.
 */
#include "eq-display/controller/eq_controller.h"

#include <algorithm>
#include <cmath>

#include "base/interval_timer.h"
#include "dsp/chl/layout.h"
#include "eq-display/analyzer/plotter.h"
#include "framework/generic_plugin.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/band_value_display.h"
#include "eq-display/controller/peak_labels.h"
#include "eq-display/controller/result_curve.h"
#include "framework/plugin_parameter.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/menu_model.h"
#include "gui/timer.h"
#include "gui/user_interface.h"

namespace {

// rebuildResultCurves reads a table at the placement and again five entries further on, so the two
// halves hold the two end colours of a mix for the same placement.
constexpr int32_t kColourTableSize = 10;

// (t * a + 128) with (t + (t >> 8)) >> 8: the toolkit's rounding of alpha products.
int32_t mul255(int32_t a, int32_t b) {
    // With b = 255 the result is a itself: 255 * 255 + 128 = 65153, plus 254 is 65407, and shifted
    // by 8 that gives 255. A plain shift of the product would yield 254 and a full overlay would
    // never be opaque.
    const int32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// Device pixels per interface unit of an image (1 for an empty one).
float bitmapScale(const gui::Bitmap* b) {
    // An image 20 units high with 40 pixel rows yields 2. The fallback of 1 keeps callers from
    // dividing by zero or by an infinite scale.
    const float h = b->logicalRect().height();
    return h > 0.0f ? float(b->pixelHeight()) / h : 1.0f;
}

gui::Color controllerWithAlpha(gui::Color c, int32_t alpha) {
    // The clamp has to come before the narrowing cast, because 256 cast directly to eight bits
    // would become 0 and turn an opaque colour invisible.
    c.alpha = uint8_t(std::clamp(alpha, 0, 255));
    return c;
}

// Column buffers: width + 4 entries, rounded up to a multiple of four.
std::size_t columnBufferSize(float width) {
    // The four extra entries are two columns of margin on each side. Width 800 gives 804, already
    // a multiple of four, while 801 gives 805 and is rounded up to 808. A negative width counts as
    // 0 and still leaves four entries.
    const int32_t w = std::max(0, int32_t(width));
    return std::size_t((w + 4 + 3) & ~3);
}

} // namespace

EQController::MatchCurve::MatchCurve(EQController* owner)
    : fillColor(nullptr, gui::Color(255, 255, 255, 255)), lineColor(nullptr, gui::Color()), controller(owner) {
    // The graph skips the two margin entries, so sample 2 is drawn at column 0; updateMatchCurve
    // writes its rows with the same shift. The graph also points at this object's own rows, so a
    // memberwise copy would still refer to the rows of the source.
    graph.offset = 2;
    graph.samples = &rows;
}

EQController::EQController(GenericPluginInterfaceBase* ctx)
    : FrequencyGainDisplay(ctx),
      allowEmptySelection(this, true),
      forceGainDragModes(this, false),
      bandsInactive(this, false),
      handleColorizeMode(this, 0),
      handleTint(nullptr, gui::Color()),
      mainCurveFillAlpha(this, 50),
      eqMatchMode(this, MatchOff),
      bandFillOpacity(this, 150),
      currentBand(this, -1),
      emphasizeAnalyzers(this, false),
      gainScale(this, 1.0f, 0.0f, 1.0f),
      gainQInteraction(nullptr, false),
      selectionHighlightTime(nullptr, 4000),
      invertDragForNewBands(nullptr, false),
      midSideLabels(this, 0),
      allPassInactive(this, false),
      peakLabelStyle(this, NoBandLabels),
      rubberBandColor(nullptr, gui::Color(255, 255, 255, 128)),
      highlightClearDelay(this, 500),
      noteFrequencyLabels(nullptr, false),
      spectrumGrabEnabled(nullptr, true),
      valueDisplayMargins(nullptr, gui::BasicRect<float>(12.0f, 12.0f, 12.0f, 12.0f)),
      linearPhase(this, false),
      context(ctx),
      images(gui::BitmapHolder::makeHolders(ctx->ui, ImageSlotCount)),
      matchCurve(this) {
    // Each entry ties an event to a pending flag. Code that wants the event sent sets the flag and
    // calls requestUpdate, so repeated changes before the delivery merge into one notification.
    selectionChangedDeferred = {&selectionChanged, false, this};
    selectionCentreChangedDeferred = {&selectionCentreChanged, false, this};
    editFinishedDeferred = {&editFinishedEvent, false, this};
    deferred.push_back(&selectionChangedDeferred);
    deferred.push_back(&selectionCentreChangedDeferred);
    deferred.push_back(&editFinishedDeferred);

    // The display copy of Gain Scale reaches twice the plug-in's unit scale.
    gainScale.setLimits(0.0f, 2.0f);
    zoomEnabled.assign(true);

    gui::UserInterface* ui = ctx->ui;
    highlightHideTimer = ui->createTimer();
    highlightHideTimer->tick.addHandler(
        new NotifyEvent::HandlerImpl0<EQController>(this, &EQController::highlightHideTimerFired));
    grabHoldTimer = ui->createTimer();
    grabHoldTimer->interval.assign(kGrabHoldMs);
    grabHoldTimer->tick.addHandler(
        new NotifyEvent::HandlerImpl0<EQController>(this, &EQController::grabHoldTimerFired));
    highlightClearTimer = ui->createTimer();
    // Later changes of highlightClearDelay reach the timer through propertyChanged; this line only
    // covers the initial value.
    highlightClearTimer->interval.assign(highlightClearDelay.value);
    highlightClearTimer->tick.addHandler(
        new NotifyEvent::HandlerImpl0<EQController>(this, &EQController::highlightClearTimerFired));
    selectionEventTimer = ui->createTimer();
    selectionEventTimer->tick.addHandler(
        new NotifyEvent::HandlerImpl0<EQController>(this, &EQController::selectionEventTimerFired));
    pressTimer = ui->createIntervalTimer();
    peakLabels = new PeakLabels(this);

    // The controller listens to its own event, so the undo step is recorded when the deferred
    // event is delivered and not inside editFinished itself.
    editFinishedEvent.addHandler(new NotifyEvent::HandlerImpl0<EQController>(this, &EQController::editFinishedFired));

    ctx->channelLayoutChangedEvent.addHandler(
        new NotifyEvent::HandlerImpl0<EQController>(this, &EQController::channelLayoutChanged));
}

EQController::~EQController() {
    // The context keeps a handler that points at this object, so the handler must go before
    // anything it would touch is destroyed.
    context->channelLayoutChangedEvent.removeHandler(this, &EQController::channelLayoutChanged);
    // A solo held while the editor closes would stay in the saved state.
    endSolo();
    delete contextMenu;
    // Its fade may still be running: the animator must not step a deleted display.
    if (valueDisplay && animator) animator->add(nullptr, valueDisplay, nullptr);
    delete valueDisplay;
    delete highlightHideTimer;
    delete grabHoldTimer;
    delete highlightClearTimer;
    delete selectionEventTimer;
    delete pressTimer;
    delete peakLabels;
    // Bands and result curves are held as raw pointers and owned here. A band handed to addBand
    // must therefore not be deleted by its creator.
    for (Curve* band : bands) delete band;
    for (ResultCurve* curve : resultCurves) delete curve;
    for (gui::BitmapHolder& holder : images) holder.release();
}

// ---- deferred events and their handlers

void EQController::editFinished() {
    editFinishedDeferred.pending = true;
    requestUpdate();
}

void EQController::editFinishedFired(void*) { recordEditStep(); }

void EQController::recordEditStep() {
    context->pushUndoSnapshot(-1);
    // A compact interface has no preset name of its own.
    if (auto* editor = dynamic_cast<GenericPluginInterface*>(context)) editor->updatePresetName();
}

void EQController::channelLayoutChanged(void*) { rebuildResultCurves(); }

void EQController::selectionEventTimerFired(void*) {
    // Stopping first turns the repeating timer into a single shot, as in the other timer handlers
    // here.
    selectionEventTimer->stop();
    selectionChangedDeferred.pending = true;
    requestUpdate();
}

void EQController::highlightHideTimerFired(void*) {
    highlightHideTimer->stop();
    // endHover waits half of selectionHighlightTime before this runs and the fade takes the other
    // half. With the initial 4000 ms the highlight holds for 2000 ms and then fades for 2000 ms.
    fadeSelectionHighlight(0, selectionHighlightTime.value / 2);
}

void EQController::highlightClearTimerFired(void*) {
    highlightClearTimer->stop();
    // The band under the pointer keeps its highlight, because that one belongs to the hover and
    // not to the selection highlight that is running out.
    for (Curve* band : bands)
        if (band->enableState() != Curve::Unused && band->bandIndex != hoveredBand) band->highlighted.assign(false);
    updateSelectionCentre();
    // The centre is left alone while highlights are counted, so it may jump here. When it did, or
    // when a move is still undelivered, the selection event goes out along with the centre event.
    if (selectionCentreChangedDeferred.pending) {
        selectionChangedDeferred.pending = true;
        requestUpdate();
    }
}

// ---- properties

void EQController::propertyChanged(AbstractProperty* property) {
    if (property == &bandsInactive || property == &gainBottomInset || property == &gainScale ||
        property == &allPassInactive || property == &linearPhase) {
        invalidateBandCurves();
        invalidate();
    } else if (property == &highlightClearDelay) {
        highlightClearTimer->interval.assign(highlightClearDelay.value);
    } else if (property == &currentBand) {
        UpdateLock lock(this);
        for (Curve* band : bands)
            band->current.assign(band->enableState() != Curve::Unused && band->bandIndex == currentBand.value);
        // A current band that is already part of the selection leaves a multiple selection intact.
        // Otherwise the selection shrinks to the current band, and with -1 it becomes empty
        // because no band has that index.
        const int32_t c = currentBand.value;
        if (c < 0 || c >= int32_t(bands.size()) || !bands[std::size_t(c)]->selected.value) selectOnlyCurrent();
        selectionChangedDeferred.pending = true;
        requestUpdate();
    } else if (property == &eqMatchMode) {
        eqMatchModeChanged();
    } else if (property == &margin || property == &rightInset || property == &minFrequency ||
               property == &maxFrequency) {
        // The frequency of each column has to be rebuilt before the curves are marked stale, since
        // they are evaluated at those columns. The selection centre is an x position and moves
        // with the same mapping.
        buildColumnFrequencies();
        invalidateBandCurves();
        invalidateResultCurves();
        updateSelectionCentre();
    } else if (property == &bandFillOpacity || property == &peakLabelStyle) {
        invalidate();
    }
    // The base class hears of each change too, and only after the state derived here has been
    // refreshed.
    FrequencyGainDisplay::propertyChanged(property);
}

void EQController::selectOnlyCurrent() {
    for (Curve* band : bands) band->selected.assign(band->bandIndex == currentBand.value);
}

// ---- parameters

void EQController::parameterChanged(int32_t parameterIndex) {
    // A negative index stands for a change of every parameter at once, so it passes this test and
    // the one for the bands below.
    if (displayRangeParameter && (parameterIndex < 0 || parameterIndex == displayRangeParameter->index) &&
        !displayRangeTable.empty()) {
        const float position = std::round(displayRangeIndex());
        // The position is rounded before the cast, which would otherwise truncate 1.9 to 1, and
        // the clamp keeps it inside the table.
        const int32_t i = std::clamp(int32_t(position), 0, int32_t(displayRangeTable.size()) - 1);
        displayRange.assign(displayRangeTable[std::size_t(i)]);
    }
    if (firstParameterUpdate) {
        // On the first update the curves that exist jump to their target opacity. Setting
        // animatedTarget as well makes paint see no difference, so the editor does not open with a
        // fade. The analyzer colours are saved at the same moment.
        firstParameterUpdate = false;
        for (ResultCurve* curve : resultCurves) curve->visibilityAlpha = curve->animatedTarget = curve->targetAlpha;
        for (int32_t i = 0; i < 2; ++i)
            if (SpectrumPlotter* p = analyzerCurve(i)) {
                savedAnalyzerLine[i] = p->lineColor.value;
                savedAnalyzerFill[i] = p->fillColor.value;
            }
    }
    {
        UpdateLock lock(this);
        bool anySelected = false;
        // Only used bands count here. A selection flag left on an unused band must not stop the
        // fallback below from choosing a visible one.
        for (Curve* band : bands)
            anySelected = anySelected || (band->selected.value && band->enableState() != Curve::Unused);
        for (Curve* band : bands) {
            // During a drag the band's own copies lead, and writing the parameter value back would
            // make the handle jump. Wheel changes are not held back this way. An open change group
            // postpones the copying for every band.
            const bool dragging = band->dragMode != Curve::NotDragging && band->dragMode != Curve::DragWheel;
            if (!dragging && context->changeGroupDepth == 0) {
                // One matching parameter is enough to copy all slots of the band again, so its
                // values stay consistent with each other.
                bool bound = parameterIndex < 0;
                for (AbstractPluginParameter* p : band->parameters) bound = bound || (p && p->index == parameterIndex);
                if (bound)
                    for (int32_t slot = 0; slot < Curve::kSlotCount; ++slot)
                        if (AbstractPluginParameter* p = band->parameters[std::size_t(slot)])
                            band->setParameter(slot, p->value(), Curve::NoGesture);
            }
            if (valueDisplay && valueDisplayShown && band->bandIndex == valueDisplayBand)
                valueDisplay->updateVisibility(false);
            // When an empty selection is not allowed, the first used band is selected. Setting
            // anySelected at once keeps the following bands from being selected as well.
            if (!allowEmptySelection.value && !anySelected && band->enableState() != Curve::Unused) {
                band->selected.assign(true);
                anySelected = true;
            }
        }
    }
    // This must follow the loop above, because the set of result curves is derived from the copies
    // the bands have just received.
    rebuildResultCurves();
    updateSelectionCentre();
}

// ---- bands and result curves

void EQController::addBand(Curve* band) {
    // The index is the position in the list, and currentBand, hoveredBand and valueDisplayBand are
    // used directly as subscripts. Removing or reordering bands would break all three.
    band->bandIndex = int32_t(bands.size());
    bands.push_back(band);
}

std::vector<EQController::Curve*> EQController::usedBandsByFrequency() {
    // Sorting works on a copy so that the positions in bands stay equal to bandIndex. Trimming
    // from the back relies on byFrequency placing unused bands last, and the stable sort keeps
    // band order for equal frequencies.
    std::vector<Curve*> sorted(bands);
    std::stable_sort(sorted.begin(), sorted.end(), &Curve::byFrequency);
    while (!sorted.empty() && sorted.back()->enableState() == Curve::Unused) sorted.pop_back();
    return sorted;
}

int32_t EQController::usedBandCount() {
    int32_t n = 0;
    for (Curve* band : bands) n += band->enableState() != Curve::Unused ? 1 : 0;
    return n;
}

int32_t EQController::referenceBand() {
    // A valid current band wins, then the first used band with a dynamic range, then the first
    // enabled one, then the first used one. With band 0 used but not enabled, band 2 enabled and
    // band 5 with a dynamic range, the answer is 5. Without a used band it is 0, so the result
    // alone does not prove that a band is in use.
    const int32_t c = currentBand.value;
    if (c >= 0 && c < int32_t(bands.size())) return c;
    int32_t firstEnabled = -1;
    int32_t firstUsed = -1;
    for (Curve* band : bands) {
        const int32_t state = band->enableState();
        if (state == Curve::Unused) continue;
        if (band->copies[Curve::DynamicRangeSlot] != 0.0f) return band->bandIndex;
        if (firstEnabled < 0 && state == Curve::Enabled) firstEnabled = band->bandIndex;
        if (firstUsed < 0) firstUsed = band->bandIndex;
    }
    if (firstEnabled >= 0) return firstEnabled;
    return firstUsed >= 0 ? firstUsed : 0;
}

int32_t EQController::resultCurveForChannel(int32_t channelGroup) {
    // Speaker set 1 is searched through all curves before set 0 gets a turn, so list order decides
    // only between curves of the same set.
    for (int32_t speakerSet : {1, 0})
        for (ResultCurve* curve : resultCurves)
            if (curve->placement == StereoPlacement::kStereo && curve->speakerSet == speakerSet &&
                curve->channel == channelGroup && curve->view.value == MagnitudeView)
                return curve->index;
    return -1;
}

int32_t EQController::freeBandFor(int32_t resultCurve) {
    // A negative curve stands for the stereo curve of channel group 0. The result is -1 when each
    // band on that channel is taken, and callers must check for it.
    if (resultCurve < 0) resultCurve = resultCurveForChannel(0);
    for (Curve* band : bands)
        if (band->enableState() == Curve::Unused && band->onChannel(resultCurve)) return band->bandIndex;
    return -1;
}

void EQController::invalidateBandCurves() {
    for (Curve* band : bands)
        if (band->enableState() != Curve::Unused) band->invalidate();
}

void EQController::invalidateResultCurves() {
    for (ResultCurve* curve : resultCurves) curve->valid = false;
    invalidate();
}

int32_t EQController::channelGroupCount() const {
    // Unused bands count too, so the number depends on how the bands are laid out and not on which
    // are in use. Groups 0 and 2 give 3, leaving group 1 as an empty group, and a list without
    // bands still gives 1.
    int32_t groups = 0;
    for (const Curve* band : bands) groups = std::max(groups, band->channelGroup + 1);
    return std::max(groups, 1);
}

EQController::ResultCurve* EQController::newResultCurve(int32_t placement, int32_t speakerSet, int32_t channelGroup) {
    return new ResultCurve(this, placement, speakerSet, channelGroup);
}

// Works by marking and sweeping: each used band marks or creates the curves it needs, unmarked
// ones are deleted, and only if something changed are the rest renumbered and coloured. Pointers
// or indices to result curves must not be kept across a call.
void EQController::rebuildResultCurves() {
    const int32_t groups = channelGroupCount();
    // The work lists are members so that their storage is reused, as this runs on each parameter
    // change.
    std::vector<uint8_t>& used = resultCurveUsed;
    used.assign(resultCurves.size(), 0);
    std::vector<int32_t>& counts = resultCurveCounts;
    counts.assign(std::size_t(groups * StereoPlacement::kCount), 0);
    groupHasBands.assign(std::size_t(groups), 0);
    const std::size_t countBefore = resultCurves.size();
    bool changed = false;

    // used runs parallel to resultCurves, which is why both grow together at the end. Several
    // bands with the same combination share one curve and raise its count only once; that count
    // later spreads the colours.
    auto findOrCreate = [&](int32_t placement, int32_t speakerSet, int32_t group, int32_t view) {
        for (std::size_t i = 0; i < resultCurves.size(); ++i) {
            ResultCurve* c = resultCurves[i];
            if (c->placement == placement && c->speakerSet == speakerSet && c->channel == group &&
                c->view.value == view) {
                if (!used[i]) {
                    used[i] = 1;
                    ++counts[std::size_t(group * StereoPlacement::kCount + placement)];
                }
                return;
            }
        }
        ResultCurve* c = newResultCurve(placement, speakerSet, group);
        c->view.assign(ResultCurveView(view));
        resultCurves.push_back(c);
        used.push_back(1);
        ++counts[std::size_t(group * StereoPlacement::kCount + placement)];
        changed = true;
    };

    for (Curve* band : bands) {
        if (band->enableState() == Curve::Unused || !band->speakerSetValid()) continue;
        const int32_t group = std::clamp(band->channelGroup, 0, groups - 1);
        groupHasBands[std::size_t(group)] = 1;
        const int32_t placement = std::clamp(band->placement(), 0, StereoPlacement::kCount - 1);
        const int32_t speakerSet =
            int32_t(std::round(band->valueToIndex(Curve::SpeakersSlot, band->copies[Curve::SpeakersSlot])));
        findOrCreate(placement, speakerSet, group, MagnitudeView);
        if (band->isAllPass()) findOrCreate(placement, speakerSet, group, PhaseView);
    }
    // A group without a contributing band still gets a stereo magnitude curve, so its flat line
    // can be drawn. It uses speaker set 1, the set resultCurveForChannel looks for first.
    for (int32_t group = 0; group < groups; ++group)
        if (!groupHasBands[std::size_t(group)]) findOrCreate(StereoPlacement::kStereo, 1, group, MagnitudeView);

    // Going backwards keeps the positions still to be visited in step with used while elements are
    // erased. The fixed curves at the front are never removed: with five curves of which two are
    // fixed, the loop visits 4, 3 and 2.
    for (std::size_t i = resultCurves.size(); i-- > std::size_t(fixedResultCurveCount);) {
        if (used[i]) continue;
        delete resultCurves[i];
        resultCurves.erase(resultCurves.begin() + std::ptrdiff_t(i));
        changed = true;
    }
    if (hoveredResultCurve >= int32_t(resultCurves.size())) hoveredResultCurve = -1;
    if (resultCurves.size() != countBefore)
        std::stable_sort(resultCurves.begin() + fixedResultCurveCount, resultCurves.end(), &ResultCurve::drawOrderLess);
    // Without a new or deleted curve the indices and colours from the previous run still hold.
    if (!changed) return;

    std::vector<int32_t> coloured(counts.size(), 0);
    for (std::size_t i = 0; i < resultCurves.size(); ++i) {
        ResultCurve* c = resultCurves[i];
        c->index = int32_t(i);
        const std::size_t key =
            std::size_t(std::clamp(c->channel, 0, groups - 1) * StereoPlacement::kCount + c->placement);
        // u is the number of marked curves in the same group and placement, and k the position of
        // this one among them.
        const int32_t u = counts[key];
        const int32_t k = coloured[key]++;
        const uint32_t* table =
            c->channel < int32_t(colourTables.size()) ? colourTables[std::size_t(c->channel)] : nullptr;
        // A group without a colour table falls back to white for both ends of the mix.
        const gui::Color a = table ? gui::Color::fromWord(table[c->placement]) : gui::Color(255, 255, 255, 255);
        const gui::Color b = table ? gui::Color::fromWord(table[c->placement + kColourTableSize / 2]) : a;
        gui::Color mixed = a;
        if (u >= 2) {
            // The first curve leans towards b and the last one is exactly a. Three curves get 1,
            // 0.5 and 0; two get 0.5 and 0, because the divisor is at least 2, which keeps a pair
            // closer together in colour.
            const float f = float(u - k - 1) / float(std::max(u - 1, 2));
            // The difference is taken in signed integers because b may be darker than a: from 200
            // to 100 with f = 0.5 it is -50, giving 150.
            auto mix = [f](uint8_t x, uint8_t y) { return uint8_t(int32_t(x) + int32_t(f * float(int32_t(y) - x))); };
            mixed = gui::Color(mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), mix(a.alpha, b.alpha));
        }
        // A phase curve has a transparent line and a faint fill, 90 for an opaque colour, and can
        // neither be shown as a line nor picked by the pointer.
        if (c->view.value == PhaseView) {
            c->colour.assign(controllerWithAlpha(mixed, 0));
            c->fillColour.assign(controllerWithAlpha(mixed, mixed.alpha * 90 / 255));
            c->shown = false;
            c->pickable.assign(false);
        } else {
            // Only the stereo curves of sets 0 and 1 follow the adjustable fill opacity; the
            // others use a fixed one.
            const bool main = c->placement == StereoPlacement::kStereo && (c->speakerSet == 0 || c->speakerSet == 1);
            const int32_t fill = main ? mainCurveFillAlpha.value : ResultCurve::kSideFillAlpha;
            c->colour.assign(mixed);
            c->fillColour.assign(controllerWithAlpha(mixed, mixed.alpha * fill / 255));
            c->shown = true;
        }
    }
}

// ---- geometry

void EQController::buildColumnFrequencies() {
    const float width = local().width();
    columnFrequencies.resize(int32_t(columnBufferSize(width)));
    // Entry i belongs to x = i - 2, so the table begins two columns left of the plot. The mapping
    // works in powers of two, hence exp2 turns its result into a frequency.
    const int32_t n = std::max(0, int32_t(width)) + 4;
    // Without plot width the mapping divides by zero: every column then takes
    // the lowest frequency, and no column leaves the range a float holds.
    for (int32_t i = 0; i < n; ++i) {
        const float f = frequencyForX(float(i - 2));
        columnFrequencies.data[i] = std::exp2(std::isfinite(f) ? std::clamp(f, -64.0f, 64.0f) : minFrequency.value);
    }
    // The rounding can leave up to three entries past the last column; zeroing them avoids stale
    // values after a resize.
    for (std::size_t i = std::size_t(n); i < std::size_t(columnFrequencies.size); ++i) columnFrequencies.data[i] = 0.0f;
}

void EQController::gainToYArray(const float* first, const float* last, float* out) {
    // Each value is read before its row is written, so input and output may be the same buffer, as
    // in updateMatchCurve.
    for (; first != last; ++first, ++out) *out = gainToY(*first);
}

SpectrumPlotter* EQController::analyzerCurve(int32_t index) const {
    // The result is null for an index out of range and also for a plotter that is not a spectrum,
    // so callers have to test it.
    if (index < 0 || index >= int32_t(plotters.size())) return nullptr;
    return dynamic_cast<SpectrumPlotter*>(plotters[std::size_t(index)]);
}

float EQController::spectrumYAt(int32_t analyzer, int32_t column) {
    // A missing analyzer or a column outside its data yields the row of -180, so callers always
    // get a usable y.
    float level = -180.0f;
    if (SpectrumPlotter* p = analyzerCurve(analyzer)) {
        int32_t count = 0;
        float floorLevel = 0.0f;
        float tilt = 0.0f;
        const float* levels = p->levels(count, floorLevel, tilt);
        if (levels && column >= 0 && column < count) level = levels[column];
    }
    return analyzerRow(level);
}

gui::Rect EQController::contentRect() {
    gui::Rect r = local();
    if (context->isMidiLearnActive()) r.bottom = gainToY(-animatedRange);
    return r;
}

// ---- result-curve alphas and band colours

int32_t EQController::resultCurveAlphaForBand(Curve* band) {
    const int32_t i = band->findResultCurve();
    return resultCurveAlpha(i >= 0 && i < int32_t(resultCurves.size()) ? resultCurves[std::size_t(i)] : nullptr);
}

// A band without a matching result curve counts as fully opaque.
int32_t EQController::resultCurveAlpha(ResultCurve* curve) { return curve ? curve->visibilityAlpha : 255; }

gui::Color EQController::bandColor(Curve* band) {
    gui::Color c = band->colour.value;
    if (band->shape() == 11) c.alpha = 0;
    return c;
}

bool EQController::axisLockHeld(int32_t flags) { return (flags & gui::ModAlt) != 0; }

// ---- value display

EQController::EQParameterValueDisplay* EQController::newValueDisplay() { return new EQParameterValueDisplay(this); }

void EQController::refreshValueDisplay() {
    if (!valueDisplay) valueDisplay = newValueDisplay();
    if (valueDisplayBand >= 0 && valueDisplayBand < int32_t(bands.size()))
        valueDisplay->showBand(bands[std::size_t(valueDisplayBand)]);
}

void EQController::showValueDisplay(int32_t band) {
    if (!valueDisplay) valueDisplay = newValueDisplay();
    // In grab mode 2 no band may claim the display, so the request becomes -1. That still starts
    // the hide timer below and then returns, which lets a visible display run out.
    const int32_t b = grabMode == 2 ? -1 : band;
    if (valueDisplayShown && valueDisplayBand == b) return;
    valueDisplay->startHideTimer();
    // While a value is being typed the display stays with its band; switching would apply the
    // entry to another one.
    if (b < 0 || b >= int32_t(bands.size()) || valueDisplay->isEditing()) return;
    valueDisplayBand = b;
    valueDisplayShown = true;
    refreshValueDisplay();
}

void EQController::hideValueDisplay() {
    valueDisplayShown = false;
    if (valueDisplay) valueDisplay->release();
}

// Part indices as the display counts them: one lower when the display hides
// its first part.
static int32_t adjustedPart(ParameterValueDisplay* display, int32_t part) {
    // A first entry without a parameter marks the hidden part. Parts 0, 1 and 2 then become 0, 0
    // and 1, while part 0 is kept from going negative.
    const bool firstHidden = !display->entries.empty() && display->entries[0].parameter == nullptr;
    return firstHidden && part > 0 ? part - 1 : part;
}

void EQController::valueEntered(ParameterValueDisplay* display, int32_t part, float value) {
    display->setPartValue(adjustedPart(display, part), value);
    if (!valueDisplayShown || valueDisplayBand < 0 || valueDisplayBand >= int32_t(bands.size())) return;
    Curve* band = bands[std::size_t(valueDisplayBand)];
    // The entry changes the parameters, so the band's copies are read back from them before the
    // curve is redrawn.
    for (int32_t slot = 0; slot < Curve::kSlotCount; ++slot)
        if (AbstractPluginParameter* p = band->parameters[std::size_t(slot)])
            band->setParameter(slot, p->value(), Curve::NoGesture);
    band->invalidate();
}

bool EQController::isPartEditable(ParameterValueDisplay* display, int32_t part) {
    ParameterValueDisplay::Entry* entry = display->entryAt(adjustedPart(display, part));
    return entry && entry->parameter;
}

bool EQController::parseText(ParameterValueDisplay* display, int32_t part, const std::string& text, float& value) {
    ParameterValueDisplay::Entry* entry = display->entryAt(adjustedPart(display, part));
    return entry && entry->parameter && entry->parameter->parseText(text, value);
}

void EQController::updateTexts(ParameterValueDisplay* display) {
    display->hitThreshold.assign(240);
    if (!valueDisplayShown || valueDisplayBand < 0 || valueDisplayBand >= int32_t(bands.size())) return;
    Curve* band = bands[std::size_t(valueDisplayBand)];
    if (band->enableState() != Curve::Unused) {
        // Refreshing or placing the display can lead back into this method. The flag ends such a
        // nested call, which would otherwise recurse.
        if (display != valueDisplay || followingValueDisplay) return;
        followingValueDisplay = true;
        if (valueDisplay->needsRefresh(band)) refreshValueDisplay();
        valueDisplay->updateTexts(band);
        band->placeValueDisplay(valueDisplay);
        followingValueDisplay = false;
        return;
    }
    // The band has been removed while its values were showing. If the user is typing, closing is
    // put off until the entry ends; otherwise the display is emptied and released now.
    valueDisplayShown = false;
    if (display->isEditing()) {
        display->hideAfterEntry = true;
        return;
    }
    display->entries.clear();
    display->release();
}

// ---- analyzers and EQ Match

void EQController::eqMatchModeChanged() {
    const int32_t mode = eqMatchMode.value;
    if (mode != MatchOff) {
        // Band handles and matching do not work side by side, so grab mode, hover highlight and
        // value display are ended before the overlay fades in.
        setGrabMode(0);
        if (hoveredBand >= 0 && hoveredBand < int32_t(bands.size()))
            bands[std::size_t(hoveredBand)]->highlighted.assign(false);
        hoveredBand = -1;
        hideValueDisplay();
        // updateMatchCurve adds only bands whose stateAlpha is 0, so clearing it here makes the
        // present bands part of the previewed sum.
        for (Curve* band : bands) band->stateAlpha = 0;
    }
    updateAnalyzerSmoothing();
    for (int32_t i = 1; i <= 2; ++i)
        if (SpectrumPlotter* p = analyzerCurve(i)) {
            // Analyzers 1 and 2 are the input and the reference. Both accumulate in each match
            // mode, but stop running in MatchApply so that the compared spectra hold still.
            p->presenter.accumulate.assign(mode != MatchOff);
            p->presenter.running.assign(mode != MatchApply);
        }
    animateInt(animator, &matchOverlayLevel, mode != MatchOff ? 255 : 0, this, kOverlayFadeMs, 0, 1);
    viewModeChanged.notify(this);
}

void EQController::updateAnalyzerSmoothing() {
    if (plotters.size() < 3) return;
    // The match width is always odd, so the window has a centre column. A plot 1500 wide gives 2 *
    // 5 + 1 = 11, anything narrower than 1200 gives 7, and outside matching it is 3.
    const int32_t width = eqMatchMode.value != MatchOff ? 2 * std::max(3, int32_t(local().width()) / 300) + 1 : 3;
    for (int32_t i = 1; i <= 2; ++i)
        if (SpectrumPlotter* p = analyzerCurve(i)) p->presenter.smoothingWidth.assign(width);
}

void EQController::updateMatchDifference() {
    const int32_t width = std::max(0, int32_t(local().width()));
    matchCurve.difference.resize(width);
    // Clearing first means that each early return below leaves a valid, flat difference of full
    // width.
    for (int32_t i = 0; i < width; ++i) matchCurve.difference.data[i] = 0.0f;
    SpectrumPlotter* input = analyzerCurve(1);
    SpectrumPlotter* reference = analyzerCurve(2);
    if (!input || !reference || input->presenter.accumulatedFrames < kMinimumAccumulatedFrames ||
        reference->presenter.accumulatedFrames < kMinimumAccumulatedFrames)
        return;
    int32_t inCount = 0;
    int32_t refCount = 0;
    float floorLevel = 0.0f;
    float tilt = 0.0f;
    const float* in = input->levels(inCount, floorLevel, tilt);
    const float* ref = reference->levels(refCount, floorLevel, tilt);
    if (!in || !ref) return;
    // The spectra may still have the length from before a resize. Only the columns common to all
    // three are filled; the rest stay 0.
    const int32_t n = std::min({width, inCount, refCount});
    // The result is the gain the input needs to reach the reference: -20 against -26 gives +6.
    for (int32_t i = 0; i < n; ++i) matchCurve.difference.data[i] = ref[i] - in[i];
}

void EQController::updateMatchCurve() {
    updateMatchDifference();
    const int32_t width = std::max(0, int32_t(local().width()));
    const std::size_t size = columnBufferSize(float(width));
    matchCurve.rows.resize(int32_t(size));
    int32_t count = 0;
    float floorLevel = 0.0f;
    float tilt = 0.0f;
    SpectrumPlotter* input = analyzerCurve(1);
    if (input) input->levels(count, floorLevel, tilt);
    // Only the column count is wanted from levels. Limiting it to the width keeps the reads inside
    // difference and the writes inside rows.
    const int32_t n = std::clamp(count, 0, width);
    float* rows = matchCurve.rows.data;
    const float* difference = matchCurve.difference.data;
    for (int32_t i = 0; i < n; ++i) rows[i + 2] = difference[i];
    // The margins repeat the outermost values, so that the curve runs level out of the plot on
    // both sides and does not drop to zero there. Without data the whole row buffer becomes 0.
    const float first = n > 0 ? rows[2] : 0.0f;
    const float last = n > 0 ? rows[n + 1] : 0.0f;
    rows[0] = rows[1] = first;
    for (std::size_t i = std::size_t(n) + 2; i < size; ++i) rows[i] = last;

    const int32_t main = resultCurveForChannel(0);
    for (Curve* band : bands) {
        // What the bands on the main curve already do is added to the difference, so the overlay
        // shows the resulting total. This has to happen while the values are still gains, before
        // the conversion to rows below.
        if (!band->isActive() || band->stateAlpha != 0 || !band->appliesTo(main)) continue;
        const std::size_t m = std::min(size, std::size_t(band->magnitude.size));
        for (std::size_t i = 0; i < m; ++i) rows[i] += band->magnitude.data[i];
    }
    gainToYArray(rows, rows + size, rows);
}

const AlignedBuffer<float>& EQController::matchDifference() {
    // The returned reference is to a member that is recomputed here and whenever the overlay is
    // painted, so a caller that needs the values longer must copy them.
    updateMatchDifference();
    return matchCurve.difference;
}

// ---- images

void EQController::updateDerivedImages(int32_t slot) {
    // Slot -1 rebuilds each derived image. Otherwise only the images made from the changed slot
    // are renewed.
    if (slot == -1 || slot == MarkerImage) {
        gui::BitmapHolder& mirrored = images[MirroredMarkerImage];
        // The bitmap is allocated once and refilled afterwards. The owned flag records that this
        // holder's bitmap was created here.
        if (!mirrored.owned) {
            mirrored.bitmap = new gui::Bitmap(&userInterface->deviceBacking);
            mirrored.owned = true;
        }
        mirrored.bitmap->copyFlipped(*images[MarkerImage].bitmap, 1);
    }
    if (slot == -1 || slot == HandleImage || slot == CreateImage) {
        for (int32_t target : {int32_t(GrabMarkerImage), int32_t(GreyHandleImage)}) {
            gui::BitmapHolder& h = images[std::size_t(target)];
            if (!h.owned) {
                h.bitmap = new gui::Bitmap(&userInterface->deviceBacking);
                h.owned = true;
            }
        }
        gui::Bitmap* source = images[CreateImage].bitmap;
        // Without an image for creating bands, the ordinary handle serves as the source of the
        // grab marker.
        if (source->pixelWidth() <= 0 || source->pixelHeight() <= 0) source = images[HandleImage].bitmap;
        images[GrabMarkerImage].bitmap->recolorFrom(*source, gui::Color(), 0, gui::Color());
        images[GreyHandleImage].bitmap->recolorFrom(*images[HandleImage].bitmap, gui::Color(120, 120, 120, 255), 2,
                                                    gui::Color());
    }
}

void EQController::measureHandleInset(int32_t slot) {
    if (slot < 0 || slot > 1) return;
    gui::Bitmap* image = images[std::size_t(slot)].bitmap;
    const int32_t w = image->pixelWidth();
    const int32_t h = image->pixelHeight();
    if (w <= 0 || h <= 0) return;
    const uint32_t* pixels = image->pixels();
    // Walks down the middle column until the top byte of a pixel falls to 0x90 or below, and
    // stores the number of rows passed in interface units. Six rows at two pixels per unit give 3.
    // A column that never falls that low yields the full height.
    const int32_t x = w / 2;
    int32_t row = 0;
    while (row < h && pixels[std::size_t(row) * std::size_t(w) + std::size_t(x)] > 0x90ffffffu) ++row;
    handleInset[slot] = float(row) / bitmapScale(image);
}

// ---- selection and highlights

void EQController::updateSelectionCentre() {
    // The centre is frozen while highlights are held, so whatever follows it does not slide under
    // the pointer during a gesture; highlightClearTimerFired catches up afterwards.
    if (highlightCount > 0) return;
    float sum = 0.0f;
    int32_t n = 0;
    for (Curve* band : bands)
        if (band->selected.value) {
            sum += xForFrequency(band->copies[Curve::FrequencySlot]);
            ++n;
        }
    // An empty selection puts the centre in the middle of the plot, which also avoids dividing by
    // zero.
    const float centre = n > 0 ? sum / float(n) : local().width() * 0.5f;
    if (std::fabs(centre - selectionCentre) > kWidthChangeEpsilon) {
        selectionCentre = centre;
        selectionCentreChangedDeferred.pending = true;
        requestUpdate();
    }
}

void EQController::fadeSelectionHighlight(int32_t level, int32_t timeMs) {
    // A negative time picks a default, shorter during a rubber-band drag because the selection
    // then changes with the pointer.
    if (timeMs < 0) timeMs = dragState == RubberBand ? 50 : 250;
    for (Curve* band : bands)
        if (band->selected.value) animateInt(animator, &band->selectionAlpha, level, this, timeMs, 0, 1);
}

void EQController::updateEmphasisLevel() {
    bool marked = false;
    for (Curve* band : bands) marked = marked || band->highlighted.value || band->selected.value;
    // The level drops quickly on hover but returns over three quarters of the highlight time, 3000
    // ms with the initial 4000.
    if (hoverDepth > 0 && marked)
        animateInt(animator, &bandEmphasisLevel, 0, this, 400, 0, 1);
    else
        animateInt(animator, &bandEmphasisLevel, 255, this, selectionHighlightTime.value * 3 / 4, 0, 1);
}

void EQController::beginHover() {
    // Hovers can nest, and only the outermost starts the fade. The hide timer is stopped on each
    // call, so a hide that is already due cannot run during the new hover.
    ++hoverDepth;
    highlightHideTimer->stop();
    if (hoverDepth != 1) return;
    updateEmphasisLevel();
    fadeSelectionHighlight(255, 250);
}

void EQController::endHover() {
    --hoverDepth;
    if (hoverDepth != 0) return;
    highlightHideTimer->interval.assign(selectionHighlightTime.value / 2);
    highlightHideTimer->start();
}

void EQController::showSelectedHighlights() {
    ++highlightCount;
    highlightClearTimer->stop();
    // Only the first of nested calls copies the selection into the highlights; later ones just
    // keep the clear timer from running out.
    if (highlightCount != 1) return;
    beginHover();
    for (Curve* band : bands)
        if (band->enableState() != Curve::Unused) band->highlighted.assign(band->selected.value);
}

void EQController::endSelectedHighlights() {
    if (highlightCount > 0) --highlightCount;
    // The highlights stay until the timer fires, so a quick series of gestures does not make them
    // flicker.
    highlightClearTimer->restart();
}

void EQController::setHoveredResultCurve(int32_t index) {
    hoveredResultCurve = index;
    // Index -1 means no curve is hovered, and then all curves get full emphasis.
    for (ResultCurve* curve : resultCurves) curve->emphasis.set(index == -1 || index == curve->index, 200);
}

// ---- parameters at a point

int32_t EQController::bandAt(gui::Point p, float radius) {
    if (grabMode == 2) return -1;
    // A radius of 0 asks for the default of 10 units.
    const float r = radius == 0.0f ? 10.0f : radius;
    gui::Bitmap* handleImage = images[HandleImage].bitmap;
    const float hw = handleImage->logicalRect().width() * 0.5f;
    const float hh = handleImage->logicalRect().height() * 0.5f;
    gui::Bitmap* markerImage = images[5].bitmap;
    const float markerOffset = markerImage->logicalRect().width() - 10.0f;
    const bool multiChannel = channelCountOfLayout() > 1;
    const gui::Rect area = local();
    auto distance = [&](Curve* band) {
        const gui::Point h = handleOf(band->bandIndex);
        // A handle wholly outside the plot cannot be seen, so it reports a distance just beyond
        // the radius and cannot be hit.
        if (h.x + hw <= area.left || h.x - hw >= area.right || h.y + hh <= area.top || h.y - hh >= area.bottom)
            return r + 1.0f;
        float d = std::hypot(p.x - h.x, p.y - h.y);
        const int32_t placement = band->placement();
        if (multiChannel && placement != StereoPlacement::kStereo) {
            // Placements 0 and 3 have their marker left of the handle, the others right of it. The
            // marker counts as part of the target, and so does the dynamics handle below.
            const float side = placement == 0 || placement == 3 ? -1.0f : 1.0f;
            d = std::min(d, std::hypot(p.x - (h.x + side * markerOffset), p.y - h.y));
        }
        if (band->dynamicsShown)
            d = std::min(d, std::hypot(p.x - band->dynamicsHandle.x, p.y - band->dynamicsHandle.y));
        return d;
    };
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (Curve* band : bands) {
        if (band->enableState() == Curve::Unused) continue;
        const float d = distance(band);
        // On a tie the later band wins, which matches paint, where later handles cover earlier
        // ones.
        if (d <= r && (best < 0 || d <= bestDistance)) {
            best = band->bandIndex;
            bestDistance = d;
        }
    }
    const int32_t c = currentBand.value;
    if (best >= 0 && c >= 0 && c < int32_t(bands.size()) && bands[std::size_t(c)]->enableState() != Curve::Unused) {
        // The current band is drawn on top and gets a bonus of 4 units. With the nearest handle at
        // 3 and the current one at 6.5, the current band is returned because 6.5 is less than 7;
        // at 7 the nearest one wins.
        const float d = distance(bands[std::size_t(c)]);
        if (d <= r && d < bestDistance + 4.0f) return c;
    }
    return best;
}

void EQController::parametersAt(gui::Point p, std::vector<int32_t>& indices) {
    const int32_t b = bandAt(p, 0.0f);
    if (b < 0) return;
    Curve* band = bands[std::size_t(b)];
    // Indices are appended in this order without clearing the list, and slots without a parameter
    // are skipped.
    for (int32_t slot : {int32_t(Curve::FrequencySlot), int32_t(Curve::GainSlot), int32_t(Curve::QSlot),
                         int32_t(Curve::ShapeSlot), int32_t(Curve::SlopeSlot)})
        if (AbstractPluginParameter* parameter = band->parameters[std::size_t(slot)])
            indices.push_back(parameter->index);
}

bool EQController::inGraphArea(gui::Point p) {
    if (!FrequencySpectrumDisplay::inGraphArea(p)) return false;
    // A point on a band handle belongs to the band, and during a group drag no point counts as
    // free graph area.
    return bandAt(p, 0.0f) == -1 && dragState != GroupDrag;
}

// ---- frames

bool EQController::spectraRunning() {
    if (FrequencySpectrumDisplay::spectraRunning()) return true;
    // A band with a dynamic gain source moves even when the analyzers stand still, so frames must
    // keep coming for it.
    for (Curve* band : bands)
        if (band->dynamicGainSource) return true;
    return false;
}

bool EQController::tickPlotters(int32_t elapsedMs) {
    const bool changed = FrequencySpectrumDisplay::tickPlotters(elapsedMs);
    // Labels are recomputed only when a spectrum has moved, and not at all without an image to
    // draw them with.
    if (changed && grabMode == 2 && images[PeakLabelImage].bitmap->pixelWidth() > 0)
        if (SpectrumPlotter* p = analyzerCurve(grabbedAnalyzer)) peakLabels->update(p);
    return changed;
}

void EQController::tick() {
    // The flag is taken and cleared before the base class runs, so a repaint requested during this
    // tick is kept for the next one.
    const bool pending = repaintPending;
    repaintPending = false;
    FrequencySpectrumDisplay::tick();
    if (pending) invalidate();
    for (Curve* band : bands) band->updateDynamicGain();
}

void EQController::resized() {
    FrequencyGainDisplay::resized();
    // The column table must match the new width before curves are marked stale and evaluated
    // again.
    buildColumnFrequencies();
    invalidateBandCurves();
    invalidateResultCurves();
    updateSelectionCentre();
    updateAnalyzerSmoothing();
    if (valueDisplay && valueDisplayShown) valueDisplay->updateVisibility(false);
}

void EQController::backingScaleChanged() {
    FrequencyGainDisplay::backingScaleChanged();
    // Tinted images were made for the old pixel density, so the flags are cleared here and on the
    // result curves.
    for (Curve* band : bands) band->handleImagesTinted = false;
    updateDerivedImages(-1);
    for (ResultCurve* curve : resultCurves) curve->previewTinted = false;
}

// ---- painting

void EQController::drawMatchCurve(gui::Canvas* canvas, gui::Graph& graph, gui::Color fill, gui::Color line,
                                  float lineWidth, float zeroRow) {
    const gui::Rect r = local();
    const gui::Point origin(0.0f, 0.0f);
    if (line.alpha != 0) {
        gui::CurvePlotLayers area;
        area.layers[0].curve = &graph;
        area.layers[0].colorAbove = gui::Color();
        area.layers[0].colorBelow = fill;
        area.layerCount = 1;
        // The area between the graph and the zero row: two clipped plots.
        gui::CanvasState state(canvas);
        // Above the zero row the fill lies beneath the graph, and below it over the graph. A
        // stretch at +6 is thus filled by the first plot only, and one at -6 by the second only.
        canvas->clip.assign(gui::Rect(r.left, r.top, r.right, zeroRow));
        canvas->plotCurveLayers(&area, r, origin, 0);
        area.layers[0].colorAbove = fill;
        area.layers[0].colorBelow = gui::Color();
        canvas->clip.assign(gui::Rect(r.left, zeroRow, r.right, r.bottom));
        canvas->plotCurveLayers(&area, r, origin, 0);
        // The clip has to be lifted before the line is drawn, or the line would be cut off at the
        // zero row.
        state.restore();
        canvas->plotCurveLayer(&graph, r, origin, line, gui::Color(), gui::Color(), lineWidth, 0);
    } else {
        canvas->plotCurve(0, &graph, r, r, origin, fill, gui::Color(), zeroRow);
    }
}

void EQController::paint(gui::Canvas* canvas) {
    drawGrid(canvas);
    drawGainGrid(canvas);
    drawSpectra(canvas, 255);

    for (Curve* band : bands) band->drawFill(canvas);

    for (ResultCurve* curve : resultCurves) {
        // Towards the curve's own target: resultCurveAlpha already holds the
        // animated opacity, so animating towards it would feed back into itself.
        if (curve->targetAlpha != curve->animatedTarget) {
            // Remembering the target starts one animation per change; without it each frame would
            // start the fade afresh.
            curve->animatedTarget = curve->targetAlpha;
            animateInt(animator, &curve->visibilityAlpha, curve->targetAlpha, this, kResultOpacityMs, 0, 1);
        }
        const float width = curve->lineWidth();
        if (std::fabs(width - curve->currentLineWidth) > kWidthChangeEpsilon) {
            curve->currentLineWidth = width;
            animateTo<float, float>(animator, &curve->animatedLineWidth, width, this, 0, 0, true);
        }
        // Curves that have faded out completely skip the update as well, which saves evaluating
        // them.
        if (curve->visibilityAlpha > 0) {
            curve->update();
            curve->draw(canvas);
        }
    }

    bool scaleDrawn = false;
    // Normally the scale lies under the handles. While grabbing, or in MatchAnalyze, it is left
    // for later so that the veil of spectra below does not cover it.
    if (grabOverlayLevel <= 0 && eqMatchMode.value != MatchAnalyze) {
        drawFrequencyScale(canvas, 255);
        scaleDrawn = true;
    }
    if (newBandPreview.fade > 0)
        for (ResultCurve* curve : resultCurves)
            if (curve->index == newBandPreview.resultCurve) curve->drawNewBandPreview(canvas);

    const int32_t c = currentBand.value;
    for (Curve* band : bands)
        if (band->bandIndex != c) band->drawHandle(canvas);
    // The current handle comes last so that no other handle hides it; bandAt favours the same
    // band.
    if (c >= 0 && c < int32_t(bands.size())) bands[std::size_t(c)]->drawHandle(canvas);

    if (!scaleDrawn) {
        // The spectra are painted again over curves and handles, as strongly as the further
        // advanced of the two overlays.
        drawSpectra(canvas, std::max(matchOverlayLevel, grabOverlayLevel));
        drawFrequencyScale(canvas, 255);
    }
    drawZoomEdges(canvas);
    drawScales(canvas, 255, 255);

    if (dragState == RubberBand) {
        const gui::Color full = rubberBandColor.value;
        const int32_t a = full.alpha;
        // Half the outline's alpha, rounded as mul255(a, 128) would: 255 gives 128 and the initial
        // 128 gives 64.
        const int32_t t = a * 128;
        canvas->fillRect(rubberBandRect, controllerWithAlpha(full, (t + ((t + 128) >> 8) + 128) >> 8));
        canvas->drawRectOutline(rubberBandRect, full, 1.0f);
    }

    if (matchOverlayLevel > 0) {
        // Recomputed for each painted frame while the overlay is visible, including its fade-out,
        // because the spectra underneath may be moving.
        updateMatchCurve();
        const int32_t level = matchOverlayLevel;
        const gui::Color fill = matchCurve.fillColor.value;
        const gui::Color line = matchCurve.lineColor.value;
        int32_t lineAlpha = mul255(line.alpha, level);
        if (eqMatchMode.value == MatchApply) lineAlpha /= 2;
        drawMatchCurve(canvas, matchCurve.graph, controllerWithAlpha(fill, mul255(fill.alpha, level)),
                       controllerWithAlpha(line, lineAlpha), 2.0f, gainToY(0.0f));
    }

    if (grabMode == 2) {
        gui::Bitmap* labelImage = images[PeakLabelImage].bitmap;
        if (peakLabels && labelImage->pixelWidth() > 0) peakLabels->draw(canvas);
        // A negative position means that no grab preview is active. Otherwise the marker is
        // centred on the spectrum's own row at that column.
        if (grabPreviewX >= 0.0f) {
            gui::Bitmap* marker = images[GrabMarkerImage].bitmap;
            const float w = marker->logicalRect().width();
            const float h = marker->logicalRect().height();
            const float y = spectrumYAt(grabbedAnalyzer, int32_t(grabPreviewX));
            canvas->drawBitmap(marker, gui::Rect(grabPreviewX - w / 2, y - h / 2, grabPreviewX + w / 2, y + h / 2),
                               gui::Point(0.0f, 0.0f), 255);
        }
    }
}

int32_t EQController::channelCountOfLayout() {
    // Without a plug-in the layout is taken as stereo, so bandAt still includes the side markers.
    if (!plugin) return 2;
    return chl::channelCount(chl::Layout(plugin->channelLayoutIndex()));
}
