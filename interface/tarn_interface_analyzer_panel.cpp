// Placeholder: the analyzer panel, piano roll and MIDI-learn band selector.
#include "interface/tarn_interface.h"

void TarnInterface::createAnalyzerPanel() {}

void TarnInterface::createPianoRoll() {}

AbstractMidiLearnController* TarnInterface::createMidiLearnController() {
    return MarrowickPluginInterface::createMidiLearnController();
}

void TarnInterface::showSideChainSourceMenu(void*) {}

void TarnInterface::openSideChainSourceMenu(void*) {}

void TarnInterface::toggleExternalSpectrum(void*) {}

void TarnInterface::selectSideChainAsExternal(void*) {}

void TarnInterface::selectInstanceAsExternal(void*) {}

void TarnInterface::midiLearnBandChosen(void*) {}

bool TarnInterface::analyzerPanelClicked(void*) { return false; }
