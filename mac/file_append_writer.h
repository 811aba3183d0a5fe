#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"

namespace kelvano {

// How the product marks the lines it adds to start-up files: "# " + (date + " " when dated) +
// name + " — " + title.
struct ShellMarker {
    std::string name;
    bool dated = false;
};

// The comment line that opens an appended block. The date is the local calendar date,
// "yyyy-MM-dd" with Western digits whatever the user's locale.
std::string headerLine(const std::string& title, std::chrono::system_clock::time_point date,
                       const ShellMarker& marker);

// What an append would do, shown before it is done.
struct DiffPreview {
    std::string path;
    std::string backupPath;  // beside the path's own name: NAME + ".bak"
    // The two as the user reads them, the home folder as "~".
    std::string shownPath;
    std::string shownBackupPath;
    std::string originalContents;
    std::string proposedContents;
    std::vector<std::string> linesAdded;  // header first; empty when `alreadySet`
    bool alreadySet = false;
    bool wasCreated = false;
    bool operator==(const DiffPreview&) const = default;
};

// Why an edit did not happen. The file is then as it was.
struct WriteError {
    enum class Kind {
        backupFailed,  // "Couldn't write backup file: …"
        writeFailed,   // "Couldn't write file: …"
        unreadable,    // the file exists but could not be read as UTF-8 text; never overwritten
        // The file's owner may not write it: people make a start-up file read-only to keep
        // installers out, so it is left for them to change by hand.
        readOnly,
    };
    Kind kind = Kind::writeFailed;
    Error underlying;
    // For `readOnly`: the file as the user reads it, and the lines it still lacks.
    std::string shownPath;
    std::vector<std::string> linesToAdd;

    std::string description() const;
    // The description, but for a read-only file that it was left as is and the lines to add by
    // hand, each on a line of its own.
    std::string shown() const;
    // What to tell the user: `failed` ("Couldn't update ~/.zprofile") and why, or for a read-only
    // file what `shown` says.
    std::string said(const std::string& failed) const;
    bool operator==(const WriteError&) const = default;
};

// Saves `contents` as a fresh backup at `backupPath` with the permission bits of the file it
// copies (`source`), replacing an older backup file or link; a folder of that name is the user's
// and makes it fail.
Result<void> replaceBackup(FileSystemOperating& fs, const std::string& backupPath,
                           const std::string& source, const std::string& contents);

// Old text, then one blank line (none for an empty file), then the lines, then a line feed.
std::string composeAppended(const std::string& original, const std::vector<std::string>& lines);

// Whether some line that is not a comment contains any of the needles. Lines are trimmed of
// spaces and tabs; those that then start with "#" are comments.
bool textContainsUncommentedLine(std::string_view text, std::string_view needle);
bool containsUncommentedLine(const FileSystemOperating& fs, const std::string& path,
                             std::string_view needle);

// Whether a line of `text` that is not a comment puts `folder` on PATH: an assignment to PATH
// ("export PATH=…", "PATH=…", "path+=(…)" is not one) whose value, quotes removed and $HOME,
// ${HOME} and ~ read as `home`, has `folder` as one of its entries. A comment or "FOLDER2" does not
// count.
bool textPutsFolderOnPath(std::string_view text, std::string_view folder, std::string_view home);

// Appends marked blocks to one start-up file: only when the wanted text is absent, after saving
// the old contents as NAME.bak, never rewriting or removing a line.
struct FileAppendWriter {
    std::string target;
    std::shared_ptr<FileSystemOperating> fs;
    ShellMarker marker;
    std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;

    // Appends `line` under a header for `title` unless the file already contains `needle`
    // anywhere, and returns what was done.
    Result<DiffPreview, WriteError> append(const std::string& line, const std::string& title,
                                           const std::string& needle) const;
    // The same for a block of several lines.
    Result<DiffPreview, WriteError> append(const std::vector<std::string>& lines,
                                           const std::string& title,
                                           const std::string& needle) const;
    // The same, with the caller's own test of the current text for "already there".
    Result<DiffPreview, WriteError> append(
        const std::vector<std::string>& lines, const std::string& title,
        const std::function<bool(std::string_view)>& alreadySet) const;
    // Writes a preview made earlier: the backup (replacing the previous one), then the file.
    Result<void, WriteError> apply(const DiffPreview& preview) const;
    // The preview for appending `lines` under a header for `title`, with no test. Writes nothing.
    Result<DiffPreview, WriteError> preview(const std::vector<std::string>& lines,
                                            const std::string& title) const;
    bool containsUncommentedLine(const std::vector<std::string>& needles) const;

    // The file's current text: empty when missing, an error when it exists but cannot be read.
    Result<std::string, WriteError> readOriginal() const;
    std::string backupPath() const { return target + ".bak"; }
    // The preview of appending `lines` (header first) to `original`, or of nothing to do.
    DiffPreview makePreview(std::string original, bool alreadySet,
                            std::vector<std::string> lines) const;
};

// The JAVA_HOME lines of ~/.zprofile.
struct ZprofileWriter {
    FileAppendWriter writer;
    // The java_home the line runs, resolved through the system root (on a Mac, this very path).
    std::string javaHomeTool = "/usr/libexec/java_home";

    // Already set when a line that is not a comment starts with "export JAVA_HOME=". Never writes.
    Result<DiffPreview, WriteError> previewJavaHome(bool includePathLine) const;
};

}  // namespace kelvano
