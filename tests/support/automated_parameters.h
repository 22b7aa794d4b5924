// One parameter of every kind, as the real-time tests automate them. A mode
// change re-plans the whole chain, so the mode moves only in every 1,000th
// block; the others move in every block.
#pragma once

namespace testsupport {

struct AutomatedParameter {
    const char* name;
    int period;
};

inline constexpr AutomatedParameter kAutomatedParameters[] = {
    {"Band 1 Gain", 1},     {"Band 1 Dynamic Range", 1}, {"Band 1 Shape", 1}, {"Band 1 Stereo Placement", 1},
    {"Band 1 Speakers", 1}, {"Band 1 Solo", 1},          {"Character", 1},    {"Output Level", 1},
    {"Auto Gain", 1},       {"Processing Mode", 1000}};

} // namespace testsupport
