// The documents archive built from resources/ at build time.
#pragma once

#include <cstddef>

extern const unsigned char kWindowsSetupDocs[];
extern const std::size_t kWindowsSetupDocsSize;

// Makes the archive readable as the resource "WindowsSetupDocs" where the
// library carries no resource script (the native build, test programs).
void registerSetupDocsResource();
