/*
 * Pairs a new Windows text object with a new bitmap on the same backing.
 */
#include "gui/windows/windows_bitmap.h"
#include "gui/windows/windows_text.h"
#include "plugin-ui/instance-hosting/hosted_text.h"

gui::Text* createHostedText(gui::DeviceBacking* backing) {
    return new gui::WindowsText(backing, new gui::WindowsBitmap(backing));
}
