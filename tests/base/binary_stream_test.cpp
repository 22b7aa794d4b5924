/*
 * Pins the byte format that the binary readers and writers share: a header of four signature bytes
 * and a 32-bit little-endian version, strings as a 32-bit length followed by their bytes, and
 * four-byte numbers. Readers run over hand-built bytes, writers are compared with such bytes, and
 * the file and resource variants are driven through the same calls. Failed reads show in the state
 * of the underlying stream, so the tests look at it beside the returned values. The error result,
 * which keeps the first real error, is covered as well.
 */
#include "base/binary_stream.h"
#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

namespace {

// Bytes are appended one at a time, so zeros stay in the string, and taking int allows values
// above 0x7F in the braces.
std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Little-endian 32-bit length or version.
std::string le32(std::int32_t v) {
    // Shifting the unsigned value gives negative numbers their two's complement bytes: -2 becomes
    // FE FF FF FF.
    const auto u = static_cast<std::uint32_t>(v);
    return bytesOf({int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF), int(u >> 24)});
}

TEST(BinaryDataReader, ReadHeader) {
    struct Case {
        const char* name;
        std::string data;
        const char* expected;
        bool matches;
        std::int32_t version;
    };
    // The version is taken even when the signature differs, but an incomplete one counts as 0 and
    // fails the match. An expected signature shorter than four characters is compared as if padded
    // with zeros; one of five can never equal the four bytes read.
    const Case cases[] = {
        {"empty stream", "", "MT4p", false, 0},
        {"match", "MT4p" + le32(7), "MT4p", true, 7},
        {"other signature keeps version", "MKBS" + le32(7), "MT4p", false, 7},
        {"short version", "MT4p" + bytesOf({7, 0}), "MT4p", false, 0},
        {"signature only", "MT4p", "MT4p", false, 0},
        {"padded short signature", std::string("abc\0", 4) + le32(-2), "abc", true, -2},
        {"longer expected never matches", "MT4p" + le32(1), "MT4pX", false, 1},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.data);
        BinaryDataReader reader(&in);
        // Starting from 99 shows that a version of 0 was set by the call and not merely left over.
        reader.version = 99;
        EXPECT_EQ(reader.readHeader(c.expected), c.matches) << c.name;
        EXPECT_EQ(reader.version, c.version) << c.name;
    }
    // Without a stream the reader answers false and does not crash.
    BinaryDataReader noStream;
    EXPECT_FALSE(noStream.readHeader("MT4p"));
}

TEST(BinaryDataReader, ReadStringEdges) {
    struct Case {
        const char* name;
        std::string data;
        std::string expected;
        bool failed;
        std::streamoff consumed; // position afterwards when not failed
    };
    // The consumed count includes the length field: "plain" takes 4 + 3 = 7 bytes, while a zero or
    // negative length takes just 4 and leaves the rest unread. A length beyond the data yields an
    // empty string, not the part that was there.
    const Case cases[] = {
        {"negative length", le32(-5) + "abcdef", "", false, 4},
        {"zero length", le32(0) + "abc", "", false, 4},
        {"plain", le32(3) + "abcdef", "abc", false, 7},
        {"binary bytes", le32(3) + bytesOf({0, 0xFF, 10}), bytesOf({0, 0xFF, 10}), false, 7},
        {"length beyond data", le32(10) + "abc", "", true, 0},
        {"huge length", le32(0x7FFFFFFF) + "abc", "", true, 0},
        {"missing length", bytesOf({3, 0}), "", true, 0},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.data);
        BinaryDataReader reader(&in);
        EXPECT_EQ(reader.readString(), c.expected) << c.name;
        EXPECT_EQ(in.fail(), c.failed) << c.name;
        // tellg returns -1 on a failed stream, so the position means something only after a
        // successful read.
        if (!c.failed) { EXPECT_EQ(static_cast<std::streamoff>(in.tellg()), c.consumed) << c.name; }
    }
}

TEST(BinaryDataReader, LongStringsAcrossReadChunks) {
    std::string text(200000, 'x');
    // A changing letter every 977 bytes ('a' at 0, 'p' at 977, 'e' at 1954) makes a lost, repeated
    // or swapped piece visible in the comparison.
    for (std::size_t i = 0; i < text.size(); i += 977) text[i] = static_cast<char>('a' + i % 26);
    {
        std::istringstream in(le32(static_cast<std::int32_t>(text.size())) + text + "tail");
        BinaryDataReader reader(&in);
        EXPECT_EQ(reader.readString(), text);
        EXPECT_FALSE(in.fail());
    }
    {
        // The length claims 200001 bytes where 200000 follow. The shortage shows only at the very
        // end, and the text read up to there must still be dropped.
        std::istringstream in(le32(static_cast<std::int32_t>(text.size()) + 1) + text);
        BinaryDataReader reader(&in);
        EXPECT_EQ(reader.readString(), "");
        EXPECT_TRUE(in.fail());
    }
}

TEST(BinaryDataWriter, EncodingAndRoundTrip) {
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    EXPECT_TRUE(writer.writeHeader("abc", 1));
    EXPECT_TRUE(writer.writeHeader("MKBSXX", 2)); // only 4 bytes of the signature
    EXPECT_TRUE(writer.writeInt32(-2));
    EXPECT_TRUE(writer.writeFloat(1.0f));
    // The length counts bytes, not characters: the u-umlaut takes two in UTF-8, so this
    // four-letter word is stored with length 5.
    EXPECT_TRUE(
        writer.writeString("Gr\xC3\xBC"
                           "n"));
    EXPECT_TRUE(writer.writeString(""));
    EXPECT_TRUE(writer.succeeded());
    // 1.0f is 0x3F800000, hence 00 00 80 3F with the lowest byte first.
    const std::string expected = std::string("abc\0", 4) + le32(1) + "MKBS" + le32(2) +
                                 bytesOf({0xFE, 0xFF, 0xFF, 0xFF}) + bytesOf({0, 0, 0x80, 0x3F}) + le32(5) +
                                 "Gr\xC3\xBC"
                                 "n" +
                                 le32(0);
    EXPECT_EQ(out.str(), expected);

    std::istringstream in(out.str());
    BinaryDataReader reader(&in);
    EXPECT_TRUE(reader.readHeader("abc"));
    EXPECT_TRUE(reader.readHeader("MKBS"));
    EXPECT_EQ(reader.version, 2);
    EXPECT_EQ(reader.readInt32(), -2);
    EXPECT_EQ(reader.readFloat(), 1.0f);
    EXPECT_EQ(reader.readString(),
              "Gr\xC3\xBC"
              "n");
    EXPECT_EQ(reader.readString(), "");
    // Reading the last string must not set the fail flag; the extra read below then shows that
    // fewer than four bytes were left.
    EXPECT_FALSE(in.fail());
    reader.readInt32();
    EXPECT_TRUE(in.fail());
}

TEST(BinaryDataWriter, ReportsFailedStream) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    BinaryDataWriter writer(&out);
    EXPECT_FALSE(writer.writeHeader("MT4p", 1));
    EXPECT_FALSE(writer.writeString("x"));
    EXPECT_FALSE(writer.succeeded());
    BinaryDataWriter noStream;
    EXPECT_FALSE(noStream.writeInt32(1));
}

TEST(ErrorResult, KeepsFirstError) {
    ErrorResult result;
    IErrorResult& sink = result;
    // Code 0 is only a note: its text is kept while no error is set. The first nonzero code then
    // fixes both code and message, so neither the second error nor the later note changes them.
    sink.setError(0, "note only");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.message, "note only");
    sink.setError(3, "first");
    sink.setError(5, "second");
    sink.setError(0, "later note");
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.message, "first");

    ErrorResult copy(result);
    EXPECT_EQ(copy.code, 3);
    EXPECT_EQ(copy.message, "first");

    ErrorReporter bare;
    bare.code = -1;
    bare.message = "bare";
    ErrorResult fromBare(bare);
    EXPECT_EQ(fromBare.code, -1);
    EXPECT_EQ(fromBare.message, "bare");

    // Assignment replaces, even with a free result.
    copy = ErrorResult();
    EXPECT_EQ(copy.code, 0);
    EXPECT_EQ(copy.message, "");
    copy = fromBare;
    EXPECT_EQ(copy.code, -1);
    // Self-assignment must keep the text, which releasing the old message before copying would
    // lose.
    copy = copy;
    EXPECT_EQ(copy.message, "bare");

    ErrorResult nullMessage;
    // A null message is stored as an empty string.
    nullMessage.setError(2, nullptr);
    EXPECT_EQ(nullMessage.code, 2);
    EXPECT_EQ(nullMessage.message, "");
}

class BinaryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A random number in the name keeps test programs running at the same time off each
        // other's file.
        std::random_device random;
        const auto file =
            std::filesystem::temp_directory_path() / ("mt_binary_stream_" + std::to_string(random()) + ".bin");
        // The path is carried as UTF-8 bytes in a plain string. TearDown turns it back through
        // u8string, because a path built from plain char would be read in the system code page on
        // Windows.
        const std::u8string name = file.u8string();
        path.assign(name.begin(), name.end());
    }
    void TearDown() override {
        std::filesystem::remove(std::filesystem::path(std::u8string(path.begin(), path.end())));
    }
    std::string path;
};

TEST_F(BinaryFiles, WriteThenReadBack) {
    {
        // The inner scope destroys the writer before the reader opens the same file, so nothing is
        // still waiting in a buffer.
        BinaryFileWriter writer(path);
        EXPECT_TRUE(writer.writeHeader("MT4p", 3));
        EXPECT_TRUE(writer.writeString("Bass"));
        EXPECT_TRUE(writer.writeFloat(0.5f));
    }
    BinaryFileReader reader(path);
    EXPECT_TRUE(reader.readHeader("MT4p"));
    EXPECT_EQ(reader.version, 3);
    EXPECT_EQ(reader.readString(), "Bass");
    EXPECT_EQ(reader.readFloat(), 0.5f);
    EXPECT_FALSE(reader.stream->fail());

    BinaryFileReader missing(path + ".missing");
    // Opening a missing file does not throw: the stream object exists, but reads from it fail and
    // the version becomes 0.
    ASSERT_NE(missing.stream, nullptr);
    EXPECT_FALSE(missing.readHeader("MT4p"));
    EXPECT_EQ(missing.version, 0);
}

TEST(BinaryResourceReader, ReadsRegisteredResourceOrThrows) {
    // Static, because the resource is registered by pointer and stays registered after the test
    // has ended.
    static const std::string bytes = "MKSP" + le32(2) + le32(4) + "data";
    registerResource("binary_stream_test.spectrum", bytes.data(), bytes.size());
    BinaryResourceReader reader("binary_stream_test.spectrum");
    EXPECT_TRUE(reader.readHeader("MKSP"));
    EXPECT_EQ(reader.version, 2);
    EXPECT_EQ(reader.readString(), "data");
    // Unlike a missing file, a missing resource is reported by the constructor itself.
    EXPECT_THROW(BinaryResourceReader("binary_stream_test_missing.spectrum"), EResource);
}

} // namespace
