/*
 * Unpacks one top-level folder from an archive of zlib-compressed files. After a header comes a
 * run of records, each followed by contentSize bytes; a size of -1 marks a folder, whose content
 * is a further run of records. extractArchiveEntry finds the folder by name, extractArchiveFolder
 * recurses through it and extractArchiveFile writes the files. They all move one shared stream, so
 * a folder level notes where the next record starts before it handles the current one.
 */
#include "base/documents_archive.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/file_operations.h"
#include "base/files.h"
#include "base/strings.h"

namespace {

int32_t littleEndian32(const unsigned char* bytes) {
    return static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                uint32_t(bytes[3]) << 24);
}

// One call over the whole member: it must end the stream with exactly `size` bytes.
bool inflateExactly(const std::vector<unsigned char>& input, std::vector<unsigned char>& output) {
    z_stream z;
    // inflateInit reads the allocator and input fields, so they must be set; zero selects zlib's
    // own allocator.
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<unsigned char*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    const int status = inflate(&z, Z_FINISH);
    // The end status alone would also accept a member that fills only part of the output.
    const bool complete = status == Z_STREAM_END && z.total_out == output.size();
    inflateEnd(&z);
    return complete;
}

} // namespace

DocumentsArchiveReader::DocumentsArchiveReader(std::istream* ownedStream) : stream(ownedStream), basePosition(0) {
    if (stream) {
        const std::streampos position = stream->tellg();
        // The archive may start partway into the stream; an unknown position counts as 0.
        basePosition = position == std::streampos(-1) ? 0 : std::streamoff(position);
    }
}

DocumentsArchiveReader::~DocumentsArchiveReader() { deleteStream(stream); }

bool DocumentsArchiveReader::readRecord(Record& record) {
    unsigned char bytes[kDocumentsArchiveRecordSize];
    if (!stream->read(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
    record.name.assign(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
    record.contentSize = littleEndian32(bytes + 68);
    record.size = littleEndian32(bytes + 72);
    return true;
}

bool DocumentsArchiveReader::extractArchiveEntry(const std::string& entryName, const std::string& targetFolder) {
    if (!stream) return false;
    // An earlier call may have left the stream failed, and seekg does nothing on a failed stream.
    stream->clear();
    stream->seekg(basePosition);
    char header[28];
    if (!stream->read(header, sizeof header) || std::memcmp(header, kDocumentsArchiveMagic, 8) != 0) return false;
    // The 28 header bytes are already read, so this lands on kDocumentsArchiveListOffset counted
    // from basePosition.
    stream->seekg(kDocumentsArchiveListOffset - 28, std::ios::cur);
    std::string target = targetFolder;
    if (!target.empty() && target.back() == '\\') target.pop_back();
    Record record;
    while (stream->good()) {
        if (!readRecord(record)) return false;
        if (record.name.empty()) return false;
        if (compareNoCase(record.name, entryName) != 0 || record.size != -1) {
            // Jumps over a folder together with all it holds, so names inside other folders are
            // not searched.
            stream->seekg(record.contentSize, std::ios::cur);
            continue;
        }
        // The folder's contents go straight into the target, without a subfolder named after the
        // entry.
        return extractArchiveFolder(target);
    }
    return false;
}

bool DocumentsArchiveReader::extractArchiveFolder(std::string folder) {
    if (!createFolderRecursive(folder)) return false;
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    bool result = true;
    Record record;
    while (stream->good()) {
        // The end of the stream closes a folder just as an empty name does.
        if (!readRecord(record)) return result;
        if (record.name.empty()) return result;
        // 32-bit positions, as the format has them.
        const int32_t next = static_cast<int32_t>(static_cast<int32_t>(stream->tellg()) + record.contentSize);
        bool child;
        if (record.size == -1)
            child = extractArchiveFolder(folder + record.name);
        else
            child = extractArchiveFile(folder + record.name, record.contentSize, record.size);
        // A failed child does not stop its siblings, but it makes the whole result false.
        result = result && child;
        // Extraction may leave the stream anywhere: with a record ending at 200 and 50 bytes of
        // content, the next one is read at 250 regardless. Without the clear, the seek would do
        // nothing after a failed read.
        stream->clear();
        stream->seekg(next);
    }
    return result;
}

bool DocumentsArchiveReader::extractArchiveFile(const std::string& path, int32_t compressedSize, int32_t size) {
    // Leaving an existing file alone counts as success; the caller then seeks past its unread
    // content.
    if (!overwriteExisting.get() && fileExists(path)) return true;
    std::unique_ptr<std::iostream, void (*)(std::ios_base*)> out(
        openFileStream(path, std::ios::out | std::ios::trunc | std::ios::binary), deleteStream);
    // An empty file only has to be created, which the open has already done.
    if (size < 1) return !out->fail();
    if (compressedSize < 0) return false;
    std::vector<unsigned char> compressed(static_cast<size_t>(compressedSize));
    if (!stream->read(reinterpret_cast<char*>(compressed.data()), compressedSize)) return false;
    std::vector<unsigned char> data(static_cast<size_t>(size));
    if (!inflateExactly(compressed, data)) return false;
    out->write(reinterpret_cast<const char*>(data.data()), size);
    // Buffered bytes are pushed out here, so a write error shows in the test below and not first
    // in the destructor.
    out->flush();
    return !out->fail();
}

bool installSetupDocs(const std::string& entryName, const std::string& targetFolder, bool overwriteExisting) {
    // Tested first so that an absent resource gives a plain false before any stream is opened.
    if (!resourceExists("WindowsSetupDocs")) return false;
    DocumentsArchiveReader reader(openResourceStream("WindowsSetupDocs"));
    reader.overwriteExisting.assign(overwriteExisting);
    return reader.extractArchiveEntry(entryName, targetFolder);
}
