// The MIDI-learn overlay as the editor frame sees it: the frame creates it
// when MIDI learn turns on, tells it about binding, map and assignment
// changes, and fades it out and closes it when MIDI learn turns off.
#pragma once

#include "gui/overlay.h"

class AbstractMidiLearnController : public gui::Overlay {
public:
    using Overlay::Overlay;

    // Popup buttons registered with the overlay stay open while it is shown.
    virtual void holdPopups() = 0;
    // After bindings changed: keeps the selection when its target still exists.
    virtual void refreshSelection() = 0;
    virtual void controllerMapChanged() = 0;
    // After a preset load or an assignment change.
    virtual void refreshBadges() = 0;
    virtual void releasePopups() = 0;
};
