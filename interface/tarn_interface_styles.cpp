#include "gui/widgets/switch.h"
#include "interface/tarn_interface.h"

const char* const TarnInterface::kEditorBitmaps[kEditorBitmapCount] = {
    "ControlsBackground",        "ControlsGlow",         "ControlsLabels",
    "ControlsDynamicBackground", "ControlsDynamicGlow",  "BottomBackgroundLarge",
    "PeakLabelBackground",       "InstanceListTrackDot", "InstanceListTrackName"};

void TarnInterface::createStyles() {}
