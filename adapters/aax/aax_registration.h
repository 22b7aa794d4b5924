// The library's description for the AAX host: one effect whose components
// cover every channel layout in a real-time and an offline form (or, for
// products that ask for it, separate effects), with their create
// procedures, context fields, stem formats, plug-in codes and meters.
// Host main thread, before any instance exists; nothing is kept.
#pragma once

#include <cstdint>
#include <string>

#include "adapters/aax/aax_host.h"
#include "framework/plugin_base.h"

class VersionInfo;

// Variant bits of a description, component or code.
enum AaxVariantBits : int32_t { kAaxVariantMono = 0x1, kAaxVariantMonoToStereo = 0x4, kAaxVariantOffline = 0x8 };

// The registration entry; the DLL exports it under this name.
extern "C" AaxResult GetEffectDescriptions(IAaxCollection* collection);

AaxResult describeAaxEffect(IAaxEffectDescriptor* descriptor, const GenericPluginInfo& info, const VersionInfo& version,
                            int32_t variantBits);
AaxResult describeAaxAlgorithm(IAaxCollection* collection, IAaxEffectDescriptor* descriptor,
                               const GenericPluginInfo& info, const VersionInfo& version, int32_t variantBits,
                               int32_t layout, int32_t subLayout);
std::string makeAaxEffectId(const GenericPluginInfo& info, const VersionInfo& version, int32_t variantBits);

// The library's entry point (the Windows loader calls it through DllMain).
int aaxDllMain(void* module, unsigned long reason);
