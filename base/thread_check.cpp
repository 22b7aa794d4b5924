/*
 * Keeps the process-wide handler in an atomic, so one thread can replace it while another reports;
 * the build picks its starting value.
 */
#include "base/thread_check.h"

#include <cstdio>
#include <cstdlib>

namespace threadcheck {
namespace {

#ifdef MT_THREAD_CHECKS_FATAL
void stop(const char* entryPoint, const char* rule) {
    std::fprintf(stderr, "thread rule broken: %s must run on the %s\n", entryPoint, rule);
    std::abort();
}
constexpr Handler kDefault = stop;
#else
void ignore(const char*, const char*) {}
constexpr Handler kDefault = ignore;
#endif

std::atomic<Handler> current{kDefault};

} // namespace

// Null is replaced by kDefault, so report can call what it loads without a check.
Handler setHandler(Handler handler) { return current.exchange(handler ? handler : kDefault); }

void report(const char* entryPoint, const char* rule) { current.load(std::memory_order_acquire)(entryPoint, rule); }

} // namespace threadcheck
