/*
 * Runs the header strip that lies over a compact plug-in interface: it places and fades the
 * buttons, keeps undo, redo, bypass and the level arc in step with the plug-in, and opens the
 * preset browser from the menu button. buildHeader creates the controls, and bypassButton then
 * serves as the mark that they exist, so layout and updateOpacity can run earlier without touching
 * them. Changes arrive through propertyChanged and parameterChanged; layout works out the size
 * class first and ends in updateOpacity, which depends on it. Menu entries take a detour:
 * fillInstanceMenu puts them into instanceMenu, and openInstanceMenu copies them into the browser
 * as buttons.
 */
#include "plugin-ui/instance-hosting/marrowick_instance_control.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "base/files.h"
#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"
#include "framework/preset_folder.h"
#include "framework/preset_info.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/canvas.h"
#include "gui/menu_model.h"
#include "plugin-ui/generic_plugin_interface_base.h"
#include "plugin-ui/preset-browser/preset_browser.h"

namespace {

using Strip = MarrowickPluginInstanceInterfaceControl;

constexpr int32_t kBrowserBackgroundIndex = 7;
constexpr int32_t kBrowserPointerIndex = 8;
constexpr float kBrowserRootInset = 8.0f;
constexpr float kRedoBelowUndo = 22.0f;
// Ascending content heights; the number of them reached is the size class. A content height of 120
// reaches 80 and 110, which gives class 2, and anything under 80 gives class 0.
constexpr float kSizeClassHeights[] = {80.0f, 110.0f, 150.0f, 200.0f};

const char* const kBypassHint =
    "The bypass button toggles the instance between fully bypassed and normal state using soft bypassing. When "
    "bypassed, the instance interface is dimmed and the bypass button glows red to indicate that it is active.";
const char* const kUndoHint =
    "The Undo button undoes the last change you made to the plug-in, for example when "
    "adjusting a knob or loading a preset.";
const char* const kRedoHint = "The Redo button cancels the last undo command.";
const char* const kInstanceMenuHint =
    "The instance menu button opens the preset browser where you can select presets, but also copy/paste instance "
    "settings, or pin instances with similar colors if they exist.";
const char* const kOutputHint =
    "The output button opens a panel with output settings, including the Emphasize "
    "button that helps you to identify the track you are working on.";
const char* const kEmphasizeHint =
    "By clicking and holding the Emphasize button at the top of the Output controls, you can temporarily raise the "
    "level of an instance by 6 dB; it can help you identify which tracks you are working on in a complex mix with "
    "many instances.";

// x / 255 rounded, for x = 0..255 * 255.
int32_t divideBy255(int32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// The fraction is cut off, so 0.5 gives 127, and results outside 0..255 are clamped.
int32_t opacityByte(float opacity) { return std::clamp(int32_t(opacity * 255.0f), 0, 255); }

// The instance-menu button opens the browser on any press; a left press is
// dropped at once, so the browser receives the pointer from here on.
class InstanceMenuButton : public gui::Button {
public:
    InstanceMenuButton(Strip* strip, gui::Animator* animator, gui::Button::Style* style)
        : gui::Button(strip->userInterface, animator, style), strip(strip) {}

    void mouseDown(int32_t button, gui::Point p, int32_t flags) override {
        gui::Button::mouseDown(button, p, flags);
        if (button == 0) cancelMouse();
        strip->openInstanceMenu();
    }

private:
    Strip* strip;
};

// The strip never shows its instance menu natively (the browser lists the
// entries); a platform without menus still gets a menu to fill.
class ListedMenu : public gui::PopupMenu {
public:
    // Notifying `opening` runs the strip's instanceMenuOpening handler, so the entries are filled
    // in even though nothing appears on screen.
    void show(const gui::Rect&) override {
        opening.notify(this);
        refreshing.notify(this);
    }
};

// Gives null for a missing list, a negative index or one past the end, so callers have to accept a
// null bitmap.
gui::Bitmap* sharedBitmap(gui::UserInterface* ui, int32_t index) {
    const gui::BitmapResourceList* list = ui->bitmapList;
    if (!list || index < 0 || std::size_t(index) >= list->bitmaps.size()) return nullptr;
    return list->bitmaps[std::size_t(index)];
}

} // namespace

// ---------------------------------------------------------------- output button

Strip::OutputButton::OutputButton(gui::UserInterface* ui, gui::Animator* animator, gui::Button::Style* style,
                                  int32_t zoneCount)
    : gui::PopupButton(ui, animator, style, zoneCount),
      defaultColour(this, kDefaultColour),
      level(this, 0.0f),
      knob(nullptr),
      knobStyle(new gui::Knob::Style(ui)) {
    // Runs while knob is still null: the style's images are recoloured before the arc knob is
    // built on that style, and the null check in setColours skips the knob update.
    setColours();
    knob = new gui::ArcKnob(ui, animator, knobStyle);
    knob->minArc.assign(0.1f);
}

Strip::OutputButton::~OutputButton() {
    // The knob was built with knobStyle, so it goes before the style does.
    delete knob;
    delete knobStyle;
}

void Strip::OutputButton::setColours(gui::Color dot, gui::Color ring) {
    // Fallbacks are resolved before the comparison below, so the stored pair holds the colours
    // really used. Called without arguments, both become defaultColour.
    const gui::Color d = dot.alpha != 0 ? dot : defaultColour.value;
    const gui::Color r = ring.alpha != 0 ? ring : d;
    if (d == dotColour && r == ringColour) return;
    // The shared image serves as the source and the result goes into a bitmap owned by knobStyle,
    // so other users of the shared image keep its colours. Without a source the slot stays as it
    // is, yet the colour is still recorded.
    if (const gui::Bitmap* source = sharedBitmap(userInterface, OutputDotBitmap))
        knobStyle->ownedSlotBitmap(gui::Knob::Style::SlotBackground)->recolorFrom(*source, d, 0, gui::Color());
    if (const gui::Bitmap* source = sharedBitmap(userInterface, OutputRingBitmap))
        knobStyle->ownedSlotBitmap(gui::Knob::Style::SlotPointer)->recolorFrom(*source, r, 0, gui::Color());
    dotColour = d;
    ringColour = r;
    // The knob takes its bounds and mask from the style's images, so both are refreshed after a
    // recolouring.
    if (knob) {
        knob->updateBoundsFromStyle();
        knob->updateMask();
    }
    invalidate();
}

void Strip::OutputButton::propertyChanged(AbstractProperty* property) {
    gui::PopupButton::propertyChanged(property);
    if (property == &level) {
        // The arc is drawn by the knob, so the level is handed on to it before the button is
        // repainted.
        if (knob) knob->setNormalised(level.value);
        invalidate();
    } else if (property == &defaultColour) {
        setColours();
    }
}

void Strip::OutputButton::backingScaleChanged() {
    gui::PopupButton::backingScaleChanged();
    if (knob) knob->backingScaleChanged();
    // Recoloured again from the shared images at the new scale.
    const gui::Color d = dotColour, r = ringColour;
    // Clearing the stored pair defeats the early return in setColours, which would otherwise see
    // unchanged colours and keep the images of the old scale. The wanted colours are copied out
    // first.
    dotColour = gui::Color();
    ringColour = gui::Color();
    setColours(d, r);
}

void Strip::OutputButton::paint(gui::Canvas* canvas) {
    // The button paints itself first and the arc goes on top, centred.
    paintInState(canvas, 0);
    if (!knob) return;
    const gui::CanvasState saved(canvas);
    int32_t alpha = defaultColour.value == dotColour ? textAlpha.value : kColouredArcAlpha;
    // Hovering fades the arc from its resting opacity towards 255. With a resting value of 210 and
    // a rollover of 128, 45 * 128 / 255 adds 22 and gives 232.
    alpha += (255 - alpha) * std::clamp(rollover.alpha, 0, 255) / 255;
    // Multiplied into the opacity already on the canvas, so a faded button fades its arc too: 232
    // on a canvas at 128 gives 116.
    canvas->opacity.assign(alpha * canvas->opacity.value / 255);
    const gui::Rect& mine = local();
    const gui::Rect& k = knob->local();
    const gui::Point o((mine.width() - k.width()) * 0.5f, (mine.height() - k.height()) * 0.5f);
    // The clip is expressed relative to the origin. Moving it back by the same offset that the
    // origin moves forward keeps the same area of the screen clipped.
    canvas->clip.assign(canvas->clip.value.translated(-o.x, -o.y));
    canvas->origin.assign(canvas->origin.value + o);
    knob->paintInState(canvas, int32_t(gui::PaintState::Normal));
    saved.restore();
}

// ---------------------------------------------------------------- the strip

Strip::MarrowickPluginInstanceInterfaceControl(GenericPluginInterfaceBase* interface)
    : GenericPluginInstanceInterfaceControl(interface), sizeClass(this, IGenericPluginInstanceInterface::LayoutClass4) {
    createHeaderStyles();
}

Strip::~MarrowickPluginInstanceInterfaceControl() {
    delete instanceMenu;
    instanceMenu = nullptr;
    // Never placed by the product: nobody else would delete it before the
    // interface goes, and its handlers point here.
    if (emphasizeButton && !emphasizeButton->parent.get()) delete emphasizeButton;
    emphasizeButton = nullptr;
}

void Strip::createHeaderStyles() {
    auto make = [this]() {
        auto* s = new gui::Button::Style(userInterface);
        s->height.assign(kHeaderButtonSide);
        s->width.assign(kHeaderButtonSide);
        s->overlayAlignment.assign(gui::AlignCentre);
        s->overlayAlpha.assign(128);
        s->onOverlayAlpha.assign(255);
        s->textColour.assign(gui::Color(255, 255, 255, 255));
        s->textAlpha.assign(128);
        return s;
    };
    headerButtonStyle = make();
    // Emphasize needs a style of its own, because the bitmaps set on it would otherwise appear on
    // every button that shares headerButtonStyle.
    emphasizeButtonStyle = make();
    emphasizeButtonStyle->setBitmaps(-1, BoostActiveBitmap, BoostDownBitmap, BoostIconBitmap);
}

// Makes the button a child of the strip and sets an off overlay without an on overlay. Callers
// that need something else, such as an on image or no parent, change it after this call.
void Strip::prepareHeaderButton(gui::Button* button, int32_t overlay, const char* hint) {
    button->hitThreshold.assign(kHeaderHitThreshold);
    button->setOverlayBitmaps(overlay, -1);
    button->hintText.assign(hint);
    button->parent.set(this);
}

void Strip::buildHeader() {
    // A second call does nothing. The same pointer tells layout and updateOpacity that the header
    // exists, so it has to be set before they can place or fade anything.
    if (bypassButton) return;
    gui::UserInterface* ui = userInterface;
    gui::Animator* animator = instanceInterface->animator;

    bypassOverlay = new gui::Shape(ui, gui::Color(0, 0, 0, 255));
    bypassOverlay->setSize(0.0f, 0.0f);
    bypassOverlay->opacity.assign(kDisabledOpacity);
    bypassOverlay->parent.set(this);
    // A colour set before the header existed found no overlay in propertyChanged, so it is picked
    // up here. A transparent one leaves the overlay black.
    if (instanceColour.value.alpha != 0) bypassOverlay->fillColor.assign(instanceColour.value);

    labelImage = new gui::Image(ui, sharedBitmap(ui, LabelBitmap));
    labelImage->parent.set(this);

    bypassButton = new gui::ToggleButton(ui, animator, headerButtonStyle);
    prepareHeaderButton(bypassButton, BypassIconBitmap, kBypassHint);
    // Repeats the off image because prepareHeaderButton has set the on image to none.
    bypassButton->setOverlayBitmaps(BypassIconBitmap, BypassOnIconBitmap);
    // The binding is made here and nowhere else in the strip, so a bypassParameter set after
    // buildHeader would leave the button without a parameter.
    if (bypassParameter) instanceInterface->bindControl(bypassParameter, bypassButton);

    undoButton = new gui::Button(ui, animator, headerButtonStyle);
    prepareHeaderButton(undoButton, UndoIconBitmap, kUndoHint);
    undoButton->clickedEvent.setHandler(new NotifyEvent::HandlerImpl0<Strip>(this, &Strip::undoClicked));

    redoButton = new gui::Button(ui, animator, headerButtonStyle);
    prepareHeaderButton(redoButton, RedoIconBitmap, kRedoHint);
    redoButton->clickedEvent.setHandler(new NotifyEvent::HandlerImpl0<Strip>(this, &Strip::redoClicked));

    instanceMenuButton = new InstanceMenuButton(this, animator, headerButtonStyle);
    prepareHeaderButton(instanceMenuButton, InstanceMenuIconBitmap, kInstanceMenuHint);
    // Both a missing delegate and a delegate that returns no menu end in a ListedMenu, so
    // instanceMenu is set from here on.
    instanceMenu = ui->platformDelegate ? ui->platformDelegate->createPopupMenu() : nullptr;
    if (!instanceMenu) instanceMenu = new ListedMenu;
    instanceMenu->opening.setHandler(new NotifyEvent::HandlerImpl0<Strip>(this, &Strip::instanceMenuOpening));

    outputButton = new OutputButton(ui, animator, headerButtonStyle, 1);
    outputButton->overlayStyle.assign(gui::ButtonLookProperties::OverlayStretched);
    outputButton->popupBehavior.assign(gui::PopupButton::Hover);
    instanceInterface->attachValueControl(outputButton);
    prepareHeaderButton(outputButton, -1, kOutputHint);
    outputButton->setOverlayBitmaps(-1, OutputOnBitmap);
    outputButton->setSize(kOutputButtonSide, kOutputButtonSide);
    // Hidden until the product has an output panel for it to open.
    outputButton->visible.assign(false);

    emphasizeButton = new gui::Button(ui, animator, emphasizeButtonStyle);
    prepareHeaderButton(emphasizeButton, -1, kEmphasizeHint);
    // Undoes the parent set by prepareHeaderButton: the product places this button in its own
    // panel. Until then the strip is responsible for deleting it.
    emphasizeButton->parent.set(nullptr);
    emphasizeButton->buttonStyle.assign(gui::Button::PressHolds);
    emphasizeButton->textPadding.assign(0.0f);
    emphasizeButton->mouseDownEvent.setHandler(new NotifyEvent::HandlerImpl0<Strip>(this, &Strip::emphasizePressed));
    emphasizeButton->mouseUpEvent.setHandler(new NotifyEvent::HandlerImpl0<Strip>(this, &Strip::emphasizeReleased));
    // Told when the product deletes it with its panel.
    link(emphasizeButton);

    // Earlier bounds changes could only update the size class, so the new controls are placed now.
    // The index -1 then brings overlay, arc and undo state up to date in one call.
    layout();
    parameterChanged(-1);
}

void Strip::componentUnlinked(gui::Component* other) {
    GenericPluginInstanceInterfaceControl::componentUnlinked(other);
    // Without this the destructor would read the parent of a button that has already been deleted.
    if (other == emphasizeButton) emphasizeButton = nullptr;
}

// ---------------------------------------------------------------- layout and opacity

void Strip::layout() {
    const float w = local().width(), h = local().height();
    const gui::BasicRect<float> insets = contentInsets.value;
    // The size class is judged by the height left between the insets, while the vertical positions
    // below mostly use the full height h.
    const float contentHeight = h - insets.top - insets.bottom;
    int32_t reached = 0;
    for (float threshold : kSizeClassHeights)
        if (contentHeight >= threshold) ++reached;
    sizeClass.assign(IGenericPluginInstanceInterface::Layout(reached));
    // The size class is kept current before the header exists; the rest needs the controls.
    if (!bypassButton) return;

    const gui::Rect label = labelImage->local();
    // Centred in the left inset, next to the content, and 2 above the bottom edge.
    labelImage->setPosition(gui::Point((insets.left - label.width()) * 0.5f, h - label.height() - 2.0f));
    bypassOverlay->setBounds(insets.left, insets.top, w - insets.right - insets.left, h - insets.bottom - insets.top);

    // Low strips pull the bypass button up and higher ones push it down: a height of 50 gives -2,
    // 70 gives 0 and 80 gives 2.
    const float y0 = h < 60.0f ? -2.0f : (h >= 80.0f ? 2.0f : 0.0f);
    bypassButton->setPosition(gui::Point(insets.left + 2.0f, insets.top + y0));
    const float undoTop = h * 0.5f - undoButton->local().height() * 0.5f;
    undoButton->setPosition(gui::Point(insets.left + 2.0f, undoTop));
    const float redoHeight = redoButton->local().height();
    // Redo sits 22 below undo unless that would pass the bottom. With no insets and buttons 20
    // high, a height of 60 puts undo at 20 and redo at 40 instead of 42, while a height of 100
    // puts them at 40 and 62.
    redoButton->setPosition(
        gui::Point(insets.left + 2.0f, std::min(h - insets.bottom - y0 - redoHeight, undoTop + kRedoBelowUndo)));
    const gui::Rect menu = instanceMenuButton->local();
    instanceMenuButton->setPosition(gui::Point(w - menu.width() - 2.0f, h * 0.5f - menu.height() * 0.5f));
    // Lines up with the menu button placed just above, so that one has to be positioned first.
    outputButton->setPosition(gui::Point(instanceMenuButton->bounds.value.left, h - outputButton->local().height()));
    if (outputPanel) {
        // Computed in root coordinates, then converted to those of the panel's parent, since the
        // panel need not be a child of the strip.
        gui::Point at = outputButton->rootOffset() + gui::Point(outputPanelOffset.x, outputPanelOffset.y);
        if (gui::Control* holder = outputPanel->parent.get()) at = at - holder->rootOffset();
        outputPanel->setPosition(at);
    }
    // The size class may have changed above, and it decides which buttons are visible.
    updateOpacity();
}

// Used for undo and redo. The other buttons take the plain header opacity and therefore stay
// visible in class 1.
int32_t Strip::headerAlpha() {
    return sizeClass.value < IGenericPluginInstanceInterface::LayoutClass2 ? 0 : opacityByte(headerOpacity.value);
}

void Strip::updateOpacity() {
    if (!bypassButton) return;
    const int32_t a = headerAlpha();
    const int32_t header = opacityByte(headerOpacity.value);
    // A disabled button gets 90 of 255 of the header alpha: with an alpha of 204 that is 90 * 204
    // / 255 = 72.
    for (gui::Button* b : {undoButton, redoButton})
        b->opacity.assign(divideBy255((b->enabled.value ? 255 : kDisabledOpacity) * a));
    // An active bypass stays fully opaque even when the header has faded out, so the user can
    // still see why the content is dimmed.
    const bool bypassed = bypassParameter && bypassParameter->value() > 0.5f;
    bypassButton->opacity.assign(bypassed ? 255 : header);
    instanceMenuButton->opacity.assign(header);
    // Class 0 is tested before the on state, so a very low strip hides the button even while its
    // panel is open.
    int32_t output = header;
    if (sizeClass.value == IGenericPluginInstanceInterface::LayoutClass0)
        output = 0;
    else if (outputButton->on.value)
        output = 255;
    outputButton->opacity.assign(output);
    // Reached with the button on in class 0 alone, since elsewhere an on button has opacity 255.
    // Switching it off closes the panel, which would otherwise stay open without a button.
    if (output == 0 && outputButton->on.value) outputButton->on.assign(false);
}

void Strip::updateUndoRedo() {
    if (!undoButton) return;
    const GenericPlugin::UndoHistory* history = instanceInterface->plugin->undoHistory.get();
    const bool canUndo = history && history->undoCount > 0;
    const bool canRedo = history && history->redoCount > 0;
    undoButton->enabled.assign(canUndo);
    redoButton->enabled.assign(canRedo);
    // Undo stays visible, though dimmed, when everything has been undone and only redo is left.
    // Redo itself disappears as soon as there is nothing to redo.
    undoButton->visible.assign(canUndo || canRedo);
    redoButton->visible.assign(canRedo);
    // The enabled flags enter into the opacity, so this has to follow them.
    updateOpacity();
}

// ---------------------------------------------------------------- hooks

void Strip::propertyChanged(AbstractProperty* property) {
    GenericPluginInstanceInterfaceControl::propertyChanged(property);
    // layout ends in updateOpacity, so a change of bounds or insets needs no separate call for the
    // opacities.
    if (property == &bounds) {
        layout();
    } else if (property == &headerOpacity) {
        updateOpacity();
    } else if (property == &instanceColour) {
        // A transparent colour would leave a bypassed instance undimmed.
        if (bypassOverlay && instanceColour.value.alpha != 0) bypassOverlay->fillColor.assign(instanceColour.value);
    } else if (property == &contentInsets) {
        layout();
        invalidate();
    }
}

void Strip::parameterChanged(int32_t index) {
    // The index filters the overlay alone. The arc and the undo buttons are refreshed on each
    // call, whichever parameter changed.
    if (bypassOverlay && bypassParameter && (index == -1 || index == bypassParameter->index))
        bypassOverlay->visible.assign(bypassParameter->value() > 0.5f);
    if (outputButton && outputLevelParameter)
        outputButton->level.assign(outputLevelParameter->normalizedFromValue(outputLevelParameter->value()));
    updateUndoRedo();
}

void Strip::loadDroppedFile(gui::Point, const char* path) {
    if (!path) return;
    PresetManager* presets = instanceInterface->plugin->presetManager(-1);
    // A plug-in without a preset manager or a file with another extension ends here without any
    // message.
    if (!presets || fileExtension(path) != presets->extension) return;
    instanceInterface->loadPresetFile(PresetInfo(path));
}

bool Strip::cancelAction(int32_t kind) {
    if (kind == 3 && outputButton && outputButton->on.value) outputButton->on.assign(false);
    // The result is false even when a panel was closed, so a caller cannot tell from it whether
    // anything happened.
    return false;
}

// ---------------------------------------------------------------- instance menu

void Strip::fillInstanceMenu(gui::PopupMenu* menu) {
    if (!menu) return;
    menu->clear();
    // The actions are a member of this interface class; with any other interface the menu stays
    // empty.
    const auto* shown = dynamic_cast<GenericPluginInstanceInterface*>(instanceInterface);
    if (!shown) return;
    // Records without a text or a target make no entry.
    auto usable = [](const InstanceMenuAction& action) { return action.text && action.target; };
    // Checked before the separator is added, so a list without usable actions does not leave a
    // lone separator.
    if (std::none_of(shown->instanceMenuActions.begin(), shown->instanceMenuActions.end(), usable)) return;
    menu->addSeparator();
    for (const InstanceMenuAction& action : shown->instanceMenuActions) {
        if (!usable(action)) continue;
        auto* item = new gui::MenuItem(action.text);
        // Copied out of the record, so the handler does not depend on the list still holding it
        // later. The target itself must still exist when the entry is chosen.
        ICallback* target = action.target;
        const intptr_t context = action.context;
        item->selected.setHandler(
            new NotifyEvent::HandlerImplFunc([target, context](void*) { target->callback(context); }));
        menu->insertItem(menu->count(), item);
    }
}

void Strip::instanceMenuOpening(void*) { fillInstanceMenu(instanceMenu); }

void Strip::createInstancePresetBrowser() {
    // May give no browser. presetBrowser then stays null and the next press tries again.
    presetBrowser = instanceInterface->createPresetBrowser();
    if (!presetBrowser) return;
    presetBrowser->loadBitmap(kBrowserBackgroundIndex, "PresetBrowserBackgroundInstance.png");
    presetBrowser->loadBitmap(kBrowserPointerIndex, "PresetBrowserBackgroundInstanceArrow.png");
    presetBrowser->margins.assign(gui::BasicRect<float>(24.0f, 13.0f, 24.0f, 24.0f));
    presetBrowser->headerHeight.assign(35.0f);
}

void Strip::openInstanceMenu() {
    if (!presetBrowser) createInstancePresetBrowser();
    if (!presetBrowser) return;
    PresetBrowser* browser = presetBrowser;
    browser->rootInsets.assign(
        gui::BasicRect<float>(kBrowserRootInset, kBrowserRootInset, kBrowserRootInset, kBrowserRootInset));
    // Both the anchor and the origin are given in root coordinates, because the browser is a child
    // of the hosted root and not of the strip.
    browser->anchorRect.assign(local().translated(rootOffset()));
    if (instanceMenuButton) {
        const gui::Rect menu = instanceMenuButton->local().translated(instanceMenuButton->rootOffset());
        // The centre of the menu button: edges at 100 and 120 give 110.
        browser->origin.assign(
            gui::BasicPoint<float>((menu.left + menu.right) * 0.5f, (menu.top + menu.bottom) * 0.5f));
    }
    // The callbacks of the old buttons hold pointers to the menu items that fillInstanceMenu is
    // about to clear, so the buttons have to go first.
    browser->removeButtons();
    fillInstanceMenu(instanceMenu);
    if (instanceMenu) {
        for (gui::MenuItem* item : instanceMenu->items) {
            if (item->isSeparator() || !item->visible.value) continue;
            // The callback keeps the bare item pointer, so the menu must not be refilled while
            // these buttons are in use.
            browser->addButton(item->text.value, std::string(), [browser, item]() {
                // Closed before the action is notified, so the action does not run behind an open
                // browser.
                browser->close();
                item->selected.notify(item);
            });
        }
    }
    browser->show();
}

// ---------------------------------------------------------------- undo, redo, Emphasize

void Strip::undo() {
    GenericPlugin::UndoHistory* history = instanceInterface->plugin->undoHistory.get();
    // One step moves from the undo count to the redo count, which cannot exceed the number of
    // snapshots: counts of 3 and 0 become 2 and 1. With nothing to undo, only the buttons are
    // refreshed.
    if (history && history->undoCount > 0) {
        history->step(-1);
        history->undoCount -= 1;
        history->redoCount = std::min(history->redoCount + 1, history->snapshots.size());
    }
    updateUndoRedo();
}

void Strip::redo() {
    GenericPlugin::UndoHistory* history = instanceInterface->plugin->undoHistory.get();
    // The mirror of undo: the history steps forward and one step moves back to the undo count,
    // with the same limit.
    if (history && history->redoCount > 0) {
        history->step(1);
        history->undoCount = std::min(history->undoCount + 1, history->snapshots.size());
        history->redoCount -= 1;
    }
    updateUndoRedo();
}

void Strip::undoClicked(void*) { undo(); }
void Strip::redoClicked(void*) { redo(); }

void Strip::emphasizeOn() {
    if (!outputLevelParameter) return;
    AbstractPluginParameter* p = outputLevelParameter;
    // The boost is added in the display unit and converted back afterwards, so a level of -3 goes
    // to 3 whatever the parameter's internal scale is. The level before the boost is kept for
    // emphasizeOff.
    const float v = p->plainFromValue(p->value());
    savedOutputLevel = v;
    // A level near the top goes only as far as the parameter does.
    const float boosted = std::clamp(p->valueFromPlain(v + kEmphasizeBoost), p->minimum(), p->maximum());
    instanceInterface->plugin->sendValueToHost(p->index, boosted);
}

void Strip::emphasizeOff() {
    if (!outputLevelParameter) return;
    AbstractPluginParameter* p = outputLevelParameter;
    // Sends back the level saved by emphasizeOn, which replaces any change made to the parameter
    // while the button was held.
    instanceInterface->plugin->sendValueToHost(p->index, p->valueFromPlain(savedOutputLevel));
}

void Strip::emphasizePressed(void*) {
    // Presses with other buttons do not start a boost, and since `emphasizing` stays false their
    // release is ignored as well.
    if (!emphasizeButton || emphasizeButton->lastPressButton() != 0) return;
    emphasizing = true;
    emphasizeOn();
}

void Strip::emphasizeReleased(void*) {
    // A release without a matching left press must not reach emphasizeOff, which would send a
    // savedOutputLevel that is out of date or still at its initial 0.
    if (!emphasizing) return;
    emphasizing = false;
    emphasizeOff();
}

// ---------------------------------------------------------------- the maker's instance interface

MarrowickPluginInstanceInterfaceControl* MarrowickPluginInstanceInterface::strip() const {
    return dynamic_cast<MarrowickPluginInstanceInterfaceControl*>(contentControl);
}

gui::Rect MarrowickPluginInstanceInterface::presetAnchorRect() {
    const Strip* content = strip();
    return content && content->presetBrowser ? content->presetBrowser->bounds.value : gui::Rect();
}

void MarrowickPluginInstanceInterface::pushUndoSnapshot(int32_t index) {
    // The base stores the snapshot first, so the refresh that follows already counts it.
    GenericPluginInstanceInterface::pushUndoSnapshot(index);
    if (Strip* content = strip()) content->updateUndoRedo();
}
