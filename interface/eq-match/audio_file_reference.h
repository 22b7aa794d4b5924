// A reference spectrum computed once from an audio file: the mean magnitude
// spectrum of its first channel over 2048-frame Hann-windowed blocks, laid
// on the 2048-point bins of the consumer's sample rate. Nothing changes it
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

private:
    void regrid(double fileSampleRate, double consumerSampleRate);

    FFT<float> fftPlan;
    FFT<float>::Buffer fftBuffer;
    AlignedBuffer<float> spectrum;
    AlignedBuffer<float> work;
    int32_t measurementCount = 0;
};
