// The product's entries in the help menu (settings shared by every instance)
// and the upkeep of the analyzer's source controls: the summary button of the
// bottom bar, the external-spectrum button, which analyzer feeds the external
// curve, the collision strip's colours, the FFT size and the freeze.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "dsp/fourier/analyzer.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/controls/eq_piano_display.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/instance_proxy.h"
#include "gui/menu_model.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "instance-list/tarn_instance_list.h"
#include "interface/tarn_interface.h"

namespace {

// Help menu places: the frame's two first entries, then ours.
constexpr int32_t kSettingsSeparatorIndex = 2;
// Inserting the separator at 2 pushes the frame's entry there down to 3, and that is the entry
// given a new text.
constexpr int32_t kSettingsComponentDisplayIndex = 3;
constexpr int32_t kSettingsFirstEntryIndex = 4;

// The collision strip in the display and in the instance list's rows.
constexpr gui::Color kSettingsCollisionColour{152, 17, 30, 128};
// Same hue as the display's strip but opaque: only the alpha differs, here and in the accessible
// pair, so a change of hue belongs in both colours of a pair.
constexpr gui::Color kSettingsCollisionListColour{152, 17, 30, 255};
constexpr gui::Color kSettingsAccessibleCollisionColour{176, 166, 181, 128};
constexpr gui::Color kSettingsAccessibleCollisionListColour{176, 166, 181, 255};

// Analyzer curves of the display: pre, post, external.
constexpr std::size_t kSettingsPreCurve = 0;
constexpr std::size_t kSettingsPostCurve = 1;
constexpr std::size_t kSettingsExternalCurve = 2;
constexpr gui::Color kSettingsPreLine{255, 255, 255, 25};
constexpr gui::Color kSettingsPreFill{243, 232, 246, 20};
// With the post curve off the pre curve stands out alone.
constexpr float kSettingsPreAloneGain = 1.75f;

// The summary button: its narrowest width, and the window widths between
// which its widest grows.
constexpr float kSettingsSummaryMinimumWidth = 60.0f;
// The summary's width limit is this value up to the narrow window width. It then moves in a
// straight line towards the wide limit, or towards what the bar leaves if that is less, and stays
// there from the wide window width on.
constexpr float kSettingsSummaryLimit = 80.0f;
constexpr float kSettingsSummaryWideLimit = 140.0f;
constexpr float kSettingsNarrowWindow = 720.0f;
constexpr float kSettingsWideWindow = 900.0f;
constexpr float kSettingsAnalyzerCaptionWidth = 48.0f;

constexpr gui::Color kSettingsGrabBackdrop{162, 60, 209, 255};
constexpr gui::Color kSettingsFreezeBackdrop{48, 157, 251, 255};

// "Analyzer Resolution" Low, Medium, High, Maximum.
constexpr int32_t kSettingsFftSizes[4] = {1024, 2048, 4096, 8192};

constexpr int32_t kSettingsAvailableOpacity = 255;
constexpr int32_t kSettingsUnavailableOpacity = 128;

// A spectrum grab in progress owns the analyzer's colours and the strip.
constexpr int32_t kSettingsGrabbing = 2;

TarnPlugin::TarnSharedSettings* settingsShared() { return TarnPlugin::tarnSharedSettings(); }

// The check mark is a snapshot taken when the item is built. The toggle handlers change the
// setting and not the item.
gui::MenuItem* settingsCheckItem(const char* text, bool checked, TarnInterface* owner,
                                 void (TarnInterface::*handler)(void*)) {
    auto* item = new gui::MenuItem(text);
    item->checked.assign(checked);
    // The handler calls back into the owner, so the owner has to live for as long as the item can
    // be chosen.
    item->selected.setHandler(new NotifyEvent::HandlerImpl0<TarnInterface>(owner, handler));
    return item;
}

// Gives null without a controller or when it has too few plotters, so callers test the result
// before using it.
SpectrumPlotter* settingsPlotter(TarnController* controller, std::size_t index) {
    if (!controller || index >= controller->analyzerPlotters.size()) return nullptr;
    return controller->analyzerPlotters[index].get();
}

gui::Color settingsScaledAlpha(gui::Color c, float gain) {
    // The product is cut to a whole number and capped at 255 before the cast, because a larger
    // value would not fit the byte. With a gain of 1.75 the pre line's alpha goes from 25 to 43
    // (43.75 cut) and the fill's from 20 to 35.
    c.alpha = uint8_t(std::min(255.0f, std::trunc(float(c.alpha) * gain)));
    return c;
}

// The text's width without the limit the button's last layout gave it.
float settingsNaturalWidth(gui::Text* text) {
    const float limit = text->maxWidth.get();
    if (limit == 0.0f) return text->width();
    // Zero means no limit. Measured with the old limit in place, a button once made narrow would
    // report its shortened text and could not grow again. The limit is put back after measuring
    // because only the button's layout may change it.
    text->maxWidth.assign(0.0f);
    const float width = text->width();
    text->maxWidth.assign(limit);
    return width;
}

} // namespace

// ---------------------------------------------------------------- help menu

void TarnInterface::buildHelpMenu() {
    MarrowickPluginInterface::buildHelpMenu();
    gui::PopupMenu* menu = helpMenu;
    // With fewer than two entries there is no valid place for the separator, so the frame's menu
    // is left as it is and none of our entries are added.
    if (!menu || menu->count() < kSettingsSeparatorIndex) return;
    menu->insertSeparator(kSettingsSeparatorIndex);
    // Only the text changes: the check and the action stay the frame's.
    if (menu->count() > kSettingsComponentDisplayIndex)
        menu->item(kSettingsComponentDisplayIndex)->text.assign("Show EQ Parameter Display");

    // Without shared settings the four entries still appear, all unchecked, and their handlers
    // return without doing anything.
    TarnPlugin::TarnSharedSettings* shared = settingsShared();
    const bool hover = shared && shared->showMouseFrequency.get();
    const bool sketch = shared && shared->autoEQSketch.get();
    const bool range = shared && shared->autoAdjustDisplayRange.get();
    const bool accessible = shared && shared->useAccessibleColors.get();
    // The separator is already counted here. If the frame supplied just two entries, the count is
    // now 3 and ours start at 3 instead of 4. Each following item goes one place further, which
    // keeps the order written here.
    const int32_t at = std::min(kSettingsFirstEntryIndex, menu->count());
    menu->insertItem(
        at, settingsCheckItem("Show Frequency On Hover", hover, this, &TarnInterface::toggleShowFrequencyOnHover));
    menu->insertItem(at + 1, settingsCheckItem("Auto-EQ Sketch", sketch, this, &TarnInterface::toggleAutoEQSketch));
    menu->insertItem(at + 2, settingsCheckItem("Auto-Adjust Display Range", range, this,
                                               &TarnInterface::toggleAutoAdjustDisplayRange));
    menu->insertItem(
        at + 3, settingsCheckItem("Use Accessible Colors", accessible, this, &TarnInterface::toggleAccessibleColors));
}

void TarnInterface::toggleShowFrequencyOnHover(void*) {
    TarnPlugin::TarnSharedSettings* shared = settingsShared();
    if (!shared) return;
    shared->showMouseFrequency.assign(!shared->showMouseFrequency.get());
    // Read back after the flip, so the display and the piano roll both take the stored value. Only
    // this editor's own controls are updated here, although the setting is shared.
    const bool on = shared->showMouseFrequency.get();
    if (controller) controller->showMouseFrequency.assign(on);
    if (pianoRoll) pianoRoll->highlightOnHover = on;
}

void TarnInterface::toggleAutoEQSketch(void*) {
    TarnPlugin::TarnSharedSettings* shared = settingsShared();
    if (!shared) return;
    shared->autoEQSketch.assign(!shared->autoEQSketch.get());
    if (controller) controller->autoEQSketch.assign(shared->autoEQSketch.get());
}

void TarnInterface::toggleAutoAdjustDisplayRange(void*) {
    TarnPlugin::TarnSharedSettings* shared = settingsShared();
    if (!shared) return;
    shared->autoAdjustDisplayRange.assign(!shared->autoAdjustDisplayRange.get());
    if (controller) controller->autoRange.assign(shared->autoAdjustDisplayRange.get());
}

void TarnInterface::toggleAccessibleColors(void*) {
    TarnPlugin::TarnSharedSettings* shared = settingsShared();
    if (!shared) return;
    shared->useAccessibleColors.assign(!shared->useAccessibleColors.get());
    // The colours are chosen from the stored setting, so the flip has to come first.
    applyAccessibleColors();
}

// The strip is drawn from clear at the top to this colour at the bottom.
void TarnInterface::applyAccessibleColors() {
    TarnPlugin::TarnSharedSettings* shared = settingsShared();
    // Without shared settings the standard colours are used.
    const bool accessible = shared && shared->useAccessibleColors.get();
    if (controller && controller->collisionPlotter)
        controller->collisionPlotter->secondFillColor.assign(accessible ? kSettingsAccessibleCollisionColour
                                                                        : kSettingsCollisionColour);
    if (instanceList)
        instanceList->collisionColor.assign(accessible ? kSettingsAccessibleCollisionListColour
                                                       : kSettingsCollisionListColour);
}

// ---------------------------------------------------------------- analyzer sources

TarnInterface::ExternalSourceInfo TarnInterface::describeExternalSource() {
    // This is more than a query: it may attach the proxy to the chosen instance, and it sets or
    // clears the source of the second analyzer. The result says which measurement feeds the
    // external curve and whether that curve may show.
    AnalyzerParameterSet& a = tarnPlugin->analyzer;
    ExternalSourceInfo info;
    info.shown = a.showExternalSpectrum.typedValue();
    // Our own analyzer's third measurement is the starting choice. It stays in place for the side
    // chain and whenever the chosen instance can't be shown. It is null if the analyzer is absent
    // or has fewer than three measurements.
    info.measurement = analyzer && analyzer->measurements.size() > 2 ? analyzer->measurements[2] : nullptr;
    const int32_t chosen = a.externalSpectrum.typedValue();
    // A negative value selects the side chain; zero and above are instance numbers.
    info.isSideChain = chosen < 0;

    RealTimeFrequencyAnalyzer::SpectrumMeasurement* other =
        instanceAnalyzer && !instanceAnalyzer->measurements.empty() ? instanceAnalyzer->measurements[0] : nullptr;
    if (info.isSideChain) {
        info.name = "Side Chain";
        info.available = true;
    } else {
        // Our own number (from a stored state) is never a source.
        info.available =
            chosen != tarnPlugin->instanceNumber() && sourceInstance && sourceInstance->attachToInstance(chosen);
        // Attaching is tried even when the external spectrum is switched off, so the button can
        // still show whether the source exists. Only here is the switch combined with the outcome:
        // switched on but with the chosen instance gone, the curve counts as not shown.
        info.shown = info.shown && info.available;
        if (info.available) info.name = sourceInstance->instanceName();
        if (info.shown && other) {
            other->source = sourceInstance->audioSource(1);
            info.measurement = other;
        }
    }
    // Re-targeting may move the proxy's sources: the second analyzer keeps
    // no pointer into them while it feeds nothing.
    if (other && info.measurement != other) other->source = nullptr;
    return info;
}

void TarnInterface::updateAnalyzerLabels() {
    // While the instance list is shown, the proxy, the curves and the captions all stay as they
    // were, since the source isn't even described.
    if (instanceListShown()) return;
    AnalyzerParameterSet& a = tarnPlugin->analyzer;
    const ExternalSourceInfo source = describeExternalSource();
    const bool pre = a.showPreProcessing.typedValue();
    const bool post = a.showPostProcessing.typedValue();
    // This is the effective state, not the bare parameter. Curve, collision strip and summary all
    // use it, so they agree when the chosen instance goes away.
    const bool external = source.shown;

    if (externalSpectrumButton) {
        externalSpectrumButton->opacity.assign(source.available ? kSettingsAvailableOpacity
                                                                : kSettingsUnavailableOpacity);
        if (gui::Text* caption = externalSpectrumButton->segment(0))
            caption->text.assign(source.isSideChain ? "SC" : "Ext");
        externalSpectrumButton->on.assign(a.showExternalSpectrum.typedValue() && source.available);
    }

    // The source is set even if the curve is about to be hidden; visibility is decided separately
    // below. It may be null.
    if (SpectrumPlotter* curve = settingsPlotter(controller, kSettingsExternalCurve))
        curve->presenter.source = source.measurement;
    const bool grabbing = controller && controller->grabMode == kSettingsGrabbing;
    if (controller && controller->collisionPlotter)
        controller->collisionPlotter->visible.assign(external && a.showCollisions.typedValue() && !grabbing &&
                                                     controller->eqMatchMode.get() == EQController::MatchOff);

    std::string summary;
    // Joins the labels of the sources that are on with a plus sign: pre and side chain give
    // "Pre+SC", and none at all gives "Off".
    const auto addLabel = [&summary](bool on, const std::string& label) {
        if (!on) return;
        if (!summary.empty()) summary += '+';
        summary += label;
    };
    addLabel(pre, "Pre");
    addLabel(post, "Post");
    addLabel(external, source.isSideChain ? std::string("SC") : source.name);
    if (summary.empty()) summary = "Off";
    // The order must match the curve indices 0, 1 and 2 defined at the top, because the loop uses
    // the position as the plotter's index.
    const bool shown[3] = {pre, post, external};
    for (std::size_t i = 0; i < 3; ++i)
        if (SpectrumPlotter* curve = settingsPlotter(controller, i)) curve->visible.assign(shown[i]);

    if (analyzerButton)
        if (gui::Text* caption = analyzerButton->segment(0)) {
            caption->text.assign(summary);
            gui::RootControl* root = ui->rootControl();
            const float window = root ? std::round(root->width.get()) : kSettingsNarrowWindow;
            const float bar = bottomBar ? bottomBar->width.get() : 0.0f;
            const float widest = std::min(bar - kSettingsAnalyzerCaptionWidth, kSettingsSummaryWideLimit);
            // For example, a window 810 wide with a bar of 300 gives a widest of min(252, 140) =
            // 140 and a limit of 80 + 90 * 60 / 180 = 110. Without a root control the window
            // counts as 720, so the limit is 80.
            const float limit =
                kSettingsSummaryLimit +
                (std::clamp(window, kSettingsNarrowWindow, kSettingsWideWindow) - kSettingsNarrowWindow) *
                    (widest - kSettingsSummaryLimit) / (kSettingsWideWindow - kSettingsNarrowWindow);
            const float wanted = 2.0f * analyzerButton->textPadding.get() + settingsNaturalWidth(caption);
            // With a limit of 80, a wanted width of 50 becomes 60 and one of 95 becomes 80. A
            // plain std::clamp would not do: in a wide window a bar under 108 brings the limit
            // below the minimum, and std::clamp requires ordered bounds.
            const float width =
                wanted < kSettingsSummaryMinimumWidth ? kSettingsSummaryMinimumWidth : std::min(wanted, limit);
            analyzerButton->setSize(width, analyzerButton->height.get());
        }

    if (!grabbing)
        if (SpectrumPlotter* curve = settingsPlotter(controller, kSettingsPreCurve)) {
            // The gain is applied to the constant colours, not to the curve's present ones, so
            // repeated calls don't make the curve ever stronger.
            const float gain = post ? 1.0f : kSettingsPreAloneGain;
            curve->lineColor.assign(settingsScaledAlpha(kSettingsPreLine, gain));
            curve->fillColor.assign(settingsScaledAlpha(kSettingsPreFill, gain));
        }
}

void TarnInterface::updateAnalyzerButtonColor() {
    if (!analyzerButtonBackdrop) return;
    gui::Color colour;
    // A grab takes precedence over freeze. With neither, the default-constructed colour is
    // assigned, which replaces an earlier grab or freeze colour.
    if (controller && controller->grabMode == kSettingsGrabbing)
        colour = kSettingsGrabBackdrop;
    else if (tarnPlugin->analyzer.freeze.typedValue())
        colour = kSettingsFreezeBackdrop;
    analyzerButtonBackdrop->fillColor.assign(colour);
}

// Freezing holds the analyzer curves at their peaks: they rise but no
// longer fall.
void TarnInterface::applyAnalyzerSettings() {
    if (instanceListShown()) return;
    AnalyzerParameterSet& a = tarnPlugin->analyzer;
    // Rounded first and then clamped, so a value outside the four steps can't index past the
    // table: 2.6 becomes 3 and selects 8192.
    const int32_t index = std::clamp(int32_t(std::lround(a.resolution.value())), 0, 3);
    const int32_t size = kSettingsFftSizes[index];
    if (analyzer) analyzer->resolution.assign(size);
    // Both analyzers get the same size, so an external curve measured from another instance has
    // the same resolution as the pre and post curves.
    if (instanceAnalyzer) instanceAnalyzer->resolution.assign(size);
    const bool freeze = a.freeze.typedValue();
    // The hold is set on all three curves, hidden ones included, so a curve switched on later is
    // already in the right state.
    for (std::size_t i = kSettingsPreCurve; i <= kSettingsExternalCurve; ++i)
        if (SpectrumPlotter* curve = settingsPlotter(controller, i)) curve->presenter.hold.assign(freeze);
}
