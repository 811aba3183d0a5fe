// Lines typed into `kelvano --drive`, run against the screens of a freshly made demo Mac. Every
// answer is one line of JSON, whatever was typed; the screens answer the same commands the same
// way on two fresh Macs; and a command the driver refuses (an unknown one, an element that is not
// there) changes nothing: the commands without it answer as they did with it. An input that
// starts with "java" drives the Java product's screens. Only the first few commands of an input
// are run, since each run starts from a new Mac.
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/drive.h"
#include "fuzz/fuzz_support.h"
#include "host/json_text.h"
#include "simulated/simulated_mac.h"

using namespace kelvano;

namespace {

constexpr size_t kMostCommands = 8;

// What one command did, once the work it started has ended: its answer, when that was a refusal,
// and otherwise the screen it settled on with the platform actions and events it caused.
struct CommandResult {
    nlohmann::ordered_json refusal;
    nlohmann::ordered_json settled;
    bool operator==(const CommandResult&) const = default;
};

std::string describe(const std::vector<std::string>& commands,
                     const std::vector<CommandResult>& run) {
    std::string text;
    for (size_t i = 0; i < run.size(); ++i)
        text += commands[i] + "\n  " + jsonText(run[i].refusal) + "\n  " +
                jsonText(run[i].settled) + "\n";
    return text;
}

// Always the same folder, so that the paths the screens show agree between runs.
const std::string& macFolder() {
    static const std::string folder = fuzz::scratchFolder("kelvano-fuzz-drive") + "/mac";
    return folder;
}

std::vector<CommandResult> drive(bool java, const std::vector<std::string>& commands) {
    std::filesystem::remove_all(macFolder());
    if (!SimulatedMac::demo(macFolder()).ok())
        std::abort();
    const AppServices services = AppServices::live(SystemRoot(macFolder()));
    const ProductConfig product = java ? ProductConfig::java() : ProductConfig::claude();
    ScreenDriver driver(product, services);
    driver.waitForWork();
    (void)driver.state();
    std::vector<CommandResult> outcomes;
    for (const auto& command : commands) {
        const auto answer = driver.handle(command);
        const std::string line = jsonText(answer);
        fuzz::expect(line.find('\n') == std::string::npos &&
                         nlohmann::json::parse(line, nullptr, false).is_object(),
                     "each answer is one line holding a JSON object", line);
        // The screen an answer shows may still be waiting for background work; what the command
        // did is what is there once the work has ended.
        driver.waitForWork();
        auto settled = driver.state();
        for (const char* list : {"platform", "events"}) {
            if (!answer.contains(list))
                continue;
            auto joined = answer.at(list);
            for (const auto& item : settled.at(list))
                joined.push_back(item);
            settled[list] = std::move(joined);
        }
        outcomes.push_back(
            {answer.contains("error") ? answer : nlohmann::ordered_json(), std::move(settled)});
    }
    return outcomes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const bool java = input.starts_with("java");
    std::vector<std::string> commands;
    std::istringstream lines{std::string(input)};
    for (std::string line; commands.size() < kMostCommands && std::getline(lines, line);) {
        // As `--drive` reads them: blank lines are skipped.
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            commands.push_back(line);
    }

    const auto first = drive(java, commands);
    std::vector<std::string> accepted;
    std::vector<CommandResult> acceptedOutcomes;
    for (size_t i = 0; i < commands.size(); ++i) {
        if (first[i].refusal.is_null()) {
            accepted.push_back(commands[i]);
            acceptedOutcomes.push_back(first[i]);
        }
    }
    if (accepted.size() == commands.size()) {
        const auto second = drive(java, commands);
        fuzz::expect(second == first, "the same commands on two fresh Macs answer the same",
                     describe(commands, first) + "---\n" + describe(commands, second));
    } else {
        const auto second = drive(java, accepted);
        fuzz::expect(second == acceptedOutcomes,
                     "a refused command changes nothing: without it the rest answer the same",
                     describe(commands, first) + "---\n" + describe(accepted, second));
    }
    return 0;
}
