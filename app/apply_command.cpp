#include "app/apply_command.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "host/text.h"
#include "setup/install_output_filter.h"

namespace kelvano {
namespace {

std::string validIDs() {
    std::string list;
    const auto add = [&](const std::string& id) { list += (list.empty() ? "" : ", ") + id; };
    for (auto kind : ClaudeRemediation::payloadFreeKinds())
        add(ClaudeRemediation::simple(kind).id());
    add("git:config (with --git-name and --git-email)");
    add("path-repair:DIRECTORY");
    for (auto projectTemplate : kAllProjectTemplates)
        add(std::string("example:") + rawValue(projectTemplate));
    for (const auto& skill : ClaudeSkill::catalog())
        add("skill:" + skill.slug);
    for (const auto& server : MCPServer::catalog())
        add("mcp:" + server.slug);
    return list;
}

// Ctrl-C stops the running step: a thread waits for SIGINT (blocked everywhere else) and cancels
// the stream being read, which terminates the child's process group.
class Interruption {
public:
    Interruption() {
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        pthread_sigmask(SIG_BLOCK, &interrupt, &previous_);
        std::thread([this, interrupt] {
            int signal = 0;
            while (sigwait(&interrupt, &signal) == 0) {
                interrupted_ = true;
                std::lock_guard lock(mutex_);
                if (current_)
                    current_->cancel();
            }
        }).detach();
    }
    void watch(Stream<RunnerEvent>* stream) {
        std::lock_guard lock(mutex_);
        current_ = stream;
        if (stream && interrupted_)
            stream->cancel();
    }
    bool interrupted() const { return interrupted_; }

private:
    sigset_t previous_;
    std::atomic<bool> interrupted_{false};
    std::mutex mutex_;
    Stream<RunnerEvent>* current_ = nullptr;
};

Interruption& interruption() {
    static Interruption instance;
    return instance;
}

}  // namespace

void prepareApplyInterruption() {
    (void)interruption();
}

Result<std::vector<ClaudeRemediation>> remediationsForIDs(const ApplyOptions& options) {
    std::vector<ClaudeRemediation> remediations;
    const auto unknown = [](const std::string& id) {
        return Error{.message =
                         "Unknown remediation \"" + id + "\". Valid ids: " + validIDs() + "."};
    };
    for (const auto& id : options.ids) {
        std::optional<ClaudeRemediation> found;
        for (auto kind : ClaudeRemediation::payloadFreeKinds()) {
            if (ClaudeRemediation::simple(kind).id() == id)
                found = ClaudeRemediation::simple(kind);
        }
        if (!found && id == "git:config") {
            if (!options.gitName || !options.gitEmail || options.gitName->empty() ||
                options.gitEmail->empty())
                return Error{.message = "git:config needs --git-name and --git-email."};
            found = ClaudeRemediation::configureGit(*options.gitName, *options.gitEmail);
        }
        if (!found && text::startsWith(id, "path-repair:") && id.size() > 12)
            found = ClaudeRemediation::repairPath(id.substr(12));
        for (auto projectTemplate : kAllProjectTemplates) {
            if (!found && id == std::string("example:") + rawValue(projectTemplate))
                found = ClaudeRemediation::createProject(projectTemplate, options.projectFolder);
        }
        for (const auto& skill : ClaudeSkill::catalog()) {
            if (!found && id == "skill:" + skill.slug)
                found = ClaudeRemediation::installSkill(skill);
        }
        for (const auto& server : MCPServer::catalog()) {
            if (!found && id == "mcp:" + server.slug) {
                const auto key = options.apiKeys.find(server.slug);
                found = ClaudeRemediation::addMCPServer(server, key == options.apiKeys.end()
                                                                    ? std::nullopt
                                                                    : std::optional(key->second));
            }
        }
        if (!found)
            return unknown(id);
        remediations.push_back(std::move(*found));
    }
    return remediations;
}

int runApply(const ProductConfig& product, const AppServices& services, const ApplyOptions& options,
             const InstallAddresses& addresses, std::ostream& out, std::ostream& err) {
    const auto remediations = remediationsForIDs(options);
    if (!remediations) {
        err << remediations.error().message << "\n";
        return 2;
    }
    prepareApplyInterruption();
    for (const auto& remediation : *remediations) {
        out << "==> " << remediation.title() << "\n" << std::flush;
        // Made anew for each step, so a Homebrew installed by an earlier step is found.
        ClaudeRemediationRunner runner = ClaudeRemediationRunner::forMac(
            services, product.shellMarker(), product.displayName(), product.cacheDirName());
        runner.addresses = addresses;
        auto stream = runner.run(remediation, "Set up Claude Code");
        interruption().watch(&stream);
        std::vector<std::string> transcript;
        InstallOutputFilter filter;
        size_t printed = 0;
        std::optional<int32_t> code;
        bool canceled = false;
        while (auto event = stream.next()) {
            switch (event->kind) {
                case RunnerEvent::Kind::output: {
                    transcript.push_back(event->text);
                    const auto& shown = filter.apply(transcript);
                    for (; printed < shown.size(); ++printed)
                        out << shown[printed] << "\n";
                    out << std::flush;
                    break;
                }
                case RunnerEvent::Kind::openBrowser:
                    out << "Open " << event->text << " in your browser"
                        << (event->code ? " and enter the code " + *event->code : std::string())
                        << ".\n"
                        << std::flush;
                    break;
                case RunnerEvent::Kind::completed:
                    code = event->exitCode;
                    break;
                case RunnerEvent::Kind::canceled:
                    canceled = true;
                    break;
            }
        }
        interruption().watch(nullptr);
        if (canceled || interruption().interrupted() || !code) {
            err << "Stopped.\n";
            return 130;
        }
        if (*code != 0)
            return *code;
    }
    return 0;
}

}  // namespace kelvano
