#include "mac/privileged_executor.h"

#include <stdlib.h>

namespace kelvano {

Environment overlaid(Environment base, const Environment& additions) {
    for (const auto& [name, value] : additions)
        base[name] = value;
    return base;
}

std::string PrivilegedExecutor::askpassScript(const std::string& prompt, const std::string& title) {
    std::string escaped;
    for (char c : prompt) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else
            escaped += c;
    }
    return "#!/bin/bash\nosascript <<EOF\ndisplay dialog \"" + escaped +
           "\" default answer \"\" with hidden answer with title \"" + title +
           "\" with icon caution\nreturn text returned of result\nEOF";
}

Result<PrivilegedExecutor::Prepared> PrivilegedExecutor::prepare(const std::string& prompt) const {
    // mkdtemp makes the folder with mode 0700 under a name nobody can guess or take first.
    std::string pattern = temporaryRoot + "/brk-priv-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return Error::fromErrno(errno);
    const std::string folder = pattern;
    auto filesystem = fs;
    const auto cleanup = [filesystem, folder] { (void)filesystem->removeItem(folder); };
    const std::pair<std::string, std::string> scripts[] = {
        {folder + "/askpass.sh", askpassScript(prompt, title)}, {folder + "/sudo", sudoWrapper}};
    for (const auto& [path, contents] : scripts) {
        Result<void> written = fs->writeBytes(path, contents);
        if (written)
            written = fs->setPermissions(path, 0700);
        if (!written) {
            cleanup();
            return written.error();
        }
    }
    const Environment own = currentEnvironment();
    const auto path = own.find("PATH");
    return Prepared{
        .additions = {{"PATH",
                       folder + ":" +
                           (path != own.end() ? path->second : "/usr/bin:/bin:/usr/sbin:/sbin")},
                      {"SUDO_ASKPASS", folder + "/askpass.sh"}},
        .folder = folder,
        .cleanup = cleanup,
    };
}

}  // namespace kelvano
