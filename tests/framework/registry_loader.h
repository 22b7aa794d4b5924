// Loading the registry test modules; implemented in tests/framework/windows
// and tests/framework/posix.
#pragma once

#include <string>

namespace registrytest {

// A module built beside the test program ("mt_registry_module_a" ...).
std::string modulePath(const std::string& baseName);
void* load(const std::string& path);
void unload(void* module);
bool isLoaded(const std::string& path);
void* symbol(void* module, const char* name);
std::string loadError();

} // namespace registrytest
