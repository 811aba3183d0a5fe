#pragma once

#include <memory>
#include <string>

#include "host/app_services.h"
#include "host/file_system.h"
#include "host/http.h"
#include "host/process_runner.h"
#include "host/system_root.h"
#include "journal/change_journal.h"
#include "mac/file_append_writer.h"
#include "mac/homebrew.h"
#include "mac/pkg_installer.h"
#include "mac/privileged_executor.h"
#include "mac/startup_files.h"

namespace kelvano {

// The outside addresses the installs use; tests point them at servers of their own.
struct InstallAddresses {
    std::string homebrewInstallScript =
        "https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh";
    std::string uvInstallScript = "https://astral.sh/uv/install.sh";
    std::string rustupInstallScript = "https://sh.rustup.rs";
    std::string githubHost = "github.com";
    std::string githubWeb = "https://github.com/";  // skills are cloned from here + "owner/name"
    std::string adoptiumBase = "https://api.adoptium.net/v3/assets/latest/";

    // The real addresses, except those the services' simulated Mac answers itself.
    static InstallAddresses on(const AppServices& services);
};

// What both products build their installers from: the services of the Mac, the product's marker
// for start-up file edits, its name for the password dialog, its cache and the addresses.
struct MacInstallKit {
    std::shared_ptr<ProcessRunning> process;
    std::shared_ptr<FileSystemOperating> fs;
    std::shared_ptr<HTTPFetching> http;
    SystemRoot root;
    ShellMarker marker;
    std::string productName;
    std::string cacheFolder;  // downloaded packages
    std::string temporaryFolder = "/tmp";
    InstallAddresses addresses;
    std::shared_ptr<ChangeJournal> journal;  // none: changes are not journaled
    StartupFilesSource startupFiles;         // where the steps edit .zprofile and .zshrc
    // Adoptium's name for the Mac's processor, from its profile; empty: `uname -m` is asked when
    // a package is looked up.
    std::string architecture;

    // A kit on the services' Mac, with the caches under its root and the system's temporary
    // folder (TMPDIR); it asks zsh where the start-up files are when a step first needs them.
    static MacInstallKit forMac(const AppServices& services, ShellMarker marker,
                                std::string productName, const std::string& cacheDirName);

    // The same kit for one step: its changes to the user's files are journaled under `step`.
    MacInstallKit forStep(const std::string& step) const {
        MacInstallKit kit = *this;
        kit.fs = JournalingFileSystem::forStep(fs, journal, step);
        return kit;
    }
    // Writes down an install the step made, with the command the user was shown.
    void recordInstall(const std::string& step, const std::string& what,
                       const std::string& command) const;

    PrivilegedExecutor executor() const { return {fs, productName, temporaryFolder}; }
    PackageSteps packageSteps() const { return {process, http, fs, cacheFolder, architecture}; }
    AdoptiumAPI adoptium() const { return {http, addresses.adoptiumBase}; }
    // Homebrew at `brewPath`, falling back to Adoptium's package for a Temurin cask.
    BrewRunner brew(const std::string& brewPath) const;
    HomebrewInstaller homebrewInstaller() const;
    PKGInstaller packageInstaller() const { return {packageSteps(), adoptium()}; }
};

}  // namespace kelvano
