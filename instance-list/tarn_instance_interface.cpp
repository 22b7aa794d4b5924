/*
 * Builds and runs the compact EQ view of one plug-in instance for another editor's instance list.
 * create() runs build(), which makes the content control; its constructor sets up header,
 * analyzer, controller, range button and output panel in that order. Later, property, parameter
 * and layout notifications are turned into controller settings. The controller is null early in
 * construction and after it is unlinked, so the notification handlers test it first. layout()
 * sizes the display before placing the parts that are measured against it. The EQ Match panel is
 * made on first use and then reused.
 */
#include "instance-list/tarn_instance_interface.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "base/files.h"
#include "base/module.h"
#include "dsp/fourier/analyzer.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/controller/band_value_display.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/preset_folder.h"
#include "framework/preset_info.h"
#include "gui/animation.h"
#include "gui/canvas.h"
#include "gui/menu_model.h"
#include "gui/root_control.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "interface/eq-match/panel/eq_match_panel.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/preset-browser/preset_browser.h"

namespace {

using InstIfaceContent = TarnInstanceInterfaceControl;

// Edges that differ by no more than this count as equal, so a rounding difference of 0.0005 does
// not cause another setBounds().
constexpr float kInstIfaceBoundsTolerance = 0.001f;
// The value read-out's room around the compact display inside the window.
constexpr float kInstIfaceReadOutLeft = 16.0f;
constexpr float kInstIfaceReadOutTopGap = 28.0f;
constexpr float kInstIfaceWindowGap = 4.0f;
// The sketch button's place from the content's bottom left.
constexpr float kInstIfaceSketchLeft = 5.0f;
constexpr float kInstIfaceSketchBottom = 22.0f;
constexpr float kInstIfaceRangeRightGap = 2.0f;
constexpr float kInstIfaceRangeTextMargin = 9.0f;

// ASCII-only and locale-free: extensions are compared without regard to case.
bool instIfaceSameExtension(const std::string& a, const std::string& b) {
    // Equal lengths are settled first, which also keeps the loop's index valid for b.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Unsigned bytes keep values above 127 out of the A to Z test. "WAV" and "wav" match,
        // while bytes outside the ASCII letters must be identical.
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); };
        if (lower(x) != lower(y)) return false;
    }
    return true;
}

// Compares edges rather than sizes, so a rectangle that moved without being resized also counts as
// different.
bool instIfaceDiffers(const gui::Rect& a, const gui::Rect& b) {
    return std::fabs(a.left - b.left) > kInstIfaceBoundsTolerance ||
           std::fabs(a.top - b.top) > kInstIfaceBoundsTolerance ||
           std::fabs(a.right - b.right) > kInstIfaceBoundsTolerance ||
           std::fabs(a.bottom - b.bottom) > kInstIfaceBoundsTolerance;
}

// Searches the product bitmap names by content and turns the position into an index in the shared
// bitmap list: the third name gives kFirstProductBitmap + 2. An unknown name gives -1, which
// callers must not use as a list position.
int32_t instIfaceBitmapIndex(const char* name) {
    for (int32_t i = 0; i < TarnController::kProductBitmapCount; ++i)
        if (std::string(TarnController::kProductBitmaps[i]) == name) return TarnController::kFirstProductBitmap + i;
    return -1;
}

// Adapts create() to the factory's signature. The cast is unchecked, so the pointer must have been
// an IGenericPluginInstanceInterfaceHost* before it became void*.
IGenericPluginInstanceInterface* instIfaceMake(TarnPlugin* plugin, void* host) {
    return TarnInstanceInterface::create(plugin, static_cast<IGenericPluginInstanceInterfaceHost*>(host));
}

} // namespace

// ---------------------------------------------------------------- the interface

TarnInstanceInterface::TarnInstanceInterface(TarnPlugin* plugin, IGenericPluginInstanceInterfaceHost* host)
    : GenericPluginInstanceInterface(plugin, host), tarnPlugin(plugin) {}

TarnInstanceInterface::~TarnInstanceInterface() {
    // The styles belong to the user interface, which deletes them.
    buttonStyles.clear();
    knobStyles.clear();
}

// Falls back to an empty rectangle when there is no content control of the expected type or it has
// no preset browser.
gui::Rect TarnInstanceInterface::presetAnchorRect() {
    const auto* content = dynamic_cast<const MarrowickPluginInstanceInterfaceControl*>(contentControl);
    return content && content->presetBrowser ? content->presetBrowser->bounds.value : gui::Rect();
}

// The base records the step first, so that the header's undo and redo state is refreshed with the
// new step included.
void TarnInstanceInterface::pushUndoSnapshot(int32_t index) {
    GenericPluginInstanceInterface::pushUndoSnapshot(index);
    if (auto* content = dynamic_cast<MarrowickPluginInstanceInterfaceControl*>(contentControl))
        content->updateUndoRedo();
}

// Construction has two stages: the constructor finishes before build() can throw, so a failure
// leaves a complete object that release() can take apart. Exceptions stop here, and callers see
// null both for missing arguments and for a failed build.
TarnInstanceInterface* TarnInstanceInterface::create(TarnPlugin* plugin, IGenericPluginInstanceInterfaceHost* host) {
    if (!plugin || !host) return nullptr;
    auto* shown = new TarnInstanceInterface(plugin, host);
    try {
        shown->build();
    } catch (...) {
        // The library reference the base took goes back with the object.
        releaseModule(shown->release());
        return nullptr;
    }
    return shown;
}

void TarnInstanceInterface::build() {
    // Resources come first because the content control's constructor already picks button styles
    // and bitmaps from them.
    loadResources();
    auto* content = new TarnInstanceInterfaceControl(this);
    // Set before completeConstruction(), since presetAnchorRect() and pushUndoSnapshot() find the
    // header through this pointer.
    contentControl = content;
    gui::RootControl* root = ui->rootControl();
    content->parent.set(root);
    // Index 0 puts the content ahead of the root's other children.
    root->setChildIndex(content, 0);
    completeConstruction();
}

void installTarnInstanceInterfaceFactory() { TarnPlugin::setInstanceInterfaceFactory(&instIfaceMake); }

// ---------------------------------------------------------------- construction

void InstIfaceContent::outputRingColours(float level, bool autoGain, bool invertPhase, gui::Color& first,
                                         gui::Color& second) {
    // At exactly zero the silent colour takes the ring alone and both switches are ignored; a
    // level of 0.01 already falls through to them.
    if (level == 0.0f) {
        first = kSilentRingColour;
        second = gui::Color();
        return;
    }
    first = autoGain ? kAutoGainRingColour : gui::Color();
    second = gui::Color();
    // Phase inversion claims the first place and pushes Auto Gain's colour to the second. Both on
    // give blue then yellow; phase alone gives blue and a transparent second colour.
    if (invertPhase) {
        second = first;
        first = kPhaseRingColour;
    }
}

InstIfaceContent::TarnInstanceInterfaceControl(TarnInstanceInterface* owner)
    : MarrowickPluginInstanceInterfaceControl(owner), tarnInterface(owner), tarnPlugin(owner->tarnPlugin) {
    bypassParameter = &tarnPlugin->bypass;
    buildHeader();
    // The controller does not exist yet, so propertyChanged() cannot pass this value on. The
    // explicit applyInstanceLayout() further down does that.
    instanceLayout.assign(IGenericPluginInstanceInterface::LayoutClass4);

    analyzer = std::make_unique<RealTimeFrequencyAnalyzer>(1, 0, kSmallestFft, kLargestFft);
    // The single measurement listens to the plug-in's post-processing signal. The source is set
    // before the controller creates plotters from this analyzer.
    analyzer->measurements[0]->source = tarnPlugin->audioSource(kPostProcessingSource);

    controller = new TarnController(owner, TarnController::CompactDisplay);
    // Linking makes componentUnlinked() clear the pointer if something else deletes the controller
    // first.
    link(controller);
    controller->createAnalyzerPlotters(analyzer.get());
    attachController();
    applyInstanceLayout();
    createDisplayRangeButton();
    createOutputPanel();
    layout();
    // This class's share of parameterChanged() recomputes all its derived settings whatever the
    // index is, so this call gives the controller and the output ring their initial state.
    parameterChanged(-1);
}

void InstIfaceContent::attachController() {
    // Stays 0 during the first placement. propertyChanged() switches it to 1 once this control's
    // own bounds change and its height is positive.
    controller->animateMode.assign(0);
    controller->parent.set(this);
    updateControllerBounds();
    controller->analyzerBottom.assign(kAnalyzerBottom);
    if (TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings())
        controller->autoEQSketch.assign(shared->autoEQSketch.get());
    // Of the curves covered here, just index 1 stays visible, the same index that
    // spectrumMeasurement() reads. Both limits are needed because the list may hold fewer or more
    // plotters than there are analyzer curves.
    for (std::size_t i = 0; i < controller->analyzerPlotters.size() && i < TarnController::kAnalyzerCurveCount; ++i)
        controller->analyzerPlotters[i]->visible.assign(i == kPostProcessingSource);
    if (controller->collisionPlotter) controller->collisionPlotter->visible.assign(false);
    // As a child of this control, the sketch button can be placed by layout() in this control's
    // coordinates and faded by updateOpacity() with the header.
    if (controller->button) controller->button->parent.set(this);
}

void InstIfaceContent::createDisplayRangeButton() {
    ControlBuilder builder(tarnInterface);
    builder.setParent(this);
    // An empty style list leads to a null style instead of an out-of-range read.
    gui::Button::Style* style = tarnInterface->buttonStyles.empty() ? nullptr : tarnInterface->buttonStyles[0];
    displayRangeButton = builder.addSelectButton(0.0f, 0.0f, style);
    fillSelectButtonFromParameter(displayRangeButton, &tarnPlugin->displayRange);
    tarnInterface->bindControl(&tarnPlugin->displayRange, displayRangeButton);
    // The width is fixed, while the height is the one the builder gave; placeDisplayRangeButton()
    // uses both to align the button.
    displayRangeButton->setSize(kDisplayRangeButtonWidth, displayRangeButton->height.get());
    // Starts fully transparent; updateOpacity() later gives it the header's alpha.
    displayRangeButton->opacity.assign(0);
    displayRangeButton->textAlpha.assign(255);
    displayRangeButton->rolloverAlpha.assign(0);
    displayRangeButton->textColour.assign(kDisplayRangeTextColour);
    displayRangeButton->textAlignment.assign(gui::AlignRight);
    displayRangeButton->textPadding.assign(kInstIfaceRangeTextMargin);
}

void InstIfaceContent::createOutputPanel() {
    ControlBuilder builder(tarnInterface);
    // The panel gets no parent from the builder, because it is handed to the output button as its
    // popup below.
    builder.setParent(nullptr);
    gui::UserInterface* ui = userInterface;
    const int32_t panelIndex = instIfaceBitmapIndex("InstanceListOutputPanel");
    const std::vector<gui::Bitmap*>& shared = ui->bitmapList->bitmaps;
    gui::Bitmap* panelBitmap =
        panelIndex >= 0 && std::size_t(panelIndex) < shared.size() ? shared[std::size_t(panelIndex)] : nullptr;
    outputPanelImage = new gui::Image(ui, panelBitmap);
    builder.add(outputPanelImage, kOutputPanelPosition.x, kOutputPanelPosition.y);
    outputPanelImage->hitThreshold.assign(ControlBuilder::kButtonHitThreshold);
    // outputButton must exist by now, which is why buildHeader() runs earlier in the constructor.
    outputButton->setPopup(outputPanelImage);
    outputButton->visible.assign(true);
    outputPanel = outputPanelImage;
    outputPanelOffset = gui::BasicPoint<float>(kOutputPanelOffset.x, kOutputPanelOffset.y);
    outputLevelParameter = &tarnPlugin->outputLevel;

    // From here on the builder adds to the panel, so the positions that follow belong to controls
    // that move and hide with it.
    builder.setParent(outputPanelImage);
    if (emphasizeButton) builder.add(emphasizeButton, kEmphasizePosition.x, kEmphasizePosition.y);
    // A zone at the origin with the output button's own size, so it covers the whole button.
    const gui::Rect zone(0.0f, 0.0f, outputButton->width.get(), outputButton->height.get());
    tarnInterface->addOutputControls(builder, kOutputKnobsPosition.x, kOutputKnobsPosition.y, &tarnPlugin->outputLevel,
                                     &tarnPlugin->outputPan, outputButton, 0, zone);

    gui::Button::Style* toggleStyle = tarnInterface->buttonStyles.size() > 1 ? tarnInterface->buttonStyles[1] : nullptr;
    // The pointer to a pointer lets one loop create both toggles and still store each in its own
    // member.
    struct Toggle {
        gui::ToggleButton** button;
        gui::Point at;
        const char* off;
        const char* on;
        AbstractPluginParameter* parameter;
    };
    const Toggle toggles[] = {
        {&autoGainButton, kAutoGainPosition, "IconAutoGain", "IconAutoGainOn", &tarnPlugin->autoGain},
        {&phaseButton, kPhasePosition, "IconPhase", "IconPhaseOn", &tarnPlugin->outputInvertPhase},
    };
    for (const Toggle& t : toggles) {
        gui::ToggleButton* b = builder.addToggleButton(t.at.x, t.at.y, toggleStyle);
        b->setOverlayBitmaps(instIfaceBitmapIndex(t.off), instIfaceBitmapIndex(t.on));
        tarnInterface->bindControl(t.parameter, b);
        *t.button = b;
    }
    // Ends the panel's turn as parent, so nothing added later through this builder would land
    // inside it.
    builder.setParent(nullptr);
}

InstIfaceContent::~TarnInstanceInterfaceControl() {
    // The panel and the display point into each other and into the analyzer:
    // they go first, in that order.
    delete eqMatchPanel;
    eqMatchPanel = nullptr;
    // The reference plotter is owned by the controller and dies with it, so its pointer is cleared
    // along with the controller's. Plotters read from the analyzer, hence its reset comes last.
    delete controller;
    controller = nullptr;
    referencePlotter = nullptr;
    analyzer.reset();
}

// Compares addresses and does not touch the component itself, which may already be partly
// destroyed.
void InstIfaceContent::componentUnlinked(gui::Component* other) {
    MarrowickPluginInstanceInterfaceControl::componentUnlinked(other);
    if (other == controller) {
        controller = nullptr;
        // This plotter belongs to the controller's list, so the pointer would dangle once the
        // controller is gone. Clearing it also lets setCollisionReference() build a new one for
        // another controller.
        referencePlotter = nullptr;
    }
    if (other == eqMatchPanel) eqMatchPanel = nullptr;
}

// ---------------------------------------------------------------- properties

void InstIfaceContent::propertyChanged(AbstractProperty* property) {
    MarrowickPluginInstanceInterfaceControl::propertyChanged(property);
    // Properties assigned while the constructor is still running arrive here before there is a
    // controller.
    if (!controller) return;
    if (property == &bounds) {
        // A height of zero means the row has no real size yet, so the mode set in
        // attachController() is kept until it has one.
        if (height.get() > 0.0f) controller->animateMode.assign(1);
    } else if (property == &instanceColour) {
        controller->compactTint.assign(instanceColour.value);
        invalidate();
    } else if (property == &instanceLayout) {
        applyInstanceLayout();
        // The double click that enlarged the row does not create a band.
        if (instanceLayout.value >= IGenericPluginInstanceInterface::LayoutClass2)
            controller->swallowDoubleClick = true;
    } else if (property == &auxiliaryValue) {
        controller->displayRangeOverride.assign(auxiliaryValue.value);
    }
}

void InstIfaceContent::applyInstanceLayout() {
    // A negative layout value is treated as 0, the smallest layout.
    const int32_t l = std::max(int32_t(instanceLayout.value), 0);
    controller->layout.assign(l);
    const bool active = l >= IGenericPluginInstanceInterface::LayoutClass2;
    // Below LayoutClass2 the threshold is 255, so the display takes no pointer input; from
    // LayoutClass2 upwards it is 240.
    controller->hitThreshold.assign(active ? kActiveHitThreshold : kPassiveHitThreshold);
    controller->spectrumGrabEnabled.assign(spectrumGrabFollowsParameter());
}

// Grabbing needs both the largest layout used here and the plug-in's own switch. Since either can
// change on its own, layout changes, parameter changes and layout() each evaluate this again.
bool InstIfaceContent::spectrumGrabFollowsParameter() const {
    return instanceLayout.value == IGenericPluginInstanceInterface::LayoutClass4 &&
           tarnPlugin->analyzer.spectrumGrab.value() >= 0.5f;
}

// ---------------------------------------------------------------- layout

void InstIfaceContent::updateControllerBounds() {
    if (!controller) return;
    const gui::BasicRect<float> m = contentInsets.value;
    const gui::Rect r = local();
    // With a width of 600 and insets of 10 on both sides, the display runs from 34 to 566.
    const gui::Rect target(r.left + m.left + kDisplaySideInset, r.top + m.top, r.right - m.right - kDisplaySideInset,
                           r.bottom - m.bottom);
    // An unchanged target is skipped, which avoids needless bounds notifications. In a very narrow
    // row the right edge can fall left of the left edge, so sizes are held at zero or more.
    if (instIfaceDiffers(controller->bounds.value, target))
        controller->setBounds(target.left, target.top, std::max(0.0f, target.right - target.left),
                              std::max(0.0f, target.bottom - target.top));
}

void InstIfaceContent::layout() {
    MarrowickPluginInstanceInterfaceControl::layout();
    if (!controller) return;
    // Must precede the placements below, because the range button and the read-out are measured
    // from the display's new bounds.
    updateControllerBounds();
    placeDisplayRangeButton();
    if (controller->button)
        controller->button->setPosition(
            gui::Point(contentInsets.value.left + kInstIfaceSketchLeft, height.get() - kInstIfaceSketchBottom));
    placeValueDisplay();
    controller->spectrumGrabEnabled.assign(spectrumGrabFollowsParameter());
    placeEQMatchPanel();
}

void InstIfaceContent::placeDisplayRangeButton() {
    if (!displayRangeButton) return;
    const TarnController& c = *controller;
    const float m = c.margin.get();
    // Half the height of the plot, in whole pixels, after margins, insets, scale and one pixel are
    // taken off. It is the distance from the zero line to the top of the gain range.
    const float half = std::trunc(
        (c.height.get() - 2.0f * m - c.gainBottomInset.get() - c.topInset.get() - c.scaleHeight.get() - 1.0f) * 0.5f);
    const float range = c.animatedRange;
    // Follows the selected range's line while the display animates. With half at 90, an animated
    // range of 12 and a selected range of 6, the row lies 45 below the top; once both are equal it
    // is at the top. A range of zero skips the division.
    const float row = c.topInset.get() + m + (range > 0.0f ? half / range * (range - c.displayRange.get()) : 0.0f);
    const float right = width.get() - contentInsets.value.right - kInstIfaceRangeRightGap;
    const float h = displayRangeButton->height.get();
    // The row is relative to the display, so the display's top is added, and half the button's
    // height centres it on the line.
    displayRangeButton->setPosition(
        gui::Point(right - displayRangeButton->width.get(), c.bounds.value.top + row - h * 0.5f));
}

void InstIfaceContent::placeValueDisplay() {
    EQController::EQParameterValueDisplay* readOut = controller->valueDisplay;
    gui::RootControl* root = userInterface->rootControl();
    if (!readOut || !root) return;
    // Moved into root coordinates, because the room left is measured against the window's edges.
    const gui::Rect display = controller->local().translated(controller->rootOffset());
    const float readOutHeight = readOut->height.get();
    // Negative margins let the read-out leave the display, inside the window.
    const float top = std::min(display.top - kInstIfaceReadOutTopGap, readOutHeight);
    const float right = root->width.get() - kInstIfaceWindowGap - display.right;
    const float bottom = std::min(root->height.get() - kInstIfaceWindowGap - display.bottom, readOutHeight);
    controller->valueDisplayMargins.assign(gui::BasicRect<float>(kInstIfaceReadOutLeft, -top, -right, -bottom));
    // A read-out already on screen is updated at once, so that it takes up the new margins.
    if (readOut->showing) readOut->updateVisibility(false);
}

void InstIfaceContent::placeEQMatchPanel() {
    if (!eqMatchPanel) return;
    gui::RootControl* root = userInterface->rootControl();
    // The panel covers the whole window, while its anchor is this control's rectangle in root
    // coordinates, telling it which row it belongs to.
    if (root) eqMatchPanel->setBounds(0.0f, 0.0f, root->width.get(), root->height.get());
    const gui::Rect r = local().translated(rootOffset());
    eqMatchPanel->anchor.assign(gui::BasicRect<float>(r.left, r.top, r.right, r.bottom));
}

// ---------------------------------------------------------------- painting

void InstIfaceContent::paint(gui::Canvas* canvas) {
    MarrowickPluginInstanceInterfaceControl::paint(canvas);
    // The default colour marks a row without a colour of its own, which gets no header shading.
    if (instanceColour.value == kUnsetInstanceColour) return;
    const float hover = headerOpacity.value;
    // Written as a negated comparison so that a value that is not a number also ends the painting.
    if (!(hover > 0.0f) || !controller) return;
    const gui::FadeOverlay* overlay = controller->fadeOverlay();
    // The shading is narrowed on both sides by the width of the controller's fade, or not at all
    // without an overlay.
    const float w = overlay ? overlay->fadeSize.get() : 0.0f;
    const gui::BasicRect<float> m = contentInsets.value;
    const gui::Rect r = local();
    const gui::Rect area(r.left + m.left + w, r.top + m.top, r.right - m.right - w, r.bottom - m.bottom);
    if (!(area.right > area.left) || !(area.bottom > area.top)) return;
    // The header's opacity becomes an alpha by truncation: 0.5 gives 127. The clamp keeps values
    // above 1 from wrapping round in the 8-bit cast.
    const uint8_t a = uint8_t(std::clamp(int32_t(std::trunc(hover * 255.0f)), 0, 255));
    const gui::Color clear(40, 36, 43, 0), shade(40, 36, 43, a);
    // Transparent at both ends and at full shade between a quarter and three quarters of the
    // width, so the sides blend into the display.
    gui::Gradient g = gui::Gradient::Gradient4(clear, shade, 0.25f, shade, 0.75f, clear);
    canvas->fillGradient(&g, area, gui::Direction::LeftToRight, 0.0f, 1.0f, 255);
}

void InstIfaceContent::updateOpacity() {
    MarrowickPluginInstanceInterfaceControl::updateOpacity();
    if (!controller) return;
    const int32_t alpha = headerAlpha();
    if (gui::ToggleButton* sketch = controller->button) {
        sketch->opacity.assign(alpha);
        // Sketch mode is switched off once the header is less than about half visible, so it does
        // not stay active behind a button the user can hardly see.
        if (alpha < 128 && sketch->on.value) sketch->on.assign(false);
    }
    if (displayRangeButton) displayRangeButton->opacity.assign(alpha);
}

// ---------------------------------------------------------------- parameters

void InstIfaceContent::parameterChanged(int32_t index) {
    MarrowickPluginInstanceInterfaceControl::parameterChanged(index);
    if (!controller) return;
    // The index matters to the base and the controller; everything below is derived again from
    // current values on each call.
    controller->parameterChanged(index);
    controller->bandsInactive.assign(tarnPlugin->bypass.value() >= 0.5f);
    // The mode is a float, so it is rounded before the comparison with a whole-number constant.
    controller->allPassInactive.assign(std::lround(tarnPlugin->processingMode.value()) == TarnParameters::LinearPhase);
    // The parameter is held within the property's own limits before it is assigned.
    controller->gainScale.assign(
        std::clamp(tarnPlugin->gainScale.value(), controller->gainScale.minimum, controller->gainScale.maximum));
    controller->spectrumGrabEnabled.assign(spectrumGrabFollowsParameter());
    gui::Color first, second;
    // Without an output button the level counts as 1, which avoids a null read; the colours are
    // then not used.
    outputRingColours(outputButton ? outputButton->level.value : 1.0f, tarnPlugin->autoGain.value() >= 0.5f,
                      tarnPlugin->outputInvertPhase.value() >= 0.5f, first, second);
    if (outputButton) outputButton->setColours(first, second);
}

float InstIfaceContent::headerParameterValue() { return tarnPlugin->displayRange.value(); }

// ---------------------------------------------------------------- analyzer and collisions

void InstIfaceContent::setAnalyzerResolution(int32_t fftSize, double fallTime, double tilt) {
    // A request for 8192 points becomes 4096, the upper size the analyzer was created with.
    analyzer->resolution.assign(std::clamp(fftSize, kSmallestFft, kLargestFft));
    if (controller) controller->setAnalyzerSpeedAndTilt(float(fallTime), float(tilt));
}

SpectrumSource* InstIfaceContent::spectrumMeasurement() {
    // At least two plotters are needed because index 1, the post-processing curve, is the one
    // returned.
    if (!controller || controller->analyzerPlotters.size() < 2) return nullptr;
    return controller->analyzerPlotters[1]->presenter.source;
}

void InstIfaceContent::setCollisionReference(SpectrumSource* reference, gui::Color colour) {
    CollisionSpectrumPlotter* collision = controller ? controller->collisionPlotter : nullptr;
    if (!collision) return;
    // The helper plotter is made when the first real reference arrives and kept afterwards.
    // Clearing a reference that was never set creates nothing.
    if (reference && !referencePlotter) {
        // Shown so that it follows its source on every frame, drawn in no colour.
        auto plotter = std::make_unique<SpectrumPlotter>(controller, nullptr);
        plotter->lineColor.assign(gui::Color());
        plotter->fillColor.assign(gui::Color());
        plotter->secondFillColor.assign(gui::Color());
        referencePlotter = plotter.get();
        // Ahead of the strip, so that the strip reads this frame's levels.
        auto at = std::find(controller->plotters.begin(), controller->plotters.end(), collision);
        // If the strip is not in the list, the search returns the end and the plotter is simply
        // appended.
        controller->plotters.insert(at, referencePlotter);
        // Ownership goes to the analyzer list, while the drawing list holds a plain pointer.
        // Appending leaves existing positions alone, which matters because other methods address
        // curves by index.
        controller->analyzerPlotters.push_back(std::move(plotter));
        controller->updateAnimationRegistration();
    }
    if (referencePlotter) {
        // A null reference is stored too, so the plotter does not keep reading a source that has
        // been withdrawn; both it and the strip are then hidden.
        referencePlotter->presenter.source = reference;
        referencePlotter->visible.assign(reference != nullptr);
        collision->other = referencePlotter;
    }
    collision->secondFillColor.assign(colour);
    collision->visible.assign(reference != nullptr);
}

// ---------------------------------------------------------------- actions

bool InstIfaceContent::cancelAction(int32_t kind) {
    MarrowickPluginInstanceInterfaceControl::cancelAction(kind);
    if (kind == 3 || kind == 0) {
        EQController::EQParameterValueDisplay* readOut = controller ? controller->valueDisplay : nullptr;
        if (!readOut || !readOut->showing) return false;
        // While a value is being typed or the mouse is held, the read-out must not vanish under
        // the user, so hiding is put off until the entry ends. The action still counts as handled.
        if (readOut->isEditing() || readOut->pressed) {
            readOut->hideAfterEntry = true;
        } else {
            readOut->showing = false;
            readOut->popupButton = nullptr;
            readOut->updateVisibility(false);
        }
        return true;
    }
    if (kind == 1 && eqMatchPanel) {
        eqMatchPanel->close();
        return true;
    }
    return false;
}

void InstIfaceContent::fillInstanceMenu(gui::PopupMenu* menu) {
    // The base fills in its entries first, so EQ Match comes last, after a separator.
    MarrowickPluginInstanceInterfaceControl::fillInstanceMenu(menu);
    if (!menu) return;
    menu->addSeparator();
    auto* item = new gui::MenuItem("EQ Match");
    // The handler captures this control, so the item must not be triggered after the control is
    // gone.
    item->selected.setHandler(new NotifyEvent::HandlerImplFunc([this](void*) { openEQMatch(); }));
    menu->insertItem(menu->count(), item);
}

void InstIfaceContent::openEQMatch() {
    if (!controller) return;
    // A local copy, because the constant cannot be changed: the panel below gets whatever the
    // variable holds after the host's call.
    gui::Direction direction = kEQMatchDirection;
    tarnInterface->host->requestPanel(tarnInterface, kEQMatchExtent, direction);
    gui::RootControl* root = userInterface->rootControl();
    // Created once and reused on later openings. Linking lets componentUnlinked() clear the
    // pointer if the root deletes the panel, after which the next opening makes a new one.
    if (!eqMatchPanel) {
        eqMatchPanel = new EQMatchPanel(tarnInterface, tarnPlugin);
        link(eqMatchPanel);
        eqMatchPanel->parent.set(root);
        eqMatchPanel->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight |
                                     gui::Control::AnchorBottom);
        eqMatchPanel->closed.setHandler(
            new NotifyEvent::HandlerImpl0<InstIfaceContent>(this, &InstIfaceContent::eqMatchClosed));
    }
    placeEQMatchPanel();
    eqMatchPanel->direction.assign(direction);
    // A panel still on its match page slides back to the analyze page.
    const bool onMatchPage = eqMatchPanel->page == EQMatchPanel::MatchPage;
    if (!eqMatchPanel->isShown()) eqMatchPanel->show();
    eqMatchPanel->controller = controller;
    eqMatchPanel->setPage(EQMatchPanel::AnalyzePage, onMatchPage);
    eqMatchPanel->layout();
    eqMatchPanel->updatePlotterVisibility();
    // A negative value means no reference instance. The reference is selected only after attaching
    // to that instance has succeeded.
    const int32_t reference = referenceInstance.value;
    if (reference >= 0 && eqMatchPanel->proxy.attachToInstance(reference))
        eqMatchPanel->selectReference(EQMatchPanel::ReferenceOtherInstance);
}

void InstIfaceContent::eqMatchClosed(void*) {
    // Index 2 is checked against the list's size first, then hidden, so that its curve does not
    // stay in the compact display after the panel closes.
    if (controller && controller->analyzerPlotters.size() > 2) controller->analyzerPlotters[2]->visible.assign(false);
    // Gives back the room that openEQMatch() asked the host for.
    tarnInterface->host->releasePanel();
}

void InstIfaceContent::loadDroppedFile(gui::Point, const char* path) {
    if (!path) return;
    const std::string file(path);
    PresetManager* presets = tarnPlugin->presetManager(-1);
    // A file with the preset extension, in upper or lower case, is loaded as a preset. Anything
    // else is passed to EQ Match as reference material.
    if (presets && instIfaceSameExtension(fileExtension(file), presets->extension)) {
        tarnInterface->loadPresetFile(PresetInfo(file));
        return;
    }
    // Opening is skipped for a panel already on screen, since openEQMatch() would set it back to
    // its analyze page.
    if (!eqMatchPanel || !eqMatchPanel->isShown()) openEQMatch();
    // Tested again because openEQMatch() returns without making a panel when there is no
    // controller.
    if (eqMatchPanel) eqMatchPanel->loadReferenceFile(file);
}
