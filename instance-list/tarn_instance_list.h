// The instance list of the main editor: a full-window control behind every
// other control, shown when the user switches the editor to the list. For
// now it holds nothing; the editor creates it hidden and keeps it sized.
#pragma once

#include "base/property.h"
#include "gui/animation.h"
#include "gui/color.h"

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
    // Colour of every row's collision display; the editor sets it from the
    // accessible-colours setting.
    Property<gui::Color> collisionColor{gui::Color(255, 255, 255, 255)};
    // Rows show collisions; the editor follows "Analyzer Show Collisions".
    Property<bool> showCollisions{true};
};
