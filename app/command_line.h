#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/step_printer.h"
#include "host/app_services.h"
#include "product/product_config.h"

namespace kelvano {

enum class ProductChoice { claude, java };

// How the window is to be opened (the window itself lives with the toolkit, in app/window).
struct WindowRequest {
    const ProductConfig* product = nullptr;
    AppServices services;  // on the Mac the window works on
    bool onDemoMac = false;
    std::optional<std::string> screenshotFile;
    std::string screenName = "welcome";
};
using WindowRunner = std::function<int(const WindowRequest&)>;

// The executables' command line. `console` says whether `out` and `err` are terminals (a
// download's progress redrawn in place, marks in colour). Returns the exit code.
int runCommandLine(ProductChoice product, const std::vector<std::string>& arguments,
                   std::ostream& out, std::ostream& err, std::istream& in,
                   const WindowRunner& window = {}, const Console& console = {});

// main() of both executables: selects the product, then runs the command line.
int commandLineMain(ProductChoice product, int argc, char** argv, const WindowRunner& window = {});

}  // namespace kelvano
