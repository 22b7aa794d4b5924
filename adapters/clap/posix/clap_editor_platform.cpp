#include "adapters/clap/clap_gui.h"

// There is no editor window outside Windows: the native library never offers
// "clap.gui".
ClapEditorFactory clapEditorFactory = nullptr;
