// Writes the reference file fuzzer's seed corpus with the presenter's own
// saver:
//   reference_file_fuzz_seeds <folder>
// Each seed is the set-up byte of reference_file_fixture.h followed by a
// file that a presenter saved after showing a test spectrum.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/reference_file_fixture.h"

namespace {

using referencefuzz::Setup;

// A presenter of `sizeIndex` that showed a sloping spectrum with a peak,
// saved with its rate and tilt; the set-up byte loads it into another.
// `version` below 3 rewrites the saved file as that version would have it.
bool seed(const std::string& folder, const std::string& name, int32_t sizeIndex, bool rate48k, bool tilted,
          uint8_t loadInto, int32_t version = 3) {
    Setup shown(Setup::choice(sizeIndex, false, false, rate48k, tilted));
    for (std::size_t k = 0; k < shown.source.magnitudes.size(); ++k)
        shown.source.magnitudes[k] = 0.5f / float(1 + k / 8) + (k % 97 == 0 ? 0.3f : 0.0f);
    ++shown.source.frame;
    for (int i = 0; i < 20; ++i) shown.presenter->update(16);
    const std::filesystem::path file = std::filesystem::path(folder) / (name + ".tmp");
    if (!shown.presenter->saveSpectrum(file.string())) return false;
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(file);
    if (version < 3) {
        bytes.resize(bytes.size() - std::size_t(4 * (3 - version)));
        bytes[4] = char(version);
    }
    std::ofstream(std::filesystem::path(folder) / name, std::ios::binary) << char(loadInto) << bytes;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    bool ok = true;
    ok &= seed(dir, "n1024-same.bin", 0, false, false, Setup::choice(0, false, false, false, false));
    ok &= seed(dir, "n4096-48k-tilted-into-8192.bin", 1, true, true, Setup::choice(2, false, false, false, false));
    ok &= seed(dir, "n8192-into-1024-averaged.bin", 2, false, true, Setup::choice(0, true, false, true, true));
    ok &= seed(dir, "n1024-into-narrow.bin", 0, false, false, Setup::choice(3, false, true, false, false));
    ok &= seed(dir, "n1024-version2.bin", 0, true, false, Setup::choice(1, false, false, false, true), 2);
    ok &= seed(dir, "n4096-version1.bin", 1, false, false, Setup::choice(1, true, false, true, false), 1);
    return ok ? 0 : 1;
}
