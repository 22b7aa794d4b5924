// The documents archive "WindowsSetupDocs" carried among the library's
// resources: a tree of folders and zlib-compressed files, of which one
// top-level folder is extracted into a folder on disk (the factory presets,
// the application data).
//
// Layout (little-endian): "MW/ISB/3", uint32 archive length - 28, 41 unused
// bytes, then the top-level entry list. An entry list is a run of 76-byte
// records, each followed by its content, ended by a record whose name length
// is 0. Record: uint8 name length, 67 name bytes, int32 content size, int32
// -1 for a folder or the file's uncompressed size. A folder's content is its
// own entry list, a file's a zlib stream.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "base/property.h"

class DocumentsArchiveReader {
public:
    // Reads the archive from the stream's current position; takes ownership
    // of a stream made by openResourceStream or openFileStream.
    explicit DocumentsArchiveReader(std::istream* ownedStream);
    ~DocumentsArchiveReader();
    DocumentsArchiveReader(const DocumentsArchiveReader&) = delete;
    DocumentsArchiveReader& operator=(const DocumentsArchiveReader&) = delete;

    // Extracts the top-level folder named entryName (letter case ignored)
    // into targetFolder. False when the archive is not one, the entry is
    // missing, or anything inside failed; what was extracted stays.
    bool extractArchiveEntry(const std::string& entryName, const std::string& targetFolder);

    Property<bool> overwriteExisting{false};
    std::istream* stream;
    std::streamoff basePosition;

private:
    struct Record {
        std::string name;
        int32_t contentSize = 0;
        int32_t size = 0;
    };
    bool readRecord(Record& record);
    bool extractArchiveFolder(std::string folder);
    bool extractArchiveFile(const std::string& path, int32_t compressedSize, int32_t size);
};

// Extracts one top-level entry of the library's "WindowsSetupDocs" resource.
// False when there is no such resource or the extraction failed.
bool installSetupDocs(const std::string& entryName, const std::string& targetFolder, bool overwriteExisting);

// The archive's magic and the offset of its top-level entry list.
inline constexpr const char* kDocumentsArchiveMagic = "MW/ISB/3";
inline constexpr int kDocumentsArchiveListOffset = 53;
inline constexpr int kDocumentsArchiveRecordSize = 76;
