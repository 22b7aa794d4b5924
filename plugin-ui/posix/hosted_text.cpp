/*
 * Offers no hosted text here: createHostedText always returns null.
 */
#include "plugin-ui/instance-hosting/hosted_text.h"

gui::Text* createHostedText(gui::DeviceBacking*) { return nullptr; }
