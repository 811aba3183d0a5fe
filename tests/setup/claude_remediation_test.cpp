/*
 * Checks ClaudeRemediation's static description without running anything: the id, title, caption
 * and telemetry method of each kind, how payloads such as paths, keys and project folders affect
 * ids and equality, the fixed skill and MCP server catalogues, and the order in which forLanguages
 * turns a language selection into steps. Every check reads values built by the factory functions.
 */
#include "setup/claude_remediation.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvano {
namespace {

using Kind = ClaudeRemediation::Kind;

TEST(ClaudeRemediation, EveryPlainCaseHasItsIdTitleAndMethod) {
    struct Row {
        Kind kind;
        const char* id;
        const char* title;
        const char* method;
    };
    // Ids name the install route, such as brew:<package> or mise:<tool>, while the method groups
    // kinds by how they are carried out; every brew package shares the method brew.
    const Row rows[] = {
        {Kind::installHomebrew, "homebrew", "Install Homebrew (recommended)", "homebrew"},
        {Kind::installClaudeCLI, "brew:claude-code@latest", "Install Claude Code CLI (recommended)",
         "brew"},
        {Kind::installWarp, "brew:warp", "Install Warp (recommended)", "brew"},
        {Kind::installClaudeDesktop, "brew:claude", "Install Claude Desktop (recommended)", "brew"},
        {Kind::installZed, "brew:zed", "Install Zed", "brew"},
        {Kind::installVSCode, "brew:visual-studio-code", "Install VS Code", "brew"},
        {Kind::installCodexCLI, "brew:codex", "Install Codex CLI", "brew"},
        {Kind::installCodexDesktop, "brew:codex-app", "Install Codex desktop app", "brew"},
        {Kind::configureShell, "shell-config", "Set up my shell", "shell_config"},
        {Kind::installUv, "uv", "Install Python (uv)", "uv"},
        {Kind::installMise, "brew:mise", "Install mise (version manager)", "brew"},
        {Kind::installNodeViaMise, "mise:node@lts", "Install Node (via mise)", "mise"},
        {Kind::installRubyViaMise, "mise:ruby@latest", "Install Ruby (via mise)", "mise"},
        {Kind::installRustViaMise, "mise:rust", "Install Rust (via mise)", "mise"},
        {Kind::installRustup, "rustup", "Install Rust (rustup)", "rustup"},
        {Kind::installTemurin, "brew:temurin", "Install Java (Temurin)", "brew"},
        {Kind::documentEnvironment, "env-doc", "Document the setup for your AI agent", "env_doc"},
        {Kind::installGh, "brew:gh", "Install the GitHub CLI", "brew"},
        {Kind::githubAuth, "git:gh-auth", "Sign in to GitHub", "gh_auth"},
    };
    // Matching sizes tie this table to payloadFreeKinds, so a new plain kind fails here until it
    // gets a row.
    ASSERT_EQ(ClaudeRemediation::payloadFreeKinds().size(), std::size(rows));
    std::set<std::string> ids;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const auto remediation = ClaudeRemediation::simple(row.kind);
        EXPECT_EQ(remediation.id(), row.id);
        EXPECT_EQ(remediation.title(), row.title);
        EXPECT_EQ(remediation.telemetryMethod(), row.method);
        ids.insert(remediation.id());
    }
    // The id set has as many members as there are rows, so no two plain kinds share an id.
    EXPECT_EQ(ids.size(), std::size(rows));
    EXPECT_EQ(ClaudeRemediation::simple(Kind::documentEnvironment).caption(), "");
    // Captions name the exact command the step will run.
    EXPECT_EQ(ClaudeRemediation::simple(Kind::installClaudeCLI).caption(),
              "We'll run `brew install --cask claude-code@latest` so Claude Code stays updatable "
              "under Homebrew, then verify `claude --version` runs.");
    EXPECT_EQ(ClaudeRemediation::simple(Kind::installGh).caption(),
              "We'll run `brew install gh` to install the GitHub CLI.");
}

TEST(ClaudeRemediation, CasesWithPayloads) {
    const auto brewPath = ClaudeRemediation::repairPath("/opt/homebrew/bin");
    const auto intelPath = ClaudeRemediation::repairPath("/usr/local/bin");
    EXPECT_EQ(brewPath.id(), "path-repair:/opt/homebrew/bin");
    EXPECT_EQ(intelPath.id(), "path-repair:/usr/local/bin");
    EXPECT_NE(brewPath, intelPath);
    EXPECT_EQ(brewPath.title(), "Fix your PATH so `claude` is found");
    EXPECT_EQ(brewPath.caption(),
              "We'll add `/opt/homebrew/bin` to your PATH in `~/.zprofile` (after backing it up to "
              "`~/.zprofile.bak`) so your shell can find `claude`.");
    EXPECT_EQ(brewPath.telemetryMethod(), "zprofile_write");

    const auto simple = ClaudeRemediation::createProject(ProjectTemplate::simple);
    const auto elsewhere =
        ClaudeRemediation::createProject(ProjectTemplate::simple, "/Users/ada/Work");
    EXPECT_EQ(simple.id(), "example:simple");
    EXPECT_EQ(elsewhere.id(), "example:simple");
    // The two projects share an id yet compare unequal, so equality also covers the target folder,
    // not just the id.
    EXPECT_NE(simple, elsewhere);
    EXPECT_EQ(elsewhere.caption(), simple.caption());  // names the default place either way
    EXPECT_EQ(ClaudeRemediation::createProject(ProjectTemplate::coding).title(),
              "Create the coding project");

    // Index 1 of the skill catalogue is downloads-cleanup.
    const auto& skill = ClaudeSkill::catalog().at(1);
    const auto addSkill = ClaudeRemediation::installSkill(skill);
    EXPECT_EQ(addSkill.id(), "skill:downloads-cleanup");
    EXPECT_EQ(addSkill.title(), "Add Downloads cleanup");
    EXPECT_EQ(
        addSkill.caption(),
        "We'll add the Downloads cleanup skill to your AI agents — Moves files · Preview first.");

    const auto& firecrawl = MCPServer::catalog().at(0);
    const auto keyless = ClaudeRemediation::addMCPServer(firecrawl);
    const auto withKey = ClaudeRemediation::addMCPServer(firecrawl, "fc-secret");
    EXPECT_EQ(keyless.id(), "mcp:firecrawl");
    EXPECT_EQ(withKey.id(), "mcp:firecrawl");
    // A key changes equality but not the id, and the loop below checks that the key never enters
    // the id, title or caption.
    EXPECT_NE(keyless, withKey);
    EXPECT_EQ(withKey.caption(), "We'll add the Firecrawl MCP server to your AI agents.");
    for (const auto& text : {withKey.id(), withKey.title(), withKey.caption()})
        EXPECT_EQ(text.find("fc-secret"), std::string::npos);
    // Notion's caption adds the sign-in step that Firecrawl's lacks.
    EXPECT_EQ(ClaudeRemediation::addMCPServer(MCPServer::catalog().at(1)).caption(),
              "We'll add the Notion MCP server to your AI agents, then you sign in inside Claude "
              "or Codex to finish.");

    const auto git = ClaudeRemediation::configureGit("Ada", "ada@example.com");
    EXPECT_EQ(git.id(), "git:config");
    EXPECT_EQ(git.telemetryMethod(), "git_config");
}

TEST(ClaudeRemediation, Catalogues) {
    std::vector<std::string> skills, servers;
    for (const auto& skill : ClaudeSkill::catalog())
        skills.push_back(skill.slug);
    for (const auto& server : MCPServer::catalog()) {
        servers.push_back(server.slug);
        EXPECT_EQ(server.url.rfind("https://", 0), 0u);
        EXPECT_FALSE(server.disclosure.has_value());
    }
    EXPECT_EQ(skills,
              (std::vector<std::string>{"avoid-ai-writing", "downloads-cleanup", "skill-creator"}));
    EXPECT_EQ(servers, (std::vector<std::string>{"firecrawl", "notion", "slack"}));
    // Only these flags are pinned: the first skill is preselected, and the third is for developers
    // only and fetched at a fixed commit.
    EXPECT_TRUE(ClaudeSkill::catalog()[0].preselected);
    EXPECT_TRUE(ClaudeSkill::catalog()[2].developerOnly);
    EXPECT_EQ(std::get<ClaudeSkill::Fetch>(ClaudeSkill::catalog()[2].source).pin,
              "57546260929473d4e0d1c1bb75297be2fdfa1949");
    // Firecrawl connects without a key but can take one, which goes where the {key} marker sits in
    // its template.
    const auto& key = std::get<MCPServer::KeylessOptionalKey>(MCPServer::catalog()[0].connection);
    EXPECT_EQ(key.keyURLTemplate, "https://mcp.firecrawl.dev/{key}/v2/mcp");
}

TEST(ClaudeRemediation, LanguageSelectionsInstallInAFixedOrder) {
    using K = ClaudeRemediation::Kind;
    using L = KelvanoLanguage;
    // Rust alone installs rustup, but alongside Python it is installed through mise; mise appears
    // once, before any tool it installs; uv comes first when selected; and the empty selection
    // yields no steps.
    const struct {
        std::set<L> selection;
        std::vector<K> kinds;
    } cases[] = {
        {{}, {}},
        {{L::rust}, {K::installRustup}},
        {{L::rust, L::python}, {K::installUv, K::installMise, K::installRustViaMise}},
        {{L::python, L::java}, {K::installUv, K::installMise, K::installTemurin}},
        {{L::node, L::ruby}, {K::installMise, K::installNodeViaMise, K::installRubyViaMise}},
        {{L::ruby}, {K::installMise, K::installRubyViaMise}},
        {{L::java}, {K::installTemurin}},
    };
    for (const auto& c : cases) {
        std::vector<K> kinds;
        for (const auto& remediation : ClaudeRemediation::forLanguages(c.selection))
            kinds.push_back(remediation.kind());
        EXPECT_EQ(kinds, c.kinds);
    }
}

}  // namespace
}  // namespace kelvano
