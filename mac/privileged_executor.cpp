#include "mac/privileged_executor.h"

#include "host/run_as.h"
#include "host/text.h"

namespace kelvano {

Environment overlaid(Environment base, const Environment& additions) {
    for (const auto& [name, value] : additions)
        base[name] = value;
    return base;
}

std::string PrivilegedExecutor::askpassScript(const std::string& prompt, const std::string& title) {
    // The prompt and the title reach the dialog as arguments of the script (`on run argv`),
    // single-quoted for bash: nothing in them is read as AppleScript or as shell.
    std::string script = "#!/bin/bash\nexec /usr/bin/osascript";
    for (const char* line : dialogScript)
        script += " -e " + text::shellQuoted(line);
    return script + " " + text::shellQuoted(prompt) + " " + text::shellQuoted(title) + "\n";
}

std::string PrivilegedExecutor::unattendedAskpassScript(const std::string& user) {
    return "#!/bin/bash\necho " +
           text::shellQuoted("No administrator password can be asked for: this runs as " + user +
                             " for a management tool, with no one at the Mac to answer.") +
           " >&2\nexit 1\n";
}

Result<PrivilegedExecutor::Prepared> PrivilegedExecutor::prepare(const std::string& prompt) const {
    auto made = PrivateFolder::make(fs, temporaryRoot, "brk-priv");
    if (!made)
        return made.error();
    auto owner = std::make_shared<PrivateFolder>(std::move(made).value());
    const std::string folder = owner->path();
    const std::pair<std::string, std::string> scripts[] = {
        {folder + "/askpass.sh", runAs::actingFor()
                                     ? unattendedAskpassScript(runAs::actingFor()->name)
                                     : askpassScript(prompt, title)},
        {folder + "/sudo", sudoWrapper}};
    for (const auto& [path, contents] : scripts) {
        Result<void> written = fs->writeBytes(path, contents);
        if (written)
            written = fs->setPermissions(path, 0700);
        if (!written)
            return written.error();  // the folder goes with `owner`
    }
    const Environment own = currentEnvironment();
    const auto path = own.find("PATH");
    return Prepared{
        .additions = {{"PATH",
                       folder + ":" +
                           (path != own.end() ? path->second : "/usr/bin:/bin:/usr/sbin:/sbin")},
                      {"SUDO_ASKPASS", folder + "/askpass.sh"}},
        .folder = folder,
        .owner = std::move(owner),
    };
}

}  // namespace kelvano
