#include "plugin-ui/generic_plugin_interface_base.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

#include "base/version_info.h"
#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"
#include "framework/preset_collection.h"
#include "framework/preset_folder.h"
#include "framework/preset_info.h"
#include "framework/preset_loader.h"
#include "gui/animation.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/dialogs.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "plugin-ui/preset-browser/preset_browser.h"
#include "plugin-ui/preset-browser/preset_details.h"
#include "plugin-ui/preset-browser/search_box.h"
#include "plugin-ui/preset-browser/tag_editor.h"

namespace {

constexpr const char* kInitialStateName = "Initial state";
constexpr float kUndoTolerance = 1.1920929e-7f;

// Message box kind: an information box with OK.
constexpr int32_t kInformationBox = 1;

} // namespace

// ------------------------------------------------------------- lifetime

GenericPluginInterfaceBase::GenericPluginInterfaceBase(gui::UserInterface* u, GenericPlugin* p)
    : ControlChangeManager(p), ui(u) {
    if (ui->messageQueue) ui->messageQueue->listeners.push_back(this);
    display = new ParameterValueDisplay(this);
    display->parent.set(ui->rootControl());
    if (gui::Text* name = display->text(0)) name->bold.assign(true);
    if (gui::Text* value = display->text(1)) value->bold.assign(false);

    // The records live on the plug-in object and outlive the editor: only
    // an untouched history gets its first record, so reopening keeps it.
    if (GenericPlugin::UndoHistory* history = plugin->undoHistory.get())
        if (history->position == 0 && history->undoCount == 0 && history->redoCount == 0)
            history->snapshots.store(0, kInitialStateName);
    if (GenericPlugin::CompareStates* states = plugin->compareStates.get())
        if (!states->initialised) {
            states->snapshots.store(states->current, std::string());
            states->copyToOther();
            states->initialised = true;
        }
}

GenericPluginInterfaceBase::~GenericPluginInterfaceBase() {
    if (ui->messageQueue) std::erase(ui->messageQueue->listeners, this);
    saveDialog.reset();
    delete display;
    display = nullptr;
    // The controls go with the interface; they stop their animations on
    // the way, so the Animator goes last.
    delete ui;
    delete animator;
}

void GenericPluginInterfaceBase::setAnimator(gui::Animator* a) {
    if (a == animator) return;
    delete animator;
    animator = a;
    if (animator)
        animator->tick.setHandler(new NotifyEvent::HandlerImpl0<GenericPluginInterfaceBase>(
            this, &GenericPluginInterfaceBase::animatorTicked));
}

void GenericPluginInterfaceBase::animatorTicked(void*) { idle(); }

void GenericPluginInterfaceBase::completeConstruction() {
    if (ui->bitmapList) ui->bitmapList->loaded = true;
    // Drawn above every control.
    if (gui::Control* parentControl = display->parent.get())
        parentControl->setChildIndex(display, int32_t(parentControl->childList().size()));
    refreshAll();
    channelLayoutChanged();
    ui->ready = true;
}

// ------------------------------------------------------------- controls

void GenericPluginInterfaceBase::attachValueControl(gui::ValueControl* control) {
    using Handler = NotifyEvent::HandlerImpl0<GenericPluginInterfaceBase>;
    control->doubleClicksEnabled.assign(true);
    control->doubleClickedEvent.setHandler(new Handler(this, &GenericPluginInterfaceBase::doubleClicked));
    control->mouseEnteredEvent.setHandler(new Handler(this, &GenericPluginInterfaceBase::hoverEntered));
    control->mouseExitedEvent.setHandler(new Handler(this, &GenericPluginInterfaceBase::hoverLeft));
    control->contextClickedEvent.setHandler(new Handler(this, &GenericPluginInterfaceBase::contextClicked));
    if (auto* button = dynamic_cast<gui::PopupButton*>(control)) display->trackPopupButton(button);
}

void GenericPluginInterfaceBase::doubleClicked(void* sender) {
    controlDoubleClicked(static_cast<gui::Control*>(sender));
}
void GenericPluginInterfaceBase::hoverEntered(void* sender) { hoverEnter(static_cast<gui::Control*>(sender)); }
void GenericPluginInterfaceBase::hoverLeft(void* sender) { hoverLeave(static_cast<gui::Control*>(sender)); }
void GenericPluginInterfaceBase::contextClicked(void* sender) { contextRequest(static_cast<gui::Control*>(sender)); }

void GenericPluginInterfaceBase::controlDoubleClicked(gui::Control* control) {
    if (isMidiLearnActive()) return;
    if (dynamic_cast<gui::PopupButton*>(control)) display->release();
    if (!display->showing) display->showControl(this, control, nullptr);
    if (display->showing) display->beginPartEdit(1);
}

void GenericPluginInterfaceBase::hoverEnter(gui::Control* control) {
    // A hovered control that goes with the interface reports its exit after
    // the display is gone.
    if (!display) return;
    display->release();
    ControlChangeManager* source = nullptr;
    if (auto* valueControl = dynamic_cast<gui::ValueControl*>(control))
        source = dynamic_cast<ControlChangeManager*>(valueControl->listener);
    display->showControl(this, control, source);
}

void GenericPluginInterfaceBase::hoverLeave(gui::Control*) {
    if (display) display->release();
}

void GenericPluginInterfaceBase::contextRequest(gui::Control*) {}

gui::PopupMenu* GenericPluginInterfaceBase::componentPresetMenu(int32_t, int32_t) { return nullptr; }

bool GenericPluginInterfaceBase::isMidiLearnActive() { return false; }

gui::Rect GenericPluginInterfaceBase::controlRectInRoot(gui::Control* control, gui::Control* extra) {
    gui::Control* root = ui->rootControl();
    const auto inRoot = [root](gui::Control* c) {
        gui::Rect r = c->contentRect();
        for (gui::Control* k = c; k && k != root; k = k->parent.get())
            r = r.translated(k->bounds.value.left, k->bounds.value.top);
        return r;
    };
    gui::Rect r = inRoot(control);
    if (extra) gui::Rect::unite(r, inRoot(extra));
    return r;
}

gui::Rect GenericPluginInterfaceBase::presetAnchorRect() { return gui::Rect(0, 0, 0, 0); }

void GenericPluginInterfaceBase::refreshAll() { refreshControls(-1); }

void GenericPluginInterfaceBase::channelLayoutChanged() {
    ControlChangeManager::channelLayoutChanged();
    channelLayoutChangedEvent.notify(this);
}

// --------------------------------------------------------- edits and undo

void GenericPluginInterfaceBase::controlChanged(gui::ValueControl* control, AbstractPluginParameter* parameter,
                                                int32_t phase, int32_t delta) {
    ControlChangeManager::controlChanged(control, parameter, phase, delta);
    if (phase == Set) {
        plugin->setPresetModified(true);
    } else if (phase == End && parameter && differsFromUndoRecord()) {
        pushUndoSnapshot(parameter->index);
    }
}

bool GenericPluginInterfaceBase::differsFromUndoRecord() {
    const GenericPlugin::UndoHistory* history = plugin->undoHistory.get();
    if (!history) return false;
    const std::vector<float>& stored = history->snapshots.records[std::size_t(history->position)].values;
    std::vector<float> now;
    plugin->parameters.values(now);
    if (stored.size() != now.size()) return true;
    for (std::size_t i = 0; i < now.size(); ++i)
        if (std::fabs(now[i] - stored[i]) > kUndoTolerance) return true;
    return false;
}

void GenericPluginInterfaceBase::pushUndoSnapshot(int32_t) {
    GenericPlugin::UndoHistory* history = plugin->undoHistory.get();
    if (!history) return;
    const int32_t capacity = history->snapshots.size();
    history->position = (history->position + 1) % capacity;
    history->snapshots.store(history->position, std::string());
    history->redoCount = 0;
    history->undoCount = std::min(history->undoCount + 1, capacity);
    if (plugin->compareStates) plugin->compareStates->changedSinceCopy = true;
}

void GenericPluginInterfaceBase::uiMessage(int32_t a, int32_t) {
    if (a == kUndoMessage) pushUndoSnapshot(-1);
}

void GenericPluginInterfaceBase::postUndoMessage() {
    // Application messages travel in lane B and reach the listeners on the
    // interface thread.
    if (ui->messageQueue) ui->messageQueue->laneB.push({kUndoMessage, 0});
}

void GenericPluginInterfaceBase::idle() { plugin->idle(nullptr); }

// ------------------------------------------------- the value display's listener

void GenericPluginInterfaceBase::valueEntered(ParameterValueDisplay* d, int32_t part, float value) {
    d->setPartValue(part - 1, value);
}

bool GenericPluginInterfaceBase::isPartEditable(ParameterValueDisplay* d, int32_t part) {
    const ParameterValueDisplay::Entry* e = part >= 1 ? d->entryAt(part - 1) : nullptr;
    return e && e->parameter && e->parameter->isNumeric();
}

bool GenericPluginInterfaceBase::parseText(ParameterValueDisplay* d, int32_t part, const std::string& text,
                                           float& value) {
    const ParameterValueDisplay::Entry* e = d->entryAt(part - 1);
    return e && e->parameter && e->parameter->parseText(text, value);
}

void GenericPluginInterfaceBase::updateTexts(ParameterValueDisplay* d) {
    updateValueTexts(d);
    if (d->entries.empty() || !d->entries.front().parameter) return;
    const ControlChangeManager* manager = d->currentManager();
    const int32_t index = d->entries.front().parameter->index;
    if (index < 0 || index >= int32_t(manager->links.size())) return;
    gui::ValueControl* control = manager->links[std::size_t(index)].control;
    if (!control) return;
    placePopupInRoot(d, controlRectInRoot(control, d->popupButton));
}

// ------------------------------------------------------------ placement

void GenericPluginInterfaceBase::placePopupInRoot(gui::Control* popup, const gui::Rect& anchor) {
    placePopup(popup, anchor, SideBelow, kPopupGap, ui->rootControl()->local());
}

void GenericPluginInterfaceBase::placePopup(gui::Control* popup, const gui::Rect& anchor, int32_t side, float gap,
                                            gui::Rect bounds) {
    gui::Control* root = ui->rootControl();
    gui::Rect::intersect(bounds, root->local());
    const gui::Rect content = popup->contentRect();
    const float w = content.width();
    const float h = content.height();
    float x = (anchor.left + anchor.right) / 2.0f - w / 2.0f;
    float y = (anchor.top + anchor.bottom) / 2.0f - h / 2.0f;

    // Each side's coordinate; the fit test is strict at the far edge.
    const auto place = [&](int32_t s) {
        switch (s) {
            case SideLeft:
                x = anchor.left - gap - w;
                return x >= bounds.left && x + w < bounds.right;
            case SideRight:
                x = anchor.right + gap;
                return x >= bounds.left && x + w < bounds.right;
            case SideAbove:
                y = anchor.top - gap - h;
                return y >= bounds.top && y + h < bounds.bottom;
            default:
                y = anchor.bottom + gap;
                return y >= bounds.top && y + h < bounds.bottom;
        }
    };
    if (side >= SideLeft && side <= SideBelow && !place(side)) place(side ^ 1);

    x = std::min(std::max(bounds.left, x), bounds.right - w);
    y = std::min(std::max(bounds.top, y), bounds.bottom - h);
    popup->parent.set(root);
    popup->setBounds(x - content.left, y - content.top, popup->bounds.value.width(), popup->bounds.value.height());
}

// ------------------------------------------------- presets and clipboard

void GenericPluginInterfaceBase::showErrorMessage(const std::string& text, const ErrorReporter& error) {
    std::string shown = text;
    if (!error.message.empty()) shown += "\n" + error.message;
    ui->platformDelegate->showMessageBox(shown, kInformationBox, std::string(), {});
}

bool GenericPluginInterfaceBase::loadPresetFile(const PresetInfo& preset) {
    const ErrorResult result = plugin->loadPreset(preset);
    if (result.code != ErrorReporter::NoError) {
        showErrorMessage("The preset file could not be opened.", result);
        return false;
    }
    postUndoMessage();
    return true;
}

bool GenericPluginInterfaceBase::savePresetFile(const PresetInfo& preset) {
    if (plugin->savePresetFile(preset)) return true;
    showSaveFailedMessage(preset.path);
    return false;
}

void GenericPluginInterfaceBase::showSaveFailedMessage(const std::string& path) {
    ui->platformDelegate->showMessageBox(
        "An error occurred while saving the preset. Please check that the preset file is writable: " + path,
        kInformationBox, std::string(), {});
}

void GenericPluginInterfaceBase::showSaveAsDialog() {
    if (!saveDialog) {
        saveDialog.reset(ui->platformDelegate->createOpenSaveDialog());
        if (!saveDialog) return;
        saveDialog->closed.setHandler(new NotifyEvent::HandlerImpl0<GenericPluginInterfaceBase>(
            this, &GenericPluginInterfaceBase::saveAsDialogClosed));
    }
    if (PresetManager* manager = plugin->presetManager(-1)) saveDialog->folder.assign(manager->path);
    const std::string extension = plugin->presetExtension();
    saveDialog->filter.assign("Marrowick Preset (*" + extension + ")|*" + extension + "|Any File (*.*)|*.*");
    saveDialog->defaultExtension.assign(extension.empty() || extension[0] != '.' ? extension : extension.substr(1));
    saveDialog->fileKind.assign("Preset");
    saveDialog->anchorRect.assign(presetAnchorRect());
    saveDialog->show(true);
}

void GenericPluginInterfaceBase::saveAsDialogClosed(void*) {
    if (saveDialog && saveDialog->accepted.value && !saveDialog->path.value.empty())
        savePresetFile(PresetInfo(saveDialog->path.value));
}

void GenericPluginInterfaceBase::copyPresetToClipboard() {
    std::ostringstream text;
    plugin->parameters.writeText(text, GenericPlugin::processWide().presetFormatVersion,
                                 PresetParameterCollection::WriteNameAndModified);
    ui->platformDelegate->setClipboardText(text.str());
}

bool GenericPluginInterfaceBase::pasteFromClipboard() {
    std::istringstream text(ui->platformDelegate->clipboardText());
    const ErrorResult result = plugin->loadPresetFromStream(text);
    if (result.code != ErrorReporter::NoError) {
        showErrorMessage("Could not paste from the clipboard.", result);
        return false;
    }
    postUndoMessage();
    return true;
}

bool GenericPluginInterfaceBase::clipboardHoldsPreset() {
    const std::string clip = ui->platformDelegate->clipboardText();
    if (clip.empty()) return false;
    std::unique_ptr<CustomPresetLoader> loader = plugin->createPresetLoader();
    loader->currentVersion = GenericPlugin::processWide().presetFormatVersion;
    std::istringstream text(clip);
    return loader->checkTextHeader(text, -1, std::string()).code == ErrorReporter::NoError;
}

// ---------------------------------------------------------------- other

void GenericPluginInterfaceBase::loadSharedBitmaps(const char* const* names, int32_t count) {
    gui::BitmapResourceList* list = ui->bitmapList;
    if (!list || list->loaded) return;
    const std::size_t before = list->bitmaps.size();
    try {
        for (int32_t i = 0; i < count; ++i) {
            // On the list's own backing: a shared list outlives this interface.
            auto bitmap = std::make_unique<gui::Bitmap>(list->backing);
            bitmap->loadResource(std::string(names[i]) + ".png");
            list->bitmaps.push_back(bitmap.get());
            bitmap.release();
        }
    } catch (...) {
        // A half-appended run would shift every later index of a shared list.
        for (std::size_t i = before; i < list->bitmaps.size(); ++i) delete list->bitmaps[i];
        list->bitmaps.resize(before);
        throw;
    }
}

std::string GenericPluginInterfaceBase::substitutePluginName(const std::string& text) {
    static const std::string kToken = "$plugin";
    const GenericPlugin::ProcessWide& shared = GenericPlugin::processWide();
    const std::string name =
        shared.versionInfo ? shared.versionInfo->productName : plugin->GenericPluginInfo::productName;
    std::string out = text;
    for (std::size_t at = out.find(kToken); at != std::string::npos; at = out.find(kToken, at + name.size()))
        out.replace(at, kToken.size(), name);
    return out;
}

PresetBrowser* GenericPluginInterfaceBase::createPresetBrowser() {
    PresetManager* manager = plugin->presetManager(-1);
    auto* browser = new PresetBrowser(this, manager ? manager->path : std::string());
    browser->hitThreshold.assign(5);
    browser->anchors.assign(gui::Control::AnchorTop);
    browser->parent.set(ui->rootControl());
    browser->rootInsets.assign(gui::BasicRect<float>(8.0f, 0.0f, 8.0f, 8.0f));
    browser->margins.assign(gui::BasicRect<float>(16.0f, 38.0f, 16.0f, 16.0f));
    static const std::pair<int32_t, const char*> kBitmaps[] = {
        {PresetBrowser::FavoriteIconBitmap, "PresetBrowserListIconFavorite.png"},
        {PresetBrowser::FolderArrowBitmap, "PresetBrowserIconArrow.png"},
        {PresetBrowser::BackgroundBitmap, "PresetBrowserBackground.png"},
        {PresetBrowser::HorizontalScrollBarBitmap, "PresetBrowserButtonScrollbarHor.png"},
        {PresetBrowser::VerticalScrollBarBitmap, "PresetBrowserButtonScrollbar.png"},
        {PresetBrowser::SeparatorBitmap, "PresetBrowserSeparator.png"},
        {PresetBrowser::ActiveLineBitmap, "PresetBrowserActiveLine.png"},
        {PresetBrowser::SelectionBarBitmap, "PresetBrowserActiveItem.png"},
        {PresetBrowser::OptionsIconBitmap, "PresetBrowserIconOptionsMenu.png"},
        {PresetBrowser::ButtonHighlightBitmap, "PresetBrowserActiveItem.png"},
    };
    for (const auto& [index, file] : kBitmaps) browser->loadBitmap(index, file);
    browser->favouritesButton->loadIconBitmaps("PresetBrowserIconFilterFavorites.png", "PresetBrowserIconFavorite.png");
    SearchBox* search = browser->searchBox;
    search->background->bitmap()->loadResource("PresetBrowserTagBackground.png");
    search->background->bitmapChanged();
    search->activeBackground->bitmap()->loadResource("PresetBrowserSearchBarActiveBackground.png");
    search->activeBackground->bitmapChanged();
    search->clearButton->loadIconBitmaps("PresetBrowserIconSearchClear.png", std::string());
    PresetDetails* details = browser->details;
    details->tagEditor->setImage(0, "PresetBrowserTagBackground.png");
    details->tagEditor->setImage(2, "PresetBrowserIconAddTag.png");
    details->tagEditor->setImage(1, "PresetBrowserIconRemoveTag.png");
    details->favoriteButton->loadIconBitmaps("PresetBrowserIconFilterFavorites.png", "PresetBrowserIconFavoriteOn.png");
    if (auto* frame = dynamic_cast<GenericPluginInterface*>(this)) {
        frame->presetBrowser = browser;
        browser->setOptionsMenu(frame->presetsMenu);
        if (frame->frameButtons[GenericPluginInterface::PresetNameButton]) frame->attachPresetContextMenu();
    }
    browser->restoreFrameOrder();
    return browser;
}
