// Placeholder: the side-chain filter display.
#include "interface/tarn_interface.h"

void TarnInterface::createSideChainFilterPanel() {}
