// What most tests need: the procedures the library registered, and an
// instance made from them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "adapters/aax/aax_product.h"
#include "aax_test_host.h"

namespace aaxtest {

struct Procedures {
    void* createEffect = nullptr;
    void* createOffline = nullptr;
    void* createGui = nullptr;
    AaxProcessProc process = nullptr;
};

// Registers through the entry and keeps the recorded procedures.
inline Procedures registeredProcedures(AaxRegistrationEntry entry = linkedEntry()) {
    RecordedCollection host;
    Procedures p;
    if (!entry || entry(&host) != kAaxSuccess || host.effects.empty()) return p;
    const RecordedEffect& e = *host.effects[0].second;
    p.createEffect = e.procs.count(kAaxProcEffectParameters) ? e.procs.at(kAaxProcEffectParameters) : nullptr;
    p.createOffline = e.procs.count(kAaxProcHostProcessor) ? e.procs.at(kAaxProcHostProcessor) : nullptr;
    p.createGui = e.procs.count(kAaxProcGui) ? e.procs.at(kAaxProcGui) : nullptr;
    p.process = e.components.empty() ? nullptr : e.components[0]->proc;
    return p;
}

// Installs a product for the scope.
struct ProductScope {
    explicit ProductScope(const AaxProduct& p) { setAaxProduct(&p); }
    ~ProductScope() { setAaxProduct(nullptr); }
};

class AaxInstanceTest : public ::testing::Test {
protected:
    // A stereo instance (or another layout) at 48 kHz.
    void makeInstance(uint32_t inputFormat = 0x10002, uint32_t outputFormat = 0x10002, bool automation = true) {
        procedures = registeredProcedures();
        ASSERT_NE(procedures.createEffect, nullptr);
        host = std::make_unique<HostInstance>();
        ASSERT_EQ(host->create(procedures.createEffect, inputFormat, outputFormat, 48000.0f, automation), kAaxSuccess);
    }

    Procedures procedures;
    std::unique_ptr<HostInstance> host;
};

} // namespace aaxtest
