/*
 * Connects the thread checks to the tests through one of two handlers: one fails the running test,
 * the other appends to a list shared by all threads under a mutex. A recorder switches to the
 * second and, when it ends, always installs the failing one, so recorders should not overlap.
 */
#include "thread_rules.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/thread_check.h"

namespace testsupport {
namespace {

void failTest(const char* entryPoint, const char* rule) {
    ADD_FAILURE() << "thread rule broken: " << entryPoint << " must run on the " << rule;
}

std::mutex recordMutex;
std::vector<std::string> record;

void keep(const char* entryPoint, const char* rule) {
    std::lock_guard<std::mutex> guard(recordMutex);
    record.push_back(std::string(entryPoint) + ": " + rule);
}

} // namespace

void installFailingThreadRuleHandler() { threadcheck::setHandler(failTest); }

ThreadRuleRecorder::ThreadRuleRecorder() {
    // Drops entries left from an earlier recorder before new ones can arrive.
    take();
    threadcheck::setHandler(keep);
}

ThreadRuleRecorder::~ThreadRuleRecorder() { threadcheck::setHandler(failTest); }

std::vector<std::string> ThreadRuleRecorder::take() {
    std::lock_guard<std::mutex> guard(recordMutex);
    std::vector<std::string> out;
    // Swapping hands over the entries and empties the record under one lock, so no report is lost
    // or returned twice.
    out.swap(record);
    return out;
}

} // namespace testsupport
