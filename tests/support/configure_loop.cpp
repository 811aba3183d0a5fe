// Configures a home folder's shell files and puts the originals back, over and over, until it is
// killed. The crash test kills it at random moments and checks that every file is whole.
#include <cstdio>
#include <string>

#include "host/file_system.h"
#include "setup/shell_configurator.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HOME ORIGINAL_ZPROFILE ORIGINAL_ZSHRC\n", argv[0]);
        return 2;
    }
    const std::string home = argv[1];
    auto fs = std::make_shared<kelvano::LiveFileSystem>(home, home);
    const kelvano::ShellConfigurator configurator{fs, kelvano::ShellMarker{"Kelvano", false}};
    for (;;) {
        (void)configurator.configure();
        (void)fs->writeTextAtomically(home + "/.zprofile", argv[2]);
        (void)fs->writeTextAtomically(home + "/.zshrc", argv[3]);
        (void)fs->removeItem(home + "/.env");
    }
}
