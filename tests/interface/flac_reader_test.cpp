// FLAC reader: streams from Debian's encoder (native build) and from the
// tests' own writer decode to the samples they were made from; malformed
// streams are refused with their error instead of hanging or overrunning.
#include <gtest/gtest.h>

#include <cstdlib>

#include "interface/eq-match/flac_file_reader.h"
#include "interface/reader_test_support.h"

using namespace audiowriters;
using namespace readertest;

namespace {

using Channels = std::vector<std::vector<std::int64_t>>;

// A smooth signal with noise on top, within `bits`.
std::vector<std::int64_t> signal(int n, int bits, unsigned seed, double amplitude = 0.7) {
    // The fixed seed makes a run repeatable. Other standard libraries may draw different noise,
    // which does no harm because decoded samples are compared with this same vector and not with
    // stored values.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.002);
    // Full scale is 2^(bits-1), so 32768 for 16 bits. ldexp works in double, which also holds the
    // 2^31 needed for 32 bits exactly.
    const double full = std::ldexp(1.0, bits - 1);
    std::vector<std::int64_t> v;
    for (int i = 0; i < n; ++i) {
        // The two sines peak at amplitude + 0.2. The default of 0.7 stays below full scale, while
        // 0.999 can pass it and relies on the clamp below.
        const double x = amplitude * std::sin(0.031 * i + seed) + 0.2 * std::sin(0.0071 * i) + noise(rng);
        // The range is asymmetric: for 16 bits it runs from -32768 to 32767, hence the -1 on the
        // upper bound only.
        v.push_back(
            std::clamp<std::int64_t>(std::int64_t(std::floor(x * full)), std::int64_t(-full), std::int64_t(full) - 1));
    }
    return v;
}

// Every channel of the file decoded, compared with the source exactly.
void expectSamples(AudioFileReader& reader, const Channels& source, int bits, int block = 1000) {
    // A failed ASSERT leaves only this helper, so a caller looping over cases goes on to the next
    // one.
    ASSERT_EQ(reader.error.code, 0) << reader.error.message;
    const int n = int(source[0].size());
    // The length has to match before the loops below index the decoded data by the source's
    // length.
    ASSERT_EQ(reader.frameCount, n);
    const auto got = readAll(reader, int(source.size()), n, block);
    // Dividing by a power of two is exact in double, so the cast to float is the only rounding.
    // That matters at 32 bits, where a sample can have more significant bits than a float holds.
    // The match is exact, with no tolerance.
    for (std::size_t j = 0; j < source.size(); ++j)
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(got[j][std::size_t(i)], float(double(source[j][std::size_t(i)]) / std::ldexp(1.0, bits - 1)))
                << "channel " << j << " frame " << i;
}

// Fields not set here keep their defaults, and callers override the ones they test. The number
// counts frames for fixed block sizes and is a sample number once a caller sets `variable`.
FlacFrameSpec frameOf(const Channels& c, int bits, std::uint64_t number = 0) {
    FlacFrameSpec f;
    f.channels = c;
    f.bits = bits;
    f.number = number;
    return f;
}

// Every channel must hold at least from + n samples, as the iterators are not checked.
Channels slice(const Channels& c, int from, int n) {
    Channels s;
    for (const auto& ch : c) s.emplace_back(ch.begin() + from, ch.begin() + from + n);
    return s;
}

// Overwrites n bits, most significant first, counting bit 0 as the top bit of byte 0. Bit 49 is
// therefore in byte 6 under mask 0x40. Checksums in the stream are not recomputed, so a patched
// frame keeps the ones of its original content.
void setBits(std::string& bytes, std::size_t bit, std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
        const std::size_t at = bit + std::size_t(i);
        const int b = (value >> (n - 1 - i)) & 1;
        auto& byte = reinterpret_cast<unsigned char&>(bytes[at / 8]);
        // The target bit is cleared before the new one is merged in, so a 0 can replace a 1 and
        // the other seven bits of the byte survive.
        byte = static_cast<unsigned char>((byte & ~(0x80 >> (at % 8))) | (b << (7 - at % 8)));
    }
}

#ifndef _WIN32
// Each call starts a shell. The result is 0 only if the program was found and ran successfully;
// the redirection is shell syntax, which is why these helpers are left out on Windows.
bool haveEncoder() { return std::system("flac --version > /dev/null 2>&1") == 0; }

// flac's own check of a stream our writer made (valid CRCs, valid layout).
bool encoderAccepts(const std::string& path) {
    // The single quotes keep a path with spaces in one piece; a path containing a single quote
    // would break the command.
    return std::system(("flac --silent --test '" + path + "' > /dev/null 2>&1").c_str()) == 0;
}
#endif

} // namespace

// Most blocks below only queue a case; the loop at the end writes, cross-checks and decodes them.
// The block with mixed sample sizes does its own checking, because expectSamples scales everything
// by one bit depth.
TEST(FlacReaderWriterStreams, DecodeToTheSamplesTheyWereMadeFrom) {
    TempFolder folder;
    const int n = 4096;
    const Channels stereo16 = {signal(n, 16, 1), signal(n, 16, 2)};
    // The amplitudes have opposite signs and the seeds shift the phase by one radian, so left
    // minus right swings to about 1.75 times full scale. That overflows 32 signed bits and needs
    // the 33rd.
    const Channels stereo32 = {signal(n, 32, 3, 0.999), signal(n, 32, 4, -0.999)};
    const Channels stereo24 = {signal(n, 24, 5), signal(n, 24, 6)};
    struct Case {
        const char* what;
        FlacStream info;
        std::vector<FlacFrameSpec> frames;
        Channels expected;
        int bits;
    };
    std::vector<Case> cases;
    // Everything is taken by value, so a caller can go on using its frames and samples after
    // queueing them.
    auto add = [&](const char* what, FlacStream info, std::vector<FlacFrameSpec> frames, Channels expected, int bits) {
        cases.push_back({what, info, std::move(frames), std::move(expected), bits});
    };

    { // Every channel assignment, 32-bit: the side channel needs 33 bits and
        // the LPC sums leave the 32-bit range.
        for (int assignment : {1, 8, 9, 10}) {
            FlacFrameSpec f = frameOf(stereo32, 32);
            f.assignment = assignment;
            FlacSubframe lpc;
            lpc.kind = FlacSubframe::Linear;
            lpc.order = 2;
            // 16383 is the largest value 15 signed bits can hold. With shift 13 the pair stands
            // for about 2 and -1, and a product with a 33-bit sample reaches about 2^46, so a
            // 32-bit accumulator would give wrong samples.
            lpc.coefficients = {16383, -8192};
            lpc.precision = 15;
            lpc.shift = 13;
            // Method 1 codes Rice parameters in 5 bits instead of 4. Partition order 4 splits the
            // block into 16 partitions of 256; the first holds only 254 residuals because two
            // samples are warm-up.
            lpc.method = 1;
            lpc.partitionOrder = 4;
            f.subframes = {lpc, lpc};
            // The stream fields are, in order, smallest block, largest block, sample rate,
            // channels, bits per sample and total samples.
            add("32-bit LPC, every assignment", {16, 4096, 96000, 2, 32, std::uint64_t(n)}, {f}, stereo32, 32);
        }
    }
    { // Escaped partitions (also of width 0), chosen Rice parameters 0 and
        // the largest of both codings, partition order 15 is too fine for
        // 4096, so 12.
        Channels quiet = {std::vector<std::int64_t>(n, 0)};
        // The first 1024 samples are zero and the rest cycle through -3 to 3. With partition order
        // 2 the zeros fill exactly the first of four partitions, which can then be escaped with
        // width 0.
        for (int i = 0; i < n; ++i) quiet[0][std::size_t(i)] = i < 1024 ? 0 : (i % 7) - 3;
        FlacFrameSpec f = frameOf(quiet, 16);
        FlacSubframe s;
        s.kind = FlacSubframe::Fixed;
        // At order 0 the residual is the sample itself, so the values chosen above reach the
        // partitions unchanged.
        s.order = 0;
        s.partitionOrder = 2;
        // One entry per partition, with -1 for an escaped one. 14 is the largest usable 4-bit
        // parameter, as 15 marks the escape; for method 1 the same holds for 30 and 31.
        s.parameters = {-1, 0, 14, -1};
        f.subframes = {s};
        FlacFrameSpec g = frameOf(quiet, 16, 1);
        FlacSubframe t = s;
        t.method = 1;
        // 4096 >> 12 leaves one sample per partition, so 4096 parameters are needed. The order
        // must stay 0, since a warm-up sample would already use up the first partition.
        t.partitionOrder = 12;
        t.parameters.assign(4096, -1);
        t.parameters[5] = 30;
        t.parameters[300] = 0;
        g.subframes = {t};
        Channels both = {quiet[0]};
        both[0].insert(both[0].end(), quiet[0].begin(), quiet[0].end());
        add("escaped and extreme Rice partitions", {16, 4096, 44100, 1, 16, std::uint64_t(2 * n)}, {f, g}, both, 16);
    }
    { // Variable block sizes with coded sample numbers of 1 to 7 bytes,
        // every block-size code and the sample-rate codes with fields.
        const int sizes[] = {192, 576, 1152, 2304, 4608, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 100, 1000, 17};
        // The values sit in pairs on both sides of each change in coded length: 0x7F is the last
        // to fit one byte, 0x80 the first to need two, and 0xFFFFFFFFF fills all 36 bits. They
        // don't match the samples' real positions, so the samples must come out in file order
        // whatever the numbers say.
        const std::uint64_t numbers[] = {
            0,        0x7F,      0x80,      0x7FF,      0x800,         0xFFFF,         0x10000, 0x1FFFFF,
            0x200000, 0x3FFFFFF, 0x4000000, 0x7FFFFFFF, 0x80000000ull, 0xFFFFFFFFFull, 5,       6};
        int total = 0;
        for (int s : sizes) total += s;
        const Channels mono = {signal(total, 16, 8)};
        std::vector<FlacFrameSpec> frames;
        int at = 0;
        for (std::size_t k = 0; k < std::size(sizes); ++k) {
            FlacFrameSpec f = frameOf(slice(mono, at, sizes[k]), 16, numbers[k]);
            f.variable = true;
            // Code 12 gives the rate in kHz, 13 in Hz and 14 in tens of Hz, so 48, 48000 and 4800
            // all mean the stream's 48000 Hz.
            f.rateCode = int(12 + k % 3);
            f.rateField = f.rateCode == 12 ? 48 : f.rateCode == 13 ? 48000 : 4800;
            // Sample size from STREAMINFO in every other frame.
            if (k % 2) f.sizeCode = 0;
            // Fixed predictors of every order; the 32768-sample block has
            // order 0 in 2^15 partitions of one sample.
            FlacSubframe s;
            // This runs through orders 0 to 4. The 32768-sample block would get order 2, but its
            // one-sample partitions leave no room for warm-up, so it is set back to 0.
            s.order = int(k % 5);
            if (sizes[k] == 32768) {
                s.order = 0;
                s.partitionOrder = 15;
            }
            f.subframes = {s};
            frames.push_back(f);
            at += sizes[k];
        }
        add("variable block sizes", {16, 32768, 48000, 1, 16, std::uint64_t(total)}, frames, mono, 16);
    }
    { // Wasted bits on the side channel and on a mid channel; LPC of
        // order 32 with precision 15 and shift 0; constant and verbatim.
        Channels shifted = {signal(n, 24, 9), signal(n, 24, 10)};
        // Clearing the low 8 bits makes every sample a multiple of 256, negative ones included.
        for (auto& ch : shifted)
            for (auto& x : ch) x &= ~std::int64_t(0xFF);
        FlacFrameSpec f = frameOf(shifted, 24);
        f.assignment = 10;
        FlacSubframe mid, side;
        // For 256 and 512 the mean is 384, which is 3 times 128 and so has only 7 zero bits, while
        // the difference of -256 has 8.
        mid.wasted = 7; // the mean of two multiples of 256, floored
        side.wasted = 8;
        f.subframes = {mid, side};
        FlacFrameSpec g = frameOf(slice(stereo24, 0, n), 24, 1);
        FlacSubframe order32;
        order32.kind = FlacSubframe::Linear;
        order32.order = 32;
        order32.coefficients.assign(32, 0);
        // With one coefficient of 1 and shift 0, the prediction is the previous sample. The other
        // 31 are zero, but the block still starts with 32 warm-up samples.
        order32.coefficients[0] = 1;
        order32.precision = 15;
        order32.shift = 0;
        FlacSubframe verbatim;
        verbatim.kind = FlacSubframe::Verbatim;
        g.subframes = {order32, verbatim};
        Channels constant = {std::vector<std::int64_t>(n, -77), std::vector<std::int64_t>(n, 123)};
        FlacFrameSpec h = frameOf(constant, 24, 2);
        FlacSubframe c;
        c.kind = FlacSubframe::Constant;
        h.subframes = {c, c};
        // The expected samples follow the order of the frames f, g and h, which gives the total of
        // 3 * n.
        Channels expected = shifted;
        for (int j = 0; j < 2; ++j) {
            expected[j].insert(expected[j].end(), stereo24[j].begin(), stereo24[j].end());
            expected[j].insert(expected[j].end(), constant[j].begin(), constant[j].end());
        }
        add("wasted bits, order 32, constant, verbatim", {16, 4096, 48000, 2, 24, std::uint64_t(3 * n)}, {f, g, h},
            expected, 24);
    }
    { // Frames whose sample size differs from STREAMINFO's, total 0, and
        // metadata blocks of every kind after STREAMINFO.
        const Channels eight = {signal(n, 8, 11)};
        const Channels twelve = {signal(n, 12, 12)};
        const Channels twenty = {signal(n, 20, 13)};
        // A total of 0 means unknown, so the frame count checked below has to come from the frames
        // themselves. The 16 bits given here match none of the three frames.
        FlacStream info{16, 4096, 8000, 1, 16, 0};
        std::vector<FlacFrameSpec> frames = {frameOf(eight, 8), frameOf(twelve, 12, 1), frameOf(twenty, 20, 2)};
        // Each pair is a metadata block type and its body. The bodies are mostly filler, so the
        // reader has to get past them without relying on their contents.
        std::string file = flacFile(info, {flacFrame(frames[0]), flacFrame(frames[1]), flacFrame(frames[2])},
                                    {{1, std::string(10, '\0')},
                                     {2, "abcd" + std::string(6, 'x')},
                                     {3, std::string(18, '\0')},
                                     {4, std::string(8, '\0')},
                                     {5, std::string(40, '\0')},
                                     {6, std::string(32, '\0')},
                                     {100, "reserved"}});
        const std::string path = folder.write("sizes.flac", file);
        auto reader = open(path);
        ASSERT_EQ(reader->error.code, 0) << reader->error.message;
        EXPECT_EQ(reader->frameCount, 3 * n);
        const auto got = readAll(*reader, 1, 3 * n, 333);
        // Each frame is scaled by its own depth: 2^7, 2^11 and 2^19. Using the 16 bits of
        // STREAMINFO would divide by 32768 and fail in all three.
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(got[0][std::size_t(i)], float(eight[0][std::size_t(i)]) / 128.0f);
            ASSERT_EQ(got[0][std::size_t(n + i)], float(twelve[0][std::size_t(i)]) / 2048.0f);
            ASSERT_EQ(got[0][std::size_t(2 * n + i)], float(twenty[0][std::size_t(i)]) / 524288.0f);
        }
    }
    for (const Case& c : cases) {
        std::vector<std::string> frames;
        for (const auto& f : c.frames) frames.push_back(flacFrame(f));
        const std::string path = folder.write("case.flac", flacFile(c.info, frames));
#ifndef _WIN32
        // Without the encoder this cross-check is skipped and the decoding is still tested. EXPECT
        // lets the decoding run even if the encoder refuses the stream.
        if (haveEncoder()) { EXPECT_TRUE(encoderAccepts(path)) << c.what; }
#endif
        auto reader = open(path);
        SCOPED_TRACE(c.what);
        expectSamples(*reader, c.expected, c.bits);
    }
}

TEST(FlacReaderWriterStreams, OneChannelOfMidSideIsTheTrueLeftAndMissingChannelsAreZero) {
    TempFolder folder;
    const int n = 1024;
    const Channels stereo = {signal(n, 16, 30), signal(n, 16, 31, -0.5)};
    FlacFrameSpec ms = frameOf(stereo, 16);
    // Mid is the floored mean, and its lost low bit comes back from the parity of side. For left 5
    // and right 2, mid and side are both 3: 2 * 3 + 1 = 7, and (7 + 3) / 2 gives 5. Even a caller
    // wanting one channel therefore needs both decoded.
    ms.assignment = 10;
    FlacFrameSpec monoFrame = frameOf({stereo[0]}, 16, 1);
    auto reader =
        open(folder.write("ms.flac", flacFile({16, 1024, 44100, 2, 16, 2 * n}, {flacFrame(ms), flacFrame(monoFrame)})));
    ASSERT_EQ(reader->error.code, 0) << reader->error.message;
    const auto left = readAll(*reader, 1, 2 * n, 100);
    // The same reader is used again with a different channel count, so rewind has to bring it back
    // to the first sample.
    reader->rewind();
    const auto both = readAll(*reader, 2, 2 * n + 10, 100);
    // The second frame carries the left channel's samples again, so its first channel must equal
    // the left channel decoded from mid and side.
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(left[0][std::size_t(i)], float(stereo[0][std::size_t(i)]) / 32768.0f);
        ASSERT_EQ(both[1][std::size_t(i)], float(stereo[1][std::size_t(i)]) / 32768.0f);
        // The second frame has one channel: the other reads zeros.
        ASSERT_EQ(both[0][std::size_t(n + i)], left[0][std::size_t(i)]);
        ASSERT_EQ(both[1][std::size_t(n + i)], 0.0f);
    }
    // The ten frames requested beyond the total must be filled too, with silence.
    for (int i = 2 * n; i < 2 * n + 10; ++i) EXPECT_EQ(both[0][std::size_t(i)] + both[1][std::size_t(i)], 0.0f);
}

// Each bad stream departs from a readable one in a single respect. The reader must report code -1
// with the exact message, and must still give silence when read.
TEST(FlacReaderWriterStreams, MalformedStreamsAreRefused) {
    TempFolder folder;
    const int n = 4096;
    const Channels mono = {signal(n, 16, 40)};
    const FlacStream info{16, 4096, 44100, 1, 16, std::uint64_t(n)};
    // Fixed order 2 of 4096 samples at 16 bits: the frame header takes 6
    // bytes, so the subframe type sits at bits 49-54, the warm-up at 56-87,
    // the residual coding method at 88 and the partition order at 90. A
    // 16-sample block adds a block-size byte: its subframe starts at bit 56.
    const std::string fixed2 = flacFrame(frameOf(mono, 16));
    FlacFrameSpec lpcSpec = frameOf(mono, 16);
    FlacSubframe lpc;
    lpc.kind = FlacSubframe::Linear;
    lpc.order = 1;
    lpc.coefficients = {1};
    // The stream stores the precision minus one, so 4 is written as code 3. Code 15 is reserved,
    // which one case below patches in.
    lpc.precision = 4;
    lpcSpec.subframes = {lpc};
    // Warm-up 56-71, precision 72-75, shift 76-80.
    const std::string lpc1 = flacFrame(lpcSpec);
    // The frame is taken by value, so the shared originals stay intact for later cases. Since the
    // checksums are not updated, the expected messages require the bad field to be reported rather
    // than a checksum mismatch.
    auto patched = [](std::string frame, std::size_t bit, std::uint32_t value, int bits) {
        setBits(frame, bit, value, bits);
        return frame;
    };
    // A pointer to member selects the one header field to override, and the frame is then written
    // by flacFrame instead of being patched afterwards.
    auto headerField = [&](int FlacFrameSpec::*field, int value) {
        FlacFrameSpec f = frameOf(mono, 16);
        f.*field = value;
        return flacFile(info, {flacFrame(f)});
    };
    FlacFrameSpec wasteAll = frameOf({std::vector<std::int64_t>(n, 0)}, 16);
    FlacSubframe constant;
    constant.kind = FlacSubframe::Constant;
    // 16 wasted bits of a 16-bit sample would leave no bits to store.
    constant.wasted = 16;
    wasteAll.subframes = {constant};
    const std::string valid = flacFile(info, {fixed2});
    FlacStream smallBlocks = info;
    smallBlocks.maxBlock = 1024;
    FlacStream huge = info;
    // 2^31 is one more than the largest int, 2147483647.
    huge.totalSamples = 0x80000000ull;
    FlacStream more = info;
    more.totalSamples = n + 1;
    FlacStream tinyBlocks = info;
    tinyBlocks.maxBlock = 15;
    FlacFrameSpec stereo = frameOf({mono[0], mono[0]}, 16);
    const Channels sixteen = {slice(mono, 0, 16)};
    FlacFrameSpec shortSpec = frameOf(sixteen, 16);
    FlacSubframe order4;
    // Four warm-up samples need a first partition of at least four. Partition order 3, patched in
    // below, cuts the 16 samples into partitions of two.
    order4.order = 4;
    shortSpec.subframes = {order4};

    // In the patched type fields, 8 | 5 means fixed order 5, one above the highest, and 32 | 31
    // means LPC order 32, as that order is stored minus one. Partition order 13 would need 8192
    // partitions for 4096 samples. Shift 0x1F is -1 in five signed bits. The cut at 30 bytes falls
    // inside STREAMINFO, which ends at byte 42.
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"no marker", "fLaX" + valid.substr(4), "File didn't start with Stream Marker"},
        {"STREAMINFO second",
         "fLaC" + metadataBlock(4, std::string(8, '\0'), false) + metadataBlock(0, streamInfo(info), true) + fixed2,
         "StreamInfo block is not the first metadata block"},
        {"no STREAMINFO", "fLaC" + metadataBlock(1, std::string(4, '\0'), true) + fixed2,
         "File doesn't contain a StreamInfo block"},
        {"largest block below 16", flacFile(tinyBlocks, {fixed2}), "Blocksize has to be in the range 16 - 65535."},
        {"block size code 0", headerField(&FlacFrameSpec::blockCode, 0), "Invalid block size value"},
        {"sample rate code 15", headerField(&FlacFrameSpec::rateCode, 15), "Invalid sample rate value"},
        {"channel assignment 11", headerField(&FlacFrameSpec::assignment, 11), "Unexpected channelAssignment"},
        {"sample size code 3", headerField(&FlacFrameSpec::sizeCode, 3), "Invalid sample size value"},
        {"number lead byte 0xFF", flacFile(info, {patched(fixed2, 32, 0xFF, 8)}), "Invalid frame number"},
        {"number lead byte 0x80", flacFile(info, {patched(fixed2, 32, 0x80, 8)}), "Invalid frame number"},
        {"block above the largest", flacFile(smallBlocks, {fixed2}),
         "AudioFrame contained a bigger block than reported in the StreamInfo block."},
        {"more channels", flacFile(info, {flacFrame(stereo)}),
         "Subframe contains more channels than the STREAMINFO block specified."},
        {"fixed order 5", flacFile(info, {patched(fixed2, 49, 8 | 5, 6)}), "Fixed predictor of invalid order"},
        {"reserved type 2", flacFile(info, {patched(fixed2, 49, 2, 6)}), "Invalid subframe type in SubFrame"},
        {"reserved type 16", flacFile(info, {patched(fixed2, 49, 16, 6)}), "Invalid subframe type in SubFrame"},
        {"wasted bits of the whole sample", flacFile(info, {flacFrame(wasteAll)}), "Invalid wasted bits count"},
        {"order above the block",
         flacFile({16, 4096, 44100, 1, 16, 16}, {patched(flacFrame(frameOf(sixteen, 16)), 57, 32 | 31, 6)}),
         "Predictor order is larger than the block"},
        {"partition order not dividing", flacFile(info, {patched(fixed2, 90, 13, 4)}), "Invalid partition order"},
        {"first partition shorter than the order",
         flacFile({16, 4096, 44100, 1, 16, 16}, {patched(flacFrame(shortSpec), 56 + 8 + 4 * 16 + 2, 3, 4)}),
         "Invalid partition order"},
        {"negative shift", flacFile(info, {patched(lpc1, 76, 0x1F, 5)}), "Negative prediction shift"},
        {"precision code 15", flacFile(info, {patched(lpc1, 72, 15, 4)}), "Invalid coefficient precision"},
        {"residual method 2", flacFile(info, {patched(fixed2, 88, 2, 2)}), "Invalid residual coding method"},
        {"residual method 3", flacFile(info, {patched(fixed2, 88, 3, 2)}), "Invalid residual coding method"},
        {"cut inside a frame", valid.substr(0, valid.size() - 300), "File ends inside an audio frame."},
        {"cut inside the metadata", valid.substr(0, 30), "File ends inside its metadata."},
        {"total above the int range", flacFile(huge, {fixed2}), "File holds more samples than can be read."},
        {"total not the frames' sum", flacFile(more, {fixed2}),
         "File contains a corrupt StreamInfo block. The number of reported samples is not the same as the *actual* "
         "number of samples."},
    };
    for (const auto& c : cases) {
        auto reader = open(folder.write("bad.flac", c.bytes));
        EXPECT_EQ(reader->error.code, -1) << c.what;
        EXPECT_EQ(reader->error.message, c.message) << c.what;
        // The buffer starts with non-zero values, so the zeros checked below prove that a failed
        // reader writes its output rather than leaving it untouched.
        float out[8] = {5, 5, 5, 5, 5, 5, 5, 5};
        float* p = out;
        reader->rewind();
        reader->readFrames(&p, 1, 8);
        for (float v : out) ASSERT_EQ(v, 0.0f) << c.what;
    }
    // The valid stream the cases were patched from, and one with trailing
    // bytes after its last frame, are read.
    for (const std::string& bytes : {valid, valid + "TAG trailing"}) {
        // The first frame already supplies the 4096 samples STREAMINFO promises, so the trailing
        // text must not count as a broken frame.
        auto reader = open(folder.write("good.flac", bytes));
        expectSamples(*reader, mono, 16);
    }
}

#ifndef _WIN32
TEST(FlacReaderEncoderStreams, DecodeToThePcmTheyWereEncodedFrom) {
    // Here a missing encoder fails the test instead of skipping it, because nothing can be tested
    // without it.
    ASSERT_TRUE(haveEncoder()) << "Debian's flac encoder is needed (tools/setup.sh installs it)";
    TempFolder folder;
    // 20000 is not a multiple of most block sizes below, so those streams end in a short block:
    // 4096 goes in four times and leaves 3616.
    const int n = 20000;
    struct Case {
        const char* what;
        int bits, channels, rate;
        const char* options;
        int kind; // 0 signal, 1 noise, 2 silence, 3 low bits zero
    } cases[] = {
        {"16-bit stereo default", 16, 2, 44100, "", 0},
        {"16-bit best", 16, 2, 44100, "-8", 0},
        {"fixed predictors only", 16, 2, 44100, "-l 0 -b 1152", 0},
        {"LPC order 32, fine partitions", 16, 1, 48000, "--lax -l 32 -r 15 -b 4096", 0},
        {"exhaustive stereo modes", 16, 2, 44100, "-m -e -b 576", 0},
        {"independent stereo", 16, 2, 44100, "--no-mid-side -b 192", 0},
        {"noise is verbatim", 16, 2, 44100, "-b 100", 1},
        {"silence is constant", 16, 2, 44100, "-b 1000", 2},
        {"8-bit", 8, 1, 8000, "-b 256", 0},
        {"24-bit with wasted bits", 24, 2, 96000, "-b 2048", 3},
        {"24-bit noise (Rice2)", 24, 2, 48000, "", 1},
        {"32-bit", 32, 2, 48000, "", 0},
        {"odd rate, code 12", 16, 1, 50000, "-b 16384 --lax", 0},
        {"odd rate, code 13", 16, 1, 11025, "", 0},
        {"odd rate, code 14", 16, 1, 96010, "--lax", 0},
        {"metadata blocks", 16, 2, 44100, "-T ARTIST=x --padding=5000 -S 1s", 0},
        {"six channels", 16, 6, 48000, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int32_t> samples;
        Channels expected;
        std::mt19937 rng(7);
        // The shift is done in 64 bits because 2^31, needed for 32-bit samples, does not fit in an
        // int.
        const std::int64_t full = std::int64_t(1) << (c.bits - 1);
        std::uniform_int_distribution<std::int64_t> noise(-full, full - 1);
        for (int j = 0; j < c.channels; ++j) {
            auto s = signal(n, c.bits, unsigned(j + 1));
            // Kind 0 keeps the signal as it is. Kind 3 clears the low 6 bits, so every sample has
            // at least that many wasted bits.
            for (auto& x : s) {
                if (c.kind == 1) x = noise(rng);
                if (c.kind == 2) x = 0;
                if (c.kind == 3) x &= ~std::int64_t(0x3F);
            }
            expected.push_back(s);
        }
        // PCM data is interleaved, so the channel loop is the inner one.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < c.channels; ++j)
                samples.push_back(std::int32_t(expected[std::size_t(j)][std::size_t(i)]));
        const int bytes = (c.bits + 7) / 8;
        const std::string out = (folder.path / "out.flac").string();
        std::string input, format;
        if (bytes == 1) {
            // WAV has no signed 8-bit samples: the encoder reads them raw.
            input = folder.write("in.raw", pcmBytes(samples, 1, true));
            // Raw input has no header, so the format must be given in full. The fixed channel
            // count of 1 holds because the only 8-bit case is mono.
            format = " --force-raw-format --endian=little --sign=signed --channels=1 --bps=8 --sample-rate=" +
                     std::to_string(c.rate);
        } else {
            // More than two channels need the extensible header and its mask.
            WavOptions o;
            // Sets one speaker bit per channel, for example 0x3F for six.
            o.channelMask = (1u << c.channels) - 1;
            input = folder.write("in.wav", wavFile(c.channels > 2 ? 0xFFFE : 1, c.channels, bytes,
                                                   std::uint32_t(c.rate), pcmBytes(samples, bytes, true), o));
        }
        // The output name is the same for every case, so --force is needed to overwrite the
        // previous file.
        const std::string command =
            std::string("flac --silent --force ") + c.options + format + " -o '" + out + "' '" + input + "'";
        // Unlike a failure inside expectSamples, this one ends the whole test, as there would be
        // no fresh stream to decode.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        auto reader = open(out);
        EXPECT_EQ(reader->sampleRate, float(c.rate));
        expectSamples(*reader, expected, c.bits, 777);
    }
}

TEST(FlacReaderEncoderStreams, ATotalOfZeroIsTakenFromTheFrames) {
    ASSERT_TRUE(haveEncoder());
    TempFolder folder;
    const Channels mono = {signal(5000, 16, 50)};
    // With one channel there is nothing to interleave, and 16-bit values fit when narrowed to 32
    // bits.
    std::vector<std::int32_t> samples(mono[0].begin(), mono[0].end());
    const std::string wav = folder.write("in.wav", wavFile(1, 1, 2, 44100, pcmBytes(samples, 2, true)));
    const std::string out = (folder.path / "piped.flac").string();
    // Written to a pipe, the encoder cannot go back to fill in the total.
    ASSERT_EQ(std::system(("flac --silent --force -c - < '" + wav + "' > '" + out + "'").c_str()), 0);
    // expectSamples also compares the frame count, so the reader must have found the 5000 samples
    // by going through the frames.
    auto reader = open(out);
    expectSamples(*reader, mono, 16);
}
#endif
