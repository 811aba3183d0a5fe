#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "journal/change_journal.h"
#include "setup/shell_configurator.h"

namespace kelvano {

// Copies a folder tree file by file: folders are created, each file is written atomically with
// its permission bits, and symbolic links are left out (a copied folder never reaches outside
// itself). `keepExisting` is asked about every file whose destination already exists; without it
// such a file is an error. It returns nothing to skip the file, or another path to write to.
using ExistingFile = std::function<std::optional<std::string>(const std::string& destination)>;
Result<void> copyTree(FileSystemOperating& fs, const std::string& from, const std::string& to,
                      const ExistingFile& keepExisting = {});

// A path as the user reads it: the home folder at its start shown as "~".
std::string displayPath(const std::string& path, const std::string& home);

// "CLAUDE.md" → "CLAUDE-example.md"; "Makefile" → "Makefile-example".
std::string exampleName(const std::string& fileName);

// Puts an example project onto the Mac without overwriting anything.
struct TemplateTreeCopier {
    std::shared_ptr<FileSystemOperating> fs;
    // Tells a project an earlier run was stopped in the middle of from the user's own.
    std::shared_ptr<const ChangeJournal> journal = nullptr;

    EditReport copy(const std::string& templateFolder, const std::string& destination,
                    bool intoChosenFolder) const;
};

}  // namespace kelvano
