#include "setup/template_tree_copier.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "host/text.h"

namespace kelvano {

Result<void> copyTree(FileSystemOperating& fs, const std::string& from, const std::string& to,
                      const ExistingFile& keepExisting) {
    if (auto created = fs.createDirectory(to); !created)
        return created.error();
    auto entries = fs.contentsOfDirectory(from);
    if (!entries)
        return entries.error();
    std::sort(entries->begin(), entries->end());
    for (const auto& name : *entries) {
        const std::string source = from + "/" + name;
        const std::string target = to + "/" + name;
        const auto attributes = fs.attributesOfItem(source);
        if (!attributes)
            return attributes.error();
        if (attributes->type == FileAttributes::Type::directory) {
            if (auto copied = copyTree(fs, source, target, keepExisting); !copied)
                return copied;
            continue;
        }
        if (attributes->type != FileAttributes::Type::regular)
            continue;
        std::string destination = target;
        // A link counts as existing even when it leads nowhere: nothing is written through it.
        if (fs.attributesOfItem(target)) {
            if (!keepExisting)
                return Error::fromErrno(EEXIST);
            auto alternative = keepExisting(target);
            if (!alternative)
                continue;
            destination = std::move(*alternative);
        }
        auto bytes = fs.readBytes(source);
        if (!bytes)
            return bytes.error();
        if (auto written =
                fs.writeTextAtomically(destination, *bytes, attributes->permissions & 0777);
            !written)
            return written;
    }
    return {};
}

std::string displayPath(const std::string& path, const std::string& home) {
    return text::homeShown(path, home);
}

std::string exampleName(const std::string& fileName) {
    const std::filesystem::path name(fileName);
    const std::string extension = name.extension().string();
    if (extension.empty())
        return fileName + "-example";
    return name.stem().string() + "-example" + extension;
}

EditReport TemplateTreeCopier::copy(const std::string& templateFolder,
                                    const std::string& destination, bool intoChosenFolder) const {
    const std::string shown = displayPath(destination, fs->homeDirectory());
    if (!fs->isDirectory(templateFolder))
        return {{"Couldn't find the bundled project template at " + templateFolder + "."}, false};
    if (!intoChosenFolder) {
        if (fs->attributesOfItem(destination)) {
            const auto contents = journal ? std::optional(journal->read()) : std::nullopt;
            if (contents && *contents && (*contents)->halfMadeFolder(journal->tilde(destination)))
                return {{"The app began making a project at " + shown +
                         " and was stopped before it finished, so it was left as it is. Move it "
                         "to the Trash, then try again."},
                        false};
            return {{"A project already exists at " + shown + " — leaving it as is."}, true};
        }
        if (auto copied = copyTree(*fs, templateFolder, destination); !copied) {
            (void)fs->removeItem(destination);  // it did not exist: leave no half-made project
            return {{"Couldn't create the project at " + shown + ": " + copied.error().message},
                    false};
        }
        return {{"Created your project at " + shown + "."}, true};
    }

    // The user's own instruction files stay; the template's go beside them under example names.
    static const std::string kInstructionFiles[] = {"CLAUDE.md", "AGENTS.md"};
    std::vector<std::string> kept;
    const auto besideExisting = [&](const std::string& existing) -> std::optional<std::string> {
        const std::filesystem::path path(existing);
        const std::string name = path.filename().string();
        if (std::find(std::begin(kInstructionFiles), std::end(kInstructionFiles), name) ==
            std::end(kInstructionFiles))
            return std::nullopt;
        const std::string example = (path.parent_path() / exampleName(name)).string();
        if (fs->attributesOfItem(example))
            return std::nullopt;  // an example from an earlier run, or the user's own file
        kept.push_back(name);
        return example;
    };
    if (auto copied = copyTree(*fs, templateFolder, destination, besideExisting); !copied)
        return {{"Couldn't add the example files to " + shown + ": " + copied.error().message},
                false};

    EditReport report{{"Added the example files to " + shown + "."}, true};
    if (!kept.empty()) {
        std::stable_sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) {
            return std::find(std::begin(kInstructionFiles), std::end(kInstructionFiles), a) <
                   std::find(std::begin(kInstructionFiles), std::end(kInstructionFiles), b);
        });
        std::vector<std::string> examples;
        for (const auto& name : kept)
            examples.push_back(exampleName(name));
        report.messages.push_back("You already had " + text::join(kept, " and ") + " — wrote " +
                                  text::join(examples, " and ") +
                                  " instead (your files are untouched).");
    }
    return report;
}

}  // namespace kelvano
