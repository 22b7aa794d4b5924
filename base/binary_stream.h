// Binary blocks and files: 32-bit little-endian integers and floats, strings
// as a 32-bit length and UTF-8 bytes, headers as 4 signature bytes and a
// 32-bit version. Readers and loaders report failure through ErrorResult.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

class BinaryDataReader {
public:
    explicit BinaryDataReader(std::istream* input = nullptr) : stream(input) {}
    virtual ~BinaryDataReader() = default;
    BinaryDataReader(const BinaryDataReader&) = delete;
    BinaryDataReader& operator=(const BinaryDataReader&) = delete;

    // Reads 4 signature bytes and the version; true when the signature
    // matches. The version is kept even when it does not (0 on a short read).
    bool readHeader(std::string_view signature);
    // A length of 0 or less gives "". A length larger than what the stream
    // still holds gives "" and leaves the stream failed.
    std::string readString();

    // Raw little-endian values; callers test the stream after a block of reads.
    std::int32_t readInt32();
    float readFloat();
    bool readBytes(void* data, std::size_t size);

    std::istream* stream;
    std::int32_t version = 0;
};

class BinaryDataWriter {
public:
    explicit BinaryDataWriter(std::ostream* output = nullptr) : stream(output) {}
    virtual ~BinaryDataWriter() = default;
    BinaryDataWriter(const BinaryDataWriter&) = delete;
    BinaryDataWriter& operator=(const BinaryDataWriter&) = delete;

    // Each write returns whether the stream is still neither failed nor bad.
    bool writeHeader(std::string_view signature, std::int32_t version);
    bool writeString(std::string_view text);
    bool writeInt32(std::int32_t value);
    bool writeFloat(float value);
    bool writeBytes(const void* data, std::size_t size);
    bool succeeded() const;

    std::ostream* stream;
};

// Reader over a file it opens by UTF-8 path and owns; a file that cannot be
// opened shows as a failed stream.
class BinaryFileReader : public BinaryDataReader {
public:
    explicit BinaryFileReader(const std::string& utf8Path);
    ~BinaryFileReader() override;
};

class BinaryFileWriter : public BinaryDataWriter {
public:
    explicit BinaryFileWriter(const std::string& utf8Path);
    ~BinaryFileWriter() override;
};

// Reader over a copy of one of the library's resources; throws EResource
// when there is no such resource.
class BinaryResourceReader : public BinaryDataReader {
public:
    explicit BinaryResourceReader(const std::string& name);
    ~BinaryResourceReader() override;
};

class IErrorResult {
public:
    virtual void setError(std::int32_t code, const char* message) = 0;

protected:
    ~IErrorResult() = default;
};

struct ErrorReporter {
    // NoError, Failed (the loaders' one failure code), or a caller's own code.
    enum Code : std::int32_t { NoError = 0, Failed = -1 };
    std::int32_t code = NoError;
    std::string message;

    // Keeps the first error: nothing is stored once code is non-zero.
    void storeError(std::int32_t newCode, const char* newMessage);
};

class ErrorResult : public IErrorResult, public ErrorReporter {
public:
    ErrorResult() = default;
    ErrorResult(const ErrorResult& other) : IErrorResult(), ErrorReporter(other) {}
    ErrorResult(const ErrorReporter& other) : ErrorReporter(other) {}
    ErrorResult& operator=(const ErrorResult& other);
    void setError(std::int32_t newCode, const char* newMessage) override { storeError(newCode, newMessage); }
};
