#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/drive.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano::testing {

// A product's screens on a simulated Mac of the test's own, driven the way `--drive` drives them:
// the folder, the Mac, its services and the driver, in one place.
class ScreenHarness {
public:
    enum class Mac { demo, bare };

    // `prepare` changes the Mac (and its services) before the screens first look at it.
    explicit ScreenHarness(const ProductConfig& product, Mac kind = Mac::demo,
                           const std::function<void(SimulatedMac&, AppServices&)>& prepare = {})
        : mac(kind == Mac::demo ? SimulatedMac::demo(folder / "mac")
                                : SimulatedMac::create(folder / "mac")),
          services(AppServices::live(mac.root())) {
        services.store->set(product.preferenceKey(".consented"), true);
        if (prepare)
            prepare(mac, services);
        driver = std::make_unique<ScreenDriver>(product, services);
    }

    // Presses an element that is there and enabled, and runs what is already on the main queue;
    // false when there is no such element.
    bool press(const std::string& id) {
        const Element tree = driver->root().render();
        const Element* element = findElement(tree, id);
        if (!element || !element->onPress || !element->enabled)
            return false;
        element->onPress();
        driver->drain();
        return true;
    }
    // Runs what the last action started (probes, installs) to its end.
    void settle() { driver->waitForWork(); }
    Element render() { return driver->root().render(); }
    nlohmann::ordered_json drive(const std::string& command) { return driver->handle(command); }

    TemporaryFolder folder;
    SimulatedMac mac;
    AppServices services;
    std::unique_ptr<ScreenDriver> driver;
};

}  // namespace kelvano::testing
