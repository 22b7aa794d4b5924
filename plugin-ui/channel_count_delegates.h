// Channel-layout delegates that show a control only for certain channel
// counts of the plug-in's layout (a stereo-only pan knob, a surround-only
// placement knob). The derived ones make the shown control of several
// alternatives the one bound to a parameter, and the one a popup button's
// zone operates.
#pragma once

#include <cstdint>

#include "gui/geometry.h"
#include "plugin-ui/control_change_manager.h"

class AbstractPluginParameter;

namespace gui {
class Control;
class PopupButton;
class ValueControl;
} // namespace gui

class NumChannelsControlDelegate : public ControlChangeManager::ChannelLayoutDelegate {
public:
    enum Mode : int32_t { Equal = 0, NotEqual = 1, AtLeast = 2, AtMost = 3 };

    NumChannelsControlDelegate(ControlChangeManager* manager, int32_t channelCount, int32_t mode, gui::Control* control)
        : manager(manager), channelCount(channelCount), mode(mode), control(control) {}

    // Takes the speaker count of the layout.
    void layoutChanged(int32_t layout) override;
    virtual void channelCountChanged(int32_t count);

    ControlChangeManager* manager; // not owned; its delegate list owns this
    int32_t channelCount;
    int32_t mode;
    gui::Control* control; // not owned

protected:
    bool shownFor(int32_t count) const;
};

// Binds the parameter to the control whenever the control is shown.
class NumChannelsParameterControlDelegate : public NumChannelsControlDelegate {
public:
    NumChannelsParameterControlDelegate(ControlChangeManager* manager, int32_t channelCount, int32_t mode,
                                        gui::ValueControl* control, AbstractPluginParameter* parameter,
                                        int32_t bindArgument = -1);

    void channelCountChanged(int32_t count) override;

    AbstractPluginParameter* parameter; // not owned
    int32_t bindArgument;

protected:
    // Shows or hides the control; true when shown.
    bool showAndBind(int32_t count);
};

// Also points a popup button's zone at the control whenever it is shown.
class NumChannelsPopupControlDelegate : public NumChannelsParameterControlDelegate {
public:
    NumChannelsPopupControlDelegate(ControlChangeManager* manager, int32_t channelCount, int32_t mode,
                                    gui::ValueControl* control, AbstractPluginParameter* parameter,
                                    gui::PopupButton* popupButton, int32_t zoneIndex, gui::Rect zoneRect,
                                    int32_t bindArgument = -1);

    void channelCountChanged(int32_t count) override;

    int32_t zoneIndex;
    gui::Rect zoneRect;            // popup button coordinates
    gui::PopupButton* popupButton; // not owned; may be null
};
