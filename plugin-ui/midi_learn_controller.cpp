/*
 * Puts an overlay over the plugin editor on which a user picks a control and sees, as badges,
 * which MIDI controller drives it. The constructor gathers the targets into one index space,
 * learnable controls first; `midiIdOf` turns an index into an id and `controllerFor` looks that id
 * up in the process-wide map. A press goes through `badgeAt` or `hitTest` to `select`, which
 * publishes the id in the frame's `lastTouchedParameter` and changes the prompt. Painting works
 * everything out afresh from the map, so map changes need only an `invalidate`. `selectedIndex` is
 * the central state, with -1 for no selection, and `shownController` remembers the last controller
 * seen for it.
 */
#include "plugin-ui/midi_learn_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "base/files.h"
#include "framework/midi_input.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/image_label.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/value_control.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace {

// Record k has the id base + k, so record 2 is 0x10002. The ids depend on the order of
// registration, so the records must not be reordered while assignments exist.
constexpr int32_t kLearnRecordIdBase = 0x10000;
constexpr char kSelectPrompt[] = "Click a control to activate it for MIDI Learn mode";
constexpr char kAssignPrompt[] = "Move a slider/knob on your MIDI controller to associate it to: ";
constexpr char kShortAssignPrompt[] = "Move a MIDI control to associate it to: ";

// The map is shared by the whole process, and callers here check the result for null.
ControllerMapping* learnControllerMap() { return GenericPlugin::processWide().controllerMapping.get(); }

// The first controller whose entry is `id`; -1 none.
int32_t controllerFor(int32_t id) {
    // An unassigned entry holds -1, so without the test for a negative id a control without a
    // target would match the first free controller. If controllers 7 and 20 both hold the id, 7 is
    // returned.
    ControllerMapping* map = learnControllerMap();
    if (!map || id < 0) return -1;
    for (int32_t c = 0; c < ControllerMapping::kControllers; ++c)
        if (map->parameterFor(c) == id) return c;
    return -1;
}

gui::Button* makeButton(ControlBuilder& builder, gui::Button::Style* style) {
    gui::Button* b = builder.addButton(0.0f, 0.0f, style);
    b->hitThreshold.assign(MidiLearnController::kButtonHitThreshold);
    return b;
}

} // namespace

MidiLearnController::MidiLearnController(GenericPluginInterface* f, gui::Button::Style* closeStyle,
                                         gui::Button::Style* clearStyle, const std::string& badgeName,
                                         const std::string& promptBackgroundName)
    : AbstractMidiLearnController(f->ui, f->animator),
      closeButtonOffset(this, gui::Point(0.0f, 0.0f)),
      selectPrompt(this),
      assignPrompt(this),
      badgeTextOffset(this, gui::Point(0.0f, 0.0f)),
      clearButtonOffset(this, gui::Point(0.0f, 0.0f)),
      frame(f) {
    gui::UserInterface* ui = f->ui;
    // Laid out at the root's size from the start, as show will place it.
    if (gui::RootControl* root = ui->rootControl()) bounds.assign(root->local());

    ControlBuilder builder(f);
    builder.setParent(this);

    promptLabel = new gui::ImageLabel(ui);
    // A missing image leaves the bitmap empty rather than failing the mode.
    if (resourceExistsWithHighRes(promptBackgroundName)) promptLabel->background->loadResource(promptBackgroundName);
    builder.add(promptLabel, 0.0f, 0.0f);
    promptLabel->margins.assign(gui::Rect(8.0f, 8.0f, 35.0f, 10.0f));
    // The end size is a quarter of the image's width, cut to a whole number: an image 42 wide
    // gives 10.
    promptLabel->endSize.assign(int32_t(promptLabel->background->logicalRect().width() * 0.25f));
    promptLabel->visible.assign(true);
    promptLabel->autoSize.assign(false);
    if (gui::Text* t = promptLabel->text) {
        t->lineStyle.assign(gui::Text::Cut);
        t->bold.assign(true);
    }
    promptLabel->alignment.assign(gui::AlignCentre);
    // The label spans the whole overlay, so `bounds` has to be set before this. Its right edge is
    // also what the close button is placed against.
    promptLabel->setSize(bounds.value.width(), promptLabel->bounds.value.height());
    promptLabel->anchors.assign(AnchorLeft | AnchorTop | AnchorRight);

    closeButton = makeButton(builder, closeStyle);
    if (gui::Text* caption = closeButton->segment(0)) caption->text.assign("Close");
    closeButton->clickedEvent.setHandler(
        new NotifyEvent::HandlerImpl0<MidiLearnController>(this, &MidiLearnController::closeClicked));
    closeButton->anchors.assign(AnchorTop | AnchorRight);
    // Both the label and the button must exist and have their sizes by now; before that the call
    // returns without doing anything.
    placeCloseButton();

    clearButton = makeButton(builder, clearStyle);
    // Hidden until `drawBadge` draws the selected target's badge with a controller assigned.
    clearButton->visible.assign(false);
    clearButton->clickedEvent.setHandler(
        new NotifyEvent::HandlerImpl0<MidiLearnController>(this, &MidiLearnController::clearClicked));
    // The offset counts from the badge's right edge, so minus the button's width makes it end
    // exactly there: with a badge ending at 200 and a button 30 wide, the button starts at 170.
    clearButtonOffset.assign(gui::Point(-clearButton->bounds.value.width(), 0.0f));

    badgeBitmap = new gui::Bitmap(&ui->deviceBacking);
    if (resourceExistsWithHighRes(badgeName)) badgeBitmap->loadResource(badgeName);
    // Without a platform delegate there is no text object, and `drawBadge` then draws badges
    // without numbers.
    badgeText = ui->platformDelegate ? ui->platformDelegate->createText() : nullptr;

    // Parameters from the last index down, then the manager's controls.
    for (std::size_t i = f->links.size(); i-- > 0;)
        if (gui::ValueControl* c = f->links[i].control) {
            // `learnableCount` rises with each control added here, so it marks where the learnable
            // ones end. Controls added after construction come behind it and count as not
            // learnable.
            addControl(c, FlagRectangleHit);
            ++learnableCount;
        }
    if (MidiControlManager* manager = f->midiControlManager.manager) {
        // This points at the manager's own vector and is not a copy, so the manager has to stay
        // alive while the overlay looks up ids.
        controlRecords = &manager->records;
        for (std::size_t k = manager->records.size(); k-- > 0;) {
            gui::ValueControl* c = manager->records[k]->control;
            // A control already entered through a parameter link is not entered twice; `midiIdOf`
            // would give it the parameter's id in any case.
            if (std::find(controls.begin(), controls.end(), c) != controls.end()) continue;
            addControl(c, FlagRectangleHit);
            ++learnableCount;
        }
    }
    // Done last because the change of `selectPrompt` reaches the label through `propertyChanged`,
    // which needs the label in place.
    setPrompts(0);
}

MidiLearnController::~MidiLearnController() {
    // The badge text and bitmap are not child controls, so they are deleted by hand; the label,
    // buttons and selector image go with `deleteChildren`.
    delete badgeText;
    badgeText = nullptr;
    delete badgeBitmap;
    badgeBitmap = nullptr;
    deleteChildren();
}

// A flag of 1 chooses the shorter assign text and other values the long one. A new assign text
// appears only at the next selection, since `propertyChanged` reacts to the select prompt alone.
void MidiLearnController::setPrompts(int32_t flag) {
    selectPrompt.assign(kSelectPrompt);
    assignPrompt.assign(flag == 1 ? kShortAssignPrompt : kAssignPrompt);
}

void MidiLearnController::addSelector(const std::string& imageName) {
    ControlBuilder builder(frame);
    builder.setParent(this);
    selectorImage = builder.addImage(0.0f, 0.0f, imageName);
    // From here the builder adds to the image, so the button's position is relative to it and
    // moves with it. An image 100 wide and a button 60 wide give x = 20.
    builder.setParent(selectorImage);
    selector = builder.addSelectButton(0.0f, 0.0f, closeButton ? closeButton->currentStyle() : nullptr);
    selector->hitThreshold.assign(kButtonHitThreshold);
    const float x = (selectorImage->bounds.value.width() - selector->bounds.value.width()) * 0.5f;
    const float y = (selectorImage->bounds.value.height() - selector->bounds.value.height()) * 0.5f;
    selector->setPosition(gui::Point(x, y));
    selector->valueChanged.setHandler(
        new NotifyEvent::HandlerImplFunc([this](void*) { selectorChanged.notify(this); }));
}

// ------------------------------------------------------------ properties

void MidiLearnController::propertyChanged(AbstractProperty* property) {
    AbstractMidiLearnController::propertyChanged(property);
    if (property == &closeButtonOffset)
        placeCloseButton();
    else if (property == &selectPrompt && selectedIndex == -1)
        showPrompt(selectPrompt.value);
}

void MidiLearnController::placeCloseButton() {
    // The offset can change before the constructor has made both controls.
    if (!closeButton || !promptLabel) return;
    const gui::Point o = closeButtonOffset.value;
    // Measured from the label's right edge: a label 800 wide, a button 20 wide and an offset of 7
    // give x = 773.
    closeButton->setPosition(
        gui::Point(promptLabel->bounds.value.width() - closeButton->bounds.value.width() - o.x, o.y));
}

void MidiLearnController::showPrompt(const std::string& text) {
    if (promptLabel && promptLabel->text) promptLabel->text->text.assign(text);
}

// ------------------------------------------------------------ targets

int32_t MidiLearnController::midiIdOf(int32_t index) {
    // Indexes run through `controls` first and then `items`: with 10 controls, index 12 is
    // `items[2]`.
    const int32_t controlCount = int32_t(controls.size());
    if (index < 0 || index >= itemCount()) return -1;
    if (index >= controlCount) return items[std::size_t(index - controlCount)]->midiId();
    auto* control = dynamic_cast<gui::ValueControl*>(controls[std::size_t(index)]);
    if (!control) return -1;
    // A parameter takes precedence over a manager record for the same control.
    if (control->parameterIndex.value != -1) return control->parameterIndex.value;
    // While the selector is on, controls known only through a record have no id and so cannot be
    // selected or show a badge.
    if (!controlRecords || (selector && selector->value.value != 0)) return -1;
    for (std::size_t k = 0; k < controlRecords->size(); ++k)
        if ((*controlRecords)[k]->control == control) return kLearnRecordIdBase + int32_t(k);
    return -1;
}

bool MidiLearnController::itemShowing(int32_t index) {
    const int32_t controlCount = int32_t(controls.size());
    if (index < 0 || index >= itemCount()) return false;
    if (index >= controlCount) return items[std::size_t(index - controlCount)]->isItemVisible(index - controlCount);
    gui::Control* c = controls[std::size_t(index)];
    return c && c->isShowing();
}

int32_t MidiLearnController::controllerOf(int32_t index) {
    // A hidden target reports no controller even if one is assigned, which keeps its badge from
    // being drawn or hit.
    if (!itemShowing(index)) return -1;
    return controllerFor(midiIdOf(index));
}

void MidiLearnController::select(int32_t index) {
    // Selecting the same index again does nothing, so a caller that wants the prompt and id
    // renewed must first set `selectedIndex` to -1, as `refreshSelection` does.
    if (index == selectedIndex) return;
    const int32_t id = midiIdOf(index);
    // A control without a target cannot be selected: the press clears the selection.
    selectedIndex = id < 0 ? -1 : index;
    if (selectedIndex == -1) {
        frame->lastTouchedParameter = -1;
        showPrompt(selectPrompt.value);
        invalidate();
        return;
    }
    std::string name;
    GenericPlugin* plugin = frame->plugin;
    // The order of the tests matters: ids of extra targets are checked before the record range,
    // whose test has no upper limit. An index beyond its list leaves the name empty, and the
    // prompt then ends without one.
    if (id < plugin->parameterCount()) {
        name = plugin->parameter(id)->publicName;
    } else if (id >= kExtraMidiTargetBase) {
        const std::size_t k = std::size_t(id - kExtraMidiTargetBase);
        if (k < plugin->extraMidiTargets.size()) name = plugin->extraMidiTargets[k];
    } else if (id >= kLearnRecordIdBase && controlRecords) {
        const std::size_t k = std::size_t(id - kLearnRecordIdBase);
        if (k < controlRecords->size()) name = (*controlRecords)[k]->name;
    }
    updateShownController();
    // This is how the choice leaves the overlay: the frame holds the id of the waiting target, or
    // -1 when nothing is selected. The map itself is not written here.
    frame->lastTouchedParameter = id;
    showPrompt(assignPrompt.value + name);
    invalidate();
}

// True only if something is selected and its controller differs from the last one seen, so callers
// can skip a repaint otherwise.
bool MidiLearnController::updateShownController() {
    if (selectedIndex == -1) return false;
    const int32_t c = controllerOf(selectedIndex);
    if (c == shownController) return false;
    shownController = c;
    return true;
}

// ------------------------------------------------------------ frame calls

void MidiLearnController::holdPopups() {
    for (gui::Control* c : controls) {
        auto* b = dynamic_cast<gui::PopupButton*>(c);
        if (!b) continue;
        // Only the first hold notes the pinned state and stops the hover timer; further holds just
        // raise the count.
        if (b->holdCount == 0) {
            pinnedAtHold.emplace_back(b, b->pinned);
            if (gui::Timer* t = b->hoverTimer()) t->running.assign(false);
        }
        ++b->holdCount;
    }
}

void MidiLearnController::releasePopups() {
    // Works on a copy of the list, so that a change to `controls` caused by the calls below cannot
    // invalidate the loop.
    for (gui::Control* c : std::vector<gui::Control*>(controls)) {
        auto* b = dynamic_cast<gui::PopupButton*>(c);
        if (!b) continue;
        if (b->holdCount > 0) --b->holdCount;
        // Only hover popups need restoring, and only once no hold is left on them.
        if (b->holdCount != 0 || b->popupBehavior.value != gui::PopupButton::Hover) continue;
        bool pinnedAtStart = false;
        for (const auto& [held, pinned] : pinnedAtHold)
            if (held == b) pinnedAtStart = pinned;
        // A popup pinned during the hold is unpinned and switched off, while one that was pinned
        // beforehand stays as it was.
        if (b->pinned && !pinnedAtStart) {
            b->pinned = false;
            b->on.assign(false);
        }
        // The pointer may have gone elsewhere during the hold, so the button is told now that it
        // has left.
        if (!b->hovering()) b->pointerLeft(b);
    }
    pinnedAtHold.clear();
}

void MidiLearnController::refreshSelection() {
    if (selectedIndex == -1) {
        invalidate();
        return;
    }
    if (midiIdOf(selectedIndex) >= 0) {
        const int32_t index = selectedIndex;
        // Cleared first, as `select` would otherwise return at once for an unchanged index and
        // leave an old name or id in place.
        selectedIndex = -1;
        select(index);
        return;
    }
    // The target has lost its id, for instance a record control after the selector was switched
    // on, so the selection is dropped.
    selectedIndex = -1;
    frame->lastTouchedParameter = -1;
    showPrompt(selectPrompt.value);
    invalidate();
}

void MidiLearnController::controllerMapChanged() {
    // The result is ignored because badges of other targets may have changed too, and the overlay
    // is repainted regardless.
    updateShownController();
    invalidate();
}

void MidiLearnController::refreshBadges() {
    // Repaints only on a change for the selected target, except that extra items force it on every
    // call, since their state is not tracked here.
    if (updateShownController() || !items.empty()) invalidate();
}

// ------------------------------------------------------------ buttons

void MidiLearnController::closeClicked(void*) { frame->midiLearnActive.assign(false); }

void MidiLearnController::clearClicked(void*) {
    if (selectedIndex == -1) return;
    const int32_t id = midiIdOf(selectedIndex);
    if (id == -1) return;
    ControllerMapping* map = learnControllerMap();
    const int32_t c = controllerFor(id);
    // Assigning -1 frees the controller. The target stays selected, so its badge goes on showing,
    // now with a dash.
    if (map && c != -1) map->assign(c, -1);
    shownController = -1;
    invalidate();
}

// ------------------------------------------------------------ input

bool MidiLearnController::pointInControl(gui::Control* control, gui::Point p) {
    if (!control) return false;
    // Goes through root coordinates, so it also works for controls nested at other depths.
    const gui::Point local = p + rootOffset() - control->rootOffset();
    // The threshold is a fraction of full alpha. Alpha 200 at opacity 0.5 gives 100, which misses
    // a threshold of 0.5 (127.5) but passes one of 0.25 (63.75).
    return control->visible.value && control->enabled.value && control->local().contains(local) &&
           control->alphaAt(local) * control->opacity.value > control->hitThreshold.value * 255;
}

int32_t MidiLearnController::alphaAt(gui::Point p) {
    // The prompt and the clear button are tested first, so they keep their clicks even where a
    // control that is not learnable lies beneath.
    if (pointInControl(promptLabel, p) || pointInControl(clearButton, p)) return 255;
    // Controls registered as not learnable take their own clicks.
    for (std::size_t i = std::size_t(learnableCount); i < controls.size(); ++i) {
        gui::Control* c = controls[i];
        if (c && c->isShowing() && c->hitsAt(p + rootOffset() - c->rootOffset())) return 0;
    }
    return 255;
}

int32_t MidiLearnController::badgeAt(gui::Point p) {
    if (!badgeBitmap) return -1;
    const gui::Rect badge = badgeBitmap->logicalRect();
    const int32_t controlCount = int32_t(controls.size());
    for (int32_t i = 0; i < itemCount(); ++i) {
        // With a selection only that target's badge is drawn, so no other can be hit. Without one,
        // controls that are not learnable and targets without a controller are passed over.
        if (selectedIndex != -1) {
            if (i != selectedIndex) continue;
        } else if ((i >= learnableCount && i < controlCount) || controllerOf(i) == -1) {
            continue;
        }
        const gui::Point q = p - itemCenter(i);
        if (badge.contains(q) && badgeBitmap->readPixel(q).alpha > hitThreshold.value) return i;
    }
    return -1;
}

void MidiLearnController::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseDown(button, p, flags);
    // Badges go before the controls, because a badge can hang over a neighbouring control and the
    // press should then count for the badge's owner.
    int32_t index = badgeAt(p);
    if (index == -1) index = hitTest(p);
    // Only learnable controls go on to `select` with their index. An extra item without a MIDI id
    // is activated instead, and the press clears the selection.
    if (index >= learnableCount) {
        const int32_t controlCount = int32_t(controls.size());
        if (index >= controlCount && midiIdOf(index) == -1) items[std::size_t(index - controlCount)]->activate();
        index = -1;
    }
    select(index);
    // A press that selects nothing also turns the selector off. `select` ran while it was still
    // on, so the first press on a record control only switches the selector off, and a second one
    // selects the control.
    if ((selectedIndex == -1 || midiIdOf(selectedIndex) < 0) && selector && selector->value.value != 0) {
        selector->value.assign(0);
        selectorChanged.notify(this);
    }
}

void MidiLearnController::mouseMoved(gui::Point p, int32_t flags) { gui::Control::mouseMoved(p, flags); }

void MidiLearnController::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseUp(button, p, flags);
}

// ------------------------------------------------------------ drawing

gui::Rect MidiLearnController::itemRectInOverlay(int32_t index) {
    const int32_t controlCount = int32_t(controls.size());
    if (index >= controlCount) return items[std::size_t(index - controlCount)]->itemRect(index - controlCount);
    gui::Control* c = controls[std::size_t(index)];
    const gui::Point offset = c->rootOffset() - rootOffset();
    return c->contentRect().translated(offset.x, offset.y);
}

void MidiLearnController::paint(gui::Canvas* canvas) {
    AbstractMidiLearnController::paint(canvas);
    if (selectedIndex != -1) {
        // The selected control can be hidden meanwhile, for example on another page; no outline is
        // drawn around it then.
        if (!itemShowing(selectedIndex)) return;
        gui::Rect r = itemRectInOverlay(selectedIndex);
        r = gui::Rect(r.left - kOutlineGrowth, r.top - kOutlineGrowth, r.right + kOutlineGrowth,
                      r.bottom + kOutlineGrowth);
        if (r.isEmpty()) r = gui::Rect();
        canvas->drawRectOutline(r, kOutlineColour, kOutlineWidth);
        drawBadge(canvas, selectedIndex);
        return;
    }
    // The two loops leave out the controls that are not learnable: with 8 learnable, 10 controls
    // and 3 items, badges are drawn for 0 to 7 and 10 to 12.
    for (int32_t i = 0; i < learnableCount; ++i) drawBadge(canvas, i);
    for (int32_t i = int32_t(controls.size()); i < itemCount(); ++i) drawBadge(canvas, i);
}

// Besides drawing, this shows, places or hides the clear button, so the button's state follows
// from the last badge painted.
void MidiLearnController::drawBadge(gui::Canvas* canvas, int32_t index) {
    if (!badgeBitmap) return;
    const int32_t controller = controllerOf(index);
    // The selected target gets a badge even without a controller, showing a dash.
    if (controller == -1 && index != selectedIndex) return;
    const gui::Point centre = itemCenter(index);
    const gui::Rect badge = badgeBitmap->logicalRect();
    const float bw = badge.width();
    const float bh = badge.height();
    gui::RootControl* root = userInterface->rootControl();
    const float rootWidth = root ? root->local().width() : bounds.value.width();
    const float rootHeight = root ? root->local().height() : bounds.value.height();
    const float clearWidth = clearButton->bounds.value.width();
    const float clearHeight = clearButton->bounds.value.height();

    // Only the selected badge with a controller is widened, to make room for the clear button and
    // a gap of 2.
    const bool wide = index == selectedIndex && controller != -1;
    gui::Rect r(centre.x, centre.y, centre.x + bw, centre.y + bh);
    if (wide) r.right += clearWidth + 2.0f;
    int32_t flip = 0;
    float h = 0.0f;
    float t = 0.0f;
    // Past the window's right or bottom edge the badge opens the other way.
    if (r.right > rootWidth) {
        // Mirrors the rectangle about the target's centre: with the centre at 480 and a right edge
        // of 540 in a window 500 wide, it becomes 420 to 480.
        r = gui::Rect(2.0f * centre.x - r.right, r.top, centre.x, r.bottom);
        flip |= 1;
        // Cancels the text's horizontal offset on the mirrored badge, and shifts the clear button
        // by the same amount.
        h = -badgeTextOffset.value.x;
    }
    if (r.bottom > rootHeight) {
        r = gui::Rect(r.left, 2.0f * centre.y - r.bottom, r.right, centre.y);
        flip |= 2;
        // Turns the clear button's distance from the top into one from the bottom. With a badge 40
        // high, a button 20 high and an offset of 6, t is 9 and the button lands at 15 instead of
        // 6. The number moves by t as well.
        t = bh - 2.0f * clearButtonOffset.value.y - clearHeight + 1.0f;
    }
    gui::Bitmap* image = badgeBitmap;
    std::unique_ptr<gui::Bitmap> flipped;
    if (flip) {
        // The flipped copy lasts until the function returns, so it outlives the draw call that
        // uses it.
        flipped = std::make_unique<gui::Bitmap>(&userInterface->deviceBacking);
        flipped->copyFlipped(*badgeBitmap, flip);
        image = flipped.get();
    }

    if (wide) {
        clearButton->visible.assign(true);
        clearButton->setPosition(
            gui::Point(r.right + clearButtonOffset.value.x + h, r.top + t + clearButtonOffset.value.y));
        canvas->drawStretched(image, image->logicalRect(), r, 255, kBadgeEndSize);
    } else {
        canvas->drawBitmap(image, gui::Rect(r.left, r.top, r.left + bw, r.top + bh), gui::Point(0.0f, 0.0f), 255);
        // With a selection no other badge is painted, so a narrow badge cannot hide the button
        // that a wide one has just shown.
        if (clearButton->visible.value) clearButton->visible.assign(false);
    }

    if (!badgeText) return;
    char digits[16] = "-";
    if (controller != -1) std::snprintf(digits, sizeof digits, "%d", controller);
    badgeText->text.assign(digits);
    // Centred on the image's own width `bw`, not on the widened rectangle, so the number does not
    // move towards the clear button.
    const float x = r.left + (bw - badgeText->width()) * 0.5f + badgeTextOffset.value.x + h;
    const float y = r.top + badgeTextOffset.value.y + t + (bh - badgeText->height()) * 0.5f;
    canvas->drawText(badgeText, gui::Point(x, y), 255);
}

// ------------------------------------------------------------ the maker frame's overlay

MidiLearnController* createMakerMidiLearnController(GenericPluginInterface* frame, gui::Button::Style* closeStyle,
                                                    gui::Button::Style* clearStyle) {
    auto* overlay =
        new MidiLearnController(frame, closeStyle, clearStyle, "MidiLearnLabel.png", "MidiLearnLabelBackground.png");
    overlay->promptLabel->setPosition(gui::Point(0.0f, 0.0f));
    overlay->promptLabel->margins.assign(gui::Rect(8.0f, 11.0f, 35.0f, 10.0f));
    gui::RootControl* root = frame->ui->rootControl();
    // The width is rounded before the comparison: 699.4 counts as 699 and gets the short prompt,
    // 699.6 as 700 and keeps the long one.
    if (root && std::lround(root->local().width()) < 700) overlay->setPrompts(1);
    // The assignment moves the close button at once through `propertyChanged`; the next one
    // replaces the clear button offset the constructor derived from its width.
    overlay->closeButtonOffset.assign(gui::Point(7.0f, 7.0f));
    overlay->clearButtonOffset.assign(gui::Point(-20.0f, 6.0f));
    overlay->shadeColor.assign(gui::Color::fromWord(0x50000000));
    return overlay;
}
