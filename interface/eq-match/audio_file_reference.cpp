/*
 * Averages the magnitude spectra of consecutive file blocks into one curve and serves it at the
 * level of a live analyzer. loadFile fills average, regrid moves it onto the consumer's bins, and
 * setAnalyzerSize derives spectrum from it, so the unscaled mean survives a later change of
 * analyzer size. The work buffer is shared: it holds input samples, then magnitudes, then the copy
 * that regrid reads.
 */
#include "interface/eq-match/audio_file_reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "dsp/vector_kernels.h"
#include "interface/eq-match/audio_file_reader.h"

namespace {
constexpr int kBins = AudioFileSpectrumSource::frameLength / 2 + 1;
// dB by which the live analyzer reads pink noise above a file's average, for
// analyzer sizes 1024, 2048, 4096 and 8192 (10 s of noise, over 32 Hz-1 kHz;
// about 0.1 dB apart from one noise to the next).
constexpr float kLiveNoiseDb[4] = {11.4f, 6.7f, 1.9f, -2.9f};
} // namespace

AudioFileSpectrumSource::AudioFileSpectrumSource()
    : fftPlan(frameLength), fftBuffer(fftPlan), spectrum(frameLength), average(frameLength), work(frameLength) {
    fftPlan.setSize(frameLength);
}

int32_t AudioFileSpectrumSource::nextMeasurementCount() {
    measurementCount = std::max(measurementCount + 1, 300);
    return measurementCount;
}

float AudioFileSpectrumSource::liveNoiseFactor(int32_t fftSize) {
    // Picks the first listed size not below fftSize: 3000 stops at index 2 (4096), 1.9 dB or a
    // factor of about 1.24. Larger sizes than 8192 use the last entry.
    int index = 0;
    while (index < 3 && (1024 << index) < fftSize) ++index;
    return std::pow(10.0f, kLiveNoiseDb[index] / 20.0f);
}

void AudioFileSpectrumSource::setAnalyzerSize(int32_t fftSize) {
    analyzerFftSize = fftSize;
    const float factor = liveNoiseFactor(fftSize);
    // Scaling starts from average, so repeated calls do not compound the factor.
    for (int i = 0; i < frameLength; ++i) spectrum.data[i] = factor * average.data[i];
}

ErrorResult AudioFileSpectrumSource::loadFile(const std::string& utf8Path, double consumerSampleRate) {
    // Cleared before anything can fail, so the early returns leave zeros behind.
    measurementCount = 0;
    std::fill(spectrum.data, spectrum.data + frameLength, 0.0f);
    std::fill(average.data, average.data + frameLength, 0.0f);
    ErrorResult result;
    std::unique_ptr<AudioFileReader> reader(createAudioFileReader(utf8Path));
    if (!reader) {
        result.setError(ErrorReporter::Failed, "Unsupported File Type");
        return result;
    }
    if (reader->error.code != ErrorReporter::NoError) return reader->error;
    if (reader->frameCount == 0) {
        result.setError(ErrorReporter::Failed, "Audio file of length 0");
        return result;
    }
    // Rounds up, in 64 bits so the sum cannot overflow: 2049 frames make 2 blocks.
    const int blocks = int((std::int64_t(reader->frameCount) + frameLength - 1) / frameLength);
    const float weight = 1.0f / float(blocks);
    reader->rewind();
    float* channel = work.data;
    for (int b = 0; b < blocks; ++b) {
        // The reader completes the last block with zeros.
        reader->readFrames(&channel, 1, frameLength);
        fftBuffer.loadInput(0, work.data, frameLength);
        fftBuffer.advance(fftPlan.totalWork);
        // The accumulation below spans frameLength values, so samples left beyond the kBins
        // magnitudes would leak into the average.
        std::fill(work.data, work.data + frameLength, 0.0f);
        fftBuffer.magnitudes(work.data, kBins);
        multiplyAdd(weight, work.data, average.data, average.data, frameLength);
    }
    regrid(reader->sampleRate, consumerSampleRate);
    setAnalyzerSize(analyzerFftSize);
    return result;
}

void AudioFileSpectrumSource::regrid(double fileSampleRate, double consumerSampleRate) {
    // The negated comparisons also turn away NaN rates.
    if (!(fileSampleRate > 0) || !(consumerSampleRate > 0) || fileSampleRate == consumerSampleRate) return;
    // Consumer bin k lies at file bin k * ratio; linear between file bins.
    const double ratio = consumerSampleRate / fileSampleRate;
    std::copy(average.data, average.data + frameLength, work.data);
    std::fill(average.data, average.data + frameLength, 0.0f);
    for (int k = 0; k < kBins; ++k) {
        // From a 44100 Hz file to 48000 Hz, bin 100 reads position 108.84: 0.16 of bin 108 plus
        // 0.84 of bin 109.
        const double x = k * ratio;
        if (x > kBins - 1) break;
        const int i = int(x);
        const double t = x - i;
        const double next = i + 1 < kBins ? work.data[i + 1] : 0.0;
        average.data[k] = float(work.data[i] + t * (next - work.data[i]));
    }
}
