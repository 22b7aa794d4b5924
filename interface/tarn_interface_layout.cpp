// Placeholder: layout, size adaptation and the piano roll's placement.
#include "interface/tarn_interface.h"

void TarnInterface::layoutBars() { MarrowickPluginInterface::layoutBars(); }

void TarnInterface::adaptDisplayToSize() {}

void TarnInterface::updatePianoRoll(bool) {}

void TarnInterface::placeMidiLearnBandSelector() {}

void TarnInterface::propertyChanged(AbstractProperty* property) { MarrowickPluginInterface::propertyChanged(property); }

void TarnInterface::backingScaleChanged() { MarrowickPluginInterface::backingScaleChanged(); }
