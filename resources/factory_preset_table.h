// The product's factory preset table, generated at build time from the
// shipped presets (resources/FactoryPresets); the product hands it to the
// framework when its library loads.
#pragma once

#include <cstddef>

#include "framework/factory_presets.h"

extern const FactoryPresetTableRow kFactoryPresetTable[];
extern const std::size_t kFactoryPresetTableSize;
