#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "host/result.h"
#include "host/system_root.h"

namespace kelvano {

// The person a program started as root works for (`--user NAME`): management tools run scripts
// as root, Homebrew refuses to run as root, and what is made in a home folder must belong to its
// owner.
struct UserIdentity {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // every group of theirs, the primary one included
    // Their home folder: the user database's on the machine's own Mac, the simulated Mac's home on
    // a simulated one.
    std::string home;
    // Their login shell, for SHELL; empty keeps what the environment says (a simulated Mac).
    std::string shell;

    bool isRoot() const { return uid == 0; }
};

namespace runAs {

// The user database's entry for `name`; a message for people when there is none.
Result<UserIdentity> lookUp(const std::string& name);

// What `--user` (`name`, absent when not given) asks of a program about to work on the Mac at
// `root`, the program's effective user being `effectiveUser`: nothing (the program works as
// itself), the identity to act as, or a refusal, whose message says why (the command exits 2):
// --user from a program that is not root; root on the machine's own Mac without --user; root on a
// simulated Mac whose home folder is not root's without --user; a user that does not exist.
// `--user root` as root acts for root: nothing changes ids, but the administrator steps run
// directly, as for anyone else.
Result<std::optional<UserIdentity>> resolveUser(const std::optional<std::string>& name,
                                                const SystemRoot& root,
                                                uid_t effectiveUser = ::geteuid());

// From now on the process works for `user`. Its effective ids become theirs (groups, group, then
// user; process-wide), so every file it makes is theirs and it never follows their links as root;
// its real and saved user stay root, so an administrator step can still run as root. Every
// program it starts runs wholly as the user (real, effective and saved ids, with HOME, USER,
// LOGNAME and SHELL theirs), except administrator launches (`ProcessLaunch::asAdministrator`),
// which run wholly as root. A TMPDIR that is not the user's is dropped. Call it once, from a
// process that is root, before other threads start work. For root itself no id changes.
Result<void> actAs(const UserIdentity& user);

// The user the process works for since `actAs`; null before, and in a process that never calls
// it.
const UserIdentity* actingFor();

// The login name of the person the program works for: the acting user's, else the program's own.
std::string userName();

}  // namespace runAs
}  // namespace kelvano
