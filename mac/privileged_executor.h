#pragma once

#include <memory>
#include <string>

#include "host/file_system.h"
#include "host/process_runner.h"
#include "mac/private_folder.h"

namespace kelvano {

// Lets Homebrew's `sudo` calls ask for the administrator password in a native dialog: a private
// folder (mkdtemp, 0700) holds a `sudo` wrapper that runs the real one with -A, and the askpass
// script that shows the dialog; the folder goes first on PATH.
struct PrivilegedExecutor {
    // The folder and its scripts go when the last copy of this does.
    struct Prepared {
        Environment additions;  // PATH and SUDO_ASKPASS
        std::string folder;
        std::shared_ptr<PrivateFolder> owner;
    };

    std::shared_ptr<FileSystemOperating> fs;
    std::string title;          // the dialog's title: the product's display name
    std::string temporaryRoot;  // where the private folder is made (the system's temporary folder)

    Result<Prepared> prepare(const std::string& prompt) const;

    // The askpass helper: a bash script that shows the password dialog and prints the answer.
    // When the app runs as root for a user (`runAs::actAs`) no one is there to answer, and the
    // helper fails at once, saying so (`unattendedAskpassScript`).
    static std::string askpassScript(const std::string& prompt, const std::string& title);
    static std::string unattendedAskpassScript(const std::string& user);
    static constexpr const char* dialogScript[] = {
        "on run argv",
        ("display dialog (item 1 of argv) default answer \"\" with hidden answer with title "
         "(item 2 of argv) with icon caution"),
        "return text returned of result", "end run"};
    static constexpr const char* sudoWrapper = "#!/bin/bash\nexec /usr/bin/sudo -A \"$@\"";
};

// The application's environment with `additions` laid over it.
Environment overlaid(Environment base, const Environment& additions);

}  // namespace kelvano
