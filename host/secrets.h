#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"

namespace kelvano {

// What a text must not give away when it is shared (the report) or shown (a change's
// difference).
struct SecretsToMask {
    std::string home;      // written as "~", in whatever letter case it appears
    std::string userName;  // masked where it is a path component or a name standing alone
    // Secrets the app knows of (keys entered for MCP servers, the values in ~/.env, the keys in
    // the MCP servers' addresses): masked wherever they appear, before anything else.
    std::vector<std::string> known;
};

// `text` with every secret masked: first the ones the app knows of, then keys and tokens as
// providers issue them, values given to a name that says they are secret (`token=…`,
// `"apiKey": "…"`, `Authorization: Bearer …`, `?key=…`), long random-looking tokens and GitHub's
// one-time codes; the home folder becomes "~" and the login name "(user)". What is masked
// becomes "••••".
std::string maskedForSharing(std::string text, const SecretsToMask& secrets);

// The secrets a file's text holds, as far as its shape tells: the values of `NAME=value` lines,
// the query values and key-like path parts of addresses, and the values of keys that name a
// secret.
std::vector<std::string> secretsIn(std::string_view text);

// The secrets in the files the app writes keys to: ~/.env, ~/.codex/config.toml and
// ~/.claude.json.
std::vector<std::string> knownSecrets(const FileSystemOperating& fs);

}  // namespace kelvano
