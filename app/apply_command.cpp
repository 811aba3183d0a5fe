#include "app/apply_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "host/tasks.h"
#include "setup/install_output_filter.h"
#include "setup/remediation_batch.h"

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

// While it exists, Ctrl-C requests a stop instead of ending the program: the signal handler only
// writes a byte to a pipe, and a watcher thread turns that into the stop request, which ends the
// running step's process group.
class Interruption {
public:
    explicit Interruption(std::stop_source stop) : stop_(std::move(stop)) {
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
    ~Interruption() {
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
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    bool interrupted() const { return interrupted_; }

private:
    void watch() {
        pollfd fds[2] = {{signalPipe_[0], POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            if (fds[0].revents != 0) {
                char bytes[16];
                (void)!::read(signalPipe_[0], bytes, sizeof bytes);
                interrupted_ = true;
                stop_.request_stop();
            }
        }
    }

    std::stop_source stop_;
    int signalPipe_[2] = {-1, -1};
    int wakePipe_[2] = {-1, -1};
    struct sigaction previous_ {};
    std::atomic<bool> interrupted_ = false;
    std::jthread watcher_;
};

}  // namespace

int runApply(const ProductConfig& product, const AppServices& services, const ApplyOptions& options,
             const InstallAddresses& addresses, std::ostream& out, std::ostream& err) {
    const ClaudeRemediation::Choices choices{.gitName = options.gitName,
                                             .gitEmail = options.gitEmail,
                                             .projectFolder = options.projectFolder,
                                             .apiKeys = options.apiKeys};
    RemediationBatch batch;
    for (const auto& id : options.ids) {
        auto remediation = ClaudeRemediation::fromID(id, choices);
        if (!remediation) {
            err << remediation.error().message << "\n";
            return 2;
        }
        batch.remediations.push_back(std::move(remediation).value());
    }

    std::stop_source stop;
    Interruption interruption(stop);
    std::vector<std::string> transcript;
    InstallOutputFilter filter;
    size_t printed = 0;
    const BatchObserver observer{
        .stepStarted =
            [&](const ClaudeRemediation& remediation) {
                out << "==> " << remediation.title() << "\n" << std::flush;
                transcript.clear();
                filter = InstallOutputFilter();
                printed = 0;
            },
        .event =
            [&](const RunnerEvent& event) {
                if (event.kind == RunnerEvent::Kind::openBrowser) {
                    out << "Open " << event.text << " in your browser"
                        << (event.code ? " and enter the code " + *event.code : std::string())
                        << ".\n"
                        << std::flush;
                    return;
                }
                transcript.push_back(event.text);
                const auto& shown = filter.apply(transcript);
                for (; printed < shown.size(); ++printed)
                    out << shown[printed] << "\n";
                out << std::flush;
            },
        .stepFinished = {},
    };
    const auto makeRunner = [&] {
        ClaudeRemediationRunner runner = ClaudeRemediationRunner::forMac(
            services, product.shellMarker(), product.displayName(), product.cacheDirName());
        runner.addresses = addresses;
        return runner;
    };
    const BatchResult result =
        runBatch(batch, makeRunner, "Set up Claude Code", stop.get_token(), observer);
    if (result.outcome == BatchResult::Outcome::canceled || interruption.interrupted()) {
        err << "Stopped.\n";
        return 130;
    }
    return result.exitCode;
}

}  // namespace kelvano
