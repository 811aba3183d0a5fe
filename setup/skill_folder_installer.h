#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/system_root.h"
#include "setup/shell_configurator.h"

namespace kelvano {

// Puts a skill folder into the skills folder of every AI agent on the Mac.
struct SkillFolderInstaller {
    struct Agent {
        const char* label;
        const char* configDir;  // a folder in the home folder; its presence means the agent is here
        const char* program;    // so does its program, before it has first run; null: none
    };
    static constexpr Agent kAgents[] = {
        {"Claude", ".claude", "claude"}, {"Codex", ".codex", "codex"}, {"Zed", ".agents", nullptr}};

    std::shared_ptr<FileSystemOperating> fs;
    // The agents' programs found on the Mac ("claude", "codex").
    std::set<std::string> programs;

    // The installer for the Mac at `root`, with the agents' programs that Homebrew or their own
    // installers put where they do.
    static SkillFolderInstaller on(std::shared_ptr<FileSystemOperating> fs, const SystemRoot& root);

    EditReport install(const std::string& folder, const std::string& name) const;
    // At least one agent is here and every one already has the skill.
    bool isInstalled(const std::string& slug) const;
    // The agents a skill goes to, by label.
    std::vector<std::string> agentsHere() const;

private:
    bool isHere(const Agent& agent) const;
    std::string homePath(const std::string& name) const { return fs->homeDirectory() + "/" + name; }
};

}  // namespace kelvano
