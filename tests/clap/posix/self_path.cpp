#include "../clap_test_support.h"

// The loader knows the test program by this name too.
std::string clapTestProgramPath() { return "/proc/self/exe"; }
