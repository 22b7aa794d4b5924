// The help text of every equalizer parameter, as the editor shows it for the
// parameter's controls. Several parameters share one text; some have none.
#pragma once

class TarnParameters;

// Writes the texts into the parameters' help fields; run once at set-up.
void assignHelpTexts(TarnParameters& parameters);
