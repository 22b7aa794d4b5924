#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "hosting_modules_fixture.h"

using pluginuitest::HostingModule;

namespace {

constexpr const char* kHostingModuleA = "mt_hosting_module_a";
constexpr const char* kHostingModuleB = "mt_hosting_module_b";

// Where the shown content has its control when a proxy lies at (10, 10).
constexpr float kHostingKnobX = 25.0f;
constexpr float kHostingKnobY = 25.0f;

} // namespace

TEST(HostingModules, ShownLibraryStaysLoadedWhileAProxyLivesWhicheverSideGoesFirst) {
    const std::string pathA = registrytest::modulePath(kHostingModuleA);
    const std::string pathB = registrytest::modulePath(kHostingModuleB);
    {
        HostingModule a(kHostingModuleA);
        ASSERT_TRUE(a.ok()) << registrytest::loadError();
        void* window = a.openWindow(400.0f, 300.0f);
        {
            HostingModule b(kHostingModuleB);
            ASSERT_TRUE(b.ok()) << registrytest::loadError();
            // The shown plug-in goes first; the host then lets its library go.
            void* shown = b.createPlugin();
            void* proxy = a.show(window, b.instanceNumber(shown), 10.0f, 10.0f, 200.0f, 100.0f);
            ASSERT_EQ(a.attached(proxy), 1);
            a.drawFrame(window);
            a.pointer(window, 0, kHostingKnobX, kHostingKnobY);
            b.destroyPlugin(shown);
            EXPECT_EQ(a.attached(proxy), 0);
            // A detached interface still answers harmlessly.
            a.drawFrame(window);
            a.pointer(window, 1, kHostingKnobX, kHostingKnobY);
            a.pointer(window, 2, kHostingKnobX, kHostingKnobY);
            b.unload();
            EXPECT_TRUE(registrytest::isLoaded(pathB)) << "the shown interface keeps its library";
            a.drawFrame(window);
            a.drop(window, proxy);
            EXPECT_FALSE(registrytest::isLoaded(pathB)) << "the proxy gave the library back";
        }
        {
            // The proxy goes first: no reference is left behind.
            HostingModule b(kHostingModuleB);
            ASSERT_TRUE(b.ok()) << registrytest::loadError();
            void* shown = b.createPlugin();
            void* proxy = a.show(window, b.instanceNumber(shown), 10.0f, 10.0f, 200.0f, 100.0f);
            ASSERT_EQ(a.attached(proxy), 1);
            a.drawFrame(window);
            a.drop(window, proxy);
            b.destroyPlugin(shown);
            b.unload();
            EXPECT_FALSE(registrytest::isLoaded(pathB));
        }
        {
            // An instance that is gone before it is shown leaves nothing to release.
            HostingModule b(kHostingModuleB);
            ASSERT_TRUE(b.ok()) << registrytest::loadError();
            void* shown = b.createPlugin();
            const int32_t number = b.instanceNumber(shown);
            b.destroyPlugin(shown);
            void* proxy = a.show(window, number, 10.0f, 10.0f, 200.0f, 100.0f);
            EXPECT_EQ(a.attached(proxy), -1);
            a.drawFrame(window);
            a.pointer(window, 1, kHostingKnobX, kHostingKnobY);
            a.pointer(window, 2, kHostingKnobX, kHostingKnobY);
            a.drop(window, proxy);
            b.unload();
            EXPECT_FALSE(registrytest::isLoaded(pathB));
        }
        a.closeWindow(window);
    }
    EXPECT_FALSE(registrytest::isLoaded(pathA));
}

// The shown plug-in object ends on one thread while the showing window's
// render thread draws and its interface thread sends input into it.
TEST(HostingModulesThreads, ShownPluginEndsWhileTheShowingSideDrawsAndSendsInput) {
    const std::string pathB = registrytest::modulePath(kHostingModuleB);
    {
        HostingModule a(kHostingModuleA), b(kHostingModuleB);
        ASSERT_TRUE(a.ok() && b.ok()) << registrytest::loadError();
        std::atomic<int> failures{0};
        std::promise<void> finished;
        std::future<void> done = finished.get_future();
        // The rounds run on the showing window's interface thread.
        std::thread interfaceThread([&] {
            // Small: the render thread redraws the whole window all the time.
            void* window = a.openWindow(220.0f, 120.0f);
            // Keeps the shown library's process-wide start-up out of the rounds.
            void* keeper = b.createPlugin();
            for (int round = 0; round < 1000; ++round) {
                void* shown = b.createPlugin();
                void* proxy = a.show(window, b.instanceNumber(shown), 10.0f, 10.0f, 200.0f, 100.0f);
                if (a.attached(proxy) != 1) failures.fetch_add(1);
                std::atomic<bool> stop{false}, ended{false};
                std::thread render([&] {
                    while (!stop.load()) a.drawFrame(window);
                });
                std::thread ending([&] {
                    // A different moment in each round.
                    for (int i = 0; i < round % 50; ++i) std::this_thread::yield();
                    b.destroyPlugin(shown);
                    ended = true;
                });
                for (int step = 0; !ended.load() || step < 6; ++step)
                    a.pointer(window, step % 3, kHostingKnobX + float(step % 5), kHostingKnobY);
                stop = true;
                render.join();
                ending.join();
                if (a.attached(proxy) != 0) failures.fetch_add(1);
                a.drop(window, proxy);
            }
            b.destroyPlugin(keeper);
            a.closeWindow(window);
            finished.set_value();
        });
        // A deadlock never returns: the watchdog ends the run instead of hanging it.
        if (done.wait_for(std::chrono::seconds(600)) != std::future_status::ready) {
            std::fprintf(stderr, "instance hosting: rounds did not finish (deadlock)\n");
            std::fflush(stderr);
            std::_Exit(3);
        }
        interfaceThread.join();
        EXPECT_EQ(failures.load(), 0);
    }
    EXPECT_FALSE(registrytest::isLoaded(pathB));
}
