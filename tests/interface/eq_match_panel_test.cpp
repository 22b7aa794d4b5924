#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "dsp/filters/analog_prototype.h"
#include "editor_fixture.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/controller/band_curve.h"
#include "framework/preset_folder.h"
#include "gui/dialogs.h"
#include "gui/text.h"
#include "gui/timer.h"
#include "gui/widgets/button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/switch.h"
#include "gui/widgets/toggle_button.h"
#include "interface/eq-match/audio_file_reference.h"
#include "interface/eq-match/panel/eq_match_panel.h"
#include "reader_test_support.h"

using namespace editortest;

namespace {

using Shape = AnalogFilterPrototype::Shape;

// The anchor's top is 300 and its bottom 340. The box is placed from one or the other depending on
// the direction.
constexpr gui::Rect kMatchTestAnchor{200.0f, 300.0f, 500.0f, 340.0f};

std::string matchPanelLabelText(gui::Label* label) { return label->text(0)->text.value; }
std::string matchPanelCaptionOf(gui::Button* button) { return button->segment(0)->text.value; }

// The editor with the panel opened over its EQ display as the instance
// interface opens it, and the spectrum folder moved to a fresh folder.
class MatchPanelFixture : public HostedEditorFixture {
public:
    MatchPanelFixture() {
        spectra = plugin.presetManager(0);
        // The old folder is kept so the destructor can put it back. The switch happens before the
        // panel is made, so the panel starts with an empty spectrum folder.
        savedSpectrumFolder = spectra->path;
        spectra->setFolder(spectrumFolder.path.string() + "/");
        panel = new EQMatchPanel(&e(), &plugin);
        TarnController* c = e().controller;
        panel->parent.set(c->parent.get());
        // The panel covers the controller's whole area and the visible box is only a part of it.
        // That is why a click beside the box still reaches the panel and can close it.
        const gui::Rect b = c->bounds.value;
        panel->setBounds(b.left, b.top, b.width(), b.height());
        panel->anchor.assign(kMatchTestAnchor);
        panel->direction.assign(gui::Direction::TopToBottom);
        // Each closing adds its sender, so tests can check both who reported it and that it was
        // reported once.
        panel->closed.setHandler(
            new NotifyEvent::HandlerImplFunc([this](void* sender) { closedBy.push_back(sender); }));
        panel->show();
        panel->controller = c;
        panel->setPage(EQMatchPanel::AnalyzePage, false);
        panel->layout();
        panel->updatePlotterVisibility();
        // This lets the opening fade finish, so that tests start from a fully opaque panel.
        advance(300);
    }
    // The body runs before the base fixture and the temporary folder go, so the editor still
    // exists while the panel is deleted. A test that deletes the panel itself must set the pointer
    // to null, which makes this delete do nothing.
    ~MatchPanelFixture() {
        delete panel;
        spectra->setFolder(savedSpectrumFolder);
    }

    // The cast is unchecked: it relies on the hosting fixture having installed a RecordingDelegate
    // on the window.
    pluginuitest::RecordingDelegate& platform() {
        return *static_cast<pluginuitest::RecordingDelegate*>(window->platformDelegate);
    }
    SpectrumPlotter& curve(int32_t index) { return *e().controller->analyzerCurve(index); }

    // Levels in dB by log2 frequency and the measured-frame count of curve `index`.
    void fill(int32_t index, int32_t frames, const std::function<float(float)>& level) {
        SpectrumPlotter& p = curve(index);
        // The bin count and frequency range are read after this call, so the levels are laid out
        // on the grid the presenter has once it is in step with its plotter.
        p.syncPresenter();
        SpectrumPresenter& s = p.presenter;
        const int32_t n = s.binCount.value;
        // The size is rounded up to a multiple of four, for example 1022 bins to 1024 values. The
        // loop fills the first n values only.
        s.output.resize((n + 3) / 4 * 4);
        for (int32_t i = 0; i < n; ++i) {
            // Bins are spaced evenly in log2 frequency. The max keeps a single-bin curve from
            // dividing by zero.
            const float at = s.minFrequency.value +
                             (s.maxFrequency.value - s.minFrequency.value) * float(i) / float(std::max(1, n - 1));
            s.output.data[i] = level(at);
        }
        // The count is set by hand, so a curve can pass for measured without any audio. The panel
        // wants at least 9 frames before it treats a side as ready.
        s.accumulatedFrames = frames;
    }
    // This changes the counts alone and leaves levels and running states as they are, which is
    // enough for tests of texts and of the Match button.
    void frames(int32_t input, int32_t reference) {
        curve(1).presenter.accumulatedFrames = input;
        curve(2).presenter.accumulatedFrames = reference;
    }
    // A reference with many narrow peaks and dips over a flat input, then "Match >".
    void matchBumpyDifference() {
        // Both curves rest at -40 dB and get 20 frames, so the difference comes from the bumps
        // alone and both sides count as ready.
        fill(1, 20, [](float) { return -40.0f; });
        fill(2, 20, [](float f) {
            float db = -40.0f;
            for (int32_t k = 0; k < 12; ++k) {
                // Centres run from 2^5.2, about 37 Hz, to 2^13.45, about 11.2 kHz. They are 0.75
                // octave apart against a width of 0.12, so neighbours hardly overlap and each
                // needs a band of its own. Peaks of 10 dB alternate with dips of 9 dB.
                const float centre = 5.2f + 0.75f * float(k);
                const float x = (f - centre) / 0.12f;
                db += (k % 2 == 0 ? 10.0f : -9.0f) * std::exp(-x * x);
            }
            return db;
        });
        // The handler is called directly, so the result does not depend on layout or hit testing,
        // and the page has changed when the call returns.
        panel->buttonClicked(panel->matchButton);
    }
    // The value is set first because the handler works from the slider's current value. When it
    // returns, appliedBands and the plug-in's bands match the new count.
    void setSlider(int32_t value) {
        panel->bandCountSlider->value.assign(value);
        panel->bandCountChanged(panel->bandCountSlider);
    }
    bool used(int32_t band) { return plugin.bands[band].used.value() > 0.5f; }
    // The snapshot holds every plug-in parameter, and tests compare it exactly. One value left
    // changed anywhere makes the comparison fail.
    std::vector<float> parameterValues() {
        std::vector<float> v;
        for (int32_t i = 0; i < plugin.parameterCount(); ++i) v.push_back(plugin.parameter(i)->value());
        return v;
    }
    // The point is relative to the control. The loop adds the control's own origin and that of
    // each parent, stopping before the root, because click() takes root coordinates.
    gui::Point inRoot(gui::Control* c, gui::Point p) {
        for (gui::Control* at = c; at && at != root; at = at->parent.get()) p = p + at->bounds.value.topLeft();
        return p;
    }

    readertest::TempFolder spectrumFolder;
    PresetManager* spectra = nullptr;
    std::string savedSpectrumFolder;
    // The fixture owns the panel through this plain pointer.
    EQMatchPanel* panel = nullptr;
    std::vector<void*> closedBy;
};

} // namespace

// The freshly opened panel must record the input at once, while the reference side stays off and
// hidden until a source is chosen.
TEST(EQMatchPanel, OpeningShowsTheAnalyzePageRecordingTheInputOnly) {
    MatchPanelFixture f;
    EQMatchPanel& p = *f.panel;
    EXPECT_TRUE(p.isShown());
    EXPECT_EQ(p.opacity.value, 255);
    EXPECT_EQ(p.page, EQMatchPanel::AnalyzePage);
    EXPECT_EQ(f.e().controller->eqMatchMode.value, EQController::MatchAnalyze);
    EXPECT_EQ(f.e().controller->layout.value, 4);
    EXPECT_EQ(p.referenceSource, EQMatchPanel::ReferenceNone);
    EXPECT_TRUE(p.inputRecordButton->on.value);
    EXPECT_FALSE(p.referenceRecordButton->on.value);
    EXPECT_TRUE(f.curve(1).presenter.running.value);
    EXPECT_FALSE(f.curve(2).presenter.running.value);
    EXPECT_TRUE(f.curve(1).visible.value);
    EXPECT_FALSE(f.curve(2).visible.value);
    EXPECT_FALSE(f.curve(0).visible.value);
    EXPECT_EQ(matchPanelCaptionOf(p.referenceButton), "(Reference)");
    // The button is 122 wide here and for files, and 90 for the input or another instance.
    EXPECT_EQ(p.referenceButton->width.get(), 122.0f);
    EXPECT_EQ(p.analyzePage->opacity.value, 255);
    EXPECT_EQ(p.analyzePage->left.get(), 6.0f);
    EXPECT_EQ(p.matchPage->opacity.value, 0);
    // The timer starts with the long interval, which gives the user four seconds before missing
    // audio can be reported.
    EXPECT_EQ(p.statusTimer->interval.value, 4000);
    EXPECT_TRUE(p.statusTimer->running.value);
}

// The box overlaps the anchor by 20 units on either side. Going up, it starts at 160 and ends at
// 320, past the anchor's top of 300; going down, it starts at 320, above the anchor's bottom of
// 340.
TEST(EQMatchPanel, BoxLayoutFollowsTheDirection) {
    struct Case {
        gui::Direction direction;
        float top;
        const char* image;
    };
    // The panel is 950 wide: the box is centred at 475 - 167.5.
    const Case cases[] = {{gui::Direction::BottomToTop, 300.0f - 140.0f, "EQMatchBackgroundTop.png"},
                          {gui::Direction::TopToBottom, 340.0f - 20.0f, "EQMatchBackgroundBottom.png"}};
    MatchPanelFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.direction));
        // Assigning the direction must move the box by itself: the test makes no layout call
        // before reading the bounds.
        f.panel->direction.assign(c.direction);
        const gui::Rect box = f.panel->box->bounds.value;
        EXPECT_EQ(box.left, 475.0f - 167.5f);
        EXPECT_EQ(box.top, c.top);
        EXPECT_EQ(box.width(), 335.0f);
        EXPECT_EQ(box.height(), 160.0f);
        EXPECT_EQ(f.panel->box->bitmap(),
                  c.direction == gui::Direction::BottomToTop ? f.panel->backgroundTop : f.panel->backgroundBottom);
        EXPECT_EQ(f.panel->box->bitmap()->logicalRect().width(), 335.0f) << c.image;
    }
    // A new anchor moves the box.
    f.panel->anchor.assign(gui::Rect(0.0f, 100.0f, 10.0f, 120.0f));
    // The direction is still TopToBottom from the last case, so the top is the new anchor's bottom
    // less the overlap: 120 - 20 = 100.
    EXPECT_EQ(f.panel->box->bounds.value.top, 100.0f);
}

// Twelve frames a side are enough for a match, but equal levels leave nothing to correct. The page
// still changes, with a count of 0 and no parameter touched.
TEST(EQMatchPanel, FlatDifferenceGivesTheMatchPageWithoutBands) {
    MatchPanelFixture f;
    f.fill(1, 12, [](float) { return -30.0f; });
    f.fill(2, 12, [](float) { return -30.0f; });
    const std::vector<float> before = f.parameterValues();
    f.panel->buttonClicked(f.panel->matchButton);
    EXPECT_EQ(f.panel->page, EQMatchPanel::MatchPage);
    EXPECT_EQ(f.e().controller->eqMatchMode.value, EQController::MatchApply);
    EXPECT_TRUE(f.panel->engine.results.empty());
    EXPECT_EQ(f.panel->bandCountSlider->value.value, 0);
    EXPECT_EQ(matchPanelLabelText(f.panel->bandCountLabel), "0");
    EXPECT_TRUE(f.panel->appliedBands.empty());
    EXPECT_EQ(f.parameterValues(), before);
    // The status texts belong to the analyze page, so the timer stops once that page is left.
    EXPECT_FALSE(f.panel->statusTimer->running.value);
    // The engine worked on the input curve's range and the difference's columns.
    EXPECT_EQ(f.panel->engine.log2Min.value, f.curve(1).presenter.minFrequency.value);
    EXPECT_EQ(f.panel->engine.log2Max.value, f.curve(1).presenter.maxFrequency.value);
    // These limit where a band's frequency may land. They are wider than the curve's range, so a
    // band may be centred beyond the ends of the curve.
    EXPECT_EQ(f.panel->engine.minFrequency.value, 10.0f);
    EXPECT_EQ(f.panel->engine.maxFrequency.value, 30000.0f);
    // The page change is animated. After it, the match page stands where the analyze page was, and
    // the analyze page has faded out 8 units further left.
    f.advance(200);
    EXPECT_EQ(f.panel->matchPage->left.get(), 6.0f);
    EXPECT_EQ(f.panel->matchPage->opacity.value, 255);
    EXPECT_EQ(f.panel->analyzePage->opacity.value, 0);
    EXPECT_EQ(f.panel->analyzePage->left.get(), 6.0f - 8.0f);
}

// The number applied is the smallest of the slider, the free slots and the results. With 20 of 24
// slots taken, a slider at 8 gives 4; with every slot free but 8 results, 10 gives 8; 5 gives 5.
// The label still shows the slider's number, and its colour tells the three situations apart.
TEST(EQMatchPanel, CountIsLimitedByFreeSlotsAndResults) {
    struct Case {
        int32_t bandsInUse;
        int32_t slider;
        std::size_t applied;
        uint32_t colour;
    };
    const Case cases[] = {{20, 8, 4, 0xFF4D4DE9}, {0, 10, 8, 0xFFADA6AB}, {0, 5, 5, 0xFF44AFF3}};
    for (const Case& c : cases) {
        // The trace number combines both inputs: 20 bands and a slider at 8 show as 2008.
        SCOPED_TRACE(c.bandsInUse * 100 + c.slider);
        MatchPanelFixture f;
        // The gain of 1 dB marks the user's bands, so the last check can tell whether the match
        // wrote over them.
        for (int32_t b = 0; b < c.bandsInUse; ++b) useEditorBand(f, b, 100.0f + 10.0f * float(b), 1.0f);
        // The limit has to be set before the match, because the fit runs inside the Match handler.
        f.panel->engine.maxBands.assign(8);
        f.matchBumpyDifference();
        ASSERT_EQ(f.panel->engine.results.size(), 8u);
        f.setSlider(c.slider);
        EXPECT_EQ(f.panel->appliedBands.size(), c.applied);
        EXPECT_EQ(matchPanelLabelText(f.panel->bandCountLabel), std::to_string(c.slider));
        EXPECT_EQ(f.panel->bandCountLabel->text(0)->color.value.word(), c.colour);
        int32_t inUse = 0;
        for (int32_t b = 0; b < 24; ++b) inUse += f.used(b) ? 1 : 0;
        EXPECT_EQ(inUse, c.bandsInUse + int32_t(c.applied));
        for (int32_t b = 0; b < c.bandsInUse; ++b) EXPECT_EQ(f.plugin.bands[b].gain.value(), 1.0f) << b;
    }
}

// Slots are taken from the lowest free one upwards and given back from the end of the list. With 0
// and 2 in use, six bands take 1, 3, 4, 5, 6 and 7; going down to three frees 5, 6 and 7 and
// leaves the first three where they are.
TEST(EQMatchPanel, SliderGivesBackTheLastSlotsAndRefillsTheFirstFree) {
    MatchPanelFixture f;
    useEditorBand(f, 0, 200.0f);
    useEditorBand(f, 2, 400.0f);
    f.panel->engine.maxBands.assign(8);
    f.matchBumpyDifference();
    f.setSlider(6);
    EXPECT_EQ(f.panel->appliedBands, (std::vector<int32_t>{1, 3, 4, 5, 6, 7}));
    f.setSlider(3);
    EXPECT_EQ(f.panel->appliedBands, (std::vector<int32_t>{1, 3, 4}));
    for (int32_t b : {5, 6, 7}) EXPECT_FALSE(f.used(b)) << b;
    // The user takes slot 5 meanwhile: results 4 to 6 go to the next free slots.
    useEditorBand(f, 5, 800.0f);
    f.setSlider(6);
    EXPECT_EQ(f.panel->appliedBands, (std::vector<int32_t>{1, 3, 4, 6, 7, 8}));
    // The order of results must survive the gap: entry j of appliedBands still holds result j
    // although the slots are no longer consecutive. The Frequency parameter stores log2 of the Hz
    // value.
    for (int32_t j = 0; j < 6; ++j) {
        const int32_t slot = f.panel->appliedBands[std::size_t(j)];
        EXPECT_NEAR(f.plugin.bands[slot].frequency.value(), std::log2(f.panel->engine.results[std::size_t(j)].w), 1e-5)
            << j;
    }
    // The band the user placed in slot 5 keeps its own frequency, so the refill stepped over it.
    EXPECT_EQ(f.plugin.bands[5].frequency.value(), std::log2(800.0f));
}

TEST(EQMatchPanel, ResultBandsAreWrittenThroughTheParameterMappings) {
    struct Case {
        Shape shape;
        float order;
        float gain;
        float q;
        double hz;
        float slope; // the Slope parameter's value
        float gainDb;
        float qValue;
    };
    // Bell Q 1/sqrt(2) reads Q 1 (value 0.5); a shelf's Q 1 reads 40^0.2 (value
    // 0.6); an order 0.0005 off a whole number is that order; gains below
    // 1e-10 are -180 dB, which the Gain parameter limits to its minimum.
    const float gainFloor = MatchPanelFixture().plugin.bands[0].gain.minimum();
    // The gain column is 20 * log10 of the amplitude: 0.5 gives -6.0206 and 2 gives 6.0206. The
    // last gain, 1e-11, is under the 1e-10 limit and so ends at the parameter's minimum. Both Q
    // readings follow 40^(2v - 1): a value of 0.5 reads 1 and 0.6 reads 40^0.2.
    const Case cases[] = {
        {Shape::Bell, 2.0f, 0.5f, analog::R, 1000.0, 2.0f, -6.0206f, 0.5f},
        {Shape::LowShelf, 2.0f, 2.0f, 1.0f, 200.0, 2.0f, 6.0206f, 0.6f},
        {Shape::LowCut, 1.9995f, 1.0f, analog::R, 80.0, 2.0f, 0.0f, 0.5f},
        {Shape::HighCut, 3.0f, 1.0f, analog::R, 12000.0, 3.0f, 0.0f, 0.5f},
        {Shape::Bell, 2.0f, 1e-11f, analog::R, 3000.0, 2.0f, gainFloor, 0.5f},
    };
    MatchPanelFixture f;
    // A real match comes first because it leads to the match page. Its results are then replaced
    // by the hand-made ones, so the test controls exactly what is written.
    f.matchBumpyDifference();
    std::vector<AnalogFilterPrototype>& results = f.panel->engine.results;
    results.clear();
    for (const Case& c : cases) {
        AnalogFilterPrototype p(c.shape, c.order, c.gain);
        p.design(0, c.shape, c.order, c.q, c.gain);
        p.setFrequency(c.hz);
        results.push_back(p);
    }
    // The match has already filled slots with its own bands. This call must write the new results
    // into them, not just keep the slots that are in use.
    f.setSlider(int32_t(std::size(cases)));
    ASSERT_EQ(f.panel->appliedBands.size(), std::size(cases));
    for (std::size_t j = 0; j < std::size(cases); ++j) {
        const Case& c = cases[j];
        SCOPED_TRACE(j);
        const EQParameterSet& s = f.plugin.bands[f.panel->appliedBands[j]];
        EXPECT_EQ(s.used.value(), 1.0f);
        EXPECT_EQ(s.enabled.value(), 1.0f);
        // The shape and order of the prototype arrive as separate parameters: shapeCode() for the
        // one, Slope for the other.
        EXPECT_EQ(s.shapeCode(), c.shape);
        EXPECT_NEAR(s.slope.value(), c.slope, 1e-5f);
        EXPECT_NEAR(s.frequency.value(), std::log2(c.hz), 1e-5);
        EXPECT_NEAR(s.gain.value(), c.gainDb, 1e-3f);
        EXPECT_NEAR(s.q.value(), c.qValue, 1e-5f);
        // The prototype carries nothing for these, so the match gives every band the same values.
        // They must be written, since a free slot may hold others.
        EXPECT_EQ(s.dynamicRange.value(), 0.0f);
        EXPECT_EQ(s.stereoPlacement.value(), 2.0f);
        EXPECT_EQ(s.speakers.value(), 1.0f);
        EXPECT_EQ(s.speakers.text(s.speakers.value()), "All (excl. LFE)");
    }
}

// With the input as its own reference, both curves read one source, so recording both at once
// would measure the same audio twice. The two record buttons therefore exclude each other, and
// choosing this reference hands recording to the reference side.
TEST(EQMatchPanel, InputReferenceNeverRecordsBothSides) {
    MatchPanelFixture f;
    EQMatchPanel& p = *f.panel;
    p.selectReference(EQMatchPanel::ReferenceInput);
    EXPECT_EQ(matchPanelCaptionOf(p.referenceButton), "Input");
    EXPECT_EQ(p.referenceButton->width.get(), 90.0f);
    EXPECT_FALSE(p.inputRecordButton->on.value);
    EXPECT_TRUE(p.referenceRecordButton->on.value);
    EXPECT_EQ(f.curve(2).presenter.source, f.curve(1).presenter.source);
    // A click on Input Record switches the reference side off, and back.
    f.click(f.inRoot(p.inputRecordButton, gui::Point(15.0f, 10.0f)));
    // These are real clicks through the window, so they also check that the button can be hit.
    // Both the buttons and the presenters must agree on which side runs.
    EXPECT_TRUE(p.inputRecordButton->on.value);
    EXPECT_FALSE(p.referenceRecordButton->on.value);
    EXPECT_TRUE(f.curve(1).presenter.running.value);
    EXPECT_FALSE(f.curve(2).presenter.running.value);
    f.click(f.inRoot(p.referenceRecordButton, gui::Point(15.0f, 10.0f)));
    EXPECT_FALSE(p.inputRecordButton->on.value);
    EXPECT_TRUE(p.referenceRecordButton->on.value);
    EXPECT_FALSE(f.curve(1).presenter.running.value);
    EXPECT_TRUE(f.curve(2).presenter.running.value);
    EXPECT_EQ(f.curve(2).presenter.accumulatedFrames, 0);
}

// A table of panel states and the text, icon and button state each must give. A side is ready from
// 9 frames, so rows with 8 and 9 stand on both sides of that limit; a loaded spectrum counts
// without recording the reference. A null text means the state is ready and the expected sentence
// is put together below.
TEST(EQMatchPanel, StatusTextsAndTheMatchButton) {
    using P = EQMatchPanel;
    struct Case {
        int32_t source;
        bool savedFile;
        bool inputOn;
        bool referenceOn;
        int32_t in;
        int32_t ref;
        int32_t interval;
        const char* text;
        bool error;
        bool matchEnabled;
    };
    // This ending is common to the texts for a match that is ready while recording goes on.
    const std::string t = "You can freely stop and restart the analysis. Click Match when ready.";
    const Case cases[] = {
        {P::ReferenceSavedSpectrum, true, true, false, 9, 9, 4000, nullptr, false, true},
        {P::ReferenceSavedSpectrum, true, true, false, 8, 9, 4000,
         "Run audio through the plug-in to use as the input signal, so EQ Match can compare it to the loaded "
         "reference spectrum.",
         false, false},
        {P::ReferenceInput, false, true, false, 9, 9, 500, nullptr, false, true},
        {P::ReferenceInput, false, true, false, 9, 0, 500,
         "EQ Match is analyzing the input signal. When ready, click the reference record button to start analyzing "
         "the reference signal.",
         false, false},
        {P::ReferenceInput, false, false, true, 9, 3, 500,
         "Run audio through the plug-in to use as the reference signal.", false, false},
        {P::ReferenceInput, false, false, true, 2, 12, 500,
         "EQ Match is analyzing the reference signal. When ready, click the input record button to start analyzing "
         "the input signal.",
         false, false},
        {P::ReferenceInput, false, false, false, 9, 2, 500,
         "Click the reference record button to start analyzing the reference signal.", false, false},
        {P::ReferenceInput, false, false, false, 2, 9, 500,
         "Click the input record button to start analyzing the input signal.", false, false},
        {P::ReferenceInput, false, false, false, 9, 9, 500,
         "Click the input or reference record button to start analysis. Or click Match when ready.", false, true},
        {P::ReferenceInput, false, false, false, 1, 1, 500,
         "Click the input or reference record button to start analysis.", false, false},
        {P::ReferenceSideChain, false, true, true, 4, 9, 500,
         "Run audio through the plug-in to start EQ Match, and make sure that the side chain input is connected and "
         "receiving audio.",
         true, false},
        {P::ReferenceOtherInstance, false, true, true, 4, 9, 500,
         "Run audio through the plug-in to start EQ Match, and make sure that the reference source is producing "
         "audio.",
         true, false},
        {P::ReferenceSideChain, false, true, true, 9, 9, 500, nullptr, false, true},
        {P::ReferenceSideChain, false, true, true, 9, 4, 500,
         "EQ Match is analyzing the input signal. Make sure the side chain is connected and receiving audio to use it "
         "as the reference signal.",
         false, false},
        {P::ReferenceOtherInstance, false, true, true, 9, 4, 500,
         "EQ Match is analyzing the input signal. Make sure that the reference source is producing audio to use it "
         "as the reference signal.",
         false, false},
        {P::ReferenceNone, false, true, false, 0, 0, 4000,
         "EQ Match is analyzing the input signal. Click the Reference button to choose the reference spectrum to "
         "use.",
         false, false},
        {P::ReferenceNone, false, true, false, 3, 0, 500,
         "To start EQ Match, first run audio through the plug-in to use as the input signal, or to save as a future "
         "reference spectrum.",
         true, false},
        {P::ReferenceAudioFile, false, true, true, 9, 0, 500,
         "Click the Reference button to choose a reference spectrum, or save the input signal as a future reference "
         "spectrum.",
         false, true},
        {P::ReferenceSavedSpectrum, false, true, false, 12, 12, 500,
         "Click the Reference button to choose a reference spectrum, or save the input signal as a future reference "
         "spectrum.",
         false, true},
    };
    // Index 0 names the input alone and index 1 both signals. Among the ready rows, the side chain
    // takes the second, since both sides record at once there.
    const std::string readyTexts[] = {"EQ Match is analyzing the input signal. " + t,
                                      "EQ Match is analyzing the input and reference signal. " + t};
    MatchPanelFixture f;
    EQMatchPanel& p = *f.panel;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(k);
        // The fields are set directly because selectReference() would also switch the record
        // buttons and the caption, and rows could not then be set up independently.
        p.referenceSource = c.source;
        p.spectrumPath = c.savedFile ? "x.spectrum" : "";
        p.inputRecordButton->on.assign(c.inputOn);
        p.referenceRecordButton->on.assign(c.referenceOn);
        f.frames(c.in, c.ref);
        // The interval is an input of the text, not just a delay. At 4000 the panel is still
        // waiting patiently; at 500 a missing signal may be shown as an error, as in the rows with
        // the error icon.
        p.statusTimer->interval.assign(c.interval);
        p.updateHelpText();
        std::string expected;
        if (c.text)
            expected = c.text;
        else if (c.source == P::ReferenceInput)
            expected = "EQ Match is analyzing the input signal. " + t;
        else
            expected = readyTexts[c.source == P::ReferenceSideChain ? 1 : 0];
        EXPECT_EQ(matchPanelLabelText(p.analyzeStatusLabel), expected);
        const char* icon = c.error ? "EQMatchError" : "EQMatchIcon";
        EXPECT_EQ(p.analyzeStatusIcon->bitmap(), f.e().controller->sharedBitmap(icon));
        EXPECT_EQ(p.matchButton->enabled.value, c.matchEnabled);
        // The disabled button is drawn at half opacity, 255 / 2 rounded down to 127.
        EXPECT_EQ(p.matchButton->opacity.value, c.matchEnabled ? 255 : 127);
    }
}

// The change from 4000 to 500 goes one way while the reference stays the same: a tick with enough
// frames keeps the long interval, one with too few shortens it, and later data updates the text
// but does not lengthen it again.
TEST(EQMatchPanel, StatusTimerShortensOnceDataIsMissing) {
    MatchPanelFixture f;
    EQMatchPanel& p = *f.panel;
    f.frames(9, 0);
    p.selectReference(EQMatchPanel::ReferenceSideChain);
    // The counts are set again after the choice, so the first tick finds both sides ready whatever
    // selecting the source did to them.
    f.frames(9, 9);
    f.advance(4000);
    EXPECT_EQ(p.statusTimer->interval.value, 4000);
    f.frames(9, 3);
    f.advance(4000);
    EXPECT_EQ(p.statusTimer->interval.value, 500);
    f.frames(9, 9);
    // A step of 600 covers at least one tick of the shortened timer, which is what refreshes the
    // text.
    f.advance(600);
    EXPECT_EQ(p.statusTimer->interval.value, 500);
    EXPECT_EQ(matchPanelLabelText(p.analyzeStatusLabel),
              "EQ Match is analyzing the input and reference signal. You can freely stop and restart the analysis. "
              "Click Match when ready.");
}

// Eight frames give a message and no dialog; nine open the save dialog with no further message.
TEST(EQMatchPanel, SavingTheInputNeedsNineFrames) {
    MatchPanelFixture f;
    f.fill(1, 8, [](float) { return -24.0f; });
    f.panel->referenceMenuItemChosen(EQMatchPanel::MenuSaveInput);
    ASSERT_EQ(f.platform().messageBoxes.size(), 1u);
    EXPECT_EQ(f.platform().messageBoxes[0].text,
              "There is no input spectrum to save. Run audio through the plug-in "
              "first to build up an input spectrum.");
    EXPECT_EQ(f.platform().messageBoxes[0].kind, 1);
    EXPECT_EQ(f.platform().dialogsMade, 0);

    f.curve(1).presenter.accumulatedFrames = 9;
    f.panel->referenceMenuItemChosen(EQMatchPanel::MenuSaveInput);
    ASSERT_NE(f.platform().lastDialog, nullptr);
    pluginuitest::FakeSaveDialog& d = *f.platform().lastDialog;
    // Each entry records one showing of the dialog: true for saving, false for opening.
    EXPECT_EQ(d.shows, std::vector<bool>{true});
    EXPECT_EQ(d.filter.value, "Reference Spectrums (*.spectrum)|*.spectrum|All Files (*.*)|*.*");
    EXPECT_EQ(d.defaultExtension.value, "spectrum");
    EXPECT_EQ(d.fileKind.value, "Reference Spectrum");
    EXPECT_EQ(d.folder.value, f.spectra->path);
    EXPECT_EQ(f.platform().messageBoxes.size(), 1u);

    f.panel->referenceMenuItemChosen(EQMatchPanel::MenuLoadFile);
    // The dialog is fetched again because loading makes a new one; its list of showings holds a
    // single entry of its own. Loading starts in the documents folder, saving in the spectrum
    // folder.
    pluginuitest::FakeSaveDialog& open = *f.platform().lastDialog;
    EXPECT_EQ(open.shows, std::vector<bool>{false});
    EXPECT_EQ(open.filter.value,
              "Reference Audio Files (*.wav;*.aif;*.aiff;*.flac)|*.wav;*.aif;*.aiff;*.flac|"
              "Reference Spectrums (*.spectrum)|*.spectrum|All Files (*.*)|*.*");
    EXPECT_EQ(open.folder.value, documentsFolder());
    EXPECT_EQ(open.fileKind.value, "Reference Spectrum");
}

TEST(EQMatchPanel, ReferenceMenuListsSourcesAndRescansTheSpectrumFolder) {
    MatchPanelFixture f;
    EQMatchPanel& p = *f.panel;
    p.selectReference(EQMatchPanel::ReferenceSideChain);
    // The scripted menu records the items it would show and picks the entry named by its choice,
    // so no real popup opens. An empty choice picks nothing.
    auto& menu = pluginuitest::FrameKit::scripted(p.referenceMenu);
    menu.show(gui::Rect());
    using Shown = widgettest::ScriptedPopupMenu::Shown;
    const std::vector<Shown> expected = {
        {0, "Input", false, false, true, false},
        {0, "Sidechain", false, true, true, false},
        {0, "(No Other Instances)", false, false, false, false},
        {0, "-", true, false, true, false},
        {0, "Load File...", false, false, true, false},
        {0, "Save Input As Reference Spectrum...", false, false, true, false},
        {0, "-", true, false, true, false},
        {0, "(No Saved Reference Spectrums)", false, false, false, false},
    };
    ASSERT_EQ(menu.shown.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(menu.shown[k].text, expected[k].text);
        EXPECT_EQ(menu.shown[k].separator, expected[k].separator);
        EXPECT_EQ(menu.shown[k].checked, expected[k].checked);
        // Whether a separator is enabled means nothing to the user, so it is not compared.
        if (!expected[k].separator) { EXPECT_EQ(menu.shown[k].enabled, expected[k].enabled); }
    }

    // A spectrum saved while the panel is open is listed the next time, and
    // choosing it loads it.
    f.fill(1, 30, [](float at) { return -30.0f - 2.0f * at; });
    const std::string path = f.spectra->path + "Kick.spectrum";
    ASSERT_TRUE(f.curve(1).presenter.saveSpectrum(path));
    // Position 7 held the placeholder for an empty folder. The saved file takes its place, so the
    // menu still has eight items, and the list must have been read again on showing.
    menu.choice = {7};
    menu.show(gui::Rect());
    ASSERT_EQ(menu.shown.size(), 8u);
    EXPECT_EQ(menu.shown[7].text, "Kick");
    EXPECT_EQ(p.referenceSource, EQMatchPanel::ReferenceSavedSpectrum);
    EXPECT_EQ(p.spectrumPath, path);
    EXPECT_EQ(matchPanelCaptionOf(p.referenceButton), "Kick");
    EXPECT_EQ(p.referenceButton->width.get(), 122.0f);
    // A loaded spectrum brings a frame count that meets the limit for matching, and its curve is
    // shown but does not record.
    EXPECT_GE(f.curve(2).presenter.accumulatedFrames, 9);
    EXPECT_FALSE(f.curve(2).presenter.running.value);
    EXPECT_FALSE(p.referenceRecordButton->on.value);
    EXPECT_TRUE(f.curve(2).visible.value);
    menu.choice = {};
    menu.show(gui::Rect());
    EXPECT_TRUE(menu.shown[7].checked);
    EXPECT_FALSE(menu.shown[1].checked);

    // Menu ids 0 and 1 choose the input and the side chain.
    menu.choice = {0};
    menu.show(gui::Rect());
    EXPECT_EQ(p.referenceSource, EQMatchPanel::ReferenceInput);
    // Leaving a saved spectrum must clear its path, since the path decides both the check mark in
    // the menu and whether the reference counts as loaded.
    EXPECT_TRUE(p.spectrumPath.empty());
    menu.choice = {1};
    menu.show(gui::Rect());
    EXPECT_EQ(p.referenceSource, EQMatchPanel::ReferenceSideChain);
    EXPECT_EQ(matchPanelCaptionOf(p.referenceButton), "Sidechain");
    // The side chain is measured by the panel's own analyzer, not by the editor's, so curve 2 is
    // pointed at the panel's measurement.
    EXPECT_EQ(f.curve(2).presenter.source, p.analyzer.measurements[0]);
    EXPECT_EQ(p.analyzer.measurements[0]->source, f.plugin.audioSource(2));
}

// The two failures differ. A broken spectrum file leaves the current reference as it was; a file
// that is neither audio nor a spectrum drops the reference and goes back to the analyze page.
TEST(EQMatchPanel, ReferenceFilesThatCannotBeRead) {
    MatchPanelFixture f;
    EQMatchPanel& p = *f.panel;
    const std::string badSpectrum = f.spectrumFolder.write("Broken.spectrum", "MKSP but not really a spectrum");
    const std::string text = f.spectrumFolder.write("notes.txt", "just some words\n");

    p.selectReference(EQMatchPanel::ReferenceSideChain);
    // The pointer is kept so the test can show that the curve still reads the very same source
    // after the failed load.
    SpectrumSource* referenceSource = f.curve(2).presenter.source;
    p.loadReferenceFile(badSpectrum);
    ASSERT_EQ(f.platform().messageBoxes.size(), 1u);
    EXPECT_EQ(f.platform().messageBoxes[0].text, "Unable to load reference spectrum: " + badSpectrum);
    EXPECT_EQ(p.referenceSource, EQMatchPanel::ReferenceSideChain);
    EXPECT_EQ(f.curve(2).presenter.source, referenceSource);
    EXPECT_EQ(matchPanelCaptionOf(p.referenceButton), "Sidechain");

    // Taken before the match, so the last comparison shows that the bands were removed and not
    // merely forgotten by the panel.
    const std::vector<float> before = f.parameterValues();
    f.matchBumpyDifference();
    ASSERT_EQ(p.page, EQMatchPanel::MatchPage);
    ASSERT_FALSE(p.appliedBands.empty());
    p.loadReferenceFile(text);
    ASSERT_EQ(f.platform().messageBoxes.size(), 2u);
    EXPECT_EQ(f.platform().messageBoxes[1].text,
              "Unable to load reference from file, please ensurethe selected file is either an audio file or a "
              "previously saved spectrum.");
    EXPECT_EQ(p.page, EQMatchPanel::AnalyzePage);
    EXPECT_EQ(f.e().controller->eqMatchMode.value, EQController::MatchAnalyze);
    EXPECT_EQ(p.referenceSource, EQMatchPanel::ReferenceNone);
    EXPECT_EQ(matchPanelCaptionOf(p.referenceButton), "(Reference)");
    EXPECT_FALSE(f.curve(2).visible.value); // The match's bands went with the match page.
    EXPECT_TRUE(p.appliedBands.empty());
    EXPECT_EQ(f.parameterValues(), before);
}

TEST(EQMatchPanel, AnAudioFileBecomesTheReference) {
    MatchPanelFixture f;
    EQMatchPanel& p = *f.panel;
    std::vector<int32_t> samples(8192);
    // The samples are a sine with an amplitude of 8000 and a step of 0.05 radians, about 351 Hz at
    // 44100 samples a second.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = int32_t(8000.0 * std::sin(0.05 * double(i)));
    const std::string wav = f.spectrumFolder.write(
        "Drums.wav", audiowriters::wavFile(1, 1, 2, 44100, audiowriters::pcmBytes(samples, 2, true)));
    p.loadReferenceFile(wav);
    EXPECT_EQ(p.referenceSource, EQMatchPanel::ReferenceAudioFile);
    ASSERT_NE(p.fileSource, nullptr);
    EXPECT_EQ(f.curve(2).presenter.source, p.fileSource.get());
    // Unlike a saved spectrum, an audio file still has to be analysed, so the reference side runs
    // after loading.
    EXPECT_TRUE(f.curve(2).presenter.running.value);
    EXPECT_TRUE(p.referenceRecordButton->on.value);
    EXPECT_EQ(matchPanelCaptionOf(p.referenceButton), "Drums.wav");
    EXPECT_EQ(p.referenceButton->width.get(), 122.0f);
    EXPECT_TRUE(f.platform().messageBoxes.empty());
    // Another source drops the file.
    p.selectReference(EQMatchPanel::ReferenceInput);
    // The panel gives up the file's source, so the curve must by then read another one; the next
    // line checks that it does.
    EXPECT_EQ(p.fileSource, nullptr);
    EXPECT_EQ(f.curve(2).presenter.source, f.curve(1).presenter.source);
}

TEST(EQMatchPanel, FinishKeepsTheBandsAsOneUndoStep) {
    MatchPanelFixture f;
    f.matchBumpyDifference();
    ASSERT_GT(f.panel->appliedBands.size(), 2u);
    // A copy is taken because the slots must be checked after the panel has closed, when its own
    // list can no longer be relied on.
    const std::vector<int32_t> applied = f.panel->appliedBands;
    const std::size_t undoBefore = f.e().undoPushes.size();
    f.advance(200); // the page slides in
    f.click(f.inRoot(f.panel->finishButton, gui::Point(30.0f, 10.0f)));
    f.advance(100);
    // However many bands the match wrote, finishing must add a single undo entry, so one undo
    // takes the whole match back.
    ASSERT_EQ(f.e().undoPushes.size(), undoBefore + 1);
    EXPECT_EQ(f.e().undoPushes.back(), -1);
    EXPECT_FALSE(f.panel->isShown());
    EXPECT_EQ(f.closedBy, std::vector<void*>{f.panel});
    EXPECT_EQ(f.e().controller->eqMatchMode.value, EQController::MatchOff);
    for (int32_t b : applied) EXPECT_TRUE(f.used(b)) << b;
    // The panel counts as closed right after the click, but its fade still runs and needs this
    // time to reach 0.
    f.advance(300);
    EXPECT_EQ(f.panel->opacity.value, 0);

    // Opened again and left with a click beside the box: the kept bands stay.
    f.panel->show();
    f.panel->setPage(EQMatchPanel::AnalyzePage, false);
    f.panel->layout();
    f.panel->updatePlotterVisibility();
    f.advance(300);
    // The point is far left of the box, which starts at 307.5. Closing this way removes the bands
    // of an unfinished match, so the test shows that finished ones no longer belong to the panel.
    f.click(f.inRoot(f.panel, gui::Point(10.0f, 10.0f)));
    EXPECT_FALSE(f.panel->isShown());
    for (int32_t b : applied) EXPECT_TRUE(f.used(b)) << b;
}

TEST(EQMatchPanel, CancelAndAClickBesideTheBoxLeaveThePlugInAsItWas) {
    for (bool viaCancel : {true, false}) {
        SCOPED_TRACE(viaCancel);
        MatchPanelFixture f;
        // A band of the user's own is set up first, so the restored state is more than an empty
        // plug-in and damage to that band would be noticed.
        useEditorBand(f, 1, 300.0f, 4.0f);
        const std::vector<float> before = f.parameterValues();
        f.matchBumpyDifference();
        ASSERT_GT(f.panel->appliedBands.size(), 2u);
        // This guards the comparison after closing, which would mean nothing if the match had
        // changed no parameter.
        ASSERT_NE(f.parameterValues(), before);
        const gui::Rect box = f.panel->box->bounds.value;
        if (viaCancel)
            f.click(f.inRoot(f.panel->cancelButton, gui::Point(8.0f, 8.0f)));
        else
            f.click(f.inRoot(f.panel, gui::Point(box.left - 40.0f, box.top + 10.0f)));
        EXPECT_FALSE(f.panel->isShown());
        // Both ways out must report the closing exactly once.
        EXPECT_EQ(f.closedBy.size(), 1u);
        EXPECT_EQ(f.parameterValues(), before);
        EXPECT_TRUE(f.panel->appliedBands.empty());
        EXPECT_EQ(f.e().controller->eqMatchMode.value, EQController::MatchOff);
    }
}

// Going back undoes the match and starts the input again from zero, while the reference keeps the
// 20 frames it had. The timer returns to its long interval.
TEST(EQMatchPanel, BackToAnalyzeRemovesTheBandsAndRestartsRecording) {
    MatchPanelFixture f;
    const std::vector<float> before = f.parameterValues();
    f.matchBumpyDifference();
    ASSERT_FALSE(f.panel->appliedBands.empty());
    f.panel->buttonClicked(f.panel->analyzeButton);
    EXPECT_EQ(f.panel->page, EQMatchPanel::AnalyzePage);
    EXPECT_TRUE(f.panel->appliedBands.empty());
    EXPECT_EQ(f.parameterValues(), before);
    EXPECT_EQ(f.curve(1).presenter.accumulatedFrames, 0);
    EXPECT_TRUE(f.curve(1).presenter.running.value);
    EXPECT_EQ(f.curve(2).presenter.accumulatedFrames, 20);
    EXPECT_TRUE(f.panel->statusTimer->running.value);
    EXPECT_EQ(f.panel->statusTimer->interval.value, 4000);
}

// The panel owns the measurement and the file source that curve 2 reads, while the curve belongs
// to the editor and outlives it. The panel's destructor must therefore point the curve back at the
// input's source.
TEST(EQMatchPanel, TheDisplayStopsReadingThePanelsSpectraWhenItGoes) {
    for (int32_t source : {int32_t(EQMatchPanel::ReferenceSideChain), int32_t(EQMatchPanel::ReferenceAudioFile)}) {
        SCOPED_TRACE(source);
        MatchPanelFixture f;
        if (source == EQMatchPanel::ReferenceAudioFile) {
            // The content of the file does not matter here; it only has to load so that a file
            // source exists.
            std::vector<int32_t> samples(4096, 1000);
            f.panel->loadReferenceFile(f.spectrumFolder.write(
                "Tone.wav", audiowriters::wavFile(1, 1, 2, 44100, audiowriters::pcmBytes(samples, 2, true))));
        } else {
            f.panel->selectReference(source);
        }
        ASSERT_EQ(f.panel->referenceSource, source);
        // This makes sure the curve really depends on the panel before it goes, otherwise the
        // check after the delete would pass without proving anything.
        ASSERT_NE(f.curve(2).presenter.source, f.curve(1).presenter.source);
        delete f.panel;
        // Cleared so that the fixture's destructor does not delete the panel a second time.
        f.panel = nullptr;
        EXPECT_EQ(f.curve(2).presenter.source, f.curve(1).presenter.source);
        // Running the editor on after the delete gives the display the chance to read its sources,
        // which would bring out a pointer left behind.
        f.advance(100);
    }
}

TEST(EQMatchPanel, AnotherInstanceAsTheReference) {
    MatchPanelFixture f;
    EQMatchPanel& p = *f.panel;
    // Constructing a second plug-in in the same process is enough for the panel to list it by its
    // instance name.
    TarnPlugin vocals(kStereoLayout);
    vocals.setInstanceName("Vocals");
    auto& menu = pluginuitest::FrameKit::scripted(p.referenceMenu);
    f.frames(12, 12);
    p.buttonClicked(p.matchButton);
    ASSERT_EQ(p.page, EQMatchPanel::MatchPage);
    // The choice is a path: entry 2 of the menu, then entry 0 of its submenu. The recorded list is
    // flat, so the submenu's item follows its parent at index 3.
    menu.choice = {2, 0};
    menu.show(gui::Rect());
    EXPECT_EQ(menu.shown[2].text, "Other Instance");
    EXPECT_TRUE(menu.shown[2].hasSubmenu);
    EXPECT_EQ(menu.shown[3].text, "Vocals");
    // Choosing it from the match page returns to the analyze page.
    EXPECT_EQ(p.page, EQMatchPanel::AnalyzePage);
    EXPECT_EQ(p.referenceSource, EQMatchPanel::ReferenceOtherInstance);
    EXPECT_EQ(p.proxy.instanceNumber(), vocals.instanceNumber());
    EXPECT_EQ(matchPanelCaptionOf(p.referenceButton), "Vocals");
    EXPECT_EQ(p.referenceButton->width.get(), 90.0f);
    EXPECT_EQ(f.curve(2).presenter.source, p.analyzer.measurements[0]);
    EXPECT_NE(p.analyzer.measurements[0]->source, nullptr);
    menu.choice = {};
    menu.show(gui::Rect());
    // Both the submenu's entry and the instance inside it are ticked, so the choice can be seen
    // without opening the submenu.
    EXPECT_TRUE(menu.shown[2].checked);
    EXPECT_TRUE(menu.shown[3].checked);
    // The second plug-in is declared after the fixture and so is destroyed before it. Dropping the
    // reference first keeps the panel from holding on to an instance that is gone.
    p.selectReference(EQMatchPanel::ReferenceNone);
}
