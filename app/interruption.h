#pragma once

#include <signal.h>

#include <atomic>
#include <stop_token>
#include <thread>

namespace kelvano {

// While it exists, Ctrl-C requests a stop instead of ending the program: the signal handler only
// writes a byte to a pipe, and a watcher thread turns that into the stop request, which ends the
// running step's process group.
class Interruption {
public:
    explicit Interruption(std::stop_source stop);
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    bool interrupted() const { return interrupted_; }

private:
    void watch();

    std::stop_source stop_;
    int signalPipe_[2] = {-1, -1};
    int wakePipe_[2] = {-1, -1};
    struct sigaction previous_ {};
    std::atomic<bool> interrupted_ = false;
    std::jthread watcher_;
};

}  // namespace kelvano
