/*
 * Launches nothing itself: openWithShell queues each target under a mutex, and takeShellRequests
 * hands over the queue in order and leaves it empty.
 */
#include <mutex>
#include <utility>

#include "plugin-ui/shell_open.h"

namespace {

std::mutex& requestsLock() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& requests() {
    static std::vector<std::string> list;
    return list;
}

} // namespace

void openWithShell(const std::string& target) {
    std::lock_guard<std::mutex> hold(requestsLock());
    requests().push_back(target);
}

std::vector<std::string> takeShellRequests() {
    std::lock_guard<std::mutex> hold(requestsLock());
    return std::exchange(requests(), {});
}
