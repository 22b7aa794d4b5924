/*
 * Runs a small fading read-out that shows parameter values and takes typed ones. showParameter
 * collects entries and registers the display with a manager, then updateVisibility fades the
 * control in and has the listener write the texts. Values come in from the manager through
 * showSentValue and refreshValue; a typed text goes from editTextChanged to the listener, and
 * setPartValue sends a value out to the manager. While an entry runs, showParameter, release and
 * unforced visibility updates hold back, and the tracked popup buttons stay held until editEnded.
 */
#include "plugin-ui/parameter_value_display.h"

#include <algorithm>

#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"
#include "gui/animation.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/text_editor.h"
#include "gui/timer.h"
#include "gui/widgets/popup_button.h"
#include "plugin-ui/generic_plugin_interface_base.h"

ParameterValueDisplay::ParameterValueDisplay(GenericPluginInterfaceBase* owner)
    : MultiLabel(owner->ui, kPartCapacity), interfaceBase(owner) {
    hideTimer = owner->ui->createTimer();
    hideTimer->tick.setHandler(
        new NotifyEvent::HandlerImpl0<ParameterValueDisplay>(this, &ParameterValueDisplay::hideTimerFired));
    opacity.assign(0);
}

ParameterValueDisplay::~ParameterValueDisplay() {
    // Either manager may still point at this display, so both are checked before it goes. A
    // manager that has since taken another display is left alone.
    for (ControlChangeManager* m : {sourceManager, static_cast<ControlChangeManager*>(interfaceBase)})
        if (m && m->valueDisplay == this) m->valueDisplay = nullptr;
    delete hideTimer;
}

ControlChangeManager* ParameterValueDisplay::currentManager() const {
    return sourceManager ? sourceManager : interfaceBase;
}

ParameterValueDisplay::Entry* ParameterValueDisplay::entryAt(int32_t index) {
    return index >= 0 && index < int32_t(entries.size()) ? &entries[std::size_t(index)] : nullptr;
}

ParameterValueDisplay::Entry* ParameterValueDisplay::entryForIndex(int32_t index) {
    // Entries without a parameter are passed over, so the callers may use the result's parameter
    // without a check.
    for (Entry& e : entries)
        if (e.parameter && (index == -1 || e.parameter->index == index)) return &e;
    return nullptr;
}

// ---------------------------------------------------------------- showing

void ParameterValueDisplay::showParameter(Listener* l, AbstractPluginParameter* parameter,
                                          ControlChangeManager* source) {
    // A new parameter is ignored during an entry, since starting over would replace the value
    // being typed.
    if (isEditing()) return;
    // Two calls in a row give two entries and three parts; a call during the hide countdown drops
    // the old entries and gives one entry and two parts.
    if (!showing || hideTimer->running.value) entries.clear();
    // The manager shown before lets go, so that none keeps a pointer the
    // display no longer answers for.
    if (sourceManager && sourceManager != source && sourceManager->valueDisplay == this)
        sourceManager->valueDisplay = nullptr;
    sourceManager = source;
    currentManager()->valueDisplay = this;
    entries.push_back({parameter, parameter ? parameter->value() : 0.0f, false});
    showing = true;
    listener = l;
    // Part 0 holds the name, so n entries need n + 1 parts. Only the first entry sets the name;
    // later ones add just a value.
    partCount.assign(int32_t(entries.size()) + 1);
    if (entries.size() == 1 && parameter)
        // Copied into the text's own buffer, which keeps its capacity.
        if (gui::Text* t = text(0)) t->text.set(parameter->name);
    hideTimer->running.assign(false);
    hideAfterEntry = false;
    updateVisibility(false);
}

void ParameterValueDisplay::showControl(Listener* l, gui::Control* control, ControlChangeManager* source) {
    auto* button = dynamic_cast<gui::PopupButton*>(control);
    if (button) {
        // An index of -1 becomes zone 0. A zone past the list gives a null control, which the cast
        // below turns into an early return.
        const int32_t zone = std::max(0, button->zoneIndex());
        control = zone < int32_t(button->zones.size()) ? button->zones[std::size_t(zone)].control : nullptr;
    }
    auto* valueControl = dynamic_cast<gui::ValueControl*>(control);
    if (!valueControl) return;
    // An index past the plug-in's parameters is as unbound as a negative one.
    GenericPlugin* plugin = interfaceBase->plugin;
    const int32_t index = valueControl->parameterIndex.value;
    if (index < 0 || index >= plugin->parameterCount()) return;
    // Set before showParameter, because the visibility update at its end already depends on
    // whether a popup button is involved.
    popupButton = button;
    showParameter(l, plugin->parameter(index), source);
}

void ParameterValueDisplay::startHideTimer() {
    // Off and then on, so a countdown already under way gives way to a new one of the full 1000
    // ms.
    hideTimer->running.assign(false);
    hideTimer->interval.assign(kHideDelayMs);
    hideTimer->running.assign(true);
}

void ParameterValueDisplay::hideTimerFired(void*) {
    // Stopped by its own tick, so each start gives one attempt to hide.
    hideTimer->running.assign(false);
    hideAfterEntry = false;
    release();
}

void ParameterValueDisplay::release() {
    // Both cases keep the display, but they resume differently: after an entry editEnded sees
    // hideAfterEntry and starts the countdown, while for the pointer mouseExited does so.
    if (isEditing() || pointerOver(this)) {
        hideAfterEntry = isEditing();
        return;
    }
    showing = false;
    if (sourceManager && sourceManager->valueDisplay == this) sourceManager->valueDisplay = nullptr;
    sourceManager = nullptr;
    popupButton = nullptr;
    updateVisibility(false);
}

void ParameterValueDisplay::updateVisibility(bool force) {
    if (isEditing() && !force) return;
    // For a popup button only a forced call shows the display, as an entry makes; an unforced call
    // fades it out. Otherwise the showing flag decides.
    const bool show = popupButton ? force : showing;
    gui::Animator* animator = interfaceBase->animator;
    if (show) {
        // fadedIn lets the fade and its event run once per appearance, however often this is
        // called, which keeps shownEvent and hiddenEvent in turn.
        if (!fadedIn) {
            fadedIn = true;
            visible.assign(true);
            gui::fadeControl(animator, this, 255, kFadeInMs);
            shownEvent.notify(this);
        }
        // Runs on each call that shows, not just the first: showSentValue and refreshValue rely on
        // it to bring a new value into the text.
        if (listener) listener->updateTexts(this);
        if (sourceManager) sourceManager->valueDisplayUpdated();
    } else if (fadedIn) {
        fadedIn = false;
        // A zero duration is the animation's default (200 ms, linear).
        gui::fadeControl(animator, this, 0, 0);
        hiddenEvent.notify(this);
    }
}

// ------------------------------------------------------- values from the manager

void ParameterValueDisplay::showSentValue(int32_t index, float value) {
    Entry* e = entryForIndex(index);
    if (!e) return;
    // Written even when the entry is held; only refreshValue respects the held flag.
    e->value = value;
    updateVisibility(false);
}

void ParameterValueDisplay::refreshValue(int32_t index) {
    Entry* e = entryForIndex(index);
    if (!e) return;
    if (!e->held) e->value = e->parameter->value();
    updateVisibility(false);
}

void ParameterValueDisplay::Listener::updateValueTexts(ParameterValueDisplay* display) {
    // The read-out never takes the pointer from the controls below it.
    display->hitThreshold.assign(255);
    // Entry i writes to part i + 1, because part 0 is the name: entry 0 goes to part 1, entry 1 to
    // part 2. A part that does not exist is skipped.
    for (std::size_t i = 0; i < display->entries.size(); ++i) {
        const Entry& e = display->entries[i];
        if (!e.parameter) continue;
        if (gui::Text* t = display->text(int32_t(i) + 1)) t->text.assign(e.parameter->text(e.value));
    }
}

// -------------------------------------------------------------- text entry

void ParameterValueDisplay::beginPartEdit(int32_t part) {
    if (!listener || !listener->isPartEditable(this, part) || isEditing()) return;
    // Forced, because with a popup button set an unforced call would hide the display instead of
    // showing it.
    updateVisibility(true);
    holdPopupButtons();
    beginEdit(part);
    // Without a platform editor no entry runs and no end would let go.
    if (!isEditing()) releasePopupButtons();
    hideTimer->running.assign(false);
    hideAfterEntry = false;
}

void ParameterValueDisplay::setPartValue(int32_t entry, float value) {
    Entry* e = entryAt(entry);
    if (!e || !e->parameter) return;
    // The source manager gets the change if there is one, so a display opened for another manager
    // does not write to the interface's own parameters.
    ControlChangeManager* manager = currentManager();
    const int32_t p = e->parameter->index;
    manager->propagateChange(ControlChangeManager::Begin, p, 0.0f, 0);
    manager->propagateChange(ControlChangeManager::Set, p, value, 0);
    manager->propagateChange(ControlChangeManager::End, p, 0.0f, 0);
    // The interface's links are indexed by parameter. An index outside them has no control to look
    // up, so the change ends with this one parameter.
    if (p < 0 || p >= int32_t(interfaceBase->links.size())) return;
    gui::ValueControl* control = interfaceBase->links[std::size_t(p)].control;
    if (!control || !control->groupModifierHeld || !control->group) return;
    // Copied: a member's change may regroup the controls.
    const std::vector<gui::ValueControl*> members = control->group->members;
    for (gui::ValueControl* member : members) {
        // Unbound members and any member on the same parameter are skipped, the latter because p
        // has just been set. The others get the same value.
        const int32_t index = member->parameterIndex.value;
        if (member != control && index != -1 && index != p)
            manager->propagateChange(ControlChangeManager::Set, index, value, 0);
    }
}

bool ParameterValueDisplay::isPartEditable(int32_t part) { return listener && listener->isPartEditable(this, part); }

void ParameterValueDisplay::editTextChanged() {
    gui::TextEditor* editor = textEditor();
    const int32_t part = editedPart();
    float value = 0.0f;
    // Without a listener, an editor or its text the entry counts as invalid, and nothing is passed
    // on.
    const bool valid =
        listener && editor && editor->text && listener->parseText(this, part, editor->text->text.value, value);
    // An invalid text keeps the entry open.
    if (editor) editor->committed.assign(valid);
    // The listener takes the value before the texts are rewritten and the undo snapshot is pushed.
    // The refresh is forced because the entry may still count as running.
    if (valid) {
        listener->valueEntered(this, part, value);
        updateVisibility(true);
        interfaceBase->pushUndoSnapshot(-1);
    }
    MultiLabel::editTextChanged();
}

void ParameterValueDisplay::editEnded() {
    updateVisibility(false);
    releasePopupButtons();
    // A popup button that does not work by hovering is switched off here; the hovering ones were
    // already dealt with by releasePopupButtons.
    if (popupButton) {
        if (popupButton->popupBehavior.value != gui::PopupButton::Hover) popupButton->on.assign(false);
        release();
    } else if (hideAfterEntry) {
        startHideTimer();
    }
    MultiLabel::editEnded();
}

// ----------------------------------------------------------------- pointer

void ParameterValueDisplay::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    // Only a double click with button 0 outside an entry starts one, and a negative part means
    // that no part was hit.
    if (button == 0 && (flags & kDoubleClickFlag) && !isEditing()) {
        const int32_t part = partAt(p);
        if (part >= 0) beginPartEdit(part);
    }
    MultiLabel::mouseDown(button, p, flags);
}

void ParameterValueDisplay::mouseEntered() {
    // The entries outlast release, so the pointer returning during the fade-out brings the display
    // back. With no entries there is nothing to show.
    if (!entries.empty()) {
        hideTimer->running.assign(false);
        showing = true;
        hideAfterEntry = false;
        if (!fadedIn) {
            fadedIn = true;
            visible.assign(true);
            gui::fadeControl(interfaceBase->animator, this, 255, kFadeInMs);
            shownEvent.notify(this);
        }
    }
    MultiLabel::mouseEntered();
}

void ParameterValueDisplay::mouseExited() {
    startHideTimer();
    MultiLabel::mouseExited();
}

bool ParameterValueDisplay::pointerOver(gui::Control* control) {
    // The pointer is over a control when each ancestor's hovered child leads to it.
    for (gui::Control* c = control; c;) {
        gui::Control* parentControl = c->parent.get();
        // The climb must end at the interface's own root control; a detached branch does not
        // count, nor does the root when it is itself the control asked about.
        if (!parentControl) return c == interfaceBase->ui->rootControl() && c != control;
        if (parentControl->hovered() != c) return false;
        c = parentControl;
    }
    return false;
}

// ------------------------------------------------------------ popup buttons

void ParameterValueDisplay::trackPopupButton(gui::PopupButton* button) {
    if (!button) return;
    trackedPopupButtons.push_back(button);
    // The link is what brings componentUnlinked when the button goes away, so the list keeps no
    // dangling pointer.
    link(button);
}

void ParameterValueDisplay::componentUnlinked(gui::Component* other) {
    MultiLabel::componentUnlinked(other);
    std::erase(trackedPopupButtons, other);
    pinnedAtHold.erase(other);
}

void ParameterValueDisplay::holdPopupButtons() {
    // The pinned state is noted only for a button at count 0; one already held keeps its earlier
    // note. Counts rise in a second pass, after all states are noted.
    for (gui::PopupButton* b : trackedPopupButtons)
        if (b->holdCount == 0) {
            pinnedAtHold[b] = b->pinned;
            if (gui::Timer* t = b->hoverTimer()) t->running.assign(false);
        }
    for (gui::PopupButton* b : trackedPopupButtons) ++b->holdCount;
}

void ParameterValueDisplay::releasePopupButtons() {
    // Copied: closing a panel may run code that changes the list.
    const std::vector<gui::PopupButton*> buttons = trackedPopupButtons;
    for (gui::PopupButton* b : buttons) {
        // Holds are counted, so a button held twice goes from 2 to 1 here and is left alone until
        // the last hold ends.
        if (b->holdCount > 0) --b->holdCount;
        if (b->holdCount != 0 || b->popupBehavior.value != gui::PopupButton::Hover) continue;
        const auto at = pinnedAtHold.find(b);
        const bool pinnedAtStart = at != pinnedAtHold.end() && at->second;
        // A button pinned only during the hold is closed again; one pinned before it stays open.
        if (b->pinned && !pinnedAtStart) {
            b->pinned = false;
            b->on.assign(false);
        }
        // With the pointer on neither the button nor its panel, the button is told that the
        // pointer left, as its hover timer was stopped for the hold.
        if (!pointerOver(b) && !(b->popup() && pointerOver(b->popup()))) b->pointerLeft(b);
    }
}
