#include "interface/tarn_interface.h"

void TarnInterface::startInstancesTimer() {}

void TarnInterface::trackColorChanged() {}
