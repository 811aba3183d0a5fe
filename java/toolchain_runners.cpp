#include "java/toolchain_runners.h"

#include "host/text.h"

namespace kelvano {

// MARK: Version managers

std::string JEnvRunner::registerScript(const std::string& jdkPath, int majorVersion) {
    return "set -e\njenv enable-plugin export || true\njenv add " + text::shellQuoted(jdkPath) +
           " || true\njenv rehash\njenv global " + std::to_string(majorVersion);
}

Stream<StreamEvent> JEnvRunner::registerJDK(const std::string& jdkPath, int majorVersion) const {
    return shell.stream(registerScript(jdkPath, majorVersion));
}

std::vector<std::string> JEnvRunner::missingZshrcLines(const std::string& zshrc) const {
    const std::string home = fs->homeDirectory();
    // On PATH only as a real entry of a PATH assignment: a comment or ".jenv/bin2" is not one.
    const bool onPath =
        textPutsFolderOnPath(fs->readText(zshrc).valueOr(std::string()), home + "/.jenv/bin", home);
    const bool initialised = containsUncommentedLine(*fs, zshrc, "jenv init");
    std::vector<std::string> lines;
    if (!onPath)
        lines.push_back("export PATH=\"$HOME/.jenv/bin:$PATH\"");
    if (!initialised)
        lines.push_back("eval \"$(jenv init -)\"");
    return lines;
}

std::string MiseRunner::program() const {
    const std::string home = fs ? fs->homeDirectory() : std::string();
    if (!home.empty() && miseExecutable.starts_with(home + "/")) {
        const std::string rest = miseExecutable.substr(home.size() + 1);
        if (!rest.empty() &&
            rest.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/-") ==
                std::string::npos)
            return "~/" + rest;
    }
    return text::shellWord(miseExecutable);
}

std::string MiseRunner::installCommand(const std::string& version) const {
    const std::string tool = text::shellWord("java@" + version);
    return program() + " install " + tool + " && " + program() + " use -g " + tool;
}

std::string MiseRunner::useGlobalCommand(const std::string& version) const {
    return program() + " use -g " + text::shellWord("java@" + version);
}

Stream<StreamEvent> MiseRunner::install(const std::string& version) const {
    return shell.stream(installCommand(version));
}

Stream<StreamEvent> MiseRunner::useGlobal(const std::string& version) const {
    return shell.stream(useGlobalCommand(version));
}

std::vector<std::string> MiseRunner::missingZshrcLines(const std::string& zshrc) const {
    // However mise is called there: by name, or by its path (quoted or not).
    for (const char* form : {"mise activate zsh", "mise' activate zsh", "mise\" activate zsh"}) {
        if (containsUncommentedLine(*fs, zshrc, form))
            return {};
    }
    return {"eval \"$(" + program() + " activate zsh)\""};
}

std::string SDKMANRunner::command(const std::string& arguments) const {
    return "source " + text::shellQuoted(sdkmanRoot + "/bin/sdkman-init.sh") + " && sdk " +
           arguments;
}

std::string SDKMANRunner::installArguments(const std::string& candidate) {
    return "install java " + text::shellWord(candidate) + " y";
}

std::string SDKMANRunner::defaultArguments(const std::string& candidate) {
    return "default java " + text::shellWord(candidate);
}

Stream<StreamEvent> SDKMANRunner::run(const std::string& arguments) const {
    return shell.stream(command(arguments));
}

}  // namespace kelvano
