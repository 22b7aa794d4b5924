// The analyzer options panel of the main editor: where its controls sit in
// the panel, what they are bound to, what a click records, the freeze
// toggle's hold, and the external source drop-down's menu with the
// instances present when it opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "gui/bitmap.h"
#include "gui/text.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "widgets/kit_fakes.h"

using namespace editortest;

namespace {

// Where the panel is built; its controls are placed in window coordinates there.
constexpr gui::Point kAnalyzerPanelOrigin{505.0f, 329.0f};

gui::Point analyzerCentreOf(gui::Control* c) {
    const gui::Rect r = c->local();
    return c->rootOffset() + gui::Point(r.width() * 0.5f, r.height() * 0.5f);
}

std::string analyzerCaption(gui::Button* b) {
    gui::Text* t = b ? b->segment(0) : nullptr;
    return t ? t->text.get() : std::string();
}

class AnalyzerPanelFixture : public EditorFixture {
public:
    // A host that applies the values the editor sends, as the format
    // adapters do, so that edits reach the parameters and the undo history.
    AnalyzerPanelFixture() : EditorFixture(kStereoLayout, 950.0f, 570.0f, false), host(plugin) {
        plugin.adapter = &host;
    }

    // Built, with the panel shown as hovering its button would show it.
    RecordingTarnInterface& build() {
        RecordingTarnInterface& e = openEditor();
        panel = dynamic_cast<gui::Image*>(e.externalSpectrumButton->parent.get());
        if (e.analyzerButton) e.analyzerButton->openPopup();
        advance(400);
        return e;
    }
    // The control bound to a parameter.
    gui::ValueControl* bound(int32_t index) { return e().links[std::size_t(index)].control; }
    AnalyzerParameterSet& analyzer() { return plugin.analyzer; }

    pluginuitest::RecordingHost host;
    gui::Image* panel = nullptr;
};

} // namespace

TEST(EditorAnalyzerPanel, PlacesEveryControlAtItsPanelPositionWithItsBindingAndLook) {
    AnalyzerPanelFixture f;
    RecordingTarnInterface& e = f.build();
    ASSERT_NE(f.panel, nullptr);
    EXPECT_EQ(f.panel->bitmap()->logicalRect().width(), f.panel->width.get());
    EXPECT_EQ(f.panel->hitThreshold.get(), 128);
    EXPECT_EQ(f.panel->anchors.get(), gui::Control::AnchorLeft | gui::Control::AnchorBottom);
    EXPECT_EQ(f.panel->stretchMode.get(), gui::Image::Sliced);
    if (e.analyzerButton) { EXPECT_EQ(e.analyzerButton->popup(), f.panel); }
    if (e.bottomBar) {
        // It overlaps the bottom bar by 4 units.
        EXPECT_FLOAT_EQ(f.panel->bounds.get().bottom, e.bottomBar->top.get() + 4.0f);
    }

    struct Expected {
        gui::Control* control;
        gui::Point at;
        float width;
        int32_t parameter;
        const char* caption;
    };
    const AnalyzerParameterSet& a = f.analyzer();
    ASSERT_EQ(a.showPreProcessing.index, 562);
    const std::vector<Expected> table = {
        {f.bound(562), {522, 346}, 48, 562, "Pre"},
        {f.bound(563), {576, 346}, 48, 563, "Post"},
        // The side chain is the default source, so the opening refresh names it.
        {e.externalSpectrumButton, {630, 346}, 46, -1, "SC"},
        {f.bound(a.spectrumGrab.index), {522, 469}, 38, a.spectrumGrab.index, ""},
        {f.bound(a.showCollisions.index), {567, 469}, 38, a.showCollisions.index, ""},
        {f.bound(570), {612, 469}, 84, 570, "Freeze"},
        {f.bound(566), {616, 380}, 80, 566, nullptr},
        {f.bound(567), {616, 400}, 80, 567, nullptr},
        {f.bound(568), {616, 420}, 80, 568, nullptr},
        {f.bound(569), {616, 440}, 80, 569, nullptr},
    };
    for (const Expected& x : table) {
        SCOPED_TRACE(x.parameter);
        ASSERT_NE(x.control, nullptr);
        EXPECT_EQ(x.control->parent.get(), f.panel);
        EXPECT_EQ(x.control->bounds.get().topLeft(), x.at - kAnalyzerPanelOrigin);
        EXPECT_FLOAT_EQ(x.control->width.get(), x.width);
        EXPECT_EQ(x.control->hitThreshold.get(), 128);
        auto* v = dynamic_cast<gui::ValueControl*>(x.control);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->parameterIndex.get(), x.parameter);
        if (x.caption) { EXPECT_EQ(analyzerCaption(dynamic_cast<gui::Button*>(x.control)), x.caption); }
    }
    // The source drop-down closes the "Ext" toggle on its right.
    ASSERT_NE(e.externalSourceButton, nullptr);
    EXPECT_EQ(e.externalSourceButton->parent.get(), f.panel);
    EXPECT_EQ(e.externalSourceButton->bounds.get().topLeft(), gui::Point(674, 346) - kAnalyzerPanelOrigin);
    EXPECT_EQ(e.externalSourceButton->hitThreshold.get(), 128);
    EXPECT_EQ(e.externalSourceButton->textAlpha.get(), 160);
    EXPECT_FALSE(e.externalSourceButton->hintText.get().empty());
    EXPECT_EQ(e.externalSourceButton->hintText.get(), e.externalSpectrumButton->hintText.get());

    // The bottom row stays on the panel's bottom edge; freeze acts momentarily.
    for (int32_t index : {a.spectrumGrab.index, a.showCollisions.index, 570}) {
        auto* t = dynamic_cast<gui::ToggleButton*>(f.bound(index));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->anchors.get(), gui::Control::AnchorLeft | gui::Control::AnchorBottom);
        EXPECT_EQ(t->textAlpha.get(), 192);
        EXPECT_EQ(t->momentary.get(), index == 570);
    }

    // The selects list their parameter's values, each with its label on its row.
    const char* const labels[4] = {"Range:", "Resolution:", "Speed:", "Tilt:"};
    std::vector<gui::Label*> found;
    for (gui::Control* c : f.panel->childList())
        if (auto* l = dynamic_cast<gui::Label*>(c)) found.push_back(l);
    ASSERT_EQ(found.size(), 4u);
    for (int32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(labels[n]);
        auto* s = dynamic_cast<gui::SelectButton*>(f.bound(566 + n));
        ASSERT_NE(s, nullptr);
        AbstractPluginParameter* p = f.plugin.parameter(566 + n);
        const int32_t count = int32_t(p->maximum() - p->minimum()) + 1;
        ASSERT_EQ(int32_t(s->itemNames().size()), count);
        EXPECT_EQ(s->itemNames().back(), p->text(p->maximum()));
        gui::Label* l = found[std::size_t(n)];
        EXPECT_EQ(l->text(0)->text.get(), labels[n]);
        EXPECT_FLOAT_EQ(l->left.get(), 524.0f - kAnalyzerPanelOrigin.x);
        EXPECT_FLOAT_EQ(l->top.get(), s->top.get());
        EXPECT_EQ(l->alignment.get(), gui::AlignLeft);
    }
}

TEST(EditorAnalyzerPanel, ClicksChangeTheirParameterWithOneUndoStepEach) {
    AnalyzerPanelFixture f;
    RecordingTarnInterface& e = f.build();
    for (int32_t index : {562, 563, 570}) {
        SCOPED_TRACE(index);
        AbstractPluginParameter* p = f.plugin.parameter(index);
        const float before = p->value();
        e.undoPushes.clear();
        f.host.calls.clear();
        f.click(analyzerCentreOf(f.bound(index)), 0, 50);
        f.advance(50);
        EXPECT_FLOAT_EQ(p->value(), 1.0f - before);
        EXPECT_EQ(e.undoPushes, std::vector<int32_t>{index});
        EXPECT_EQ(f.host.calls, (std::vector<pluginuitest::HostCall>{pluginuitest::begin(index),
                                                                     pluginuitest::value(index, 1.0f - before),
                                                                     pluginuitest::end(index)}));
    }

    // "Ext" has no parameter: its handler flips the show flag and records it.
    BoolParameter& shown = f.analyzer().showExternalSpectrum;
    EXPECT_EQ(e.externalSpectrumButton->parameterIndex.get(), -1);
    for (float expected : {1.0f - shown.value(), shown.value()}) {
        e.undoPushes.clear();
        f.host.notified.clear();
        f.click(analyzerCentreOf(e.externalSpectrumButton), 0, 50);
        EXPECT_FLOAT_EQ(shown.value(), expected);
        EXPECT_EQ(e.undoPushes, std::vector<int32_t>{shown.index});
        // The host hears of the change.
        EXPECT_NE(std::find(f.host.notified.begin(), f.host.notified.end(), shown.index), f.host.notified.end());
    }
}

TEST(EditorAnalyzerPanel, FreezeStaysOnAfterAShortClickAndOnlyWhileHeldAfterALongPress) {
    AnalyzerPanelFixture f;
    // Analyzer settings persist for new instances: start from a known state.
    BoolParameter& freeze = f.analyzer().freeze;
    freeze.setValue(0.0f, 0);
    f.build();
    const gui::Point at = analyzerCentreOf(f.bound(570));

    f.click(at, 0, 100);
    f.advance(1000);
    EXPECT_FLOAT_EQ(freeze.value(), 1.0f);
    f.click(at, 0, 100);
    EXPECT_FLOAT_EQ(freeze.value(), 0.0f);

    f.press(at);
    EXPECT_FLOAT_EQ(freeze.value(), 1.0f);
    f.advance(600);
    EXPECT_FLOAT_EQ(freeze.value(), 1.0f);
    f.release(at);
    EXPECT_FLOAT_EQ(freeze.value(), 0.0f);
    EXPECT_EQ(f.host.gestureFaults(), "");
}

namespace {

// Further instances of the product in the process, each with its name.
class SourceMenuFixture : public AnalyzerPanelFixture {
public:
    TarnPlugin& addInstance(const std::string& name) {
        others.push_back(std::make_unique<TarnPlugin>(kStereoLayout));
        others.back()->setInstanceName(name.c_str());
        return *others.back();
    }
    // Opens the drop-down's menu; `choice` picks an item (empty: none).
    widgettest::ScriptedPopupMenu& open(std::vector<int32_t> choice = {}) {
        auto* menu = dynamic_cast<widgettest::ScriptedPopupMenu*>(e().externalSourceButton->popupMenu);
        EXPECT_NE(menu, nullptr);
        menu->choice = std::move(choice);
        menu->shown.clear();
        click(analyzerCentreOf(e().externalSourceButton));
        return *menu;
    }
    static std::vector<std::string> texts(const widgettest::ScriptedPopupMenu& m) {
        std::vector<std::string> r;
        for (const auto& s : m.shown) r.push_back(s.separator ? "-" : s.text + (s.checked ? " [x]" : ""));
        return r;
    }

    std::vector<std::unique_ptr<TarnPlugin>> others;
};

} // namespace

TEST(EditorAnalyzerPanel, SourceMenuListsTheSideChainAndTheOtherInstancesPresentWhenItOpens) {
    SourceMenuFixture f;
    IndexedPluginParameter<int>& source = f.analyzer().externalSpectrum;
    source.setValue(-1.0f, 0);
    f.build();

    // Alone: the side chain, checked, and no separator.
    widgettest::ScriptedPopupMenu& menu = f.open();
    EXPECT_EQ(menu.showCount, 1);
    EXPECT_EQ(SourceMenuFixture::texts(menu), (std::vector<std::string>{"Sidechain Input [x]"}));

    // Rebuilt at every opening: two instances appear, the current one checked.
    TarnPlugin& drums = f.addInstance("Drums");
    TarnPlugin& bass = f.addInstance("Bass");
    source.setValue(float(bass.instanceNumber()), 0);
    f.open();
    std::vector<std::string> listed = SourceMenuFixture::texts(menu);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0], "Sidechain Input");
    EXPECT_EQ(listed[1], "-");
    std::vector<std::string> items(listed.begin() + 2, listed.end());
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"Bass [x]", "Drums"}));

    // A number that names no instance checks nothing.
    source.setValue(float(std::max(drums.instanceNumber(), bass.instanceNumber()) + 7), 0);
    f.open();
    for (const std::string& s : SourceMenuFixture::texts(menu)) EXPECT_EQ(s.find("[x]"), std::string::npos) << s;

    f.others.clear();
    f.open();
    EXPECT_EQ(SourceMenuFixture::texts(menu), (std::vector<std::string>{"Sidechain Input"}));
}

TEST(EditorAnalyzerPanel, ChoosingASourceTurnsTheExternalSpectrumOnWithOneUndoStep) {
    SourceMenuFixture f;
    AnalyzerParameterSet& a = f.analyzer();
    a.showExternalSpectrum.setValue(0.0f, 0);
    RecordingTarnInterface& e = f.build();
    TarnPlugin& vocals = f.addInstance("Vocals");

    e.undoPushes.clear();
    f.open({2});
    EXPECT_FLOAT_EQ(a.externalSpectrum.value(), float(vocals.instanceNumber()));
    EXPECT_FLOAT_EQ(a.showExternalSpectrum.value(), 1.0f);
    EXPECT_EQ(e.undoPushes, std::vector<int32_t>{a.showExternalSpectrum.index});

    a.showExternalSpectrum.setValue(0.0f, 0);
    e.undoPushes.clear();
    f.open({0});
    EXPECT_FLOAT_EQ(a.externalSpectrum.value(), -1.0f);
    EXPECT_FLOAT_EQ(a.showExternalSpectrum.value(), 1.0f);
    EXPECT_EQ(e.undoPushes, std::vector<int32_t>{a.showExternalSpectrum.index});
}

TEST(EditorAnalyzerPanel, PaintsTheOpenPanelWithTheFreezeLightAtScalesOneAndTwo) {
    AnalyzerPanelFixture f;
    f.build();
    f.analyzer().freeze.setValue(1.0f, 0);
    f.e().refreshControls(-1);
    const char* dir = std::getenv("MT_RENDER_DIR");
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        f.window->deviceBacking.setSystemScale(scale);
        f.advance(400);
        gui::Bitmap picture(&f.window->deviceBacking);
        widgettest::drawTree(*f.window, picture);
        ASSERT_EQ(picture.pixelWidth(), int32_t(950 * scale));
        auto at = [&](gui::Point p) { return picture.readPixelAt(int32_t(p.x * scale), int32_t(p.y * scale)); };

        // The panel's margin shows its own fill: at 100 of its 184 units the
        // gradient is near (39, 35, 42); alpha 248 lets at most 7 of what
        // lies below through, plus 1 of rounding.
        const gui::Color fill = at(f.panel->rootOffset() + gui::Point(8.0f, 100.0f));
        EXPECT_NEAR(fill.red, 39, 8);
        EXPECT_NEAR(fill.green, 35, 8);
        EXPECT_NEAR(fill.blue, 42, 8);
        // The lit freeze toggle shows its blue line along its bottom edge.
        gui::Control* freeze = f.bound(570);
        gui::Color light;
        for (float y = freeze->height.get() - 5.0f; y < freeze->height.get(); y += 0.5f) {
            const gui::Color c = at(freeze->rootOffset() + gui::Point(freeze->width.get() * 0.5f, y));
            if (c.blue > light.blue) light = c;
        }
        EXPECT_GT(light.blue, 200);
        EXPECT_GT(light.blue, light.red + 100);

        if (dir) {
            // Straight RGBA rows, for a look at the picture.
            std::vector<gui::Color> rows;
            for (int32_t y = 0; y < picture.pixelHeight(); ++y)
                for (int32_t x = 0; x < picture.pixelWidth(); ++x) rows.push_back(picture.readPixelAt(x, y));
            const std::string path = std::string(dir) + "/analyzer_panel_" + std::to_string(picture.pixelWidth()) +
                                     "x" + std::to_string(picture.pixelHeight()) + ".rgba";
            if (FILE* out = std::fopen(path.c_str(), "wb")) {
                std::fwrite(rows.data(), sizeof(gui::Color), rows.size(), out);
                std::fclose(out);
            }
        }
    }
}
