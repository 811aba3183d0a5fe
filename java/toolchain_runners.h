#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/shell_runner.h"
#include "mac/file_append_writer.h"

namespace kelvano {

// Values placed into login-shell commands: single-quoted (`'` as `'\''`), so nothing in them runs.
struct JEnvRunner {
    std::string jenvRoot;
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;

    static std::string registerScript(const std::string& jdkPath, int majorVersion);
    Stream<StreamEvent> registerJDK(const std::string& jdkPath, int majorVersion) const;
    std::vector<std::string> missingZshrcLines(const std::string& zshrc) const;
};

struct MiseRunner {
    // Where mise is (its own installer puts it in ~/.local/bin, often not on the login shell's
    // PATH), or "mise" when it was found nowhere the app knows.
    std::string miseExecutable;
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;

    // mise as a word of a command: its path, with the home folder as "~" when the rest needs no
    // quoting ("~/.local/bin/mise").
    std::string program() const;
    std::string installCommand(const std::string& version) const;
    std::string useGlobalCommand(const std::string& version) const;
    Stream<StreamEvent> install(const std::string& version) const;
    Stream<StreamEvent> useGlobal(const std::string& version) const;
    std::vector<std::string> missingZshrcLines(const std::string& zshrc) const;
};

struct SDKMANRunner {
    std::string sdkmanRoot;
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;

    // `arguments` are already quoted by the caller's builders below.
    std::string command(const std::string& arguments) const;
    static std::string installArguments(const std::string& candidate);
    static std::string defaultArguments(const std::string& candidate);
    Stream<StreamEvent> run(const std::string& arguments) const;
};

}  // namespace kelvano
