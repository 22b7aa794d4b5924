/*
 * Indexes a FLAC stream when it is opened and decodes it on demand. parse reads the metadata, then
 * walks through the frames with subframe in its mode without output, noting where each channel's
 * data begins. readFrames later goes through frameList, and decodeChannel seeks to those positions
 * to fill samples. The members current, readPosition and decodedMask describe the frame being
 * played and change together in makeCurrent. Running out of data does not stop the bit reader: it
 * delivers zeros and sets overrun, which the parsing code checks at the end of each unit.
 */
#include "interface/eq-match/flac_file_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <istream>

namespace {

constexpr const char* kEndsInsideFrame = "File ends inside an audio frame.";

using U64 = std::uint64_t;

// Sample arithmetic wraps instead of overflowing: a valid stream never gets
// near the int64 range, a corrupt one must not reach undefined behaviour.
inline std::int64_t wrapAdd(std::int64_t a, U64 b) { return std::int64_t(U64(a) + b); }

} // namespace

// ---- bit reader

bool FlacBitReader::refill() {
    stream->read(reinterpret_cast<char*>(buffer), sizeof(buffer));
    // A read that meets the end of the file still delivers the bytes before it, so the count
    // decides, not the stream state.
    valid = int(stream->gcount());
    next = 0;
    return valid > 0;
}

void FlacBitReader::fillCache(int needed) {
    // The valid bits sit at the top of the cache with zeros below, and a byte is added while eight
    // places are free. With 20 valid bits the next byte is shifted left by 36, directly under
    // them.
    while (cacheBits <= 56) {
        if (next == valid && !refill()) break;
        cache |= U64(buffer[next++]) << (56 - cacheBits);
        cacheBits += 8;
        ++fedBytes;
    }
    if (cacheBits < needed) {
        // The missing bits read as zeros.
        overrun = true;
        // Claims the missing bits as present, so that taking them does not drive cacheBits below
        // zero.
        cacheBits = needed;
    }
}

// Counts the zeros before the next 1 and consumes that 1 as well: the bits 0001 give 3.
std::uint64_t FlacBitReader::readUnary() {
    U64 count = 0;
    for (;;) {
        if (cache != 0) {
            // Bits beyond cacheBits are zero, so the first 1 is a valid bit.
            const int zeros = std::countl_zero(cache);
            // With 63 zeros the shift would be 64, which is undefined for a 64-bit value.
            cache = zeros == 63 ? 0 : cache << (zeros + 1);
            cacheBits -= zeros + 1;
            return count + U64(zeros);
        }
        // The cached bits are all zeros: count them, then go on with fresh ones.
        count += U64(cacheBits);
        cacheBits = 0;
        fillCache(0);
        if (cacheBits == 0) {
            overrun = true;
            return count;
        }
    }
}

// Stays within the cache if it can, then within the byte buffer, and seeks in the stream only for
// longer distances, so that big metadata blocks are not read through.
void FlacBitReader::skipBits(std::uint64_t n) {
    if (n < U64(cacheBits)) {
        cache <<= n;
        cacheBits -= int(n);
        return;
    }
    // Taken before the cache is dropped, while position still accounts for the bits in it.
    const U64 target = position() + n;
    n -= U64(cacheBits);
    cache = 0;
    cacheBits = 0;
    // The cache is filled by whole bytes, so once it is empty the reader stands on a byte
    // boundary. Skipping 100 bits with 20 cached leaves 80, or 10 bytes and no odd bits.
    const U64 bytes = n / 8;
    if (bytes <= U64(valid - next)) {
        next += int(bytes);
        fedBytes += std::int64_t(bytes);
        readBits(int(n % 8));
    } else {
        seek(target);
    }
}

void FlacBitReader::seek(std::uint64_t bitOffset) {
    // Reading up to the end leaves the stream in a failed state, in which seekg would do nothing.
    stream->clear();
    stream->seekg(std::streamoff(bitOffset / 8));
    valid = next = 0;
    fedBytes = std::int64_t(bitOffset / 8);
    cache = 0;
    cacheBits = 0;
    // Drops the bits of the first byte that lie before the target.
    readBits(int(bitOffset % 8));
}

// ---- reader

FLACFileReader::FLACFileReader(const std::string& utf8Path) : AudioFileReader(utf8Path), bits(stream) {
    littleEndian = false;
    parse();
}

// The order matters: the frames can be checked only against the limits that StreamInfo gives, and
// the sample total only once every frame has been walked.
void FLACFileReader::parse() {
    if (bits.readBits(32) != 0x664C6143) { // "fLaC"
        fail("File didn't start with Stream Marker");
        return;
    }
    while (readMetadataBlock()) {}
    if (failed()) return;
    if (!sawStreamInfo) {
        fail("File doesn't contain a StreamInfo block");
        return;
    }
    for (;;) {
        const int result = readFrameHeader();
        if (result == FrameRead) continue;
        if (result == NoMoreFrames) break;
        // readFrameHeader has already recorded the error.
        return;
    }
    std::int64_t total = 0;
    for (const FlacFrame& frame : frameList) total += frame.blockSize;
    if (total > 0x7FFFFFFF) {
        fail("File holds more samples than can be read.");
        return;
    }
    // In StreamInfo a total of 0 means unknown, so the sum over the frames takes its place.
    if (frameCount == 0) frameCount = int(total);
    if (total != frameCount) {
        fail(
            "File contains a corrupt StreamInfo block. The number of reported samples is not the same as the "
            "*actual* number of samples.");
        return;
    }
    rewind();
}

bool FLACFileReader::readMetadataBlock() {
    const bool last = bits.readBits(1) != 0;
    const int type = int(bits.readBits(7));
    const std::uint32_t length = std::uint32_t(bits.readBits(24));
    if (type == 0)
        readStreamInfo(length);
    else
        bits.skipBits(U64(length) * 8);
    // Set after the block is handled, so readStreamInfo still sees whether anything came before
    // it. A second StreamInfo block is turned away by the same test.
    sawMetadata = true;
    // A skip may have sought past the end without reading there.
    if (bits.overrun || bits.position() > std::uint64_t(fileSize) * 8) fail("File ends inside its metadata.");
    return !last && !failed();
}

void FLACFileReader::readStreamInfo(std::uint32_t length) {
    if (sawMetadata) {
        fail("StreamInfo block is not the first metadata block");
        return;
    }
    if (length < 34) {
        fail("StreamInfo block is too short.");
        return;
    }
    bits.readBits(16);
    // The smallest block size before this is passed over; the largest one sets the size of the
    // sample buffers.
    maxBlock = int(bits.readBits(16));
    if (maxBlock < 16) {
        fail("Blocksize has to be in the range 16 - 65535.");
        return;
    }
    bits.readBits(48);
    sampleRate = float(bits.readBits(20));
    // Stored as one less than the count, so 1 means stereo; the sample size below works the same
    // way.
    channelCount = int(bits.readBits(3)) + 1;
    bitsPerSample = int(bits.readBits(5)) + 1;
    bytesPerSample = bitsPerSample / 8;
    const U64 total = bits.readBits(36);
    // The fields up to here take 144 bits. The 128 of the checksum complete the 34 bytes, and a
    // longer block has its remainder skipped too.
    bits.skipBits(128 + U64(length - 34) * 8);
    if (total > 0x7FFFFFFF) {
        fail("File holds more samples than can be read.");
        return;
    }
    frameCount = int(total);
    // readFrameHeader refuses blocks above maxBlock and frames with more than channelCount
    // channels, so decoding stays inside these buffers.
    for (int c = 0; c < channelCount; ++c) samples[c].assign(std::size_t(maxBlock), 0);
    sawStreamInfo = true;
}

// Reads one whole frame, not only its header, and appends it to frameList. It returns NoMoreFrames
// without an error when no sync code follows, and -1 after fail.
int FLACFileReader::readFrameHeader() {
    // Other data after the last frame, or the zeros read at the end of the file, end the list
    // quietly. If StreamInfo declares a total, parse then compares it with what was found.
    if (bits.readBits(14) != 0x3FFE) return NoMoreFrames;
    FlacFrame frame;
    bits.readBits(1);
    frame.variableBlockSize = bits.readBits(1) != 0;
    const int blockCode = int(bits.readBits(4));
    const int rateCode = int(bits.readBits(4));
    const int assignment = int(bits.readBits(4));
    const int sizeCode = int(bits.readBits(3));
    bits.readBits(1);
    auto error = [this](const char* message) {
        fail(message);
        return -1;
    };
    if (blockCode == 0) return error("Invalid block size value");
    if (rateCode == 15) return error("Invalid sample rate value");
    if (assignment < 8) {
        frame.channels = std::uint8_t(assignment + 1);
    } else if (assignment <= 10) {
        frame.channels = 2;
        // The modes are 1 for mid/side, 2 for left/side and 3 for right/side, as subframe and
        // readFrames expect them.
        frame.stereoMode = assignment == 8 ? 2 : assignment == 9 ? 3 : 1;
    } else {
        return error("Unexpected channelAssignment");
    }
    static const int kSampleSizes[8] = {0, 8, 12, -1, 16, 20, 24, 32};
    if (sizeCode == 3) return error("Invalid sample size value");
    // Code 0 refers back to the sample size in StreamInfo.
    frame.bitsPerSample = std::uint8_t(sizeCode == 0 ? bitsPerSample : kSampleSizes[sizeCode]);
    // The coded frame or sample number: a lead byte telling how many
    // continuation bytes (10xxxxxx) follow.
    const int lead = int(bits.readBits(8));
    // A lead byte of 0xC5 (11000101) starts with two ones, so one more byte follows.
    const int extra = lead < 0x80 ? 0 : std::countl_one(std::uint8_t(lead)) - 1;
    // Rejects 0x80 to 0xBF, which are continuation bytes and cannot lead, and 0xFF, which would
    // announce seven more. 0xFE with six is the longest form.
    if (extra < 1 ? lead >= 0x80 : extra > 6) return error("Invalid frame number");
    for (int i = 0; i < extra; ++i)
        if ((bits.readBits(8) & 0xC0) != 0x80) return error("Invalid frame number");
    // Codes 2 to 5 give 576 to 4608 and codes 8 to 15 give 256 to 32768, so 12 means 4096. Codes 6
    // and 7 keep the size less one in the bytes right here, ahead of any sample rate bytes, so
    // this must come before the rate is passed over.
    if (blockCode == 1)
        frame.blockSize = 192;
    else if (blockCode <= 5)
        frame.blockSize = 576 << (blockCode - 2);
    else if (blockCode == 6)
        frame.blockSize = int(bits.readBits(8)) + 1;
    else if (blockCode == 7)
        frame.blockSize = int(bits.readBits(16)) + 1;
    else
        frame.blockSize = 256 << (blockCode - 8);
    // The bytes are only stepped over; sampleRate stays as StreamInfo gave it.
    if (rateCode == 12)
        bits.readBits(8);
    else if (rateCode == 13 || rateCode == 14)
        bits.readBits(16);
    bits.readBits(8);
    if (frame.blockSize > maxBlock)
        return error("AudioFrame contained a bigger block than reported in the StreamInfo block.");
    if (frame.channels > channelCount)
        return error("Subframe contains more channels than the STREAMINFO block specified.");
    if (bits.overrun) return error(kEndsInsideFrame);
    frame.subframeStart = bits.position();
    for (int c = 0; c < frame.channels; ++c) {
        // Offsets count bits, since subframes need not start on a byte, and are kept relative to
        // the first one so that 32 bits are enough.
        const U64 offset = bits.position() - frame.subframeStart;
        if (offset > 0xFFFFFFFFu) return error("Invalid subframe size");
        frame.subframeOffset[c] = std::uint32_t(offset);
        // There is no stored length for a subframe, so the next channel is found only by walking
        // through this one.
        if (!subframe(frame, c, nullptr)) return -1;
    }
    // Zero to seven padding bits, then the 16-bit checksum, close the frame.
    bits.alignToByte();
    bits.readBits(16);
    if (bits.overrun) return error(kEndsInsideFrame);
    frameList.push_back(frame);
    return FrameRead;
}

// Without out it checks the subframe and moves the reader behind it; with out it also writes
// blockSize samples. Both modes must consume the same bits, or the offsets recorded while parsing
// would be wrong. It returns false only after fail.
bool FLACFileReader::subframe(const FlacFrame& frame, int channel, std::int64_t* out) {
    bits.readBits(1);
    // Type 0 is constant, 1 verbatim, 8 to 12 a fixed predictor of order 0 to 4, and 32 to 63 a
    // linear one of order 1 to 32: type 43 has order 12.
    const int type = int(bits.readBits(6));
    enum { Constant, Verbatim, Fixed, Linear } kind;
    int order = 0;
    if (type == 0) {
        kind = Constant;
    } else if (type == 1) {
        kind = Verbatim;
    } else if (type & 0x20) {
        kind = Linear;
        order = (type & 31) + 1;
    } else if ((type & 0x38) == 0x08) {
        kind = Fixed;
        order = type & 7;
        if (order > 4) {
            fail("Fixed predictor of invalid order");
            return false;
        }
    } else {
        fail("Invalid subframe type in SubFrame");
        return false;
    }
    int wasted = 0;
    if (bits.readBits(1)) {
        // Counted only as far as it can still be valid.
        const U64 zeros = bits.readUnary();
        // The flag is followed by the count less one in unary, so 001 means 3 low bits that are
        // zero in every sample of the block.
        wasted = int(std::min<U64>(zeros + 1, 64));
    }
    if (wasted >= frame.bitsPerSample) {
        fail("Invalid wasted bits count");
        return false;
    }
    // A difference needs one bit more than its sources: two 16-bit samples can differ by 65535. It
    // is the second channel in modes 1 and 2 and the first in mode 3.
    const bool side =
        (frame.stereoMode == 1 || frame.stereoMode == 2) ? channel == 1 : frame.stereoMode == 3 && channel == 0;
    const int width = frame.bitsPerSample - wasted + (side ? 1 : 0);
    const int n = frame.blockSize;
    // The warm-up samples must fit into the block that receives them.
    if (order > n) {
        fail("Predictor order is larger than the block");
        return false;
    }
    if (out) wastedBits[channel] = wasted;
    if (kind == Constant) {
        const std::int64_t value = bits.readSigned(width);
        if (out) std::fill(out, out + n, value);
    } else if (kind == Verbatim) {
        if (out)
            for (int i = 0; i < n; ++i) out[i] = bits.readSigned(width);
        else
            bits.skipBits(U64(n) * U64(width));
    } else {
        std::int64_t warmUp[32];
        for (int i = 0; i < order; ++i) warmUp[i] = bits.readSigned(width);
        std::int64_t coefficients[32];
        int shift = 0;
        if (kind == Linear) {
            const int precisionCode = int(bits.readBits(4));
            // Code 15 is reserved, which leaves at most 15 bits for a coefficient.
            if (precisionCode == 15) {
                fail("Invalid coefficient precision");
                return false;
            }
            shift = int(bits.readSigned(5));
            if (shift < 0) {
                fail("Negative prediction shift");
                return false;
            }
            for (int i = 0; i < order; ++i) coefficients[i] = bits.readSigned(precisionCode + 1);
        }
        if (out) std::copy(warmUp, warmUp + order, out);
        // The residual is written behind the warm-up samples; the loops below add the prediction
        // to it in place. They run upwards because each prediction needs the finished samples
        // before it.
        if (!residual(n, order, out ? out + order : nullptr)) return false;
        if (out) {
            if (kind == Fixed) {
                // Order 0 predicts nothing: the residual is the signal.
                for (int i = order; order > 0 && i < n; ++i) {
                    const U64 s1 = U64(out[i - 1]);
                    U64 p = 0;
                    switch (order) {
                        case 1:
                            p = s1;
                            break;
                        case 2:
                            // Continues a straight line: after 10 and 12 it predicts 14, and a
                            // residual of 1 makes 15.
                            p = 2 * s1 - U64(out[i - 2]);
                            break;
                        case 3:
                            p = 3 * s1 - 3 * U64(out[i - 2]) + U64(out[i - 3]);
                            break;
                        case 4:
                            p = 4 * s1 - 6 * U64(out[i - 2]) + 4 * U64(out[i - 3]) - U64(out[i - 4]);
                            break;
                        default:
                            break;
                    }
                    out[i] = wrapAdd(out[i], p);
                }
            } else {
                // Accumulated in 64 bits: a 33-bit side channel times 15-bit
                // coefficients over 32 taps stays far inside the range.
                for (int i = order; i < n; ++i) {
                    U64 sum = 0;
                    for (int j = 0; j < order; ++j) sum += U64(coefficients[j]) * U64(out[i - 1 - j]);
                    // Turned back into a signed value before the shift, so that a negative sum
                    // keeps its sign.
                    out[i] = wrapAdd(out[i], U64(std::int64_t(sum) >> shift));
                }
            }
        }
    }
    // Puts back the low zero bits, after prediction has worked on the shortened samples.
    if (out && wasted)
        for (int i = 0; i < n; ++i) out[i] = std::int64_t(U64(out[i]) << wasted);
    if (bits.overrun) {
        fail(kEndsInsideFrame);
        return false;
    }
    return true;
}

// Reads the prediction errors of one subframe, split into equal partitions that each have their
// own parameter. A null out consumes the same bits and stores nothing.
bool FLACFileReader::residual(int blockSize, int order, std::int64_t* out) {
    const int method = int(bits.readBits(2));
    if (method > 1) {
        fail("Invalid residual coding method");
        return false;
    }
    const int parameterBits = method == 0 ? 4 : 5;
    const int escape = method == 0 ? 15 : 31;
    const int partitionOrder = int(bits.readBits(4));
    const int partitions = 1 << partitionOrder;
    const int partitionSize = blockSize >> partitionOrder;
    // The block must divide evenly, and the first partition must have room for the warm-up
    // samples, or its count below would be negative.
    if ((blockSize & (partitions - 1)) != 0 || partitionSize < order) {
        fail("Invalid partition order");
        return false;
    }
    for (int p = 0; p < partitions; ++p) {
        // The warm-up samples count towards the first partition: 4096 samples in 8 partitions at
        // order 3 give 509 values, then 512 each.
        const int count = partitionSize - (p == 0 ? order : 0);
        const int parameter = int(bits.readBits(parameterBits));
        // The escape code marks a partition stored as plain numbers of one fixed width.
        if (parameter == escape) {
            const int width = int(bits.readBits(5));
            if (out)
                for (int i = 0; i < count; ++i) *out++ = bits.readSigned(width);
            else
                bits.skipBits(U64(count) * U64(width));
        } else if (out) {
            // The lowest bit of the coded number carries the sign: 0, 1, 2, 3, 4 stand for 0, -1,
            // 1, -2, 2.
            for (int i = 0; i < count; ++i) {
                const U64 u = bits.readUnary() << parameter | bits.readBits(parameter);
                *out++ = std::int64_t(u >> 1) ^ -std::int64_t(u & 1);
            }
        } else {
            for (int i = 0; i < count; ++i) {
                bits.readUnary();
                bits.readBits(parameter);
            }
        }
        // Checked after each partition, so a cut-off file is not followed through all the others.
        if (bits.overrun) {
            fail(kEndsInsideFrame);
            return false;
        }
    }
    return true;
}

void FLACFileReader::makeCurrent(std::size_t index) {
    current = index;
    readPosition = 0;
    // The sample buffers still hold the previous frame; a clear mask makes decodeChannel fill them
    // again.
    decodedMask = 0;
}

int FLACFileReader::rewind() {
    makeCurrent(0);
    return AudioFileReader::rewind();
}

void FLACFileReader::decodeChannel(int channel) {
    // Each channel is decoded once per frame, when first needed, however many calls the frame is
    // spread over.
    if (decodedMask & (1 << channel)) return;
    const FlacFrame& frame = frameList[current];
    // Parsing usually ends by reading past the last frame, which leaves overrun set; subframe
    // would take that for a failure here.
    bits.overrun = false;
    bits.seek(frame.subframeStart + frame.subframeOffset[channel]);
    std::int64_t* out = samples[channel].data();
    // The file changed since it was opened: this frame reads as silence.
    if (!subframe(frame, channel, out)) std::fill(out, out + frame.blockSize, 0);
    decodedMask |= 1 << channel;
}

void FLACFileReader::readFrames(float** channels, int count, int n) {
    if (n <= 0 || count <= 0) return;
    int produced = 0;
    while (produced < n && !failed() && current < frameList.size()) {
        const FlacFrame& frame = frameList[current];
        // Stops at the end of the frame or of the request, whichever is nearer. A 4096-sample
        // frame read 2048 at a time lasts two calls, with readPosition at 2048 between them.
        const int t = std::min(frame.blockSize - readPosition, n - produced);
        // Maps full scale to 1: with 16 bits the factor is 1/32768, so -32768 becomes -1.
        const float scale = std::ldexp(1.0f, 1 - frame.bitsPerSample);
        const int r = readPosition;
        int filled;
        // The output is rebuilt from both coded channels, so both are decoded even if only one is
        // asked for.
        if (frame.stereoMode != 0) {
            decodeChannel(0);
            decodeChannel(1);
            const std::int64_t* a = samples[0].data() + r;
            const std::int64_t* b = samples[1].data() + r;
            for (int i = 0; i < t; ++i) {
                std::int64_t left, right;
                switch (frame.stereoMode) {
                    case 1: { // mid/side
                        // Halving the sum lost its lowest bit, but sum and difference are both odd
                        // or both even, so the side channel supplies it. Left 7 and right 4 are
                        // stored as mid 5 and side 3: 2 * 5 + 1 = 11, then (11 + 3) / 2 = 7 and
                        // (11 - 3) / 2 = 4.
                        const U64 mid = 2 * U64(a[i]) + U64(b[i] & 1);
                        left = std::int64_t(mid + U64(b[i])) >> 1;
                        right = std::int64_t(mid - U64(b[i])) >> 1;
                        break;
                    }
                    case 2: // left/side
                        left = a[i];
                        right = std::int64_t(U64(a[i]) - U64(b[i]));
                        break;
                    default: // right/side
                        left = std::int64_t(U64(a[i]) + U64(b[i]));
                        right = b[i];
                        break;
                }
                channels[0][produced + i] = float(left) * scale;
                if (count > 1) channels[1][produced + i] = float(right) * scale;
            }
            filled = std::min(count, 2);
        } else {
            filled = std::min(count, int(frame.channels));
            for (int j = 0; j < filled; ++j) {
                decodeChannel(j);
                const std::int64_t* s = samples[j].data() + r;
                float* o = channels[j] + produced;
                for (int i = 0; i < t; ++i) o[i] = float(s[i]) * scale;
            }
        }
        // Requested channels that the frame does not have are filled with silence.
        zeroFrames(channels + filled, count - filled, produced, produced + t);
        produced += t;
        framesRemaining = std::max(0, framesRemaining - t);
        readPosition += t;
        // After the last frame current equals the size of frameList, which ends the loop here and
        // in later calls until rewind.
        if (readPosition == frame.blockSize) makeCurrent(current + 1);
    }
    // Past the end of the file, or after a failure, the rest of the request is silence, so the
    // caller gets n values per channel.
    zeroFrames(channels, count, produced, n);
}
