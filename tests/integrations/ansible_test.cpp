// The Ansible module and playbook of integrations/ansible, run by the real ansible-playbook on
// three hosts at once. Every host is this machine (a local connection) with a simulated Mac of its
// own as the module's `root`; Ansible's own state stays in the test's folder, and nothing goes
// over the network.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/process_runner.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;

const std::vector<std::string> kHosts = {"mac-a", "mac-b", "mac-c"};

// On the demo Mac Homebrew, the Claude Code CLI and Warp are there already; Claude Desktop and
// Codex install through its Homebrew, and the shell set-up and the agents' notes are written.
constexpr const char* kPlan =
    "product = \"claude\"\n"
    "ready = [\"homebrew\", \"claude-cli\", \"warp\", \"claude-desktop\", \"codex\",\n"
    "         \"shell-config\", \"agent-docs\"]\n";

// What Homebrew says when its prefix is not the user's to write (after a `sudo brew`, or a
// migration from another Mac), and the exit code it says it with.
constexpr const char* kUnwritablePrefix =
    "Error: The following directories are not writable by your user:\n"
    "/opt/homebrew\n"
    "\n"
    "You should change the ownership of these directories to your user.\n"
    "  sudo chown -R $(whoami) /opt/homebrew\n"
    "\n"
    "And make sure that your user has write permission.\n"
    "  chmod u+w /opt/homebrew\n";

std::string binDir() {
    const char* folder = std::getenv("KELVANO_BIN_DIR");
    return fs::absolute(folder ? folder : "build/bin").string();
}

std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string candidate = rest.substr(0, colon) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return {};
}

ProcessResult run(const std::string& executable, std::vector<std::string> arguments,
                  std::optional<Environment> environment = {}) {
    LiveProcessRunner runner;
    auto result = runner.run({.executable = executable,
                              .arguments = std::move(arguments),
                              .environment = std::move(environment),
                              .timeLimit = std::chrono::seconds(100)});
    EXPECT_TRUE(result.ok()) << executable << ": " << (result.ok() ? "" : result.error().message);
    return result.ok() ? *result : ProcessResult{};
}

// Every file, folder and link of the simulated Mac at `folder`, with its type, permissions and
// content (a link's target): two listings are equal when nothing on the Mac was written. The
// stand-ins' record of how they were called is the simulation's, not the Mac's, and is left out.
std::map<std::string, std::string> listing(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = fs::relative(it->path(), folder).string();
        if (path == ".simulated-mac/calls") {
            it.disable_recursion_pending();
            continue;
        }
        const auto status = it->symlink_status();
        std::string entry = std::to_string(static_cast<int>(status.type())) + " " +
                            std::to_string(static_cast<unsigned>(status.permissions())) + " ";
        if (fs::is_symlink(status))
            entry += fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(status))
            entry += readFile(it->path().string());
        entries[path] = std::move(entry);
    }
    return entries;
}

// The arguments of every call of the stand-in `program` on the Mac at `folder`, each call's
// arguments joined by spaces.
std::vector<std::string> calls(const std::string& folder, const std::string& program) {
    const std::string record = readFile(folder + "/.simulated-mac/calls/" + program);
    std::vector<std::string> fields;
    for (size_t start = 0, end; (end = record.find('\0', start)) != std::string::npos;
         start = end + 1)
        fields.push_back(record.substr(start, end - start));
    std::vector<std::string> joined;
    for (size_t at = 0; at < fields.size();) {
        const size_t count = std::stoul(fields[at++]);
        std::string call;
        for (size_t i = 0; i < count && at < fields.size(); ++i)
            call += (i ? " " : "") + fields[at++];
        joined.push_back(call);
    }
    return joined;
}

// The paths whose entry differs between two listings, or that only one of them has.
std::vector<std::string> differences(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
    std::vector<std::string> paths;
    for (const auto& [path, entry] : before) {
        const auto found = after.find(path);
        if (found == after.end() || found->second != entry)
            paths.push_back(path);
    }
    for (const auto& [path, entry] : after)
        if (!before.contains(path))
            paths.push_back(path);
    return paths;
}

// One run of the playbook, from Ansible's JSON output.
struct PlaybookRun {
    int exitCode = 0;
    json output;
    std::string stderr;

    // The module's result on `host`.
    json planResult(const std::string& host) const {
        for (const auto& play : output.value("plays", json::array()))
            for (const auto& task : play.value("tasks", json::array()))
                if (task["task"].value("name", "") == "Bring the Mac in line with the plan")
                    return task["hosts"].value(host, json::object());
        return json::object();
    }
    // The PLAY RECAP's numbers for `host` ("changed", "failures", "ok", …).
    json recap(const std::string& host) const {
        return output.value("stats", json::object()).value(host, json::object());
    }
};

// Three simulated Macs made by `kelvano demo-mac`, an inventory that names them, and a home and
// temporary folders for Ansible; the playbook runs with the ansible.cfg beside it.
class AnsibleMacs : public ::testing::Test {
protected:
    void SetUp() override {
        playbook_ = findOnPath("ansible-playbook");
        ASSERT_FALSE(playbook_.empty())
            << "ansible-playbook isn't installed (./dev setup installs Debian's ansible)";
        for (const char* made : {"home", "tmp", "ansible-tmp"})
            fs::create_directories(folder_ / made);
        std::string inventory = "[macs]\n";
        for (const auto& host : kHosts) {
            const auto made = run(binDir() + "/kelvano", {"demo-mac", mac(host)});
            ASSERT_EQ(made.exitCode, 0) << made.stderr;
            inventory += host + " kelvano_root=" + mac(host) + "\n";
        }
        inventory +=
            "\n[macs:vars]\n"
            "ansible_connection=local\n"
            "ansible_become=false\n"
            "ansible_python_interpreter=/usr/bin/python3\n"
            "kelvano_program=" +
            binDir() + "/kelvano\nkelvano_plan_file=" + (folder_ / "plan.toml") + "\n";
        writeFile(folder_ / "inventory.ini", inventory);
        writeFile(folder_ / "plan.toml", kPlan);
    }

    std::string mac(const std::string& host) const { return folder_ / host; }

    // Homebrew on `host` runs, but every install stops as it does when its prefix isn't writable.
    void breakHomebrew(const std::string& host) {
        const std::string answer = mac(host) + "/.simulated-mac/answers/brew install";
        fs::create_directories(answer);
        writeFile(answer + "/exit", "1\n");
        writeFile(answer + "/stdout", "");
        writeFile(answer + "/stderr", kUnwritablePrefix);
    }

    PlaybookRun playbook(std::vector<std::string> extra = {}) const {
        auto environment = currentEnvironment();
        environment["HOME"] = folder_ / "home";
        environment["TMPDIR"] = folder_ / "tmp";
        environment["ANSIBLE_CONFIG"] = KELVANO_SOURCE_DIR "/integrations/ansible/ansible.cfg";
        environment["ANSIBLE_LOCAL_TEMP"] = folder_ / "ansible-tmp";
        environment["ANSIBLE_REMOTE_TMP"] = folder_ / "ansible-tmp";
        environment["ANSIBLE_STDOUT_CALLBACK"] = "json";
        environment["ANSIBLE_HOST_KEY_CHECKING"] = "False";
        environment["ANSIBLE_RETRY_FILES_ENABLED"] = "False";
        environment["ANSIBLE_NOCOLOR"] = "1";
        environment["LC_ALL"] = "C.UTF-8";
        std::vector<std::string> arguments = {"-i", folder_ / "inventory.ini", "--forks", "3",
                                              KELVANO_SOURCE_DIR
                                              "/integrations/ansible/playbook.yml"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = run(playbook_, arguments, environment);
        PlaybookRun outcome{result.exitCode, json::parse(result.stdout, nullptr, false),
                            result.stderr};
        EXPECT_FALSE(outcome.output.is_discarded()) << result.stdout << result.stderr;
        return outcome;
    }

    TemporaryFolder folder_;
    std::string playbook_;
};

// The module's report of the plan item `id`.
json item(const json& result, const std::string& id) {
    for (const auto& reported : result.value("results", json::array()))
        if (reported.value("id", "") == id)
            return reported;
    return json::object();
}

std::vector<std::string> statuses(const json& result) {
    std::vector<std::string> all;
    for (const auto& item : result.value("results", json::array()))
        all.push_back(item.value("id", "") + "=" + item.value("status", ""));
    return all;
}

TEST_F(AnsibleMacs, FirstRunChangesEachMacAndTheSecondNothing) {
    const auto first = playbook();
    EXPECT_EQ(first.exitCode, 0) << first.output.dump(2) << first.stderr;
    for (const auto& host : kHosts) {
        const auto result = first.planResult(host);
        EXPECT_EQ(result.value("changed", false), true) << host << ": " << result.dump(2);
        EXPECT_EQ(first.recap(host).value("changed", -1), 1) << host;
        EXPECT_EQ(first.recap(host).value("failures", -1), 0) << host;
        EXPECT_EQ(result["summary"]["counts"].value("failed", -1), 0) << host;
        EXPECT_TRUE(fs::exists(mac(host) + "/Applications/Claude.app")) << host;
        ASSERT_EQ(result.value("results", json::array()).size(), 7u) << host;
        EXPECT_EQ(item(result, "claude-desktop").value("status", ""), "changed") << host;
        EXPECT_FALSE(item(result, "claude-desktop").value("journalIds", json::array()).empty())
            << host;
    }

    const auto second = playbook();
    EXPECT_EQ(second.exitCode, 0) << second.output.dump(2) << second.stderr;
    for (const auto& host : kHosts) {
        const auto result = second.planResult(host);
        EXPECT_EQ(result.value("changed", true), false) << host << ": " << result.dump(2);
        EXPECT_EQ(second.recap(host).value("changed", -1), 0) << host;
        EXPECT_EQ(second.recap(host).value("failures", -1), 0) << host;
        EXPECT_EQ(result.value("msg", ""), "The Mac matches the plan: 7 unchanged.") << host;
    }
}

TEST_F(AnsibleMacs, AMacWhoseHomebrewFailsIsReportedFailedAndTheOthersGoOn) {
    breakHomebrew("mac-b");
    const auto outcome = playbook();
    EXPECT_EQ(outcome.exitCode, 2) << outcome.output.dump(2) << outcome.stderr;  // a host failed

    const auto broken = outcome.planResult("mac-b");
    EXPECT_EQ(broken.value("failed", false), true) << broken.dump(2);
    EXPECT_EQ(outcome.recap("mac-b").value("failures", -1), 1);
    EXPECT_EQ(broken.value("rc", -1), 1);
    const std::string message = broken.value("msg", "");
    EXPECT_TRUE(message.starts_with("The plan failed at Claude Desktop: ")) << message;
    // The program's reason, with what Homebrew said.
    EXPECT_NE(message.find("“Install Claude Desktop” failed (exit code 1). Error: The following "
                           "directories are not writable by your user: /opt/homebrew"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("3 unchanged, 1 failed, 3 skipped"), std::string::npos) << message;
    EXPECT_EQ(statuses(broken),
              (std::vector<std::string>{"homebrew=unchanged", "claude-cli=unchanged",
                                        "warp=unchanged", "claude-desktop=failed", "codex=skipped",
                                        "shell-config=skipped", "agent-docs=skipped"}));
    EXPECT_FALSE(fs::exists(mac("mac-b") + "/Applications/Claude.app"));

    for (const auto* host : {"mac-a", "mac-c"}) {
        const auto result = outcome.planResult(host);
        EXPECT_EQ(result.value("changed", false), true) << host << ": " << result.dump(2);
        EXPECT_TRUE(result.value("msg", "").starts_with("The Mac matches the plan: ")) << host;
        EXPECT_EQ(outcome.recap(host).value("failures", -1), 0) << host;
        EXPECT_TRUE(fs::exists(mac(host) + "/Applications/Claude.app")) << host;
    }
}

TEST_F(AnsibleMacs, APlanTheProgramRefusesFailsEveryMacWithItsMessage) {
    writeFile(folder_ / "plan.toml", std::string(kPlan) + "colour = \"blue\"\n");
    const auto before = listing(mac("mac-a"));
    const auto outcome = playbook();
    EXPECT_EQ(outcome.exitCode, 2) << outcome.output.dump(2) << outcome.stderr;
    for (const auto& host : kHosts) {
        const auto result = outcome.planResult(host);
        EXPECT_EQ(result.value("failed", false), true) << host << ": " << result.dump(2);
        EXPECT_EQ(result.value("rc", -1), 2) << host;
        const std::string message = result.value("msg", "");
        // Named as the playbook knows the plan, not as the copy the module ran.
        EXPECT_TRUE(message.starts_with("kelvano refused the plan: plan.toml:")) << message;
        EXPECT_NE(message.find("colour"), std::string::npos) << message;
    }
    EXPECT_EQ(differences(before, listing(mac("mac-a"))), std::vector<std::string>{});
}

TEST_F(AnsibleMacs, CheckModeReportsWhatWouldChangeAndWritesNothing) {
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const auto& host : kHosts)
        before[host] = listing(mac(host));
    const auto outcome = playbook({"--check"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.dump(2) << outcome.stderr;
    for (const auto& host : kHosts) {
        const auto result = outcome.planResult(host);
        EXPECT_EQ(result.value("changed", false), true) << host << ": " << result.dump(2);
        EXPECT_EQ(result["summary"].value("dryRun", false), true) << host;
        EXPECT_EQ(item(result, "claude-desktop").value("status", ""), "wouldChange") << host;
        EXPECT_TRUE(result.value("msg", "").starts_with("Dry run, nothing changed: ")) << host;
        EXPECT_EQ(differences(before[host], listing(mac(host))), std::vector<std::string>{})
            << host;
        for (const auto& call : calls(mac(host), "brew"))
            EXPECT_FALSE(call.starts_with("install")) << host << ": brew " << call;
    }
}

}  // namespace
}  // namespace kelvano
