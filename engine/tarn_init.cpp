/*
 * Writes the product's fixed description; changed flag bits stop the build.
 */
#include "engine/tarn_init.h"

static_assert(TarnInit::kFlags == 0x2BEE);

TarnInit::TarnInit(GenericPluginInfo& info) {
    info.productKind = kProductKind;
    info.flags = kFlags;
    info.identifier = "MT4p";
    info.productName = "Tarn";
    info.meters = {2};
}
