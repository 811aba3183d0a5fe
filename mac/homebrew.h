#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/process_runner.h"
#include "host/system_root.h"
#include "mac/file_append_writer.h"
#include "mac/privileged_executor.h"
#include "mac/startup_files.h"

namespace kelvano {

// Where Homebrew lives: /opt/homebrew on Apple silicon, /usr/local on Intel. The rule everywhere:
// Homebrew is installed when PREFIX/bin/brew is an executable file, the first prefix that has one
// wins, and a program Homebrew installed is an executable file in one of the prefixes' bin folders.
struct HomebrewLocator {
    const FileSystemOperating& fs;
    const SystemRoot& root;

    static constexpr const char* prefixes[] = {"/opt/homebrew", "/usr/local"};

    // The `brew` in use, resolved through the root.
    std::optional<std::string> brew() const;
    // A program in Homebrew's bin folders (`codex`, `gh`), resolved through the root.
    std::optional<std::string> program(const std::string& name) const;
};

// Runs Homebrew: plain installs, and cask installs with the password dialog and recovery from
// the failures common on real Macs (a JDK missing behind "already installed", a leftover file,
// Homebrew calling sudo without the wrapper). Each stream ends with one `completed` or
// `canceled`; stopping it stops brew.
struct BrewRunner {
    std::string brewPath;
    std::shared_ptr<ProcessRunning> process;
    std::shared_ptr<FileSystemOperating> fs;
    PrivilegedExecutor executor;
    SystemRoot root;
    // The direct package install for a Temurin cask that Homebrew could not install; absent in
    // builds without it.
    std::function<Stream<StreamEvent>(const std::string& cask, const std::string& prompt)>
        packageFallback;

    // `brew install [--cask] NAME`: the arguments it runs with, and the command as a person would
    // type it (what the transcript and the journal show).
    static std::vector<std::string> installArguments(const std::string& name, bool cask);
    static std::string installCommand(const std::string& name, bool cask);

    Stream<StreamEvent> install(const std::string& name, bool cask) const;
    Stream<StreamEvent> installTemurin(const std::string& cask, const std::string& prompt) const;

    // Whether the JDK a Temurin cask installs is present.
    bool temurinJDKPresent(const std::string& cask) const;
};

// Runs the official Homebrew install script unattended, then registers `brew shellenv` in
// ~/.zprofile.
struct HomebrewInstaller {
    std::shared_ptr<ProcessRunning> process;
    std::shared_ptr<FileSystemOperating> fs;
    PrivilegedExecutor executor;
    SystemRoot root;
    ShellMarker marker;
    std::string installScriptURL;
    StartupFilesSource startupFiles;

    Stream<StreamEvent> install() const;
    // The shellenv step alone; its messages.
    std::vector<std::string> registerShellenv() const;
};

}  // namespace kelvano
