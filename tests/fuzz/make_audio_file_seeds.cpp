// Writes the audio file fuzzer's seed corpus with the tests' own writers:
//   audio_file_fuzz_seeds <folder>
// Each seed is one byte choosing the extension (0 .wav, 1 .aif, 2 .aiff,
// 3 .flac) followed by a small valid file.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/audio_file_writers.h"

using namespace audiowriters;

namespace {

// A sine at 60 % of full scale: for 16 bits full is 32767, so peaks stay near 19660. Different
// phases keep the two channels of a seed from being equal.
std::vector<std::int64_t> tone(int n, int bits, double phase) {
    std::vector<std::int64_t> v;
    const double full = std::ldexp(1.0, bits - 1) - 1;
    for (int i = 0; i < n; ++i) v.push_back(std::int64_t(std::floor(0.6 * full * std::sin(0.05 * i + phase))));
    return v;
}

// Two channels come out as L0, R0, L1, R1. The first channel sets the length, so the others must
// be at least as long.
std::vector<std::int32_t> interleave(const std::vector<std::vector<std::int64_t>>& channels) {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& c : channels) out.push_back(std::int32_t(c[i]));
    return out;
}

// The extension is a raw byte, not a digit. Building the string from a count and a character keeps
// the zero byte that selects .wav.
void seed(const std::string& folder, const std::string& name, char extension, const std::string& bytes) {
    writeFile(folder + "/" + name, std::string(1, extension) + bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    const int n = 64;
    const std::vector<std::vector<std::int64_t>> stereo16 = {tone(n, 16, 0), tone(n, 16, 1)};
    const std::vector<std::vector<std::int64_t>> stereo24 = {tone(n, 24, 0), tone(n, 24, 2)};
    std::vector<float> floats;
    // Dividing by 2^15 brings the 16-bit samples into about -0.6..0.6.
    for (auto v : interleave(stereo16)) floats.push_back(float(v) / 32768.0f);

    WavOptions list;
    // The content has seven bytes, an odd size, so a reader must allow for RIFF's pad byte to find
    // the data chunk behind it.
    list.beforeData = riffChunk("LIST", "INFOodd");
    seed(dir, "pcm16-stereo.wav.bin", 0, wavFile(1, 2, 2, 44100, pcmBytes(interleave(stereo16), 2, true), list));
    seed(dir, "pcm24-stereo.wav.bin", 0, wavFile(1, 2, 3, 48000, pcmBytes(interleave(stereo24), 3, true)));
    seed(dir, "float-stereo.wav.bin", 0, wavFile(3, 2, 4, 96000, floatBytes(floats, true)));
    WavOptions extensible;
    // The format tag 0xFFFE moves the real sample type into the sub-format, here 3 for float. Mask
    // 3 stands for front left and front right.
    extensible.subFormat = 3;
    extensible.channelMask = 3;
    seed(dir, "extensible-float.wav.bin", 0, wavFile(0xFFFE, 2, 4, 44100, floatBytes(floats, true), extensible));

    // The last argument of pcmBytes turns false because AIFF stores samples big-endian, WAV
    // little-endian.
    seed(dir, "pcm16-stereo.aif.bin", 1, aiffFile(2, n, 16, 44100, pcmBytes(interleave(stereo16), 2, false)));
    AiffOptions fl32;
    fl32.compressed = true;
    fl32.type = "FL32";
    fl32.name = "Float 32";
    seed(dir, "fl32-stereo.aiff.bin", 2, aiffFile(2, n, 32, 48000, floatBytes(floats, false), fl32));
    AiffOptions offset;
    offset.offset = 4;
    seed(dir, "pcm24-offset.aiff.bin", 2, aiffFile(2, n, 24, 8000, pcmBytes(interleave(stereo24), 3, false), offset));

    // Both channels share one subframe description, while the assignment decides how they are
    // combined: 1 codes them independently, 8 is left/side, 9 side/right and 10 mid/side.
    auto frame = [](const std::vector<std::vector<std::int64_t>>& c, int bits, int assignment, FlacSubframe s,
                    std::uint64_t number) {
        FlacFrameSpec f;
        f.channels = c;
        f.bits = bits;
        f.assignment = assignment;
        f.number = number;
        f.subframes = {s, s};
        return flacFrame(f);
    };
    FlacSubframe fixed;
    FlacSubframe lpc;
    lpc.kind = FlacSubframe::Linear;
    lpc.order = 2;
    // With a shift of 13 the factors are almost 2 and exactly -1, so each sample is predicted by
    // continuing the line through the previous two. 16383 is the largest signed 15-bit value,
    // FLAC's limit for coefficients.
    lpc.coefficients = {16383, -8192};
    lpc.shift = 13;
    lpc.method = 1;
    // Order 2 splits the 64 samples into four partitions of 16; the first holds only 14 residuals,
    // as two samples are warm-up.
    lpc.partitionOrder = 2;
    FlacSubframe escaped = fixed;
    escaped.partitionOrder = 1;
    // Partition order 1 makes two partitions, hence two entries.
    escaped.parameters = {-1, 3};
    FlacSubframe constant;
    constant.kind = FlacSubframe::Constant;
    FlacSubframe verbatim;
    verbatim.kind = FlacSubframe::Verbatim;
    // One wasted bit drops the lowest bit of every sample, which loses nothing only if all samples
    // are even.
    verbatim.wasted = 1;
    // Each channel repeats one even value, which suits both the constant subframe and the wasted
    // bit: 2 and -4 are stored as 1 and -2.
    const std::vector<std::vector<std::int64_t>> even = {std::vector<std::int64_t>(n, 2),
                                                         std::vector<std::int64_t>(n, -4)};
    // The total of 6 * 64 = 384 samples must match the six frames below, numbered 0 to 5.
    const FlacStream info{16, 64, 44100, 2, 16, 6 * n};
    seed(
        dir, "stereo.flac.bin", 3,
        flacFile(info,
                 {frame(stereo16, 16, 1, fixed, 0), frame(stereo16, 16, 10, lpc, 1), frame(stereo16, 16, 8, escaped, 2),
                  frame(stereo16, 16, 9, fixed, 3), frame(even, 16, 1, constant, 4), frame(even, 16, 1, verbatim, 5)},
                 {{4, std::string(8, '\0')}, {1, std::string(6, '\0')}}));
    // A total of 0 means unknown in FLAC, so the length cannot be taken from the header.
    const FlacStream info24{16, 64, 96000, 2, 24, 0};
    seed(dir, "stereo24-total0.flac.bin", 3, flacFile(info24, {frame(stereo24, 24, 10, fixed, 0)}));
    return 0;
}
