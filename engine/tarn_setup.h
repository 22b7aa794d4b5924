// Process-wide set-up of a plug-in library that carries the equalizer. Each
// library (CLAP, AAX) calls it from its load entry point, before the first
// instance exists; further calls do nothing.
#pragma once

void setUpTarnLibrary();
