// FLAC decoding for reference spectra. Opening walks every frame once (each
// Rice code is stepped over) to check the whole stream and to note where
// each frame and subframe starts, so reading decodes one frame at a time
// into buffers sized to the stream's largest block.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "interface/eq-match/audio_file_reader.h"

// MSB-first bits from a stream through a fixed 4096-byte buffer. Past the
// end of the data it gives zeros and notes the overrun.
class FlacBitReader {
public:
    explicit FlacBitReader(std::istream* input) : stream(input) {}

    // n <= 56.
    std::uint64_t readBits(int n) {
        if (n == 0) return 0;
        if (cacheBits < n) fillCache(n);
        const std::uint64_t value = cache >> (64 - n);
        cache <<= n;
        cacheBits -= n;
        return value;
    }
    std::int64_t readSigned(int n) {
        if (n == 0) return 0;
        const std::uint64_t sign = std::uint64_t(1) << (n - 1);
        return std::int64_t((readBits(n) ^ sign) - sign);
    }
    // The number of 0 bits before the next 1 (which is consumed); stops at
    // the end of the data.
    std::uint64_t readUnary();
    void skipBits(std::uint64_t n);
    void alignToByte() { skipBits(std::uint64_t(cacheBits & 7)); }
    // Bits from the start of the stream.
    std::uint64_t position() const { return std::uint64_t(fedBytes) * 8 - std::uint64_t(cacheBits); }
    void seek(std::uint64_t bitOffset);
    // Bits were asked for beyond the end of the data.
    bool overrun = false;

private:
    void fillCache(int needed);
    bool refill();

    std::istream* stream;
    unsigned char buffer[4096] = {};
    int valid = 0;
    int next = 0;
    // Stream offset of the byte after the last one moved into the cache.
    std::int64_t fedBytes = 0;
    std::uint64_t cache = 0;
    int cacheBits = 0;
};

class FLACFileReader : public AudioFileReader {
public:
    explicit FLACFileReader(const std::string& utf8Path);

    int rewind() override;
    void readFrames(float** channels, int count, int n) override;

    static constexpr int maxFlacChannels = 8;

    // Where a frame's subframes start and what the frame header said.
    struct FlacFrame {
        std::uint64_t subframeStart = 0;
        std::uint32_t subframeOffset[maxFlacChannels] = {};
        std::int32_t blockSize = 0;
        std::uint8_t bitsPerSample = 0;
        // 0 independent, 1 mid/side, 2 left/side, 3 right/side.
        std::uint8_t stereoMode = 0;
        std::uint8_t channels = 0;
        bool variableBlockSize = false;
    };

    const std::vector<FlacFrame>& frames() const { return frameList; }
    int maxBlockSize() const { return maxBlock; }

private:
    enum HeaderResult { FrameRead = 0, NoMoreFrames = 1 };
    void parse();
    bool readMetadataBlock();
    void readStreamInfo(std::uint32_t length);
    int readFrameHeader();
    // Steps over (out == null) or decodes one subframe into out; false with
    // the error recorded when the subframe is malformed.
    bool subframe(const FlacFrame& frame, int channel, std::int64_t* out);
    bool residual(int blockSize, int order, std::int64_t* out);
    void decodeChannel(int channel);
    void makeCurrent(std::size_t index);

    FlacBitReader bits;
    std::vector<FlacFrame> frameList;
    std::vector<std::int64_t> samples[maxFlacChannels];
    int decodedMask = 0;
    int wastedBits[maxFlacChannels] = {};
    std::size_t current = 0;
    int readPosition = 0;
    int maxBlock = 0;
    bool sawMetadata = false;
    bool sawStreamInfo = false;
};
