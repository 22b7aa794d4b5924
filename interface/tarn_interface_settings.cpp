#include "interface/tarn_interface.h"

void TarnInterface::applyAccessibleColors() {}

void TarnInterface::updateAnalyzerLabels() {}

void TarnInterface::updateAnalyzerButtonColor() {}

void TarnInterface::applyAnalyzerSettings() {}
