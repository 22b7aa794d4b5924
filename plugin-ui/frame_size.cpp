// The frame's interface size and scaling: the size button's menu, the host
// resize, the root's resize and full-screen handlers, the size check after a
// monitor change and the component displays.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/lock.h"
#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/widgets/select_button.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace {

// Full screen climbs to the largest step at which this many units still fit
// across the monitor.
constexpr float kFullScreenWidth = 1500.0f;

// The root's sizes are floats and the settings hold whole units, so sizes are compared after this
// rounding: a root 799.6 wide counts as 800 and starts no new resize. Halves go away from zero,
// 2.5 to 3 and -2.5 to -3.
int32_t roundHalfAway(float v) { return static_cast<int32_t>(std::lround(v)); }

// One step of the scaling submenu.
class ScaleMenuItem : public gui::MenuItem {
public:
    ScaleMenuItem(GenericPluginInterface* f, int32_t s) : gui::MenuItem(std::string()), frame(f), step(s) {}
    // The scale is changed first and the base class finishes the selection afterwards.
    void select() override {
        frame->chooseScale(step);
        gui::MenuItem::select();
    }

    GenericPluginInterface* frame; // not owned
    // Index of a scaling step, the same index the frame uses for scalingItems.
    int32_t step;
};

} // namespace

// ---------------------------------------------------------- size button and menu

gui::SelectButton* GenericPluginInterface::sizeButton() const {
    // Null when the slot is empty or holds another kind of control, so callers test the result.
    return dynamic_cast<gui::SelectButton*>(frameButtons[SizeButton]);
}

// The button must already sit in frameButtons[SizeButton]: addScalingMenu and updateSizeMenu look
// it up there and do not use the argument.
void GenericPluginInterface::attachSizeButton(gui::SelectButton* button) {
    if (!button) return;
    // Lets the button hold -1, the layout value of the custom size, which updateSizeMenu assigns
    // to it.
    if (plugin->isResizable()) button->minimum.assign(-1);
    addScalingMenu();
    updateSizeMenu();
    // The available screen area can differ at each opening, so the entries are checked again then.
    if (auto* menu = dynamic_cast<gui::PopupMenu*>(button->itemMenu()))
        menu->opening.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { updateSizeMenu(); }));
}

void GenericPluginInterface::addScalingMenu() {
    gui::SelectButton* button = sizeButton();
    // A filled first slot means the steps were added before; a second call must not add them
    // twice.
    if (!button || scalingItems[0]) return;
    gui::Menu* menu = button->itemMenu();
    gui::Menu* target = menu;
    // A menu that already has entries gets the steps in a submenu behind a separator; an empty one
    // takes them directly.
    if (menu->count() > 0) {
        menu->addSeparator();
        auto* scaling = new gui::MenuItem("Scaling");
        menu->insertItem(menu->count(), scaling);
        target = scaling;
    }
    for (int32_t step = 0; step < gui::DeviceBacking::stepCount; ++step) {
        auto* item = new ScaleMenuItem(this, step);
        // Kept by step so that updateScalingItems can reach each item without searching the menu.
        scalingItems[std::size_t(step)] = item;
        target->insertItem(target->count(), item);
    }
    if (auto* popup = dynamic_cast<gui::PopupMenu*>(menu))
        popup->opening.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { updateScalingItems(); }));
}

// Enables the sizes that fit the screen and brings the button in line with the stored layout. Runs
// on attaching, on each opening of the menu and after a resize of the root.
void GenericPluginInterface::updateSizeMenu() {
    gui::SelectButton* button = sizeButton();
    if (!button) return;
    const gui::Point area = ui->platformDelegate ? ui->platformDelegate->availableScreenSize() : gui::Point();
    const auto& sizes = GenericPlugin::processWide().interfaceSizes;
    const auto& entries = button->menuItems();
    const bool resizable = plugin->isResizable();
    // A resizable plug-in has the custom size as entry 0, which shifts the fixed sizes by one:
    // sizes[1] is then entries[2], otherwise entries[1].
    const std::size_t first = resizable ? 1 : 0;
    // Strictly smaller: a size as large as the area leaves no room for the
    // window's frame. The smallest size is always offered.
    for (std::size_t i = 1; i < sizes.size() && first + i < entries.size(); ++i)
        entries[first + i]->enabled.assign(float(sizes[i].width) < area.x && float(sizes[i].height) < area.y);
    GenericPlugin::Settings* settings = plugin->settings.get();
    if (resizable && settings && !entries.empty()) {
        const int32_t w = settings->interfaceWidth.get();
        const int32_t h = settings->interfaceHeight.get();
        gui::MenuItem* custom = entries[0];
        if (std::any_of(sizes.begin(), sizes.end(), [&](const auto& s) { return s.width == w && s.height == h; }))
            custom->visible.assign(false);
        // Tested after the match above, so a custom layout in use stays visible even when its
        // width and height equal one of the fixed sizes.
        if (settings->interfaceLayout.get() == -1) custom->visible.assign(true);
        custom->enabled.assign(float(w) < area.x && float(h) < area.y);
    }
    if (settings) button->value.assign(settings->interfaceLayout.get());
}

void GenericPluginInterface::updateScalingItems() {
    if (!scalingItems[0]) return;
    gui::DeviceBacking& backing = ui->deviceBacking;
    gui::RootControl* root = ui->rootControl();
    const auto& sizes = GenericPlugin::processWide().interfaceSizes;
    float rw = root ? float(roundHalfAway(root->width.get())) : 0.0f;
    float rh = root ? float(roundHalfAway(root->height.get())) : 0.0f;
    // In full screen the root is as large as the monitor and says nothing about the window, so the
    // smallest fixed size is the reference instead.
    if (root && root->fullScreen.get() && !sizes.empty()) {
        rw = float(sizes.front().width);
        rh = float(sizes.front().height);
    }
    const gui::Point area = ui->platformDelegate ? ui->platformDelegate->availableScreenSize() : gui::Point();
    // An empty reference size limits nothing.
    const float limit = rw > 0.0f && rh > 0.0f ? std::min(area.x / rw, area.y / rh) * backing.scale()
                                               : std::numeric_limits<float>::infinity();
    const int32_t effective = backing.effectiveStep();
    for (int32_t step = 0; step < gui::DeviceBacking::stepCount; ++step) {
        gui::MenuItem* item = scalingItems[std::size_t(step)];
        std::string text = std::to_string(gui::DeviceBacking::stepPercent(step)) + "%";
        if (step == backing.systemStep()) text += " (Monitor Default)";
        item->text.assign(text);
        item->checked.assign(step == effective);
        // The area and the reference size are in units of the current scale, hence the
        // multiplication by it in the limit. With an area of 1600 x 900, a reference of 1000 x 600
        // and scale 1.5, the limit is min(1.6, 1.5) * 1.5 = 2.25, and steps with a larger factor
        // are greyed out.
        item->enabled.assign(gui::DeviceBacking::stepFactor(step) <= limit);
    }
}

// The button's value is a layout index, or -1 for the custom size. It goes through the settings
// because applyInterfaceSize takes no size but asks the plug-in for it.
void GenericPluginInterface::chooseInterfaceSize() {
    gui::SelectButton* button = sizeButton();
    GenericPlugin::Settings* settings = plugin->settings.get();
    if (!button || !settings) return;
    gui::RootControl* root = ui->rootControl();
    if (root && root->fullScreen.get()) root->fullScreen.assign(false);
    settings->interfaceLayout.assign(button->value.get());
    applyInterfaceSize();
}

void GenericPluginInterface::chooseScale(int32_t step) {
    gui::DeviceBacking& backing = ui->deviceBacking;
    // Full screen and window keep separate overrides, so a choice made in one leaves the other as
    // it was.
    auto& table = backing.fullScreen.get() ? backing.fullScreenOverrides : backing.normalOverrides;
    // The choice is filed under the monitor's own step: on a monitor whose system step is 2,
    // choosing step 4 sets table[2] = 4, and monitors with other system steps keep their entries.
    table[std::size_t(backing.systemStep())] = std::clamp(step, 0, gui::DeviceBacking::stepCount - 1);
    // Must follow the change of the table, which holds the new choice.
    backing.updateScale();
    if (GenericPlugin::Settings* settings = plugin->settings.get())
        settings->scalingAdjustments.assign(backing.formatOverrides());
}

// ---------------------------------------------------------- applying the size

void GenericPluginInterface::applyInterfaceSize() {
    // Off the interface thread the call only posts a message; uiMessage then calls this method
    // again on the right thread.
    if (!ui->isUIThread()) {
        pluginEvent(ApplySizeMessage, 0);
        return;
    }
    gui::RootControl* root = ui->rootControl();
    if (!root) return;
    ScopedLock hold(root);
    const int32_t w = plugin->interfaceWidth();
    const int32_t h = plugin->interfaceHeight();
    // An unchanged size ends here, without asking the host or showing the hint.
    if (w == roundHalfAway(root->width.get()) && h == roundHalfAway(root->height.get())) return;
    // The host has to agree before the root changes, or the two would differ in size. With no
    // listener or a refusal the root stays as it is and the user gets the hint; the settings are
    // not rolled back.
    if (interfaceListener && interfaceListener->requestResize(w, h)) {
        root->size.set(gui::Point(float(w), float(h)));
        return;
    }
    showHelpHint(
        "Your host cannot dynamically resize the plug-in interface. To apply the new interface size, simply "
        "close the plug-in interface and then re-open it.",
        3);
}

void GenericPluginInterface::setComponentDisplay(int32_t index, bool shown) {
    if (!ui->isUIThread()) {
        // Index and flag share one argument: panel 3 shown is 3 * 2 + 1 = 7, which uiMessage
        // splits into 7 >> 1 = 3 and 7 & 1 = 1.
        pluginEvent(ComponentDisplayMessage, index * 2 + (shown ? 1 : 0));
        return;
    }
    // A bit outside the mask's word is no panel at all.
    if (index < 0 || index > 30) return;
    if (GenericPlugin::Settings* settings = plugin->settings.get()) {
        int32_t mask = settings->interfacePanels.get();
        // One bit per panel: with mask 3, showing panel 2 gives 7 and hiding panel 0 gives 2. It
        // is stored before the size is applied, so the plug-in is asked for its size with the new
        // mask in place.
        mask = shown ? (mask | (1 << index)) : (mask & ~(1 << index));
        settings->interfacePanels.assign(mask);
    }
    gui::RootControl* root = ui->rootControl();
    // In full screen the root keeps the monitor's size, and only the bars and the preset browser
    // are laid out again.
    if (!root || !root->fullScreen.get()) applyInterfaceSize();
    layoutBars();
    adaptToSize();
}

// ---------------------------------------------------------- monitor and full screen

void GenericPluginInterface::monitorChanged(void*) {
    if (!sizeChecker || !sizeChecker->timer) return;
    // Stopping before starting begins the wait anew, so a run of monitor changes puts the check
    // off until they settle.
    sizeChecker->timer->stop();
    sizeChecker->timer->start();
}

void GenericPluginInterface::fullScreenChanging(void*) {
    gui::DeviceBacking& backing = ui->deviceBacking;
    // The step in use before the switch: the backing has not learnt it yet.
    int32_t d = backing.effectiveStep();
    const float scale = backing.scale();
    const float aw = ui->platformDelegate ? ui->platformDelegate->availableScreenSize().x : 0.0f;
    // Multiplying the width by the scale gives the monitor's true width. With 1600 units at scale
    // 1.5, a next factor of 1.5 needs 1500 * 1.5 / 1.5 = 1500 and is taken, while 1.75 needs 1750
    // and ends the climb. The step never falls below the one in use.
    while (d < gui::DeviceBacking::stepCount - 1 &&
           aw >= gui::DeviceBacking::stepFactor(d + 1) * kFullScreenWidth / scale)
        ++d;
    backing.fullScreenFallbackStep = d;
}

void GenericPluginInterface::checkInterfaceSize() {
    gui::RootControl* root = ui->rootControl();
    GenericPlugin::Settings* settings = plugin->settings.get();
    if (!root || root->fullScreen.get() || !settings || !ui->platformDelegate) return;
    const gui::Point area = ui->platformDelegate->availableScreenSize();
    // A window exactly as large as the area may stay, although updateSizeMenu offers only sizes
    // strictly smaller.
    if (roundHalfAway(root->width.get()) <= area.x && roundHalfAway(root->height.get()) <= area.y) return;
    const auto& sizes = GenericPlugin::processWide().interfaceSizes;
    const int32_t layout = settings->interfaceLayout.get();
    if (layout != -1) {
        int32_t fit = 0;
        // Searches downwards from the stored layout, so the window never grows here. With widths
        // 800, 1000, 1200 and 1600, heights that fit, layout 3 and an area 1100 wide, it stops at
        // index 1. A layout past the end starts at the last size, and if nothing fits the smallest
        // is used.
        for (int32_t i = std::min<int32_t>(layout, int32_t(sizes.size()) - 1); i >= 0; --i) {
            const GenericPlugin::InterfaceSize& s = sizes[std::size_t(i)];
            if (float(s.width) <= area.x && float(s.height) <= area.y) {
                fit = i;
                break;
            }
        }
        settings->interfaceLayout.assign(fit);
    }
    // The custom size only shrinks here.
    settings->interfaceWidth.assign(std::min(settings->interfaceWidth.get(), roundHalfAway(area.x)));
    // The custom size is limited whatever the layout, so choosing it later does not bring back a
    // size too large for this monitor.
    settings->interfaceHeight.assign(std::min(settings->interfaceHeight.get(), roundHalfAway(area.y)));
    applyInterfaceSize();
}

void GenericPluginInterface::rootResized(void*) {
    gui::RootControl* root = ui->rootControl();
    if (!root) return;
    const int32_t w = roundHalfAway(root->width.get());
    const int32_t h = roundHalfAway(root->height.get());
    // Sizes seen in full screen or during the switch are not stored, so the window's own size
    // survives for the way back.
    if (!root->fullScreen.get() && !root->isSwitchingFullScreen()) {
        plugin->storeInterfaceSize(w, h);
        const int32_t pw = plugin->interfaceWidth();
        const int32_t ph = plugin->interfaceHeight();
        // The settings clamped the size: the resize comes back through here.
        if (plugin->isResizable() && (pw != w || ph != h)) {
            root->size.set(gui::Point(float(pw), float(ph)));
            return;
        }
    }
    gui::Bitmap* background = ui->backgroundBitmap();
    const gui::Rect area = background ? background->logicalRect() : gui::Rect();
    // The tolerance is the float epsilon, so at window sizes practically any difference reloads
    // the image. A missing background counts as an empty rectangle and is loaded too.
    if (std::fabs(area.width() - float(w)) > 1.1920929e-7f || std::fabs(area.height() - float(h)) > 1.1920929e-7f)
        updateBackground();
    if (auto* button = dynamic_cast<gui::Button*>(frameButtons[FullScreenButton]))
        button->on.assign(root->fullScreen.get());
    // The preset browser gets its new origin here before adaptToSize fits its height.
    layoutBars();
    adaptToSize();
    updateSizeMenu();
    relayout();
}
