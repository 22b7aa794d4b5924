#include "interface/tarn_interface.h"

void TarnInterface::connectViewModeEvents() {}

void TarnInterface::updateSideChainFilterDisplay(int32_t) {}
