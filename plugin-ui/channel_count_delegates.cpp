/*
 * Controls are shown or hidden by the channel count of the plug-in's layout. A layout notice from
 * the manager enters at layoutChanged, becomes a speaker count and goes on to the virtual
 * channelCountChanged, where the derived delegates add parameter binding and popup zone
 * redirection to the basic show-or-hide step. The delegates hold bare pointers to controls and
 * parameters, which must stay alive as long as layout notices can arrive.
 */
#include "plugin-ui/channel_count_delegates.h"

#include <memory>

#include "dsp/chl/layout.h"
#include "framework/plugin_parameter.h"
#include "gui/control.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/value_control.h"

bool NumChannelsControlDelegate::shownFor(int32_t count) const {
    switch (mode) {
        case Equal:
            return count == channelCount;
        case NotEqual:
            return count != channelCount;
        case AtLeast:
            return count >= channelCount;
        // Takes AtMost and also any other number, since mode is a plain integer that the
        // constructor does not check.
        default:
            return count <= channelCount;
    }
}

void NumChannelsControlDelegate::layoutChanged(int32_t layout) { channelCountChanged(chl::channelCount(layout)); }

void NumChannelsControlDelegate::channelCountChanged(int32_t count) {
    if (control) control->visible.assign(shownFor(count));
}

NumChannelsParameterControlDelegate::NumChannelsParameterControlDelegate(ControlChangeManager* manager,
                                                                         int32_t channelCount, int32_t mode,
                                                                         gui::ValueControl* control,
                                                                         AbstractPluginParameter* parameter,
                                                                         int32_t bindArgument)
    : NumChannelsControlDelegate(manager, channelCount, mode, control),
      parameter(parameter),
      bindArgument(bindArgument) {}

bool NumChannelsParameterControlDelegate::showAndBind(int32_t count) {
    const bool show = shownFor(count);
    // The qualified call runs the base step alone; an unqualified one would dispatch to the
    // override, which calls this method again without end.
    NumChannelsControlDelegate::channelCountChanged(count);
    // A hidden control is not unbound here. It keeps the parameter until a shown alternative binds
    // its own control, which displaces the old one inside bindControl.
    if (!show || !manager || !parameter) return show;
    auto* valueControl = dynamic_cast<gui::ValueControl*>(control);
    if (!valueControl) return show;
    // Binding the control that is already bound would dissolve the
    // parameter's links on every layout notice.
    const int32_t p = parameter->index;
    const bool bound =
        p >= 0 && p < int32_t(manager->links.size()) && manager->links[std::size_t(p)].control == valueControl;
    if (!bound) manager->bindControl(parameter, valueControl, bindArgument);
    return show;
}

void NumChannelsParameterControlDelegate::channelCountChanged(int32_t count) { showAndBind(count); }

NumChannelsPopupControlDelegate::NumChannelsPopupControlDelegate(ControlChangeManager* manager, int32_t channelCount,
                                                                 int32_t mode, gui::ValueControl* control,
                                                                 AbstractPluginParameter* parameter,
                                                                 gui::PopupButton* popupButton, int32_t zoneIndex,
                                                                 gui::Rect zoneRect, int32_t bindArgument)
    : NumChannelsParameterControlDelegate(manager, channelCount, mode, control, parameter, bindArgument),
      zoneIndex(zoneIndex),
      zoneRect(zoneRect),
      popupButton(popupButton) {}

void NumChannelsPopupControlDelegate::channelCountChanged(int32_t count) {
    if (!showAndBind(count) || !popupButton) return;
    if (zoneIndex < 0 || zoneIndex >= int32_t(popupButton->zones.size())) return;
    // Reached only while the control is shown, so a hidden alternative never overwrites the zone
    // that the shown one has set.
    popupButton->zones[std::size_t(zoneIndex)] = {control, zoneRect};
}

void ControlChangeManager::showForStereoOnly(gui::Control* control) {
    channelLayoutDelegates.push_back(
        std::make_unique<NumChannelsControlDelegate>(this, 2, NumChannelsControlDelegate::Equal, control));
}

void ControlChangeManager::showForSurroundOnly(gui::Control* control) {
    // Counts 1 and 2 hide the control, 3 and above show it. Adding the delegate evaluates nothing,
    // so visibility stays as it is until the next channelLayoutChanged.
    channelLayoutDelegates.push_back(
        std::make_unique<NumChannelsControlDelegate>(this, 3, NumChannelsControlDelegate::AtLeast, control));
}
