#include "mac/install_kit.h"

#include <cstdlib>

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
    return MacInstallKit{.process = services.processRunner,
                         .fs = services.fs,
                         .http = services.http,
                         .root = services.root,
                         .marker = std::move(marker),
                         .productName = std::move(productName),
                         .cacheFolder = services.root.cachesDirectory() + "/" + cacheDirName,
                         .temporaryFolder = temporary && *temporary ? temporary : "/tmp",
                         .addresses = InstallAddresses::on(services)};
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
    return HomebrewInstaller{process, fs,     executor(),
                             root,    marker, addresses.homebrewInstallScript};
}

}  // namespace kelvano
