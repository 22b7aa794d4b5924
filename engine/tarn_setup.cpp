#include "engine/tarn_setup.h"

#include <mutex>

#include "resources/setup_docs_resource.h"

void setUpTarnLibrary() {
    static std::once_flag once;
    // The documents archive (factory presets, application data) that the
    // first run of a version installs.
    std::call_once(once, [] { registerSetupDocsResource(); });
}
