// EQ Match from audio to bands: seeded pink noise runs through a real
// processor into the editor, the match panel compares the plug-in's input
// with a reference (the side chain, or the same side-chain signal as a WAV,
// AIFF or FLAC file) and writes bands into the plug-in; Finish, Cancel and a
// click beside the box are checked on what they leave behind. First, the
// level at which a file's spectrum meets the live analyzer's for one noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "editor_fixture.h"
#include "engine/tarn_processor.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/product/tarn_controller.h"
#include "interface/eq-match/audio_file_reference.h"
#include "interface/eq-match/panel/eq_match_panel.h"
#include "interface/reader_test_support.h"

using namespace editortest;

namespace {

constexpr double kE2eRate = 48000.0;
constexpr int32_t kE2eBlock = 512;
// 10 s at 48 kHz in whole blocks.
constexpr int32_t kE2eBlocks = 938;
constexpr std::size_t kE2eFrames = std::size_t(kE2eBlocks) * kE2eBlock;
// The signals are 24-bit samples: the files hold them and the plug-in hears
// them bit for bit.
constexpr double kE2eFullScale = 8388608.0;

// Seeded pink noise, about -18 dBFS RMS: uniform white noise through Paul
// Kellet's pink filter.
std::vector<int32_t> e2ePinkNoise(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<int32_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double white = double(rng()) / 2147483648.0 - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;
        out[i] = int32_t(std::lround(0.05 * pink * kE2eFullScale));
    }
    return out;
}

// The peaking filter of R. Bristow-Johnson's Audio EQ Cookbook:
// A = 10^(dB/40), w0 = 2 pi f / rate, alpha = sin(w0) / (2 Q);
// b = (1 + alpha A, -2 cos w0, 1 - alpha A), a = (1 + alpha / A, -2 cos w0, 1 - alpha / A),
// all divided by a0.
std::vector<int32_t> e2eBell(const std::vector<int32_t>& x, double hz, double db, double q) {
    const double A = std::pow(10.0, db / 40.0), w0 = 2.0 * M_PI * hz / kE2eRate;
    const double alpha = std::sin(w0) / (2.0 * q), c = std::cos(w0);
    const double a0 = 1.0 + alpha / A;
    const double b0 = (1.0 + alpha * A) / a0, b1 = -2.0 * c / a0, b2 = (1.0 - alpha * A) / a0;
    const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha / A) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<int32_t> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double in = x[i];
        const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = in, y2 = y1, y1 = out;
        y[i] = int32_t(std::lround(out));
    }
    return y;
}

std::vector<float> e2eFloats(const std::vector<int32_t>& v) {
    std::vector<float> f(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) f[i] = float(double(v[i]) / kE2eFullScale);
    return f;
}

// The noise, the noise through a +6 dB, Q 1 bell at 1 kHz, and that second
// signal as mono 24-bit WAV, AIFF and FLAC files; made once for the program.
struct E2eSignals {
    E2eSignals() {
        const std::vector<int32_t> noise = e2ePinkNoise(kE2eFrames, 20261215u);
        const std::vector<int32_t> bell = e2eBell(noise, 1000.0, 6.0, 1.0);
        pink = e2eFloats(noise);
        belled = e2eFloats(bell);
        using namespace audiowriters;
        pinkWav = folder.write("pink.wav", wavFile(1, 1, 3, 48000, pcmBytes(noise, 3, true)));
        wav = folder.write("reference.wav", wavFile(1, 1, 3, 48000, pcmBytes(bell, 3, true)));
        aiff = folder.write("reference.aiff", aiffFile(1, uint32_t(kE2eFrames), 24, 48000.0, pcmBytes(bell, 3, false)));
        std::vector<std::string> frames;
        for (std::size_t at = 0; at < bell.size(); at += 4096) {
            FlacFrameSpec frame;
            frame.bits = 24;
            frame.number = at / 4096;
            frame.channels = {std::vector<int64_t>(bell.begin() + std::ptrdiff_t(at),
                                                   bell.begin() + std::ptrdiff_t(std::min(at + 4096, bell.size())))};
            frames.push_back(flacFrame(frame));
        }
        flac = folder.write("reference.flac", flacFile({16, 4096, 48000, 1, 24, kE2eFrames}, frames));
    }
    readertest::TempFolder folder;
    std::vector<float> pink, belled;
    std::string pinkWav, wav, aiff, flac;
};

const E2eSignals& e2eSignals() {
    static const E2eSignals signals;
    return signals;
}

// The host side of one instance: takes every value the editor sends, and
// moves the processor's display data to the plug-in object as the host
// adapter does on the editor's idle.
class E2eHost : public menutest::HostAdapter {
public:
    void transferDisplayData(uint32_t) override { transfer(); }
    void transfer() {
        if (!processor) return;
        std::stringstream stream;
        BinaryDataWriter writer(&stream);
        processor->writeDisplayData(writer);
        BinaryDataReader reader(&stream);
        plugin->readDisplayData(reader);
    }
    GenericPluginProcessor* processor = nullptr; // not owned
};

// The editor at 48 kHz over a stereo instance without bands, with a
// processor whose side chain the host supplies.
class E2eRun : public EditorFixture {
public:
    explicit E2eRun(int32_t resolution = AnalyzerParameterSet::ResolutionHigh)
        : EditorFixture(kStereoLayout, 950.0f, 570.0f, false) {
        host.plugin = &plugin;
        plugin.adapter = &host;
        plugin.setSampleRate(float(kE2eRate));
        plugin.analyzer.resolution.setValue(float(resolution), 0);
        processor = plugin.createProcessor();
        processor->setSampleRate(float(kE2eRate));
        processor->sideChainPresent = true;
        host.processor = processor.get();
        openEditor();
        advance(100);
    }
    ~E2eRun() {
        editor.reset();
        plugin.adapter = &adapter;
    }

    // 10 s of both signals, the same on left and right, block by block: the
    // editor takes the display data after every block and its clock follows
    // the audio, so it draws its frames (15 a second) as in real time.
    void play(const std::vector<float>& main, const std::vector<float>& side) {
        std::vector<float> out(2 * std::size_t(kE2eBlock));
        float* outs[2] = {out.data(), out.data() + kE2eBlock};
        uint32_t shownMs = 0;
        for (int32_t b = 0; b < kE2eBlocks; ++b) {
            const float* m = main.data() + std::size_t(b) * kE2eBlock;
            const float* s = side.data() + std::size_t(b) * kE2eBlock;
            const float* ins[4] = {m, m, s, s};
            processor->process(ins, 4, outs, 2, kE2eBlock, nullptr);
            host.transfer();
            const uint32_t audioMs = uint32_t(int64_t(b + 1) * kE2eBlock * 1000 / int64_t(kE2eRate));
            advance(audioMs - shownMs);
            shownMs = audioMs;
        }
        advance(100);
    }

    SpectrumPlotter& plotter(std::size_t i) { return *e().controller->analyzerPlotters[i]; }

    // Mean of the controller's difference curve (reference minus input, dB)
    // over the columns between the two frequencies.
    float meanDifference(float lowHz, float highHz) {
        const AlignedBuffer<float>& d = e().controller->matchDifference();
        const SpectrumPresenter& in = plotter(1).presenter;
        const float low = in.minFrequency.get(), step = (in.maxFrequency.get() - low) / float(d.size - 1);
        double sum = 0.0;
        int32_t n = 0;
        for (int32_t i = 0; i < d.size; ++i) {
            const float hz = std::exp2(low + float(i) * step);
            if (hz >= lowHz && hz < highHz) sum += d.data[i], ++n;
        }
        return n > 0 ? float(sum / n) : 0.0f;
    }

    E2eHost host;
    std::unique_ptr<TarnProcessor> processor;
};

// The run with EQ Match opened over the editor's display, as the instance
// interface opens it: the box below an anchor near the display's middle.
// The main editor's own side-chain curve keeps reading the same history, so
// the panel's reference must read it at a position of its own.
class E2eMatch : public E2eRun {
public:
    E2eMatch() {
        panel = new EQMatchPanel(&e(), &plugin);
        TarnController* c = e().controller;
        panel->parent.set(c->parent.get());
        const gui::Rect b = c->bounds.value;
        panel->setBounds(b.left, b.top, b.width(), b.height());
        panel->anchor.assign(gui::Rect{300.0f, 200.0f, 650.0f, 240.0f});
        panel->direction.assign(gui::Direction::TopToBottom);
        panel->show();
        panel->controller = c;
        panel->setPage(EQMatchPanel::AnalyzePage, false);
        panel->layout();
        panel->updatePlotterVisibility();
        advance(300);
    }
    ~E2eMatch() { delete panel; }

    // 10 s of noise into the input (the side chain gets `side`), then "Match >".
    void analyzeAndMatch(const std::vector<float>& side) {
        play(e2eSignals().pink, side);
        EXPECT_GE(panel->frameCount(1), EQMatchPanel::kReadyFrames);
        EXPECT_GE(panel->frameCount(2), EQMatchPanel::kReadyFrames);
        ASSERT_TRUE(panel->matchButton->enabled.get());
        panel->buttonClicked(panel->matchButton);
    }
    std::vector<float> parameterValues() {
        std::vector<float> v;
        for (int32_t i = 0; i < plugin.parameterCount(); ++i) v.push_back(plugin.parameter(i)->value());
        return v;
    }

    EQMatchPanel* panel = nullptr; // in the control tree
};

// The first unused band (0) holds a Bell at 1 kHz +/- 5 % and +6 +/- 1.5 dB,
// Used, Enabled, Stereo, All (excl. LFE); `flatBelowHz` bounds the further
// bands that must stay below 1.5 dB (any gain shape); no other band is used.
void e2eExpectMatchedBell(E2eMatch& f, float flatBelowHz) {
    EQMatchPanel& p = *f.panel;
    ASSERT_EQ(p.page, EQMatchPanel::MatchPage);
    ASSERT_FALSE(p.appliedBands.empty());
    EXPECT_EQ(p.appliedBands[0], 0);
    const EQParameterSet& bell = f.plugin.bands[0];
    EXPECT_TRUE(bell.used.typedValue());
    EXPECT_EQ(bell.enabled.value(), 1.0f);
    EXPECT_EQ(bell.shapeCode(), AnalogFilterPrototype::Bell);
    EXPECT_EQ(bell.stereoPlacement.typedValue(), EQParameterSet::Stereo);
    EXPECT_EQ(bell.speakers.text(bell.speakers.value()), "All (excl. LFE)");
    EXPECT_NEAR(std::exp2(bell.frequency.value()), 1000.0f, 50.0f);
    EXPECT_NEAR(bell.gain.value(), 6.0f, 1.5f);
    for (std::size_t j = 1; j < p.appliedBands.size(); ++j) {
        const EQParameterSet& b = f.plugin.bands[p.appliedBands[j]];
        EXPECT_TRUE(isGainShape(b.shapeCode())) << j;
        if (std::exp2(b.frequency.value()) < flatBelowHz) { EXPECT_LT(std::fabs(b.gain.value()), 1.5f) << j; }
    }
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
        if (std::find(p.appliedBands.begin(), p.appliedBands.end(), b) == p.appliedBands.end()) {
            EXPECT_FALSE(f.plugin.bands[b].used.typedValue()) << b;
        }
    }
}

} // namespace

// The live analyzer reads noise louder than a plain average of the file (its
// window's noise bandwidth, the loudest hop of each frame); the file spectrum
// is raised by the factor for the analyzer's size. Over 32 Hz - 1 kHz, where
// a display column reads about one FFT bin or less of either spectrum, the
// same noise then matches itself; 10 s of noise average to about 0.1 dB (the
// spread from one noise to another).
TEST(EqMatchEndToEnd, TheSameNoiseReadsAlikeFromAFileAndLiveAtEveryResolution) {
    const E2eSignals& s = e2eSignals();
    for (int32_t resolution = 0; resolution < 4; ++resolution) {
        E2eRun f(resolution);
        AudioFileSpectrumSource file;
        file.setAnalyzerSize(1024 << resolution);
        ASSERT_EQ(file.loadFile(s.pinkWav, kE2eRate).code, 0);
        // The match's analyze mode over the input curve and the file.
        f.e().controller->eqMatchMode.assign(EQController::MatchAnalyze);
        f.plotter(1).visible.assign(true);
        f.plotter(2).visible.assign(true);
        f.plotter(2).presenter.source = &file;
        f.play(s.pink, s.pink);
        EXPECT_EQ(f.e().analyzer->plan.size, 1024 << resolution);
        // 15 frames a second for 10 s.
        EXPECT_GE(f.plotter(1).presenter.accumulatedFrames, 140) << resolution;
        EXPECT_NEAR(f.meanDifference(32.0f, 1000.0f), 0.0f, 0.3f) << resolution;
    }
}

// The side chain as the reference: the match finds the bell that lies between
// the two signals and nothing else of weight; Finish makes it one undo step.
TEST(EqMatchEndToEnd, SidechainReferenceGivesTheBellAndFinishIsOneUndoStep) {
    E2eMatch f;
    f.panel->selectReference(EQMatchPanel::ReferenceSideChain);
    const std::vector<float> before = f.parameterValues();
    const int32_t undoBefore = f.plugin.undoHistory->undoCount;
    const std::size_t pushesBefore = f.e().undoPushes.size();
    f.analyzeAndMatch(e2eSignals().belled);
    e2eExpectMatchedBell(f, 30000.0f);

    f.panel->buttonClicked(f.panel->finishButton);
    f.pumpHeartbeat();
    f.advance(100);
    EXPECT_FALSE(f.panel->isShown());
    EXPECT_EQ(f.e().controller->eqMatchMode.get(), EQController::MatchOff);
    EXPECT_TRUE(f.plugin.bands[0].used.typedValue());
    EXPECT_EQ(f.plugin.undoHistory->undoCount, undoBefore + 1);
    EXPECT_EQ(std::vector<int32_t>(f.e().undoPushes.begin() + std::ptrdiff_t(pushesBefore), f.e().undoPushes.end()),
              std::vector<int32_t>{-1});

    f.plugin.undoHistory->step(-1);
    f.pumpHeartbeat();
    const std::vector<float> after = f.parameterValues();
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b)
        for (AbstractPluginParameter* q : f.plugin.bands[b].parameters)
            EXPECT_EQ(after[std::size_t(q->index)], before[std::size_t(q->index)]) << b << q->name;
}

// The same signal as a file: the same bell. Above 5 kHz the live analyzer
// reads noise louder than the file's average by up to 2.5 dB more than below
// (its display columns keep the loudest of several FFT bins of each noisy
// frame), so bands up there are not held to 1.5 dB.
TEST(EqMatchEndToEnd, AudioFileReferencesGiveTheSameBell) {
    const E2eSignals& s = e2eSignals();
    for (const std::string& path : {s.wav, s.aiff, s.flac}) {
        SCOPED_TRACE(path);
        E2eMatch f;
        f.panel->loadReferenceFile(path);
        ASSERT_EQ(f.panel->referenceSource, EQMatchPanel::ReferenceAudioFile);
        f.analyzeAndMatch(s.pink);
        e2eExpectMatchedBell(f, 5000.0f);
    }
}

// Cancel, or a press beside the box, takes the matched bands back: no band
// is used and every parameter is as before, with no undo step.
TEST(EqMatchEndToEnd, CancelAndAClickBesideTheBoxLeaveEveryParameterAsBefore) {
    for (bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "beside" : "cancel");
        E2eMatch f;
        f.panel->selectReference(EQMatchPanel::ReferenceSideChain);
        const std::vector<float> before = f.parameterValues();
        const int32_t undoBefore = f.plugin.undoHistory->undoCount;
        f.analyzeAndMatch(e2eSignals().belled);
        ASSERT_TRUE(f.plugin.bands[0].used.typedValue());

        if (beside) {
            // The panel lies on the root over the whole display; the box is
            // below the anchor, far from the display's corner.
            ASSERT_EQ(f.panel->parent.get(), f.root);
            f.click(f.panel->bounds.value.topLeft() + gui::Point(10.0f, 10.0f));
        } else {
            f.panel->buttonClicked(f.panel->cancelButton);
        }
        f.pumpHeartbeat();
        f.advance(100);
        EXPECT_FALSE(f.panel->isShown());
        for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) EXPECT_FALSE(f.plugin.bands[b].used.typedValue()) << b;
        EXPECT_EQ(f.parameterValues(), before);
        EXPECT_EQ(f.plugin.undoHistory->undoCount, undoBefore);
    }
}
