#include "setup/agent_env_doc.h"

#include <errno.h>

#include "host/text.h"
#include "setup/claude_probes.h"

namespace kelvano {
namespace {

struct Target {
    const char* file;
    const char* label;
};

}  // namespace

DetectedEnvironment AgentEnvDoc::detect() const {
    const auto zprofile =
        fs->readText(startupFiles.get(root.home()).zprofile).valueOr(std::string());
    const AgentPresence agents = detectAgents(*fs, root);
    return DetectedEnvironment{
        .brew = brewToolInstalled(*fs, root, "brew"),
        .uv = brewToolInstalled(*fs, root, "uv") || fs->exists(root.homePath(".local/bin/uv")),
        .mise =
            brewToolInstalled(*fs, root, "mise") || fs->exists(root.homePath(".local/bin/mise")),
        .rust =
            fs->exists(root.homePath(".cargo/bin/cargo")) || text::contains(zprofile, ".cargo/bin"),
        .java = text::contains(zprofile, "JAVA_HOME"),
        .claudeAgent = agents.claudeAgent,
        .codexAgent = agents.codexAgent,
    };
}

std::string AgentEnvDoc::note(const DetectedEnvironment& environment) {
    std::vector<std::string> lines = {
        std::string("<!-- ") + kAgentNoteDetectionText +
            " (managed; you can edit the lines below) -->",
        "## Development environment (Kelvano)",
        "",
        "This Mac's developer toolchain was configured by Kelvano. One owner per language (no "
        "conflicting version managers on PATH). When working in a project, drive per-project "
        "versions with the manager that owns the language:",
        "",
    };
    if (environment.brew)
        lines.push_back("- Homebrew is the base package manager (`brew`).");
    if (environment.uv)
        lines.push_back(
            "- Python: uv owns Python. `uv python install <version>`, `uv venv` / `.venv`, `uv "
            "run`; pin per project with `uv python pin <version>`. Do not use a Homebrew or system "
            "`python` for projects.");
    if (environment.mise)
        lines.push_back(
            "- Node / Ruby: mise manages versions. `mise use node@<version>` / `mise use "
            "ruby@<version>` per project (writes `mise.toml`); `mise use -g <tool>@<version>` sets "
            "the global default.");
    if (environment.rust)
        lines.push_back(
            "- Rust: rustup owns toolchains. `rustup default <toolchain>`, `rustup toolchain "
            "install`, `cargo`.");
    if (environment.java)
        lines.push_back(
            "- Java: Temurin JDK via Homebrew; `JAVA_HOME` is set with `/usr/libexec/java_home` "
            "(use `-v <N>` to select a version).");
    lines.push_back("");
    lines.push_back(
        "PATH and tool activation live in `~/.zprofile` (login shells, including this agent's own "
        "subshells) and `~/.zshrc` (interactive mise activation). API keys go in `~/.env` (sourced "
        "by `~/.zshrc`); never hardcode a key.");
    lines.push_back("");
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i)
        joined += (i ? "\n" : "") + lines[i];
    return joined;
}

EditReport AgentEnvDoc::write() const {
    const DetectedEnvironment environment = detect();
    if (!environment.claudeAgent && !environment.codexAgent)
        return {{"No AI agent (Claude or Codex) detected — skipping the agent setup note."}, true};
    const std::string managedNote = note(environment);

    EditReport report;
    const Target targets[] = {{".claude/CLAUDE.md", "Claude (~/.claude/CLAUDE.md)"},
                              {".codex/AGENTS.md", "Codex (~/.codex/AGENTS.md)"}};
    const bool present[] = {environment.claudeAgent, environment.codexAgent};
    for (size_t i = 0; i < std::size(targets); ++i) {
        if (!present[i])
            continue;
        const std::string label = targets[i].label;
        const std::string path = root.homePath(targets[i].file);
        const auto fail = [&](const Error& error) {
            report.messages.push_back("Couldn't write " + label + ": " + error.message);
            report.success = false;
        };
        auto existing = fs->readText(path);
        // A file that is there but cannot be read is never replaced by the note alone.
        if (!existing && existing.error().code != ENOENT) {
            fail(existing.error());
            continue;
        }
        const std::string old = existing ? *existing : std::string();
        if (text::contains(old, kAgentNoteDetectionText)) {
            report.messages.push_back(label + " already documents the setup — nothing to do.");
            continue;
        }
        const auto slash = path.find_last_of('/');
        (void)fs->createDirectory(path.substr(0, slash));
        if (!old.empty()) {
            auto saved = replaceBackup(*fs, path + ".bak", path, old);
            if (!saved) {
                fail(saved.error());
                continue;
            }
        }
        std::string updated = old;
        if (!old.empty())
            updated += text::endsWith(old, "\n") ? "\n" : "\n\n";
        updated += managedNote + "\n";
        if (auto written = fs->writeTextAtomically(path, updated); !written) {
            fail(written.error());
            continue;
        }
        report.messages.push_back("Documented your setup for " + label + ".");
    }
    return report;
}

bool AgentEnvDoc::isNeeded() const {
    return agentNoteNeeded(*fs, root);
}

}  // namespace kelvano
