// The controller with its band preset collections and Split bound, a host
// that also sees where change groups end, and the band menu opened as a
// right press would open it, choosing an entry by its texts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controller_fixture.h"

namespace menutest {

using eqcontrollertest::RecordingAdapter;

// A host that takes every value the editor sends, as a real host's adapter
// does, and notes which gestures arrive outside a plug-in change group.
class HostAdapter : public RecordingAdapter {
public:
    void setParameterFromPlugin(int32_t index, float value) override {
        RecordingAdapter::setParameterFromPlugin(index, value);
        plugin->parameter(index)->setValue(value, 1);
    }
    void beginEdit(int32_t index) override {
        outsideGroup += plugin->changeNesting.load() == 0 ? 1 : 0;
        RecordingAdapter::beginEdit(index);
    }

    GenericPlugin* plugin = nullptr; // not owned
    int32_t outsideGroup = 0;
};

// Sits between the plug-in and the editor and records the parameter events:
// a change group ends in one event with index -1; edits outside a group
// send one per parameter.
class ListenerSpy : public GenericPlugin::Listener {
public:
    ILock* interfaceLock() override { return editor ? editor->interfaceLock() : nullptr; }
    bool pluginEvent(int32_t code, int32_t argument) override {
        if (code == ParameterChangedEvent) parameterEvents.push_back(argument);
        return editor && editor->pluginEvent(code, argument);
    }

    GenericPlugin::Listener* editor = nullptr; // not owned
    std::vector<int32_t> parameterEvents;
};

class MenuFixture : public eqcontrollertest::ControllerFixture {
public:
    explicit MenuFixture(int32_t layout = 1, float width = 600.0f) : ControllerFixture(width, 300.0f, layout) {
        for (auto& collection : plugin.bandCollections) controller->bandPresetCollections.push_back(collection.get());
        controller->splitParameterBlock = &plugin.parameters;
        host.plugin = &plugin;
        plugin.adapter = &host;
        spy.editor = plugin.listener.load();
        plugin.listener.store(&spy);
        undoBase = undoSteps();
    }
    ~MenuFixture() { plugin.listener.store(spy.editor); }

    void resetHost() {
        host.gestures.clear();
        host.outsideGroup = 0;
        spy.parameterEvents.clear();
    }

    pluginuitest::RecordingDelegate& delegate() {
        return *static_cast<pluginuitest::RecordingDelegate*>(frame->ui->platformDelegate);
    }
    widgettest::ScriptedPopupMenu& menu() {
        return *static_cast<widgettest::ScriptedPopupMenu*>(controller->bandMenu());
    }

    // A right press on `band` (-1: empty space) that picks the entry reached
    // through `path`; an empty path, or one that leads nowhere, cancels.
    void open(int32_t band, const std::vector<std::string>& path) {
        widgettest::ScriptedPopupMenu& m = menu();
        m.whileOpen = [path](widgettest::ScriptedPopupMenu& shown) {
            shown.choice.clear();
            gui::Menu* level = &shown;
            for (const std::string& text : path) {
                int32_t found = -1;
                for (int32_t i = 0; level && i < level->count(); ++i)
                    if (level->item(i)->visible.value && level->item(i)->text.value == text) found = i;
                shown.choice.push_back(found);
                level = found >= 0 ? level->item(found) : nullptr;
            }
        };
        controller->pressedBand = band;
        controller->showContextMenu(gui::Point(300.0f, 150.0f));
        controller->pressedBand = -1;
        // The host answers every edit by refreshing the display.
        controller->parameterChanged(-1);
    }

    // The top-level texts of the last opened menu, as a native menu lists them.
    std::vector<std::string> shownTexts() {
        std::vector<std::string> texts;
        for (const auto& entry : menu().shown)
            if (entry.depth == 0) texts.push_back(entry.text);
        return texts;
    }
    bool showsItem(const std::string& text) {
        const std::vector<std::string> texts = shownTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    gui::MenuItem* item(const std::string& text) {
        for (gui::MenuItem* i : controller->bandMenuItems)
            if (i->text.value == text) return i;
        return nullptr;
    }
    bool checked(const std::string& text) { return item(text) && item(text)->checked.value; }
    std::vector<std::string> submenuTexts(const std::string& text) {
        std::vector<std::string> texts;
        if (gui::MenuItem* i = item(text))
            for (gui::MenuItem* entry : i->items) texts.push_back(entry->text.value);
        return texts;
    }
    std::vector<int32_t> submenuValues(const std::string& text) {
        std::vector<int32_t> values;
        if (gui::MenuItem* i = item(text))
            for (gui::MenuItem* entry : i->items) values.push_back(entry->value.value);
        return values;
    }
    std::string speakerText(int32_t set) {
        const float position = band(0).indexToValue(EQController::Curve::SpeakersSlot, float(set));
        return this->set(0).speakers.text(position);
    }

    void useBand(int32_t b, float hz, float gainDb) {
        ControllerFixture::useBand(b, hz, gainDb);
        resetHost();
    }

    // Sets a band parameter as the host would.
    void setSlot(int32_t b, int32_t slot, float value) {
        band(b).parameters[std::size_t(slot)]->setValue(value, 0);
        controller->parameterChanged(-1);
        resetHost();
    }

    int32_t undoSteps() const { return ControllerKit::undoSteps() - undoBase; }

    // The action since the last reset was one host edit and one undo step.
    void expectOneEdit() {
        EXPECT_FALSE(host.gestures.empty());
        EXPECT_TRUE(host.balanced());
        EXPECT_EQ(host.outsideGroup, 0);
        EXPECT_EQ(spy.parameterEvents, std::vector<int32_t>{-1});
        EXPECT_EQ(undoSteps() - undoChecked, 1);
        undoChecked = undoSteps();
    }

    HostAdapter host;
    ListenerSpy spy;
    int32_t undoBase = 0;
    int32_t undoChecked = 0;
};

} // namespace menutest
