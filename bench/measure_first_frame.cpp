// Starts a window program and measures it as its user waits for it: the time from its start to
// its first frame on the screen (it says so through the pipe named by KELVANO_FIRST_FRAME_FD,
// see app/window/first_frame.h), and its peak resident memory.
//
// Usage: measure_first_frame PROGRAM [ARGUMENT...]
// Prints "SECONDS PEAK_KIB" and exits 0; or says what went wrong on standard error and exits 1.
//
// The benchmark starts programs through this small process rather than itself: Linux counts the
// memory of the process a program replaces at exec into the program's peak, so a program started
// straight from the benchmark (a hundred MiB and more) would report the benchmark's peak, not its
// own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWaitMilliseconds = 60'000;

double now() {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: measure_first_frame PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    int frame[2];
    if (::pipe2(frame, O_CLOEXEC) != 0) {
        std::perror("measure_first_frame: pipe");
        return 1;
    }
    // The program's end of the pipe, at a descriptor of its own that stays open across exec.
    const int programEnd = ::fcntl(frame[1], F_DUPFD, 10);
    ::close(frame[1]);
    const std::string variable = "KELVANO_FIRST_FRAME_FD=" + std::to_string(programEnd);
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "KELVANO_FIRST_FRAME_FD=", 23) != 0)
            environment.push_back(*entry);
    }
    environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double started = now();
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, argv[1], &actions, nullptr, argv + 1, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(programEnd);
    if (spawned != 0) {
        std::fprintf(stderr, "measure_first_frame: couldn't start %s: %s\n", argv[1],
                     std::strerror(spawned));
        return 1;
    }

    // One byte when the first frame is on the screen; the end of the pipe without one when the
    // program ended (or closed the descriptor) before showing anything.
    char byte = 0;
    ssize_t got = -1;
    pollfd watched{frame[0], POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&watched, 1, kWaitMilliseconds)) < 0 && errno == EINTR) {
    }
    if (ready > 0) {
        while ((got = ::read(frame[0], &byte, 1)) < 0 && errno == EINTR) {
        }
    }
    const double shown = now();
    if (ready == 0)
        ::kill(pid, SIGKILL);

    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (ready == 0) {
        std::fprintf(stderr, "measure_first_frame: %s showed no frame within %d s.\n", argv[1],
                     kWaitMilliseconds / 1000);
        return 1;
    }
    if (got != 1) {
        std::fprintf(stderr, "measure_first_frame: %s ended without showing a frame (%s %d).\n",
                     argv[1], WIFSIGNALED(status) ? "signal" : "exit code",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        return 1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "measure_first_frame: %s failed after its first frame (%s %d).\n",
                     argv[1], WIFSIGNALED(status) ? "signal" : "exit code",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        return 1;
    }
    std::printf("%.6f %ld\n", shown - started, usage.ru_maxrss);  // ru_maxrss is in KiB on Linux
    return 0;
}
