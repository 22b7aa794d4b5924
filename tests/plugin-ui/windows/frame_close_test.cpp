// Closing Windows editors while other threads keep notifying the plug-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "gui/dpi.h"
#include "gui/root_control.h"
#include "gui/windows/host_fixture.h"
#include "gui/windows/windows_interface.h"
#include "plugin-ui/frame_fixture.h"

namespace pluginuitest {
namespace {

TEST(WindowsFrameClose, ANotificationStormWhileEditorsOpenAndCloseEndsCleanly) {
    gui::graphicsAccelerationMode = 0;
    gui::displayScaleOverride = 1.0f;
    EditorTestPlugin plugin;
    FloatPluginParameter& level = plugin.addFloat("Level", 0.0f, 1.0f, 0.25f);
    plugin.initialize();

    // A close that never returns would hang the run: give up loudly instead.
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!finished.load()) {
            std::fprintf(stderr, "editor close did not return within 60 s\n");
            std::abort();
        }
    });
    std::atomic<bool> stop{false};
    auto storm = [&](int32_t code) {
        for (uint32_t i = 0; !stop.load(); ++i) {
            plugin.listenerEvent(code, code == -1025 ? int32_t(i % 2) - 1 : int32_t(i % 128));
            std::this_thread::yield();
        }
    };
    std::thread audio(storm, -1025);
    std::thread host(storm, -1027);

    int32_t refreshed = 0;
    for (int32_t cycle = 0; cycle < 40; ++cycle) {
        auto* ui = new gui::WindowsInterface(wintest::createHost(), gui::Rect(0, 0, 200, 100), "");
        auto* frame = new TestFrame(ui, &plugin, nullptr, nullptr);
        wintest::pumpFor(15);
        refreshed += !frame->refreshes.empty();
        // The host editor's close: store, stop the renderer, delete.
        frame->storeInterfaceState();
        ui->rootControl()->shutDown();
        delete frame;
        EXPECT_EQ(plugin.currentListener(), nullptr);
    }
    stop.store(true);
    audio.join();
    host.join();
    finished.store(true);
    watchdog.join();
    // The heartbeat delivered notifications to the open editors.
    EXPECT_GT(refreshed, 0);
    (void)level;
    wintest::pumpFor(10);
    gui::displayScaleOverride = 0.0f;
    gui::graphicsAccelerationMode = 1;
}

} // namespace
} // namespace pluginuitest
