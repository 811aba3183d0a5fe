#include "setup/skill_folder_installer.h"

#include "host/text.h"
#include "setup/claude_probes.h"
#include "setup/template_tree_copier.h"

namespace kelvano {

EditReport SkillFolderInstaller::install(const std::string& folder, const std::string& name) const {
    if (!fs->isDirectory(folder))
        return {{"Couldn't find the skill files for " + name + "."}, false};
    std::vector<const Agent*> present;
    for (const auto& agent : kAgents) {
        if (isHere(agent))
            present.push_back(&agent);
    }
    if (present.empty())
        return {{"No AI agent is set up yet — nothing to install " + name + " into."}, false};

    EditReport report;
    std::vector<std::string> installed;
    std::vector<std::string> alreadyThere;
    for (const Agent* agent : present) {
        const std::string destination = homePath(std::string(agent->configDir) + "/skills/" + name);
        if (fs->attributesOfItem(destination)) {
            alreadyThere.push_back(agent->label);
            continue;
        }
        if (auto copied = copyTree(*fs, folder, destination); !copied) {
            (void)fs->removeItem(destination);  // it did not exist: leave no half-copied skill
            report.messages.push_back("Couldn't install " + name + ": " + copied.error().message);
            report.success = false;
            continue;
        }
        installed.push_back(agent->label);
    }
    if (!installed.empty())
        report.messages.push_back("Installed " + name + " for " + text::join(installed, ", ") +
                                  ".");
    if (!alreadyThere.empty())
        report.messages.push_back(text::join(alreadyThere, ", ") + " already had " + name +
                                  " — left as is.");
    return report;
}

bool SkillFolderInstaller::isInstalled(const std::string& slug) const {
    bool anyPresent = false;
    for (const auto& agent : kAgents) {
        if (!isHere(agent))
            continue;
        anyPresent = true;
        if (!fs->exists(homePath(std::string(agent.configDir) + "/skills/" + slug)))
            return false;
    }
    return anyPresent;
}

SkillFolderInstaller SkillFolderInstaller::on(std::shared_ptr<FileSystemOperating> fs,
                                              const SystemRoot& root) {
    // Claude Code or Codex installed and never run has no folder yet: it is made for it. The
    // desktop apps alone don't count: their chats don't read these folders.
    SkillFolderInstaller installer{fs, {}};
    if (brewToolInstalled(*fs, root, "claude") || fs->exists(root.homePath(".local/bin/claude")))
        installer.programs.insert("claude");
    if (brewToolInstalled(*fs, root, "codex"))
        installer.programs.insert("codex");
    return installer;
}

std::vector<std::string> SkillFolderInstaller::agentsHere() const {
    std::vector<std::string> here;
    for (const auto& agent : kAgents) {
        if (isHere(agent))
            here.emplace_back(agent.label);
    }
    return here;
}

bool SkillFolderInstaller::isHere(const Agent& agent) const {
    return fs->exists(homePath(agent.configDir)) ||
           (agent.program && programs.contains(agent.program));
}

}  // namespace kelvano
