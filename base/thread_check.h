// Thread rules of the host-facing entry points. Every entry point checks its
// thread on every call, in every build; a broken rule goes to one
// process-wide handler. Release builds keep the handler that does nothing,
// sanitizer builds one that stops the program, and the test programs install
// one that fails the running test. Reporting never changes what the entry
// point does, so a host whose thread answers are wrong keeps working.
#pragma once

#include <atomic>
#include <thread>

namespace threadcheck {

// `entryPoint` names the call, `rule` the thread it must run on.
using Handler = void (*)(const char* entryPoint, const char* rule);

// Installs `handler` (null: the build's default) and returns the previous one.
Handler setHandler(Handler handler);
void report(const char* entryPoint, const char* rule);

// The thread that created an object: its owner's main thread when the host
// has no way to tell.
class RecordedThread {
public:
    RecordedThread() : id(std::this_thread::get_id()) {}
    bool isCurrent() const { return std::this_thread::get_id() == id; }

private:
    std::thread::id id;
};

} // namespace threadcheck
