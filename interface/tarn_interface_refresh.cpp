// What the editor does when the plug-in tells it something: parameter
// changes (controls, display properties, the output button's caption, the
// status bars and processing warnings), a new channel layout, the host's
// track name and colour, files dropped on the window, and the texts of the
// value read-out; plus the once-a-second look at the process's instances.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/files.h"
#include "base/strings.h"
#include "base/updated_object.h"
#include "dsp/filters/analog_prototype.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/preset_info.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/text.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/select_button.h"
#include "instance-list/tarn_instance_list.h"
#include "interface/tarn_interface.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/parameter_value_display.h"

const float TarnInterface::kAnalyzerFallTimes[5] = {8.0f, 4.0f, 2.0f, 1.0f, 0.5f};
const float TarnInterface::kAnalyzerTilts[5] = {0.0f, 1.5f, 3.0f, 4.5f, 6.0f};

namespace {

// The mode button makes room for the resolution button beside it.
constexpr float kNarrowModeButtonWidth = 80.0f;
constexpr float kWideModeButtonWidth = 140.0f;
// "Very High" is the longest resolution name: it starts further left.
constexpr float kLongResolutionTextOffset = 3.0f;
constexpr float kResolutionTextOffset = 8.0f;
// Track colours carry an opaque alpha in bits 24-31; below it means none.
constexpr uint32_t kFirstTrackColour = 0x1000000u;

bool refreshIsAll(int32_t index) { return index == -1; }

bool refreshIs(int32_t index, const AbstractPluginParameter& parameter) {
    return index == -1 || index == parameter.index;
}

// The band sets come first, before "Processing Mode"; each band's Spectral
// Tilt was added at the end.
bool refreshIsBandParameter(const TarnPlugin& plugin, int32_t index) {
    if (index < 0) return false;
    if (index < plugin.processingMode.index) return true;
    const int32_t firstTilt = plugin.bandExtensions[0].spectralTilt.index;
    return index >= firstTilt && index < firstTilt + TarnParameters::kBandCount;
}

// A stepped parameter's value as a table index.
int32_t refreshTableIndex(const AbstractPluginParameter& parameter, int32_t count) {
    const float v = parameter.value();
    if (!(v >= 0.0f)) return 0;
    return std::min(int32_t(std::lround(v)), count - 1);
}

// The name as valid UTF-8: every ill-formed sequence becomes U+FFFD, the
// same way on both builds, and nothing past the terminator is read.
std::string refreshValidUtf8(const char* text) {
    if (!text) return std::string();
    return utf16ToUtf8(utf8ToUtf16(text));
}

bool refreshSameExtension(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

// ---------------------------------------------------------------- parameters

void TarnInterface::refreshControls(int32_t index) {
    // The bound controls and the preset name, then the display.
    MarrowickPluginInterface::refreshControls(index);
    if (!controller) return;
    controller->parameterChanged(index);

    // Display properties that follow one global parameter each.
    if (refreshIs(index, tarnPlugin->processingMode))
        controller->allPassInactive.assign(refreshTableIndex(tarnPlugin->processingMode, 3) ==
                                           TarnParameters::LinearPhase);
    if (refreshIs(index, tarnPlugin->analyzer.spectrumGrab))
        controller->spectrumGrabEnabled.assign(tarnPlugin->analyzer.spectrumGrab.value() >= 0.5f);
    if (refreshIs(index, tarnPlugin->bypass)) controller->bandsInactive.assign(tarnPlugin->bypass.value() >= 0.5f);
    if (refreshIs(index, tarnPlugin->gainScale)) controller->gainScale.assign(tarnPlugin->gainScale.value());

    // The output button and the status bars.
    if (refreshIs(index, tarnPlugin->gainScale) || index == tarnPlugin->outputLevel.index) updateOutputCaption();
    if (refreshIs(index, tarnPlugin->bypass) || index == tarnPlugin->outputInvertPhase.index ||
        index == tarnPlugin->autoGain.index || index == tarnPlugin->character.index)
        updateOutputIndicators();

    // What the bands, the mode and the resolution decide.
    const bool band = refreshIsBandParameter(*tarnPlugin, index);
    if (refreshIs(index, tarnPlugin->processingMode) || band || index == tarnPlugin->processingResolution.index)
        updateProcessingWarnings();
    if (refreshIsAll(index) || band || index == tarnPlugin->displayRange.index) updateSideChainFilterDisplay(index);

    // The pan read-out speaks of mid and side in that mode.
    if (refreshIs(index, tarnPlugin->outputPanMode)) tarnPlugin->followOutputPanMode();

    // The analyzer.
    AnalyzerParameterSet& a = tarnPlugin->analyzer;
    if (refreshIs(index, a.showPreProcessing) || index == a.showPostProcessing.index ||
        index == a.externalSpectrum.index || index == a.showCollisions.index || index == a.showExternalSpectrum.index) {
        updateAnalyzerLabels();
        if (instanceList) instanceList->showCollisions.assign(a.showCollisions.value() >= 0.5f);
        layoutOutputMeter();
    }
    if (refreshIs(index, a.range)) adaptDisplayToSize();
    if (refreshIs(index, a.resolution) || index == a.freeze.index) {
        applyAnalyzerSettings();
        updateAnalyzerButtonColor();
    }
    if (refreshIs(index, a.speed) || index == a.tilt.index)
        controller->setAnalyzerSpeedAndTilt(kAnalyzerFallTimes[refreshTableIndex(a.speed, 5)],
                                            kAnalyzerTilts[refreshTableIndex(a.tilt, 5)]);

    // The band panel comes last and follows every change.
    updateBandPanel();
}

void TarnInterface::updateOutputCaption() {
    gui::Text* caption = outputButton ? outputButton->segment(0) : nullptr;
    if (!caption) return;
    const FloatPluginParameter& level = tarnPlugin->outputLevel;
    // Short enough to stay inside the string object: no allocation.
    std::string text = std::to_string(std::lround(tarnPlugin->gainScale.value() * 100.0f));
    text += '%';
    text += outputOptionNames[3];
    text += formatDecibels(level.plainFromValue(level.value()), 1, 0);
    text += " dB";
    if (caption->text.get() != text) caption->text.assign(text);
}

void TarnInterface::updateProcessingWarnings() {
    if (!processingGroup || !processingModeButton || !resolutionButton) return;
    const bool linear = refreshTableIndex(tarnPlugin->processingMode, 3) == TarnParameters::LinearPhase;
    const int32_t resolution = refreshTableIndex(tarnPlugin->processingResolution, 5);
    bool spectral = false;
    bool resolutionConflict = false;
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
        const EQParameterSet& set = tarnPlugin->bands[b];
        if (set.used.value() < 0.5f || !isGainShape(set.shapeCode())) continue;
        const bool spectralBand = set.spectralEnabled.value() >= 0.5f;
        spectral = spectral || spectralBand;
        resolutionConflict = resolutionConflict || spectralBand ||
                             (linear && std::fabs(set.dynamicRange.value()) > TarnParameters::kStaticRangeDb);
    }

    // The group lays itself out once for all of it.
    UpdatedObject::UpdateLock groupLock(processingGroup);
    const bool resolutionShown = linear || spectral;
    resolutionButton->visible.assign(resolutionShown);
    if (resolutionDash) resolutionDash->visible.assign(linear);
    const float modeWidth = resolutionShown ? kNarrowModeButtonWidth : kWideModeButtonWidth;
    if (processingModeButton->width.get() != modeWidth)
        processingModeButton->setSize(modeWidth, processingModeButton->height.get());
    resolutionButton->textOffsetX.assign(resolution == TarnParameters::VeryHigh ? kLongResolutionTextOffset
                                                                                : kResolutionTextOffset);

    bool justHidden = false;
    const auto show = [&justHidden](gui::Control* icon, bool shown) {
        if (!icon) return;
        justHidden = justHidden || (icon->visible.get() && !shown);
        icon->visible.assign(shown);
    };
    show(spectralIcon, spectral && !linear);
    show(warningIcon, resolution >= TarnParameters::VeryHigh && resolutionConflict);
    // A hint that explained a warning no longer applies.
    if (justHidden) hideHelpHint();
}

// ---------------------------------------------------------------- channel layout

void TarnInterface::channelLayoutChanged() {
    MarrowickPluginInterface::channelLayoutChanged();
    if (controller) controller->currentBand.assign(-1);
    layoutOutputMeter();
}

// ---------------------------------------------------------------- track context

void TarnInterface::trackContextChanged() {
    trackNameChanged();
    trackColorChanged();
}

void TarnInterface::trackNameChanged() {
    gui::Text* caption = instanceListButton ? instanceListButton->segment(0) : nullptr;
    ITrackContext* context = tarnPlugin->trackContext();
    if (!caption || !context) return;
    // A name wider than the button ends in an ellipsis (the button's texts
    // are cut that way when drawn).
    const std::string name = refreshValidUtf8(context->name());
    if (caption->text.get() != name) caption->text.assign(name);
}

void TarnInterface::trackColorChanged() {
    if (!instanceListButton) return;
    ITrackContext* context = tarnPlugin->trackContext();
    const uint32_t value = context ? context->colour() : 0u;
    gui::Button::Style* ownStyle = buttonStyleAt(9);
    gui::Bitmap* source = nullptr;
    if (gui::BitmapResourceList* list = ui->bitmapList)
        for (int32_t k = 0; k < kEditorBitmapCount; ++k)
            if (std::strcmp(kEditorBitmaps[k], "InstanceListTrackName") == 0 &&
                std::size_t(kFirstEditorBitmap + k) < list->bitmaps.size())
                source = list->bitmaps[std::size_t(kFirstEditorBitmap + k)];

    if (value < kFirstTrackColour || !source || !ownStyle) {
        // Back to the style every instance-list button shares.
        if (trackColorStyle) {
            instanceListButton->setStyle(ownStyle);
            delete trackColorStyle;
            trackColorStyle = nullptr;
        }
        trackColorBitmap.reset();
        return;
    }

    if (!trackColorBitmap) trackColorBitmap = std::make_unique<gui::Bitmap>(&ui->deviceBacking);
    const gui::Color colour{uint8_t((value >> 16) & 0xFFu), uint8_t((value >> 8) & 0xFFu), uint8_t(value & 0xFFu), 255};
    trackColorBitmap->recolorFrom(*source, colour, 2, gui::Color{0, 0, 0, 0});
    if (!trackColorStyle) {
        trackColorStyle = new gui::Button::Style(ui);
        for (int32_t slot = gui::Button::Style::SlotHover; slot < gui::Button::Style::kSlotCount; ++slot)
            trackColorStyle->setSlotBitmap(slot, ownStyle->bitmap(slot));
    }
    trackColorStyle->setSlotBitmap(gui::Button::Style::SlotNormal, trackColorBitmap.get());
    instanceListButton->setStyle(trackColorStyle);
    instanceListButton->invalidate();
}

// ---------------------------------------------------------------- instances

void TarnInterface::startInstancesTimer() {
    if (instancesTimer) return;
    instancesTimer = ui->createTimer();
    if (!instancesTimer) return;
    instancesTimer->tick.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::instancesChanged));
    instancesTimer->running.assign(true);
}

void TarnInterface::instancesChanged(void*) {
    if (controller && controller->eqMatchMode.get() != 0) return;
    if (instanceList && instanceList->opacity.get() > 0 && !instanceList->itemsMatchInstances()) {
        // An expanded row is collapsed first, and the view stays where it was.
        if (instanceList->interfaceHost && instanceList->interfaceHost->panelRequester)
            instanceList->interfaceHost->releasePanel();
        instanceList->expandedItemIndex = -1;
        gui::ScrollArea* area = instanceList->scrollArea;
        const float offset = area ? area->verticalOffset.get() : 0.0f;
        instanceList->clearItems();
        instanceList->rebuildItems();
        if (area) area->verticalOffset.assign(offset);
    }
    // The chosen external source may have come or gone.
    updateAnalyzerLabels();
}

// ---------------------------------------------------------------- drops

void TarnInterface::filesDropped(gui::Point p, const std::string& path) {
    // While the list is shown a drop is meant for one of its instances.
    if (instanceListShown()) {
        if (instanceList) instanceList->dropFile(p, path);
        return;
    }
    const std::string extension = tarnPlugin->presetExtension();
    if (extension.empty() || !refreshSameExtension(fileExtension(path), extension)) return;
    loadPresetFile(PresetInfo(path));
}

// ---------------------------------------------------------------- value read-out

void TarnInterface::valueEntered(ParameterValueDisplay* display, int32_t, float value) {
    if (display) display->setPartValue(0, value);
}

bool TarnInterface::parseText(ParameterValueDisplay* display, int32_t, const std::string& text, float& value) {
    const ParameterValueDisplay::Entry* e = display ? display->entryAt(0) : nullptr;
    return e && e->parameter && e->parameter->parseText(text, value);
}

void TarnInterface::updateTexts(ParameterValueDisplay* display) {
    MarrowickPluginInterface::updateTexts(display);
    const ParameterValueDisplay::Entry* e = display->entryAt(0);
    if (!e || !e->parameter) return;
    const TarnPlugin::TarnSettings* settings = tarnPlugin->tarnSettings();
    if (!settings || !settings->pianoRoll.get()) return;
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
        if (e->parameter != &tarnPlugin->bands[b].frequency) continue;
        display->partCount.assign(3);
        if (gui::Text* note = display->text(2)) note->text.assign(formatNoteAndCents(e->value));
        return;
    }
}
