/*
 * Connects value controls and plug-in parameters in both directions. Every parameter has a record
 * in links, which holds its control and its place in a doubly linked chain of followers. A
 * control's edit runs through controlChanged and propagateChange, which walks the chain, to
 * sendGesture, which talks to the plug-in; parameter changes come back through refreshControls.
 * The range from firstBound up to, but not including, boundEnd spans the bound records and limits
 * the scans, so code that sets or clears a record must keep it in step.
 */
#include "plugin-ui/control_change_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"

namespace {

constexpr int32_t kContinuousSteps = 36000;

// A null taper stands for the identity.
float applyTaper(gui::ValueControl::Taper taper, float x) { return taper ? taper(x) : x; }

// The step that normalised position n falls on, over `range` steps, rounded
// to nearest and kept inside [0, range]; not a number gives 0.
int64_t stepOf(int64_t range, float n) {
    if (range <= 0 || std::isnan(n)) return 0;
    const double r = double(range);
    // Adds half a step and then truncates: over 4 steps, 0.7 becomes 3.3 and gives step 3, while
    // 0.6 becomes 2.9 and gives 2. The limits are tested before the cast, since converting an
    // out-of-range double to an integer is undefined.
    const double x = (0.5 / r + double(n)) * r;
    return x <= 0.0 ? 0 : x >= r ? range : int64_t(x);
}

// Widened before subtracting, because the distance between two int32 limits may not fit in 32
// bits.
int64_t rangeOf(const gui::ValueControl* c) { return int64_t(c->maximum.value) - c->minimum.value; }

} // namespace

void initValueControlFromParameter(gui::ValueControl* control, AbstractPluginParameter* parameter) {
    if (!control || !parameter) return;
    // A stepped parameter gets one control step per integer value.
    if (parameter->kind == AbstractPluginParameter::Stepped) {
        control->minimum.assign(int32_t(parameter->minimum()));
        control->maximum.assign(int32_t(parameter->maximum()));
        control->defaultValue.assign(int32_t(parameter->defaultValue()));
    } else {
        control->minimum.assign(0);
        control->maximum.assign(kContinuousSteps);
        // The default goes through the control's taper to find its step: without a taper, a
        // normalised default of 0.25 becomes step 9000 of 36000.
        const float n = applyTaper(control->fromNormalised, parameter->normalizedFromValue(parameter->defaultValue()));
        control->defaultValue.assign(int32_t(control->minimum.value + stepOf(rangeOf(control), n)));
    }
    if (!parameter->helpText.empty()) control->hintText.assign(parameter->helpText);
}

// ------------------------------------------------------------------ lifetime

ControlChangeManager::ControlChangeManager(GenericPlugin* p)
    : links(p ? std::size_t(std::max(0, p->parameterCount())) : 0), plugin(p) {}

ControlChangeManager::~ControlChangeManager() {
    // The delegates go first because they keep a pointer to this manager.
    clearChannelLayoutDelegates();
    // Controls that outlive the manager must not call back into it.
    while (!watch.links.empty()) {
        auto* control = static_cast<gui::ValueControl*>(watch.links.back());
        if (control->listener == this) control->listener = nullptr;
        // Removes the entry from watch.links, which is what lets the loop end.
        unwatch(control);
    }
}

void ControlChangeManager::ControlWatch::componentUnlinked(gui::Component* other) { manager->controlDestroyed(other); }

void ControlChangeManager::controlDestroyed(gui::Component* control) {
    // The control is half destroyed: compare its address only.
    for (int32_t i = firstBound; i < boundEnd && i < int32_t(links.size()); ++i)
        if (links[std::size_t(i)].control == control) {
            // Cleared before the gesture is closed, so propagateChange finds no lead control and
            // reads nothing from the dying object.
            links[std::size_t(i)].control = nullptr;
            // A drag cut short by the deletion never sends its end.
            if (links[std::size_t(i)].gestureOpen) propagateChange(End, i, 0.0f, 0);
            shrinkBoundRange(i);
        }
}

void ControlChangeManager::clearChannelLayoutDelegates() { channelLayoutDelegates.clear(); }

// ------------------------------------------------------------------- binding

int32_t ControlChangeManager::boundIndexOf(const gui::ValueControl* control) const {
    // Relies on the index stored in the control, not on a search of the records; -1 for a null
    // control or an index outside the table.
    if (!control) return -1;
    const int32_t q = control->parameterIndex.value;
    return validIndex(q) ? q : -1;
}

void ControlChangeManager::setRecordControl(int32_t index, gui::ValueControl* control) {
    ParameterLink& l = links[std::size_t(index)];
    gui::ValueControl* old = l.control;
    // Returning here keeps a control that is already in the record from being linked to the watch
    // again.
    if (old == control) return;
    l.control = control;
    if (control) watch.link(control);
    if (!old) return;
    // The old control may still be held by another record in the bound range; it is then kept
    // watched and keeps its listener.
    for (int32_t i = firstBound; i < boundEnd; ++i)
        if (links[std::size_t(i)].control == old) return;
    // An unbound control has nothing more to tell this manager, which may go first.
    if (old->listener == this) old->listener = nullptr;
    unwatch(old);
}

// Removes the link from both partners; leaving either side would keep a pointer to an object that
// may be gone.
void ControlChangeManager::unwatch(gui::Component* control) {
    // By hand: the control's own unlink handler expects a control partner.
    std::erase(watch.links, control);
    std::erase(control->links, &watch);
}

void ControlChangeManager::releaseRecord(int32_t index) {
    setRecordControl(index, nullptr);
    shrinkBoundRange(index);
}

void ControlChangeManager::shrinkBoundRange(int32_t p) {
    // A record may be dropped from the ends when it has no control and follows nobody.
    const auto loose = [this](int32_t i) {
        const ParameterLink& l = links[std::size_t(i)];
        return !l.control && l.previous == -1;
    };
    // Works only at the edges; a release in the middle leaves the range as it is. With records 3,
    // 6 and 7 bound, the range is 3 up to 8, and releasing 3 moves firstBound past 4 and 5 to 6.
    if (p == firstBound) {
        ++firstBound;
        while (firstBound < boundEnd && loose(firstBound)) ++firstBound;
    } else if (p + 1 == boundEnd) {
        --boundEnd;
        while (boundEnd > firstBound && loose(boundEnd - 1)) --boundEnd;
    }
}

// Makes control the one control of the parameter, or unbinds the parameter when control is null.
// The order matters: first the control leaves its old parameter, then the parameter loses its old
// control, and only then are the record and the bound range set.
void ControlChangeManager::bindControl(AbstractPluginParameter* parameter, gui::ValueControl* control, int32_t) {
    if (!parameter || !validIndex(parameter->index)) return;
    const int32_t p = parameter->index;
    if (control) {
        if (links[std::size_t(p)].control == control) {
            // Binding the same pair again just undoes the parameter's links. Passing null instead
            // of the control keeps the record, so the two stay bound.
            unlinkControl(parameter, nullptr);
            return;
        }
        const int32_t q = boundIndexOf(control);
        if (q != -1) {
            // The drag's end would reach the new parameter: close the old
            // parameter's gesture (and its followers') now.
            if (control->editing) propagateChange(End, q, 0.0f, 0);
            unlinkControl(plugin->parameter(q), control);
            // A follower keeps its record when it leaves its chain; the
            // record must not go on moving a control that is bound elsewhere.
            if (links[std::size_t(q)].control == control) releaseRecord(q);
        }
        // Must follow the release above: setRecordControl clears the listener of a control it lets
        // go, which would undo the assignment below.
        initValueControlFromParameter(control, parameter);
        control->parameterIndex.assign(p);
        control->listener = this;
    }
    gui::ValueControl* other = links[std::size_t(p)].control;
    if (other && other != control) {
        if (other->editing) propagateChange(End, p, 0.0f, 0);
        // The displaced control gives up its index only if it still names this parameter.
        if (other->parameterIndex.value == p) other->parameterIndex.assign(-1);
        // A lead's record is released here. A follower merely leaves its chain and keeps the old
        // control, which setRecordControl then replaces.
        unlinkControl(parameter, other);
    }
    setRecordControl(p, control);
    if (control) {
        if (firstBound == boundEnd) {
            firstBound = p;
            boundEnd = p + 1;
        } else {
            // Binding parameter 9 when the range is 4 up to 6 widens it to 4 up to 10; unbound
            // records in between are allowed, so scans must expect null controls.
            firstBound = std::min(firstBound, p);
            boundEnd = std::max(boundEnd, p + 1);
        }
        // The control shows the parameter's present value at once, without an edit being sent.
        setControlFromParameter(p);
    }
    bindingsChanged();
}

void ControlChangeManager::unbindControl(gui::ValueControl* control) {
    const int32_t q = boundIndexOf(control);
    // Goes through a null bind, which also closes a running drag and resets the control's index.
    if (q != -1) bindControl(plugin->parameter(q), nullptr);
}

void ControlChangeManager::releaseFollowerGesture(int32_t f) {
    // A gesture that the lead opened would never see its end once the
    // follower is cut off; one its own control drives ends with that control.
    const ParameterLink& l = links[std::size_t(f)];
    if (l.gestureOpen && !(l.control && l.control->editing)) sendGesture(End, f, 0.0f);
}

void ControlChangeManager::leaveChain(int32_t p) {
    // Done while the follower is still linked, since the lead's end can no longer reach it
    // afterwards.
    releaseFollowerGesture(p);
    ParameterLink& l = links[std::size_t(p)];
    // Joins the neighbours: taking B out of A, B, C leaves A, C.
    if (l.previous != -1) links[std::size_t(l.previous)].next = l.next;
    if (l.next != -1) links[std::size_t(l.next)].previous = l.previous;
    l.next = l.previous = -1;
}

void ControlChangeManager::dissolveChain(int32_t p) {
    for (int32_t i = p; i != -1;) {
        // Remembered before the link is cut, or the rest of the chain could not be reached. The
        // links of p to parameters before it stay untouched.
        const int32_t n = links[std::size_t(i)].next;
        links[std::size_t(i)].next = -1;
        if (n != -1) {
            links[std::size_t(n)].previous = -1;
            releaseFollowerGesture(n);
        }
        i = n;
    }
}

void ControlChangeManager::linkParameter(AbstractPluginParameter* parameter, gui::ValueControl* control, int32_t mode) {
    // The leading control must already be bound; otherwise nothing is linked.
    const int32_t h = boundIndexOf(control);
    if (!parameter || h == -1 || !validIndex(parameter->index)) return;
    const int32_t p = parameter->index;
    // A parameter cannot follow itself or one of its own followers: the
    // chain would close into a ring.
    for (int32_t i = h; i != -1; i = links[std::size_t(i)].previous)
        if (i == p) return;
    // Keep every chain well formed: leave an old chain, and let go of
    // followers of its own before joining this one.
    if (links[std::size_t(p)].previous != -1) leaveChain(p);
    dissolveChain(p);
    ParameterLink& l = links[std::size_t(p)];
    // The new follower goes directly behind h, ahead of earlier ones: with A leading B, linking C
    // gives A, C, B.
    l.next = links[std::size_t(h)].next;
    if (l.next != -1) links[std::size_t(l.next)].previous = p;
    l.previous = h;
    l.linkMode = mode;
    links[std::size_t(h)].next = p;
    // Makes the next propagated change take fresh starting values, even if a drag is already under
    // way.
    l.anchorCaptured = false;
    updateLinkMark(h);
}

void ControlChangeManager::unlinkControl(AbstractPluginParameter* parameter, gui::ValueControl* control) {
    if (!parameter || !validIndex(parameter->index)) return;
    const int32_t p = parameter->index;
    // A follower only leaves its chain and keeps its record and control; a lead below releases the
    // given control and lets all its followers go.
    if (links[std::size_t(p)].previous != -1) {
        leaveChain(p);
        return;
    }
    if (control && links[std::size_t(p)].control == control) releaseRecord(p);
    dissolveChain(p);
    bindingsChanged();
}

// --------------------------------------------------------------------- edits

void ControlChangeManager::edit(gui::ValueControl* control, int32_t phase, int32_t delta) {
    const int32_t index = boundIndexOf(control);
    if (index == -1) return;
    controlChanged(control, plugin->parameter(index), phase, delta);
}

void ControlChangeManager::controlChanged(gui::ValueControl* control, AbstractPluginParameter* parameter, int32_t phase,
                                          int32_t delta) {
    if (!control || !parameter) return;
    // Begin and End carry no value, so the control's position is not read for them.
    if (phase != Set) {
        propagateChange(phase, parameter->index, 0.0f, 0);
        return;
    }
    const float position = control->position(control->value.value);
    // The control's own taper is applied before the parameter maps the position to a value, the
    // reverse of the way the default was found.
    const float x = parameter->valueFromNormalized(applyTaper(control->toNormalised, position));
    propagateChange(Set, parameter->index, x, delta);
}

// Sends a change to the lead parameter and then to everything behind it in the chain. Parameters
// before index are not touched, so an edit of a follower moves only those after it.
void ControlChangeManager::propagateChange(int32_t phase, int32_t index, float value, int32_t delta) {
    if (!validIndex(index)) return;
    ParameterLink& lead = links[std::size_t(index)];
    gui::ValueControl* leadControl = lead.control;
    bool leadAnchorTaken = false;
    sendGesture(phase, index, value);
    float out = value;
    for (int32_t fi = lead.next; fi != -1; fi = links[std::size_t(fi)].next) {
        ParameterLink& f = links[std::size_t(fi)];
        if (f.linkMode != NoLink && leadControl) {
            AbstractPluginParameter* P = plugin->parameter(fi);
            const int64_t range = rangeOf(leadControl);
            // Starting values are taken at Begin, or at the first change after linking if no Begin
            // has been seen.
            if (phase == Begin || !f.anchorCaptured) {
                if (f.linkMode == RelativeLink) {
                    f.anchor = P->value();
                    if (!leadAnchorTaken) {
                        lead.anchor = plugin->parameter(index)->value();
                        leadAnchorTaken = true;
                    }
                } else {
                    const float n = applyTaper(leadControl->fromNormalised, P->normalizedFromValue(P->value()));
                    // For a steps link the anchor is the follower's position in steps of the
                    // lead's control, not a parameter value.
                    f.anchor = float(leadControl->minimum.value + stepOf(range, n));
                }
                f.anchorCaptured = true;
            }
            // With delta 0 no offset is kept, and every follower gets the lead's value as it
            // stands.
            if (phase == Set && delta != 0) {
                if (f.linkMode == RelativeLink) {
                    out = P->rescaleRelative(f.anchor, lead.anchor, value);
                    if (out < P->minimum())
                        out = P->minimum();
                    else if (out > P->maximum())
                        out = P->maximum();
                } else {
                    // The anchor is not limited, so an offset survives a drag past the end. With
                    // steps 0 to 100, no taper and an anchor of 90, +20 gives 110 and sends
                    // position 1.0; -20 then returns to 90 and sends 0.9.
                    f.anchor += float(delta);
                    const float steps = float(int64_t(f.anchor) - leadControl->minimum.value);
                    // A control with no range would divide by zero, so its position is taken as 0.
                    const float position = range > 0 ? steps / float(range) : 0.0f;
                    out =
                        P->valueFromNormalized(std::clamp(applyTaper(leadControl->toNormalised, position), 0.0f, 1.0f));
                }
            }
        }
        sendGesture(phase, fi, out);
    }
}

// Keeps beginEdit and endEdit paired for each parameter through gestureOpen, so repeated Begin or
// End phases do not reach the plug-in.
void ControlChangeManager::sendGesture(int32_t phase, int32_t index, float value) {
    if (!validIndex(index)) return;
    ParameterLink& l = links[std::size_t(index)];
    switch (phase) {
        case Begin:
            if (l.gestureOpen) return;
            plugin->beginEdit(index);
            l.gestureOpen = true;
            return;
        case Set: {
            const bool wasOpen = l.gestureOpen;
            // A value sent outside a gesture gets a begin and an end of its own.
            if (!wasOpen) plugin->beginEdit(index);
            plugin->sendValueToHost(index, value);
            if (!wasOpen) {
                // Inside a change group the gesture is left open instead, so later values of the
                // same parameter share it until endChangeGroup closes it.
                if (changeGroupDepth == 0)
                    plugin->endEdit(index);
                else
                    l.gestureOpen = true;
            }
            if (valueDisplay) valueDisplay->showSentValue(index, value);
            return;
        }
        case End:
            // During a group End is held back; an End without an open gesture is ignored.
            if (changeGroupDepth != 0 || !l.gestureOpen) return;
            plugin->endEdit(index);
            l.gestureOpen = false;
            return;
        default:
            return;
    }
}

void ControlChangeManager::beginChangeGroup() { ++changeGroupDepth; }

void ControlChangeManager::endChangeGroup() {
    // A surplus end is ignored, so the depth never goes below zero.
    if (changeGroupDepth <= 0) return;
    if (--changeGroupDepth != 0) return;
    // Scans all records and not just the bound range, because a follower without a control can
    // also have a gesture open. The depth is 0 by now, which End requires.
    for (int32_t i = 0; i < int32_t(links.size()); ++i)
        if (links[std::size_t(i)].gestureOpen) sendGesture(End, i, 0.0f);
}

// Returns the size, without sign, of the largest move that delta would cause among the
// steps-linked followers. With steps 0 to 100, anchors 90 and 50 and a delta of 20, the moves are
// 10 and 20, so the result is 20.
int32_t ControlChangeManager::maxLinkedChange(gui::ValueControl* control, int32_t delta) {
    const int32_t index = boundIndexOf(control);
    if (index == -1) return 0;
    const int64_t lo = control->minimum.value, hi = control->maximum.value;
    int64_t largest = 0;
    for (int32_t fi = links[std::size_t(index)].next; fi != -1; fi = links[std::size_t(fi)].next) {
        const ParameterLink& f = links[std::size_t(fi)];
        if (f.linkMode != StepsLink) continue;
        // Not a number counts as 0, and the limit keeps the cast to an integer defined. The anchor
        // may lie outside the control's range, hence the second clamp.
        const float a = std::isnan(f.anchor) ? 0.0f : std::clamp(f.anchor, -2.0e9f, 2.0e9f);
        const int64_t s = std::clamp(int64_t(a), lo, hi);
        const int64_t t = std::clamp(s + delta, lo, hi);
        largest = std::max<int64_t>(largest, t > s ? t - s : s - t);
    }
    return int32_t(largest);
}

// ------------------------------------------------------------------- refresh

void ControlChangeManager::refreshControls(int32_t index) {
    // Index -1 refreshes all bound controls; the value display below receives the -1 as well.
    if (index == -1) {
        for (int32_t i = firstBound; i < boundEnd; ++i) setControlFromParameter(i);
    } else {
        if (!validIndex(index)) return;
        // A parameter without a control may still follow another, and its change can alter the
        // mark on the lead's control.
        if (!setControlFromParameter(index)) updateLinkMark(index);
    }
    if (valueDisplay) valueDisplay->refreshValue(index);
}

bool ControlChangeManager::setControlFromParameter(int32_t index) {
    if (!validIndex(index)) return false;
    gui::ValueControl* control = links[std::size_t(index)].control;
    if (!control) return false;
    AbstractPluginParameter* P = plugin->parameter(index);
    control->setNormalised(P->normalizedFromValue(P->value()));
    updateLinkMark(index);
    return true;
}

void ControlChangeManager::updateLinkMark(int32_t index) {
    if (!validIndex(index)) return;
    int32_t h = index;
    while (links[std::size_t(h)].previous != -1) h = links[std::size_t(h)].previous;
    gui::ValueControl* head = links[std::size_t(h)].control;
    if (!head) return;
    const float v = plugin->parameter(h)->value();
    bool differs = false;
    // Stops at the first follower whose value differs by more than the threshold. A head without
    // followers always clears the mark.
    for (int32_t fi = links[std::size_t(h)].next; fi != -1 && !differs; fi = links[std::size_t(fi)].next)
        differs = std::fabs(plugin->parameter(fi)->value() - v) > kParameterChangeThreshold;
    head->multiple.assign(differs);
}

// ------------------------------------------------------------ channel layout

void ControlChangeManager::channelLayoutChanged() {
    const int32_t layout = plugin->channelLayoutIndex();
    // A delegate may rebind controls from here, but it must not add to or clear the list, since
    // that would invalidate the running loop.
    for (const auto& delegate : channelLayoutDelegates) delegate->layoutChanged(layout);
}
