// The analyzer's source controls of the main editor kept in step with the
// analyzer parameters: the summary button's caption and width, which curves
// show, the pre curve's colours, the collision strip, the strip over the
// summary button, FFT size and freeze, and the external source (the side
// chain, another instance, this instance or one that has gone).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dsp/fourier/analyzer.h"
#include "editor_fixture.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/instance_proxy.h"
#include "framework/test_instance.h"
#include "gui/bitmap.h"
#include "gui/text.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "widgets/kit_fakes.h"

using namespace editortest;

namespace {

// A null button or a button without a first segment gives an empty string, so a missing control
// shows up as a failed caption comparison and not as a crash.
std::string sourcesCaption(gui::Button* b) {
    gui::Text* t = b ? b->segment(0) : nullptr;
    return t ? t->text.get() : std::string();
}

// An editor whose analyzer parameters the test sets, with a host that
// applies the values the editor sends.
class SourcesFixture : public EditorFixture {
public:
    // The parameters are written before openEditor(), so the editor starts from the test's values.
    // The width goes to the base class, which is why a test of several widths needs a new fixture
    // for each.
    explicit SourcesFixture(float width = 950.0f) : EditorFixture(kStereoLayout, width, 570.0f, false), host(plugin) {
        // The host member is constructed after the base class, so it can be installed only here in
        // the body, and it has to be in place before the editor opens and starts sending values.
        plugin.adapter = &host;
        // Analyzer settings persist for new instances: start from known ones.
        set(true, true, false, -1);
        // Collisions on, not frozen and resolution step 2, which is 4096 points in the resolution
        // test's table.
        a().showCollisions.setTypedValue(true);
        a().freeze.setTypedValue(false);
        a().resolution.setValue(2.0f, 0);
        openEditor();
    }
    // The editor goes first, while the host and the other instances still exist; left to the base
    // class, it would outlive these members. Instances still in the list then leave before their
    // storage is freed. A test that makes one leave itself also clears the list, so none leaves
    // twice.
    ~SourcesFixture() {
        editor.reset();
        for (auto& i : others) i->leave();
    }

    AnalyzerParameterSet& a() { return plugin.analyzer; }
    // Writes parameters without refreshing the controls, so a test calls updateAnalyzerLabels() or
    // lets the editor's periodic check run before it looks at the result. A source of -1 is the
    // side chain; other values are instance numbers.
    void set(bool pre, bool post, bool external, int32_t source) {
        a().showPreProcessing.setTypedValue(pre);
        a().showPostProcessing.setTypedValue(post);
        a().showExternalSpectrum.setTypedValue(external);
        a().externalSpectrum.setTypedValue(source);
    }
    // Index 0 is the pre curve, 1 the post curve and 2 the external one.
    SpectrumPlotter& curve(std::size_t i) { return *e().controller->analyzerPlotters[i]; }
    std::string summary() { return sourcesCaption(e().analyzerButton); }
    float summaryWidth() { return e().analyzerButton->width.get(); }
    // What the kit's fixed-metric text makes of a caption on the summary button.
    float wantedWidth(const std::string& text) {
        auto* t = dynamic_cast<widgettest::FakeText*>(e().analyzerButton->segment(0));
        EXPECT_NE(t, nullptr);
        return 2.0f * e().analyzerButton->textPadding.get() + float(text.size()) * (t ? t->cellWidth() : 0.0f);
    }
    // Another instance in the process with the given number, pre- and
    // post-processing audio.
    frameworktest::TestInstance& addInstance(const std::string& name, int32_t number) {
        others.push_back(std::make_unique<frameworktest::TestInstance>(name));
        frameworktest::TestInstance& i = *others.back();
        i.number = number;
        i.addAudioSource(48000.0f);
        i.addAudioSource(48000.0f);
        i.join(0);
        return i;
    }

    pluginuitest::RecordingHost host;
    std::vector<std::unique_ptr<frameworktest::TestInstance>> others;
};

} // namespace

// One editor goes through all the cases, so each update must also switch off what the previous
// case had switched on. The source stays at -1, which is why the external part of the caption
// reads "SC".
TEST(EditorAnalyzerSources, SummaryNamesTheCurvesThatAreOnAndShowsThem) {
    SourcesFixture f;
    struct Case {
        bool pre, post, external;
        const char* caption;
    };
    const Case cases[] = {
        {false, false, false, "Off"},      {true, false, false, "Pre"},     {false, true, false, "Post"},
        {false, false, true, "SC"},        {true, true, false, "Pre+Post"}, {true, false, true, "Pre+SC"},
        {true, true, true, "Pre+Post+SC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        f.set(c.pre, c.post, c.external, -1);
        f.e().updateAnalyzerLabels();
        EXPECT_EQ(f.summary(), c.caption);
        EXPECT_EQ(f.curve(0).visible.get(), c.pre);
        EXPECT_EQ(f.curve(1).visible.get(), c.post);
        EXPECT_EQ(f.curve(2).visible.get(), c.external);
        // Short captions keep the button 60 wide; a longer one fits its text.
        const float wanted = f.wantedWidth(c.caption);
        EXPECT_FLOAT_EQ(f.summaryWidth(), wanted < 60.0f ? 60.0f : wanted);
    }
    // "Off" stays narrower than 60 with the kit's text, so the rule is seen.
    EXPECT_LT(f.wantedWidth("Off"), 60.0f);
    EXPECT_GT(f.wantedWidth("Pre+Post+SC"), 60.0f);

    // Drawn at 60 the caption is fitted to the button; a longer caption that
    // follows is still measured whole.
    f.set(false, false, false, -1);
    f.e().updateAnalyzerLabels();
    f.advance(50);
    // Drawing is what fits the text, so the tree has to be drawn before the segment's maximum
    // width can be checked.
    gui::Bitmap picture(&f.window->deviceBacking);
    widgettest::drawTree(*f.window, picture);
    // These two conditions make the last check meaningful: a limit is set on the segment, and it
    // is narrower than the long caption. If measuring respected that leftover limit, the button
    // would come out too narrow.
    ASSERT_GT(f.e().analyzerButton->segment(0)->maxWidth.get(), 0.0f);
    ASSERT_LT(f.e().analyzerButton->segment(0)->maxWidth.get(), f.wantedWidth("Pre+Post+SC"));
    f.set(true, true, true, -1);
    f.e().updateAnalyzerLabels();
    EXPECT_FLOAT_EQ(f.summaryWidth(), f.wantedWidth("Pre+Post+SC"));
}

// The expected limits lie on a line held between 80 and 140: 80 up to a window width of 720, then
// one more for every three of window width. At 810 that is 80 + 90 / 3 = 110, and at 900 it is 80
// + 180 / 3 = 140, which 1150 keeps.
TEST(EditorAnalyzerSources, SummaryWidthIsLimitedByTheWindowWidth) {
    // A long instance name makes the caption wider than any limit.
    struct Case {
        float window;
        float limit;
    };
    for (const Case& c : {Case{700.0f, 80.0f}, Case{720.0f, 80.0f}, Case{810.0f, 110.0f}, Case{900.0f, 140.0f},
                          Case{1150.0f, 140.0f}}) {
        SCOPED_TRACE(c.window);
        SourcesFixture f(c.window);
        // The external source is shown under its instance name, so the name's length sets the
        // caption's length. With pre and post off, the name is the whole caption.
        f.addInstance("A rather long instance name", 7001);
        f.set(false, false, true, 7001);
        f.e().updateAnalyzerLabels();
        EXPECT_EQ(f.summary(), "A rather long instance name");
        // The caption must be wider than the largest limit, or the width would follow the text and
        // the limit would go untested.
        ASSERT_GT(f.wantedWidth(f.summary()), 140.0f);
        EXPECT_FLOAT_EQ(f.summaryWidth(), c.limit);
        // The height is kept.
        EXPECT_GT(f.e().analyzerButton->height.get(), 0.0f);
    }
}

// Both looks share their red, green and blue values and differ in alpha: 43 for the line and 35
// for the fill when the pre curve is alone, 25 and 20 when the post curve is shown too.
TEST(EditorAnalyzerSources, PreCurveStandsOutAloneWhenThePostCurveIsOff) {
    SourcesFixture f;
    SpectrumPlotter& pre = f.curve(0);
    f.set(true, false, false, -1);
    f.e().updateAnalyzerLabels();
    EXPECT_EQ(pre.lineColor.get(), gui::Color(255, 255, 255, 43));
    EXPECT_EQ(pre.fillColor.get(), gui::Color(243, 232, 246, 35));
    f.set(true, true, false, -1);
    f.e().updateAnalyzerLabels();
    EXPECT_EQ(pre.lineColor.get(), gui::Color(255, 255, 255, 25));
    EXPECT_EQ(pre.fillColor.get(), gui::Color(243, 232, 246, 20));

    // A spectrum grab owns the colours.
    const gui::Color grabLine{1, 2, 3, 4}, grabFill{5, 6, 7, 8};
    pre.lineColor.assign(grabLine);
    pre.fillColor.assign(grabFill);
    f.e().controller->grabMode = 2;
    f.set(true, false, false, -1);
    f.e().updateAnalyzerLabels();
    EXPECT_EQ(pre.lineColor.get(), grabLine);
    EXPECT_EQ(pre.fillColor.get(), grabFill);
    f.e().controller->grabMode = 0;
}

// Four conditions must hold together: external curve on, collisions on, grab mode other than 2 and
// EQ Match off. The first case meets them all, and the others change one value each. Grab mode 1
// leaves the strip showing, so a test for any nonzero grab mode would be wrong.
TEST(EditorAnalyzerSources, CollisionStripShowsOnlyWithTheExternalCurveOutsideGrabAndMatch) {
    SourcesFixture f;
    TarnController& c = *f.e().controller;
    struct Case {
        bool external, collisions;
        int32_t grab;
        EQController::EQMatchMode match;
        bool shown;
    };
    const Case cases[] = {
        {true, true, 0, EQController::MatchOff, true},    {false, true, 0, EQController::MatchOff, false},
        {true, false, 0, EQController::MatchOff, false},  {true, true, 2, EQController::MatchOff, false},
        {true, true, 1, EQController::MatchOff, true},    {true, true, 0, EQController::MatchAnalyze, false},
        {true, true, 0, EQController::MatchApply, false},
    };
    for (const Case& x : cases) {
        SCOPED_TRACE(testing::Message() << x.external << x.collisions << x.grab << int(x.match));
        f.set(true, true, x.external, -1);
        f.a().showCollisions.setTypedValue(x.collisions);
        c.grabMode = x.grab;
        c.eqMatchMode.assign(x.match);
        // Grab mode and match mode are set directly on the controller, so this call has to read
        // them afresh along with the parameters.
        f.e().updateAnalyzerLabels();
        EXPECT_EQ(c.collisionPlotter->visible.get(), x.shown);
    }
    c.grabMode = 0;
    c.eqMatchMode.assign(EQController::MatchOff);
}

// Grab mode 2 takes precedence over freeze, so its colour is the same with freeze on or off. Grab
// mode 1 counts as no grab here, and without freeze the strip is fully transparent.
TEST(EditorAnalyzerSources, SummaryButtonStripShowsGrabThenFreeze) {
    SourcesFixture f;
    RecordingTarnInterface& e = f.e();
    ASSERT_NE(e.analyzerButtonBackdrop, nullptr);
    struct Case {
        int32_t grab;
        bool freeze;
        gui::Color colour;
    };
    for (const Case& c : {Case{0, false, gui::Color(0, 0, 0, 0)}, Case{0, true, gui::Color(48, 157, 251, 255)},
                          Case{2, true, gui::Color(162, 60, 209, 255)}, Case{2, false, gui::Color(162, 60, 209, 255)},
                          Case{1, false, gui::Color(0, 0, 0, 0)}}) {
        SCOPED_TRACE(testing::Message() << c.grab << c.freeze);
        e.controller->grabMode = c.grab;
        f.a().freeze.setTypedValue(c.freeze);
        e.updateAnalyzerButtonColor();
        EXPECT_EQ(e.analyzerButtonBackdrop->fillColor.get(), c.colour);
    }
    e.controller->grabMode = 0;
}

// The size is 1024 doubled once per step, so step 3 gives 1024 * 8 = 8192. Both analyzers must
// agree, because the external curve may come from either. Freeze is on for the odd steps, so hold
// is seen going on and off again on all three curves.
TEST(EditorAnalyzerSources, ResolutionSetsBothAnalyzersAndFreezeHoldsTheCurves) {
    SourcesFixture f;
    RecordingTarnInterface& e = f.e();
    const int32_t sizes[4] = {1024, 2048, 4096, 8192};
    for (int32_t r = 0; r < 4; ++r) {
        f.a().resolution.setValue(float(r), 0);
        f.a().freeze.setTypedValue(r % 2 == 1);
        e.applyAnalyzerSettings();
        EXPECT_EQ(e.analyzer->resolution.get(), sizes[r]) << r;
        EXPECT_EQ(e.instanceAnalyzer->resolution.get(), sizes[r]) << r;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.curve(i).presenter.hold.get(), r % 2 == 1) << r << " " << i;
    }
    // The analyzer takes the size at its next run: a spectrum of 1024 points.
    f.a().resolution.setValue(0.0f, 0);
    e.applyAnalyzerSettings();
    // The size is read between lock() and unlock(), and the lock must be released again before the
    // test ends.
    e.analyzer->measurements[1]->lock();
    EXPECT_EQ(e.analyzer->measurements[1]->size(), 1024);
    e.analyzer->measurements[1]->unlock();
}

TEST(EditorAnalyzerSources, SidechainInputTurnsTheHiddenCurveOnInOneUndoStep) {
    SourcesFixture f;
    RecordingTarnInterface& e = f.e();
    ASSERT_EQ(f.a().showExternalSpectrum.index, 564);
    ASSERT_EQ(f.a().externalSpectrum.index, 565);
    // The curve is hidden and the source is some other number, so choosing the side chain has to
    // change both parameters.
    f.set(true, true, false, 4321);
    // Clearing both records leaves only what the selection itself causes to be compared.
    e.undoPushes.clear();
    f.host.calls.clear();
    e.selectSideChainAsExternal(nullptr);
    EXPECT_EQ(f.a().externalSpectrum.typedValue(), -1);
    EXPECT_TRUE(f.a().showExternalSpectrum.typedValue());
    // Two parameters change but one undo step is pushed, under the index of the show flag. A push
    // for the source as well would make the user undo twice.
    EXPECT_EQ(e.undoPushes, std::vector<int32_t>{f.a().showExternalSpectrum.index});
    EXPECT_EQ(f.host.gestureFaults(), "");

    e.updateAnalyzerLabels();
    EXPECT_EQ(sourcesCaption(e.externalSpectrumButton), "SC");
    EXPECT_TRUE(e.externalSpectrumButton->on.get());
    EXPECT_EQ(e.externalSpectrumButton->opacity.get(), 255);
    EXPECT_EQ(f.summary(), "Pre+Post+SC");
    // The side chain is the main analyzer's third measurement.
    EXPECT_EQ(f.curve(2).presenter.source, e.analyzer->measurements[2]);
    const TarnInterface::ExternalSourceInfo info = e.describeExternalSource();
    EXPECT_TRUE(info.shown);
    EXPECT_TRUE(info.isSideChain);
    EXPECT_TRUE(info.available);
    EXPECT_EQ(info.name, "Side Chain");

    // The "Ext"/"SC" toggle flips the flag, one undo step each time.
    for (bool expected : {false, true}) {
        e.undoPushes.clear();
        e.toggleExternalSpectrum(nullptr);
        EXPECT_EQ(f.a().showExternalSpectrum.typedValue(), expected);
        EXPECT_EQ(e.undoPushes, std::vector<int32_t>{f.a().showExternalSpectrum.index});
    }
}

// The parameter stores a number and not a link to an instance. That lets the choice outlive the
// instance and lets a different object with the same number take over, under its own name.
TEST(EditorAnalyzerSources, AnotherInstanceFeedsTheCurveUntilItGoesAndAgainWhenItsNumberReturns) {
    SourcesFixture f;
    RecordingTarnInterface& e = f.e();
    const int32_t number = 6100;
    f.addInstance("Drums", number);
    e.undoPushes.clear();
    e.selectInstanceAsExternal(number);
    EXPECT_EQ(f.a().externalSpectrum.typedValue(), number);
    EXPECT_TRUE(f.a().showExternalSpectrum.typedValue());
    EXPECT_EQ(e.undoPushes, std::vector<int32_t>{f.a().showExternalSpectrum.index});

    // Choosing an instance moves the third curve from the main analyzer's measurement to the first
    // one of the second analyzer, whose audio source must in turn be set to the chosen instance.
    const auto expectShown = [&](const char* name) {
        e.updateAnalyzerLabels();
        EXPECT_EQ(f.summary(), std::string("Pre+Post+") + name);
        EXPECT_EQ(sourcesCaption(e.externalSpectrumButton), "Ext");
        EXPECT_TRUE(e.externalSpectrumButton->on.get());
        EXPECT_EQ(e.externalSpectrumButton->opacity.get(), 255);
        EXPECT_TRUE(f.curve(2).visible.get());
        EXPECT_TRUE(e.controller->collisionPlotter->visible.get());
        // The second analyzer reads the other instance's post-processing audio.
        RealTimeFrequencyAnalyzer::SpectrumMeasurement* other = e.instanceAnalyzer->measurements[0];
        EXPECT_EQ(f.curve(2).presenter.source, other);
        EXPECT_EQ(other->source, e.sourceInstance->audioSource(1));
        EXPECT_NE(other->source, nullptr);
        EXPECT_EQ(e.sourceInstance->instanceNumber(), number);
    };
    // The show flag is still true here, yet the button is off and dimmed to 128: what is shown
    // depends on the flag and on whether the source can be found. The second analyzer's source
    // must be null, as the audio it read belonged to the instance that went.
    const auto expectGone = [&] {
        e.updateAnalyzerLabels();
        EXPECT_EQ(f.summary(), "Pre+Post");
        EXPECT_EQ(e.externalSpectrumButton->opacity.get(), 128);
        EXPECT_FALSE(e.externalSpectrumButton->on.get());
        EXPECT_FALSE(f.curve(2).visible.get());
        EXPECT_FALSE(e.controller->collisionPlotter->visible.get());
        EXPECT_EQ(e.instanceAnalyzer->measurements[0]->source, nullptr);
        // Not an error: the choice is kept.
        EXPECT_EQ(f.a().externalSpectrum.typedValue(), number);
        EXPECT_TRUE(f.a().showExternalSpectrum.typedValue());
        EXPECT_FALSE(e.describeExternalSource().available);
    };
    expectShown("Drums");

    // The instance leaves before it is destroyed, and the emptied list gives the fixture's
    // destructor nothing to leave a second time.
    f.others.back()->leave();
    f.others.clear();
    expectGone();

    f.addInstance("Drums again", number);
    expectShown("Drums again");

    // Hidden by choice: available, shown off, the second analyzer idle.
    f.a().showExternalSpectrum.setTypedValue(false);
    e.updateAnalyzerLabels();
    EXPECT_EQ(e.externalSpectrumButton->opacity.get(), 255);
    EXPECT_FALSE(e.externalSpectrumButton->on.get());
    EXPECT_FALSE(f.curve(2).visible.get());
    EXPECT_EQ(e.instanceAnalyzer->measurements[0]->source, nullptr);
    EXPECT_EQ(f.summary(), "Pre+Post");
}

TEST(EditorAnalyzerSources, TheOnceASecondCheckFindsASourceGoneOrBackExceptDuringEqMatch) {
    SourcesFixture f;
    RecordingTarnInterface& e = f.e();
    const int32_t number = 6200;
    f.addInstance("Bass", number);
    e.selectInstanceAsExternal(number);
    e.updateAnalyzerLabels();
    ASSERT_EQ(f.summary(), "Pre+Post+Bass");

    // During EQ Match the ticks leave everything as it is.
    e.controller->eqMatchMode.assign(EQController::MatchAnalyze);
    f.others.back()->leave();
    f.others.clear();
    f.advance(2100);
    EXPECT_EQ(f.summary(), "Pre+Post+Bass");
    EXPECT_EQ(e.externalSpectrumButton->opacity.get(), 255);

    // Afterwards the labels follow the process again.
    e.controller->eqMatchMode.assign(EQController::MatchOff);
    // From here on nothing calls updateAnalyzerLabels() directly; the change has to come from the
    // periodic check, and 1000 ms is long enough for one.
    f.advance(1000);
    EXPECT_EQ(f.summary(), "Pre+Post");
    EXPECT_EQ(e.externalSpectrumButton->opacity.get(), 128);

    // The number returns: the next tick brings the curve back.
    f.addInstance("Bass again", number);
    // Joining alone does not refresh the editor, so the old caption still stands until time
    // advances.
    EXPECT_EQ(f.summary(), "Pre+Post");
    f.advance(1000);
    EXPECT_EQ(f.summary(), "Pre+Post+Bass again");
    EXPECT_EQ(e.externalSpectrumButton->opacity.get(), 255);
}

// The number belongs to an instance that exists, but it is treated like one that has gone: dimmed,
// off and left out of the summary, with the stored choice kept.
TEST(EditorAnalyzerSources, ThisInstancesOwnNumberIsNeverASource) {
    SourcesFixture f;
    RecordingTarnInterface& e = f.e();
    const int32_t own = f.plugin.instanceNumber();
    f.set(false, false, true, own);
    e.updateAnalyzerLabels();
    EXPECT_EQ(sourcesCaption(e.externalSpectrumButton), "Ext");
    EXPECT_EQ(e.externalSpectrumButton->opacity.get(), 128);
    EXPECT_FALSE(e.externalSpectrumButton->on.get());
    EXPECT_FALSE(f.curve(2).visible.get());
    EXPECT_FALSE(e.controller->collisionPlotter->visible.get());
    EXPECT_EQ(f.summary(), "Off");
    EXPECT_EQ(f.a().externalSpectrum.typedValue(), own);
    const TarnInterface::ExternalSourceInfo info = e.describeExternalSource();
    EXPECT_FALSE(info.available);
    EXPECT_FALSE(info.shown);
    EXPECT_FALSE(info.isSideChain);
    // An unavailable source still comes with a measurement, the side chain's, so isSideChain and
    // available must be consulted to know what the pointer stands for.
    EXPECT_EQ(info.measurement, e.analyzer->measurements[2]);
}

TEST(EditorAnalyzerSources, NothingChangesWhileTheInstanceListIsShown) {
    SourcesFixture f;
    RecordingTarnInterface& e = f.e();
    e.updateAnalyzerLabels();
    // Step 3 is applied while updates still work, so 8192 is the value that must survive.
    f.a().resolution.setValue(3.0f, 0);
    e.applyAnalyzerSettings();
    e.controller->controllerMode.assign(EQSketchController::CompactDisplay);
    ASSERT_TRUE(e.instanceListShown());
    const std::string before = f.summary();
    // These values would give "Off", a hidden pre curve and 1024 points if either update went
    // through, so each later check can tell a skipped update from a performed one.
    f.set(false, false, false, -1);
    f.a().resolution.setValue(0.0f, 0);
    e.updateAnalyzerLabels();
    e.applyAnalyzerSettings();
    EXPECT_EQ(f.summary(), before);
    EXPECT_TRUE(f.curve(0).visible.get());
    EXPECT_EQ(e.analyzer->resolution.get(), 8192);
}
