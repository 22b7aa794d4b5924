/*
 * Builds dialogs as children of the frame's root control, with labels placed on a centred
 * background image. Label positions are shifted by the style's content origin, so one style
 * decides both the picture and where its text starts. The About dialog fills itself once, in its
 * constructor, from the process-wide version information. It closes by storing itself in the frame
 * and raising a plug-in event.
 */
#include "plugin-ui/dialogs.h"

#include <algorithm>
#include <cstdio>

#include "base/version_info.h"
#include "framework/generic_plugin.h"
#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/shapes.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace {

constexpr int32_t kAllAnchors = 15;
constexpr int32_t kClickThrough = 255;
constexpr int32_t kWidthNoteOpacity = 160;
constexpr float kWidthNoteGap = 6.0f;
// Placeholder contact of the maker; the web address is the frame's link 0.
constexpr char kMakerEmail[] = "info@marrowick.example";

const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

} // namespace

GenericDialog::Style::Style(gui::UserInterface* ui)
    : gui::Component(ui), backgroundImage(this, std::string()), contentOrigin(this, gui::Point(0, 0)) {}

// The root control must exist already, because its size is read here. The style is kept as a bare
// pointer and read again by addLabel, so it has to outlive the last label added.
GenericDialog::GenericDialog(GenericPluginInterface* f, Style* s)
    : gui::Dialog(f->ui), backgroundImageControl(nullptr), frame(f), style(s) {
    gui::RootControl* root = f->ui->rootControl();
    parent.set(root);
    const gui::Rect r = root->local();
    setBounds(r.left, r.top, r.width(), r.height());
    anchors.set(kAllAnchors);

    backgroundImageControl = new gui::Image(f->ui);
    backgroundImageControl->parent.set(this);
    // Nothing else here gives the image a size, so the resource is loaded before the centring
    // reads it. A dialog 800 wide with an image 300 wide puts the image at x = 250.
    backgroundImageControl->bitmap()->loadResource(style->backgroundImage.value);
    backgroundImageControl->setPosition(gui::Point((width.get() - backgroundImageControl->width.get()) / 2,
                                                   (height.get() - backgroundImageControl->height.get()) / 2));
    backgroundImageControl->anchors.set(0);
}

gui::Label* GenericDialog::addLabel(float x, float y, const std::string& text) {
    auto* label = new gui::Label(userInterface);
    label->parent.set(backgroundImageControl);
    label->setPosition(gui::Point(x + style->contentOrigin.value.x, y + style->contentOrigin.value.y));
    // A label that has no text part is still placed and returned, just without the text.
    if (gui::Text* t = label->text(0)) t->text.set(text);
    label->hitThreshold.set(kClickThrough);
    return label;
}

AboutDialog::AboutDialog(GenericPluginInterface* f, Style* s) : GenericDialog(f, s) {
    backgroundImageControl->clickedEvent.setHandler(
        new NotifyEvent::HandlerImpl0<AboutDialog>(this, &AboutDialog::imageClicked));

    // Stands in when the process holds no version information, so the labels below can use a plain
    // reference.
    static const VersionInfo kNone("");
    const VersionInfo* shared = GenericPlugin::processWide().versionInfo.get();
    const VersionInfo& info = shared ? *shared : kNone;

    gui::Label* name = addLabel(0, 0, info.displayName + info.majorSuffix());
    if (gui::Text* t = name->text(0)) t->bold.set(true);
    gui::Label* version = addLabel(0, 16, "version " + info.toString());
    // The version label already has its text here, so its width places the note: a width of 80
    // puts it at x = 86.
    addLabel(version->width.get() + kWidthNoteGap, 16, "(64-bit)")->opacity.set(kWidthNoteOpacity);
    addLabel(0, 42, kMakerEmail);
    addLabel(0, 58, frame->linkUrl(0));
    addLabel(0, 84, buildDateText(info.buildDate.month, info.buildDate.day, info.buildDate.year));
    addLabel(0, 168, formatText(info.pluginFormatText));
}

// Months count from 0, so (2, 5, 124) gives "March 5, 2024". The clamp keeps the index inside the
// name table, and the longest possible text fits the buffer.
std::string AboutDialog::buildDateText(int month, int day, int yearsSince1900) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d, %d", kMonthNames[std::clamp(month, 0, 11)], day, yearsSince1900 + 1900);
    return text;
}

std::string AboutDialog::formatText(const std::string& pluginFormatText) {
    return pluginFormatText.empty() ? std::string("AAX plug-in for Pro Tools") : pluginFormatText;
}

// The frame deletes the dialog once this click has returned.
void AboutDialog::imageClicked(void*) {
    // The click handler running now belongs to a child of this dialog, so the dialog can't be
    // deleted here. The pointer is stored before the event goes out.
    frame->dialogToDelete = this;
    frame->pluginEvent(-3, 0);
}
