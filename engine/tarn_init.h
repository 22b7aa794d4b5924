// The product's description: what hosts learn before an instance exists.
#pragma once

#include "framework/plugin_base.h"

struct TarnInit {
    static constexpr int32_t kProductKind = 5; // an equalizer
    static constexpr int32_t kFlags = GenericPluginInfo::MonoVariants | GenericPluginInfo::StemVariants |
                                      GenericPluginInfo::SideChainInput | GenericPluginInfo::UniqueInstanceNames |
                                      GenericPluginInfo::MidiToEditor | GenericPluginInfo::SingleStateChunk |
                                      GenericPluginInfo::PresetCache | GenericPluginInfo::TextPresets |
                                      GenericPluginInfo::ParameterPageTable | GenericPluginInfo::SharedInstanceList;

    // Fills kind, flags, identifier (also the preset signature), name and the
    // host meter set (the output meter only); other fields stay as they are.
    explicit TarnInit(GenericPluginInfo& info);
};
