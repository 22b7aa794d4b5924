// The plug-in object the host-state fuzzer restores into, shared with its
// seed generator: a few float parameters and the preset state, without the
// process-wide start-up (no registry, no folders).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"

namespace fuzzfixture {

class HostStatePlugin : public GenericPlugin {
public:
    HostStatePlugin() : GenericPlugin(1) {
        identifier = "MT4p";
        GenericPluginInfo::productName = "Tarn";
        productKind = 5;
        flags = UniqueInstanceNames;
        for (int i = 0; i < 6; ++i) {
            owned.push_back(std::make_unique<FloatPluginParameter>(this, "P" + std::to_string(i)));
            owned.back()->setRange(-100.0f, 100.0f, 1.0f);
            owned.back()->storeValue(1.0f);
        }
        presetState = std::make_unique<PresetState>();
    }
    std::vector<float> values() {
        std::vector<float> v;
        parameters.values(v);
        return v;
    }
    std::vector<std::unique_ptr<FloatPluginParameter>> owned;
};

} // namespace fuzzfixture
