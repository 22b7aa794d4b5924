// The native library has no editor window: no monitors to read, and the
// editor create procedure makes nothing, which a host reads as "no editor".
#include "adapters/aax/aax_editor.h"

namespace {

IAaxEffectGui* createNoAaxEditor() { return nullptr; }

} // namespace

bool aaxMonitorScales(float&) { return false; }

AaxCreateGui aaxEditorCreateProcedure() { return &createNoAaxEditor; }
