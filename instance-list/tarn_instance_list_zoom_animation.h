// Entering and leaving the instance list: the main EQ display shrinks from
// its own bounds into the own instance's box in the own row (and grows back
// out of it when the list closes), while the list scrolls so that the own row
// stays under the display and the display's backdrop takes the row colour.
//
// Editor window thread only, stepped by the list's animator. The animator
// deletes it after its last step; the list forgets it at that step.
#pragma once

#include "gui/animation.h"
#include "gui/color.h"
#include "gui/geometry.h"
#include "instance-list/tarn_instance_list.h"

class TarnInstanceList::ZoomAnimation : public gui::Animation {
public:
    // Reads the direction from the controller's list mode; everything the
    // steps need is computed here, and the first step is applied at once.
    explicit ZoomAnimation(TarnInstanceList* list);
    ~ZoomAnimation() override;
    void apply(float progress) override;

    // The end state without an animation (no animator): the own row takes
    // over from the display, or the rows go.
    static void complete(TarnInstanceList* list, bool entering);
    // The display's backdrop tint at amount e (0 list background, 1 row).
    static gui::Color tint(gui::Color background, gui::Color row, float e);

    TarnInstanceList* list; // not owned
    bool entering;
    // The display's bounds in its parent's coordinates.
    gui::Rect start;
    gui::Rect target;
    // The parent's offset in the editor, to compare with the rows.
    gui::Point parentOffset;
    gui::Color background;
    // The centre pixel of the row artwork.
    gui::Color rowColour;
};
