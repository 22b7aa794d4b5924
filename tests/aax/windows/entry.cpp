#include <windows.h>

#include "adapters/aax/aax_registration.h"
#include "aax/aax_test_host.h"

namespace aaxtest {

AaxRegistrationEntry linkedEntry() { return &GetEffectDescriptions; }

// Loads the built plug-in once, as a host does, and keeps it for the run.
AaxRegistrationEntry dllEntry() {
    static HMODULE module = LoadLibraryA(MT_AAX_PLUGIN_PATH);
    if (!module) return nullptr;
    // Through a plain pointer: the loader's generic function type is not the entry's.
    void* address = reinterpret_cast<void*>(GetProcAddress(module, "GetEffectDescriptions"));
    return reinterpret_cast<AaxRegistrationEntry>(address);
}

} // namespace aaxtest
