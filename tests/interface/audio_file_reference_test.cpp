// The reference spectrum of an audio file: block averaging, the formats
// giving one spectrum, errors, the measurement counter and the re-grid onto
// the consumer's sample rate.
#include <gtest/gtest.h>

#include "interface/eq-match/audio_file_reference.h"
#include "interface/reader_test_support.h"

using namespace audiowriters;
using namespace readertest;

namespace {

std::vector<float> spectrumOf(AudioFileSpectrumSource& source) {
    return std::vector<float>(source.data(), source.data() + source.size());
}

// A sine of `amplitude` at `hz` as 16-bit samples.
std::vector<std::int32_t> sine(int frames, double hz, double rate, double amplitude) {
    std::vector<std::int32_t> v;
    for (int i = 0; i < frames; ++i)
        v.push_back(std::int32_t(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * i / rate))));
    return v;
}

int peakBin(const std::vector<float>& s) { return int(std::max_element(s.begin(), s.begin() + 1025) - s.begin()); }

} // namespace

TEST(AudioFileSpectrum, OnePcmSignalGivesOneSpectrumInEveryFormat) {
    TempFolder folder;
    const auto pcm = fullRange(5000, 16, 3);
    std::vector<std::int64_t> wide(pcm.begin(), pcm.end());
    FlacFrameSpec a, b;
    a.channels = {std::vector<std::int64_t>(wide.begin(), wide.begin() + 4096)};
    b.channels = {std::vector<std::int64_t>(wide.begin() + 4096, wide.end())};
    b.number = 1;
    const std::string files[] = {
        folder.write("s.wav", wavFile(1, 1, 2, 44100, pcmBytes(pcm, 2, true))),
        folder.write("s.aiff", aiffFile(1, 5000, 16, 44100, pcmBytes(pcm, 2, false))),
        folder.write("s.flac", flacFile({16, 4096, 44100, 1, 16, 5000}, {flacFrame(a), flacFrame(b)}))};
    AudioFileSpectrumSource source;
    std::vector<std::vector<float>> spectra;
    for (const auto& path : files) {
        const ErrorResult r = source.loadFile(path, 44100);
        ASSERT_EQ(r.code, 0) << path << ": " << r.message;
        spectra.push_back(spectrumOf(source));
    }
    EXPECT_GT(*std::max_element(spectra[0].begin(), spectra[0].end()), 0.0f);
    EXPECT_EQ(spectra[0], spectra[1]);
    EXPECT_EQ(spectra[0], spectra[2]);
}

TEST(AudioFileSpectrum, BlocksAreAveragedWithEqualWeights) {
    TempFolder folder;
    AudioFileSpectrumSource source;
    auto load = [&](const std::vector<std::int32_t>& pcm) {
        const ErrorResult r =
            source.loadFile(folder.write("b.wav", wavFile(1, 1, 2, 48000, pcmBytes(pcm, 2, true))), 48000);
        EXPECT_EQ(r.code, 0) << r.message;
        return spectrumOf(source);
    };
    // A sine centred on bin 64 reads its amplitude there (the window's gain
    // is divided out) times the live analyzer's noise factor: one block of
    // 2048 frames has weight 1.
    const double hz = 64 * 48000.0 / 2048;
    const float live = AudioFileSpectrumSource::liveNoiseFactor(4096);
    EXPECT_EQ(source.analyzerSize(), 4096);
    const auto one = load(sine(2048, hz, 48000, 0.5));
    EXPECT_EQ(peakBin(one), 64);
    EXPECT_NEAR(one[64], 0.5f * live, 1e-4);
    // Another analyzer size rescales what is loaded, and later loads.
    source.setAnalyzerSize(1024);
    EXPECT_NEAR(source.data()[64], 0.5f * AudioFileSpectrumSource::liveNoiseFactor(1024), 1e-4);
    source.setAnalyzerSize(4096);
    // A silent second block halves it.
    auto padded = sine(2048, hz, 48000, 0.5);
    padded.resize(4096, 0);
    EXPECT_NEAR(load(padded)[64], 0.25f * live, 1e-4);
    // 3000 frames are two blocks, the second zero-padded from frame 952:
    // the same as the same frames followed by silence up to 4096.
    auto noise = fullRange(3000, 16, 9);
    const auto shortFile = load(noise);
    noise.resize(4096, 0);
    EXPECT_EQ(shortFile, load(noise));
    // 100 frames are one padded block.
    auto tiny = fullRange(100, 16, 10);
    const auto tinySpectrum = load(tiny);
    for (float v : tinySpectrum) ASSERT_TRUE(std::isfinite(v));
    tiny.resize(2048, 0);
    EXPECT_EQ(tinySpectrum, load(tiny));
}

TEST(AudioFileSpectrum, FailuresLeaveAZeroSpectrumAndSayWhy) {
    TempFolder folder;
    AudioFileSpectrumSource source;
    const std::string good =
        folder.write("good.wav", wavFile(1, 1, 2, 44100, pcmBytes(fullRange(3000, 16, 1), 2, true)));
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {folder.write("song.mp3", "ID3"), "Unsupported File Type"},
        {folder.write("empty.wav", wavFile(1, 1, 2, 44100, "")), "Audio file of length 0"},
        {folder.write("eight.wav", wavFile(1, 1, 1, 44100, std::string(100, '\x80'))), "Unsupported wave format."},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(source.loadFile(good, 44100).code, 0);
        const ErrorResult r = source.loadFile(c.path, 44100);
        EXPECT_EQ(r.code, -1) << c.path;
        EXPECT_EQ(r.message, c.message);
        const auto s = spectrumOf(source);
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](float v) { return v == 0.0f; })) << c.path;
    }
}

TEST(AudioFileSpectrum, MeasurementCountStartsAt300AfterEveryLoad) {
    TempFolder folder;
    AudioFileSpectrumSource source;
    const std::string path = folder.write("c.wav", wavFile(1, 1, 2, 44100, pcmBytes({1, 2, 3}, 2, true)));
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(source.loadFile(path, 44100).code, 0);
        EXPECT_EQ(source.nextMeasurementCount(), 300);
        EXPECT_EQ(source.nextMeasurementCount(), 301);
        EXPECT_EQ(source.counter(), 302);
    }
}

TEST(AudioFileSpectrum, FilesAtOtherRatesKeepTheirFrequencies) {
    TempFolder folder;
    AudioFileSpectrumSource source;
    // 1 kHz lies at bin 42.67 of a 2048-point transform at 48 kHz; read at
    // their own bins, the 96 kHz file would peak at bin 21, the 44.1 kHz
    // file at 46. A 96 kHz file's bins are two consumer bins apart, so its
    // peak may lie up to one bin from 42.67.
    for (double rate : {96000.0, 44100.0, 48000.0}) {
        const std::string path = folder.write(
            "t.wav", wavFile(1, 1, 2, std::uint32_t(rate), pcmBytes(sine(8192, 1000, rate, 0.5), 2, true)));
        ASSERT_EQ(source.loadFile(path, 48000).code, 0);
        EXPECT_NEAR(peakBin(spectrumOf(source)), 42.67, 1.0) << rate;
    }
    // Nothing above the file's Nyquist frequency: 4 kHz is bin 170.67.
    const std::string low = folder.write("low.wav", wavFile(1, 1, 2, 8000, pcmBytes(fullRange(4096, 16, 2), 2, true)));
    ASSERT_EQ(source.loadFile(low, 48000).code, 0);
    const auto s = spectrumOf(source);
    EXPECT_GT(s[170], 0.0f);
    for (int k = 171; k < 2048; ++k) ASSERT_EQ(s[k], 0.0f) << k;
    // At the file's own rate the bins are the plain average: a consumer
    // rate twice the file's reads file bin 2k at bin k.
    ASSERT_EQ(source.loadFile(low, 8000).code, 0);
    const auto own = spectrumOf(source);
    ASSERT_EQ(source.loadFile(low, 16000).code, 0);
    const auto doubled = spectrumOf(source);
    for (int k = 0; k <= 512; ++k) ASSERT_EQ(doubled[k], own[2 * k]) << k;
}
