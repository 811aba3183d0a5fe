#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/diagnostic_log.h"

namespace kelvano::testing {

// Collects the diagnostic log's lines while it lives, from any thread.
class CapturedLog {
public:
    CapturedLog() {
        previous_ = diagnostics::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~CapturedLog() { diagnostics::setSink(std::move(previous_)); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    diagnostics::Sink previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace kelvano::testing
