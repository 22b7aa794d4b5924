#include "plugin-ui/channel_count_delegates.h"

#include <memory>

#include "dsp/chl/layout.h"
#include "gui/control.h"

bool NumChannelsControlDelegate::shownFor(int32_t count) const {
    switch (mode) {
        case Equal:
            return count == channelCount;
        case NotEqual:
            return count != channelCount;
        case AtLeast:
            return count >= channelCount;
        default:
            return count <= channelCount;
    }
}

void NumChannelsControlDelegate::layoutChanged(int32_t layout) { channelCountChanged(chl::channelCount(layout)); }

void NumChannelsControlDelegate::channelCountChanged(int32_t count) {
    if (control) control->visible.assign(shownFor(count));
}

void ControlChangeManager::showForStereoOnly(gui::Control* control) {
    channelLayoutDelegates.push_back(
        std::make_unique<NumChannelsControlDelegate>(this, 2, NumChannelsControlDelegate::Equal, control));
}

void ControlChangeManager::showForSurroundOnly(gui::Control* control) {
    channelLayoutDelegates.push_back(
        std::make_unique<NumChannelsControlDelegate>(this, 3, NumChannelsControlDelegate::AtLeast, control));
}
