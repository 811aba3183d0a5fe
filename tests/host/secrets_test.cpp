// What the report and a shown change keep to themselves.
#include "host/secrets.h"

#include <gtest/gtest.h>

namespace kelvano {
namespace {

// Each line holds a secret in a shape seen in real output; none of the canary may survive.
TEST(Secrets, NoKeyShapeSurvives) {
    const SecretsToMask secrets{.home = "/Users/alice", .userName = "alice"};
    const std::vector<std::string> leaks = {
        "Authorization: Bearer CANARYbearer0123456789",
        "authorization=Basic Q0FOQVJZOnBhc3N3b3Jk",
        "curl -H 'Authorization: token CANARYtok42' https://api.github.com",
        "GET https://api.example.com/v1/search?q=x&key=CANARY0123&page=2",
        "https://mcp.firecrawl.dev/fc-CANARY0123456789abcdef/v2/mcp",
        "url = \"https://mcp.firecrawl.dev/fc-CANARY0123456789abcdef/v2/mcp\"",
        "{\"apiKey\": \"CANARY-value\", \"name\": \"brave\"}",
        "{\"token\":\"CANARY2\"}",
        "aws AKIACANARY0123456789 configured",
        "glpat-CANARYabcdef0123456789",
        "hf_CANARYabcdefghij0123456789",
        "npm_CANARYabcdefghij0123456789abcdef",
        "ghp_CANARY0123456789abcdefABCDEF",
        "github_pat_11ABCDEFG0_CANARY0123456789_abcdefABCDEF",
        "sk-ant-api03-CANARY0123456789",
        "xoxb-CANARY-0123456789",
        "AIzaCANARY0123456789abcdefghij",
        "BSAcanary0123456789abcdef",
        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJDQU5BUlkifQ.CANARYsignature123",
        "Error: api key CANARY0123456789abcd was rejected",
        "Password: hunter2 CANARY",
        "BRAVE_API_KEY=CANARY0123456789",
        "export SECRET_TOKEN=\"CANARY with spaces\"",
        "the server sent q7Xk2LmP9vR4tY8wZ1nB5cD3fG6hJ0sCANARY as its session",
        "git clone https://alice:MyPassw0rdCANARY@github.com/alice/repo.git",
        "https://oauth2:CANARYpass@gitlab.com/group/repo.git",
        "curl -u alice:CANARYs3cr3t https://api.example.com",
        "< set-cookie: _gh_sess=CANARYcookie; path=/; secure",
        "http_headers = { \"X-Api-Key\" = \"CANARY123def456\" }",
        "{\"password\": \"ab\\\"CANARY12345\"}",
        "{\"apiKey\": \"ab\xff"
        "CANARYsecret\"}",
        "//registry.npmjs.org/:_auth=CANARYdXNlcjpwYXNz",
    };
    for (const auto& leak : leaks) {
        const std::string masked = maskedForSharing(leak, secrets);
        EXPECT_EQ(masked.find("CANARY"), std::string::npos) << leak << " → " << masked;
        EXPECT_EQ(masked.find("canary"), std::string::npos) << leak << " → " << masked;
        EXPECT_NE(masked.find("••••"), std::string::npos) << leak << " → " << masked;
    }
}

// What is not a secret stays as it was, word for word.
TEST(Secrets, WhatIsNotASecretIsLeftAlone) {
    struct Case {
        std::string text, userName, shown;
    };
    const std::vector<Case> cases = {
        {"brew tap homebrew/cask-versions", "alice", "brew tap homebrew/cask-versions"},
        {"Installed temurin@21 (21.0.5+11) in 12 seconds", "alice",
         "Installed temurin@21 (21.0.5+11) in 12 seconds"},
        {"kelvano check --root /tmp/mac", "root", "kelvano check --root /tmp/mac"},
        {"rooted at /srv/root/app, as root.", "root", "rooted at /srv/(user)/app, as (user)."},
        {"Writing /Users/Alice/.claude.json for alice", "alice",
         "Writing ~/.claude.json for (user)"},
        {"/USERS/ALICE/Documents and alice's notes", "alice", "~/Documents and (user)'s notes"},
        {"The GitHub token is valid", "alice", "The GitHub token is valid"},
        {"/Users/alex/x and /Users/alice", "alice", "/Users/alex/x and ~"},
        {"Error: SHA256 mismatch\nExpected: "
         "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
         "alice",
         "Error: SHA256 mismatch\nExpected: "
         "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(maskedForSharing(each.text, {.home = "/Users/alice", .userName = each.userName}),
                  each.shown);
}

// The secrets the app knows of are masked first and wherever they appear, whatever their shape.
TEST(Secrets, WhatTheAppKnowsIsMaskedWherever) {
    const auto known = secretsIn(
        "BRAVE_API_KEY=plainwords-but-secret\n"
        "EDITOR=vim\n"
        "NODE_ENV=development\n"
        "model = \"gpt-5-codex\"\n"
        "bearer_token_env_var = \"FIRECRAWL_API_KEY\"\n"
        "PATH=/usr/local/bin:/usr/bin\n"
        "[mcp_servers.firecrawl]\n"
        "url = \"https://mcp.firecrawl.dev/Zx81Qw7Lp2Rt5Yu9Io3Pa6Sd/v2/mcp\"\n"
        "other = \"https://example.com/search?api=1&sig=abcdefgh1234\"\n"
        "{\"headers\": {\"X-Api-Key\": \"letters-only-secret\"}}\n");
    for (const std::string secret : {"plainwords-but-secret", "Zx81Qw7Lp2Rt5Yu9Io3Pa6Sd",
                                     "abcdefgh1234", "letters-only-secret"})
        EXPECT_NE(std::find(known.begin(), known.end(), secret), known.end()) << secret;
    for (const std::string ordinary : {"vim", "/usr/local/bin:/usr/bin", "mcp.firecrawl.dev", "v2",
                                       "development", "gpt-5-codex", "FIRECRAWL_API_KEY"})
        EXPECT_EQ(std::find(known.begin(), known.end(), ordinary), known.end()) << ordinary;
    const std::string masked = maskedForSharing(
        "said plainwords-but-secret twice: plainwords-but-secret.", {.known = known});
    EXPECT_EQ(masked, "said •••• twice: ••••.");
}

}  // namespace
}  // namespace kelvano
