// Placeholder: the bottom bar, output panel and level meter.
#include "interface/tarn_interface.h"

const char* const TarnInterface::resolutionShortNames[5] = {"", "", "", "", ""};
const char* const TarnInterface::outputOptionNames[4] = {"", "", "", ""};

void TarnInterface::createLevelMeter() {}

void TarnInterface::createBottomBar() {}

void TarnInterface::createProcessingGroup() {}

void TarnInterface::createAnalyzerButton() {}

void TarnInterface::createOutputPanel() {}

void TarnInterface::updateOutputIndicators() {}

void TarnInterface::layoutOutputMeter() {}

bool TarnInterface::bottomBarClicked(void*) { return false; }
