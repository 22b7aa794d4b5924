/*
 * Builds and wires the editor's content, then keeps the EQ display and the plug-in's state in
 * step. The constructor runs the create steps in sequence; createController restores the stored
 * frequency range before it attaches the axis handler, and later axis changes pass through
 * frequencyAxisChanged to the piano roll, the plug-in's stored range and the side-chain handles.
 * Clicks are offered to the panels in turn, and speaker choices become parameter gestures for the
 * selected bands. Several control pointers can still be null when an event arrives, so the
 * handlers test them first.
 */
#include "interface/tarn_interface.h"

#include <algorithm>
#include <cmath>

#include "dsp/fourier/analyzer.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controls/eq_piano_display.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/instance_proxy.h"
#include "gui/root_control.h"
#include "gui/user_interface.h"
#include "instance-list/tarn_instance_list.h"
#include "interface/side_chain_filter_controller.h"
#include "plugin-ui/midi_control_manager.h"
#include "plugin-ui/parameter_value_display.h"

namespace {

// A stored display minimum this close to 0 means no range was stored.
constexpr float kNoStoredRange = 1.1920929e-7f;

// The value display's frame in the product's look.
constexpr float kValueDisplayFrameWidth = 10.0f;
constexpr float kValueDisplayContentInset = 7.0f;
constexpr float kValueDisplayMargin = 3.0f;

constexpr float kAnalyzerBottom = -90.0f;
constexpr int32_t kAnalyzerLabelStep = 10;
constexpr int32_t kScaleIdleOpacity = 180;
constexpr float kScaleBottomOffset = 28.0f;

// Halves round away from zero: 700.5 gives 701.
float wholePixels(float v) { return std::round(v); }

// Compares first, so a property that already holds the value gets no assign call and none of what
// assign may set off.
template <typename P, typename V>
void assignIfDifferent(P& property, V value) {
    if (property.get() != value) property.assign(value);
}

// NaN passes through unchanged, because both comparisons inside std::clamp are false for it; the
// caller has to rule it out.
float clampedInto(const LimitedProperty<float>& property, float v) {
    return std::clamp(v, property.minimum, property.maximum);
}

} // namespace

// The step order carries dependencies: createInstanceList hands on the `controller` that
// createController sets, and the strip link needs the band panel's slot filled. The members in the
// initializer list exist before the body runs, so a throw from any step destroys them by normal
// unwinding; the catch block handles just the shared bitmap list.
TarnInterface::TarnInterface(gui::UserInterface* ui, TarnPlugin* plugin, InterfaceListener* listener)
    : MarrowickPluginInterface(ui, plugin, listener),
      tarnPlugin(plugin),
      analyzer(std::make_unique<RealTimeFrequencyAnalyzer>(3, 0, kSmallestFft, kLargestFft)),
      instanceAnalyzer(std::make_unique<RealTimeFrequencyAnalyzer>(1, 0, kSmallestFft, kLargestFft)),
      sourceInstance(std::make_unique<GenericPlugin::InstanceProxy>()),
      midiControls(std::make_unique<MidiControlManager>(this)) {
    dynamicsSection.motion = 1;
    frameOptions = kOptionFlags;
    // Pre-processing, post-processing and the side chain.
    for (int32_t i = 0; i < 3; ++i) analyzer->measurements[std::size_t(i)]->source = plugin->audioSource(i);

    gui::BitmapResourceList* bitmaps = ui->bitmapList;
    // Taken before loadResources and createStyles, so the catch block can tell bitmaps added
    // during this construction from those already listed.
    const std::size_t bitmapsBefore = bitmaps ? bitmaps->bitmaps.size() : 0;
    try {
        loadResources();
        createStyles();
        createController();
        createLevelMeter();
        createSideChainFilterPanel();
        createPianoRoll();
        createBandPanel();
        createBottomBar();
        buildTopBar();
        createOutputPanel();
        createAnalyzerPanel();
        createInstanceList();
        // The side-chain range hears the strip's moves for its connector.
        if (sideChainFilter && bandSlots[StripSlot]) sideChainFilter->followStrip(bandSlots[StripSlot]);
        createPresetBrowser();
        styleValueDisplayFrame();
        applyAccessibleColors();
        updatePianoRoll(false);
        layoutBars();
        adaptDisplayToSize();
        activeBandChanged(nullptr);
        startInstancesTimer();
        finishInterface();
    } catch (...) {
        // A shared list keeps serving other editors of the instance: what
        // this one appended before the failure would shift their indices.
        if (bitmaps && !bitmaps->loaded) {
            // With 91 entries before and 95 at the failure, indices 91 to 94 are deleted and the
            // list shrinks back to 91. The delete comes first because resize drops only the
            // pointers. std::min keeps resize from padding a list that has become shorter than the
            // recorded count.
            for (std::size_t i = bitmapsBefore; i < bitmaps->bitmaps.size(); ++i) delete bitmaps->bitmaps[i];
            bitmaps->bitmaps.resize(std::min(bitmapsBefore, bitmaps->bitmaps.size()));
        }
        throw;
    }
}

// The members go in reverse order: the dynamics fade first (it stops its
// animation), then the MIDI control manager, the instance proxy and both
// analyzers; the controls go with the frame's control tree.
TarnInterface::~TarnInterface() = default;

// The first panel that recognises the sender ends the search, so a control must be claimed by one
// panel only; the analyzer panel comes last and its answer is not needed.
void TarnInterface::buttonClicked(void* sender) {
    if (bandPanelClicked(sender)) return;
    if (bottomBarClicked(sender)) return;
    analyzerPanelClicked(sender);
}

// Meant to run once per editor: a second call would add a second pair of handlers, and each
// showing would begin the highlight twice. The two events are connected together so that begin and
// end stay balanced.
void TarnInterface::styleValueDisplayFrame() {
    ParameterValueDisplay* display = parameterValueDisplay();
    if (!display) return;
    assignIfDifferent(display->frameWidth, kValueDisplayFrameWidth);
    display->contentInset = kValueDisplayContentInset;
    assignIfDifferent(display->leftMargin, kValueDisplayMargin);
    assignIfDifferent(display->rightMargin, kValueDisplayMargin);
    using Handler = NotifyEvent::HandlerImpl0<TarnInterface>;
    display->shownEvent.addHandler(new Handler(this, &TarnInterface::valueDisplayShown));
    display->hiddenEvent.addHandler(new Handler(this, &TarnInterface::valueDisplayHidden));
}

void TarnInterface::valueDisplayShown(void*) { beginSelectedHighlight(); }

void TarnInterface::valueDisplayHidden(void*) { endSelectedHighlight(); }

void TarnInterface::createController() {
    builder.setParent(nullptr);
    gui::RootControl* root = ui->rootControl();
    controller = new TarnController(this, EQSketchController::MainEditor);
    controller->setSize(wholePixels(root->width.get()), wholePixels(root->height.get()));

    assignIfDifferent(controller->analyzerBottom, kAnalyzerBottom);
    assignIfDifferent(controller->analyzerLabelStep, kAnalyzerLabelStep);
    assignIfDifferent(controller->analyzerScaleAlignment, gui::Alignment(2));
    assignIfDifferent(controller->analyzerScaleOnlyWhenRunning, false);
    assignIfDifferent(controller->scaleIdleOpacity, kScaleIdleOpacity);
    assignIfDifferent(controller->scaleBottomOffset, kScaleBottomOffset);
    assignIfDifferent(controller->mouseFrequencyColor, gui::Color(255, 255, 255, 255));

    if (TarnPlugin::TarnSettings* settings = tarnPlugin->tarnSettings())
        controller->gainQInteraction.assign(settings->gainQInteraction.get());

    // A damaged store (NaN, or a range that clamps to nothing) keeps the
    // default range.
    const float storedMinimum = tarnPlugin->displayMinFrequency.get();
    const float storedMaximum = tarnPlugin->displayMaxFrequency.get();
    // The minimum alone tells whether a range was stored; NaN in either value also rejects it.
    if (std::fabs(storedMinimum) > kNoStoredRange && !std::isnan(storedMinimum) && !std::isnan(storedMaximum)) {
        // Each end is clamped on its own, so a range wholly outside the limits can collapse: with
        // limits 3 to 15, a stored 16 to 20 becomes 15 to 15 and fails `low < high`.
        const float low = clampedInto(controller->minFrequency, storedMinimum);
        const float high = clampedInto(controller->maxFrequency, storedMaximum);
        // In the order that never makes the range empty on the way.
        if (low < high && low < controller->maxFrequency.get()) {
            // From a current 3 to 14, a new 5 to 8 passes through 5 to 14, which is still valid.
            controller->minFrequency.assign(low);
            controller->maxFrequency.assign(high);
        } else if (low < high) {
            // From a current 3 to 14, a new 15 to 16 must raise the maximum first; setting the
            // minimum first would give 15 to 14.
            controller->maxFrequency.assign(high);
            controller->minFrequency.assign(low);
        }
    }
    controller->createAnalyzerPlotters(analyzer.get());
    builder.add(controller, 0.0f, 0.0f);

    // Attached after the restore, so the assigns above cannot write a half-changed range back to
    // the plug-in through this handler.
    controller->axisChanged.addHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::frequencyAxisChanged));
    connectBandEvents();
    connectViewModeEvents();

    if (TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings()) {
        controller->autoRange.assign(shared->autoAdjustDisplayRange.get());
        controller->autoEQSketch.assign(shared->autoEQSketch.get());
    }
}

void TarnInterface::createInstanceList() {
    builder.setParent(nullptr);
    instanceList = new TarnInstanceList(this, controller);
    builder.add(instanceList, 0.0f, 0.0f);
    instanceList->animator = animator;
    gui::RootControl* root = ui->rootControl();
    instanceList->setSize(wholePixels(root->width.get()), wholePixels(root->height.get()));
    instanceList->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight |
                                 gui::Control::AnchorBottom);
    instanceList->opacity.assign(0);
    // Index 0 moves the list ahead of its siblings in the parent's child order, although it was
    // added after them.
    if (gui::Control* parentControl = instanceList->parent.get()) parentControl->setChildIndex(instanceList, 0);
}

// Forwards the panel's phase to every selected band. A null property addresses both the placement
// and the speaker parameter, with 0 as the value; otherwise only the parameter matching the
// changed property gets a gesture, carrying the panel's value converted to that parameter's
// normalized range.
void TarnInterface::speakerSelectionChanged(int32_t phase, AbstractProperty* property) {
    if (!controller || !surroundPanel) return;
    for (EQController::Curve* band : controller->usedBandsByFrequency()) {
        // The index check protects the access to `tarnPlugin->bands` below.
        if (!band->selected.get() || band->bandIndex < 0 || band->bandIndex >= TarnParameters::kBandCount) continue;
        EQParameterSet& set = tarnPlugin->bands[band->bandIndex];
        if (!property) {
            sendGesture(phase, set.stereoPlacement.index, 0.0f);
            sendGesture(phase, set.speakers.index, 0.0f);
        } else if (property == &surroundPanel->stereoPlacement) {
            sendGesture(phase, set.stereoPlacement.index,
                        set.stereoPlacement.normalizedFromValue(float(surroundPanel->stereoPlacement.get())));
        } else if (property == &surroundPanel->speakerSet) {
            sendGesture(phase, set.speakers.index,
                        set.speakers.normalizedFromValue(float(surroundPanel->speakerSet.get())));
        }
    }
}

void TarnInterface::frequencyAxisChanged(void*) {
    if (!controller) return;
    const float low = controller->minFrequency.get();
    const float high = controller->maxFrequency.get();
    // The axis can move before createPianoRoll has run, since the controller is built earlier.
    if (pianoRoll) {
        pianoRoll->minFrequency.assign(low);
        pianoRoll->maxFrequency.assign(high);
    }
    // createController reads these two values back when an editor is next built.
    tarnPlugin->displayMinFrequency.assign(low);
    tarnPlugin->displayMaxFrequency.assign(high);
    // The side-chain handles stand on the display's frequency axis.
    if (sideChainFilter) sideChainFilter->layoutHandles();
}
