// Lines typed into `kelvano --drive`, run against the screens on a demo Mac. Every answer must be
// one line of valid JSON, whatever was typed.
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/drive.h"
#include "fuzz/fuzz_support.h"
#include "simulated/simulated_mac.h"

using namespace kelvano;

namespace {

const SystemRoot& demoMac() {
    static const SystemRoot root = [] {
        const std::string folder = fuzz::scratchFolder("kelvano-fuzz-drive");
        if (!SimulatedMac::demo(folder).ok())
            std::abort();
        return SystemRoot(folder);
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& root = demoMac();
    // Every input starts on the consent screen of a first launch.
    AppServices services = AppServices::live(root);
    std::remove((root.preferencesDirectory() + "/" + kPreferencesFileName).c_str());

    // An input that starts with "java" drives the Java product's screens.
    std::string_view commands = fuzz::text(data, size);
    const bool java = commands.starts_with("java");
    std::istringstream in{std::string(commands)};
    std::ostringstream out;
    runDrive(java ? ProductConfig::java() : ProductConfig::claude(), services, in, out);
    std::istringstream answers(out.str());
    for (std::string line; std::getline(answers, line);)
        fuzz::expect(nlohmann::json::parse(line, nullptr, false).is_object(),
                     "each answer is one JSON object", line);
    return 0;
}
