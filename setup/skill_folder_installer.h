#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "setup/shell_configurator.h"

namespace kelvano {

// Puts a skill folder into the skills folder of every AI agent on the Mac.
struct SkillFolderInstaller {
    struct Agent {
        const char* label;
        const char* configDir;  // a folder in the home folder; its presence means the agent is here
    };
    static constexpr Agent kAgents[] = {
        {"Claude", ".claude"}, {"Codex", ".codex"}, {"Zed", ".agents"}};

    std::shared_ptr<FileSystemOperating> fs;

    EditReport install(const std::string& folder, const std::string& name) const;
    // At least one agent is here and every one already has the skill.
    bool isInstalled(const std::string& slug) const;

private:
    std::string homePath(const std::string& name) const { return fs->homeDirectory() + "/" + name; }
};

}  // namespace kelvano
