/*
 * Binds the dialogs' properties to their owners and converts strings between the form the
 * properties hold and the form dialogs use.
 */
#include "gui/dialogs.h"

#include "base/strings.h"

namespace gui {

OpenSaveDialog::OpenSaveDialog()
    : defaultExtension(this),
      path(this),
      filter(this),
      folder(this),
      fileKind(this),
      anchorRect(this),
      accepted(this, false) {}

SelectFolderDialog::SelectFolderDialog() : folder(this), message(this) {}

// "Text|*.txt" becomes Text, zero, *.txt, zero, zero. The closing zeros are part of the string, so
// its size counts them.
std::u16string dialogFilterList(const std::string& filter) {
    std::u16string list = utf8ToUtf16(filter);
    for (char16_t& c : list)
        if (c == u'|') c = 0;
    list.push_back(0);
    list.push_back(0);
    return list;
}

// Removes one backslash at most; chosenFolderPath adds it back.
std::string folderWithoutTrailingBackslash(const std::string& folder) {
    if (!folder.empty() && folder.back() == '\\') return folder.substr(0, folder.size() - 1);
    return folder;
}

std::string folderPrompt(const std::string& message) {
    if (message.empty() || message.back() == ':') return message;
    return message + ":";
}

std::string chosenFolderPath(const std::string& path) {
    if (!path.empty() && path.back() == '\\') return path;
    return path + "\\";
}

} // namespace gui
