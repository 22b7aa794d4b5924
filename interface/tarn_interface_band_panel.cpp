// Placeholder: the band panel's builder and handlers.
#include "interface/tarn_interface.h"

void TarnInterface::createBandPanel() {}

void TarnInterface::clearBandPanelMove(void*) {}

std::string TarnInterface::activeBandControlName(int32_t) { return std::string(); }

void TarnInterface::rangeKnobEditBegan(void*) {}

void TarnInterface::rangeKnobValueChanged(void*) {}

void TarnInterface::rangeKnobEditEnded(void*) {}

bool TarnInterface::bandPanelClicked(void*) { return false; }
