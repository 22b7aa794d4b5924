// Handing a document path or a web address to the system shell.
#pragma once

#include <string>
#include <vector>

// Opens the target with its default handler (default verb, normal window).
// The shell's own failure is not reported.
void openWithShell(const std::string& target);

#ifndef _WIN32
// The native build has no shell: it keeps the targets, and this returns and
// forgets those handed over so far.
std::vector<std::string> takeShellRequests();
#endif
