#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "host/file_system.h"
#include "host/http.h"
#include "host/process_runner.h"
#include "host/stream.h"
#include "mac/install_script.h"
#include "mac/macos_version.h"

namespace kelvano {

// The Temurin installer package Adoptium publishes for a major version.
struct AssetMetadata {
    std::string downloadURL;
    std::string checksum;  // SHA-256, 64 lower-case hexadecimal characters
    std::string filename;
    std::string releaseName;
    bool operator==(const AssetMetadata&) const = default;
};

// Adoptium's release API. `base` ends in "/v3/assets/latest/".
struct AdoptiumAPI {
    std::shared_ptr<HTTPFetching> http;
    std::string base;
    std::chrono::milliseconds timeout{20'000};

    Result<AssetMetadata> latestInstaller(int major, const std::string& architecture,
                                          std::stop_token stop = {}) const;
};

// Adoptium's name for the processor ("aarch64", "x64"); empty when unknown.
std::string adoptiumArchitecture(Architecture architecture);

enum class InstallerOutcome { success, userCanceled, failed };

// A downloaded package in a private folder of its own (mkdtemp, 0700), so nothing else of the
// same user can swap the file between its check and its install. Both go when this does.
struct DownloadedPackage {
    PrivateFolder folder;
    std::string path;
};

// The steps of a direct package install, shared with Homebrew's package fallback.
struct PackageSteps {
    std::shared_ptr<ProcessRunning> process;
    std::shared_ptr<HTTPFetching> http;
    std::shared_ptr<FileSystemOperating> fs;
    std::string cacheFolder;  // the user's caches folder + the product's cacheDirName
    // Adoptium's name for the Mac's processor as its profile found it; empty when the profile
    // couldn't tell or none was taken.
    std::string architecture;

    // The package to ask Adoptium for: the profile's processor, else the one `uname -m` names
    // now. A Mac that says neither gets no package (an Intel Mac cannot run Apple silicon's, and
    // a fresh Apple silicon Mac has no Rosetta for Intel's).
    Result<std::string> packageArchitecture() const;
    Result<DownloadedPackage> download(const AssetMetadata& asset, int major,
                                       const std::string& architecture, DownloadProgress progress,
                                       std::stop_token stop = {}) const;
    // Streams the file through SHA-256; lower-case hexadecimal.
    static Result<std::string> sha256(const std::string& path);
    static Result<void> verify(const std::string& path, const std::string& expected);
    // Runs /usr/sbin/installer with administrator rights through the system's password prompt.
    // The path and the prompt reach osascript as arguments of the script, never as its text.
    // When the app runs as root for a user (`runAs::actAs`) no one is there to answer: the
    // installer runs as root directly, on a copy in a folder only root can write whose SHA-256
    // must still be `checksum` (the user owns the downloaded file and could swap it).
    std::pair<InstallerOutcome, std::string> installPackage(const std::string& path,
                                                            const std::string& prompt,
                                                            const std::string& checksum) const;
    static const char* const rootInstallScript;
    static constexpr const char* installScript[] = {
        "on run argv",
        "do shell script \"/usr/sbin/installer -pkg \" & quoted form of item 1 of argv & \" "
        "-target "
        "/\" with administrator privileges with prompt (item 2 of argv)",
        "end run"};
};

struct PKGEvent {
    enum class Kind {
        fetching,
        slowResponse,
        downloading,
        verifying,
        installing,
        completed,
        error,
        canceled
    };
    Kind kind = Kind::fetching;
    uint64_t bytesReceived = 0;
    std::optional<uint64_t> totalBytes;
    std::string message;  // for `error`
    std::string file;     // for `downloading`: the package's name as Adoptium publishes it
    bool operator==(const PKGEvent&) const = default;
};

// Installs Temurin from Adoptium's package: look up, download with progress, verify, install.
// Stopping the stream stops the look-up or the download at once; the administrator install never
// starts after a stop.
struct PKGInstaller {
    PackageSteps steps;
    AdoptiumAPI adoptium;
    std::chrono::milliseconds lookupPatience{8'000};
    std::chrono::milliseconds downloadPatience{15'000};

    Stream<PKGEvent> install(int major, const std::string& prompt) const;
};

// Homebrew's package fallback: the same steps reported as transcript lines.
Stream<StreamEvent> temurinPackageFallback(PackageSteps steps, AdoptiumAPI adoptium,
                                           const std::string& cask, const std::string& prompt);

}  // namespace kelvano
