#include "framework/plugin_base.h"

#include "base/version_info.h"

GenericPluginDescription::GenericPluginDescription() = default;
GenericPluginDescription::~GenericPluginDescription() = default;

VersionInfo* createVersionInfo(const GenericPluginInfo& description) {
    return new VersionInfo(description.productName);
}

void GenericParameterResponder::addResponder(Responder* responder) {
    if (responder) responders.push_back(responder);
}

GenericParameterResponder::~GenericParameterResponder() {
    for (Responder* r : responders) delete r;
}

GenericPluginBase::GenericPluginBase(ParameterCollection* collection, int32_t layout)
    : channelLayout(layout), parameterCollection(collection) {}

uint32_t pluginCodeFromId(const std::string& identifier, int32_t variantBits, int32_t layout, int32_t sideChainIndex) {
    static const char kTable[] = "123q456absdSDiIjJyY9xeXfhgzGZ";
    const auto c = [&](size_t i) -> uint8_t { return i < identifier.size() ? static_cast<uint8_t>(identifier[i]) : 0; };
    const uint8_t first = (layout >= 2 && layout <= 28) ? static_cast<uint8_t>(kTable[layout]) : c(0);
    uint8_t second = c(1);
    if (sideChainIndex != -1) {
        second = (sideChainIndex >= 0 && sideChainIndex <= 28) ? static_cast<uint8_t>(kTable[sideChainIndex]) : c(1);
        variantBits = 4;
    }
    const uint8_t third = c(2);
    uint8_t last;
    if (variantBits & 8)
        last = static_cast<uint8_t>('5' + (variantBits & 1));
    else if (variantBits & 4)
        last = '1';
    else if (variantBits & 1)
        last = static_cast<uint8_t>('2' + ((variantBits & 2) ? 1 : 0));
    else if (variantBits & 2)
        last = '4';
    else
        last = c(3);
    return (static_cast<uint32_t>(first) << 24) | (static_cast<uint32_t>(second) << 16) |
           (static_cast<uint32_t>(third) << 8) | last;
}
