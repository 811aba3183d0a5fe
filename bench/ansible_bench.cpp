// The Ansible playbook (integrations/ansible) applying a plan to three Macs at once against the
// same playbook on one Mac: with forks for every host the three apply side by side, so the
// playbook should take little longer than for one. Each Mac is a fresh demo Mac on which the plan
// installs Claude Desktop and Codex through its Homebrew and writes the shell set-up and the
// agents' notes; the hosts are this machine over a local connection.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/ratios.h"
#include "host/process_runner.h"
#include "simulated/simulated_mac.h"

namespace kelvano::bench {
namespace {

namespace fs = std::filesystem;

std::string ansiblePlaybook() {
    for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
        const std::string candidate = std::string(folder) + "/ansible-playbook";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

void write(const fs::path& path, const std::string& contents) {
    std::ofstream(path) << contents;
}

void AnsiblePlaybookApply(benchmark::State& state) {
    const std::string playbook = ansiblePlaybook();
    if (playbook.empty()) {
        state.SkipWithError("ansible-playbook isn't installed (./dev setup installs it)");
        return;
    }
    const auto hosts = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/kelvano-ansible-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    for (const char* made : {"home", "tmp", "ansible-tmp"})
        fs::create_directories(folder / made);
    write(folder / "plan.toml",
          "product = \"claude\"\n"
          "ready = [\"homebrew\", \"claude-cli\", \"warp\", \"claude-desktop\", \"codex\",\n"
          "         \"shell-config\", \"agent-docs\"]\n");
    std::string inventory = "[macs]\n";
    for (int host = 0; host < hosts; ++host)
        inventory += "mac-" + std::to_string(host) +
                     " kelvano_root=" + (folder / ("mac-" + std::to_string(host))).string() + "\n";
    inventory +=
        "\n[macs:vars]\nansible_connection=local\nansible_become=false\n"
        "ansible_python_interpreter=/usr/bin/python3\nkelvano_program=" +
        std::string(KELVANO_EXECUTABLE) + "\nkelvano_plan_file=" + (folder / "plan.toml").string() +
        "\n";
    write(folder / "inventory.ini", inventory);

    auto environment = currentEnvironment();
    environment["HOME"] = folder / "home";
    environment["TMPDIR"] = folder / "tmp";
    environment["ANSIBLE_CONFIG"] = KELVANO_SOURCE_DIR "/integrations/ansible/ansible.cfg";
    environment["ANSIBLE_LOCAL_TEMP"] = folder / "ansible-tmp";
    environment["ANSIBLE_REMOTE_TMP"] = folder / "ansible-tmp";
    environment["ANSIBLE_HOST_KEY_CHECKING"] = "False";
    environment["ANSIBLE_RETRY_FILES_ENABLED"] = "False";
    environment["LC_ALL"] = "C.UTF-8";
    const ProcessLaunch launch{
        .executable = playbook,
        .arguments = {"-i", folder / "inventory.ini", "--forks", std::to_string(hosts),
                      KELVANO_SOURCE_DIR "/integrations/ansible/playbook.yml"},
        .environment = environment,
        .timeLimit = std::chrono::minutes(5)};

    LiveProcessRunner runner;
    for (auto _ : state) {
        state.PauseTiming();
        for (int host = 0; host < hosts; ++host) {
            const fs::path mac = folder / ("mac-" + std::to_string(host));
            fs::remove_all(mac);
            SimulatedMac::demo(mac.string());
        }
        state.ResumeTiming();
        const auto result = runner.run(launch);
        if (!result.ok() || result->exitCode != 0) {
            state.SkipWithError("the playbook failed");
            break;
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(AnsiblePlaybookApply)
    ->Arg(1)
    ->Arg(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

const bool kFigures = addRatio({"the playbook on 3 Macs at once vs on 1 Mac (time)",
                                "AnsiblePlaybookApply/3", "AnsiblePlaybookApply/1", "<= 1.5x"});

}  // namespace
}  // namespace kelvano::bench
