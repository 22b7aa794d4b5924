// The browser's search, its favourites filter, the message above an empty
// first column, the following of the preset cache while it indexes, the
// Paste button following the clipboard, and the writing back of details
// edits into the preset file and the plug-in's state.
//
// The cache posts its events from its scan thread; they arrive here on the
// UI thread, and the browser answers them only by starting its refresh timer.
#include <algorithm>

#include "base/version_info.h"
#include "framework/generic_plugin.h"
#include "framework/preset_cache.h"
#include "framework/preset_folder.h"
#include "gui/text.h"
#include "gui/text_editor.h"
#include "gui/timer.h"
#include "gui/widgets/button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/toggle_button.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/preset-browser/preset_browser.h"
#include "plugin-ui/preset-browser/preset_details.h"
#include "plugin-ui/preset-browser/preset_list.h"
#include "plugin-ui/preset-browser/search_box.h"

namespace {

constexpr float kMessageGap = 16.0f;

int32_t withBit(int32_t flags, int32_t bit, bool on) { return on ? flags | bit : flags & ~bit; }

} // namespace

// ------------------------------------------------------------------ search

void PresetBrowser::searchTextChanged(void*) {
    navigationMode = 1;
    const std::string& text = searchBox->text;
    for (PresetList* column : columns) {
        column->filterFlags.assign(column->filterFlags.value | PresetList::FilterBySearch);
        column->setSearchText(text);
    }
    if (filterFlags.value & FilterBySearch)
        updateMessage();
    else
        filterFlags.assign(filterFlags.value | FilterBySearch);
    loadState = 1;
    pressMode = 1;
    // The first match, with the folders down to it open.
    selectAndCascade(0, 0, false);
    fitHeight();
}

void PresetBrowser::searchCleared(void*) {
    endSearch();
    fitHeight();
}

void PresetBrowser::endSearchEdit() {
    gui::TextEditor* editor = searchBox->label->textEditor();
    if (!editor || !editor->text || editor->text->text.value.empty()) {
        searchBox->clear();
        searchBox->clearedEvent.notify(searchBox);
    }
    if (editor) editor->endEditing();
    // The keys go back to the columns.
    if (PresetList* column = columnAt(currentColumn)) takeKeyFocus(column);
}

void PresetBrowser::searchDownKey(void*) {
    moveSelection(currentColumn, 1);
    endSearchEdit();
}

void PresetBrowser::searchRightKey(void*) {
    if (columnAt(currentColumn)) loadSelectedPreset();
    endSearchEdit();
}

void PresetBrowser::endSearch() {
    if (filterFlags.value & FilterBySearch) {
        for (PresetList* column : columns)
            column->filterFlags.assign(column->filterFlags.value & ~PresetList::FilterBySearch);
        filterFlags.assign(filterFlags.value & ~FilterBySearch);
        syncSelection();
        updateColumns(true, true);
    }
    loadState = 0;
}

// ------------------------------------------------------------------ favourites

void PresetBrowser::favouritesClicked(void*) {
    setFavouritesFilter(favouritesButton->on.value);
    fitHeight();
}

void PresetBrowser::setFavouritesFilter(bool on) {
    for (PresetList* column : columns) {
        column->filterFlags.assign(withBit(column->filterFlags.value, PresetList::FilterFavorites, on));
        column->selectIndex(-1);
    }
    filterFlags.assign(withBit(filterFlags.value, FilterFavorites, on));
    selectAndCascade(0, 0, false);
    updateColumns(true, true);
}

// ------------------------------------------------------------------ message

void PresetBrowser::updateMessage() {
    std::string text;
    if (filterFlags.value & FilterFavorites) {
        text = "You don't seem to have added any favourites yet.";
    } else if (filterFlags.value & FilterBySearch) {
        text = "No results matched your search term.";
    } else {
        PresetManager* manager = owner->plugin->presetManager(-1);
        const std::string folder = manager ? manager->path : rootFolder;
        text = "Unable to read presets from your preset folder: \"" + folder +
               "\". \n\nPlease check file permissions or e-mail us at " + kMakerEmail + ".";
    }
    messageLabel->text(0)->text.assign(text);

    PresetList* first = columnAt(0);
    bool listsSomething = false;
    if (visibleColumns > 0 && first)
        listsSomething = first->extraEntries.empty() ? !first->rows().empty() : first->rowsBeforeExtras() > 0;
    const bool shown = !indexingShown && !listsSomething;
    messageLabel->visible.assign(shown);
    // The message sits above the column's rows.
    if (first) first->topInset.assign(shown ? messageLabel->height.get() + kMessageGap : 0.0f);
}

// ------------------------------------------------------------------ cache

void PresetBrowser::cacheChanged(void*) {
    if (isOpen()) refreshTimer->running.assign(true);
}

void PresetBrowser::refreshTick(void*) {
    refreshTimer->running.assign(false);
    refreshFromCache();
}

void PresetBrowser::favoritesChanged(void*) {
    for (int32_t i = 0; i < visibleColumns && i < int32_t(columns.size()); ++i) columns[std::size_t(i)]->rebuild();
    PresetCache* cache = presetCache();
    if (PresetInfo* p = details->preset.value; p && cache) details->favoriteButton->on.assign(cache->isFavorite(*p));
}

void PresetBrowser::refreshFromCache() {
    PresetCache* cache = presetCache();
    const bool ready = cache && cache->scanState() == PresetCache::Ready;
    searchBox->searchEnabled.assign(ready);
    if (indexingShown == ready) {
        indexingShown = !ready;
        indexingFade.set(indexingShown, kFadeMs);
    }
    if (!ready) {
        visibleColumns = std::max(visibleColumns, 1);
        selectedPreset.assign(nullptr);
        details->preset.assign(nullptr);
    } else {
        if (!keepDetails) selectCurrentPreset();
        keepDetails = false;
        PresetManager* manager = owner->plugin->presetManager(-1);
        if (manager && manager->path != rootFolder) {
            rootFolder = manager->path;
            if (PresetList* first = columnAt(0)) first->setFolder(rootFolder);
        }
        for (PresetList* column : columns) column->rebuild();
        if (!isOpen() || revealCurrentOnRefresh) {
            if (revealCurrentOnRefresh) selectCurrentPreset();
            syncSelection();
        } else if (!isSelectedPresetCached()) {
            // The rebuilt rows moved under the selection of a record the
            // cache dropped (its file went): nothing stale stays selected.
            syncSelection();
        }
        if (PresetList* first = columnAt(0)) first->keepSelection.assign(widestColumns > 1);
        updateMessage();
        revealCurrentOnRefresh = false;
    }

    const int32_t alpha = indexingShown ? kDimmedOpacity : 255;
    for (gui::Button* b : {copyButton, pasteButton, saveAsButton, optionsButton})
        setControlEnabled(b, !indexingShown, kDimmedOpacity);
    for (int32_t i = 0; i < visibleColumns && i < int32_t(columns.size()); ++i) {
        PresetList* column = columns[std::size_t(i)];
        if (owner->animator) owner->animator->stopTarget(&column->opacity);
        column->opacity.assign(alpha);
    }
    updateColumns(isOpen(), true);
    fitHeight();
    updatePasteButton();
}

// ------------------------------------------------------------------ options

void PresetBrowser::applyProgramChangeOption() {
    GenericPlugin::SharedSettings* shared = GenericPlugin::processWide().sharedSettings.get();
    const bool numbers = shared && shared->enableMidiProgramChanges.value;
    for (PresetList* column : columns)
        column->viewOptions.assign(numbers ? PresetList::WithProgramNumbers : PresetList::NamesOnly);
}

void PresetBrowser::programChangesToggled(void*) { applyProgramChangeOption(); }

void PresetBrowser::customSettingsChanged(void*) {
    if (isOpen()) selectCurrentPreset();
}

void PresetBrowser::updatePasteButton() {
    if (indexingShown) return;
    setControlEnabled(pasteButton, owner->clipboardHoldsPreset(), kDimmedOpacity);
}

void PresetBrowser::clipboardChanged(void*) { updatePasteButton(); }

// ------------------------------------------------------------------ write-back

void PresetBrowser::detailsEdited(void*) {
    PresetInfo* preset = details->preset.value;
    if (!preset) return;
    if (!preset->writeMetadata()) {
        // The pane shows text the file does not hold: say so, and keep it out
        // of the state the host saves.
        owner->showSaveFailedMessage(preset->path);
        return;
    }
    if (preset == selectedPreset.value) {
        std::string value;
        const PresetMetadataKey field = details->changedField;
        if (field == PresetMetadataAuthor)
            value = preset->author;
        else if (field == PresetMetadataDescription)
            value = preset->description;
        else if (field == PresetMetadataTags)
            value = preset->tagsText();
        // The plug-in tells its host adapter that the state changed.
        if (field != PresetMetadataName) owner->plugin->setCustomSetting(field, value);
    }
    keepDetails = true;
    // A record the cache replaced meanwhile must not displace its successor;
    // the next scan reads the rewritten file anyway.
    PresetCache* cache = presetCache();
    if (cache && cache->findPreset(preset->path) == preset) cache->refreshPreset(preset);
}
