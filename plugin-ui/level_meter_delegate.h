// Keeps an output meter fed with the plug-in's per-channel level sources
// across channel-layout changes while the editor is open.
#pragma once

#include <cstdint>

#include "plugin-ui/control_change_manager.h"

namespace gui {
class LevelMeterDisplay;
}

class ChannelLayoutLevelMeterDelegate : public ControlChangeManager::ChannelLayoutDelegate {
public:
    ChannelLayoutLevelMeterDelegate(ControlChangeManager* interface, gui::LevelMeterDisplay* meter)
        : interface(interface), meter(meter) {}

    void layoutChanged(int32_t layout) override;

    ControlChangeManager* interface; // not owned; reaches the plug-in through it
    int32_t primaryKind = 0;
    gui::LevelMeterDisplay* meter; // not owned; lives as long as the editor
    int32_t secondaryKind = -1;    // -1: secondary slots are left alone
};
