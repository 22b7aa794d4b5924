// The product content that the framework tests install: the documents
// archive and the factory preset table built from resources/, handed over
// the way a product's library does when it loads.
#pragma once

#include "framework/factory_presets.h"
#include "resources/factory_preset_table.h"
#include "resources/setup_docs_resource.h"

namespace frameworktest {

inline void registerShippedContent() {
    static const bool registered = [] {
        registerSetupDocsResource();
        registerFactoryPresetTable(kFactoryPresetTable, kFactoryPresetTableSize);
        return true;
    }();
    (void)registered;
}

} // namespace frameworktest
