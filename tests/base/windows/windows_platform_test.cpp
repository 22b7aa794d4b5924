// Win32-only effects of the platform layer.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <fstream>
#include <istream>
#include <iterator>
#include <memory>
#include <thread>

#include "base/file_operations.h"
#include "base/files.h"
#include "base/module.h"
#include "base/platform_test_support.h"
#include "base/windows/windows_async_event_queue.h"
#include "base/windows/windows_interval_timer.h"

namespace {

// Looks the class up under the program's own module handle. Windows needs `cbSize` filled in
// before the call.
bool queueClassRegistered() {
    WNDCLASSEXW info = {};
    info.cbSize = sizeof info;
    return GetClassInfoExW(GetModuleHandleW(nullptr), L"MK_QueueWindow", &info) != 0;
}

} // namespace

TEST(WindowsPlatform, QueueWindowClassLivesWhileAnyQueueDoes) {
    // Holds only if earlier tests deleted their queues, since one left alive would keep the class
    // registered.
    ASSERT_FALSE(queueClassRegistered());
    auto* first = AsyncEventQueue::create();
    EXPECT_TRUE(queueClassRegistered());
    auto* second = AsyncEventQueue::create();
    ASSERT_TRUE(first->isValid());
    ASSERT_TRUE(second->isValid());
    delete first;
    EXPECT_TRUE(queueClassRegistered());
    delete second;
    EXPECT_FALSE(queueClassRegistered());

    // Registered again for the next queue.
    std::unique_ptr<AsyncEventQueue> third(AsyncEventQueue::create());
    EXPECT_TRUE(third->isValid());
    EXPECT_TRUE(queueClassRegistered());
}

// Windows lets a window be destroyed only by the thread that created it. Deleting the queue on
// another thread therefore leaves the window behind, and this thread removes it when it next pumps
// messages.
TEST(WindowsPlatform, QueueDestroyedElsewhereHasItsWindowDestroyedByTheOwner) {
    auto* queue = static_cast<WindowsAsyncEventQueue*>(AsyncEventQueue::create());
    ASSERT_TRUE(queue->isValid());
    // Copied now, because the queue object is gone by the time the window is checked.
    const HWND window = queue->window;
    int delivered = 0;
    queue->received.addHandler(new NotifyEvent::HandlerImplFunc([&delivered](void*) { ++delivered; }));
    // This event is still waiting when the queue is deleted. The handler must not run for it
    // later, so `delivered` stays 0.
    ASSERT_TRUE(queue->post(1, 1));

    std::thread other([queue] { delete queue; });
    other.join();
    EXPECT_TRUE(IsWindow(window)); // only its own thread can destroy it
    // A post that reaches the orphaned window is ignored.
    PostMessageW(window, WM_APP, 3, 3);
    // Pumping handles the leftover messages and destroys the window, after which the class is
    // unregistered too.
    pumpAsyncEvents();
    EXPECT_EQ(delivered, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(queueClassRegistered());
}

TEST(WindowsPlatform, QueueOutlivingItsThreadIsDestroyedCleanly) {
    AsyncEventQueue* queue = nullptr;
    HWND window = nullptr;
    std::thread creator([&] {
        queue = AsyncEventQueue::create();
        window = static_cast<WindowsAsyncEventQueue*>(queue)->window;
    });
    creator.join(); // the system destroys the thread's windows
    ASSERT_NE(queue, nullptr);
    // `isValid` still holds although the window is gone, so the failed `post` below is what shows
    // the loss.
    ASSERT_TRUE(queue->isValid());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(queue->post(1, 1));
    delete queue;
    EXPECT_FALSE(queueClassRegistered());
}

TEST(WindowsPlatform, IntervalTimerIsConstructibleDirectly) {
    WindowsIntervalTimer timer;
    const uint32_t start = timer.restart();
    // Unsigned subtraction stays right when the millisecond clock wraps: a start of 0xFFFFFFF0 and
    // a present time of 0x10 differ by 32.
    EXPECT_LE(uint32_t(timeGetTime()) - start, 1000u);
    EXPECT_GE(timer.elapsed(), 0);
}

TEST(WindowsPlatform, ModuleResourcesAreFoundWithoutExtensionOrCase) {
    testplatform::ScopedTestLibrary library;
    ASSERT_TRUE(library.ok());
    EXPECT_NE(findModuleResource("TestBlob.bin"), nullptr);
    EXPECT_TRUE(resourceExists("testblob.png"));
    EXPECT_TRUE(resourceExists("TESTBLOB"));
    // Dropping the extension must not turn the lookup into a prefix match: `TestBlob2` is a
    // different name.
    EXPECT_FALSE(resourceExists("TestBlob2.bin"));
    EXPECT_EQ(findModuleResource("Missing.png"), nullptr);

    std::unique_ptr<std::istream, void (*)(std::ios_base*)> stream(openResourceStream("TestBlob.bin"), deleteStream);
    const std::string bytes((std::istreambuf_iterator<char>(*stream)), std::istreambuf_iterator<char>());
    // The length is given because the text holds a zero byte, which would otherwise end it: 14
    // characters, three control bytes and `end` make 20. The literal is split so that the hex
    // escape does not take in the `e`.
    EXPECT_EQ(bytes, std::string("resource bytes\0\x01\x02"
                                 "end",
                                 20));
    // The exception comes from opening the stream, so `deleteStream` is not reached.
    EXPECT_THROW(deleteStream(openResourceStream("Missing.png")), EResource);
}

TEST(WindowsPlatform, VisibleWindowProbeFindsTheThreadsVisibleWindow) {
    EXPECT_FALSE(currentThreadHasVisibleWindow());
    HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    // The window was created without `WS_VISIBLE`; one that merely exists must not count.
    EXPECT_FALSE(currentThreadHasVisibleWindow());
    // Shows the window without activating it, so the focus stays where it was.
    ShowWindow(window, SW_SHOWNA);
    EXPECT_TRUE(currentThreadHasVisibleWindow());
    DestroyWindow(window);
    pumpAsyncEvents();
}

// Runs `operation` on a file that a reader holds open for 60 ms.
template <typename Operation>
bool whileReaderHoldsBriefly(const std::string& target, Operation operation) {
    // The temporary stream closes at the end of this statement, so the reader opened next is the
    // sole holder from this function.
    std::ofstream(target) << "old";
    std::unique_ptr<std::iostream> reader(openFileStream(target, std::ios::in));
    if (!reader || reader->fail()) return false;
    // From here until `join` the reader belongs to the closing thread. The lambda refers to a
    // local variable, so the thread has to be joined before the function returns.
    std::thread closer([&] {
        Sleep(60);
        reader.reset();
    });
    const bool done = operation();
    closer.join();
    return done;
}

TEST(WindowsPlatform, ReplacingOrDeletingAFileWaitsForAReaderThatHoldsItBriefly) {
    const std::string folder = testplatform::makeTempFolder();
    const std::string target = folder + "\\held.txt";
    // The operation has to keep trying until the reader lets go after about 60 ms; giving up at
    // the first refusal would return false.
    EXPECT_TRUE(whileReaderHoldsBriefly(target, [&] { return writeFileReplacing(target, "new"); }));
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    // Closed before the next step, since this handle would also hold the file.
    in.close();

    EXPECT_TRUE(whileReaderHoldsBriefly(target, [&] { return deleteFile(target); }));
    EXPECT_FALSE(fileExists(target));

    // A reader that stays: the delete reports failure and the file is kept.
    std::ofstream(target) << "kept";
    std::unique_ptr<std::iostream> stays(openFileStream(target, std::ios::in));
    ASSERT_TRUE(stays && !stays->fail());
    // Waiting has a limit: with the reader still open the call has to come back with false instead
    // of blocking.
    EXPECT_FALSE(deleteFile(target));
    // Released before the clean-up, as an open file could keep the folder from being removed.
    stays.reset();
    EXPECT_TRUE(fileExists(target));
    testplatform::removeTree(folder);
}
