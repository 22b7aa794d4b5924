#include "interface/tarn_interface.h"

void TarnInterface::activeBandChanged(void*) {}

void TarnInterface::connectBandEvents() {}

void TarnInterface::updateBandPanel() {}

void TarnInterface::updateBandPanelVisibility() {}

void TarnInterface::repositionBandPanel(bool) {}
