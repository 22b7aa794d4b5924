// What the AAX library needs of the product: its description and how to
// build one instance's plug-in object and processor. The library uses the
// equalizer's; tests may install another product for the variants this one
// never takes.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/generic_plugin.h"
#include "framework/plugin_processor.h"

struct AaxProduct {
    // Fills kind, flags, identifier, product name and meter set.
    void (*describe)(GenericPluginInfo& info) = nullptr;
    std::unique_ptr<GenericPlugin> (*createPlugin)(int32_t layout) = nullptr;
    std::unique_ptr<GenericPluginProcessor> (*createProcessor)(GenericPlugin& plugin, int32_t layout) = nullptr;
};

// The equalizer.
const AaxProduct& tarnAaxProduct();
// The product in use (the equalizer unless replaced).
const AaxProduct& aaxProduct();
// Replaces the product for the instances created from now on; null restores
// the equalizer. Host main thread, while no instance exists.
void setAaxProduct(const AaxProduct* product);
