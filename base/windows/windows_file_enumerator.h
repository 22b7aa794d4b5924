/*
 * Holds the state of one directory search between calls to next.
 */
#pragma once
#include <windows.h>

#include <string>

#include "base/file_enumerator.h"

class WindowsFileEnumerator : public FileEnumerator {
public:
    WindowsFileEnumerator(const std::string& pattern, int mode) : pattern(pattern), mode(mode) {}
    ~WindowsFileEnumerator() override;
    bool next() override;
    std::string name() const override { return currentName; }
    int64_t modificationTime() const override { return modificationTimeValue; }

private:
    std::string currentName;
    int64_t modificationTimeValue = 0;
    std::string pattern;
    int mode;
    /* Null until the first next, INVALID_HANDLE_VALUE once opening has failed; the destructor
       closes the handle in neither case. */
    HANDLE findHandle = nullptr;
};
