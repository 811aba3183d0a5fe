#pragma once

#include <memory>
#include <string>

#include "host/file_system.h"
#include "host/system_root.h"
#include "mac/startup_files.h"
#include "setup/shell_configurator.h"

namespace kelvano {

// What the Mac's toolchain looks like to the agent note.
struct DetectedEnvironment {
    bool brew = false;
    bool uv = false;
    bool mise = false;
    bool rust = false;
    bool java = false;
    bool claudeAgent = false;
    bool codexAgent = false;
};

// Appends a short managed note to the installed agents' instruction files (~/.claude/CLAUDE.md,
// ~/.codex/AGENTS.md) saying which tool owns which language and where PATH and keys live, so an
// agent does not install a conflicting version manager or hard-code a key.
struct AgentEnvDoc {
    std::shared_ptr<FileSystemOperating> fs;
    SystemRoot root;
    StartupFilesSource startupFiles;

    DetectedEnvironment detect() const;
    static std::string note(const DetectedEnvironment& environment);
    EditReport write() const;
    bool isNeeded() const;
};

}  // namespace kelvano
