// Lists the files or the subfolders of one folder that match a wildcard.
#pragma once
#include <cstdint>
#include <string>

class FileEnumerator {
public:
    enum Mode { Files = 0, Folders = 1 };

    virtual ~FileEnumerator() = default;
    // Advances to the next matching entry; false when there is none.
    virtual bool next() = 0;
    // The current entry's name (UTF-8, without folder).
    virtual std::string name() const = 0;
    // The current entry's last-write time in seconds since 1970-01-01 UTC.
    virtual int64_t modificationTime() const = 0;

    // pattern: a folder followed by a wildcard ('*', '?'), e.g. "C:\p\*.mkp".
    // mode 1 lists folders ("." and ".." included when they match), any
    // other value files. Nothing is searched until the first next().
    static FileEnumerator* create(const std::string& pattern, int mode);
};
