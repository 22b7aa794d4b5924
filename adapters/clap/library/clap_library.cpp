// The one symbol a CLAP host looks for.
#include "adapters/clap/clap_entry.h"

extern "C" {
CLAP_EXPORT extern const clap_plugin_entry_t clap_entry;
const clap_plugin_entry_t clap_entry = {CLAP_VERSION, clapEntryInit, clapEntryDeinit, clapEntryGetFactory};
}
