/*
 * Builds the size button through the frame's own builder and gives it one unnamed item per choice,
 * so that only the icon shows on its face. The choices come from the process-wide plug-in record,
 * except for the custom entry, which depends on whether this frame's plug-in is resizable. The
 * Marrowick frame then registers the finished button under its frame id and attaches the menu, in
 * that order.
 */
#include "plugin-ui/size_button.h"

#include <algorithm>
#include <string>

#include "base/files.h"
#include "gui/widgets/select_button.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "plugin-ui/marrowick_plugin_interface.h"

namespace {

constexpr float kSizeButtonWidth = 20.0f;
constexpr int32_t kIconAlpha = 128;

const char kSizesHint[] =
    "The Resize / Scaling button selects between different interface sizes, ranging from small to large sizes, and "
    "sets the preferred interface scaling. Once you've chosen a setting, new instances of the plug-in will always "
    "open with the selected size and scaling.\n\nIf an option is greyed out, this means that the current display is "
    "too small to support this interface size.\n\nNote that the VST3 format supports custom resizing: you can "
    "simply drag the edges of the plug-in window to resize to any size if your host supports this.";

const char kScalingHint[] =
    "The Resize / Scaling button sets the preferred interface scaling. Once you've chosen a setting, new instances "
    "of the plug-in will always open with the selected scaling.\n\nIf an option is greyed out, this means that the "
    "current display is too small to support this scaling.";

} // namespace

gui::SelectButton* addSizeButton(GenericPluginInterface& frame, gui::Button::Style* style) {
    gui::SelectButton* button = frame.builder.addSelectButton(0.0f, 0.0f, style);
    frame.builder.placeButton(button, 0.0f, 0.0f, kSizeButtonWidth);
    // A product without the icon still gets a working button.
    if (resourceExistsWithHighRes("IconResize.png")) button->loadOverlayBitmaps("IconResize.png", std::string());
    button->overlayAlignment.assign(gui::AlignCentre);
    button->overlayAlpha.assign(kIconAlpha);
    button->anchors.assign(gui::Control::AnchorRight);

    // The items have no names, so the button shows only its icon.
    const auto& sizes = GenericPlugin::processWide().interfaceSizes;
    // The custom entry is added before the named sizes, so whether it exists decides at which
    // position the first named size stands.
    if (frame.plugin->isResizable()) button->addItem(std::string(), "Custom Size");
    for (const GenericPlugin::InterfaceSize& size : sizes) button->addItem(std::string(), size.name);
    // Three named sizes give a maximum of 2. The count is made signed before the subtraction, so
    // an empty list gives -1, which max raises to 0; unsigned arithmetic would wrap to a huge
    // value instead.
    button->maximum.assign(std::max(int32_t(sizes.size()) - 1, 0));
    // An empty size list picks the text that speaks of scaling alone.
    button->hintText.assign(sizes.empty() ? kScalingHint : kSizesHint);
    return button;
}

gui::SelectButton* MarrowickPluginInterface::createSizeButton() {
    gui::SelectButton* button = addSizeButton(*this, barButtonStyle);
    registerFrameButton(SizeButton, button);
    attachSizeButton(button);
    return button;
}
