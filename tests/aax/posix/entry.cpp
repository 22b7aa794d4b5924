/*
 * Gives the tests the linked GetEffectDescriptions as entry, and a null DLL entry.
 */
#include "adapters/aax/aax_registration.h"
#include "aax/aax_test_host.h"

namespace aaxtest {
AaxRegistrationEntry linkedEntry() { return &GetEffectDescriptions; }
AaxRegistrationEntry dllEntry() { return nullptr; }
} // namespace aaxtest
