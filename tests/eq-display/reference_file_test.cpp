/*
 * Checks how a SpectrumPresenter saves its spectrum to a file and loads one back: the byte layout,
 * the mapping onto a presenter with another sample rate, FFT size or tilt, and the refusal of
 * damaged input. Files to load are mostly built in memory, so that a field or a length can be
 * wrong on purpose, while the save tests write into the fixture's folder and inspect the raw
 * bytes. Presenters are handed a pointer to a fake source, which the tests declare first so that
 * it is destroyed last. Time comes from the fixture's fake clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/binary_stream.h"
#include "eq-display/analyzer/reference_file.h"
#include "source_fixture.h"

using eqtest::FakeSpectrumSource;
using eqtest::makePresenter;
using eqtest::run;

namespace {

// A file of any version written field by field.
std::string fileBytes(int32_t version, int32_t n, const std::vector<float>& levels, float rate = 44100.0f,
                      float tilt = 0.0f, const char* signature = "MKSP") {
    // The levels go out as given and are not checked against n. A well-formed file needs n / 2 of
    // them, such as 1024 levels for n = 2048.
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    writer.writeHeader(signature, version);
    writer.writeInt32(n);
    for (float v : levels) writer.writeFloat(v);
    // Version 1 ends after the levels, version 2 adds the rate and version 3 the tilt. A rate or
    // tilt passed for an older version is silently dropped, which the test of older versions
    // relies on.
    if (version >= 2) writer.writeFloat(rate);
    if (version >= 3) writer.writeFloat(tilt);
    return out.str();
}

bool load(SpectrumPresenter& p, const std::string& bytes) {
    std::istringstream in(bytes);
    BinaryDataReader reader(&in);
    return p.loadSpectrum(reader);
}

// Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that cannot
// be opened gives an empty string, so callers check the size before they read fields.
std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copying the bytes avoids a misaligned float read. The offset is not checked: offset + 4 must lie
// within the string.
float floatAt(const std::string& bytes, std::size_t offset) {
    float v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

int32_t intAt(const std::string& bytes, std::size_t offset) {
    int32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Gives each test a folder of its own under the system's temporary directory, named after the test
// so that two tests of this fixture never share files. The folder is removed with its contents
// when the test ends.
class ReferenceFile : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("mt-reference-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A presenter that has shown a sloping spectrum for a while.
    std::unique_ptr<SpectrumPresenter> shown(FakeSpectrumSource& source, float rate, float tilt) {
        // Rate and tilt are set before the first frame, so that the whole run is computed with the
        // values a later save writes.
        auto p = makePresenter(&source, clock, 500);
        p->sampleRate.set(rate);
        p->tilt.set(tilt);
        // Jagged but reproducible magnitudes between 0 and 1 that fall off with k, so neighbouring
        // bins differ and an index that is off by one shows up. For k = 100 the divisor is 1 + 700
        // % 23 + 100 / 50 = 1 + 10 + 2 = 13.
        for (std::size_t k = 0; k < source.magnitudes.size(); ++k)
            source.magnitudes[k] = 1.0f / float(1 + (k * 7) % 23 + k / 50);
        run(*p, source, clock, 40);
        return p;
    }

    guitest::FakeClock clock;
    std::filesystem::path folder;
};

TEST_F(ReferenceFile, ASaveWritesTheLevelsOfEveryFftBinAndLoadsBackExactly) {
    FakeSpectrumSource source(2048);
    auto p = shown(source, 48000.0f, 4.5f);
    const std::string path = (folder / "a.spectrum").string();
    ASSERT_TRUE(p->saveSpectrum(path));

    const std::string bytes = readBytes(path);
    // Signature, version and N take 12 bytes, the 1024 levels 4096, rate and tilt 8: 4116 in all.
    // This must be an ASSERT because the reads below do not check their offsets.
    ASSERT_EQ(bytes.size(), 20u + 2 * 2048);
    EXPECT_EQ(bytes.substr(0, 4), "MKSP");
    EXPECT_EQ(intAt(bytes, 4), 3);
    EXPECT_EQ(intAt(bytes, 8), 2048);
    // Every FFT bin holds the level of the first record that reaches it.
    std::size_t r = 0;
    // r only moves forward, which relies on the records being in rising order of fftBin. It stops
    // at the last record, so FFT bins beyond that one compare against its level.
    for (int32_t i = 0; i < 1024; ++i) {
        while (r + 1 < p->bins.size() && p->bins[r].fftBin < i) ++r;
        ASSERT_EQ(floatAt(bytes, 12 + 4 * std::size_t(i)), p->bins[r].level) << i;
    }
    EXPECT_LT(p->bins.back().fftBin, 1023); // the last bins repeat the last record
    EXPECT_EQ(floatAt(bytes, 12 + 4 * 1023), p->bins.back().level);
    EXPECT_EQ(floatAt(bytes, 12 + 4096), 48000.0f);
    EXPECT_EQ(floatAt(bytes, 16 + 4096), 4.5f);

    FakeSpectrumSource other(2048);
    auto q = makePresenter(&other, clock, 500);
    // The same rate, tilt and FFT size as the saving presenter, so loading has nothing to convert
    // and the levels must come back unchanged.
    q->sampleRate.set(48000.0f);
    q->tilt.set(4.5f);
    std::ifstream in(path, std::ios::binary);
    BinaryDataReader reader(&in);
    ASSERT_TRUE(q->loadSpectrum(reader));
    // A successful load stops the live display; the test of damaged files checks that a failed one
    // leaves it running.
    EXPECT_FALSE(q->running.value);
    ASSERT_EQ(q->bins.size(), p->bins.size());
    for (std::size_t j = 0; j < p->bins.size(); ++j) {
        ASSERT_NEAR(q->bins[j].level, p->bins[j].level, 1e-4f) << j;
        ASSERT_EQ(q->bins[j].value, q->bins[j].level);
    }
    // max(9, round(0.5 x 48000 / 2048) + 1) = 13
    EXPECT_EQ(q->accumulatedFrames, 13);
}

TEST_F(ReferenceFile, AveragedCurvesReproduceTheLoadedLevelsAtFullHeight) {
    FakeSpectrumSource source(8192);
    auto p = makePresenter(&source, clock, 400);
    p->tilt.set(3.0f);
    p->accumulate.set(true);
    // Size, rate and tilt match the presenter, so no conversion blurs the result. Bin 186 lies at
    // 186 x 44100 / 8192 = 1001 Hz, a single peak 40 dB above its surroundings.
    std::vector<float> levels(4096, -50.0f);
    levels[186] = -10.0f;
    ASSERT_TRUE(load(*p, fileBytes(3, 8192, levels, 44100.0f, 3.0f)));
    EXPECT_EQ(p->accumulatedFrames, 9); // round(0.5 x 44100 / 8192) + 1 = 4, at least 9
    // Copied before the update, which computes the levels anew from the accumulated data. A wrong
    // frame count or scale in what the load stored would move them away from this copy.
    std::vector<float> loaded;
    for (const auto& b : p->bins) loaded.push_back(b.level);
    p->update(0);
    for (std::size_t j = 0; j < p->bins.size(); ++j) ASSERT_NEAR(p->bins[j].level, loaded[j], 1e-3f) << j;
}

TEST_F(ReferenceFile, OlderVersionsTakeThePresentersRateAndTilt) {
    struct Case {
        int32_t version;
        float expectedRate;
    };
    for (const Case c : {Case{1, 44100.0f}, Case{2, 22050.0f}}) {
        SCOPED_TRACE(c.version);
        FakeSpectrumSource source(2048);
        auto p = makePresenter(&source, clock, 500);
        p->tilt.set(3.0f);
        // A peak at 5 kHz of a 22.05 kHz file, bin 464; at 44.1 kHz it is 10 kHz.
        std::vector<float> levels(1024, -40.0f);
        levels[464] = 0.0f;
        // The tilt of -6 is never written, as both versions are below 3. The rate of 22050 reaches
        // the file in version 2 only, hence the two expected rates.
        ASSERT_TRUE(load(*p, fileBytes(c.version, 2048, levels, 22050.0f, -6.0f)));
        const double hz = 464.0 * c.expectedRate / 2048.0;
        const SpectrumPresenter::Bin* peak = &p->bins[0];
        for (const auto& b : p->bins)
            if (b.level > peak->level) peak = &b;
        EXPECT_NEAR(peak->firstBin, eqtest::columnOf(*p, hz), 1.0);
        // The file's tilt is the presenter's own (3 dB/oct): nothing is exchanged.
        EXPECT_NEAR(peak->level, 0.0f, 1e-4f);
    }
}

TEST_F(ReferenceFile, ARateAndSizeChangeKeepsFrequenciesAndExchangesTheTilt) {
    // Taken at 48 kHz with N 4096, peak at 1 kHz (bin 85.33: bins 85 and 86).
    std::vector<float> levels(2048, -60.0f);
    // Both neighbours of 1 kHz are at 0 dB, so interpolating anywhere between them gives 0 dB as
    // well. FFT bin 186 of the presenter, for example, is 1001.3 Hz and falls on file position
    // 85.44.
    levels[85] = 0.0f;
    levels[86] = 0.0f;
    FakeSpectrumSource source(8192);
    auto p = makePresenter(&source, clock, 600);
    p->tilt.set(1.5f);
    ASSERT_TRUE(load(*p, fileBytes(3, 4096, levels, 48000.0f, 1.5f)));
    p->update(0);
    const double column = eqtest::columnOf(*p, 1000.0);
    int32_t best = 0;
    for (int32_t c = 0; c < 600; ++c)
        if (eqtest::outputAt(*p, c) > eqtest::outputAt(*p, best)) best = c;
    EXPECT_NEAR(best, column, 1.0);
    EXPECT_NEAR(eqtest::outputAt(*p, best), 0.0f, 0.01f);

    // A file tilt of 0 under a presenter tilt of 1.5: +1.5 dB an octave above 1 kHz.
    FakeSpectrumSource flatSource(8192);
    auto q = makePresenter(&flatSource, clock, 600);
    q->tilt.set(1.5f);
    ASSERT_TRUE(load(*q, fileBytes(3, 4096, std::vector<float>(2048, -30.0f), 48000.0f, 0.0f)));
    // The bracket is the distance from 1 kHz in columns, and octavesPerBin turns it into octaves.
    // A record at 2 kHz therefore expects -28.5 dB and one at 500 Hz -31.5 dB.
    for (const auto& b : q->bins)
        ASSERT_NEAR(b.level, -30.0f + 1.5f * q->octavesPerBin * (b.firstBin - q->kiloHertzBin), 1e-4f);
}

TEST_F(ReferenceFile, NarrowRecordsInterpolateAndWideOnesKeepTheLoudestBin) {
    // A falling ramp of -1 dB per file bin read at four times the resolution.
    std::vector<float> ramp(1024);
    for (int32_t i = 0; i < 1024; ++i) ramp[std::size_t(i)] = -float(i);
    FakeSpectrumSource fine(8192);
    auto p = makePresenter(&fine, clock, 600);
    ASSERT_TRUE(load(*p, fileBytes(3, 2048, ramp)));
    int32_t checked = 0;
    // The first record reads file bin 0 alone; the others lie between file bins.
    EXPECT_EQ(p->bins[0].level, 0.0f);
    // Four presenter bins span one file bin, so fftBin 6 reads file position 1.5 and expects -1.5
    // dB. The limit of 80 is file bin 20, at -20 dB.
    for (std::size_t j = 1; j < p->bins.size() && p->bins[j].fftBin < 80; ++j) {
        ASSERT_NEAR(p->bins[j].level, -p->bins[j].fftBin / 4.0f, 1e-4f) << p->bins[j].fftBin;
        ++checked;
    }
    // Guards against a loop that ends early and passes without having compared much.
    EXPECT_GT(checked, 60);

    // Single-bin peaks of a fine file read at a quarter of the resolution.
    std::vector<float> peaks(4096, -60.0f);
    // Divided by 4 these land near presenter bins 500, 651, 778 and 889, far enough apart for each
    // to fall into a record of its own.
    for (int32_t k : {2001, 2603, 3111, 3555}) peaks[std::size_t(k)] = -3.0f;
    FakeSpectrumSource coarse(2048);
    auto q = makePresenter(&coarse, clock, 300);
    ASSERT_TRUE(load(*q, fileBytes(3, 8192, peaks)));
    int32_t lit = 0;
    // The exact comparison is deliberate: averaging a peak with its -60 dB neighbours would lower
    // it. A count of 4 also shows that no peak is lost or picked up by two records.
    for (const auto& b : q->bins) lit += b.level == -3.0f ? 1 : 0;
    EXPECT_EQ(lit, 4);
}

TEST_F(ReferenceFile, RecordsBeyondTheFileGetTheFloor) {
    // A 22.05 kHz file reaches 11.025 kHz.
    FakeSpectrumSource source(8192);
    auto p = makePresenter(&source, clock, 500);
    ASSERT_TRUE(load(*p, fileBytes(3, 2048, std::vector<float>(1024, -20.0f), 22050.0f)));
    int32_t above = 0;
    for (const auto& b : p->bins) {
        const double hz = b.fftBin * 44100.0 / 8192;
        // Records between 11000 Hz and one presenter bin (5.4 Hz) past the file's end are left
        // unchecked, since they may touch both the last file bin and the floor.
        if (hz >= 11025.0 + 44100.0 / 8192) {
            ASSERT_EQ(b.level, -60.0f) << hz;
            ++above;
        } else if (hz < 11000.0) {
            ASSERT_EQ(b.level, -20.0f) << hz;
        }
    }
    EXPECT_GT(above, 10);
}

TEST_F(ReferenceFile, ASaveOverALongerFileKeepsItsTail) {
    const std::filesystem::path path = folder / "long.spectrum";
    const std::string tail(60000, '\xAB');
    // The temporary stream closes at the end of this statement, so all 60000 bytes are on disk
    // before the save opens the file.
    std::ofstream(path, std::ios::binary) << tail;
    FakeSpectrumSource source(2048);
    auto p = shown(source, 44100.0f, 0.0f);
    ASSERT_TRUE(p->saveSpectrum(path.string()));
    const std::string bytes = readBytes(path);
    // The save overwrites the first 4116 bytes in place. Truncating the file first would leave
    // just those.
    ASSERT_EQ(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(0, 4), "MKSP");
    EXPECT_EQ(bytes.substr(20 + 4096), tail.substr(20 + 4096));

    // Loading reads only the fields of its version.
    FakeSpectrumSource other(2048);
    auto q = makePresenter(&other, clock, 500);
    ASSERT_TRUE(load(*q, bytes));
    for (std::size_t j = 0; j < p->bins.size(); ++j) ASSERT_NEAR(q->bins[j].level, p->bins[j].level, 1e-4f);
}

TEST_F(ReferenceFile, ASaveWithoutDataOrToAFolderFails) {
    FakeSpectrumSource source(2048);
    auto p = makePresenter(&source, clock, 500);
    const std::filesystem::path path = folder / "empty.spectrum";
    EXPECT_FALSE(p->saveSpectrum(path.string())); // no update yet: no records
    // The refusal comes before the file is created, so not even an empty one is left behind.
    EXPECT_FALSE(std::filesystem::exists(path));
    // Now there are records, so the two failures below can only come from the path: a folder in
    // place of a file, and a parent folder that does not exist.
    run(*p, source, clock, 2);
    EXPECT_FALSE(p->saveSpectrum(folder.string()));
    EXPECT_FALSE(p->saveSpectrum((folder / "missing" / "a.spectrum").string()));
}

TEST_F(ReferenceFile, DamagedFilesFailAndLeaveThePresenterAsItWas) {
    const std::vector<float> levels(1024, -20.0f);
    const std::string good = fileBytes(3, 2048, levels, 48000.0f, 3.0f);
    // Overwrites N at offset 8 and keeps the 1024 levels, so the size no longer fits the content.
    // An N of 2^17 would call for 65536 levels.
    auto sized = [](int32_t n) {
        std::string b = fileBytes(3, 2048, std::vector<float>(1024, -20.0f));
        std::memcpy(b.data() + 8, &n, 4);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"signature", fileBytes(3, 2048, levels, 48000.0f, 3.0f, "MKSp")},
        {"N 0", sized(0)},
        {"N -4", sized(-4)},
        {"N 3", sized(3)},
        {"N 2^30", sized(1 << 30)},
        {"N 2^17", sized(1 << 17)},
        {"header only", good.substr(0, 8)},
        {"cut inside N", good.substr(0, 10)},
        {"cut inside the levels", good.substr(0, 12 + 4 * 500 + 2)},
        {"cut before the rate", good.substr(0, 12 + 4096)},
        {"cut inside the rate", good.substr(0, 12 + 4096 + 3)},
        {"cut inside the tilt", good.substr(0, 16 + 4096 + 2)},
        {"version 2 cut inside the rate", fileBytes(2, 2048, levels).substr(0, 12 + 4096 + 1)},
        {"rate 0", fileBytes(3, 2048, levels, 0.0f)},
        {"rate NaN", fileBytes(3, 2048, levels, std::numeric_limits<float>::quiet_NaN())},
        {"tilt infinite", fileBytes(3, 2048, levels, 44100.0f, std::numeric_limits<float>::infinity())},
        {"empty", ""},
    };
    FakeSpectrumSource source(2048);
    auto p = shown(source, 44100.0f, 0.0f);
    // A copy by value, taken while the display is live. One presenter serves all the cases, so a
    // partly applied load shows up under the name of the case that caused it.
    const std::vector<SpectrumPresenter::Bin> before = p->bins;
    const int32_t frames = p->accumulatedFrames;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(load(*p, c.bytes));
        EXPECT_TRUE(p->running.value);
        EXPECT_EQ(p->accumulatedFrames, frames);
        ASSERT_EQ(p->bins.size(), before.size());
        for (std::size_t j = 0; j < before.size(); ++j) {
            // Compared exactly: a load has to read and check the whole file before it changes
            // anything, even when the fault sits in the last field.
            ASSERT_EQ(p->bins[j].level, before[j].level);
            ASSERT_EQ(p->bins[j].value, before[j].value);
        }
    }
    // The whole file again, with bytes after the tilt: they are ignored.
    EXPECT_TRUE(load(*p, fileBytes(3, 2048, levels) + "trailing bytes"));
    EXPECT_EQ(p->bins[40].level, -20.0f);

    // Without a source there are no FFT bins to map onto.
    auto unsourced = std::make_unique<SpectrumPresenter>(nullptr, new guitest::FakeIntervalTimer(clock));
    unsourced->binCount.set(300);
    EXPECT_FALSE(load(*unsourced, good));
    EXPECT_TRUE(unsourced->running.value);
    EXPECT_TRUE(unsourced->bins.empty());
}

TEST_F(ReferenceFile, NonFiniteLevelsLoadAsTheFloorAndAbsurdOnesStayFinite) {
    std::vector<float> levels(1024, -20.0f);
    // Of every three bins the first is NaN, the second minus infinity and the third -20 dB. A
    // floor of -72 shows that the replacement follows the presenter's setting.
    for (std::size_t k = 0; k < levels.size(); k += 3) levels[k] = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t k = 1; k < levels.size(); k += 3) levels[k] = -std::numeric_limits<float>::infinity();
    FakeSpectrumSource source(2048);
    auto p = makePresenter(&source, clock, 500);
    p->floor.set(-72.0f);
    p->accumulate.set(true);
    ASSERT_TRUE(load(*p, fileBytes(3, 2048, levels)));
    for (const auto& b : p->bins) {
        ASSERT_TRUE(b.level == -20.0f || b.level == -72.0f) << b.fftBin << " " << b.level;
        ASSERT_TRUE(std::isfinite(b.value));
    }
    // With averaging on, one NaN left in the accumulated data would spread into the drawn columns.
    p->update(16);
    for (int32_t c = 0; c < 500; ++c) ASSERT_TRUE(std::isfinite(eqtest::outputAt(*p, c))) << c;

    // Finite but absurd levels and tilts stay finite too.
    ASSERT_TRUE(load(*p, fileBytes(3, 2048, std::vector<float>(1024, 3e38f), 44100.0f, -1e37f)));
    for (const auto& b : p->bins) ASSERT_TRUE(std::isfinite(b.level) && std::isfinite(b.value)) << b.fftBin;
}

} // namespace
