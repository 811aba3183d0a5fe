#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/process_runner.h"

namespace kelvano {

// The folder that stands for the Mac's "/". Every absolute macOS path the engine names
// (`/Applications/…`, `/opt/homebrew/bin/brew`, `/usr/libexec/java_home`) is looked up under it,
// so a simulated Mac in a temporary folder can stand in for a real one. On a real Mac, and in
// every shipped build, it is "/".
class SystemRoot {
public:
    // The machine's own root.
    SystemRoot();
    // `directory` must be absolute; its home folder is `directory/Users/NAME`, NAME being the
    // current user's login name.
    explicit SystemRoot(std::string directory);
    // The machine's own root, worked on for the user whose home folder is `home` (a program run
    // as root for them): the per-user folders are under `home`, whatever the environment says.
    static SystemRoot machineFor(std::string home);

    bool isMachineRoot() const { return directory_.empty(); }
    // "/" or the simulated Mac's folder.
    std::string directory() const { return directory_.empty() ? "/" : directory_; }

    // The resolved form of an absolute macOS path.
    std::string path(std::string_view macPath) const;
    // The home folder: the user's own with the machine root, `R/Users/NAME` otherwise.
    const std::string& home() const { return home_; }
    // `~/relative` resolved.
    std::string homePath(std::string_view relative) const;
    // Where to launch a program named by its macOS path: the root's copy when it holds one,
    // otherwise the machine's own (the real /bin/zsh serves unless the root brings a stand-in).
    std::string program(std::string_view macPath) const;
    // The environment for a child: HOME is the root's home folder and PATH starts with the root's
    // usr/bin, bin, usr/sbin and sbin. Unchanged for the machine root.
    Environment environmentFor(Environment base) const;

    // The per-user folders the app keeps things in. For the machine root these are the
    // platform's (on Linux the XDG folders); for a simulated Mac the Mac's, inside its home.
    std::string applicationSupportDirectory() const;
    std::string cachesDirectory() const;
    std::string preferencesDirectory() const;

    // The current user's login name.
    static std::string userName();

private:
    std::string directory_;  // empty for the machine root
    std::string home_;
    bool homeGiven_ = false;  // the machine root for a given home: XDG_* do not apply
};

// Launches programs through a system root: a program the root holds is launched from there, and
// every child gets the root's HOME and PATH. With the machine root, use the inner runner as is.
class RootedProcessRunner final : public ProcessRunning {
public:
    RootedProcessRunner(std::shared_ptr<ProcessRunning> inner, SystemRoot root)
        : inner_(std::move(inner)), root_(std::move(root)) {}

    Result<ProcessResult> run(const ProcessLaunch& launch) override;
    Stream<ProcessStreamEvent> stream(const ProcessLaunch& launch) override;

private:
    ProcessLaunch rooted(const ProcessLaunch& launch) const;

    std::shared_ptr<ProcessRunning> inner_;
    SystemRoot root_;
};

}  // namespace kelvano
