#include "setup/shell_configurator.h"

#include <re2/re2.h>

#include <algorithm>

#include "host/text.h"
#include "setup/claude_probes.h"

namespace kelvano {
namespace {

const std::vector<std::string> kInteractiveLines = {
    "if type brew >/dev/null 2>&1; then",
    "  FPATH=\"$(brew --prefix)/share/zsh/site-functions:$FPATH\"",
    "fi",
    "autoload -Uz compinit && compinit",
    "[ -f \"$HOME/.env\" ] && set -a && source \"$HOME/.env\" && set +a",
};

}  // namespace

const char* const kEnvTemplate =
    "# ~/.env — API keys for MCP servers and CLIs (sourced by ~/.zshrc). Fill in real values.\n"
    "# Uncomment a line and paste your own value.\n"
    "# export ANTHROPIC_API_KEY=...\n"
    "# export OPENAI_API_KEY=...\n"
    "# Example vendor-specific MCP key (rename per server):\n"
    "# export BRAVE_API_KEY=...\n";

std::string ShellConfigurator::path(const std::string& name) const {
    if (name == ".zprofile")
        return startupFiles.get(fs->homeDirectory()).zprofile;
    if (name == ".zshrc")
        return startupFiles.get(fs->homeDirectory()).zshrc;
    return homePath(name);
}

std::string ShellConfigurator::shown(const std::string& name) const {
    return text::homeShown(path(name), fs->homeDirectory());
}

FileAppendWriter ShellConfigurator::writer(const std::string& name) const {
    return FileAppendWriter{path(name), fs, marker, now};
}

bool ShellConfigurator::isConfigured() const {
    return isShellConfigured(*fs, startupFiles.get(fs->homeDirectory()), fs->homeDirectory());
}

EditReport ShellConfigurator::configure() const {
    EditReport report;
    struct StartupFile {
        const char* name;
        const char* header;  // after "# " and the file's name
        const char* title;
        std::vector<std::string> lines;
        const char* needle;
    };
    const StartupFile files[] = {
        {".zprofile",
         " — PATH + environment, loaded once per login shell",
         "shell environment",
         {"typeset -U path PATH"},
         "typeset -U path PATH"},
        {".zshrc", " — aliases, completions, prompt (interactive shells)", "interactive shell",
         kInteractiveLines, "source \"$HOME/.env\""},
    };
    for (const auto& file : files) {
        const FileAppendWriter append = writer(file.name);
        const std::string shown = this->shown(file.name);
        // A missing or blank file starts with a comment that says what it is for.
        const auto current = fs->readText(append.target);
        const bool missing = !current && current.error().code == ENOENT;
        if (missing || (current && text::trimWhitespace(*current).empty()))
            (void)fs->writeTextAtomically(append.target, "# " + shown + file.header + "\n");

        auto done = append.append(file.lines, file.title, file.needle);
        if (!done) {
            report.messages.push_back(done.error().said("Couldn't update " + shown));
            report.success = false;
        } else if (done->alreadySet) {
            report.messages.push_back(shown + " is already configured — nothing to do.");
        } else {
            report.messages.push_back("Configured " + shown + " (backup at " +
                                      done->shownBackupPath + ").");
        }
    }

    const std::string env = homePath(".env");
    if (fs->attributesOfItem(env)) {
        report.messages.push_back(
            "~/.env already exists — leaving it untouched (add keys there yourself).");
    } else {
        // Created with 600 from the start: the file is meant for keys.
        auto created = fs->writeTextAtomically(env, kEnvTemplate, 0600);
        if (created)
            created = fs->setPermissions(env, 0600);
        if (created) {
            report.messages.push_back(
                "Created ~/.env (permissions 600) with commented placeholders — add your API keys "
                "there.");
        } else {
            report.messages.push_back("Couldn't create ~/.env: " + created.error().message);
            report.success = false;
        }
    }
    if (report.success)
        report.messages.push_back(
            "Shell configuration complete. Open a new terminal for the changes to take effect.");
    return report;
}

std::string ShellConfigurator::followUp(const std::string& name, const std::string& line,
                                        const std::string& title, const std::string& needle,
                                        const std::string& what) const {
    const auto done = writer(name).append(line, title, needle);
    if (!done)
        return done.error().said("Couldn't configure " + what);
    if (done->alreadySet)
        return what + " is already set — nothing to do.";
    return "Configured " + what + ".";
}

std::vector<std::string> ShellConfigurator::configureUvPath() const {
    return {followUp(".zprofile", "export PATH=\"$HOME/.local/bin:$PATH\"", "uv PATH",
                     "HOME/.local/bin", "uv on PATH (" + shown(".zprofile") + ")")};
}

std::vector<std::string> ShellConfigurator::configureMise() const {
    return {followUp(".zprofile",
                     "command -v mise >/dev/null 2>&1 && eval \"$(mise activate zsh --shims)\"",
                     "mise (login shims)", "mise activate zsh --shims",
                     "mise shims (" + shown(".zprofile") + ")"),
            followUp(".zshrc", "command -v mise >/dev/null 2>&1 && eval \"$(mise activate zsh)\"",
                     "mise (interactive)", "mise activate zsh)",
                     "mise activate (" + shown(".zshrc") + ")")};
}

std::vector<std::string> ShellConfigurator::configureCargoPath() const {
    return {followUp(".zprofile", "export PATH=\"$HOME/.cargo/bin:$PATH\"", "rustup PATH",
                     "HOME/.cargo/bin", "Rust (cargo) on PATH (" + shown(".zprofile") + ")")};
}

Result<std::string> ShellConfigurator::pathRepairLine(const std::string& directory) {
    // A folder name is written into a line the login shell runs at every start: a line break
    // would end the line early, and a control character has no business in a path.
    // That includes the C1 controls (NEL among them) and the Unicode line and paragraph
    // separators, which editors and our own reading of the file take as line breaks.
    const bool control = std::any_of(directory.begin(), directory.end(),
                                     [](unsigned char c) { return c < 0x20 || c == 0x7f; }) ||
                         RE2::PartialMatch(directory, R"([\x{80}-\x{9f}\x{2028}\x{2029}])");
    if (control)
        return Error{.message = "the folder's name holds a line break or a control character"};
    // PATH is a list of folders split at colons: no entry can name this folder.
    if (directory.find(':') != std::string::npos)
        return Error{.message = "the folder's name holds a colon, which PATH reads as a separator"};
    // Ordinary folders keep the familiar shape; one with a character the shell would read
    // (a quote, `$`, a backtick, a backslash) is single-quoted, so nothing in it ever runs.
    const bool plain = directory.find_first_of("\"$`\\") == std::string::npos;
    return plain ? "export PATH=\"" + directory + ":$PATH\""
                 : "export PATH=" + text::shellQuoted(directory) + "\":$PATH\"";
}

LineEdit ShellConfigurator::repairPath(const std::string& directory) const {
    const auto line = pathRepairLine(directory);
    if (!line)
        return {"Couldn't update " + shown(".zprofile") + ": " + line.error().message +
                    ", so it was left unchanged.",
                false};
    const std::string home = fs->homeDirectory();
    const auto done =
        writer(".zprofile").append({*line}, "Claude Code PATH", [&](std::string_view original) {
            return textPutsFolderOnPath(original, directory, home);
        });
    if (!done)
        return {done.error().said("Couldn't update " + shown(".zprofile")), false};
    if (done->alreadySet)
        return {"`" + directory + "` is already on your PATH in " + shown(".zprofile") +
                    " — nothing to do.",
                true};
    return {"Added `" + directory + "` to your PATH in " + shown(".zprofile") + " (backup at " +
                done->shownBackupPath + ").",
            true};
}

LineEdit ShellConfigurator::enableClaudeAutoUpdate() const {
    const auto done =
        writer(".zprofile")
            .append("export CLAUDE_CODE_PACKAGE_MANAGER_AUTO_UPDATE=1", "Claude Code auto-update",
                    "CLAUDE_CODE_PACKAGE_MANAGER_AUTO_UPDATE");
    if (!done)
        return {done.error().said("Couldn't enable Claude Code auto-update"), false};
    if (done->alreadySet)
        return {"Claude Code auto-update is already enabled in " + shown(".zprofile") + ".", true};
    return {"Enabled Claude Code auto-update in " + shown(".zprofile") + " (backup at " +
                done->shownBackupPath + ").",
            true};
}

LineEdit ShellConfigurator::setJavaHome() const {
    const ZprofileWriter zprofile{writer(".zprofile")};
    auto preview = zprofile.previewJavaHome(false);
    if (preview && !preview->alreadySet) {
        if (auto applied = zprofile.writer.apply(*preview); !applied)
            return {applied.error().said("Couldn't set JAVA_HOME"), false};
    }
    if (!preview)
        return {"Couldn't set JAVA_HOME: " + preview.error().description(), false};
    if (preview->alreadySet)
        return {"JAVA_HOME is already set in " + shown(".zprofile") + ".", true};
    return {"Set JAVA_HOME in " + shown(".zprofile") +
                " (macOS finds `java` on its own; backup at " + preview->shownBackupPath + ").",
            true};
}

}  // namespace kelvano
