// The tests' own writers of WAV, AIFF and FLAC bytes. They write exactly
// what they are told, including what real writers never do, so that a test
// can pin each case a reader must handle. The FLAC writer encodes samples
// with chosen subframe types, predictors, partitions and Rice parameters and
// writes correct CRCs, so its valid output passes an independent decoder.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace audiowriters {

// Appends the low `bytes` bytes of v, lowest first: putLE(s, 0x1234, 2) adds 34 12. Higher bits
// are dropped silently, so a size too large for its field wraps. At most 8 bytes may be asked for,
// as a larger shift is undefined.
inline void putLE(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}
inline void putBE(std::string& s, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

// Interleaved integer samples as b-byte words.
inline std::string pcmBytes(const std::vector<std::int32_t>& samples, int bytes, bool littleEndian) {
    // The cast to 32 bits keeps the two's complement pattern, and the writer then takes its low
    // bytes: -2 as three little-endian bytes becomes FE FF FF. Samples too wide for the word lose
    // their high bits instead of being clipped.
    std::string s;
    for (std::int32_t v : samples) (littleEndian ? putLE : putBE)(s, std::uint32_t(v), bytes);
    return s;
}
inline std::string floatBytes(const std::vector<float>& samples, bool littleEndian) {
    std::string s;
    for (float f : samples) {
        std::uint32_t u;
        // Copies the bit pattern, so NaNs, infinities and negative zero reach the file as given,
        // where a numeric cast would convert the value.
        std::memcpy(&u, &f, 4);
        (littleEndian ? putLE : putBE)(s, u, 4);
    }
    return s;
}

// The size field counts the body without its pad byte: a 5-byte body declares 5 and takes 6 bytes,
// which keeps the next chunk on an even offset. The id must have four characters, since it is
// copied as it is.
inline std::string riffChunk(const std::string& id, const std::string& body) {
    std::string s = id;
    putLE(s, body.size(), 4);
    s += body;
    if (body.size() & 1) s += '\0';
    return s;
}

struct WavOptions {
    int subFormat = 1;             // extensible only
    std::uint32_t channelMask = 0; // extensible only
    // Build these with riffChunk so that sizes and padding hold. They are left out when
    // dataBeforeFmt is set.
    std::string beforeData;        // whole chunks between "fmt " and "data"
    bool dataBeforeFmt = false;
    bool noFmt = false;
    int blockAlign = -1;        // -1: bytes x channels
    // Changes the declared size alone. The bytes written, their padding and the outer RIFF size
    // still follow the real data, so a test can declare a chunk longer or shorter than it is.
    std::int64_t dataSize = -1; // -1: the bytes' size
};

inline std::string wavFile(int tag, int channels, int bytesPerSample, std::uint32_t rate, const std::string& data,
                           const WavOptions& o = {}) {
    // Zero counts as an explicit value here and is written as such. The result also feeds the byte
    // rate below, so an overridden alignment changes both fields.
    const int align = o.blockAlign >= 0 ? o.blockAlign : bytesPerSample * channels;
    std::string fmt;
    putLE(fmt, std::uint32_t(tag), 2);
    putLE(fmt, std::uint32_t(channels), 2);
    putLE(fmt, rate, 4);
    putLE(fmt, std::uint64_t(rate) * std::uint32_t(align), 4);
    putLE(fmt, std::uint32_t(align), 2);
    putLE(fmt, std::uint32_t(bytesPerSample * 8), 2);
    // The extension's size of 22 is the sum of what follows it: 2 bytes of valid bits, 4 of
    // channel mask and a 16-byte identifier, made of the 2-byte subFormat and a fixed 14-byte
    // tail.
    if (tag == 0xFFFE) {
        putLE(fmt, 22, 2);
        putLE(fmt, std::uint32_t(bytesPerSample * 8), 2);
        putLE(fmt, o.channelMask, 4);
        putLE(fmt, std::uint32_t(o.subFormat), 2);
        // The explicit length is needed because the literal contains zero bytes; without it the
        // string would end at the first one and be empty.
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string dataChunk = "data";
    putLE(dataChunk, o.dataSize >= 0 ? std::uint64_t(o.dataSize) : data.size(), 4);
    dataChunk += data;
    if (data.size() & 1) dataChunk += '\0';
    const std::string fmtChunk = o.noFmt ? std::string() : riffChunk("fmt ", fmt);
    const std::string body = "WAVE" + (o.dataBeforeFmt ? dataChunk + fmtChunk : fmtChunk + o.beforeData + dataChunk);
    std::string s = "RIFF";
    // The RIFF size includes the four letters "WAVE" but not the eight bytes of "RIFF" and the
    // size itself.
    putLE(s, body.size(), 4);
    return s + body;
}

inline std::string aiffChunk(const std::string& id, const std::string& body) {
    std::string s = id;
    putBE(s, body.size(), 4);
    s += body;
    if (body.size() & 1) s += '\0';
    return s;
}

// 80-bit extended of a positive integer-valued rate.
inline std::string extended(double value) {
    std::string s;
    // Zero has no normalised mantissa, and the formula below would give it a nonzero exponent, so
    // it is written as ten zero bytes.
    if (value == 0) return std::string(10, '\0');
    int e = 0;
    const double m = std::frexp(value, &e); // value = m * 2^e, 0.5 <= m < 1
    putBE(s, std::uint32_t(e - 1 + 16383), 2);
    // As m is at least 0.5, the top mantissa bit is set, which this format stores explicitly. For
    // 44100, frexp gives e = 16 and m = 44100/65536, so the exponent field is 16398 (400E) and the
    // mantissa starts with AC44.
    putBE(s, std::uint64_t(std::ldexp(m, 64)), 8);
    return s;
}

struct AiffOptions {
    bool compressed = false;
    // Must be four characters; it and the name are written only when compressed is set.
    std::string type = "NONE";
    std::string name = "not compressed";
    std::uint32_t commSize = 0; // 0: what is written
    bool soundFirst = false;
    std::string beforeSound;
    std::int64_t soundSize = -1;
    // Number of filler bytes between the SSND header and the first sample. They count towards the
    // chunk's size.
    std::uint32_t offset = 0;
};

// The frame count goes into COMM as given and is not checked against the data, so the two can
// disagree on purpose. As with WAV, beforeSound is left out when the sound chunk comes first.
inline std::string aiffFile(int channels, std::uint32_t frames, int bits, double rate, const std::string& data,
                            const AiffOptions& o = {}) {
    std::string comm;
    putBE(comm, std::uint32_t(channels), 2);
    putBE(comm, frames, 4);
    putBE(comm, std::uint32_t(bits), 2);
    comm += extended(rate);
    if (o.compressed) {
        comm += o.type;
        comm += char(o.name.size());
        comm += o.name;
        // The count byte and the name together must be even. "not compressed" has 14 characters,
        // so 1 + 14 needs one pad byte, and COMM comes to 18 + 4 + 16 = 38 bytes.
        if (o.name.size() % 2 == 0) comm += '\0';
    }
    std::string commChunk = "COMM";
    putBE(commChunk, o.commSize ? o.commSize : comm.size(), 4);
    commChunk += comm;
    if (comm.size() & 1) commChunk += '\0';
    std::string ssnd;
    putBE(ssnd, o.offset, 4);
    putBE(ssnd, 0, 4);
    // The filler is nonzero, so a reader that ignores the offset gets wrong samples rather than
    // silence.
    ssnd += std::string(o.offset, '\x55');
    ssnd += data;
    std::string soundChunk = "SSND";
    putBE(soundChunk, o.soundSize >= 0 ? std::uint64_t(o.soundSize) : ssnd.size(), 4);
    soundChunk += ssnd;
    if (ssnd.size() & 1) soundChunk += '\0';
    const std::string body = std::string(o.compressed ? "AIFC" : "AIFF") +
                             (o.soundFirst ? soundChunk + commChunk : commChunk + o.beforeSound + soundChunk);
    std::string s = "FORM";
    putBE(s, body.size(), 4);
    return s + body;
}

// ---- FLAC

class BitWriter {
public:
    // Writes the low n bits, highest first; n = 0 writes nothing. Only completed bytes appear in
    // `bytes`, so a caller must reach a byte boundary, or call align, before reading it.
    void put(std::uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    // The 64-bit case is separate because shifting a 64-bit one by 64 is undefined.
    void putSigned(std::int64_t value, int n) { put(std::uint64_t(value) & (n == 64 ? ~0ull : (1ull << n) - 1), n); }
    void unary(std::uint64_t zeros) {
        for (std::uint64_t i = 0; i < zeros; ++i) bit(0);
        bit(1);
    }
    void align() {
        while (used) bit(0);
    }
    std::string bytes;

private:
    void bit(int b) {
        current = std::uint8_t(current << 1 | b);
        if (++used == 8) {
            bytes += char(current);
            current = 0;
            used = 0;
        }
    }
    std::uint8_t current = 0;
    int used = 0;
};

// The FLAC header checksum: polynomial 0x07, starting from zero, highest bit first, with no final
// inversion. Running it over the data followed by its own checksum therefore gives zero.
inline std::uint8_t crc8(const std::string& s) {
    std::uint8_t crc = 0;
    for (unsigned char c : s) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = std::uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}
inline std::uint16_t crc16(const std::string& s) {
    std::uint16_t crc = 0;
    for (unsigned char c : s) {
        crc ^= std::uint16_t(c << 8);
        for (int i = 0; i < 8; ++i) crc = std::uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// For a linear predictor, order must match the number of coefficients: prediction uses the first
// `order` of them, while the writer stores the whole list. coefficients[0] applies to the most
// recent sample.
struct FlacSubframe {
    enum Kind { Constant, Verbatim, Fixed, Linear } kind = Fixed;
    int order = 2;
    std::vector<int> coefficients; // Linear
    int precision = 15;            // Linear
    int shift = 0;                 // Linear
    // Number of low zero bits shared by the samples. They are shifted out before coding, so any
    // that are not zero are lost.
    int wasted = 0;
    int method = 0;
    // The block size must be divisible by 2^partitionOrder, and the first partition must be at
    // least as long as the predictor order.
    int partitionOrder = 0;
    // Per partition: a Rice parameter, or -1 for an escaped partition of the
    // smallest raw width that holds its residuals. Missing: chosen from the
    // residuals.
    std::vector<int> parameters;
};

// The channels must have equal lengths, since channels[0] sets the block size. The code overrides
// are written unchecked, so a test can make a header contradict its samples.
struct FlacFrameSpec {
    // Samples per channel as the listener hears them (left, right, ...).
    std::vector<std::vector<std::int64_t>> channels;
    int assignment = -1; // -1: independent
    int bits = 16;       // frame sample size
    int sizeCode = -1;   // -1: from bits
    int blockCode = -1;  // -1: from the block size
    int rateCode = 0;
    std::uint32_t rateField = 0;
    bool variable = false;
    std::uint64_t number = 0;            // frame number, or the first sample's number when variable
    std::vector<FlacSubframe> subframes; // one per coded channel; missing: fixed order 2
};

// Smallest two's complement width that holds v: 0 and -1 need 1 bit, 1 needs 2, -128 needs 8 and
// 128 needs 9.
inline int bitsFor(std::int64_t v) {
    int n = 1;
    while (v < -(std::int64_t(1) << (n - 1)) || v >= (std::int64_t(1) << (n - 1))) ++n;
    return n;
}

inline void writeResidual(BitWriter& w, const std::vector<std::int64_t>& r, int order, int blockSize,
                          const FlacSubframe& s) {
    w.put(std::uint64_t(s.method), 2);
    w.put(std::uint64_t(s.partitionOrder), 4);
    const int partitions = 1 << s.partitionOrder;
    const int escape = s.method == 0 ? 15 : 31;
    std::size_t k = 0;
    for (int p = 0; p < partitions; ++p) {
        // The warm-up samples have no residual, so the first partition is shorter. A block of 16
        // with partition order 2 and predictor order 2 splits into 2, 4, 4 and 4, which is the 14
        // residuals given.
        const int count = (blockSize >> s.partitionOrder) - (p == 0 ? order : 0);
        int parameter = p < int(s.parameters.size()) ? s.parameters[p] : 0;
        if (p >= int(s.parameters.size())) {
            // Missing: about log2 of the mean folded residual.
            std::uint64_t sum = 0;
            for (int i = 0; i < count; ++i) sum += std::uint64_t(r[k + i] < 0 ? -2 * r[k + i] - 1 : 2 * r[k + i]);
            // Residuals 3, -5 and 4 fold to 6, 9 and 8, with a mean of 7. The loop stops at
            // parameter 2, as 4 <= 7 < 8. It stays below the escape code, which would change the
            // partition's meaning.
            const std::uint64_t mean = count > 0 ? sum / std::uint64_t(count) : 0;
            while (parameter < escape - 1 && (std::uint64_t(1) << (parameter + 1)) <= mean) ++parameter;
        }
        if (parameter < 0) {
            // Zeros are skipped because bitsFor(0) is 1. An all-zero partition thus gets width 0
            // and stores no residual bits at all.
            int width = 0;
            for (int i = 0; i < count; ++i)
                if (r[k + i] != 0) width = std::max(width, bitsFor(r[k + i]));
            w.put(std::uint64_t(escape), s.method == 0 ? 4 : 5);
            w.put(std::uint64_t(width), 5);
            for (int i = 0; i < count; ++i) w.putSigned(r[k + i], width);
        } else {
            w.put(std::uint64_t(parameter), s.method == 0 ? 4 : 5);
            for (int i = 0; i < count; ++i) {
                // Folds signs into the lowest bit: 3 becomes 6 and -3 becomes 5. With parameter 2,
                // 5 is written as quotient 1 in unary (01) and remainder 01. Shifting as unsigned
                // avoids signed overflow.
                const std::uint64_t u = r[k + i] < 0 ? ~(std::uint64_t(r[k + i]) << 1) : std::uint64_t(r[k + i]) << 1;
                w.unary(u >> parameter);
                w.put(u & ((1ull << parameter) - 1), parameter);
            }
        }
        k += std::size_t(count);
    }
}

inline void writeSubframe(BitWriter& w, const std::vector<std::int64_t>& x, int width, const FlacSubframe& s) {
    const int n = int(x.size());
    std::vector<std::int64_t> v(x);
    for (auto& e : v) e >>= s.wasted;
    width -= s.wasted;
    w.put(0, 1);
    switch (s.kind) {
        case FlacSubframe::Constant:
            w.put(0, 6);
            break;
        case FlacSubframe::Verbatim:
            w.put(1, 6);
            break;
        case FlacSubframe::Fixed:
            // The type code carries the order: fixed order 2 gives 10. Linear prediction stores
            // the order less one, so order 8 gives 39.
            w.put(std::uint64_t(8 | s.order), 6);
            break;
        case FlacSubframe::Linear:
            w.put(std::uint64_t(32 | (s.order - 1)), 6);
            break;
    }
    if (s.wasted) {
        w.put(1, 1);
        // The flag bit already stands for one wasted bit, so three of them are written as 1
        // followed by 001.
        w.unary(std::uint64_t(s.wasted - 1));
    } else {
        w.put(0, 1);
    }
    if (s.kind == FlacSubframe::Constant) {
        w.putSigned(v[0], width);
        return;
    }
    if (s.kind == FlacSubframe::Verbatim) {
        for (auto e : v) w.putSigned(e, width);
        return;
    }
    // Warm-up samples are stored raw, because the predictor needs `order` earlier values before it
    // can start.
    for (int i = 0; i < s.order; ++i) w.putSigned(v[i], width);
    std::vector<std::int64_t> r;
    for (int i = s.order; i < n; ++i) {
        std::int64_t p = 0;
        if (s.kind == FlacSubframe::Fixed) {
            // Row n holds the order-n polynomial predictor, latest sample first. Order 2 continues
            // a straight line: after 10 and 13 it predicts 2 * 13 - 10 = 16, so an actual 17
            // leaves a residual of 1.
            static const int kCoef[5][4] = {{0}, {1}, {2, -1}, {3, -3, 1}, {4, -6, 4, -1}};
            for (int j = 0; j < s.order; ++j) p += kCoef[s.order][j] * v[i - 1 - j];
        } else {
            for (int j = 0; j < s.order; ++j) p += std::int64_t(s.coefficients[j]) * v[i - 1 - j];
            // The shift rounds towards minus infinity (-5 >> 1 is -3). A division would round
            // towards zero and leave residuals that a decoder could not undo exactly.
            p >>= s.shift;
        }
        r.push_back(v[i] - p);
    }
    if (s.kind == FlacSubframe::Linear) {
        w.put(std::uint64_t(s.precision - 1), 4);
        w.putSigned(s.shift, 5);
        for (int c : s.coefficients) w.putSigned(c, s.precision);
    }
    writeResidual(w, r, s.order, n, s);
}

inline void putCodedNumber(BitWriter& w, std::uint64_t v) {
    if (v < 0x80) {
        w.put(v, 8);
        return;
    }
    int extra = 1;
    while (v >= (1ull << (6 + 5 * extra)) && extra < 6) ++extra;
    // UTF-8's scheme, extended to 36 bits in seven bytes. For 300, one extra byte is enough: the
    // lead is 110 and 00100 (C4), then 10 and the low six bits (AC). With six extra bytes the lead
    // has no payload.
    const int leadBits = 6 - extra; // payload bits in the lead byte
    w.put(((1u << (extra + 1)) - 1) << 1, extra + 2);
    w.put((v >> (6 * extra)) & ((1u << leadBits) - 1), leadBits);
    for (int i = extra - 1; i >= 0; --i) w.put(0x80 | ((v >> (6 * i)) & 0x3F), 8);
}

inline std::string flacFrame(const FlacFrameSpec& f) {
    const int n = int(f.channels[0].size());
    std::vector<std::vector<std::int64_t>> coded = f.channels;
    std::vector<int> widths(coded.size(), f.bits);
    if (f.assignment >= 8 && f.assignment <= 10) {
        const auto& L = f.channels[0];
        const auto& R = f.channels[1];
        std::vector<std::int64_t> side(static_cast<std::size_t>(n)), mid(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            // A difference needs one bit more than its inputs: 32767 - (-32768) = 65535 takes 17
            // bits, hence the wider side channel. The bit that mid loses is the parity of side: 5
            // and 2 give side 3 and mid 3, and 2 * 3 + 1 restores their sum, 7.
            side[i] = L[i] - R[i];
            mid[i] = (L[i] + R[i]) >> 1;
        }
        if (f.assignment == 8) coded = {L, side}, widths = {f.bits, f.bits + 1};
        if (f.assignment == 9) coded = {side, R}, widths = {f.bits + 1, f.bits};
        if (f.assignment == 10) coded = {mid, side}, widths = {f.bits, f.bits + 1};
    }
    BitWriter w;
    w.put(0x3FFE, 14);
    w.put(0, 1);
    w.put(f.variable ? 1 : 0, 1);
    int blockCode = f.blockCode;
    if (blockCode < 0) {
        // Codes 6 and 7 announce an explicit size of 8 or 16 bits after the coded number; a size
        // from the standard table replaces them. So 4096 gets code 12 and 100 gets code 6, with 99
        // stored later.
        blockCode = 7;
        if (n == 192) blockCode = 1;
        for (int c = 2; c <= 5; ++c)
            if (n == 576 << (c - 2)) blockCode = c;
        for (int c = 8; c <= 15; ++c)
            if (n == 256 << (c - 8)) blockCode = c;
        if (blockCode == 7 && n <= 256) blockCode = 6;
    }
    w.put(std::uint64_t(blockCode), 4);
    w.put(std::uint64_t(f.rateCode), 4);
    w.put(std::uint64_t(f.assignment >= 0 ? f.assignment : int(f.channels.size()) - 1), 4);
    int sizeCode = f.sizeCode;
    // The code is the depth's position in the table. A depth that is not listed needs an explicit
    // sizeCode.
    if (sizeCode < 0) {
        static const int kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
        for (int c = 1; c < 8; ++c)
            if (kBits[c] == f.bits && c != 3) sizeCode = c;
    }
    w.put(std::uint64_t(sizeCode), 3);
    w.put(0, 1);
    putCodedNumber(w, f.number);
    if (blockCode == 6) w.put(std::uint64_t(n - 1), 8);
    if (blockCode == 7) w.put(std::uint64_t(n - 1), 16);
    if (f.rateCode == 12) w.put(f.rateField, 8);
    if (f.rateCode == 13 || f.rateCode == 14) w.put(f.rateField, 16);
    // The header fields so far add up to whole bytes, so w.bytes already holds the entire header
    // and the checksum covers all of it.
    w.put(crc8(w.bytes), 8);
    for (std::size_t c = 0; c < coded.size(); ++c)
        writeSubframe(w, coded[c], widths[c], c < f.subframes.size() ? f.subframes[c] : FlacSubframe{});
    w.align();
    // Must follow align, as bits still pending would be missing from the sum. It covers the frame
    // from the sync code on, including the header's CRC.
    const std::uint16_t crc = crc16(w.bytes);
    w.put(crc, 16);
    return w.bytes;
}

struct FlacStream {
    int minBlock = 16, maxBlock = 4096;
    std::uint32_t rate = 44100;
    int channels = 2;
    int bits = 16;
    std::uint64_t totalSamples = 0;
};

inline std::string metadataBlock(int type, const std::string& body, bool last) {
    std::string s;
    putBE(s, std::uint32_t((last ? 0x80 : 0) | type), 1);
    putBE(s, body.size(), 3);
    return s + body;
}

inline std::string streamInfo(const FlacStream& i) {
    BitWriter w;
    w.put(std::uint64_t(i.minBlock), 16);
    w.put(std::uint64_t(i.maxBlock), 16);
    // The smallest and largest frame sizes; zero means unknown in FLAC, as do a zero sample total
    // and the zero MD5 signature appended below. The fields make 18 bytes, and the signature
    // brings the block to 34.
    w.put(0, 24);
    w.put(0, 24);
    w.put(i.rate, 20);
    w.put(std::uint64_t(i.channels - 1), 3);
    w.put(std::uint64_t(i.bits - 1), 5);
    w.put(i.totalSamples, 36);
    return w.bytes + std::string(16, '\0');
}

// "fLaC", STREAMINFO, the further metadata blocks, then the frames.
inline std::string flacFile(const FlacStream& info, const std::vector<std::string>& frames,
                            const std::vector<std::pair<int, std::string>>& moreBlocks = {}) {
    // The last-block flag belongs to STREAMINFO only when nothing follows it; otherwise the final
    // further block carries it. A reader finds the first frame by this flag.
    std::string s = "fLaC" + metadataBlock(0, streamInfo(info), moreBlocks.empty());
    for (std::size_t i = 0; i < moreBlocks.size(); ++i)
        s += metadataBlock(moreBlocks[i].first, moreBlocks[i].second, i + 1 == moreBlocks.size());
    for (const auto& f : frames) s += f;
    return s;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps newline bytes untranslated. The temporary stream closes at the end of the
    // statement, so the file can be read on return.
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace audiowriters
