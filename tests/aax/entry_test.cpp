// The host's whole road through the library's registration entry: the
// linked code everywhere, and on Windows the built plug-in DLL as well.
#include <gtest/gtest.h>

#include <string>

#include "aax_fixture.h"

using namespace aaxtest;

namespace {

// The entry is held as a function to call, so the lookup runs inside the test body and a library
// that does not load shows up as a failed test with a message.
struct EntryCase {
    const char* name;
    AaxRegistrationEntry (*entry)();
};

class AaxEntry : public ::testing::TestWithParam<EntryCase> {};

} // namespace

TEST_P(AaxEntry, RegistersCreatesAndProcessesAStereoContext) {
    const AaxRegistrationEntry entry = GetParam().entry();
    ASSERT_NE(entry, nullptr) << "the plug-in library did not load";
    RecordedCollection collection;
    ASSERT_EQ(entry(&collection), kAaxSuccess);
    ASSERT_EQ(collection.effects.size(), 1u);
    EXPECT_EQ(collection.effects[0].second->components.size(), 50u);
    EXPECT_EQ(collection.packageNames, (std::vector<std::string>{"Marrowick Tarn 4", "Tarn 4"}));

    // Taken from this case's own entry, so the "dll" case runs the code in the DLL and not the
    // linked copy.
    const Procedures procedures = registeredProcedures(entry);
    HostInstance host;
    ASSERT_EQ(host.create(procedures.createEffect, 0x10002, 0x10002), kAaxSuccess);
    EXPECT_EQ(host.effect->GetNumberOfParameters(), 601);
    host.setBuffers(2, 2, 480);
    for (int32_t i = 0; i < 480; ++i) {
        // Different levels and signs per channel make swapped or mixed channels visible.
        host.inputs[0][static_cast<size_t>(i)] = 0.5f;
        host.inputs[1][static_cast<size_t>(i)] = -0.25f;
    }
    // 40 blocks of 480 are 19200 samples. Only the last sample of each channel is checked, which
    // leaves time for the start to settle.
    for (int k = 0; k < 40; ++k) host.process(procedures.process);
    EXPECT_NEAR(host.outputs[0].back(), 0.5f, 1e-3f);
    EXPECT_NEAR(host.outputs[1].back(), -0.25f, 1e-3f);
    // The meter follows the larger magnitude, 0.5 against 0.25.
    EXPECT_NEAR(host.meterValue, 0.5f, 0.05f);
    EXPECT_EQ(host.reset, 0);

    // Starts as a failure, so a chunk call that never sets the result cannot pass.
    AaxResult r = -1;
    const auto state = host.chunk(aaxFourCC("MKPs"), &r);
    ASSERT_EQ(r, kAaxSuccess);
    // A fresh instance takes the saved state and must then compare equal to it.
    HostInstance second;
    ASSERT_EQ(second.create(procedures.createEffect, 0x10002, 0x10002), kAaxSuccess);
    EXPECT_EQ(second.setChunk(aaxFourCC("MKPs"), state), kAaxSuccess);
    EXPECT_TRUE(second.compare(state));
}

INSTANTIATE_TEST_SUITE_P(Library, AaxEntry,
                         ::testing::Values(EntryCase{"linked", &linkedEntry}
#ifdef _WIN32
                                           ,
                                           EntryCase{"dll", &dllEntry}
#endif
                                           ),
                         [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });
