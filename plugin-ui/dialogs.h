// Dialogs drawn inside the editor window: a control that covers the whole
// window (taking every click that reaches it) with a centred background
// image carrying labels. The About dialog closes on a click by handing
// itself to the frame, which deletes it later on the interface thread.
#pragma once

#include <string>

#include "gui/control.h"

class GenericPluginInterface;

namespace gui {
class Image;
class Label;
} // namespace gui

class GenericDialog : public gui::Dialog {
public:
    class Style : public gui::Component {
    public:
        explicit Style(gui::UserInterface* ui);

        // Resource name of the background image.
        Property<std::string> backgroundImage;
        // Where label coordinates start inside the background image.
        Property<gui::Point> contentOrigin;
    };

    // Covers the frame's root and keeps covering it when the window resizes;
    // the background stays where it was centred.
    GenericDialog(GenericPluginInterface* frame, Style* style);

    // A label on the background at (x, y) from the content origin; it lets
    // clicks through to the image.
    gui::Label* addLabel(float x, float y, const std::string& text);

    gui::Image* backgroundImageControl; // child of the dialog
    GenericPluginInterface* frame;      // not owned
    Style* style;                       // not owned
};

class AboutDialog : public GenericDialog {
public:
    AboutDialog(GenericPluginInterface* frame, Style* style);

    // "%s %d, %d" with the month name (index clamped to 0..11), the day and
    // the year from years since 1900.
    static std::string buildDateText(int month, int day, int yearsSince1900);
    // The format's own text, or the text the library without one shows.
    static std::string formatText(const std::string& pluginFormatText);

private:
    void imageClicked(void* sender);
};
