// The whole main editor on the widget kit: a natively built TarnPlugin of
// the chosen channel layout with the recording host adapter, the editor
// frame taking over the kit's test interface (fake clock, software bitmaps,
// fixed-metric text, scripted menus and dialogs), every product image
// registered, and the editor's undo pushes recorded.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/tarn_plugin.h"
#include "engine/tarn_setup.h"
#include "eq-display/controller_fixture.h"
#include "eq-display/menu_fixture.h"
#include "eq-display/product/tarn_controller.h"
#include "interface/tarn_interface.h"
#include "plugin-ui/frame_fixture.h"
#include "resources/image_resources.h"
#include "widgets/widget_kit.h"

namespace editortest {

using eqcontrollertest::RecordingAdapter;

// Channel layout indices of the plug-in.
inline constexpr int32_t kMonoLayout = 0;
inline constexpr int32_t kStereoLayout = 1;
inline constexpr int32_t kSurround51Layout = 6;
inline constexpr int32_t kAtmos714Layout = 22;

// The editor with its undo pushes recorded.
class RecordingTarnInterface : public TarnInterface {
public:
    using TarnInterface::TarnInterface;
    void pushUndoSnapshot(int32_t index) override {
        undoPushes.push_back(index);
        TarnInterface::pushUndoSnapshot(index);
    }
    std::vector<int32_t> undoPushes;
};

class EditorFixture : public widgettest::WidgetKit {
public:
    // The window at width x height; the editor is built at once unless
    // `open` is false (a test may change resources or settings first).
    explicit EditorFixture(int32_t layout = kStereoLayout, float width = 950.0f, float height = 570.0f,
                           bool open = true)
        : WidgetKit(new pluginuitest::RecordingDelegate), plugin((setUpTarnLibrary(), layout)) {
        registerImageResources();
        plugin.adapter = &adapter;
        root->setBounds(0.0f, 0.0f, width, height);
        if (open) openEditor();
    }
    ~EditorFixture() { editor.reset(); }

    RecordingTarnInterface& openEditor() {
        editor = std::make_unique<RecordingTarnInterface>(ui.release(), &plugin, &hostEditor);
        return *editor;
    }

    RecordingTarnInterface& e() { return *editor; }
    void advance(uint32_t ms) { WidgetKit::frame(ms); }

    RecordingAdapter adapter;
    TarnPlugin plugin;
    pluginuitest::RecordingHostEditor hostEditor;
    std::unique_ptr<RecordingTarnInterface> editor;
};

// The editor with a host that takes every value it is sent, so that edits
// and their followers land in the plug-in's parameters.
class HostedEditorFixture : public EditorFixture {
public:
    explicit HostedEditorFixture(int32_t layout = kStereoLayout, float width = 950.0f, float height = 570.0f)
        : EditorFixture(layout, width, height) {
        host.plugin = &plugin;
        plugin.adapter = &host;
    }
    ~HostedEditorFixture() {
        editor.reset();
        plugin.adapter = &adapter;
    }
    menutest::HostAdapter host;
};

// Band `b` used at `hz` with `gainDb` and `shape` (a shape code); the display
// learns it at once.
inline void useEditorBand(EditorFixture& f, int32_t b, float hz, float gainDb = 0.0f, int32_t shape = 7) {
    EQParameterSet& s = f.plugin.bands[b];
    s.used.setValue(1.0f, 0);
    s.frequency.setValue(std::log2(hz), 0);
    s.gain.setValue(gainDb, 0);
    s.shape.setValue(s.shape.valueFromTyped(float(shape)), 0);
    f.e().controller->parameterChanged(-1);
}

// The current band (-1 none) and the selected bands, as one selection change.
inline void selectEditorBands(EditorFixture& f, int32_t current, std::initializer_list<int32_t> selected) {
    EQController::SelectionState state;
    state.currentBand = current;
    for (int32_t b : selected) state.selected[b] = true;
    f.e().controller->setSelectionState(state);
}

} // namespace editortest
