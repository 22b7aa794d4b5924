// Reading a 10-minute stereo 16-bit 44.1 kHz FLAC file: into a reference
// spectrum (decoding and averaging), the decoding alone, and Debian's
// `flac -d` on the same file for comparison (decoded to a pipe that is
// thrown away, so no output file is written). The file is made once per run
// by the tests' WAV writer and Debian's encoder; peak_rss_kib is the
// process's resident peak while the spectrum loads, baseline included.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "interface/audio_file_writers.h"
#include "interface/eq-match/audio_file_reader.h"
#include "interface/eq-match/audio_file_reference.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = kRate * 600;

const std::string& flacPath() {
    static const std::string path = [] {
        const std::string base = "/tmp/mt-audio-bench-" + std::to_string(getpid());
        // Music-like material: a few drifting partials, a bass line and noise,
        // written in pieces so the generator stays small.
        std::ofstream wav(base + ".wav", std::ios::binary);
        audiowriters::WavOptions streamed;
        streamed.dataSize = std::int64_t(kFrames) * 4;
        std::string header = audiowriters::wavFile(1, 2, 2, kRate, "", streamed);
        const std::uint32_t riffSize = std::uint32_t(header.size() - 8 + std::size_t(streamed.dataSize));
        for (int i = 0; i < 4; ++i) header[4 + std::size_t(i)] = char((riffSize >> (8 * i)) & 0xFF);
        wav << header;
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 0.02);
        std::vector<std::int32_t> chunk;
        for (int at = 0; at < kFrames; at += 65536) {
            chunk.clear();
            for (int i = at; i < std::min(kFrames, at + 65536); ++i) {
                const double t = double(i) / kRate;
                const double x = 0.3 * std::sin(2 * M_PI * 110 * t) * (0.6 + 0.4 * std::sin(t)) +
                                 0.15 * std::sin(2 * M_PI * (440 + 3 * std::sin(0.2 * t)) * t) +
                                 0.08 * std::sin(2 * M_PI * 2637 * t) + noise(rng);
                chunk.push_back(std::int32_t(std::lround(std::clamp(x, -1.0, 1.0) * 32767)));
                chunk.push_back(std::int32_t(std::lround(std::clamp(0.9 * x + noise(rng), -1.0, 1.0) * 32767)));
            }
            wav << audiowriters::pcmBytes(chunk, 2, true);
        }
        wav.close();
        const std::string command = "flac --silent --force -5 -o " + base + ".flac " + base + ".wav";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "flac encoder failed: %s\n", command.c_str());
        std::remove((base + ".wav").c_str());
        // A plain array outlives every static object the exit handlers see.
        static char removeAtExit[256];
        std::snprintf(removeAtExit, sizeof(removeAtExit), "%s.flac", base.c_str());
        std::atexit([] { std::remove(removeAtExit); });
        return base + ".flac";
    }();
    return path;
}

long statusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

void setNsPerFrame(benchmark::State& state) {
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * kFrames * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FlacReferenceSpectrum(benchmark::State& state) {
    const std::string& path = flacPath();
    AudioFileSpectrumSource source;
    long peak = 0, before = 0;
    for (auto _ : state) {
        // Resets the resident peak so it covers this load alone.
        std::ofstream("/proc/self/clear_refs") << "5";
        before = statusKib("VmRSS:");
        const ErrorResult r = source.loadFile(path, kRate);
        if (r.code != 0) state.SkipWithError(r.message.c_str());
        peak = statusKib("VmHWM:");
        benchmark::DoNotOptimize(source.data());
    }
    setNsPerFrame(state);
    state.counters["rss_before_kib"] = double(before);
    state.counters["peak_rss_kib"] = double(peak);
}
BENCHMARK(BM_FlacReferenceSpectrum)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FlacDecodeFirstChannel(benchmark::State& state) {
    const std::string& path = flacPath();
    std::vector<float> block(2048);
    float* channel = block.data();
    for (auto _ : state) {
        std::unique_ptr<AudioFileReader> reader(createAudioFileReader(path));
        for (int at = 0; at < reader->frameCount; at += 2048) reader->readFrames(&channel, 1, 2048);
        benchmark::DoNotOptimize(block.data());
    }
    setNsPerFrame(state);
}
BENCHMARK(BM_FlacDecodeFirstChannel)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DebianFlacDecoder(benchmark::State& state) {
    const std::string command = "flac --silent --decode --stdout " + flacPath() + " > /dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("flac -d failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    setNsPerFrame(state);
}
BENCHMARK(BM_DebianFlacDecoder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
