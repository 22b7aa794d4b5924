// Channel-layout delegates that show a control only for certain channel
// counts of the plug-in's layout (a stereo-only pan knob, a surround-only
// placement knob).
#pragma once

#include <cstdint>

#include "plugin-ui/control_change_manager.h"

namespace gui {
class Control;
}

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
