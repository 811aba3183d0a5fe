#include "host/run_as.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kelvano::runAs {
namespace {

std::optional<UserIdentity> actingUser;
std::atomic<const UserIdentity*> published{nullptr};

std::string rootedRefusal() {
    return "Homebrew refuses to run as root, and what this program makes in a home folder must "
           "belong to the person at the Mac. Name them with --user NAME (on a Mac the person at "
           "the Mac is the owner of /dev/console: `stat -f %Su /dev/console`).";
}

std::string ownerName(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid); entry && entry->pw_name)
        return entry->pw_name;
    return "user " + std::to_string(uid);
}

}  // namespace

Result<UserIdentity> lookUp(const std::string& name) {
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (name.empty() || !found)
        return Error{.message = "There is no user named \"" + name + "\" on this machine.",
                     .code = error};
    UserIdentity user{.name = found->pw_name,
                      .uid = found->pw_uid,
                      .gid = found->pw_gid,
                      .home = found->pw_dir ? found->pw_dir : "",
                      .shell = found->pw_shell ? found->pw_shell : ""};
    // getgrouplist says how many there are when the first guess is too small.
#ifdef __APPLE__
    using GroupID = int;
#else
    using GroupID = gid_t;
#endif
    std::vector<GroupID> groups(32);
    int count = static_cast<int>(groups.size());
    while (::getgrouplist(user.name.c_str(), static_cast<GroupID>(user.gid), groups.data(),
                          &count) < 0) {
        const int wanted = std::max(count, static_cast<int>(groups.size()) * 2);
        if (wanted > 65536)
            return Error{.message = "Couldn't read the groups of user \"" + name + "\"."};
        groups.resize(static_cast<size_t>(wanted));
        count = wanted;
    }
    for (int i = 0; i < count; ++i)
        user.groups.push_back(static_cast<gid_t>(groups[static_cast<size_t>(i)]));
#ifdef __APPLE__
    // setgroups takes at most NGROUPS_MAX (16) on macOS, and an admin account often has more;
    // the primary group leads the list.
    if (user.groups.size() > NGROUPS_MAX)
        user.groups.resize(NGROUPS_MAX);
#endif
    return user;
}

Result<std::optional<UserIdentity>> resolveUser(const std::optional<std::string>& name,
                                                const SystemRoot& root, uid_t effectiveUser) {
    if (effectiveUser != 0) {
        if (name)
            return Error{.message =
                             "--user is for running as root (from a device management "
                             "tool, say) on behalf of the person at the Mac; this program "
                             "runs as " +
                             ownerName(effectiveUser) + ". Leave --user out."};
        return std::optional<UserIdentity>();
    }
    if (!name) {
        if (root.isMachineRoot())
            return Error{.message = "This program runs as root. " + rootedRefusal()};
        // A simulated Mac whose home is someone else's would get root's files in it.
        struct stat home;
        if (::stat(root.home().c_str(), &home) == 0 && home.st_uid != 0)
            return Error{.message =
                             "This program runs as root, and the home folder of the Mac at " +
                             root.directory() + " (" + root.home() + ") belongs to " +
                             ownerName(home.st_uid) + ". " + rootedRefusal()};
        return std::optional<UserIdentity>();
    }
    auto user = lookUp(*name);
    if (!user)
        return Error{.message = user.error().message + " Name the person at the Mac with --user."};
    // On a simulated Mac the simulated home is theirs, and the simulated Mac's SHELL stays.
    if (!root.isMachineRoot()) {
        user->home = root.home();
        user->shell.clear();
    }
    return std::optional(std::move(user).value());
}

Result<void> actAs(const UserIdentity& user) {
    if (actingUser)
        return Error{.message = "The program already works for " + actingUser->name + "."};
    if (!user.isRoot()) {
        // Groups first and the user last: once the effective user is not root, nothing else
        // may change.
        if (::setgroups(static_cast<int>(user.groups.size()), user.groups.data()) != 0 ||
            ::setegid(user.gid) != 0 || ::seteuid(user.uid) != 0) {
            const Error error = Error::fromErrno(errno);
            return Error{.message = "Couldn't act as " + user.name + ": " + error.message,
                         .code = error.code};
        }
        // The program's own temporary files (a download, a script) go where the user may write.
        if (const char* temporary = std::getenv("TMPDIR"); temporary && *temporary) {
            struct stat folder;
            if (::stat(temporary, &folder) != 0 || folder.st_uid != user.uid)
                ::unsetenv("TMPDIR");
        }
    }
    actingUser = user;
    published.store(&*actingUser, std::memory_order_release);
    return {};
}

const UserIdentity* actingFor() {
    return published.load(std::memory_order_acquire);
}

std::string userName() {
    const UserIdentity* user = actingFor();
    return user ? user->name : SystemRoot::userName();
}

}  // namespace kelvano::runAs
