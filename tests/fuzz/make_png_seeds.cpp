// Writes the PNG decoder's seed corpus with the tests' own PNG writer:
//   png_fuzz_seeds <folder>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "gui/png_writer.h"

namespace {

// The cast keeps the low eight bits, so the same sizes give the same bytes each time: index 10
// gives 290 + 3 = 293, stored as 37.
std::vector<uint8_t> pattern(int w, int h, int bpp) {
    std::vector<uint8_t> v(std::size_t(w) * h * bpp);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 29 + (i / 7) * 3);
    return v;
}

void write(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    using namespace pngwriter;
    write(dir, "rgb-filters.png", image(pattern(7, 5, 3), 7, 5, false, {0, 1, 2, 3, 4}));
    write(dir, "rgba-paeth.png", image(pattern(6, 6, 4), 6, 6, true, {4}));
    write(dir, "rgba-split-idat.png", image(pattern(5, 4, 4), 5, 4, true, {1, 3}, "", 5));
    // The length 10 counts the zero byte between Title and seed; without it the string would end
    // after Title.
    write(dir, "rgb-gamma-text.png",
          image(pattern(4, 3, 3), 4, 3, false, {2}, gama(45455) + chunk("tEXt", std::string("Title\0seed", 10))));
    write(dir, "rgba-stored.png",
          signature() + ihdr(3, 2) + chunk("IDAT", deflate(filterRows(pattern(3, 2, 4), 3, 2, 4, {0}), 0)) +
              chunk("IEND", ""));
    write(dir, "interlaced.png", signature() + ihdr(2, 2, 8, 6, 1) + chunk("IDAT", deflate(std::string(18, '\0'))));
    // 26 bytes are two rows of one filter byte and two pixels of three 16-bit samples: 2 * (1 +
    // 12).
    write(dir, "sixteen-bit.png", signature() + ihdr(2, 2, 16, 2) + chunk("IDAT", deflate(std::string(26, '\0'))));
    write(dir, "bad-crc.png",
          signature() + ihdr(2, 2) + chunk("IDAT", deflate(filterRows(pattern(2, 2, 4), 2, 2, 4, {4})), true));
    const std::string whole = image(pattern(4, 4, 4), 4, 4, true, {3});
    // Cuts off the closing 12-byte IEND chunk and 8 bytes before it: the previous chunk's CRC and
    // the last four bytes of its data.
    write(dir, "truncated.png", whole.substr(0, whole.size() - 20));
    return 0;
}
