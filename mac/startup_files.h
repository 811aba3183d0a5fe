#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/file_system.h"
#include "host/probe.h"
#include "host/shell_runner.h"

namespace kelvano {

// Where the user's zsh reads its start-up files. zsh reads ~/.zshenv first, then .zprofile (login
// shells) and .zshrc (interactive ones) from the folder ZDOTDIR names at that moment, or from the
// home folder while it is unset: a ~/.zshenv that sets ZDOTDIR=~/.config/zsh moves both, and one
// set in .zprofile moves .zshrc alone.
struct StartupFiles {
    std::string zprofile;  // absolute paths
    std::string zshrc;
    bool operator==(const StartupFiles&) const = default;

    // ~/.zprofile and ~/.zshrc.
    static StartupFiles inHome(const std::string& home);
};

// Asks the user's zsh where it reads them: ZDOTDIR as ~/.zshenv leaves it, of a zsh that reads
// nothing else, and as .zprofile leaves it, of the login shell. An answer that is not an absolute
// folder, or none in time, stands for the home folder.
struct StartupFilesProbe {
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
    std::string home;
    std::chrono::milliseconds timeLimit = kProbeTimeLimit;

    // Alone: the login shell, and the programs its start-up files run, start only when the
    // .zprofile it would read names ZDOTDIR.
    StartupFiles find() const;
    // Adds its question to `round`; what it hands back asks ~/.zshenv's answer and reads both.
    AfterRound<StartupFiles> ask(LoginShellRound& round) const;

private:
    std::string folderAfterZshenv() const;
    std::string folderOf(const std::optional<ProcessResult>& result) const;
};

// Where zsh reads the start-up files, as a step learns it: from the look at the Mac that came
// before, or asked of zsh the first time a step needs it (once for the source and its copies).
// An empty source stands for the home folder.
class StartupFilesSource {
public:
    StartupFilesSource() = default;
    static StartupFilesSource known(StartupFiles files);
    static StartupFilesSource askingZsh(StartupFilesProbe probe);

    // Blocks while zsh is asked; never on the main thread unless the files are known.
    StartupFiles get(const std::string& home) const;

private:
    std::function<StartupFiles()> find_;
};

}  // namespace kelvano
