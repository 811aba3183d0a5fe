#include "app/command_line.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/check_command.h"
#include "host/diagnostic_log.h"
#include "host/simulated_mac.h"

namespace kelvano {
namespace {

const char* executableName(ProductChoice product) {
    return product == ProductChoice::claude ? "kelvano" : "brannock";
}

std::string usage(ProductChoice product) {
    const std::string name = executableName(product);
    return "Usage:\n"
           "  " +
           name +
           " check [--json] [--root DIR | --demo]\n"
           "      Check whether this Mac is ready and print what was found (--json: one JSON\n"
           "      object). --root DIR checks the Mac whose system root is DIR; --demo checks a\n"
           "      freshly made simulated Mac. Exits 0 when everything is ready, 1 otherwise.\n"
           "  " +
           name + " --help\n";
}

struct Options {
    bool check = false;
    bool json = false;
    bool demo = false;
    std::optional<std::string> root;
};

// A simulated Mac in a temporary folder that is removed again when the command ends.
class TemporaryDemoMac {
public:
    static std::optional<TemporaryDemoMac> make(std::ostream& err) {
        const char* temporary = std::getenv("TMPDIR");
        std::string folder =
            std::string(temporary && *temporary ? temporary : "/tmp") + "/kelvano-demo-XXXXXX";
        if (!::mkdtemp(folder.data())) {
            err << "Couldn't make a folder for the demo Mac: " << std::strerror(errno) << "\n";
            return std::nullopt;
        }
        TemporaryDemoMac demo(folder);
        const SimulatedMac mac = SimulatedMac::demo(folder);
        if (!mac.ok()) {
            err << "Couldn't build the demo Mac: " << mac.error()->message << "\n";
            return std::nullopt;
        }
        return demo;
    }
    TemporaryDemoMac(TemporaryDemoMac&& other) noexcept
        : folder_(std::exchange(other.folder_, {})) {}
    TemporaryDemoMac& operator=(TemporaryDemoMac&& other) noexcept {
        std::swap(folder_, other.folder_);
        return *this;
    }
    ~TemporaryDemoMac() {
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    const std::string& folder() const { return folder_; }

private:
    explicit TemporaryDemoMac(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

int runCheckCommand(const Options& options, std::ostream& out, std::ostream& err) {
    std::optional<TemporaryDemoMac> demo;
    SystemRoot root;
    if (options.demo) {
        demo = TemporaryDemoMac::make(err);
        if (!demo)
            return 1;
        root = SystemRoot(demo->folder());
    } else if (options.root) {
        std::error_code error;
        const auto folder = std::filesystem::absolute(*options.root, error);
        if (error || !std::filesystem::is_directory(folder, error)) {
            err << "There is no folder at " << *options.root << " to use as the system root.\n";
            return 2;
        }
        root = SystemRoot(folder.lexically_normal().string());
    }

    const ProductConfig& product = ProductConfig::current();
    // Standard output holds only the report; what went wrong on the way goes to standard error.
    auto previous = diagnostics::setSink([&err](std::string_view line) { err << line << "\n"; });
    const CheckResult result = runCheck(AppServices::live(root), product);
    diagnostics::setSink(std::move(previous));

    if (options.json) {
        out << checkReportJSON(result).dump(2) << "\n";
    } else {
        out << product.displayName() << " — "
            << (options.demo   ? "the demo Mac (simulated; nothing on this machine was looked at)"
                : options.root ? "the Mac at " + root.directory()
                               : std::string("this Mac"))
            << "\n\n"
            << checkReportText(result, product);
    }
    return result.allReady(product) ? 0 : 1;
}

}  // namespace

int runCommandLine(ProductChoice product, const std::vector<std::string>& arguments,
                   std::ostream& out, std::ostream& err) {
    Options options;
    const std::string name = executableName(product);
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "check" && !options.check) {
            options.check = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--demo") {
            options.demo = true;
        } else if (argument == "--root") {
            if (i + 1 == arguments.size()) {
                err << name << ": --root needs a folder.\n\n" << usage(product);
                return 2;
            }
            options.root = arguments[++i];
        } else if (argument == "--help" || argument == "-h") {
            out << usage(product);
            return 0;
        } else {
            err << name << ": unknown argument \"" << argument << "\".\n\n" << usage(product);
            return 2;
        }
    }
    if (options.demo && options.root) {
        err << name << ": --demo and --root can't be used together.\n\n" << usage(product);
        return 2;
    }
    if (!options.check) {
#ifndef __APPLE__
        // Until the window exists, the bare command shows the check. Off a Mac that is the demo
        // Mac's: the assistant's view of this machine would only be a list of what macOS lacks.
        if (!options.root)
            options.demo = true;
#endif
    }
    return runCheckCommand(options, out, err);
}

int commandLineMain(ProductChoice product, int argc, char** argv) {
    // The product is chosen once, before anything reads it.
    ProductConfig::setCurrent(product == ProductChoice::claude ? ProductConfig::claude()
                                                               : ProductConfig::java());
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return runCommandLine(product, arguments, std::cout, std::cerr);
}

}  // namespace kelvano
