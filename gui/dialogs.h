// File and folder dialogs as the toolkit sees them: the caller sets the
// properties, shows the dialog and reads the result from the properties
// (and, for the file dialog, from its `closed` event).
#pragma once

#include <string>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/geometry.h"

namespace gui {

class OpenSaveDialog : public PropertyOwner {
public:
    OpenSaveDialog();
    void propertyChanged(AbstractProperty*) override {}
    virtual ~OpenSaveDialog() = default;
    // `save` true: a save dialog; false: an open dialog. Fires `closed`.
    virtual void show(bool save) = 0;

    // Without the dot.
    Property<std::string> defaultExtension;
    // Result, UTF-8.
    Property<std::string> path;
    // Display names and patterns, all separated by "|".
    Property<std::string> filter;
    Property<std::string> folder;
    Property<std::string> fileKind;
    Property<Rect> anchorRect;
    Property<bool> accepted;
    NotifyEvent closed;
};

class SelectFolderDialog : public PropertyOwner {
public:
    SelectFolderDialog();
    void propertyChanged(AbstractProperty*) override {}
    virtual ~SelectFolderDialog() = default;
    // True when a folder was chosen; it is then in `folder`.
    virtual bool show() = 0;

    // Start folder and result.
    Property<std::string> folder;
    Property<std::string> message;
};

// The filter as the system's list: every "|" a zero, two zeros at the end.
std::u16string dialogFilterList(const std::string& filter);
// The start folder without one trailing backslash.
std::string folderWithoutTrailingBackslash(const std::string& folder);
// The prompt with ":" appended unless it is empty or ends with one.
std::string folderPrompt(const std::string& message);
// A chosen folder ends with exactly one backslash.
std::string chosenFolderPath(const std::string& path);

} // namespace gui
