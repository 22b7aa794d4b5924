/*
 * Gives the AAX adapter its three hooks, for describing the equalizer and for building its plug-in
 * object and processor, and lets one process-wide pointer swap them for another product's.
 */
#include "adapters/aax/aax_product.h"

#include "engine/tarn_init.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_processor.h"
#include "engine/tarn_setup.h"

namespace {

// The library's process-wide set-up runs before the first description or
// instance (it does nothing the second time).
void describeTarn(GenericPluginInfo& info) {
    setUpTarnLibrary();
    TarnInit init(info);
}

std::unique_ptr<GenericPlugin> createTarnPlugin(int32_t layout) {
    setUpTarnLibrary();
    return std::make_unique<TarnPlugin>(layout);
}

std::unique_ptr<GenericPluginProcessor> createTarnProcessor(GenericPlugin& plugin, int32_t layout) {
    return std::make_unique<TarnProcessor>(layout);
}

// Borrowed, not owned: a product that was set must outlive every later aaxProduct() call.
const AaxProduct* current = nullptr;

} // namespace

const AaxProduct& tarnAaxProduct() {
    static const AaxProduct product{describeTarn, createTarnPlugin, createTarnProcessor};
    return product;
}

const AaxProduct& aaxProduct() { return current ? *current : tarnAaxProduct(); }

void setAaxProduct(const AaxProduct* product) { current = product; }
