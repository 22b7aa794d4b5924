/*
 * Tells the AAX host what the library contains. GetEffectDescriptions gets the product's
 * information, chooses between one shared effect and separate ones, and calls describeAaxAlgorithm
 * for each variant and layout. With a shared descriptor a call adds at most one component to it;
 * with a null descriptor it makes, fills and registers an effect of its own. The first failing
 * result stops the remaining descriptions and goes back to the host.
 */
#include "adapters/aax/aax_registration.h"

#include <memory>

#include "adapters/aax/aax_editor.h"
#include "adapters/aax/aax_layouts.h"
#include "adapters/aax/aax_offline.h"
#include "adapters/aax/aax_plugin_adapter.h"
#include "adapters/aax/aax_product.h"
#include "gui/widgets/value_control.h"
#include "base/module.h"
#include "base/settings.h"
#include "base/version_info.h"
#include "dsp/chl/layout.h"

namespace {

constexpr const char* kEffectIdPrefix = "com.marrowick.";

AaxResult addProperty(IAaxPropertyMap* map, uint32_t property, int64_t value) {
    return map->addProperty(property, value);
}

} // namespace

// The module handle is stored on process attach alone; the other reasons leave it untouched. The
// result is 1 for every reason, so loading is not refused here.
int aaxDllMain(void* module, unsigned long reason) {
    constexpr unsigned long kProcessAttach = 1;
    if (reason == kProcessAttach) libraryModuleHandle = module;
    return 1;
}

// Suffixes follow the variant bits, and mono wins over mono-to-stereo. For a product named X of
// major version 3, bits 0x9 (mono and offline) give "com.marrowick.X.3.AAX.AS.Mono", and bits 0
// give "com.marrowick.X.3.AAX".
std::string makeAaxEffectId(const GenericPluginInfo& info, const VersionInfo& version, int32_t variantBits) {
    std::string id =
        std::string(kEffectIdPrefix) + info.productName + "." + std::to_string(version.version.major) + ".AAX";
    if (variantBits & kAaxVariantOffline) id += ".AS";
    if (variantBits & kAaxVariantMono)
        id += ".Mono";
    else if (variantBits & kAaxVariantMonoToStereo)
        id += ".MonoToStereo";
    return id;
}

AaxResult describeAaxEffect(IAaxEffectDescriptor* descriptor, const GenericPluginInfo& info, const VersionInfo& version,
                            int32_t variantBits) {
    if (!descriptor) return kAaxErrorNullObject;
    // Both bits must be set: a real-time mono effect asks for its names without the suffix.
    const bool offlineMono = (variantBits & kAaxVariantMono) && (variantBits & kAaxVariantOffline);
    for (const std::string& name : version.pluginNameVariants(offlineMono ? " (mono)" : ""))
        descriptor->addName(name.c_str());

    // Kinds without a case, such as 7, are registered with category 0.
    uint32_t category = 0;
    switch (info.productKind) {
        case 1:
            category = 0x800;
            break;
        case 2:
            category = 0x2000;
            break;
        case 3:
            category = 0x10;
            break;
        case 4:
            category = 0x2;
            break;
        case 5:
            category = 0x1;
            break;
        case 6:
            category = 0x40;
            break;
        case 8:
            category = 0x8;
            break;
        default:
            break;
    }
    descriptor->addCategory(category);
    if (info.flags & GenericPluginInfo::ParameterPageTable) descriptor->addResourceInfo(1, "DigiPageTable.xml");

    descriptor->addProcPtr(reinterpret_cast<void*>(&AaxPluginAdapter::create), kAaxProcEffectParameters);
    descriptor->addProcPtr(reinterpret_cast<void*>(aaxEditorCreateProcedure()), kAaxProcGui);
    // This one flag decides both the offline create procedure and property 103 below, so the two
    // stay in step.
    const bool offlineProcessor = (info.flags & 0x1) != 0;
    if (offlineProcessor)
        descriptor->addProcPtr(reinterpret_cast<void*>(&AaxOfflineProcessor::create), kAaxProcHostProcessor);

    IAaxPropertyMap* properties = descriptor->newPropertyMap();
    if (!properties) return kAaxErrorNullObject;
    // Without the flag the code is made from variant bits 0, whatever variant is being described.
    // The two -1 arguments stand for no particular layout or sub-layout.
    const bool correctedIds = (info.flags & GenericPluginInfo::CorrectedProductIds) != 0;
    addProperty(properties, 11, aaxFourCC("MarW"));
    addProperty(properties, 12, pluginCodeFromId(info.identifier, correctedIds ? variantBits : 0, -1, -1));
    addProperty(properties, 60, 1);
    addProperty(properties, 301, 1);
    addProperty(properties, 58, 0x7FFFFFFF);
    if (offlineProcessor) addProperty(properties, 103, 1);
    descriptor->setProperties(properties);

    // The key in info.meters is also the index into kAaxMeters. describeAaxAlgorithm walks the
    // same three keys, so the ids its components list are the ones described here.
    for (int32_t m = 0; m < 3; ++m) {
        if (!info.meters.count(m)) continue;
        IAaxPropertyMap* meter = descriptor->newPropertyMap();
        if (!meter) return kAaxErrorNullObject;
        addProperty(meter, 200, kAaxMeters[m].type);
        addProperty(meter, 201, 0);
        addProperty(meter, 202, 1);
        descriptor->addMeterDescription(kAaxMeters[m].id, kAaxMeters[m].name, meter);
    }
    return kAaxSuccess;
}

AaxResult describeAaxAlgorithm(IAaxCollection* collection, IAaxEffectDescriptor* descriptor,
                               const GenericPluginInfo& info, const VersionInfo& version, int32_t variantBits,
                               int32_t layout, int32_t subLayout) {
    // No shared descriptor: this variant becomes an effect of its own. The inner call gets a
    // non-null descriptor and so goes straight to the component part below, one level deep. The
    // effect is added to the collection only after its component is complete.
    if (!descriptor) {
        IAaxEffectDescriptor* own = collection->newDescriptor();
        if (!own) return kAaxErrorNullObject;
        describeAaxEffect(own, info, version, variantBits);
        const AaxResult r = describeAaxAlgorithm(collection, own, info, version, variantBits, -1, -1);
        if (r != kAaxSuccess) return r;
        return collection->addEffect(makeAaxEffectId(info, version, variantBits).c_str(), own);
    }
    // A layout the host has no stem format for is left out but counts as success, so the loops in
    // GetEffectDescriptions go on to the next layout.
    if (layout != -1 && aaxStemFormat(layout) == kAaxNoStemFormat) return kAaxSuccess;

    IAaxComponentDescriptor* component = descriptor->newComponentDescriptor();
    if (!component) return kAaxErrorNullObject;
    const std::string nodeName = version.displayName + version.majorSuffix();
    component->addAudioIn(kAaxFieldInputs);
    component->addAudioOut(kAaxFieldOutputs);
    component->addAudioBufferLength(kAaxFieldBufferLength);
    component->addSampleRate(kAaxFieldSampleRate);
    component->addMidiNode(kAaxFieldMidiInput, kAaxMidiNodeLocalInput, nodeName.c_str(), 0xFFFF);
    component->addMidiNode(kAaxFieldTransport, kAaxMidiNodeTransport, nodeName.c_str(), 0xFFFF);
    component->addDataInPort(kAaxFieldBypass, 4, 1);
    component->addDataInPort(kAaxFieldInstance, 8, 1);
    if (!info.meters.empty()) {
        uint32_t ids[3];
        uint32_t count = 0;
        // Packs the ids without gaps: meters 0 and 2 fill ids[0] and ids[1] and give a count of 2.
        for (int32_t m = 0; m < 3; ++m)
            if (info.meters.count(m)) ids[count++] = kAaxMeters[m].id;
        component->addMeters(kAaxFieldMeters, ids, count);
    }
    component->addPrivateData(kAaxFieldReset, 4, 0);

    IAaxPropertyMap* properties = component->newPropertyMap();
    if (!properties) return kAaxErrorNullObject;
    // The first match decides: an explicit sub-layout, then the mono variants, then the layout,
    // else stereo. Layout 5 with sub-layout 2 takes format 2 in and gives format 5 out;
    // mono-to-stereo with both at -1 takes mono in and, by the choice below, gives stereo out.
    uint32_t input = kAaxStemStereo;
    if (subLayout != -1)
        input = aaxStemFormat(subLayout);
    else if (variantBits & (kAaxVariantMono | kAaxVariantMonoToStereo))
        input = kAaxStemMono;
    else if (layout != -1)
        input = aaxStemFormat(layout);
    AaxResult r = addProperty(properties, 51, input);
    if (r != kAaxSuccess) return r;
    uint32_t output = kAaxStemStereo;
    if (variantBits & kAaxVariantMono)
        output = kAaxStemMono;
    else if (layout != -1)
        output = aaxStemFormat(layout);
    r = addProperty(properties, 52, output);
    if (r != kAaxSuccess) return r;
    if (info.flags & GenericPluginInfo::SideChainInput) component->addSideChainIn(kAaxFieldSideChain);
    // The offline form puts its code under another property than the real-time form, and its code
    // leaves the sub-layout out.
    if (variantBits & kAaxVariantOffline)
        r = addProperty(properties, 14, pluginCodeFromId(info.identifier, variantBits, layout, -1));
    else
        r = addProperty(properties, 13, pluginCodeFromId(info.identifier, variantBits, layout, subLayout));
    if (r != kAaxSuccess) return r;
    r = component->addProcessProc(&AaxPluginAdapter::algorithmProcess, properties);
    if (r != kAaxSuccess) return r;
    return descriptor->addComponent(component);
}

extern "C" AaxResult GetEffectDescriptions(IAaxCollection* collection) {
    if (!collection) return kAaxErrorNullObject;
    auto info = std::make_unique<GenericPluginInfo>();
    aaxProduct().describe(*info);
    std::unique_ptr<VersionInfo> version = createVersionInfo(*info);
    RegistryReader registry(registryKeyPath(info->productName, version->version.major));

    // Products without the CorrectedProductIds flag always get one shared effect; for the others
    // the registry value decides. When not shared, `common` stays null, which is what makes
    // describeAaxAlgorithm register separate effects.
    bool shared = true;
    if (info->flags & GenericPluginInfo::CorrectedProductIds)
        shared = registry.serializeBool("CorrectDigiProductIds", false, false);
    IAaxEffectDescriptor* common = nullptr;
    if (shared) {
        common = collection->newDescriptor();
        if (!common) return kAaxErrorNullObject;
        describeAaxEffect(common, *info, *version, 0);
    }

    const auto describe = [&](int32_t bits, int32_t layout, int32_t subLayout) {
        return describeAaxAlgorithm(collection, common, *info, *version, bits, layout, subLayout);
    };
    const bool instrument = info->productKind == 1;
    AaxResult r = describe(0, -1, -1);
    if (r == kAaxSuccess && !instrument) r = describe(kAaxVariantOffline, -1, -1);
    if (r == kAaxSuccess && (info->flags & GenericPluginInfo::MonoVariants)) {
        r = describe(kAaxVariantMono, -1, -1);
        if (r == kAaxSuccess && !instrument) r = describe(kAaxVariantMono | kAaxVariantOffline, -1, -1);
    }
    // Mono-to-stereo is left out in just one case: the product has MonoVariants but not
    // SurroundSubFormats.
    if (r == kAaxSuccess &&
        !((info->flags & GenericPluginInfo::MonoVariants) && !(info->flags & GenericPluginInfo::SurroundSubFormats)))
        r = describe(kAaxVariantMonoToStereo, -1, -1);
    if (info->flags & GenericPluginInfo::StemVariants) {
        // Here i is the output layout and j a narrower choice of input for it. The plain component
        // for i comes first, then one for each j that chl::containsLayout accepts. Checking r in
        // both loop conditions keeps a later success from hiding a failure.
        for (int32_t i = 2; i <= 28 && r == kAaxSuccess; ++i) {
            r = describe(0, i, -1);
            if (info->flags & GenericPluginInfo::SurroundSubFormats)
                for (int32_t j = 0; j <= 28 && r == kAaxSuccess; ++j)
                    if (chl::containsLayout(j, i)) r = describe(0, i, j);
            if (r == kAaxSuccess) r = describe(kAaxVariantOffline, i, -1);
        }
    }
    if (r != kAaxSuccess) return r;

    // The shared effect is registered last, when its descriptor holds every component. Separate
    // effects have already been added one by one.
    if (shared) {
        r = collection->addEffect(makeAaxEffectId(*info, *version, 0).c_str(), common);
        if (r != kAaxSuccess) return r;
    }
    collection->setManufacturerName("Marrowick");
    const std::string suffix = version->majorSuffix();
    collection->addPackageName((version->displayName + suffix).c_str());
    collection->addPackageName((info->productName + suffix).c_str());
    collection->setPackageVersion(static_cast<uint32_t>(version->version.major));

    if (registry.serializeBool("UseProToolsShortcuts", true, true)) {
        static const int32_t remap[5][2] = {{1, 2}, {2, 4}, {4, 1}, {6, 5}, {5, 3}};
        for (const auto& row : remap) gui::ValueControl::setModifierKeys(row[0], row[1]);
    }
    return kAaxSuccess;
}
