/*
 * Registers the linked archive bytes under the name that resource lookups use.
 */
#include "resources/setup_docs_resource.h"

#include "base/files.h"

void registerSetupDocsResource() { registerResource("WindowsSetupDocs", kWindowsSetupDocs, kWindowsSetupDocsSize); }
