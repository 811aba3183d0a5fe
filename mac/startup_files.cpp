#include "mac/startup_files.h"

#include "host/text.h"

namespace kelvano {
namespace {

constexpr const char* kPrintFolder = "builtin print -r -- \"${ZDOTDIR:-$HOME}\"";

// The folder a shell printed for `${ZDOTDIR:-$HOME}` (its last line), when it is absolute;
// `home` otherwise.
std::string folderFrom(std::string_view printed, const std::string& home) {
    const auto lines = text::splitLines(printed);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::string_view folder = text::trimSpacesAndTabs(*line);
        if (folder.empty())
            continue;
        if (folder.front() != '/')
            return home;
        while (folder.size() > 1 && folder.back() == '/')
            folder.remove_suffix(1);
        return std::string(folder);
    }
    return home;
}

}  // namespace

StartupFiles StartupFiles::inHome(const std::string& home) {
    return {home + "/.zprofile", home + "/.zshrc"};
}

std::string StartupFilesProbe::folderAfterZshenv() const {
    // A zsh that is neither a login shell nor interactive reads ~/.zshenv alone.
    const auto result = runProbe(
        *shell.process, {.executable = ShellRunner::shellPath, .arguments = {"-c", kPrintFolder}},
        timeLimit);
    return folderOf(result);
}

std::string StartupFilesProbe::folderOf(const std::optional<ProcessResult>& result) const {
    if (!result || result->exitCode != 0)
        return home;
    return folderFrom(result->stdout, home);
}

StartupFiles StartupFilesProbe::find() const {
    const std::string zprofileFolder = folderAfterZshenv();
    const std::string zprofile = zprofileFolder + "/.zprofile";
    if (!fs || !text::contains(fs->readText(zprofile).valueOr(std::string()), "ZDOTDIR"))
        return {zprofile, zprofileFolder + "/.zshrc"};
    return {zprofile, folderOf(runProbe(shell, kPrintFolder, timeLimit)) + "/.zshrc"};
}

AfterRound<StartupFiles> StartupFilesProbe::ask(LoginShellRound& round) const {
    auto afterLogin = round.ask(kPrintFolder, timeLimit);
    return [probe = *this, afterLogin] {
        return StartupFiles{probe.folderAfterZshenv() + "/.zprofile",
                            probe.folderOf(afterLogin.get()) + "/.zshrc"};
    };
}

StartupFilesSource StartupFilesSource::known(StartupFiles files) {
    StartupFilesSource source;
    source.find_ = [files = std::move(files)] { return files; };
    return source;
}

StartupFilesSource StartupFilesSource::askingZsh(StartupFilesProbe probe) {
    StartupFilesSource source;
    source.find_ =
        sharedAfterRound<StartupFiles>([probe = std::move(probe)] { return probe.find(); });
    return source;
}

StartupFiles StartupFilesSource::get(const std::string& home) const {
    if (!find_)
        return StartupFiles::inHome(home);
    return find_();
}

}  // namespace kelvano
