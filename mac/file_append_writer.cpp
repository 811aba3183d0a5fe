#include "mac/file_append_writer.h"

#include <algorithm>

#include <errno.h>

#include <ctime>
#include <optional>

#include "host/text.h"

namespace kelvano {
std::string headerLine(const std::string& title, std::chrono::system_clock::time_point date,
                       const ShellMarker& marker) {
    std::string datePart;
    if (marker.dated) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
        std::tm local;
        localtime_r(&seconds, &local);
        char text[48];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d ", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday);
        datePart = text;
    }
    return "# " + datePart + marker.name + " — " + title;
}

std::string WriteError::description() const {
    switch (kind) {
        case Kind::backupFailed:
            return "Couldn't write backup file: " + underlying.message;
        case Kind::writeFailed:
            return "Couldn't write file: " + underlying.message;
        case Kind::unreadable:
            break;
        case Kind::readOnly:
            return shownPath + " is read-only";
    }
    return underlying.message;
}

std::string WriteError::shown() const {
    if (kind != Kind::readOnly)
        return description();
    std::string text = shownPath + " is read-only, so it was left as is. To finish, add:";
    for (const auto& line : linesToAdd)
        text += "\n  " + line;
    return text;
}

std::string WriteError::said(const std::string& failed) const {
    return kind == Kind::readOnly ? shown() : failed + ": " + description();
}

Result<void> replaceBackup(FileSystemOperating& fs, const std::string& backupPath,
                           const std::string& source, const std::string& contents) {
    // The backup copies the file, so it may hold what the file holds (keys, say): it gets the
    // file's own permission bits, never a more open default.
    const auto permissions = fs.permissionsOf(source);
    if (const auto existing = fs.attributesOfItem(backupPath)) {
        if (existing->type == FileAttributes::Type::directory)
            return Error::fromErrno(EISDIR);
        // An old backup that is a link is replaced as a link, never written through.
        if (auto removed = fs.removeItem(backupPath); !removed)
            return removed.error();
    }
    return fs.writeTextAtomically(backupPath, contents, permissions);
}

std::string composeAppended(const std::string& original, const std::vector<std::string>& lines) {
    // What is added ends its lines as the file does: a file written on Windows keeps CRLF.
    const auto count = [&](std::string_view what) {
        size_t found = 0;
        for (size_t at = original.find(what); at != std::string::npos;
             at = original.find(what, at + what.size()))
            ++found;
        return found;
    };
    const size_t crlf = count("\r\n");
    const std::string end = crlf > 0 && crlf * 2 >= count("\n") ? "\r\n" : "\n";
    // zsh takes a CR for part of the line: each added line ends in a comment that holds it, and
    // the blank line before the block is a bare `#`.
    const bool windows = end == "\r\n";
    const auto added = [&](const std::string& line) {
        if (!windows || text::startsWith(text::trimSpacesAndTabs(line), "#"))
            return line;
        return line.empty() ? std::string("#") : line + " #";
    };
    std::string composed = original;
    if (!original.empty() && !text::endsWith(original, end + end)) {
        if (!text::endsWith(original, "\n"))
            composed += end;
        composed += added("") + end;
    }
    for (size_t i = 0; i < lines.size(); ++i)
        composed += (i ? end : "") + added(lines[i]);
    composed += end;
    return composed;
}

namespace {

// The part of a line zsh runs: up to a `#` that starts a word outside quotes (after a blank, or
// after `;`, `&` or `|`).
std::string_view codeOf(std::string_view line) {
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"')
                ++i;
        } else if (c == '\\') {
            ++i;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '#' && (i == 0 || std::string_view(" \t;&|").find(line[i - 1]) !=
                                              std::string_view::npos)) {
            return line.substr(0, i);
        }
    }
    return line;
}

// The word that ends a here-document the line starts (`<<EOF`, `<<-'EOF'`, `<< "EOF"`), if any:
// a `<<` outside quotes and outside arithmetic (`$((1 << 4))`); `tabs`: its closing line may be
// indented with tabs.
std::optional<std::string> hereDocumentEnd(std::string_view code, bool& tabs) {
    char quote = 0;
    int arithmetic = 0;
    for (size_t at = 0; at + 1 < code.size(); ++at) {
        const char c = code[at];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"')
                ++at;
            continue;
        }
        if (c == '\\') {
            ++at;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' && code[at + 1] == '(') {
            ++arithmetic;
            ++at;
        } else if (c == ')' && code[at + 1] == ')' && arithmetic > 0) {
            --arithmetic;
            ++at;
        } else if (c == '<' && code[at + 1] == '<' && arithmetic == 0) {
            size_t i = at + 2;
            if (i < code.size() && code[i] == '<') {
                at = i;  // `<<<`: a here-string, not a document
                continue;
            }
            tabs = i < code.size() && code[i] == '-';
            if (tabs)
                ++i;
            while (i < code.size() && (code[i] == ' ' || code[i] == '\t'))
                ++i;
            std::string word;
            for (; i < code.size(); ++i) {
                const char w = code[i];
                if (w == '\'' || w == '"' || w == '\\')
                    continue;
                if (std::string_view(" \t;|&)<>").find(w) != std::string_view::npos)
                    break;
                word += w;
            }
            if (!word.empty())
                return word;
            at = i;
        }
    }
    return std::nullopt;
}

// The lines as zsh reads them: broken at line feeds alone, a CR before one left out.
std::vector<std::string_view> shellLines(std::string_view contents) {
    std::vector<std::string_view> lines;
    while (!contents.empty()) {
        const size_t end = std::min(contents.find('\n'), contents.size());
        std::string_view line = contents.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        contents.remove_prefix(std::min(end + 1, contents.size()));
    }
    return lines;
}

}  // namespace

bool textContainsUncommentedLine(std::string_view contents, std::string_view needle) {
    const auto lines = shellLines(contents);
    for (size_t index = 0; index < lines.size(); ++index) {
        const auto code = codeOf(text::trimSpacesAndTabs(lines[index]));
        if (text::contains(code, needle))
            return true;
        bool tabs = false;
        const auto documentEnd = hereDocumentEnd(code, tabs);
        if (!documentEnd)
            continue;
        // The document's lines are text a program reads, not lines zsh runs; a document that
        // never ends is taken for no document, so a misreading never hides the rest of the file.
        for (size_t end = index + 1; end < lines.size(); ++end) {
            std::string_view closing = lines[end];
            while (tabs && !closing.empty() && closing.front() == '\t')
                closing.remove_prefix(1);
            if (closing == *documentEnd) {
                index = end;
                break;
            }
        }
    }
    return false;
}

bool containsUncommentedLine(const FileSystemOperating& fs, const std::string& path,
                             std::string_view needle) {
    const auto contents = fs.readText(path);
    return contents && textContainsUncommentedLine(*contents, needle);
}

Result<std::string, WriteError> FileAppendWriter::readOriginal() const {
    auto contents = fs->readText(target);
    if (contents)
        return std::move(contents).value();
    // A missing file (or a link to one) reads as empty: the write creates it.
    if (contents.error().code == ENOENT)
        return std::string();
    return WriteError{WriteError::Kind::unreadable, contents.error()};
}

DiffPreview FileAppendWriter::makePreview(std::string original, bool alreadySet,
                                          std::vector<std::string> lines) const {
    DiffPreview preview;
    preview.path = target;
    preview.backupPath = backupPath();
    preview.shownPath = text::homeShown(preview.path, fs->homeDirectory());
    preview.shownBackupPath = text::homeShown(preview.backupPath, fs->homeDirectory());
    preview.wasCreated = !fs->exists(target);
    preview.alreadySet = alreadySet;
    if (alreadySet) {
        preview.proposedContents = original;
    } else {
        preview.proposedContents = composeAppended(original, lines);
        preview.linesAdded = std::move(lines);
    }
    preview.originalContents = std::move(original);
    return preview;
}

Result<DiffPreview, WriteError> FileAppendWriter::append(const std::string& line,
                                                         const std::string& title,
                                                         const std::string& needle) const {
    return append(std::vector<std::string>{line}, title, needle);
}

Result<DiffPreview, WriteError> FileAppendWriter::append(const std::vector<std::string>& lines,
                                                         const std::string& title,
                                                         const std::string& needle) const {
    // Present only where zsh runs it: not in a comment, nor in a here-document.
    return append(lines, title, [&needle](std::string_view original) {
        return textContainsUncommentedLine(original, needle);
    });
}

Result<DiffPreview, WriteError> FileAppendWriter::append(
    const std::vector<std::string>& lines, const std::string& title,
    const std::function<bool(std::string_view)>& isAlreadySet) const {
    auto original = readOriginal();
    if (!original)
        return original.error();
    const bool alreadySet = isAlreadySet(*original);
    std::vector<std::string> block = {headerLine(title, now(), marker)};
    block.insert(block.end(), lines.begin(), lines.end());
    DiffPreview preview = makePreview(std::move(original).value(), alreadySet, std::move(block));
    if (auto applied = apply(preview); !applied)
        return applied.error();
    return preview;
}

bool textPutsFolderOnPath(std::string_view text, std::string_view folder, std::string_view home) {
    const auto trimmedFolder = [](std::string entry) {
        while (entry.size() > 1 && entry.back() == '/')
            entry.pop_back();
        return entry;
    };
    const std::string wanted = trimmedFolder(std::string(folder));
    for (const auto& rawLine : text::splitLines(text)) {
        std::string_view line = text::trimSpacesAndTabs(rawLine);
        if (line.empty() || line.front() == '#')
            continue;
        if (text::startsWith(line, "export "))
            line = text::trimSpacesAndTabs(line.substr(7));
        if (!text::startsWith(line, "PATH="))
            continue;
        // The assignment's word as the shell reads it, quotes and escapes removed: it ends at an
        // unquoted blank, `;` or `#`.
        std::string value;
        char quote = 0;
        const std::string_view word = line.substr(5);
        for (size_t i = 0; i < word.size(); ++i) {
            const char c = word[i];
            const bool escapes =
                c == '\\' && i + 1 < word.size() && quote != '\'' &&
                (!quote || std::string_view("$`\"\\").find(word[i + 1]) != std::string_view::npos);
            if (escapes) {
                value += word[++i];
            } else if (quote) {
                if (c == quote)
                    quote = 0;
                else
                    value += c;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == ' ' || c == '\t' || c == ';' || c == '#') {
                break;
            } else {
                value += c;
            }
        }
        for (size_t start = 0; start <= value.size();) {
            const size_t colon = std::min(value.find(':', start), value.size());
            std::string expanded = value.substr(start, colon - start);
            start = colon + 1;
            for (const std::string_view name : {"${HOME}", "$HOME", "~"}) {
                if (text::startsWith(expanded, name))
                    expanded = std::string(home) + expanded.substr(name.size());
            }
            if (trimmedFolder(expanded) == wanted)
                return true;
        }
    }
    return false;
}

Result<DiffPreview, WriteError> FileAppendWriter::preview(const std::vector<std::string>& lines,
                                                          const std::string& title) const {
    auto original = readOriginal();
    if (!original)
        return original.error();
    std::vector<std::string> added = {headerLine(title, now(), marker)};
    added.insert(added.end(), lines.begin(), lines.end());
    return makePreview(std::move(original).value(), false, std::move(added));
}

Result<void, WriteError> FileAppendWriter::apply(const DiffPreview& preview) const {
    if (preview.alreadySet)
        return {};
    // A rename would replace a file its owner may not write: such a file is theirs to change.
    if (const auto mode = fs->permissionsOf(preview.path); mode && (*mode & 0200) == 0)
        return WriteError{.kind = WriteError::Kind::readOnly,
                          .underlying = Error::fromErrno(EACCES),
                          .shownPath = preview.shownPath,
                          .linesToAdd = preview.linesAdded};
    if (auto saved = replaceBackup(*fs, preview.backupPath, preview.path, preview.originalContents);
        !saved)
        return WriteError{WriteError::Kind::backupFailed, saved.error()};
    if (auto written = fs->writeTextAtomically(preview.path, preview.proposedContents); !written)
        return WriteError{WriteError::Kind::writeFailed, written.error()};
    return {};
}

bool FileAppendWriter::containsUncommentedLine(const std::vector<std::string>& needles) const {
    const auto contents = fs->readText(target);
    if (!contents)
        return false;
    for (const auto& needle : needles) {
        if (textContainsUncommentedLine(*contents, needle))
            return true;
    }
    return false;
}

Result<DiffPreview, WriteError> ZprofileWriter::previewJavaHome(bool includePathLine) const {
    auto original = writer.readOriginal();
    if (!original)
        return original.error();
    bool alreadySet = false;
    for (const auto& line : text::splitLines(*original)) {
        const auto trimmed = text::trimSpacesAndTabs(line);
        if (!text::startsWith(trimmed, "#") && text::startsWith(trimmed, "export JAVA_HOME=")) {
            alreadySet = true;
            break;
        }
    }
    std::vector<std::string> lines = {headerLine("Java configuration", writer.now(), writer.marker),
                                      "export JAVA_HOME=$(" + text::shellWord(javaHomeTool) + ")"};
    if (includePathLine)
        lines.push_back("export PATH=\"$JAVA_HOME/bin:$PATH\"");
    return writer.makePreview(std::move(original).value(), alreadySet, std::move(lines));
}

}  // namespace kelvano
