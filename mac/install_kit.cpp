#include "mac/install_kit.h"

#include <cstdlib>

#include "host/diagnostic_log.h"

namespace kelvano {

InstallAddresses InstallAddresses::on(const AppServices& services) {
    InstallAddresses addresses;
    if (!services.adoptiumBase.empty())
        addresses.adoptiumBase = services.adoptiumBase;
    return addresses;
}

MacInstallKit MacInstallKit::forMac(const AppServices& services, ShellMarker marker,
                                    std::string productName, const std::string& cacheDirName) {
    const char* temporary = std::getenv("TMPDIR");
    return MacInstallKit{
        .process = services.processRunner,
        .fs = services.fs,
        .http = services.http,
        .root = services.root,
        .marker = std::move(marker),
        .productName = std::move(productName),
        .cacheFolder = services.root.cachesDirectory() + "/" + cacheDirName,
        .temporaryFolder = temporary && *temporary ? temporary : "/tmp",
        .addresses = InstallAddresses::on(services),
        .journal = services.journal,
        .startupFiles = StartupFilesSource::askingZsh(
            {ShellRunner{services.processRunner}, services.fs, services.root.home()})};
}

void MacInstallKit::recordInstall(const std::string& step, const std::string& what,
                                  const std::string& command) const {
    if (!journal)
        return;
    if (auto appended =
            journal->append({.step = step, .file = what, .kind = "installed", .command = command});
        !appended)
        diagnostics::log("Couldn't journal an install: " + appended.error().message);
}

BrewRunner MacInstallKit::brew(const std::string& brewPath) const {
    return BrewRunner{brewPath,
                      process,
                      fs,
                      executor(),
                      root,
                      [steps = packageSteps(), adoptium = adoptium()](const std::string& cask,
                                                                      const std::string& prompt) {
                          return temurinPackageFallback(steps, adoptium, cask, prompt);
                      }};
}

HomebrewInstaller MacInstallKit::homebrewInstaller() const {
    return HomebrewInstaller{
        process, fs, executor(), root, marker, addresses.homebrewInstallScript, startupFiles};
}

}  // namespace kelvano
