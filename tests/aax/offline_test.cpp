// The offline host processor, with a test description that registers it.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "aax_fixture.h"
#include "engine/tarn_init.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_setup.h"

using namespace aaxtest;

namespace {

// The plug-in reads this while it is constructed, so it has to be set before an instance is
// created.
int32_t gLatency = 0;

// The equalizer reporting a chosen latency.
class LatencyPlugin : public TarnPlugin {
public:
    // While the base constructor runs, a virtual call cannot reach the override below, so the
    // chosen value is put in afterwards.
    explicit LatencyPlugin(int32_t layout) : TarnPlugin(layout) { latency = gLatency; }
    // Keeps a later recalculation from replacing the chosen latency with the equalizer's own.
    void updateLatency() override { latency = gLatency; }
};

const AaxProduct& offlineProduct() {
    static AaxProduct product = [] {
        AaxProduct p = tarnAaxProduct();
        // The usual description runs first, so it cannot overwrite the added flag. start() relies
        // on the result offering an offline processor.
        p.describe = [](GenericPluginInfo& info) {
            tarnAaxProduct().describe(info);
            info.flags |= 0x1;
        };
        // This replaces the product's own creation function, so the library setup is repeated here
        // before the plug-in is built.
        p.createPlugin = [](int32_t layout) -> std::unique_ptr<GenericPlugin> {
            setUpTarnLibrary();
            return std::make_unique<LatencyPlugin>(layout);
        };
        return p;
    }();
    return product;
}

// The selection: sample i of the source holds i / 65536.
struct OfflineHost : IAaxOfflineHost {
    int64_t location() override { return at; }
    // samples goes in as the number wanted and comes back as the number delivered. The record
    // keeps the number wanted: with a limit of 40, a request for 64 is logged as 64 and returns
    // 40.
    AaxResult getAudio(const float* const* inputs, int32_t count, int64_t from, int32_t& samples) override {
        fetches.emplace_back(from, samples);
        const int32_t n = std::min(samples, deliverLimit);
        for (int32_t c = 0; c < count; ++c)
            for (int32_t i = 0; i < n; ++i) const_cast<float*>(inputs[c])[i] = static_cast<float>(from + i) / 65536.0f;
        samples = n;
        return kAaxSuccess;
    }
    int64_t at = 0;
    // The default sets no limit; 0 plays a source that delivers nothing.
    int32_t deliverLimit = INT_MAX;
    std::vector<std::pair<int64_t, int32_t>> fetches;
};

class AaxOffline : public ::testing::Test {
protected:
    // Call it once per test, since the pointer lists are appended to. The latency is set before
    // the instance exists, and the buffers get their final size before their addresses are taken;
    // resizing them later would leave those addresses dangling.
    void start(int32_t latency, int32_t window, int32_t inputCount = 2) {
        gLatency = latency;
        procedures = registeredProcedures();
        ASSERT_NE(procedures.createOffline, nullptr);
        ASSERT_EQ(instance.create(procedures.createEffect, 0x10002, 0x10002), kAaxSuccess);
        processor = reinterpret_cast<AaxCreateHostProcessor>(procedures.createOffline)();
        ASSERT_EQ(processor->initialize(&source, instance.effect), kAaxSuccess);
        inputs.assign(static_cast<size_t>(inputCount), std::vector<float>(static_cast<size_t>(window)));
        outputs.assign(2, std::vector<float>(static_cast<size_t>(window)));
        for (auto& b : inputs) in.push_back(b.data());
        for (auto& b : outputs) out.push_back(b.data());
        ASSERT_EQ(processor->PreRender(inputCount, 2, window), kAaxSuccess);
        this->window = window;
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the processor goes while the source and the
        // instance it was given still exist.
        if (processor) processor->release();
    }
    // The host fills the window's own input before asking for a render.
    AaxResult render() {
        for (auto& b : inputs)
            for (int32_t i = 0; i < window; ++i)
                b[static_cast<size_t>(i)] = static_cast<float>(source.at + i) / 65536.0f;
        // RenderAudio takes the length by address, so it gets a copy and the fixture's own window
        // stays as it was.
        int32_t w = window;
        return processor->RenderAudio(in.data(), static_cast<int32_t>(in.size()), out.data(), 2, &w);
    }
    // Every output sample equals the source at first + i.
    void expectSourceFrom(int64_t first) {
        // Looks at every 97th sample, 11 of them in a window of 1024. Neighbouring samples differ
        // by 1/65536, about 1.5e-5, which is more than the tolerance, so an offset of a single
        // sample fails.
        for (size_t c = 0; c < outputs.size(); ++c)
            for (int32_t i = 0; i < window; i += 97)
                ASSERT_NEAR(outputs[c][static_cast<size_t>(i)], static_cast<float>(first + i) / 65536.0f, 1e-5f)
                    << "channel " << c << " sample " << i;
    }

    // Declared first, so the test product is in place before the other members are built and stays
    // until they are gone.
    ProductScope scope{offlineProduct()};
    Procedures procedures;
    HostInstance instance;
    OfflineHost source;
    IAaxHostProcessor* processor = nullptr;
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<const float*> in;
    std::vector<float*> out;
    int32_t window = 0;
};

using Fetches = std::vector<std::pair<int64_t, int32_t>>;

} // namespace

TEST_F(AaxOffline, WithoutLatencyTheWindowRendersAsIs) {
    start(0, 1024);
    ASSERT_EQ(render(), kAaxSuccess);
    EXPECT_TRUE(source.fetches.empty());
    expectSourceFrom(0);
}

TEST_F(AaxOffline, LatencyIsReadAheadAndPrimedOnlyAtTheStart) {
    start(64, 1024);
    ASSERT_EQ(render(), kAaxSuccess);
    // The latency of 64 is fed from samples 0 to 63, then the window is read from 64 on. The test
    // plug-in reports a delay without adding one, so the output starts at source sample 64 instead
    // of 0.
    EXPECT_EQ(source.fetches, (Fetches{{0, 64}, {64, 1024}}));
    expectSourceFrom(64);
    source.fetches.clear();
    source.at = 1024;
    ASSERT_EQ(render(), kAaxSuccess);
    // The second window continues the first, so nothing is primed again; it just reads 64 samples
    // ahead, at 1024 + 64 = 1088.
    EXPECT_EQ(source.fetches, (Fetches{{1088, 1024}}));
    expectSourceFrom(1088);
}

TEST_F(AaxOffline, LatencyLongerThanTheWindowPrimesInWindowSizedSteps) {
    start(5120, 1024);
    ASSERT_EQ(render(), kAaxSuccess);
    // Five steps of 1024 make up the latency of 5120; the sixth fetch is the window itself.
    EXPECT_EQ(source.fetches,
              (Fetches{{0, 1024}, {1024, 1024}, {2048, 1024}, {3072, 1024}, {4096, 1024}, {5120, 1024}}));
    expectSourceFrom(5120);
}

TEST_F(AaxOffline, ShortFetchesPrimeOnAndAnEmptyFetchEndsWithAnError) {
    start(64, 1024);
    source.deliverLimit = 40;
    ASSERT_EQ(render(), kAaxSuccess);
    // The first request for 64 gets 40, so the missing 24 are asked for at position 40. The
    // window's own fetch also gets only 40 of 1024, and the render still succeeds.
    EXPECT_EQ(source.fetches, (Fetches{{0, 64}, {40, 24}, {64, 1024}}));
    source.fetches.clear();
    source.deliverLimit = 0;
    // Starting a new render makes the processor prime again. A fetch that delivers nothing must
    // end it after one try, as repeating it would never finish.
    ASSERT_EQ(processor->PreRender(2, 2, 1024), kAaxSuccess);
    EXPECT_NE(render(), kAaxSuccess);
    EXPECT_EQ(source.fetches.size(), 1u);
}

TEST_F(AaxOffline, MonoWindowFeedsBothChannelsAndAnalysisRuns) {
    // One input buffer against two outputs: expectSourceFrom checks both channels, so the mono
    // signal must reach each.
    start(0, 512, 1);
    ASSERT_EQ(render(), kAaxSuccess);
    expectSourceFrom(0);
    int32_t w = 512;
    ASSERT_EQ(processor->PreAnalyze(1, 512), kAaxSuccess);
    EXPECT_EQ(processor->AnalyzeAudio(in.data(), 1, &w), kAaxSuccess);
    EXPECT_EQ(processor->PostAnalyze(), kAaxSuccess);
    EXPECT_EQ(processor->PostRender(), kAaxSuccess);
}
