// Configures a home folder's shell files (journaling the changes) and puts the originals back,
// over and over, until it is killed. The crash test kills it at random moments and checks that
// every file is whole and the journal true.
#include <cstdio>
#include <string>

#include "host/file_system.h"
#include "journal/change_journal.h"
#include "setup/shell_configurator.h"

// Where the journal goes, inside the home folder.
constexpr const char* kJournalFolder = "Library/Application Support/Kelvano";

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HOME ORIGINAL_ZPROFILE ORIGINAL_ZSHRC\n", argv[0]);
        return 2;
    }
    const std::string home = argv[1];
    auto fs = std::make_shared<kelvano::LiveFileSystem>(home, home);
    const auto journal =
        std::make_shared<kelvano::ChangeJournal>(home + "/" + kJournalFolder, "kelvano", home);
    const kelvano::ShellConfigurator configurator{
        kelvano::JournalingFileSystem::forStep(fs, journal, "shell-config"),
        kelvano::ShellMarker{"Kelvano", false}};
    for (;;) {
        (void)configurator.configure();
        (void)fs->writeTextAtomically(home + "/.zprofile", argv[2]);
        (void)fs->writeTextAtomically(home + "/.zshrc", argv[3]);
        (void)fs->removeItem(home + "/.env");
    }
}
