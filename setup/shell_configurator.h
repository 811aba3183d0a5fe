#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "mac/file_append_writer.h"
#include "mac/startup_files.h"

namespace kelvano {

// What an edit of several files reports: one short message per file, and whether all went well.
struct EditReport {
    std::vector<std::string> messages;
    bool success = true;
};

// The outcome of one of the runner's single-line edits of ~/.zprofile.
struct LineEdit {
    std::string message;
    bool success = true;
};

// The contents of a new ~/.env: commented placeholders only.
extern const char* const kEnvTemplate;

// Sets up the zsh start-up files: ~/.zprofile (PATH and environment for login shells), ~/.zshrc
// (completions and ~/.env for interactive shells) and ~/.env (API keys). Every edit appends a
// marked block only when its detection text is absent, after backing the file up; nothing is
// ever rewritten or removed.
struct ShellConfigurator {
    std::shared_ptr<FileSystemOperating> fs;
    ShellMarker marker;
    StartupFilesSource startupFiles;
    std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;

    // Uncommented `typeset -U path PATH` in ~/.zprofile, uncommented `source "$HOME/.env"` in
    // ~/.zshrc, and ~/.env present.
    bool isConfigured() const;
    // "Set up my shell".
    EditReport configure() const;
    // The follow-ups of the uv, mise and rustup installs.
    std::vector<std::string> configureUvPath() const;
    std::vector<std::string> configureMise() const;
    std::vector<std::string> configureCargoPath() const;

    // The remediation runner's edits of ~/.zprofile.
    LineEdit repairPath(const std::string& directory) const;
    // The line `repairPath` adds for `directory`; an error for a folder no such line can name.
    static Result<std::string> pathRepairLine(const std::string& directory);
    LineEdit enableClaudeAutoUpdate() const;
    LineEdit setJavaHome() const;

    std::string homePath(const std::string& name) const { return fs->homeDirectory() + "/" + name; }
    // The file of this name that zsh reads (.zprofile and .zshrc where zsh looks for them), and
    // the same as the messages name it ("~/.zprofile", "~/.config/zsh/.zshrc").
    std::string path(const std::string& name) const;
    std::string shown(const std::string& name) const;

private:
    FileAppendWriter writer(const std::string& name) const;
    std::string followUp(const std::string& name, const std::string& line, const std::string& title,
                         const std::string& needle, const std::string& what) const;
};

}  // namespace kelvano
