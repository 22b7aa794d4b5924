// Readers that turn an audio file into blocks of float samples: RIFF WAVE,
// AIFF and AIFF-C, and FLAC with a decoder of its own. They accept only
// what a reference spectrum needs (16- or 24-bit integer PCM, 32-bit float,
// FLAC of any bit depth), never throw, and keep the first error of opening
// and parsing in `error`; a reader with an error yields only zeros.
// Files are streamed: nothing holds the whole file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "base/binary_stream.h"

class AudioFileReader {
public:
    explicit AudioFileReader(const std::string& utf8Path);
    virtual ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Back to the first frame; returns the frame count.
    virtual int rewind();
    // The next n frames of the first `count` channels as floats in -1 ... 1;
    // frames past the end of the data, and channels the file lacks, are 0.
    virtual void readFrames(float** channels, int count, int n);

    static constexpr int maxChannels = 16;

    int frameCount = 0;
    bool littleEndian = true;
    int bytesPerSample = 0;
    int bitsPerSample = 0;
    int channelCount = 0;
    int speakers[maxChannels] = {};
    ErrorResult error;
    bool positioned = false;
    int framesRemaining = 0;
    bool isFloat = false;
    float sampleRate = 0.0f;
    std::iostream* stream = nullptr;
    std::int64_t dataStart = 0;
    // Bytes in the file, measured at construction.
    std::int64_t fileSize = 0;

protected:
    void assignChannelLayout();
    void fail(const char* message) { error.setError(ErrorReporter::Failed, message); }
    bool failed() const { return error.code != ErrorReporter::NoError; }
    // Frames whose bytes lie in [dataStart, dataEnd) and in the file.
    int framesPresent(std::int64_t declaredFrames, std::int64_t dataEnd) const;
    static void zeroFrames(float** channels, int count, int from, int to);

private:
    void convert(const unsigned char* frame, float** channels, int count, int index) const;
};

class WaveFileReader : public AudioFileReader {
public:
    using AudioFileReader::AudioFileReader;
    void parse();

private:
    bool findChunk(const char* id);
    std::uint32_t chunkSize = 0;
};

class AIFFFileReader : public AudioFileReader {
public:
    AIFFFileReader(const std::string& utf8Path);
    void parse();

private:
    bool readCommChunk(bool compressed);
};

// 80-bit IEEE extended (big-endian bytes) to double; the power of two is
// computed in single precision.
double extendedToDouble(const unsigned char bytes[10]);

// The reader for the path's extension (letter case ignored), already
// parsed; null for an unknown extension. The caller owns the reader and
// checks its error before reading.
AudioFileReader* createAudioFileReader(const std::string& utf8Path);
