// Debian's Qtractor scanner loads the native library the way the host does
// and prints what it found. A missing scanner fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs Qtractor's scanner on the built CLAP library through a shell command and checks the single
// result line it prints. The helpers supply the parts of that command: the first scanner path that
// can be opened, the address sanitizer runtime mapped into this process, if there is one, and
// shell-safe quoting. The test joins them, reads the output through a pipe, then splits the CLAP
// line at its bars and its sixth field at the commas.
std::string scannerPath() {
    for (const char* p :
         {"/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan", "/usr/lib/qtractor/qtractor_plugin_scan"}) {
        if (std::ifstream(p).good()) return p;
    }
    return std::string();
}

// A sanitized library needs the sanitizer runtime loaded first in a host
// built without it: the one this program runs with.
std::string sanitizerRuntime() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto at = line.find('/');
        // A maps line ends with the mapped file's path, so the text from its first slash on is the
        // path to preload.
        if (at != std::string::npos && line.find("libasan.so") != std::string::npos) return line.substr(at);
    }
    return std::string();
}

std::string quoted(const std::string& s) {
    // Inside single quotes the shell expands nothing, so only a quote needs care: it closes the
    // string, adds an escaped quote and reopens it.
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(ClapScanner, QtractorListsThePlugin) {
    const std::string scanner = scannerPath();
    ASSERT_FALSE(scanner.empty()) << "qtractor_plugin_scan is not installed (package qtractor; tools/setup.sh)";
    const std::string library = MT_CLAP_LIBRARY_PATH;
    // The scanner gets a fresh temporary HOME. Its status is saved before rm runs, so pclose
    // reports the scanner's result and not that of the cleanup.
    std::string command = "home=$(mktemp -d) && printf '%s\\n' " + quoted("CLAP:" + library) + " | HOME=\"$home\" ";
    const std::string runtime = sanitizerRuntime();
    if (!runtime.empty()) command += "LD_PRELOAD=" + quoted(runtime) + " ASAN_OPTIONS=detect_leaks=0 ";
    command += quoted(scanner) + "; status=$?; rm -rf \"$home\"; exit $status";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("CLAP|", 0) == 0) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << output;
    EXPECT_EQ(lines[0].rfind("CLAP|Tarn 4|2:2|", 0), 0u) << lines[0];
    std::vector<std::string> fields;
    std::istringstream parts(lines[0]);
    while (std::getline(parts, line, '|')) fields.push_back(line);
    ASSERT_GE(fields.size(), 7u) << lines[0];
    EXPECT_EQ(fields[4], "600:0") << lines[0];
    std::vector<std::string> flags;
    std::istringstream flagList(fields[5]);
    while (std::getline(flagList, line, ',')) flags.push_back(line);
    EXPECT_NE(std::find(flags.begin(), flags.end(), "EXT"), flags.end()) << lines[0];
    EXPECT_EQ(fields[6], library);
}

} // namespace
