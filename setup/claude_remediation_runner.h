#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "host/app_services.h"
#include "host/file_system.h"
#include "host/http.h"
#include "host/process_runner.h"
#include "host/step.h"
#include "host/system_root.h"
#include "mac/file_append_writer.h"
#include "mac/install_kit.h"
#include "setup/claude_remediation.h"

namespace kelvano {

// Turns one remediation into actions on the Mac and reports them as a stream that ends with
// exactly one outcome. The output of the programs it runs passes unchanged; its own messages are
// lines of their own. A stop request, or dropping the stream, stops the running program.
struct ClaudeRemediationRunner {
    std::optional<std::string> brewPath;  // the Homebrew it found when it was made
    std::shared_ptr<ProcessRunning> process;
    std::shared_ptr<FileSystemOperating> fs;
    std::shared_ptr<HTTPFetching> http;
    SystemRoot root;
    ShellMarker marker;
    std::string productName;  // the password dialog's title
    std::string cacheFolder;  // downloaded packages
    std::string temporaryFolder = "/tmp";
    InstallAddresses addresses;
    std::optional<std::string> resourcesFolder;  // the app's own: "skills", "example-projects"
    std::shared_ptr<ChangeJournal> journal;      // none: changes are not journaled
    StartupFilesSource startupFiles;             // where zsh reads .zprofile and .zshrc

    // A runner on the services' Mac: the Homebrew found there now, the app's resources, the
    // product's marker for start-up file edits, its name for the password dialog, and its cache.
    static ClaudeRemediationRunner forMac(const AppServices& services, ShellMarker marker,
                                          std::string productName, const std::string& cacheDirName);
    // The shared installers, made from this runner's services, marker, name, cache and addresses.
    MacInstallKit kit() const {
        return {process,         fs,        http,    root,        marker, productName, cacheFolder,
                temporaryFolder, addresses, journal, startupFiles};
    }

    Stream<StepEvent> run(const ClaudeRemediation& remediation, const std::string& prompt,
                          std::stop_token stop = {}) const;
    // The remediation as a step of a batch. It looks for Homebrew when it starts, so it finds one
    // an earlier step of the batch installed.
    Step step(const ClaudeRemediation& remediation, const std::string& prompt) const;

    bool journalingStep = false;  // `fs` already journals the step being run

    // Whether a program is installed: in one of Homebrew's bin folders, or found by a login shell.
    bool isToolAvailable(const std::string& name, std::stop_token stop = {}) const;

    // The GitHub sign-in's reading of `gh auth login`: the one-time code, then the address.
    static std::optional<std::string> findDeviceCode(const std::string& line);
    std::optional<std::string> findDeviceAddress(const std::string& line) const;
};

}  // namespace kelvano
