#include "clap_host.h"

namespace claphost {

// The plug-in's editor exists only in the Windows library: the native host
// has no window to offer.
void* createHostWindow(uint32_t, uint32_t, std::string& error) {
    error = "the editor needs the Windows build of the host and the plug-in (run it under Wine)";
    return nullptr;
}

void destroyHostWindow(void*) {}

void resizeHostWindow(void*, uint32_t, uint32_t) {}

void pumpMessages(uint32_t) {}

bool captureHostWindow(void*, uint32_t, uint32_t, std::vector<uint8_t>&, std::string& error) {
    error = "no host window in the native build";
    return false;
}

} // namespace claphost
