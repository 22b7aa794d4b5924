#include "engine/tarn_setup.h"

#include <mutex>

#include "framework/factory_presets.h"
#include "resources/factory_preset_table.h"
#include "resources/image_resources.h"
#include "resources/setup_docs_resource.h"

void setUpTarnLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The documents archive (factory presets, application data) that the
        // first run of a version installs, and the list of the shipped presets
        // by which an untouched one is recognised before it is replaced.
        registerSetupDocsResource();
        registerFactoryPresetTable(kFactoryPresetTable, kFactoryPresetTableSize);
        // The editor's images, looked up by file name like the library's own
        // resources.
        registerImageResources();
    });
}
