/*
 * Turns SIGINT into a stop request. The handler only writes one byte to a non-blocking pipe, and a
 * watcher thread polling that pipe sets `interrupted_` and requests a stop on the stop source. A
 * second pipe lets the destructor wake the watcher and join it, after the previous handler has
 * been put back. If creating a pipe fails, no handler is installed and no thread is started.
 */
#include "app/interruption.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kelvano {
namespace {

// The write end of the pipe the SIGINT handler writes to; -1 while no interruption is watched.
std::atomic<int> interruptPipe = -1;

void noteInterrupt(int) {
    const int fd = interruptPipe.load();
    if (fd >= 0) {
        const char byte = 0;
        (void)!::write(fd, &byte, 1);
    }
}

}  // namespace

Interruption::Interruption(std::stop_source stop) : stop_(std::move(stop)) {
    if (::pipe(signalPipe_) != 0 || ::pipe(wakePipe_) != 0)
        return;
    for (int fd : {signalPipe_[0], signalPipe_[1], wakePipe_[0], wakePipe_[1]})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(signalPipe_[1], F_SETFL, O_NONBLOCK);
    interruptPipe = signalPipe_[1];
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previous_);
    watcher_ = std::jthread([this] { watch(); });
}

Interruption::~Interruption() {
    if (watcher_.joinable()) {
        ::sigaction(SIGINT, &previous_, nullptr);
        interruptPipe = -1;
        const char byte = 0;
        (void)!::write(wakePipe_[1], &byte, 1);
        watcher_.join();
    }
    for (int fd : {signalPipe_[0], signalPipe_[1], wakePipe_[0], wakePipe_[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void Interruption::watch() {
    pollfd fds[2] = {{signalPipe_[0], POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is checked first, so shutting down wins over a signal arriving at the same
        // time.
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents != 0) {
            // Several quick interrupts are read together and lead to a single stop request.
            char bytes[16];
            (void)!::read(signalPipe_[0], bytes, sizeof bytes);
            interrupted_ = true;
            stop_.request_stop();
        }
    }
}

}  // namespace kelvano
