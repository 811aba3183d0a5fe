#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "host/process_runner.h"

namespace kelvano::testing {

// The output lines of a runner's events, in order.
inline std::vector<std::string> outputs(const std::vector<StreamEvent>& events) {
    std::vector<std::string> lines;
    for (const auto& event : events) {
        if (event.kind == StreamEvent::Kind::output)
            lines.push_back(event.text);
    }
    return lines;
}

// Whether the events hold `line` as one of their output lines.
inline bool saw(const std::vector<StreamEvent>& events, const std::string& line) {
    const auto lines = outputs(events);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace kelvano::testing
