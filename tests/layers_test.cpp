// Keeps the layers of the README's table: which folder may include which, no detached thread,
// and Qt only in the window.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

namespace fs = std::filesystem;

// Folder → the folders it may include, from the README's "Layers" table.
using LayerTable = std::map<std::string, std::set<std::string>>;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so a missing
// README yields an empty table and the first test stops at its assertion.
std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The folder names in backticks on a table row's cell: "`host/`, `mac/`" → {"host", "mac"}.
std::set<std::string> foldersIn(const std::string& cell) {
    std::set<std::string> folders;
    // The loop's step looks for the next opening backtick after the pair just taken. A lone
    // backtick with no partner ends the scan, so "`host/`, `ma" gives only {"host"}.
    for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
        const size_t close = cell.find('`', open + 1);
        if (close == std::string::npos)
            break;
        std::string name = cell.substr(open + 1, close - open - 1);
        // The trailing slash is dropped so that "`host/`" and "`host`" name the same folder and
        // match the include paths that check() cuts at the first slash.
        if (!name.empty() && name.back() == '/')
            name.pop_back();
        folders.insert(name);
        open = close + 1;
    }
    return folders;
}

LayerTable readLayerTable(const std::string& readme) {
    LayerTable table;
    const size_t section = readme.find("### Layers");
    if (section == std::string::npos)
        return table;
    // Reading starts at the heading. Lines before the header row are skipped, blank ones included.
    std::istringstream lines(readme.substr(section));
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line.rfind("| folder | may include |", 0) == 0) {
            inTable = true;
            continue;
        }
        // Separator rows such as "|---|---|" are passed over. They are not cells, and foldersIn
        // would find no folder in them anyway.
        if (!inTable || line.rfind("|---", 0) == 0)
            continue;
        // The first line after the table that does not start with a pipe, a blank line included,
        // ends the table. Later tables in the same section are never read.
        if (line.empty() || line[0] != '|')
            break;
        // split is the second pipe, so the first cell lies between the two pipes and everything
        // after split is the "may include" column.
        const size_t split = line.find('|', 1);
        const auto folder = foldersIn(line.substr(1, split - 1));
        // Only rows whose first cell names exactly one folder are kept. A cell reading "nothing"
        // has no backticks, so it becomes an empty set. A repeated row replaces the earlier one.
        if (folder.size() == 1)
            table[*folder.begin()] = foldersIn(line.substr(split + 1));
    }
    return table;
}

// A way round the table: folders that may include, one through the next, the first again. The
// folders on it, the first repeated at the end ({"mac", "setup", "mac"}); empty when every way
// leads down. A row naming its own folder is no way round.
std::vector<std::string> findCycle(const LayerTable& table) {
    // This is a depth-first search with three marks. Meeting a folder that is still onPath means
    // the search has come back round. Meeting one that is done does not, which is why a folder
    // reached by two ways down is no cycle.
    enum class Mark { unseen, onPath, done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::vector<std::string> cycle;
    const std::function<bool(const std::string&)> visit = [&](const std::string& folder) {
        marks[folder] = Mark::onPath;
        path.push_back(folder);
        if (const auto row = table.find(folder); row != table.end()) {
            for (const auto& below : row->second) {
                if (below == folder)
                    continue;
                // operator[] value-initialises a new entry to unseen, the enum's first value, so a
                // folder named only in an allowed set needs no row of its own.
                const Mark mark = marks[below];
                if (mark == Mark::onPath) {
                    // The cycle is the stretch of the current path from the first place of the
                    // repeated folder, with that folder added again at the end.
                    cycle.assign(std::find(path.begin(), path.end(), below), path.end());
                    cycle.push_back(below);
                    return true;
                }
                if (mark == Mark::unseen && visit(below))
                    return true;
            }
        }
        path.pop_back();
        // Folders without a row are marked done here as well, so each folder is searched at most
        // once.
        marks[folder] = Mark::done;
        return false;
    };
    // The map walks rows in name order, which fixes where a reported cycle starts. With mac→host
    // and host→mac, "host" is visited first and the cycle reads host/ → mac/ → host/.
    for (const auto& row : table) {
        if (marks[row.first] == Mark::unseen && visit(row.first))
            break;
    }
    return cycle;
}

// "mac/ → setup/ → mac/"
std::string describeCycle(const std::vector<std::string>& cycle) {
    // An empty cycle gives an empty string, which is what the cycle test expects for a table
    // without one.
    std::string text;
    for (const auto& folder : cycle)
        text += (text.empty() ? "" : " → ") + folder + "/";
    return text;
}

struct Finding {
    std::string file;  // relative to the tree
    // The line number is 1-based, as counted in check().
    int line = 0;
    std::string what;
};

std::string describe(const std::vector<Finding>& findings) {
    std::string text;
    for (const auto& finding : findings)
        text += "\n  " + finding.file + ":" + std::to_string(finding.line) + ": " + finding.what;
    return text;
}

bool isSource(const fs::path& path) {
    const auto extension = path.extension();
    return extension == ".h" || extension == ".cpp" || extension == ".in";
}

// Every include of the project's own headers that the table does not allow, every detached
// thread, and every Qt header outside app/window/, in the folders the table names.
std::vector<Finding> check(const fs::path& tree, const LayerTable& table) {
    std::vector<Finding> findings;
    // Only folders the table names are scanned, and a named folder absent from the tree is
    // skipped. Files elsewhere are never checked.
    for (const auto& [folder, allowed] : table) {
        if (!fs::is_directory(tree / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(tree / folder)) {
            if (!entry.is_regular_file() || !isSource(entry.path()))
                continue;
            const std::string relative = fs::relative(entry.path(), tree).generic_string();
            const bool window = relative.rfind("app/window/", 0) == 0;
            std::istringstream lines(readAll(entry.path()));
            std::string line;
            for (int number = 1; std::getline(lines, line); ++number) {
                const auto add = [&](std::string what) {
                    findings.push_back({relative, number, std::move(what)});
                };
                // This is a plain text search on every line, not only on includes, so a comment
                // that mentions .detach() is reported too.
                if (line.find(".detach()") != std::string::npos)
                    add("a detached thread (give it to a TaskGroup)");
                if (line.rfind("#include", 0) != 0)
                    continue;
                // Any include line outside app/window/ that has "<Q" or "<qt" in it is reported.
                // Quoted includes are not matched by this test.
                if (!window &&
                    (line.find("<Q") != std::string::npos || line.find("<qt") != std::string::npos))
                    add("Qt outside app/window/: " + line);
                // The target is the text between the first double quote and the next slash.
                // Angle-bracket includes have no quote and are skipped after the Qt test.
                const size_t open = line.find('"');
                const size_t slash = line.find('/', open + 1);
                if (open == std::string::npos || slash == std::string::npos)
                    continue;
                const std::string target = line.substr(open + 1, slash - open - 1);
                // Including from one's own folder is allowed, and so is a target that has no row
                // in the table. For example, "mac/c.h" included from host/, whose row reads
                // nothing, is reported.
                if (target != folder && table.count(target) && !allowed.count(target))
                    add(folder + "/ may not include " + target + "/: " + line);
            }
        }
    }
    return findings;
}

fs::path sourceTree() {
    return KELVANO_SOURCE_DIR;
}

TEST(Layers, TheReadmeTableCoversEveryFolderOfCode) {
    const LayerTable table = readLayerTable(readAll(sourceTree() / "README.md"));
    ASSERT_FALSE(table.empty()) << "README.md has no \"### Layers\" table";
    for (const auto& entry : fs::directory_iterator(sourceTree())) {
        const std::string name = entry.path().filename().string();
        // Folders that start with a dot, and the build, tests, bench, fuzz and resources folders,
        // need no row. Any other top-level folder with a source file at any depth must have one.
        if (!entry.is_directory() || name[0] == '.' || name == "build" || name == "tests" ||
            name == "bench" || name == "fuzz" || name == "resources")
            continue;
        bool holdsCode = false;
        for (const auto& file : fs::recursive_directory_iterator(entry.path()))
            holdsCode = holdsCode || (file.is_regular_file() && isSource(file.path()));
        if (holdsCode) {
            EXPECT_TRUE(table.count(name)) << name << "/ holds code but has no row in the table";
        }
    }
    // Every folder in a "may include" cell must have a row of its own, so a misspelt name is
    // caught rather than silently allowing nothing.
    for (const auto& [folder, allowed] : table) {
        for (const auto& below : allowed)
            EXPECT_TRUE(table.count(below)) << folder << " names an unknown folder " << below;
    }
    // Nothing includes upwards: no folder may include, through any number of others, itself.
    const auto cycle = findCycle(table);
    EXPECT_TRUE(cycle.empty()) << "the table goes round: " << describeCycle(cycle);
}

TEST(Layers, EveryIncludeKeepsTheTable) {
    const LayerTable table = readLayerTable(readAll(sourceTree() / "README.md"));
    const auto findings = check(sourceTree(), table);
    EXPECT_TRUE(findings.empty()) << describe(findings);
}

// The check itself, on a small tree that breaks each rule once.
TEST(Layers, AnUpwardIncludeADetachedThreadAndStrayQtAreNamedWithFileAndLine) {
    testing::TemporaryFolder folder;
    const fs::path tree = folder.path();
    fs::create_directories(tree / "host");
    fs::create_directories(tree / "mac");
    fs::create_directories(tree / "setup");
    std::ofstream(tree / "host/a.h")
        << "#pragma once\n#include \"host/b.h\"\n#include \"mac/c.h\"\n";
    std::ofstream(tree / "mac/c.cpp") << "#include \"host/a.h\"\n#include <QWidget>\n";
    std::ofstream(tree / "setup/d.cpp") << "#include \"mac/c.h\"\n\nvoid f() { t.detach(); }\n";
    const LayerTable table = readLayerTable(
        "### Layers\n\n| folder | may include |\n|---|---|\n| `setup/` | `mac/`, `host/` |\n"
        "| `mac/` | `host/` |\n| `host/` | nothing |\n");
    ASSERT_EQ(table.size(), 3u);
    const auto findings = check(tree, table);
    std::map<std::string, int> where;
    // Each file has a single finding here, so keying by file loses nothing.
    for (const auto& finding : findings)
        where[finding.file] = finding.line;
    EXPECT_EQ(findings.size(), 3u) << describe(findings);
    EXPECT_EQ(where["host/a.h"], 3);
    EXPECT_EQ(where["mac/c.cpp"], 2);
    EXPECT_EQ(where["setup/d.cpp"], 3);
}

// The table's own check, on made-up tables: a way round of any length is named, and a folder
// reached by two ways down is none.
TEST(Layers, ATableThatGoesRoundIsNamedByItsCycle) {
    // Each cycle is given from its first folder in name order. "app/ → mac/" is not part of the
    // third case's cycle because app is finished before mac's search finds the way back.
    const struct {
        const char* what;
        const char* rows;
        const char* cycle;
    } cases[] = {
        {"three folders round",
         "| `mac/` | `setup/` |\n| `setup/` | `profile/` |\n"
         "| `profile/` | `mac/`, `host/` |\n| `host/` | nothing |\n",
         "mac/ → setup/ → profile/ → mac/"},
        {"two folders that include each other", "| `mac/` | `host/` |\n| `host/` | `mac/` |\n",
         "host/ → mac/ → host/"},
        {"a way round below a folder that is not on it",
         "| `app/` | `mac/` |\n| `mac/` | `setup/` |\n| `setup/` | `mac/` |\n",
         "mac/ → setup/ → mac/"},
        {"one folder reached by two ways down",
         "| `app/` | `setup/`, `java/`, `host/` |\n| `setup/` | `host/` |\n| `java/` | `host/` |\n"
         "| `host/` | nothing |\n",
         ""},
    };
    for (const auto& c : cases) {
        const LayerTable table = readLayerTable(
            std::string("### Layers\n\n| folder | may include |\n|---|---|\n") + c.rows);
        ASSERT_FALSE(table.empty()) << c.what;
        EXPECT_EQ(describeCycle(findCycle(table)), c.cycle) << c.what;
    }
}

}  // namespace
}  // namespace kelvano
