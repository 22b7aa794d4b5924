/*
 * Reads sample frames out of WAV and AIFF files and picks the reader for a path. Construction
 * opens the stream and measures the file; parse then walks the chunks, fills in the format fields,
 * dataStart and frameCount, and ends with rewind. After that readFrames seeks to the data on its
 * first call and converts one small block at a time. Failures are recorded in the error field, and
 * readFrames answers a failed reader with zeros, so parsing has to be finished before reading
 * starts.
 */
#include "interface/eq-match/audio_file_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>

#include "base/files.h"
#include "base/strings.h"
#include "interface/eq-match/flac_file_reader.h"

namespace {

bool readExactly(std::istream& in, void* bytes, std::streamsize n) {
    // A short read also sets the stream's fail state, which ends the chunk loops below and has to
    // be cleared before the next seek.
    in.read(static_cast<char*>(bytes), n);
    return in.gcount() == n;
}

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
std::int16_t be16(const unsigned char* p) { return std::int16_t(std::uint16_t(p[0] << 8 | p[1])); }

// Skips a chunk body and its pad byte when the size is odd.
void skipBody(std::istream& in, std::int64_t size) { in.seekg(size + (size & 1), std::ios::cur); }

// Frames converted per stream read: a fixed buffer, never the whole file.
constexpr int kFramesPerRead = 256;

} // namespace

AudioFileReader::AudioFileReader(const std::string& utf8Path)
    : stream(openFileStream(utf8Path, std::ios::in | std::ios::binary)) {
    if (stream->good()) {
        stream->seekg(0, std::ios::end);
        const std::streamoff end = stream->tellg();
        // tellg gives -1 on failure, which becomes size 0. A file that did not open keeps size 0
        // too, and framesPresent then finds no frames in it.
        fileSize = end > 0 ? std::int64_t(end) : 0;
        stream->seekg(0, std::ios::beg);
    }
}

AudioFileReader::~AudioFileReader() { deleteStream(stream); }

// Only resets the bookkeeping; the seek itself waits for the next readFrames. It copies
// frameCount, so parse calls it after the count is final.
int AudioFileReader::rewind() {
    framesRemaining = frameCount;
    positioned = false;
    return frameCount;
}

// Needs dataStart, bytesPerSample and channelCount to be set. For 16-bit stereo a frame is 4
// bytes: with data declared from 44 to 444 in a file of only 244 bytes, 200 bytes remain, so 50
// frames are reported instead of 100. Data that starts beyond the end gives 0.
int AudioFileReader::framesPresent(std::int64_t declaredFrames, std::int64_t dataEnd) const {
    const std::int64_t frameBytes = std::int64_t(bytesPerSample) * channelCount;
    if (frameBytes <= 0) return 0;
    const std::int64_t bytes = std::min(dataEnd, fileSize) - dataStart;
    const std::int64_t frames = std::min(declaredFrames, bytes > 0 ? bytes / frameBytes : 0);
    return int(std::clamp<std::int64_t>(frames, 0, 0x7FFFFFFF));
}

void AudioFileReader::zeroFrames(float** channels, int count, int from, int to) {
    if (to <= from) return;
    for (int j = 0; j < count; ++j) std::fill(channels[j] + from, channels[j] + to, 0.0f);
}

void AudioFileReader::convert(const unsigned char* frame, float** channels, int count, int index) const {
    const int b = bytesPerSample;
    const int present = std::min(count, channelCount);
    for (int j = 0; j < present; ++j) {
        unsigned char bytes[4];
        const unsigned char* p = frame + j * b;
        // Both byte orders end up least significant byte first, so the code below handles a single
        // layout.
        for (int k = 0; k < b; ++k) bytes[k] = littleEndian ? p[k] : p[b - 1 - k];
        float value;
        if (isFloat) {
            std::memcpy(&value, bytes, 4);
        } else {
            // Integer samples are 2 or 3 bytes long here, as both parse methods accept 32 bits
            // only as float. The 16-bit value 0xC000 is first 49152, becomes -16384 after the sign
            // extension, and divided by 32768 gives -0.5.
            std::int32_t v = 0;
            for (int k = b - 1; k >= 0; --k) v = v << 8 | bytes[k];
            // Sign-extend from the top bit of the sample.
            const int shift = 32 - 8 * b;
            v = std::int32_t(std::uint32_t(v) << shift) >> shift;
            value = float(v) / float(1 << (8 * b - 1));
        }
        channels[j][index] = value;
    }
    for (int j = present; j < count; ++j) channels[j][index] = 0.0f;
}

void AudioFileReader::readFrames(float** channels, int count, int n) {
    if (n <= 0 || count <= 0) return;
    int m = std::min(framesRemaining, n);
    // Besides silencing a failed reader, these limits keep a block within the stack buffer, which
    // is sized for 256 frames of 16 channels with 4 bytes each.
    if (failed() || bytesPerSample < 1 || bytesPerSample > 4 || channelCount < 1 || channelCount > maxChannels) m = 0;
    if (m > 0 && !positioned) {
        // Parsing may have run into the end of the file, and seekg does nothing while the fail bit
        // is set.
        stream->clear();
        stream->seekg(dataStart);
        positioned = true;
    }
    const int frameBytes = bytesPerSample * channelCount;
    unsigned char buffer[kFramesPerRead * maxChannels * 4];
    int done = 0;
    while (done < m) {
        const int want = std::min(m - done, kFramesPerRead);
        stream->read(reinterpret_cast<char*>(buffer), std::streamsize(want) * frameBytes);
        // A file that shrank since parsing: the frames that did arrive, then zeros.
        const int got = int(stream->gcount() / frameBytes);
        for (int i = 0; i < got; ++i) convert(buffer + i * frameBytes, channels, count, done + i);
        done += got;
        if (got < want) break;
    }
    // Counts the frames asked for, not those that arrived, so the position advances as planned
    // even when the file turns out short.
    framesRemaining -= m;
    // Starting at done covers both the frames past the end of the data and those a short read
    // failed to deliver.
    zeroFrames(channels, count, done, n);
}

// The row is chosen by channel count and the column by channel. Files with 7 to 16 channels pass
// the parser's channel limit but get an error here, so they read as zeros.
void AudioFileReader::assignChannelLayout() {
    static const int kLayouts[6][6] = {{0x100},
                                       {0x21E, 0x41E},
                                       {0x21E, 0x41E, 0},
                                       {0x21E, 0x41E, 0x26E, 0x46E},
                                       {0x21E, 0x41E, 0x900, 0x26E, 0x46E},
                                       {0x21E, 0x41E, 0x900, 0x1100, 0x26E, 0x46E}};
    std::fill(std::begin(speakers), std::end(speakers), 0);
    if (channelCount > 6) {
        fail("Unsupported channel layout");
        return;
    }
    if (channelCount < 1) return;
    for (int j = 0; j < channelCount; ++j) speakers[j] = kLayouts[channelCount - 1][j];
}

// ---- WAV

bool WaveFileReader::findChunk(const char* id) {
    // Searches forward only, from the current position. On a match the stream stands at the
    // chunk's body and chunkSize holds its length. Since skipped chunks are not revisited, the
    // format chunk has to come before the data chunk.
    while (stream->good()) {
        unsigned char header[8];
        if (!readExactly(*stream, header, 8)) return false;
        chunkSize = le32(header + 4);
        if (std::memcmp(header, id, 4) == 0) return true;
        skipBody(*stream, chunkSize);
    }
    return false;
}

void WaveFileReader::parse() {
    constexpr const char* kUnsupported = "Unsupported wave format.";
    unsigned char riff[8], wave[4];
    if (!readExactly(*stream, riff, 8) || std::memcmp(riff, "RIFF", 4) != 0 || !readExactly(*stream, wave, 4) ||
        std::memcmp(wave, "WAVE", 4) != 0) {
        error.setError(ErrorReporter::Failed, "");
        return;
    }
    unsigned char fmt[40];
    // Fourteen bytes reach just past the block align field. The bits per sample field behind it is
    // not used; the sample size is worked out from the block align instead.
    if (!findChunk("fmt ") || chunkSize < 14 || !readExactly(*stream, fmt, 14)) {
        fail(kUnsupported);
        return;
    }
    // Kept because the search for the data chunk overwrites chunkSize.
    const std::uint32_t fmtSize = chunkSize;
    const int tag = le16(fmt);
    const int channels = le16(fmt + 2);
    const std::uint32_t rate = le32(fmt + 4);
    const int blockAlign = le16(fmt + 12);
    if (tag != 1 && tag != 3 && tag != 0xFFFE) {
        fail(kUnsupported);
        return;
    }
    std::uint32_t consumed = 14;
    int effectiveTag = tag;
    if (tag == 0xFFFE) {
        if (fmtSize < 40 || !readExactly(*stream, fmt + 14, 26)) {
            fail(kUnsupported);
            return;
        }
        // For this tag the real format is the sub-format at offset 24, which is why all 40 bytes
        // are required.
        effectiveTag = le16(fmt + 24);
        consumed = 40;
        // Only the PCM and IEEE float sub-formats carry samples we can read.
        if (effectiveTag != 1 && effectiveTag != 3) {
            fail(kUnsupported);
            return;
        }
    }
    // No channels, or a frame that is not whole samples, cannot be read.
    if (channels < 1 || blockAlign % channels != 0) {
        fail(kUnsupported);
        return;
    }
    isFloat = effectiveTag != 1;
    // A block align of 6 with 2 channels gives 3 bytes, so 24 bits. Samples of 24 bits stored in 4
    // bytes come out as 32 and are refused as integers.
    bytesPerSample = blockAlign / channels;
    bitsPerSample = 8 * bytesPerSample;
    // This also refuses a block align of 0, which would otherwise be the divisor in the frame
    // count below.
    if (isFloat ? bitsPerSample != 32 : bitsPerSample != 16 && bitsPerSample != 24) {
        fail(kUnsupported);
        return;
    }
    if (channels > maxChannels) {
        fail("Wave file contains too many audio channels.");
        return;
    }
    channelCount = channels;
    sampleRate = float(rate);
    // Skips what is left of the format chunk. The consumed count is even, so the remainder is odd
    // exactly when the chunk size is, and the pad byte is still handled correctly.
    skipBody(*stream, std::int64_t(fmtSize) - consumed);
    if (!findChunk("data")) {
        fail("Wave file doesn't contain a data chunk");
        return;
    }
    dataStart = stream->tellg();
    // The declared size is only an upper limit; a cut-off file yields the whole frames it really
    // holds.
    frameCount = framesPresent(chunkSize / std::uint32_t(blockAlign), dataStart + chunkSize);
    skipBody(*stream, chunkSize);
    rewind();
    assignChannelLayout();
}

// ---- AIFF

AIFFFileReader::AIFFFileReader(const std::string& utf8Path) : AudioFileReader(utf8Path) { littleEndian = false; }

// The first two bytes hold the sign and a 15-bit exponent, the other eight a mantissa whose top
// bit is the integer part. For 44100 the exponent word is 0x400E, so the power is 16398 - 16383 =
// 15; the mantissa starts with 0xAC44 and is worth 44100 / 32768, and multiplying by 32768 gives
// 44100.
double extendedToDouble(const unsigned char bytes[10]) {
    const int exponentWord = bytes[0] << 8 | bytes[1];
    const bool negative = exponentWord & 0x8000;
    const int e = exponentWord & 0x7FFF;
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | bytes[2 + i];
    double value;
    if (e == 0x7FFF) {
        value = mantissa == 0 ? HUGE_VAL : std::nan("");
    } else {
        const double integerBit = double(mantissa >> 63);
        const double fraction = double(mantissa & 0x7FFFFFFFFFFFFFFFull) * std::ldexp(1.0, -63);
        value = (integerBit + fraction) * double(std::ldexp(1.0f, e - 16383));
    }
    return negative ? -value : value;
}

bool AIFFFileReader::readCommChunk(bool compressed) {
    unsigned char comm[18];
    if (!readExactly(*stream, comm, 18)) {
        fail("COMM chunk Invalid.");
        return false;
    }
    const int channels = be16(comm);
    const std::uint32_t frames = be32(comm + 2);
    const int bits = be16(comm + 6);
    sampleRate = float(extendedToDouble(comm + 8));
    isFloat = false;
    if (compressed) {
        char type[4];
        unsigned char count = 0;
        char name[256];
        // The count is a single byte, so at most 255 characters are read and the name buffer is
        // large enough.
        if (!readExactly(*stream, type, 4) || !readExactly(*stream, &count, 1) || !readExactly(*stream, name, count)) {
            fail("COMM chunk Invalid.");
            return false;
        }
        // Count byte and text together have an even length.
        if (count % 2 == 0) stream->ignore(1);
        // In AIFF-C only 32-bit float gets past this point. The message shows the chunk's readable
        // name, or the four-character type when that name is empty.
        if (std::memcmp(type, "FL32", 4) != 0) {
            const std::string shown = count ? std::string(name, count) : std::string(type, 4);
            const std::string message = "Unsupported compression type/format in COMM chunk: " + shown + ".";
            fail(message.c_str());
            return false;
        }
        isFloat = true;
    }
    bytesPerSample = bits / 8;
    bitsPerSample = bits;
    // Checks the declared bits rather than bytesPerSample, so 20-bit audio is refused instead of
    // being read as 2-byte samples.
    const bool supported = isFloat ? bits == 32 : bits == 16 || bits == 24;
    // The frame buffer holds at most 16 channels, and a frame needs one.
    if (!supported || channels < 1 || channels > maxChannels) {
        fail("Unsupported format.");
        return false;
    }
    channelCount = channels;
    // Provisional: parse cuts this down once it knows where the sound data lies.
    frameCount = int(std::min<std::uint32_t>(frames, 0x7FFFFFFF));
    return true;
}

void AIFFFileReader::parse() {
    if (!stream->good()) {
        fail("Couldn't open file.");
        return;
    }
    unsigned char form[8], type[4];
    if (!readExactly(*stream, form, 8) || std::memcmp(form, "FORM", 4) != 0) {
        fail("File header malformed.");
        return;
    }
    const bool typeRead = readExactly(*stream, type, 4);
    const bool compressed = typeRead && std::memcmp(type, "AIFC", 4) == 0;
    if (!typeRead || (!compressed && std::memcmp(type, "AIFF", 4) != 0)) {
        error.setError(ErrorReporter::Failed, "");
        return;
    }
    bool sawComm = false, sawSound = false;
    std::int64_t soundEnd = 0;
    while (stream->good()) {
        unsigned char header[8];
        // Running out of headers is the normal end of the walk; whether both needed chunks were
        // seen is checked afterwards.
        if (!readExactly(*stream, header, 8)) break;
        const std::uint32_t size = be32(header + 4);
        if (size == 0) break;
        const std::int64_t bodyStart = stream->tellg();
        if (std::memcmp(header, "COMM", 4) == 0) {
            if (!compressed && size != 18) {
                fail("COMM chunk Invalid.");
                return;
            }
            if (!readCommChunk(compressed)) return;
            sawComm = true;
            // AIFF-C COMM chunks may carry more than we read.
            stream->seekg(bodyStart + size + (size & 1));
        } else if (std::memcmp(header, "SSND", 4) == 0) {
            // The walk goes on, but the recorded error already makes readFrames deliver zeros.
            if (!sawComm) fail("Found SSND chunk before COMM chunk.");
            unsigned char offsets[8];
            if (!readExactly(*stream, offsets, 8)) break;
            // The body opens with two 4-byte fields, of which the first is the offset to the first
            // sample. With the body at 54 and an offset of 0, the samples start at 62, while the
            // chunk's end is still counted from 54.
            dataStart = bodyStart + 8 + be32(offsets);
            soundEnd = bodyStart + size;
            sawSound = true;
            skipBody(*stream, std::int64_t(size) - 8);
        } else {
            skipBody(*stream, size);
        }
    }
    if (!sawComm) {
        fail("Unable to find COMM Chunk.");
    } else if (!sawSound) {
        fail("Unable to find SSND Chunk.");
    } else {
        // Only the frames whose bytes the chunk and the file hold.
        frameCount = framesPresent(frameCount, soundEnd);
        // Has to follow the trimming above, or framesRemaining would keep the declared count.
        rewind();
        stream->clear();
    }
}

// ---- factory

AudioFileReader* createAudioFileReader(const std::string& utf8Path) {
    const std::string extension = fileExtension(utf8Path);
    if (compareNoCase(extension, ".wav") == 0) {
        auto* reader = new WaveFileReader(utf8Path);
        reader->parse();
        return reader;
    }
    // Both extensions lead to the same reader, because parse tells AIFF from AIFF-C by the form
    // type inside the file.
    if (compareNoCase(extension, ".aif") == 0 || compareNoCase(extension, ".aiff") == 0) {
        auto* reader = new AIFFFileReader(utf8Path);
        reader->parse();
        return reader;
    }
    if (compareNoCase(extension, ".flac") == 0) return new FLACFileReader(utf8Path);
    return nullptr;
}
