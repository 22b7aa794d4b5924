#include "plugin-ui/level_meter_delegate.h"

#include "dsp/chl/layout.h"
#include "framework/generic_plugin.h"
#include "gui/widgets/level_meter.h"

void ChannelLayoutLevelMeterDelegate::layoutChanged(int32_t layout) {
    // An index the layout tables do not hold is shown as no layout.
    if (layout < -1 || layout >= chl::kLayoutCount) layout = -1;
    GenericPlugin* plugin = interface->plugin;
    for (int32_t c = 0; c < 16; ++c) {
        meter->setSource(16 + c, plugin->channelLevelSource(c, primaryKind));
        if (secondaryKind != -1) meter->setSource(c, plugin->channelLevelSource(c, secondaryKind));
    }
    if (layout != meter->channelLayout.value) meter->channelLayout.assign(layout);
}
