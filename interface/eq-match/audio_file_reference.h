// A reference spectrum computed once from an audio file: the mean magnitude
// spectrum of its first channel over 2048-frame Hann-windowed blocks, laid
// on the 2048-point bins of the consumer's sample rate and raised to the
// level at which the live analyzer shows the same noise. Nothing changes it
// after a load, so locking is not needed.
#pragma once

#include <cstdint>
#include <string>

#include "base/aligned_buffer.h"
#include "base/binary_stream.h"
#include "dsp/fourier/analyzer.h"
#include "dsp/fourier/fft.h"

class AudioFileSpectrumSource : public SpectrumSource {
public:
    static constexpr int frameLength = 2048;

    AudioFileSpectrumSource();

    void lock() override {}
    void unlock() override {}
    const float* data() override { return spectrum.data; }
    int32_t size() override { return frameLength; }
    int32_t counter() override { return nextMeasurementCount(); }

    // Replaces the spectrum by the file's average; on failure the spectrum
    // is all zeros and the error says why. A file at another rate than
    // `consumerSampleRate` is re-gridded onto that rate's bins (zero above
    // the file's Nyquist frequency), so a tone keeps its frequency.
    ErrorResult loadFile(const std::string& utf8Path, double consumerSampleRate);
    // One more than the last answer, at least 300: a file spectrum counts as
    // fully averaged from the start.
    int32_t nextMeasurementCount();

    // The live analyzer shows noise louder than this plain average: its
    // window passes more noise into a bin the smaller its size, and each of
    // its frames keeps the loudest of the hops analysed since the editor's
    // last frame. The factor (measured on pink noise in the editor at its
    // 15 frames per second) by which a file spectrum is raised for an
    // analyzer of `fftSize` points, so that the same noise matches itself.
    static float liveNoiseFactor(int32_t fftSize);
    // The size of the analyzer that measures the input (4096, the default
    // Analyzer Resolution, until told); rescales a loaded spectrum.
    void setAnalyzerSize(int32_t fftSize);
    int32_t analyzerSize() const { return analyzerFftSize; }

private:
    void regrid(double fileSampleRate, double consumerSampleRate);

    FFT<float> fftPlan;
    FFT<float>::Buffer fftBuffer;
    AlignedBuffer<float> spectrum;
    AlignedBuffer<float> average; // the file's mean magnitudes, before the factor
    AlignedBuffer<float> work;
    int32_t measurementCount = 0;
    int32_t analyzerFftSize = 4096;
};
