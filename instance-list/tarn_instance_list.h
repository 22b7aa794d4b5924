// The instance list of the main editor: a full-window control behind every
// other control, shown when the user switches the editor to the list. For
// now it holds nothing; the editor creates it hidden and keeps it sized.
#pragma once

#include "gui/animation.h"

class GenericPluginInterface;
class TarnController;

class TarnInstanceList : public gui::AnimatedControl {
public:
    // Neither argument is owned; both outlive the list. The editor gives it
    // its animator.
    TarnInstanceList(GenericPluginInterface* owner, TarnController* controller);
    ~TarnInstanceList() override;

    GenericPluginInterface* owner; // not owned
    TarnController* controller;    // not owned
};
