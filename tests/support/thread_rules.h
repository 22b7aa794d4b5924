// Broken thread rules in the test programs. By default each one fails the
// running test (installed by the test main, in every build, Release too);
// a ThreadRuleRecorder collects them instead while it lives, for tests that
// break a rule on purpose.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

void installFailingThreadRuleHandler();

class ThreadRuleRecorder {
public:
    ThreadRuleRecorder();
    ~ThreadRuleRecorder();
    ThreadRuleRecorder(const ThreadRuleRecorder&) = delete;
    ThreadRuleRecorder& operator=(const ThreadRuleRecorder&) = delete;
    // "entry point: rule", in report order; empties the record.
    std::vector<std::string> take();
};

} // namespace testsupport
