// Paths, folders, files, resources embedded in the library and named shared
// memory. Paths are UTF-8 with '\' as separator ('/' is accepted when taking
// paths apart, since paths from outside may carry it); they are converted
// only at the operating-system call.
#pragma once
#include <cstddef>
#include <iosfwd>
#include <ios>
#include <stdexcept>
#include <string>

// ---- paths (platform-neutral)
std::string joinPath(const std::string& folder, const std::string& name);
std::string folderOfPath(const std::string& path);               // up to and including the last separator
std::string fileStem(const std::string& path);                   // file name without extension
std::string fileExtension(const std::string& path);              // ".ext" of the file name, or ""
std::string stripExtension(const std::string& name);             // without the last '.' and what follows
std::string highResolutionResourceName(const std::string& name); // "_2x" before the last '.'
// True when the folder exists afterwards; creates missing parents first.
bool createFolderRecursive(const std::string& path);
bool folderExists(const std::string& path);
namespace files_detail {
// One folder level; the platform layers implement it.
bool createFolder(const std::string& path);
} // namespace files_detail

// ---- folders
std::string documentsFolder();
std::string roamingAppDataFolder();
// roamingAppDataFolder + "Marrowick\" + name + "\"; not created here.
std::string appDataFolder(const std::string& name);
// documentsFolder + "Marrowick\Presets\" + productFolderName + "\".
std::string userPresetFolderFor(const std::string& productFolderName);

// ---- files
// Never null: a file that cannot be opened gives a stream in the failed state.
// Other readers and writers of the file are not locked out. Text-mode writes
// end lines with CR LF on every build; reads are untranslated on every build
// (read lines with readTextLine). Free with deleteStream.
std::iostream* openFileStream(const std::string& utf8Path, std::ios::openmode mode);
// The file's bytes; empty when it cannot be opened.
std::string readWholeFile(const std::string& utf8Path);
// Frees a stream made by openFileStream or openResourceStream; null allowed.
void deleteStream(std::ios_base* stream);

// ---- resources
class EResource : public std::runtime_error {
public:
    explicit EResource(const std::string& message) : std::runtime_error(message) {}
};

// Adds a block to the process-wide in-memory resources, which are consulted
// (by exact name) before the library's own resources. The bytes are not
// copied and must outlive the registration.
void registerResource(const std::string& name, const void* data, std::size_t size);
// Drops an in-memory block; the library's own resource of that name shows again.
void unregisterResource(const std::string& name);
// The library's RCDATA resource named stripExtension(name), or null.
void* findModuleResource(const std::string& name);
bool resourceExists(const std::string& name);
bool resourceExistsWithHighRes(const std::string& name);
// A binary input stream over a copy of the resource's bytes; throws
// EResource("Resource not found") when there is none. Free with deleteStream.
std::istream* openResourceStream(const std::string& name);

// ---- shared memory
// Memory named name + "." + process id, shared by every module of the
// process and kept for the life of the process; null on failure.
void* createProcessSharedMemory(const std::string& name, std::size_t size);
