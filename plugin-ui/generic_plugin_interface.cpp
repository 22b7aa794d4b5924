/*
 * Ties the editor window to a plug-in: edits go down to it, and its notifications come back as
 * numbered codes. They enter through the Notifier, which the plug-in holds as its listener;
 * pluginEvent posts them to the message queue, and uiMessage turns each code into a refresh, a
 * save or a hook call. When a post fails, a bit in lostEvents can keep the code until a heartbeat
 * replays it with the argument -1. The listener is connected first in the constructor and cut
 * first in the destructor. MIDI learn shares lastTouchedParameter and midiLearnController between
 * edits, the learn switch and controller messages.
 */
#include "plugin-ui/generic_plugin_interface.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/files.h"
#include "framework/preset_info.h"
#include "gui/animation.h"
#include "gui/bitmap.h"
#include "gui/control.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/timer.h"
#include "gui/widgets/button.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/shapes.h"
#include "plugin-ui/ab_button.h"
#include "plugin-ui/abstract_midi_learn_controller.h"
#include "plugin-ui/shell_open.h"

namespace {

constexpr int32_t kFadeOutMs = 150;

// Codes whose loss the next heartbeat repairs, one bit each. Plug-in codes
// -1033..-1025 take bits 0..8, the undo message bit 9, the frame's own
// codes -5..-1 bits 10..14. -6 carries a value that a replay could not
// restore, so it has no bit.
uint32_t lostBit(int32_t code) {
    // The bit is the distance below ParameterChangedEvent: -1025 gives bit 0, and -1033 gives
    // -1025 + 1033 = 8.
    if (code <= ParameterChangedEvent && code >= TrackContextEvent) return 1u << (ParameterChangedEvent - code);
    if (code == GenericPluginInterfaceBase::kUndoMessage) return 1u << 9;
    // The frame's codes follow the undo bit: -1 gives 9 + 1 = 10 and -5 gives 14. A code outside
    // these groups returns 0 and is simply dropped when its post fails.
    if (code >= GenericPluginInterface::ApplySizeMessage && code <= GenericPluginInterface::OpenUrlMessage)
        return 1u << (9 - code);
    return 0;
}

// The inverse of lostBit, and the two must change together: bit 8 gives -1025 - 8 = -1033, bit 10
// gives 9 - 10 = -1. Expects only bits that lostBit hands out.
int32_t codeOfLostBit(int32_t bit) {
    if (bit <= 8) return ParameterChangedEvent - bit;
    if (bit == 9) return GenericPluginInterfaceBase::kUndoMessage;
    return 9 - bit;
}

} // namespace

// ------------------------------------------------------------ MidiMenuItem

GenericPluginInterface::MidiMenuItem::MidiMenuItem(int32_t c, const std::string& name, GenericPluginInterface* f)
    : gui::MenuItem(std::to_string(c) + ": " + name), controller(c), frame(f) {}

void GenericPluginInterface::MidiMenuItem::select() {
    // Parameter -1 stands for none, so picking the entry clears the controller's assignment.
    if (ControllerMapping* map = GenericPlugin::processWide().controllerMapping.get()) map->assign(controller, -1);
    gui::MenuItem::select();
}

// ------------------------------------------------------- construction

GenericPluginInterface::GenericPluginInterface(gui::UserInterface* userInterface, GenericPlugin* p,
                                               InterfaceListener* listener, const std::string& background)
    : GenericPluginInterfaceBase(userInterface, p),
      backgroundImageName(background),
      builder(this),
      interfaceListener(listener) {
    // Returns once no notification of the plug-in is in flight.
    plugin->setListener(&notifier);

    // Handlers are named by object and method so that the destructor can remove the same ones; one
    // added here needs its counterpart there.
    if (gui::RootControl* root = ui->rootControl()) {
        root->resizedEvent.addHandler(
            new NotifyEvent::HandlerImpl0<GenericPluginInterface>(this, &GenericPluginInterface::rootResized));
        root->monitorChanged.addHandler(
            new NotifyEvent::HandlerImpl0<GenericPluginInterface>(this, &GenericPluginInterface::monitorChanged));
        root->fullScreenChanging.addHandler(
            new NotifyEvent::HandlerImpl0<GenericPluginInterface>(this, &GenericPluginInterface::fullScreenChanging));
    }
    ui->deviceBacking.addListener(this);
    // Drives the replay of messages that the queue did not take.
    ui->heartbeat.addHandler(
        new NotifyEvent::HandlerImpl0<GenericPluginInterface>(this, &GenericPluginInterface::heartbeatTick));

    gui::UserInterface::PlatformDelegate* delegate = ui->platformDelegate;
    auto makeMenu = [&]() -> gui::PopupMenu* {
        // Without a platform delegate the menus stay null, which later code has to allow for.
        gui::PopupMenu* menu = delegate ? delegate->createPopupMenu() : nullptr;
        if (menu)
            menu->opening.setHandler(
                new NotifyEvent::HandlerImpl0<GenericPluginInterface>(this, &GenericPluginInterface::menuOpening));
        // The menus share one handler, and their content is built only when they open.
        return menu;
    };
    presetsMenu = makeMenu();
    if (presetsMenu) presetsMenu->title.assign("Preset");
    midiMenu = makeMenu();
    helpMenu = makeMenu();

    createComponentPresetHandlers();
    sizeChecker = new SizeChecker(this);
}

GenericPluginInterface::~GenericPluginInterface() {
    // After this no notification can reach the frame.
    plugin->setListener(nullptr);

    // Each pointer is cleared right after its delete, so code that still runs during the teardown
    // finds null and not a dead object.
    delete presetBrowser;
    presetBrowser = nullptr;
    delete presetContextMenu;
    presetContextMenu = nullptr;
    delete helpMenu;
    helpMenu = nullptr;
    delete midiMenu;
    midiMenu = nullptr;
    delete presetsMenu;
    presetsMenu = nullptr;
    deleteComponentPresetHandlers();
    clearChannelLayoutDelegates();

    // The user interface and its root outlive the frame, so the handlers have to go, or a later
    // heartbeat or resize would call into a destroyed object. The user interface must still exist
    // at this point.
    ui->heartbeat.removeHandler(this, &GenericPluginInterface::heartbeatTick);
    ui->deviceBacking.removeListener(this);
    if (gui::RootControl* root = ui->rootControl()) {
        root->resizedEvent.removeHandler(this, &GenericPluginInterface::rootResized);
        root->monitorChanged.removeHandler(this, &GenericPluginInterface::monitorChanged);
        root->fullScreenChanging.removeHandler(this, &GenericPluginInterface::fullScreenChanging);
    }
}

// The sender tells the menus apart; it is compared by address with the stored pointers, so a menu
// must be in its member before it can open.
void GenericPluginInterface::menuOpening(void* sender) {
    if (sender == helpMenu)
        buildHelpMenu();
    else if (sender == midiMenu)
        buildMidiMenu();
    else if (sender == presetsMenu)
        buildPresetsMenu();
}

// ---------------------------------------------------------- edits

void GenericPluginInterface::groupChangeBegin() { plugin->beginChange(); }

// Closes the change opened by groupChangeBegin; callers must keep the two in pairs.
void GenericPluginInterface::groupChangeEnd() { plugin->endChange(); }

void GenericPluginInterface::controlChanged(gui::ValueControl* control, AbstractPluginParameter* parameter,
                                            int32_t phase, int32_t delta) {
    GenericPluginInterfaceBase::controlChanged(control, parameter, phase, delta);
    // Remembers which parameter the next MIDI controller shall drive. Only a value being set
    // during MIDI learn counts, not the other phases of an edit; uiMessage reads the index when a
    // controller arrives.
    if (phase == Set && parameter && midiLearnActive.get()) lastTouchedParameter = parameter->index;
}

void GenericPluginInterface::bindControl(AbstractPluginParameter* parameter, gui::ValueControl* control,
                                         int32_t argument) {
    GenericPluginInterfaceBase::bindControl(parameter, control, argument);
    // The sender comes as void* and is cast without a check, so the event must pass the address of
    // a gui::Control itself, not of some other base of the object.
    if (control)
        control->contextClickedEvent.setHandler(new NotifyEvent::HandlerImplFunc(
            [this](void* sender) { contextRequest(static_cast<gui::Control*>(sender)); }));
}

void GenericPluginInterface::refreshControls(int32_t index) {
    GenericPluginInterfaceBase::refreshControls(index);
    // A parameter change can also change whether the preset counts as modified, which shows in the
    // colour of its name.
    updatePresetName();
}

void GenericPluginInterface::pushUndoSnapshot(int32_t index) {
    // Comes before the base class takes the snapshot, so that the snapshot is made from the
    // current interface state.
    storeInterfaceState();
    GenericPluginInterfaceBase::pushUndoSnapshot(index);
    updateFrameButtons();
    // Only a change of a single interface setting goes on to the defaults file. The undo message
    // passes -1 and ends here.
    if (index == -1 || !plugin->interfaceSettings.containsIndex(index)) return;
    // An interface setting persists at once for new instances; a missing
    // defaults file is written whole.
    const std::string path = plugin->interfaceDefaultsFile().path;
    const int32_t format = GenericPlugin::processWide().presetFormatVersion;
    if (!plugin->interfaceSettings.saveFile(path, format, index, 1))
        plugin->interfaceSettings.saveFile(path, format, -1, -1);
}

void GenericPluginInterface::refreshAll() {
    // One call with -1 covers everything; without the option each parameter is refreshed on its
    // own.
    if (frameOptions & RefreshAllAtOnce) {
        refreshControls(-1);
        return;
    }
    // The count is read again after every call: a refresh may add parameters.
    for (int32_t i = 0; i < plugin->parameterCount(); ++i) refreshControls(i);
}

// ---------------------------------------------------------- idle and MIDI

void GenericPluginInterface::idle() {
    plugin->idle(static_cast<IGenericPluginListener*>(&notifier));
    // With no receiver nothing is popped from the plug-in's editor MIDI.
    if (midiReceivers.empty()) return;
    std::array<uint8_t, 3> message;
    // Empties the queue in one go, and each message reaches the receivers in their order before
    // the next is taken.
    while (plugin->popEditorMidi(message))
        for (EditorMidiReceiver* receiver : midiReceivers) receiver->editorMidi(message);
}

void GenericPluginInterface::scheduleMidiLearnRefresh() {
    if (!midiLearnController || midiLearnRefreshPending) return;
    // Turns a burst of requests into one message. uiMessage clears the flag when it handles the
    // message, even if the overlay has gone by then. Set before posting, so that handling the
    // message cannot be overtaken by the flag.
    midiLearnRefreshPending = true;
    pluginEvent(MidiLearnRefreshMessage, 0);
}

// Also runs for a controller that was assigned to nothing, so the light shows incoming MIDI and
// not just new assignments.
void GenericPluginInterface::midiAssignmentChanged() {
    if (midiLearnController) midiLearnController->refreshBadges();
    if (!midiActivityLight) return;
    // Re-armed on every flash: the light goes dark 250 ms after the last one.
    if (gui::Timer* t = midiActivityLight->timer()) {
        t->running.assign(false);
        t->interval.assign(kMidiLightMs);
        t->running.assign(true);
    }
    midiActivityLight->on.assign(true);
}

// ---------------------------------------------------------- context and position

void GenericPluginInterface::contextRequest(gui::Control* control) {
    if (!interfaceListener || !control) return;
    gui::Control* target = control;
    if (auto* popup = dynamic_cast<gui::PopupButton*>(control)) {
        // A popup button with no current zone (-1) stands for its first zone. If that zone has no
        // control, the button itself remains the target.
        const int32_t z = popup->zoneIndex() == -1 ? 0 : popup->zoneIndex();
        if (z >= 0 && z < int32_t(popup->zones.size()) && popup->zones[std::size_t(z)].control)
            target = popup->zones[std::size_t(z)].control;
    }
    auto* value = dynamic_cast<gui::ValueControl*>(target);
    if (!value) return;
    // The point is taken from the control that was clicked, not from the zone's control, because
    // the press position belongs to the former. Adding the root offset makes it relative to the
    // root.
    const gui::Point p = control->lastPressPoint() + control->rootOffset();
    interfaceListener->showParameterContextMenu(value->parameterIndex.get(), p);
}

// Appends to the list without clearing it. Only the deepest control under the point is asked; if
// it carries no parameter, its parents are not tried.
void GenericPluginInterface::parametersAtPosition(gui::Point p, std::vector<int32_t>& indices) {
    gui::RootControl* root = ui->rootControl();
    if (!root) return;
    gui::Control* found = nullptr;
    gui::Point local = p;
    for (gui::Control* c = root->childAt(local); c; c = c->childAt(local)) {
        // Each level looks up children in its own coordinates. For the point (100, 50), a child at
        // (80, 40) makes it (20, 10), and a grandchild at (15, 5) makes it (5, 5).
        local = local - c->position.get();
        found = c;
    }
    if (!found) return;
    // Asked before the plain value control, so a control that is both can answer by position, with
    // several parameters or none.
    if (auto* info = dynamic_cast<PositionToParameterInfo*>(found))
        info->parametersAt(local, indices);
    else if (auto* value = dynamic_cast<gui::ValueControl*>(found))
        indices.push_back(value->parameterIndex.get());
}

int32_t GenericPluginInterface::parameterAtPosition(gui::Point p) {
    std::vector<int32_t> indices;
    parametersAtPosition(p, indices);
    // The first entry wins when several parameters share the place; -1 means there is none.
    return indices.empty() ? -1 : indices.front();
}

gui::Rect GenericPluginInterface::presetAnchorRect() {
    // An existing browser decides alone: if it has no anchor, the result is an empty rectangle and
    // not the name button's.
    gui::Control* anchor = presetBrowser ? presetBrowser->saveAsAnchor() : frameButtons[PresetNameButton];
    return anchor ? anchor->bounds.get() : gui::Rect();
}

void GenericPluginInterface::notifyMidiLearnControllerCreated(AbstractMidiLearnController* controller) {
    midiLearnControllerCreated.notify(controller);
}

// ---------------------------------------------------------- hooks of the frame

void GenericPluginInterface::updateBackground() {
    if (!backgroundImageName.empty()) ui->setBackgroundImage(backgroundImageName);
}

void GenericPluginInterface::customSettingsChanged() { customSettingsChangedEvent.notify(this); }

void GenericPluginInterface::layoutBars() {
    gui::Control* name = frameButtons[PresetNameButton];
    if (!presetBrowser || !name) return;
    // The browser is placed from the middle of the preset name: a button at (400, 10), 200 wide
    // and 30 high, gives (500, 25).
    const gui::Point centre = name->rootOffset() + gui::Point(name->width.get() * 0.5f, name->height.get() * 0.5f);
    presetBrowser->setOrigin(centre);
}

void GenericPluginInterface::presetLoaded() { updatePresetName(); }

void GenericPluginInterface::adaptToSize() {
    if (presetBrowser) presetBrowser->fitHeight();
}

void GenericPluginInterface::presetSelected(PresetInfo* preset) {
    // The record is passed on by reference and must stay valid until loading is done with it.
    if (preset) loadPresetFile(*preset);
}

void GenericPluginInterface::filesDropped(gui::Point, const std::string& path) {
    PresetManager* manager = plugin->presetManager(-1);
    // The main manager's extension goes before the plug-in's general one. If it is empty no file
    // is accepted, or files without an extension would match.
    const std::string extension = manager ? manager->extension : plugin->presetExtension();
    if (extension.empty() || fileExtension(path) != extension) return;
    loadPresetFile(PresetInfo(path));
}

// ---------------------------------------------------------- frame buttons

void GenericPluginInterface::updateFrameButtons() {
    // The history and the compare states may both be missing; the buttons that depend on them are
    // then disabled, and the A/B button keeps its state.
    const GenericPlugin::UndoHistory* history = plugin->undoHistory.get();
    if (frameButtons[UndoButton]) setControlEnabled(frameButtons[UndoButton], history && history->undoCount > 0, 90);
    if (frameButtons[RedoButton]) setControlEnabled(frameButtons[RedoButton], history && history->redoCount > 0, 90);
    const GenericPlugin::CompareStates* compare = plugin->compareStates.get();
    if (frameButtons[CopyButton]) setControlEnabled(frameButtons[CopyButton], compare && compare->changedSinceCopy, 90);
    if (auto* ab = dynamic_cast<ABButton*>(frameButtons[CompareButton]); ab && compare)
        ab->abState.assign(compare->current);
}

void GenericPluginInterface::updatePresetName() {
    auto* button = dynamic_cast<gui::Button*>(frameButtons[PresetNameButton]);
    gui::Text* text = button ? button->segment(0) : nullptr;
    if (!text) return;
    text->text.assign(plugin->presetName());
    // Works on a copy, so repeated calls do not fade presetNameColour further and further.
    gui::Color c = presetNameColour;
    if (plugin->presetModified()) {
        // The alpha scaled by 160 / 255, rounded.
        const uint32_t t = uint32_t(c.alpha) * 160u + 128u;
        // Adding t >> 8 before the shift divides by 255 with rounding. For alpha 255, t is 40928,
        // 40928 + 159 = 41087, and 41087 >> 8 = 160; for alpha 128 the result is 80.
        c.alpha = uint8_t((t + (t >> 8)) >> 8);
    }
    text->color.assign(c);
}

// ---------------------------------------------------------- MIDI learn switch

void GenericPluginInterface::propertyChanged(AbstractProperty* property) {
    if (property != &midiLearnActive) return;
    if (midiLearnActive.get())
        midiLearnTurnedOn();
    else
        midiLearnTurnedOff();
    // Sent after the overlay has been created or released, so that listeners find
    // midiLearnController in its new state.
    midiLearnChanged.notify(this);
}

void GenericPluginInterface::midiLearnTurnedOn() {
    hideHelpHint();
    midiLearnController = createMidiLearnController();
    // A frame may supply no overlay. Learning still works then, since controlChanged looks only at
    // midiLearnActive.
    if (!midiLearnController) return;
    // The switch and the MIDI menu stay usable above the overlay.
    for (FrameButton b : {MidiLearnButton, MidiMenuButton})
        if (frameButtons[b]) midiLearnController->addControl(frameButtons[b], gui::Overlay::FlagNormal);
    notifyMidiLearnControllerCreated(midiLearnController);
    // Popups are held before the overlay appears, and midiLearnTurnedOff releases them again.
    midiLearnController->holdPopups();
    midiLearnController->show();
}

void GenericPluginInterface::midiLearnTurnedOff() {
    // Cleared even when there is no overlay, so a controller message that is still waiting in the
    // queue assigns nothing.
    lastTouchedParameter = -1;
    AbstractMidiLearnController* overlay = midiLearnController;
    if (!overlay) return;
    // Cleared before anything else is touched. Switching the button off may lead back here, and
    // that call then stops at the null test; messages that arrive during the fade no longer reach
    // the closing overlay.
    midiLearnController = nullptr;
    overlay->releasePopups();
    if (auto* button = dynamic_cast<gui::Button*>(frameButtons[MidiLearnButton]); button && button->on.get())
        button->on.assign(false);
    gui::FadeAnimation* fade =
        overlay->animator ? gui::fadeControl(overlay->animator, overlay, 0, kFadeOutMs) : nullptr;
    if (fade) {
        // The handler captures the overlay alone and not the frame, so the end of the fade needs
        // nothing from the frame.
        fade->finished.setHandler(new NotifyEvent::HandlerImplFunc([overlay](void*) { overlay->close(); }));
        return;
    }
    // With no animator or no fade, the overlay goes at once.
    overlay->opacity.assign(0);
    overlay->close();
}

// ---------------------------------------------------------- notifications

ILock* GenericPluginInterface::interfaceLock() { return ui->rootControl(); }

// Both qualified: the frame's own table is not stable while subclasses build
// or tear it down.
ILock* GenericPluginInterface::Notifier::interfaceLock() { return frame->GenericPluginInterface::interfaceLock(); }

// Qualified for the same reason as the lock above: the plug-in may notify while a subclass is
// still being built.
bool GenericPluginInterface::Notifier::pluginEvent(int32_t code, int32_t argument) {
    return frame->GenericPluginInterface::pluginEvent(code, argument);
}

// Can be called off the interface thread, and applyInterfaceSize uses it that way to get onto it.
// False means the message was not queued, even when its bit is now set for a replay.
bool GenericPluginInterface::pluginEvent(int32_t code, int32_t argument) {
    gui::UIMessageQueue* queue = ui->messageQueue;
    if (queue && queue->post(code == ParameterChangedEvent ? 0 : 1, code, argument)) return true;
    // Atomic, because the bits are set by whichever thread notifies and taken by the heartbeat.
    // Repeated losses of a code collapse into one bit and thus one replay.
    if (const uint32_t bit = lostBit(code)) lostEvents.fetch_or(bit, std::memory_order_relaxed);
    return false;
}

void GenericPluginInterface::heartbeatTick(void*) { replayLostEvents(); }

void GenericPluginInterface::replayLostEvents() {
    // Reads and clears in one step: a bit set while the loop below runs stays for the next
    // heartbeat and is not wiped.
    uint32_t lost = lostEvents.exchange(0, std::memory_order_relaxed);
    while (lost) {
        const int32_t bit = std::countr_zero(lost);
        // Drops the lowest set bit, so the loop runs once for each lost code: 10010 becomes 10000,
        // then 0.
        lost &= lost - 1;
        const int32_t code = codeOfLostBit(bit);
        // The lost argument is unknown: refresh everything, assign nothing.
        uiMessage(code, -1);
    }
}

// Runs on the interface thread, for replays as well as queued messages. A replay passes -1
// whatever the original argument was, so each code that has a bit in lostBit must cope with it.
void GenericPluginInterface::uiMessage(int32_t code, int32_t argument) {
    switch (code) {
        case TrackContextEvent:
            trackContextChanged();
            break;
        case CustomSettingsEvent:
            customSettingsChanged();
            break;
        case InstanceNameEvent:
            instanceNameChanged();
            break;
        case ChannelLayoutEvent:
            channelLayoutChanged();
            break;
        case ControllerMapEvent:
            // The changed map is saved before the overlay and the listeners are told about it.
            plugin->saveMidiMap();
            if (midiLearnController) midiLearnController->controllerMapChanged();
            midiMapChanged.notify(this);
            break;
        case SnapshotExtrasEvent:
            restoreInterfaceState();
            break;
        case MidiControllerEvent:
            // Both must be known: a parameter touched during MIDI learn, and a controller number,
            // which a replay lacks. The light still flashes in either case.
            if (lastTouchedParameter != -1 && argument != -1)
                if (ControllerMapping* map = GenericPlugin::processWide().controllerMapping.get())
                    map->assign(argument, lastTouchedParameter);
            midiAssignmentChanged();
            break;
        case PresetEvent:
            presetLoaded();
            break;
        case ParameterChangedEvent:
            // -1 means every parameter, either by intent or because the index was lost.
            if (argument == -1)
                refreshAll();
            else
                refreshControls(argument);
            break;
        case kUndoMessage:
            pushUndoSnapshot(-1);
            break;
        case ComponentDisplayMessage:
            // Undoes the packing of setComponentDisplay; a negative index stays negative through
            // the shift and is rejected there.
            setComponentDisplay(argument >> 1, (argument & 1) != 0);
            break;
        case ApplySizeMessage:
            applyInterfaceSize();
            break;
        case MidiLearnRefreshMessage:
            if (midiLearnController) midiLearnController->refreshSelection();
            midiLearnRefreshPending = false;
            break;
        case DialogClosedMessage: {
            gui::Dialog* dialog = dialogToDelete;
            // The member is cleared before the delete, so a second message or a replay deletes
            // nothing. The dialog is deleted here, from a message, and not inside its own closing
            // call.
            dialogToDelete = nullptr;
            delete dialog;
            GenericPlugin::SharedSettings* shared = GenericPlugin::processWide().sharedSettings.get();
            if (shared && shared->showWelcomeHint.get()) showWelcomeText();
            break;
        }
        case OpenHelpMessage: {
            const std::string& help = GenericPlugin::processWide().helpFilePath;
            if (!help.empty()) openWithShell(help);
            break;
        }
        case OpenUrlMessage:
            // The address waits in a member because a message carries only a number, so a replay
            // can still open it.
            if (!urlToOpen.empty()) openWithShell(urlToOpen);
            break;
        default:
            break;
    }
}
