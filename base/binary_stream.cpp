/*
 * Encodes and decodes small binary blocks over standard streams, byte by byte, so the processor's
 * own byte order does not matter. Compound reads and writes build on the integer and raw byte
 * calls. Errors collect in the stream's state, which stays failed until cleared, so a caller can
 * test once after several calls. The base classes only borrow their stream; the file and resource
 * classes open one and delete it. ErrorReporter stands apart and holds the first error stored in
 * it.
 */
#include "base/binary_stream.h"

#include "base/files.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <istream>
#include <ostream>

namespace {

std::uint32_t decodeLittleEndian(const unsigned char* b) {
    // Bytes 01 02 00 00 give 1 + 2 * 256 = 513. The casts come before the shifts because a byte
    // promotes to signed int, where b[3] << 24 could overflow.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void encodeLittleEndian(std::uint32_t v, unsigned char* b) {
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
    b[3] = static_cast<unsigned char>(v >> 24);
}

} // namespace

bool BinaryDataReader::readBytes(void* data, std::size_t size) {
    if (!stream) return false;
    stream->read(static_cast<char*>(data), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(stream->gcount()) == size && !stream->fail();
}

std::int32_t BinaryDataReader::readInt32() {
    // Zeroed because the result of readBytes is ignored: without a stream the value is 0, and a
    // lone last byte 05 gives 5 with the stream failed.
    unsigned char b[4] = {};
    readBytes(b, 4);
    return static_cast<std::int32_t>(decodeLittleEndian(b));
}

float BinaryDataReader::readFloat() {
    unsigned char b[4] = {};
    readBytes(b, 4);
    return std::bit_cast<float>(decodeLittleEndian(b));
}

bool BinaryDataReader::readHeader(std::string_view signature) {
    char read[4] = {};
    unsigned char versionBytes[4] = {};
    if (stream) {
        // Both parts are read before any comparison, so a wrong signature still leaves the stream
        // past the 8 header bytes.
        stream->read(read, 4);
        stream->read(reinterpret_cast<char*>(versionBytes), 4);
    }
    if (!stream || stream->fail()) {
        version = 0;
        return false;
    }
    version = static_cast<std::int32_t>(decodeLittleEndian(versionBytes));
    // A shorter expected signature is padded with zero bytes, as it is written.
    char expected[4] = {};
    std::memcpy(expected, signature.data(), std::min<std::size_t>(signature.size(), 4));
    // A signature longer than 4 bytes is refused even if its first four match.
    return signature.size() <= 4 && std::memcmp(read, expected, 4) == 0;
}

std::string BinaryDataReader::readString() {
    const std::int32_t length = readInt32();
    if (!stream || stream->fail() || length <= 0) return {};
    // The length comes from outside data: grow the text only as bytes really
    // arrive, and refuse a length that the stream cannot supply.
    constexpr std::size_t chunk = 64 * 1024;
    const std::size_t total = static_cast<std::size_t>(length);
    std::string text;
    while (text.size() < total) {
        const std::size_t have = text.size();
        // A length of 100000 is read as 65536 and then 34464 bytes, so a false huge length extends
        // the text by at most one chunk beyond the bytes that came.
        const std::size_t want = std::min(chunk, total - have);
        text.resize(have + want);
        stream->read(text.data() + have, static_cast<std::streamsize>(want));
        if (static_cast<std::size_t>(stream->gcount()) != want) {
            stream->setstate(std::ios::failbit);
            return {};
        }
    }
    return text;
}

BinaryFileReader::BinaryFileReader(const std::string& utf8Path)
    : BinaryDataReader(openFileStream(utf8Path, std::ios::in | std::ios::binary)) {}

// The base destructor leaves the stream alone, so it is deleted here.
BinaryFileReader::~BinaryFileReader() { deleteStream(stream); }

BinaryResourceReader::BinaryResourceReader(const std::string& name) : BinaryDataReader(openResourceStream(name)) {}

BinaryResourceReader::~BinaryResourceReader() { deleteStream(stream); }

bool BinaryDataWriter::succeeded() const { return stream && !stream->fail(); }

bool BinaryDataWriter::writeBytes(const void* data, std::size_t size) {
    if (!stream) return false;
    stream->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return succeeded();
}

bool BinaryDataWriter::writeInt32(std::int32_t value) {
    unsigned char b[4];
    encodeLittleEndian(static_cast<std::uint32_t>(value), b);
    return writeBytes(b, 4);
}

bool BinaryDataWriter::writeFloat(float value) {
    unsigned char b[4];
    encodeLittleEndian(std::bit_cast<std::uint32_t>(value), b);
    return writeBytes(b, 4);
}

bool BinaryDataWriter::writeHeader(std::string_view signature, std::int32_t headerVersion) {
    char bytes[4] = {};
    std::memcpy(bytes, signature.data(), std::min<std::size_t>(signature.size(), 4));
    // This result can be ignored: a failed stream stays failed, so writeInt32 below then returns
    // false too.
    writeBytes(bytes, 4);
    return writeInt32(headerVersion);
}

bool BinaryDataWriter::writeString(std::string_view text) {
    // The format has no room for texts beyond 2 GiB; refuse rather than wrap.
    if (text.size() > 0x7FFFFFFF) {
        if (stream) stream->setstate(std::ios::failbit);
        return false;
    }
    // The length goes first, as readString expects; an empty text is just a length of 0.
    writeInt32(static_cast<std::int32_t>(text.size()));
    return writeBytes(text.data(), text.size());
}

BinaryFileWriter::BinaryFileWriter(const std::string& utf8Path)
    : BinaryDataWriter(openFileStream(utf8Path, std::ios::out | std::ios::binary | std::ios::trunc)) {}

BinaryFileWriter::~BinaryFileWriter() { deleteStream(stream); }

void ErrorReporter::storeError(std::int32_t newCode, const char* newMessage) {
    // Storing NoError does not close the slot: a later real error still gets in.
    if (code != NoError) return;
    code = newCode;
    // A null message becomes an empty text, since a std::string cannot be assigned from a null
    // pointer.
    message = newMessage ? newMessage : "";
}

ErrorResult& ErrorResult::operator=(const ErrorResult& other) {
    if (this != &other) {
        code = other.code;
        message = other.message;
    }
    return *this;
}
