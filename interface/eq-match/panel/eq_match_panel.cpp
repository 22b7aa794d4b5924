#include "interface/eq-match/panel/eq_match_panel.h"

#include "interface/eq-match/audio_file_reference.h"
#include "plugin-ui/generic_plugin_interface_base.h"

EQMatchPanel::EQMatchPanel(GenericPluginInterfaceBase* o, GenericPlugin* p)
    : gui::Control(o->ui), analyzer(1, 0, 1024, 8192), owner(o), plugin(p) {}

EQMatchPanel::~EQMatchPanel() = default;

void EQMatchPanel::propertyChanged(AbstractProperty* property) { gui::Control::propertyChanged(property); }
void EQMatchPanel::mouseDown(int32_t, gui::Point, int32_t) {}
void EQMatchPanel::paint(gui::Canvas*) {}
void EQMatchPanel::resized() {}
void EQMatchPanel::presetSelected(PresetInfo* preset) { savedSpectrumChosen(preset); }
void EQMatchPanel::show() {}
void EQMatchPanel::setPage(int32_t, bool) {}
void EQMatchPanel::layout() {}
void EQMatchPanel::updatePlotterVisibility() {}
void EQMatchPanel::selectReference(int32_t, PresetInfo*) {}
void EQMatchPanel::loadReferenceFile(const std::string&) {}
void EQMatchPanel::savedSpectrumChosen(PresetInfo*) {}
void EQMatchPanel::close() {}
bool EQMatchPanel::isShown() const { return false; }
void EQMatchPanel::setRecording(int32_t, bool) {}
void EQMatchPanel::buttonClicked(void*) {}
void EQMatchPanel::bandCountChanged(void*) {}
void EQMatchPanel::applyResultBands() {}
int32_t EQMatchPanel::firstUnusedBand() { return -1; }
void EQMatchPanel::statusTimerTick(void*) {}
void EQMatchPanel::updateHelpText() {}
void EQMatchPanel::referenceMenuOpening(void*) {}
void EQMatchPanel::referenceMenuRefresh(void*) {}
void EQMatchPanel::showReferenceMenu() {}
void EQMatchPanel::referenceMenuItemChosen(int32_t) {}
void EQMatchPanel::otherInstanceChosen(int32_t) {}
void EQMatchPanel::openFileChosen(const std::string&) {}
void EQMatchPanel::saveInputSpectrum(const std::string&) {}
