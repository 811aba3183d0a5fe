// From start to the first frame on the screen, and the memory it takes: kelvano's window (a first
// launch, on the consent screen, and a later one, on the welcome screen, whose look at the Mac
// starts once that screen shows) against a Qt program that shows one label, all real windows on an
// X server of the benchmark's own (Xvfb), all started and measured by
// bench/measure_first_frame.cpp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "host/app_services.h"
#include "product/product_config.h"
#include "simulated/simulated_mac.h"

extern char** environ;

namespace kelvano::bench {
namespace {

// Rounds of one start of each program, taken alternately so both see the same machine.
constexpr int kRounds = 21;

// Starts `arguments` with `environment` and its standard output into a pipe (its standard error
// discarded when `quiet`); -1 on failure.
pid_t start(std::vector<std::string> arguments, const std::vector<std::string>& environment,
            int& output, bool quiet = false) {
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        return -1;
    }
    output = pipe[0];
    return pid;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

// This environment without the variables that choose a display, plus `added`.
std::vector<std::string> environmentWith(const std::vector<std::string>& added) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" &&
            name != "XDG_CONFIG_HOME")
            environment.emplace_back(text);
    }
    environment.insert(environment.end(), added.begin(), added.end());
    return environment;
}

// An X server with one 1440×1000 screen for as long as the benchmark runs.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int output = -1;
        // -displayfd: the server picks a free display and writes its number once it accepts
        // clients.
        pid_ = start({"Xvfb", "-displayfd", "1", "-screen", "0", "1440x1000x24", "-nolisten", "tcp",
                      "-noreset"},
                     environmentWith({}), output, true);
        if (pid_ < 0) {
            error_ = "couldn't start Xvfb (./dev setup installs it)";
            return;
        }
        pollfd ready{output, POLLIN, 0};
        std::string number;
        while (::poll(&ready, 1, 10'000) > 0) {
            char c = 0;
            if (::read(output, &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(output);
        if (number.empty())
            error_ = "Xvfb didn't start a display";
        else
            name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
};

struct Sample {
    double seconds = 0;
    double peakMiB = 0;
};

// One start of `program` through measure_first_frame: its time to the first frame and its peak
// memory, or what went wrong.
std::optional<Sample> measure(std::vector<std::string> program,
                              const std::vector<std::string>& environment, std::string& error) {
    program.insert(program.begin(), KELVANO_MEASURE_FIRST_FRAME);
    int output = -1;
    const pid_t pid = start(program, environment, output);
    if (pid < 0) {
        error = "couldn't start " + program.front();
        return std::nullopt;
    }
    const std::string printed = readAll(output);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Sample sample;
    double kib = 0;
    std::istringstream in(printed);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !(in >> sample.seconds >> kib)) {
        error = program[1] + " showed no first frame (run it on a display to see why)";
        return std::nullopt;
    }
    sample.peakMiB = kib / 1024.0;
    return sample;
}

struct Samples {
    std::vector<Sample> minimal;
    std::vector<Sample> firstLaunch;  // the consent screen, nothing running behind it
    std::vector<Sample> laterLaunch;  // the welcome screen, then the look at the Mac
    std::string error;
};

const Samples& samples() {
    static const Samples taken = [] {
        Samples all;
        static const VirtualDisplay display;
        if (!display.error().empty()) {
            all.error = display.error();
            return all;
        }
        char pattern[] = "/tmp/kelvano-window-bench-XXXXXX";
        const std::string folder = ::mkdtemp(pattern);
        const std::string firstMac = folder + "/first", laterMac = folder + "/later";
        (void)SimulatedMac::demo(firstMac);
        (void)SimulatedMac::demo(laterMac);
        (void)AppServices::live(SystemRoot(laterMac))
            .store->set(ProductConfig::claude().preferenceKey(".consented"), true);
        // Settings of the run's own, so a size the window remembered elsewhere plays no part.
        const auto environment =
            environmentWith({"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb",
                             "XDG_CONFIG_HOME=" + folder + "/config"});
        const std::vector<std::string> minimal = {KELVANO_MINIMAL_QT};
        const std::vector<std::string> first = {KELVANO_EXECUTABLE, "--root", firstMac};
        const std::vector<std::string> later = {KELVANO_EXECUTABLE, "--root", laterMac};
        // The first round only warms the caches.
        for (int round = -1; round < kRounds && all.error.empty(); ++round) {
            const auto a = measure(minimal, environment, all.error);
            const auto b = a ? measure(first, environment, all.error) : std::nullopt;
            const auto c = b ? measure(later, environment, all.error) : std::nullopt;
            if (c && round >= 0) {
                all.minimal.push_back(*a);
                all.firstLaunch.push_back(*b);
                all.laterLaunch.push_back(*c);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return all;
    }();
    return taken;
}

// Reports the next of `taken` as this repetition's time and memory.
void report(benchmark::State& state, const std::vector<Sample>& taken, size_t& next) {
    if (!samples().error.empty()) {
        state.SkipWithError(samples().error.c_str());
        return;
    }
    const Sample sample = taken[next++ % taken.size()];
    for (auto _ : state)
        state.SetIterationTime(sample.seconds);
    state.counters["peak_rss_mib"] = sample.peakMiB;
}

// The runs alternate between the two programs, so they are all made before either benchmark
// reports; each repetition reports one run, and the figures compare the medians.
void MinimalQtWindow(benchmark::State& state) {
    static size_t next = 0;
    report(state, samples().minimal, next);
}
BENCHMARK(MinimalQtWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kRounds)
    ->ReportAggregatesOnly(true);

void KelvanoFirstLaunch(benchmark::State& state) {
    static size_t next = 0;
    report(state, samples().firstLaunch, next);
}
BENCHMARK(KelvanoFirstLaunch)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kRounds)
    ->ReportAggregatesOnly(true);

void KelvanoLaterLaunch(benchmark::State& state) {
    static size_t next = 0;
    report(state, samples().laterLaunch, next);
}
BENCHMARK(KelvanoLaterLaunch)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kRounds)
    ->ReportAggregatesOnly(true);

const bool kFigures =
    addRatio({"kelvano's first frame on the screen vs a one-label Qt program (time)",
              "KelvanoFirstLaunch", "MinimalQtWindow", "<= 1.3x"}) &&
    addRatio({"kelvano's first frame vs a one-label Qt program (peak memory, MiB)",
              "KelvanoFirstLaunch", "MinimalQtWindow", "<= 20 MiB more", false, "peak_rss_mib"}) &&
    addRatio({"the same, a later launch (the welcome screen, then the look at the Mac) (time)",
              "KelvanoLaterLaunch", "MinimalQtWindow", "<= 1.3x"}) &&
    addRatio({"the same, a later launch (peak memory, MiB)", "KelvanoLaterLaunch",
              "MinimalQtWindow", "<= 20 MiB more", false, "peak_rss_mib"});

}  // namespace
}  // namespace kelvano::bench
