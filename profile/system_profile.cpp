#include "profile/system_profile.h"

#include "host/text.h"

namespace kelvano {

std::string Shell::description() const {
    switch (kind) {
        case Kind::zsh:
            return "zsh";
        case Kind::bash:
            return "bash";
        case Kind::fish:
            return "fish";
        case Kind::other:
            break;
    }
    return "other:" + name;
}

std::vector<std::pair<const char*, bool>> AITooling::fields() const {
    return {{"claudeCodeDesktop", claudeCodeDesktop},
            {"cursor", cursor},
            {"codexDesktop", codexDesktop},
            {"vsCode", vsCode},
            {"windsurf", windsurf},
            {"kiro", kiro},
            {"antigravity", antigravity},
            {"zed", zed},
            {"replit", replit},
            {"warpApp", warpApp},
            {"intellij", intellij},
            {"claudeCodeCLI", claudeCodeCLI},
            {"codexCLI", codexCLI},
            {"aider", aider}};
}

std::vector<std::string> AITooling::identifiers() const {
    const std::pair<bool, const char*> ordered[] = {{claudeCodeDesktop, "claude-desktop"},
                                                    {claudeCodeCLI, "claude-code-cli"},
                                                    {cursor, "cursor"},
                                                    {codexDesktop, "codex-desktop"},
                                                    {codexCLI, "codex-cli"},
                                                    {aider, "aider"},
                                                    {vsCode, "vs-code"},
                                                    {windsurf, "windsurf"},
                                                    {kiro, "kiro"},
                                                    {antigravity, "antigravity"},
                                                    {zed, "zed"},
                                                    {replit, "replit"},
                                                    {warpApp, "warp"},
                                                    {intellij, "intellij"}};
    std::vector<std::string> found;
    for (const auto& [present, identifier] : ordered) {
        if (present)
            found.emplace_back(identifier);
    }
    return found;
}

std::vector<std::pair<const char*, bool>> Terminals::fields() const {
    return {{"iterm", iterm},         {"ghostty", ghostty}, {"warp", warp},      {"hyper", hyper},
            {"alacritty", alacritty}, {"kitty", kitty},     {"wezterm", wezterm}};
}

std::vector<std::string> Terminals::identifiers() const {
    const std::pair<bool, const char*> ordered[] = {
        {iterm, "iterm2"},        {ghostty, "ghostty"}, {warp, "warp"},      {hyper, "hyper"},
        {alacritty, "alacritty"}, {kitty, "kitty"},     {wezterm, "wezterm"}};
    std::vector<std::string> found;
    for (const auto& [present, identifier] : ordered) {
        if (present)
            found.emplace_back(identifier);
    }
    return found;
}

bool hasDeveloperTooling(const SystemProfile& profile) {
    if (profile.homebrewPrefix || profile.sdkmanRoot || profile.miseExecutable || profile.jenvRoot)
        return true;
    for (const auto& [name, present] : profile.aiTooling.fields()) {
        if (present)
            return true;
    }
    for (const auto& [name, present] : profile.terminals.fields()) {
        if (present)
            return true;
    }
    return profile.xcodeCommandLineToolsPath.has_value();
}

const char* architectureName(Architecture architecture) {
    switch (architecture) {
        case Architecture::appleSilicon:
            return "appleSilicon";
        case Architecture::intel:
            return "intel";
        case Architecture::unknown:
            break;
    }
    return "unknown";
}

Shell shellFromEnvironment(std::string_view value) {
    const auto slash = value.find_last_of('/');
    const std::string name(slash == std::string_view::npos ? value : value.substr(slash + 1));
    if (name == "zsh")
        return Shell::zsh();
    if (name == "bash")
        return Shell::bash();
    if (name == "fish")
        return Shell::fish();
    return Shell::other(name.empty() ? "unknown" : name);
}

}  // namespace kelvano
