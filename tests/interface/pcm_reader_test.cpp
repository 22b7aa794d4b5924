// WAV and AIFF readers: exact decoding of every accepted format, the
// chunk walks, refusals of what they cannot read, and the reader factory.
#include <gtest/gtest.h>

#include "interface/reader_test_support.h"
#include "support/alloc_counter.h"

using namespace audiowriters;
using namespace readertest;

namespace {

constexpr int kFrames = 300;

// Interleaved integer samples of `channels` channels.
std::vector<std::int32_t> interleaved(int channels, int bits, unsigned seed) {
    return fullRange(kFrames * channels, bits, seed);
}

void expectDecoded(AudioFileReader& reader, const std::vector<float>& expected, int channels) {
    ASSERT_EQ(reader.error.code, 0) << reader.error.message;
    ASSERT_EQ(reader.frameCount, kFrames);
    ASSERT_EQ(reader.channelCount, channels);
    const auto got = readAll(reader, channels, kFrames, 64);
    for (int j = 0; j < channels; ++j)
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(got[j][i], expected[std::size_t(i * channels + j)]) << "channel " << j << " frame " << i;
}

std::vector<float> scaled(const std::vector<std::int32_t>& v, int bits) {
    std::vector<float> f;
    for (auto x : v) f.push_back(float(double(x) / double(std::int64_t(1) << (bits - 1))));
    return f;
}

std::vector<float> floats(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(count));
    for (auto& x : v) x = d(rng);
    return v;
}

} // namespace

TEST(WaveReader, DecodesEveryAcceptedFormatExactly) {
    TempFolder folder;
    struct Case {
        int tag, subFormat, bytes, channels;
    } cases[] = {{1, 0, 2, 1}, {1, 0, 3, 2}, {3, 0, 4, 2}, {0xFFFE, 1, 2, 3}, {0xFFFE, 1, 3, 1}, {0xFFFE, 3, 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << " bytes " << c.bytes << " channels " << c.channels);
        WavOptions o;
        o.subFormat = c.subFormat;
        std::vector<float> expected;
        std::string data;
        if (c.bytes == 4) {
            expected = floats(kFrames * c.channels, 7);
            data = floatBytes(expected, true);
        } else {
            const auto ints = interleaved(c.channels, 8 * c.bytes, 11);
            expected = scaled(ints, 8 * c.bytes);
            data = pcmBytes(ints, c.bytes, true);
        }
        auto reader = open(folder.write("a.wav", wavFile(c.tag, c.channels, c.bytes, 48000, data, o)));
        ASSERT_TRUE(reader);
        EXPECT_FALSE(reader->isFloat != (c.bytes == 4));
        EXPECT_EQ(reader->sampleRate, 48000.0f);
        expectDecoded(*reader, expected, c.channels);
    }
}

TEST(WaveReader, FullScaleValues) {
    TempFolder folder;
    auto r16 = open(folder.write("a.wav", wavFile(1, 1, 2, 44100, pcmBytes({-32768, 32767}, 2, true))));
    auto r24 = open(folder.write("b.wav", wavFile(1, 1, 3, 44100, pcmBytes({-0x800000, 0x7FFFFF}, 3, true))));
    float a[2], b[2];
    float* pa = a;
    float* pb = b;
    r16->readFrames(&pa, 1, 2);
    r24->readFrames(&pb, 1, 2);
    EXPECT_EQ(a[0], -1.0f);
    EXPECT_EQ(a[1], 0.999969482421875f);
    EXPECT_EQ(b[0], -1.0f);
    EXPECT_EQ(b[1], float(0x7FFFFF) / float(0x800000));
}

TEST(WaveReader, SkipsOddChunksWithTheirPadByte) {
    TempFolder folder;
    const auto ints = interleaved(2, 16, 3);
    WavOptions o;
    o.beforeData = riffChunk("LIST", std::string(13, 'x')) + riffChunk("JUNK", std::string(1, 'j'));
    auto reader = open(folder.write("a.wav", wavFile(1, 2, 2, 44100, pcmBytes(ints, 2, true), o)));
    expectDecoded(*reader, scaled(ints, 16), 2);
}

TEST(WaveReader, SpeakerCodesByChannelCount) {
    TempFolder folder;
    const std::vector<std::vector<int>> expected = {{0x100},
                                                    {0x21E, 0x41E},
                                                    {0x21E, 0x41E, 0},
                                                    {0x21E, 0x41E, 0x26E, 0x46E},
                                                    {0x21E, 0x41E, 0x900, 0x26E, 0x46E},
                                                    {0x21E, 0x41E, 0x900, 0x1100, 0x26E, 0x46E}};
    for (int channels = 1; channels <= 6; ++channels) {
        auto reader = open(folder.write("a.wav", wavFile(1, channels, 2, 44100, std::string(2 * channels, '\0'))));
        ASSERT_EQ(reader->error.code, 0);
        std::vector<int> codes(reader->speakers, reader->speakers + 16);
        std::vector<int> want = expected[std::size_t(channels - 1)];
        want.resize(16, 0);
        EXPECT_EQ(codes, want) << channels << " channels";
    }
}

TEST(WaveReader, RefusesWhatItCannotRead) {
    TempFolder folder;
    const std::string two(4, '\0');
    auto plain = [&](int tag, int channels, int bytes, WavOptions o = {}) {
        return wavFile(tag, channels, bytes, 44100, std::string(std::size_t(channels * bytes * 4), '\0'), o);
    };
    WavOptions dataFirst, noFmt, adpcm, badAlign;
    dataFirst.dataBeforeFmt = true;
    noFmt.noFmt = true;
    adpcm.subFormat = 2;
    badAlign.blockAlign = 5;
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"8-bit", plain(1, 1, 1), "Unsupported wave format."},
        {"32-bit integer", plain(1, 2, 4), "Unsupported wave format."},
        {"64-bit float", plain(3, 1, 8), "Unsupported wave format."},
        {"A-law", plain(6, 1, 2), "Unsupported wave format."},
        {"extensible ADPCM", plain(0xFFFE, 2, 4, adpcm), "Unsupported wave format."},
        {"no fmt chunk", plain(1, 1, 2, noFmt), "Unsupported wave format."},
        {"no channels", plain(1, 0, 2), "Unsupported wave format."},
        {"block align not whole samples", plain(1, 2, 2, badAlign), "Unsupported wave format."},
        {"17 channels", plain(1, 17, 2), "Wave file contains too many audio channels."},
        {"7 channels", plain(1, 7, 2), "Unsupported channel layout"},
        {"data before fmt", plain(1, 1, 2, dataFirst), "Wave file doesn't contain a data chunk"},
        {"not RIFF", "RIFX" + plain(1, 1, 2).substr(4), ""},
        {"not WAVE", plain(1, 1, 2).replace(8, 4, "AVI "), ""},
        {"empty file", "", ""},
    };
    for (const auto& c : cases) {
        auto reader = open(folder.write("bad.wav", c.bytes));
        ASSERT_TRUE(reader) << c.what;
        EXPECT_EQ(reader->error.code, -1) << c.what;
        EXPECT_EQ(reader->error.message, c.message) << c.what;
        // A failed reader yields silence, never stale or uninitialised data.
        float out[4] = {9, 9, 9, 9};
        float* p = out;
        reader->rewind();
        reader->readFrames(&p, 1, 4);
        for (float v : out) EXPECT_EQ(v, 0.0f) << c.what;
    }
}

TEST(WaveReader, DataChunkLongerThanTheFileIsCutToWhatIsThere) {
    TempFolder folder;
    WavOptions o;
    o.dataSize = 4000;
    auto reader =
        open(folder.write("a.wav", wavFile(1, 2, 2, 44100, pcmBytes({1000, -1000, 2000, -2000, 7}, 2, true), o)));
    ASSERT_EQ(reader->error.code, 0);
    // Two whole frames; the odd trailing sample is no frame.
    EXPECT_EQ(reader->frameCount, 2);
    const auto got = readAll(*reader, 2, 4, 4);
    EXPECT_EQ(got[0], (std::vector<float>{1000 / 32768.0f, 2000 / 32768.0f, 0, 0}));
    EXPECT_EQ(got[1], (std::vector<float>{-1000 / 32768.0f, -2000 / 32768.0f, 0, 0}));
}

TEST(AiffReader, DecodesIntegerAndFloatAtExactRates) {
    TempFolder folder;
    struct Case {
        bool compressed;
        int bits, channels;
        double rate;
    } cases[] = {{false, 16, 2, 8000}, {false, 24, 1, 44100}, {true, 32, 2, 48000}, {false, 16, 3, 96000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits at " << c.rate);
        AiffOptions o;
        o.compressed = c.compressed;
        o.type = "FL32";
        o.name = "Float 32"; // eight characters: a pad byte follows
        std::vector<float> expected;
        std::string data;
        if (c.compressed) {
            expected = floats(kFrames * c.channels, 5);
            data = floatBytes(expected, false);
        } else {
            const auto ints = interleaved(c.channels, c.bits, 9);
            expected = scaled(ints, c.bits);
            data = pcmBytes(ints, c.bits / 8, false);
        }
        auto reader = open(
            folder.write(c.compressed ? "a.aiff" : "a.aif", aiffFile(c.channels, kFrames, c.bits, c.rate, data, o)));
        EXPECT_EQ(reader->sampleRate, float(c.rate));
        expectDecoded(*reader, expected, c.channels);
    }
}

TEST(AiffReader, SoundDataOffsetAndChunksBeforeIt) {
    TempFolder folder;
    const auto ints = interleaved(1, 16, 4);
    AiffOptions o;
    o.offset = 6;
    o.beforeSound = aiffChunk("NAME", "odd");
    auto reader = open(folder.write("a.aif", aiffFile(1, kFrames, 16, 44100, pcmBytes(ints, 2, false), o)));
    expectDecoded(*reader, scaled(ints, 16), 1);
}

TEST(AiffReader, RefusesWhatItCannotRead) {
    TempFolder folder;
    const std::string data(64, '\0');
    auto make = [&](int channels, int bits, AiffOptions o = {}) { return aiffFile(channels, 4, bits, 44100, data, o); };
    AiffOptions none, longComm, soundFirst, unnamed;
    none.compressed = true;
    none.name = "not compressed";
    unnamed.compressed = true;
    unnamed.type = "sowt";
    unnamed.name = "";
    longComm.commSize = 20;
    soundFirst.soundFirst = true;
    std::string noSound = make(1, 16);
    noSound.resize(noSound.find("SSND"));
    std::string noComm = "FORM" + std::string(4, '\0') + "AIFF" + aiffChunk("ANNO", "note");
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"compression NONE", make(1, 16, none), "Unsupported compression type/format in COMM chunk: not compressed."},
        {"unnamed compression", make(1, 16, unnamed), "Unsupported compression type/format in COMM chunk: sowt."},
        {"COMM of 20 bytes", make(1, 16, longComm), "COMM chunk Invalid."},
        {"SSND before COMM", make(1, 16, soundFirst), "Found SSND chunk before COMM chunk."},
        {"8-bit", make(1, 8), "Unsupported format."},
        {"32-bit integer", make(1, 32), "Unsupported format."},
        {"17 channels", make(17, 16), "Unsupported format."},
        {"no channels", make(0, 16), "Unsupported format."},
        {"negative channels", make(-2, 16), "Unsupported format."},
        {"no SSND", noSound, "Unable to find SSND Chunk."},
        {"no COMM", noComm, "Unable to find COMM Chunk."},
        {"not FORM", "RIFF" + make(1, 16).substr(4), "File header malformed."},
        {"not AIFF", make(1, 16).replace(8, 4, "8SVX"), ""},
    };
    for (const auto& c : cases) {
        auto reader = open(folder.write("bad.aiff", c.bytes));
        EXPECT_EQ(reader->error.code, -1) << c.what;
        EXPECT_EQ(reader->error.message, c.message) << c.what;
    }
    auto missing = open((folder.path / "missing.aif").string());
    EXPECT_EQ(missing->error.message, "Couldn't open file.");
}

TEST(AiffReader, FramesBeyondTheSoundChunkAreNotRead) {
    TempFolder folder;
    // COMM promises 100 frames, the file holds 3.
    auto reader = open(folder.write("a.aif", aiffFile(1, 100, 16, 44100, pcmBytes({100, 200, 300}, 2, false))));
    ASSERT_EQ(reader->error.code, 0);
    EXPECT_EQ(reader->frameCount, 3);
    const auto got = readAll(*reader, 1, 5, 5);
    EXPECT_EQ(got[0], (std::vector<float>{100 / 32768.0f, 200 / 32768.0f, 300 / 32768.0f, 0, 0}));
}

TEST(AudioFileReaderFactory, PicksTheReaderByExtensionInAnyCase) {
    TempFolder folder;
    const std::string wav = wavFile(1, 1, 2, 44100, pcmBytes({1, 2, 3}, 2, true));
    const std::string aiff = aiffFile(1, 3, 16, 44100, pcmBytes({1, 2, 3}, 2, false));
    const struct {
        const char* name;
        const std::string* bytes;
        bool opens;
    } cases[] = {{"take.wav", &wav, true},     {"TAKE01.WAV", &wav, true}, {"take.Wav", &wav, true},
                 {"take.aif", &aiff, true},    {"take.aiff", &aiff, true}, {"TAKE.AIFF", &aiff, true},
                 {"take.mp3", &wav, false},    {"take", &wav, false},      {"take.wav.txt", &wav, false},
                 {"take.flac.wav", &wav, true}};
    for (const auto& c : cases) {
        const std::string path = folder.write(c.name, *c.bytes);
        auto reader = open(path);
        EXPECT_EQ(bool(reader), c.opens) << c.name;
        if (reader) { EXPECT_EQ(reader->frameCount, 3) << c.name; }
    }
}

TEST(AudioFileReaderFactory, BothSeparatorsReachTheSameFile) {
    TempFolder folder;
    folder.write("x.wav", wavFile(1, 1, 2, 44100, pcmBytes({5, 6}, 2, true)));
    const std::string dir = folder.path.string();
    for (const std::string& path : {dir + "/x.wav", dir + "\\x.wav"}) {
        auto reader = open(path);
        ASSERT_TRUE(reader) << path;
        EXPECT_EQ(reader->error.code, 0) << path;
        EXPECT_EQ(reader->frameCount, 2) << path;
    }
}

TEST(AudioFileReaderBlocks, BlockSizesAndRewindGiveTheSameFramesThenZeros) {
    // Every reader, FLAC across its stereo decoding.
    TempFolder folder;
    const auto ints = interleaved(2, 24, 21);
    FlacFrameSpec midSide;
    midSide.bits = 24;
    midSide.assignment = 10;
    midSide.channels.resize(2);
    for (int i = 0; i < kFrames; ++i)
        for (int j = 0; j < 2; ++j) midSide.channels[std::size_t(j)].push_back(ints[std::size_t(2 * i + j)]);
    const std::string files[] = {
        folder.write("a.wav", wavFile(1, 2, 3, 44100, pcmBytes(ints, 3, true))),
        folder.write("a.aif", aiffFile(2, kFrames, 24, 44100, pcmBytes(ints, 3, false))),
        folder.write("a.flac", flacFile({16, kFrames, 44100, 2, 24, kFrames}, {flacFrame(midSide)}))};
    for (const auto& path : files) {
        auto reader = open(path);
        ASSERT_EQ(reader->error.code, 0) << path;
        std::vector<std::vector<std::vector<float>>> runs;
        for (int block : {1, 7, 2048}) {
            EXPECT_EQ(reader->rewind(), kFrames);
            runs.push_back(readAll(*reader, 2, kFrames + 50, block));
        }
        EXPECT_EQ(runs[0], runs[1]) << path;
        EXPECT_EQ(runs[0], runs[2]) << path;
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(runs[0][j][0], float(ints[j]) / 8388608.0f);
            for (int i = kFrames; i < kFrames + 50; ++i) ASSERT_EQ(runs[0][j][i], 0.0f);
        }
        // Reading streams through the reader's fixed buffers.
        std::vector<float> left(64), right(64);
        float* pointers[2] = {left.data(), right.data()};
        reader->rewind();
        testsupport::AllocationScope scope;
        for (int at = 0; at < kFrames + 64; at += 64) reader->readFrames(pointers, 2, 64);
        EXPECT_EQ(scope.count(), 0u) << path;
    }
}
