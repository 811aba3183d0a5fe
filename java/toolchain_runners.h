#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/process_runner.h"
#include "host/shell_runner.h"
#include "host/system_root.h"
#include "java/file_append_writer.h"

namespace kelvano {

// Lets Homebrew's `sudo` calls ask for the administrator password in a native dialog: a private
// folder (mkdtemp, 0700) holds a `sudo` wrapper that runs the real one with -A, and the askpass
// script that shows the dialog; the folder goes first on PATH.
struct PrivilegedExecutor {
    struct Prepared {
        Environment additions;  // PATH and SUDO_ASKPASS
        std::string folder;
        std::function<void()> cleanup;  // removes the folder
    };

    std::shared_ptr<FileSystemOperating> fs;
    std::string title;          // the dialog's title: the product's display name
    std::string temporaryRoot;  // where the private folder is made (the system's temporary folder)

    Result<Prepared> prepare(const std::string& prompt) const;

    static std::string askpassScript(const std::string& prompt, const std::string& title);
    static constexpr const char* sudoWrapper = "#!/bin/bash\nexec /usr/bin/sudo -A \"$@\"";
};

// Runs Homebrew: plain installs, and cask installs with the password dialog and recovery from
// the failures common on real Macs (a JDK missing behind "already installed", a leftover file,
// Homebrew calling sudo without the wrapper).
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

    Stream<StreamEvent> install(const std::string& name) const;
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

    Stream<StreamEvent> install() const;
    // The shellenv step alone; its messages.
    std::vector<std::string> registerShellenv() const;
};

// Values placed into login-shell commands: single-quoted (`'` as `'\''`), so nothing in them runs.
struct JEnvRunner {
    std::string jenvRoot;
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;

    static std::string registerScript(const std::string& jdkPath, int majorVersion);
    Stream<StreamEvent> registerJDK(const std::string& jdkPath, int majorVersion) const;
    std::vector<std::string> missingZshrcLines() const;
};

struct MiseRunner {
    std::string miseExecutable;
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;

    static std::string installCommand(const std::string& version);
    static std::string useGlobalCommand(const std::string& version);
    Stream<StreamEvent> install(const std::string& version) const;
    Stream<StreamEvent> useGlobal(const std::string& version) const;
    std::vector<std::string> missingZshrcLines() const;
};

struct SDKMANRunner {
    std::string sdkmanRoot;
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;

    // `arguments` are already quoted by the caller's builders below.
    std::string command(const std::string& arguments) const;
    static std::string installArguments(const std::string& candidate);
    static std::string defaultArguments(const std::string& candidate);
    Stream<StreamEvent> run(const std::string& arguments) const;
};

}  // namespace kelvano
