#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/process_runner.h"

namespace kelvano::testing {

// Runs everything through another runner and remembers what was launched.
class RecordingProcessRunner final : public ProcessRunning {
public:
    explicit RecordingProcessRunner(std::shared_ptr<ProcessRunning> inner)
        : inner_(std::move(inner)) {}

    Result<ProcessResult> run(const ProcessLaunch& launch) override {
        remember(launch);
        return inner_->run(launch);
    }
    Stream<ProcessStreamEvent> stream(const ProcessLaunch& launch) override {
        remember(launch);
        return inner_->stream(launch);
    }

    // Each launch as one line: the executable and its arguments joined by spaces.
    std::vector<std::string> launches() const {
        std::lock_guard lock(mutex_);
        return launches_;
    }
    bool ranAnythingContaining(const std::string& text) const {
        for (const auto& launch : launches()) {
            if (launch.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    void remember(const ProcessLaunch& launch) {
        std::string line = launch.executable;
        for (const auto& argument : launch.arguments)
            line += " " + argument;
        std::lock_guard lock(mutex_);
        launches_.push_back(std::move(line));
    }

    std::shared_ptr<ProcessRunning> inner_;
    mutable std::mutex mutex_;
    std::vector<std::string> launches_;
};

}  // namespace kelvano::testing
