// The frame's menus: help, MIDI and presets (rebuilt from scratch at every
// opening, so they show the current settings, assignments and folders) and
// the preset name button's context menu (built once, adjusted at opening).
// Interface thread only.
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "base/version_info.h"
#include "framework/generic_plugin.h"
#include "framework/midi_input.h"
#include "framework/plugin_parameter.h"
#include "framework/preset_cache.h"
#include "framework/preset_folder.h"
#include "framework/preset_info.h"
#include "gui/control.h"
#include "gui/widgets/button.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "plugin-ui/preset_menu.h"

namespace {

// Gesture flags of the name button while a browser exists: a touch picks it
// by distance, and a long press counts as a context click.
constexpr int32_t kBrowserButtonGestures = 1 | 8;

// May be null, so callers test it. Click handlers call it again instead of keeping the pointer
// from when the menu was built.
GenericPlugin::SharedSettings* sharedSettings() { return GenericPlugin::processWide().sharedSettings.get(); }

// Appends an entry whose choice runs `action` (none for a plain entry).
gui::MenuItem* addEntry(gui::Menu* menu, const std::string& text, std::function<void()> action = {}) {
    auto* item = new gui::MenuItem(text);
    // Without an action the entry gets no handler here, which leaves it free to take one later, as
    // addSettingEntry does, or to serve as the parent of a submenu.
    if (action)
        item->selected.setHandler(new NotifyEvent::HandlerImplFunc([run = std::move(action)](void*) { run(); }));
    menu->insertItem(menu->count(), item);
    return item;
}

// An entry checked by a shared setting; choosing it flips the setting and the
// check, then runs `after`.
gui::MenuItem* addSettingEntry(gui::Menu* menu, const std::string& text,
                               Property<bool> GenericPlugin::SharedSettings::*setting,
                               std::function<void()> after = {}) {
    // Without shared settings the entry appears unchecked and choosing it does nothing.
    GenericPlugin::SharedSettings* shared = sharedSettings();
    gui::MenuItem* item = addEntry(menu, text);
    item->checked.assign(shared && (shared->*setting).get());
    item->selected.setHandler(new NotifyEvent::HandlerImplFunc([item, setting, after = std::move(after)](void*) {
        GenericPlugin::SharedSettings* settings = sharedSettings();
        if (!settings) return;
        // The new state comes from the setting and not from the check mark, so a change made
        // elsewhere since the menu was built is flipped from its real value.
        const bool on = !(settings->*setting).get();
        (settings->*setting).assign(on);
        item->checked.assign(on);
        // Runs last, so the callback already sees the new setting.
        if (after) after();
    }));
    return item;
}

// Rounds to the nearest whole number, halves away from zero: 0.4 counts as zero, 0.5 and -0.5 do
// not.
bool roundsToZero(const AbstractPluginParameter* parameter) { return std::lround(parameter->value()) == 0; }

} // namespace

// Any kind other than 0 or 1 gives an empty string.
std::string GenericPluginInterface::linkUrl(int32_t kind) {
    if (kind == 0) return kMakerWebSite;
    if (kind == 1) return kMakerSupportPage;
    return std::string();
}

// ------------------------------------------------------------------ help

void GenericPluginInterface::buildHelpMenu() {
    gui::PopupMenu* menu = helpMenu;
    if (!menu) return;
    menu->clear();
    addEntry(menu, "Help Topics", [this] { pluginEvent(OpenHelpMessage, 0); });
    // The callback turns hint updates on whichever way the setting was flipped.
    addSettingEntry(menu, "Show Interactive Help Hints", &GenericPlugin::SharedSettings::showInteractiveHelp,
                    [this] { ui->hintUpdatesEnabled = true; });
    if (frameOptions & ComponentDisplayItem)
        addSettingEntry(menu, "Show Component Displays", &GenericPlugin::SharedSettings::showComponentDisplays);
    menu->addSeparator();
    // Makes one click action per link. The kind is captured by value because the action runs long
    // after this function has returned. The address is stored in the frame before the event that
    // asks for it to be opened.
    const auto openLink = [this](int32_t kind) {
        return [this, kind] {
            urlToOpen = linkUrl(kind);
            pluginEvent(OpenUrlMessage, 0);
        };
    };
    addEntry(menu, "Marrowick Web Site", openLink(0));
    addEntry(menu, "Marrowick Support", openLink(1));
    menu->addSeparator();
    addEntry(menu, "About", [this] { showAbout(); });
}

// ------------------------------------------------------------------ MIDI

void GenericPluginInterface::buildMidiMenu() {
    gui::PopupMenu* menu = midiMenu;
    if (!menu) return;
    menu->clear();
    // May be null; the "Clear" submenu then gets no assignments from this function.
    ControllerMapping* map = GenericPlugin::processWide().controllerMapping.get();

    if (frameOptions & EnableMidiItem) {
        // The processor passes MIDI on only while the parameter is 0.
        gui::MenuItem* enable = addEntry(menu, "Enable MIDI", [this] {
            // Looked up at the click, and without the parameter the click has no effect. A value
            // that rounds to 0 is switched to MidiDisabled, any other value to MidiEnabled.
            AbstractPluginParameter* state = plugin->midiStateParameter;
            if (!state) return;
            state->setValue(
                roundsToZero(state) ? float(GenericPluginBase::MidiDisabled) : float(GenericPluginBase::MidiEnabled),
                0);
        });
        // With no state parameter the entry shows as checked.
        enable->checked.assign(!plugin->midiStateParameter || roundsToZero(plugin->midiStateParameter));
        menu->addSeparator();
    }

    // Added before it has any content, so that the assignments found below can be inserted into it
    // as a submenu.
    gui::MenuItem* clear = addEntry(menu, "Clear");
    // Each target once, under the lowest controller that moves it.
    const auto addAssignment = [&](int32_t target, const std::string& name) {
        // Controllers are tried upwards from 0 and the first match ends the search. If controllers
        // 7 and 11 both move parameter 3, only an entry for 7 appears. A target that no controller
        // moves gets no entry.
        for (int32_t c = 0; c < ControllerMapping::kControllers; ++c)
            if (map->parameterFor(c) == target) {
                clear->insertItem(clear->count(), new MidiMenuItem(c, name, this));
                return;
            }
    };
    if (map) {
        // Parameters come first, in index order, then the extra targets. An extra target's number
        // is its position added to kExtraMidiTargetBase, so the third one is looked up as the base
        // plus 2.
        for (int32_t i = 0; i < plugin->parameterCount(); ++i) addAssignment(i, plugin->parameter(i)->publicName);
        for (std::size_t k = 0; k < plugin->extraMidiTargets.size(); ++k)
            addAssignment(kExtraMidiTargetBase + int32_t(k), plugin->extraMidiTargets[k]);
    }
    addEntry(menu, "Revert", [this] { plugin->loadUserMidiMap(); });
    addEntry(menu, "Save", [this] { plugin->saveMidiMap(); });
    if (plugin->productKind == 1) addEntry(menu, "Load Factory Settings", [this] { plugin->loadDefaultMidiMap(); });

    // Listeners may add to "Clear" before its state is decided.
    midiMenuBuilding.notify(this);

    // Decided before "Clear All" is added, so that entry can't make an empty submenu look filled.
    // With no assignments the submenu is disabled and holds neither the separator nor "Clear All".
    clear->enabled.assign(clear->count() > 0);
    if (clear->count() > 0) {
        clear->addSeparator();
        addEntry(clear, "Clear All", [] {
            if (ControllerMapping* m = GenericPlugin::processWide().controllerMapping.get()) m->clearAll();
        });
    }
}

// --------------------------------------------------------------- presets

namespace {

// Fills either the whole presets menu, when a browser exists, or its "Options" submenu. The
// actions keep the bare frame pointer, so the frame must outlive the menu.
void addOptionEntries(GenericPluginInterface* frame, gui::Menu* menu) {
    // Listeners are notified after the setting has changed, so they can read its new value.
    addSettingEntry(menu, "Enable MIDI Program Changes", &GenericPlugin::SharedSettings::enableMidiProgramChanges,
                    [frame] { frame->midiProgramChangesToggled.notify(frame); });
    menu->addSeparator();
    addEntry(menu, "Save As Default", [frame] { frame->saveAsDefault(); });
    menu->addSeparator();
    addEntry(menu, "Open Other Preset...", [frame] { frame->openPresetDialog(); });
    addEntry(menu, "Change Preset Folder...", [frame] { frame->choosePresetFolder(); });
    addEntry(menu, "Restore Factory Presets", [frame] { frame->restoreFactoryPresets(); });
    addEntry(menu, "Refresh", [frame] {
        if (PresetManager* manager = frame->plugin->presetManager(-1)) manager->refresh();
    });
}

// An empty prefix matches nothing; otherwise a folder without a path would count as holding
// whichever preset is current.
bool startsWith(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

void GenericPluginInterface::buildPresetsMenu() {
    gui::PopupMenu* menu = presetsMenu;
    if (!menu) return;
    // Only the option entries are needed in this case, and they sit directly in the menu instead
    // of in a submenu.
    if (presetBrowser) {
        // The browser lists the presets itself.
        menu->clear();
        addOptionEntries(this, menu);
        return;
    }
    PresetManager* manager = plugin->presetManager(-1);
    GenericPlugin::SharedSettings* shared = sharedSettings();
    // Missing shared settings count as program changes switched off.
    const int32_t flags = shared && shared->enableMidiProgramChanges.get() ? PresetMenuDisplayText : 0;
    const std::string current = plugin->presetState ? plugin->presetState->presetPath.get() : std::string();
    // The fill clears the menu and takes the folder's name as its title.
    const std::string title = menu->title.value;
    if (manager) {
        fillPresetMenu(menu, manager, this, flags, current);
    } else {
        // No fill runs in this branch, so the entries of the previous opening have to be removed
        // here.
        menu->clear();
    }
    // Puts back the title saved above, so that the menu keeps its own name after the fill.
    menu->title.assign(title);
    menu->addSeparator();
    if (manager && !manager->extraRoots.empty()) {
        for (const PresetFolder* root : manager->extraRoots) {
            auto* entry = new gui::MenuItem(root->name);
            // The entry is filled as a submenu first, then given its text and check, and joins the
            // menu only when complete.
            fillPresetMenu(entry, root, this, flags, current);
            entry->text.assign(root->name);
            // Marks the extra root whose path begins the current preset's path, so the user can
            // see which submenu leads to it.
            entry->checked.assign(startsWith(current, root->path));
            menu->insertItem(menu->count(), entry);
        }
        menu->addSeparator();
    }
    addEntry(menu, "Save As...", [this] { saveAsDialog(); });
    menu->addSeparator();
    gui::MenuItem* options = addEntry(menu, "Options");
    addOptionEntries(this, options);
}

// ------------------------------------------------------ preset name button

void GenericPluginInterface::attachPresetContextMenu() {
    // The cast gives null both for a missing control and for one that isn't a button; nothing is
    // attached then, and the context menu isn't built either.
    auto* button = dynamic_cast<gui::Button*>(frameButtons[PresetNameButton]);
    if (!button) return;
    using Handler = NotifyEvent::HandlerImpl0<GenericPluginInterface>;
    // Each branch also undoes the other's popup menu and press handler, so calling this again
    // after the browser has appeared moves the button from menu to browser.
    if (presetBrowser) {
        button->popupMenu = nullptr;
        button->gestureFlags.assign(kBrowserButtonGestures);
        button->mouseDownEvent.setHandler(new Handler(this, &GenericPluginInterface::presetNamePressed));
    } else {
        button->popupMenu = presetsMenu;
        button->mouseDownEvent.setHandler(nullptr);
    }
    button->contextClickedEvent.setHandler(new Handler(this, &GenericPluginInterface::presetNameContextClicked));

    // Later calls stop here once the menu exists, having refreshed only the button's handlers.
    // Building it again would append every entry a second time.
    if (presetContextMenu || !ui->platformDelegate) return;
    presetContextMenu = ui->platformDelegate->createPopupMenu();
    if (!presetContextMenu) return;
    gui::PopupMenu* menu = presetContextMenu;
    gui::MenuItem* favorite = nullptr;
    gui::MenuItem* favoriteSeparator = nullptr;
    // The favourite entry exists only if the cache does when the menu is built. Both pointers stay
    // null otherwise, and the opening handler tests for that.
    if (GenericPlugin::processWide().presetCache) {
        favorite = addEntry(menu, "Favorite", [this] {
            PresetCache* cache = GenericPlugin::processWide().presetCache.get();
            // The path is read at the click, so the entry acts on the preset loaded then and not
            // on the one present when the menu was built.
            const std::string path = plugin->presetState ? plugin->presetState->presetPath.get() : std::string();
            if (!cache || path.empty()) return;
            const PresetInfo preset(path);
            if (cache->isFavorite(preset))
                cache->removeFavorite(preset);
            else
                cache->addFavorite(preset);
        });
        // addSeparator gives an index; the item behind it is kept so that the separator can be
        // hidden together with "Favorite".
        favoriteSeparator = menu->item(menu->addSeparator());
    }
    addEntry(menu, "Copy", [this] { copyPresetToClipboard(); });
    gui::MenuItem* paste = addEntry(menu, "Paste", [this] { pasteFromClipboard(); });
    menu->addSeparator();
    addEntry(menu, "Save", [this] { savePreset(); });
    addEntry(menu, "Save As...", [this] { saveAsDialog(); });

    menu->opening.setHandler(new NotifyEvent::HandlerImplFunc([this, favorite, favoriteSeparator, paste](void*) {
        PresetCache* cache = GenericPlugin::processWide().presetCache.get();
        // The separator is set whenever the entry is, so testing the entry covers both. With no
        // preset path the two are hidden, since there is nothing to mark as a favourite.
        if (favorite && cache) {
            const std::string path = plugin->presetState ? plugin->presetState->presetPath.get() : std::string();
            favorite->visible.assign(!path.empty());
            favoriteSeparator->visible.assign(!path.empty());
            if (!path.empty()) favorite->checked.assign(cache->isFavorite(PresetInfo(path)));
        }
        // Asked at every opening, because the clipboard can change between two openings of a menu
        // that is built only once.
        paste->enabled.assign(clipboardHoldsPreset());
    }));
}

void GenericPluginInterface::presetNamePressed(void* sender) {
    auto* button = static_cast<gui::Control*>(sender);
    // Presses with a button other than 0 pass through untouched, which leaves them to the context
    // click.
    if (!presetBrowser || button->lastPressButton() != 0) return;
    button->cancelMouse();
    // The browser's origin is the centre of the button in root coordinates: a button at (100, 20)
    // measuring 200 by 30 gives (200, 35).
    presetBrowser->setOrigin(button->rootOffset() +
                             gui::Point(button->width.get() * 0.5f, button->height.get() * 0.5f));
    presetBrowser->show();
}

void GenericPluginInterface::presetNameContextClicked(void* sender) {
    auto* button = static_cast<gui::Control*>(sender);
    if (!presetContextMenu) return;
    // The press point is relative to the button, so its root offset is added. A press at (12, 8)
    // in a button at (100, 20) gives (112, 28), passed on as a rectangle of one unit each way
    // because show takes an area.
    const gui::Point p = button->rootOffset() + button->lastPressPoint();
    presetContextMenu->show(gui::Rect(p.x, p.y, p.x + 1.0f, p.y + 1.0f));
}
