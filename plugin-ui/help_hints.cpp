// The help hint label: hover hints, forced messages and the one-time welcome text.
#include <cmath>

#include "framework/generic_plugin.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "gui/widgets/image_label.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace {

constexpr int32_t kForce = 1;
constexpr int32_t kClickToClose = 2;
constexpr int32_t kClickable = 240;
constexpr int32_t kHintClickThrough = 255;

// showHelpHint replaces $plugin through substitutePluginName before the label gets the text.
const char kWelcomeText[] =
    "Welcome to Marrowick $plugin! This help hint window gives you hints and tips when you move the mouse cursor "
    "over a control. It pops up after one second.\n\nIf you want to learn more, open the user manual by clicking "
    "Help Topics on the Help menu.\n\nTip: You can disable help hints by unchecking Show Interactive Help Hints on "
    "the Help menu.";

// Help counts as on while the shared settings do not exist, so hints still show without them.
bool interactiveHelpOn() {
    GenericPlugin::SharedSettings* shared = GenericPlugin::processWide().sharedSettings.get();
    return !shared || shared->showInteractiveHelp.get();
}

} // namespace

void GenericPluginInterface::hintTextChanged(const std::string& text) { showHelpHint(text, 0); }

// Puts the text in the label, then decides whether it shows: there must be text, interactive help
// must be on or kForce given, and MIDI learn must be inactive. kForce overrides only the help
// setting, so empty text hides the label whatever the flags.
void GenericPluginInterface::showHelpHint(const std::string& text, int32_t flags) {
    gui::ImageLabel* label = helpHintLabel();
    if (!label) return;
    if (label->text) label->text->text.set(substitutePluginName(text));
    const bool shown = !text.empty() && (interactiveHelpOn() || (flags & kForce)) && !isMidiLearnActive();
    label->visible.set(shown);
    if (!shown) {
        // A hidden label cannot be clicked away. Without this, a click-to-close message that ends
        // up hidden would leave hint updates off.
        ui->hintUpdatesEnabled = true;
        return;
    }
    if (flags & kClickToClose) makeHintClickToClose();
    if (gui::Control* parent = label->parent.get()) parent->setChildIndex(label, int32_t(parent->childList().size()));
}

// Hovering must not replace a message the user has to dismiss.
void GenericPluginInterface::makeHintClickToClose() {
    if (gui::ImageLabel* label = helpHintLabel()) {
        label->hitThreshold.set(kClickable);
        label->clickedEvent.setHandler(new NotifyEvent::HandlerImplFunc([this](void*) { hideHelpHint(); }));
    }
    ui->hintUpdatesEnabled = false;
}

void GenericPluginInterface::hideHelpHint() {
    if (gui::ImageLabel* label = helpHintLabel()) {
        label->clickedEvent.setHandler(nullptr);
        label->hitThreshold.set(kHintClickThrough);
        label->visible.set(false);
    }
    // Updates go on before the text is cleared, because no hint text is taken while they are off.
    ui->hintUpdatesEnabled = true;
    ui->setHintText(std::string());
}

void GenericPluginInterface::showWelcomeText() {
    // While a message waits for its click the text could not be queued;
    // the setting stays on so that it shows another time.
    if (!helpHintLabel() || !ui->hintUpdatesEnabled) return;
    if (GenericPlugin::SharedSettings* shared = GenericPlugin::processWide().sharedSettings.get())
        shared->showWelcomeHint.set(false);
    // Arrives through hintTextChanged once the hint delay has passed.
    ui->setHintText(kWelcomeText);
    // Must follow setHintText, since it turns off the updates that call needs. The label is
    // prepared here because hintTextChanged passes no flags when the text arrives.
    makeHintClickToClose();
}

void GenericPluginInterface::setHintDelay(int32_t ms) { ui->setHintDelay(ms); }

// Puts the label's right edge 10 left of the help button's centre, or at the root's right edge
// when there is no button. A button at 700 with width 24 gives x = 702, so a label 300 wide starts
// at 402.
void GenericPluginInterface::positionHelpHint() {
    gui::ImageLabel* label = helpHintLabel();
    gui::RootControl* root = ui->rootControl();
    if (!label || !root) return;
    float x = float(std::lround(root->width.get()));
    if (gui::Control* help = frameButtons[HelpButton]) {
        float left = 0.0f;
        // Each left is relative to the parent, so the sum up to the root gives the button's
        // position in root coordinates.
        for (gui::Control* c = help; c && c != root; c = c->parent.get()) left += c->left.get();
        x = left + help->width.get() / 2.0f - 10.0f;
    }
    label->left.set(float(int32_t(x)) - label->width.get());
}
