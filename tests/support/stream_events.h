#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "host/process_runner.h"
#include "host/step.h"

namespace kelvano {

// How a failing expectation shows a step's event.
inline void PrintTo(const StepEvent& event, std::ostream* out) {
    static const char* const kinds[] = {"output", "openBrowser", "ended"};
    static const char* const outcomes[] = {"succeeded", "failed", "cancelledByUser", "stopped"};
    *out << kinds[static_cast<int>(event.kind)] << "(" << event.text;
    if (event.code)
        *out << ", code " << *event.code;
    if (event.kind == StepEvent::Kind::ended) {
        *out << outcomes[static_cast<int>(event.outcome.kind)];
        if (event.outcome.exitCode)
            *out << " " << *event.outcome.exitCode;
        if (!event.outcome.reason.empty())
            *out << ": " << event.outcome.reason;
    }
    *out << ")";
}

}  // namespace kelvano

namespace kelvano::testing {

// The output lines of a runner's or a step's events, in order.
template <class Event>
std::vector<std::string> outputs(const std::vector<Event>& events) {
    std::vector<std::string> lines;
    for (const auto& event : events) {
        if (event.kind == Event::Kind::output)
            lines.push_back(event.text);
    }
    return lines;
}

// Whether the events hold `line` as one of their output lines.
template <class Event>
bool saw(const std::vector<Event>& events, const std::string& line) {
    const auto lines = outputs(events);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace kelvano::testing
