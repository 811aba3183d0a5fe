#include "host/process_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/syscall.h>
#endif
#ifdef __APPLE__
#include <sys/event.h>
#endif

#include <array>
#include <cstring>
#include <deque>
#include <mutex>

#include "host/run_as.h"
#include "host/tasks.h"
#include "host/text.h"

extern char** environ;

namespace kelvano {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

Result<Pipe> makePipe() {
    int fds[2];
#ifdef __APPLE__
    if (::pipe(fds) != 0)
        return Error::fromErrno(errno);
    for (int fd : fds)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Error::fromErrno(errno);
#endif
    return Pipe{Descriptor(fds[0]), Descriptor(fds[1])};
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int32_t terminationStatus(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return status;
}

// The child's termination status, once it has ended. Fails when it cannot be learnt (ECHILD: the
// child was reaped elsewhere, say by a host that ignores SIGCHLD); never a made-up success.
Result<int32_t> reap(int pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) >= 0)
            return terminationStatus(status);
        if (errno != EINTR)
            return Error::fromErrno(errno);
    }
}

// Releases spawn attributes and file actions however `spawn` returns.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Our own writes to the pipes that signal a child's end or a cancel must never raise SIGPIPE;
// children get the default disposition back when they start.
void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// The signals a child gets back at their default disposition.
constexpr int kDefaultedSignals[] = {SIGPIPE, SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGCHLD,
                                     SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU};

// A launch's argument and environment vectors, as exec takes them.
struct ExecVectors {
    std::vector<std::string> envStrings;
    std::vector<char*> argv;
    std::vector<char*> envp;
    char** environment = environ;

    ExecVectors(const ProcessLaunch& launch, const std::optional<Environment>& replaced) {
        argv.push_back(const_cast<char*>(launch.executable.c_str()));
        for (const auto& argument : launch.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (replaced) {
            envStrings.reserve(replaced->size());
            for (const auto& [name, value] : *replaced)
                envStrings.push_back(name + "=" + value);
            for (auto& entry : envStrings)
                envp.push_back(entry.data());
            envp.push_back(nullptr);
            environment = envp.data();
        }
    }
};

// The ids a child started for a user takes before it runs its program.
struct ChildIds {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    // Where the program starts: the user's home folder (root's working folder may be closed to
    // them, and Homebrew refuses to run in a folder it cannot read); empty keeps the app's.
    std::string folder;
};

// Launches `launch` for the user the app works for, with the same set-up as `spawn` below: the
// child takes the user's real, effective and saved ids and groups (root's for an administrator
// step) before its program starts. posix_spawn cannot change ids, so this forks; between fork and
// exec the child makes only async-signal-safe calls. With a real user of root a child could take
// root back, and zsh started with a user different from its effective one skips the user's
// start-up files: so nothing of root is left in a user's child.
Result<int> spawnFor(const UserIdentity& user, const ProcessLaunch& launch, int outFd, int errFd) {
    ChildIds ids{.uid = 0, .gid = 0, .groups = {0}};
    Environment environment = launch.environment.value_or(currentEnvironment());
    if (!launch.asAdministrator) {
        ids = {.uid = user.uid, .gid = user.gid, .groups = user.groups, .folder = user.home};

        environment["HOME"] = user.home;
        environment["USER"] = user.name;
        environment["LOGNAME"] = user.name;
        if (!user.shell.empty())
            environment["SHELL"] = user.shell;
        // Root's own folders; the user's programs find theirs.
        for (const char* variable : {"ZDOTDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                     "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
            environment.erase(variable);
    }
    ExecVectors vectors(launch, environment);
    auto failure = makePipe();  // the child's errno when it could not start its program
    if (!failure)
        return failure.error();
    const int failureFd = failure->write.get();
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const int highestFd = openMax > 0 && openMax < (1 << 16) ? static_cast<int>(openMax) : 1 << 16;
    const char* path = launch.executable.c_str();
    const bool newSession = launch.withoutTerminal;

    // No handler of ours may run in the child before it sets the defaults back.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const auto fail = [failureFd] {
            const int error = errno;
            (void)!::write(failureFd, &error, sizeof error);
            ::_exit(127);
        };
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        for (const int signal : kDefaultedSignals)
            ::sigaction(signal, &defaults, nullptr);
#ifdef __linux__
        // The raw calls: the child has one thread, and glibc's wrappers would signal the others
        // the parent had.
        if (::syscall(SYS_setresuid, -1, 0, -1) != 0 ||
            ::syscall(SYS_setgroups, ids.groups.size(), ids.groups.data()) != 0 ||
            ::syscall(SYS_setresgid, ids.gid, ids.gid, ids.gid) != 0 ||
            ::syscall(SYS_setresuid, ids.uid, ids.uid, ids.uid) != 0)
            fail();
#else
        if (::seteuid(0) != 0 ||
            ::setgroups(static_cast<int>(ids.groups.size()), ids.groups.data()) != 0 ||
            ::setgid(ids.gid) != 0 || ::setuid(ids.uid) != 0)
            fail();
#endif
        if ((newSession ? ::setsid() : ::setpgid(0, 0)) < 0)
            fail();
        // Best effort: a home folder that is not there leaves the app's working folder.
        if (!ids.folder.empty())
            (void)::chdir(ids.folder.c_str());
        const int null = ::open("/dev/null", O_RDONLY);
        if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 ||
            ::dup2(errFd, STDERR_FILENO) < 0)
            fail();
        // Descriptors opened by libraries without close-on-exec must not leak into it either.
        bool closed = false;
#if defined(__linux__) && defined(SYS_close_range)
        closed = (failureFd == STDERR_FILENO + 1 ||
                  ::syscall(SYS_close_range, STDERR_FILENO + 1, failureFd - 1, 0) == 0) &&
                 ::syscall(SYS_close_range, failureFd + 1, ~0U, 0) == 0;
#endif
        if (!closed) {
            for (int fd = STDERR_FILENO + 1; fd < highestFd; ++fd) {
                if (fd != failureFd)
                    ::close(fd);
            }
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(path, vectors.argv.data(), vectors.environment);
        fail();
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        return Error::fromErrno(forkError);
    failure->write.reset();
    int childError = 0;
    ssize_t count;
    do {
        count = ::read(failure->read.get(), &childError, sizeof childError);
    } while (count < 0 && errno == EINTR);
    if (count == static_cast<ssize_t>(sizeof childError)) {
        (void)reap(pid);
        return Error::fromErrno(childError);
    }
    return static_cast<int>(pid);
}

// Launches `launch` with standard input from /dev/null and standard output and error on the
// given descriptors, as the leader of a new process group (of a new session, without a
// controlling terminal, when asked).
Result<int> spawn(const ProcessLaunch& launch, int outFd, int errFd) {
    ignoreBrokenPipes();
    if (const UserIdentity* user = runAs::actingFor(); user && !user->isRoot())
        return spawnFor(*user, launch, outFd, errFd);
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, errFd, STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors opened by libraries without close-on-exec must not leak into children either.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#endif

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef __APPLE__
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    // The child leads its own group, so a cancel can stop everything it starts. A session leader
    // leads its group already (and may not be moved to another).
    flags |= launch.withoutTerminal ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&setup.attributes, flags);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : kDefaultedSignals)
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

    ExecVectors vectors(launch, launch.environment);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, launch.executable.c_str(), &setup.actions,
                                  &setup.attributes, vectors.argv.data(), vectors.environment);
    if (error != 0)
        return Error::fromErrno(error);
    return static_cast<int>(pid);
}

// A descriptor that turns readable when the child ends, without reaping it: a pidfd on Linux, a
// kqueue watching the process on macOS. Nothing on a kernel without either; the end of the child's
// output then stands for its end.
Descriptor watchExit(int pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
        return Descriptor(pidfd);
    }
#elif defined(__APPLE__)
    Descriptor queue(::kqueue());
    if (!queue.isOpen())
        return {};
    ::fcntl(queue.get(), F_SETFD, FD_CLOEXEC);
    struct kevent change;
    EV_SET(&change, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0,
           nullptr);
    if (::kevent(queue.get(), &change, 1, nullptr, 0, nullptr) == 0)
        return queue;
#else
    (void)pid;
#endif
    return {};
}

// The captured run's buffer stays under malloc's mmap threshold; the streamed run reads more at
// once, since a chatty installer may write megabytes.
constexpr size_t kCapturedReadSize = 64 * 1024;
constexpr size_t kStreamedReadSize = 256 * 1024;

// The most one read pass takes in before the loop looks at everything else again: a writer that
// never pauses (a grandchild that outlives the child, a chatty installer) must not hold it.
constexpr size_t kReadPassLimit = 4 << 20;

enum class ReadOutcome { drained, endOfFile };

// Reads what `fd` holds now (it is non-blocking), up to `kReadPassLimit`, through `buffer` and
// hands each chunk to `take`.
template <class Take>
ReadOutcome readAvailable(int fd, std::vector<char>& buffer, Take&& take) {
    for (size_t taken = 0; taken < kReadPassLimit;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            take(std::string_view(buffer.data(), static_cast<size_t>(count)));
            taken += static_cast<size_t>(count);
            continue;
        }
        if (count == 0)
            return ReadOutcome::endOfFile;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? ReadOutcome::drained
                                                       : ReadOutcome::endOfFile;
    }
    return ReadOutcome::drained;
}

int pollTimeout(const std::optional<Clock::time_point>& deadline) {
    if (!deadline)
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// A launched child. It leads its own process group, so signalling it reaches everything it
// started. Signals are sent only while the child has not been reaped, so they can never reach a
// process that reused its number.
class ChildProcess {
public:
    ChildProcess(int pid, int wakeFd) : pid_(pid), wakeFd_(wakeFd) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    // SIGTERM to the group while the child runs, and a wake-up for the thread that watches it,
    // which kills the group a while later if the child is still there.
    void terminate();
    // SIGKILL to the group while the child runs.
    void kill();
    // Called once the child has ended, before it is reaped.
    void markEnded();
    bool terminateRequested() const;

private:
    mutable std::mutex mutex_;
    const int pid_;
    int wakeFd_;  // written on terminate, so the watcher notices and arms its kill timer
    bool running_ = true;
    bool terminateRequested_ = false;
};

}  // namespace

Environment currentEnvironment() {
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        environment.emplace(std::string(text.substr(0, equals)),
                            std::string(text.substr(equals + 1)));
    }
    return environment;
}

// MARK: ChildProcess

ChildProcess::~ChildProcess() {
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void ChildProcess::terminate() {
    std::lock_guard lock(mutex_);
    if (!running_)
        return;
    ::kill(-pid_, SIGTERM);
    terminateRequested_ = true;
    if (wakeFd_ >= 0) {
        const char byte = 0;
        (void)!::write(wakeFd_, &byte, 1);  // non-blocking: a full pipe already wakes the watcher
    }
}

void ChildProcess::kill() {
    std::lock_guard lock(mutex_);
    if (running_)
        ::kill(-pid_, SIGKILL);
}

void ChildProcess::markEnded() {
    std::lock_guard lock(mutex_);
    running_ = false;
    // Nothing is signalled any more, so nothing needs waking.
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    wakeFd_ = -1;
}

bool ChildProcess::terminateRequested() const {
    std::lock_guard lock(mutex_);
    return terminateRequested_;
}

// MARK: Captured run

Result<ProcessResult> LiveProcessRunner::run(const ProcessLaunch& launch) {
    if (launch.stop.stop_requested())
        return Error{.message = "stopped before it started", .code = ECANCELED};
    auto out = makePipe();
    if (!out)
        return out.error();
    auto err = makePipe();
    if (!err)
        return err.error();
    auto wake = makePipe();
    if (!wake)
        return wake.error();

    auto pid = spawn(launch, out->write.get(), err->write.get());
    if (!pid)
        return pid.error();
    out->write.reset();
    err->write.reset();

    Descriptor exitWatch = watchExit(*pid);
    setNonBlocking(out->read.get());
    setNonBlocking(err->read.get());
    setNonBlocking(wake->write.get());
    // A stop request only writes a byte: the loop below does the signalling, on its own thread.
    std::stop_callback onStop(launch.stop, [fd = wake->write.get()] {
        const char byte = 0;
        (void)!::write(fd, &byte, 1);
    });
    std::optional<Clock::time_point> timeLimitDeadline;
    if (launch.timeLimit)
        timeLimitDeadline = Clock::now() + *launch.timeLimit;
    std::optional<Clock::time_point> stopDeadline;

    std::vector<char> buffer(kCapturedReadSize);
    std::string outData, errData;
    Descriptor* pipes[2] = {&out->read, &err->read};
    std::string* buffers[2] = {&outData, &errData};
    const auto drain = [&](int index) {
        const auto outcome =
            readAvailable(pipes[index]->get(), buffer,
                          [&](std::string_view chunk) { buffers[index]->append(chunk); });
        if (outcome == ReadOutcome::endOfFile)
            pipes[index]->reset();
    };

    bool ended = false;
    bool timedOut = false;
    bool stopped = false;
    while (!ended) {
        // Both pipes, the stop request and the exit are watched together, so a child that fills
        // one pipe while we wait on the other never blocks.
        std::array<pollfd, 4> fds{};
        nfds_t count = 0;
        int slot[4] = {-1, -1, -1, -1};
        for (int index = 0; index < 2; ++index) {
            if (pipes[index]->isOpen()) {
                slot[count] = index;
                fds[count++] = {pipes[index]->get(), POLLIN, 0};
            }
        }
        const int wakeSlot = wake->read.isOpen() ? static_cast<int>(count) : -1;
        if (wakeSlot >= 0)
            fds[count++] = {wake->read.get(), POLLIN, 0};
        const bool watching = exitWatch.isOpen();
        if (watching)
            fds[count++] = {exitWatch.get(), POLLIN, 0};
        if (!watching && !pipes[0]->isOpen() && !pipes[1]->isOpen())
            break;  // no exit watch and both pipes closed: the wait below ends it
        std::optional<Clock::time_point> deadline = timeLimitDeadline;
        if (stopDeadline && (!deadline || *stopDeadline < *deadline))
            deadline = stopDeadline;
        const int ready = ::poll(fds.data(), count, pollTimeout(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            const Error error = Error::fromErrno(errno);
            ::kill(-*pid, SIGKILL);
            (void)reap(*pid);
            return error;
        }
        if (ready == 0) {
            ::kill(-*pid, SIGKILL);
            timedOut = !stopDeadline || (timeLimitDeadline && *timeLimitDeadline <= *stopDeadline);
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (static_cast<int>(i) != wakeSlot && slot[i] >= 0 && fds[i].revents != 0)
                drain(slot[i]);
        }
        if (wakeSlot >= 0 && fds[wakeSlot].revents != 0) {
            wake->read.reset();
            stopped = true;
            ::kill(-*pid, SIGTERM);
            stopDeadline = Clock::now() + stopGrace;
        }
        if (watching && fds[count - 1].revents != 0) {
            // The child has ended; what it wrote is in the pipes. A grandchild holding them open
            // must not keep us waiting for an end of file.
            for (int index = 0; index < 2; ++index) {
                if (pipes[index]->isOpen())
                    drain(index);
            }
            ended = true;
        }
    }
    const auto status = reap(*pid);
    if (timedOut)
        return Error{.message = "did not finish in time", .code = ETIMEDOUT};
    if (stopped)
        return Error{.message = "stopped", .code = ECANCELED};
    if (!status)
        return Error{.message = "couldn't learn how it ended: " + status.error().message,
                     .code = status.error().code};
    return ProcessResult{
        .exitCode = *status,
        .stdout = text::isValidUtf8(outData) ? std::move(outData) : std::string(),
        .stderr = text::isValidUtf8(errData) ? std::move(errData) : std::string(),
    };
}

// MARK: Streamed run

namespace {

// What the reader thread of a streamed run hands to the consumer: raw output, or the end.
struct OutputChunk {
    std::string bytes;
    std::optional<int32_t> exitStatus;  // set on the last chunk
};

// The consumer's side of a streamed run. Lines are split on the consumer's thread, so the reader
// thread only moves bytes and each line is allocated and freed on the same thread.
class LineSource final : public StreamSource<ProcessStreamEvent> {
public:
    explicit LineSource(Stream<OutputChunk> chunks) : chunks_(std::move(chunks)) {}

    std::optional<ProcessStreamEvent> next() override {
        while (pending_.empty()) {
            auto chunk = chunks_.next();
            if (!chunk)
                return std::nullopt;
            lines_.clear();
            splitter_.feed(chunk->bytes, lines_);
            if (chunk->exitStatus)
                splitter_.finish(lines_);
            for (auto& line : lines_)
                pending_.push_back(ProcessStreamEvent::line(std::move(line)));
            if (chunk->exitStatus)
                pending_.push_back(ProcessStreamEvent::exited(*chunk->exitStatus));
        }
        ProcessStreamEvent event = std::move(pending_.front());
        pending_.pop_front();
        return event;
    }

    void cancel() override { chunks_.cancel(); }
    // The child is terminated (and killed `killGrace` later); its last output and status arrive.
    void requestStop() override { chunks_.requestStop(); }

private:
    Stream<OutputChunk> chunks_;
    text::LineSplitter splitter_;
    std::vector<std::string> lines_;
    std::deque<ProcessStreamEvent> pending_;
};

// Reads the merged pipe of one streamed child until the child ends, then delivers its status.
// Runs on a thread of the process's task group for the child's whole life, whether or not anyone
// still listens, so the child is always reaped. A stopped stream terminates the child and kills it
// `killGrace` later; a stop request (the launch's, or the process shutting down) does the same
// with `stopGrace`.
void pump(const std::shared_ptr<ChildProcess>& child, Descriptor output, Descriptor wake,
          const StreamContinuation<OutputChunk>& continuation, const std::stop_token& launchStop,
          const std::stop_token& shutdown) {
    std::atomic<bool> hurry = false;
    const auto stopNow = [&] {
        hurry.store(true, std::memory_order_release);
        child->terminate();
    };
    std::stop_callback onLaunchStop(launchStop, stopNow);
    std::stop_callback onShutdown(shutdown, stopNow);

    Descriptor exitWatch = watchExit(child->pid());
    setNonBlocking(output.get());
    std::vector<char> buffer(kStreamedReadSize);
    std::string pending;
    const auto readOutput = [&] {
        const auto outcome = readAvailable(output.get(), buffer,
                                           [&](std::string_view chunk) { pending.append(chunk); });
        if (!pending.empty()) {
            continuation.yield(OutputChunk{std::move(pending), std::nullopt});
            pending.clear();
        }
        if (outcome == ReadOutcome::endOfFile)
            output.reset();
    };

    std::optional<Clock::time_point> terminatedAt;
    bool killed = false;
    for (;;) {
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        int outputSlot = -1, wakeSlot = -1, exitSlot = -1;
        if (output.isOpen()) {
            outputSlot = static_cast<int>(count);
            fds[count++] = {output.get(), POLLIN, 0};
        }
        if (wake.isOpen()) {
            wakeSlot = static_cast<int>(count);
            fds[count++] = {wake.get(), POLLIN, 0};
        }
        if (exitWatch.isOpen()) {
            exitSlot = static_cast<int>(count);
            fds[count++] = {exitWatch.get(), POLLIN, 0};
        } else if (!output.isOpen()) {
            break;  // no way to watch the exit: the end of the output stands for it
        }
        std::optional<Clock::time_point> killAt;
        if (terminatedAt && !killed) {
            killAt = *terminatedAt;
            if (hurry.load(std::memory_order_acquire))
                *killAt += LiveProcessRunner::stopGrace;
            else
                *killAt += LiveProcessRunner::killGrace;
        }
        const int ready = ::poll(fds.data(), count, pollTimeout(killAt));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            child->kill();
            break;
        }
        if (ready == 0) {
            child->kill();  // terminated a while ago and still there
            killed = true;
            continue;
        }
        if (outputSlot >= 0 && fds[outputSlot].revents != 0)
            readOutput();
        if (wakeSlot >= 0 && fds[wakeSlot].revents != 0) {
            char bytes[64];
            while (::read(wake.get(), bytes, sizeof bytes) > 0) {
            }
            if (!terminatedAt && child->terminateRequested())
                terminatedAt = Clock::now();
        }
        if (exitSlot >= 0 && fds[exitSlot].revents != 0) {
            // The child has ended; what it wrote is in the pipe. A grandchild holding the pipe
            // open must not keep the stream waiting for an end of file.
            if (output.isOpen())
                readOutput();
            break;
        }
    }
    child->markEnded();
    // A status that cannot be learnt is reported as -1, a failure, never as success.
    const int32_t status = reap(child->pid()).valueOr(-1);
    // Everything of the run is closed before the consumer learns it has ended.
    output.reset();
    wake.reset();
    exitWatch.reset();
    continuation.yield(OutputChunk{{}, status});
    continuation.finish();
}

}  // namespace

Stream<ProcessStreamEvent> LiveProcessRunner::stream(const ProcessLaunch& launch) {
    const auto failed = [](const Error& error) {
        return Stream<ProcessStreamEvent>::of({ProcessStreamEvent::failedToStart(error.message)});
    };
    auto merged = makePipe();
    if (!merged)
        return failed(merged.error());
    auto wake = makePipe();
    if (!wake)
        return failed(wake.error());
    auto pid = spawn(launch, merged->write.get(), merged->write.get());
    if (!pid)
        return failed(pid.error());
    merged->write.reset();
#ifdef F_SETPIPE_SZ
    // A larger pipe lets a chatty child run ahead with fewer wake-ups on both sides.
    ::fcntl(merged->read.get(), F_SETPIPE_SZ, 1 << 20);
#endif
    setNonBlocking(wake->read.get());
    setNonBlocking(wake->write.get());

    auto child = std::make_shared<ChildProcess>(*pid, wake->write.release());
    auto [chunks, continuation] = Stream<OutputChunk>::make();
    // When the consumer stops listening, or the stream has ended: terminate the child's group if
    // it still runs.
    continuation.onTermination([child] { child->terminate(); });
    TaskGroup::process().spawn([child,
                                output = std::make_shared<Descriptor>(std::move(merged->read)),
                                wakeRead = std::make_shared<Descriptor>(std::move(wake->read)),
                                continuation = continuation,
                                launchStop = launch.stop](std::stop_token shutdown) {
        pump(child, std::move(*output), std::move(*wakeRead), continuation, launchStop, shutdown);
    });
    return Stream<ProcessStreamEvent>(std::make_unique<LineSource>(std::move(chunks)));
}

}  // namespace kelvano
