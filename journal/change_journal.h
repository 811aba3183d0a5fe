#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/file_system.h"
#include "host/result.h"
#include "host/step.h"
#include "host/stream.h"

namespace kelvano {

// SHA-256 of some bytes, lower-case hexadecimal.
std::string sha256Hex(std::string_view bytes);
// The SHA-256 of a file's content, read a piece at a time (a file may be far larger than memory
// should hold).
Result<std::string> sha256OfFile(const std::string& path);

// One thing the app did to the user's Mac. Paths are written with the home folder as "~".
struct ChangeRecord {
    std::string time;     // when, "2026-12-13T04:10:00Z"
    std::string visit;    // when the run of the app that made it started, the same form
    std::string product;  // the product's app id
    std::string step;     // the fix or set-up step ("shell-config", "brew:temurin@21", "restore 3")
    std::string file;     // the file or folder changed; for an install, what was installed
    // "edited", "created", "removed", "folder-created", "folder-removed", "git-config",
    // "installed"; or one of the marks of a step's course (see `isMark`)
    std::string kind;
    std::optional<std::string> backup;  // the journal's copy of the content before
    std::optional<std::string> before;  // SHA-256 of the content before; none when there was none
    std::optional<std::string> after;   // SHA-256 of the content after; none when it is gone
    // The file's permissions before, in octal ("0755"), so that a file brought back gets them
    // again; none for a file that was not there (and in records older than this field).
    std::optional<std::string> mode;
    std::optional<std::string> command;  // for an install: the command shown to the user
    bool operator==(const ChangeRecord&) const = default;

    // Records that mark a step's course rather than a change: "started", written before the
    // step's first change (its file is the first one changed), "settled", when the step ends, and
    // "folder-started", when it begins to make a folder ("folder-created" follows when the step
    // ends), and "folder-chosen", a folder outside the home folder the step was asked to change.
    // A step the app was stopped in leaves a "started" with no "settled".
    bool isMark() const {
        return kind == "started" || kind == "settled" || kind == "folder-started" ||
               kind == "folder-chosen";
    }

    nlohmann::ordered_json toJSON() const;
    static std::optional<ChangeRecord> fromJSON(const nlohmann::json& json);
};

namespace detail {
// The journal's quick reading of a line: a record as the journal writes it (one flat object of
// strings and nulls, no spaces), or nothing for any other line, which is left to the full parser.
// Where it reads a record, `ChangeRecord::fromJSON` of the parsed line is the same record.
std::optional<ChangeRecord> readRecordQuickly(std::string_view line);
}  // namespace detail

// The journal of what one product changed on the Mac: `changes.jsonl` in the product's data folder,
// one JSON object a line, each appended in one write and synced, the file readable only by the
// user. Beside it, `changes/`, the content of each file as it was before a change, named by its
// SHA-256. A journal that cannot be written never stops a change.
class ChangeJournal {
public:
    // `folder`: the product's data folder; `home`: the user's home folder; `ownFolders`: other
    // folders of the app's own (its caches, its preferences), whose changes are not the user's.
    ChangeJournal(std::string folder, std::string product, std::string home,
                  std::vector<std::string> ownFolders = {});

    const std::string& product() const { return product_; }
    std::string path() const { return folder_ + "/changes.jsonl"; }
    std::string copiesFolder() const { return folder_ + "/changes"; }
    const std::string& visit() const { return visit_; }
    // Whether `path` is the journal's own, or the product's other data.
    bool isOwnData(const std::string& path) const;

    // Appends a record, filling in the time, the visit and the product. The record is one line
    // whatever happened to the file before: a journal left without a final line feed (a record cut
    // short) gets one first, and a write cut short is taken back.
    Result<void> append(ChangeRecord record);
    // Keeps a copy of `content`; returns its path (home as "~").
    Result<std::string> keep(std::string_view content);
    // Whether a copy of `content` is kept already.
    bool keeps(std::string_view content) const;

    struct Entry {
        // What `restore` takes: the record's line number, not counting the lines of marks; 0 for
        // a mark.
        int id = 0;
        ChangeRecord record;
    };
    struct Contents {
        std::vector<Entry> entries;     // oldest first, the marks of steps' courses included
        std::vector<int> skippedLines;  // lines that are not a record
        // The last line, when it is a record cut short: the app was stopped while writing it.
        std::optional<int> unfinishedLine;

        // The "started" marks of steps that never ended: the app was stopped while they ran (or,
        // for a visit other than `visit`, they are running still). A change such a step made
        // after its last record may be missing from the journal.
        std::vector<const Entry*> unsettledSteps(const std::string& visit) const;
        // The "folder-started" mark of `file` ("~/x") when a step began to make that folder and
        // never finished it.
        const Entry* halfMadeFolder(const std::string& file) const;
    };
    // An absent journal is an empty one.
    Result<Contents> read() const;

    // The transcript of the last step that failed, kept (replacing the one before) for the report
    // a user shares when asking for help. The lines are as the step printed them (its secrets
    // already masked).
    struct Failure {
        std::string time;
        std::string step;
        std::vector<std::string> lines;
    };
    Result<void> recordFailure(const std::string& step, const std::vector<std::string>& lines);
    std::optional<Failure> lastFailure() const;

    // "~/x" for a path in the home folder, and back.
    std::string tilde(const std::string& path) const;
    std::string expand(const std::string& path) const;

private:
    std::string folder_;
    std::string product_;
    std::string home_;
    std::vector<std::string> ownFolders_;
    std::string visit_;
    std::mutex mutex_;
};

// The file system of one step, recording every change it makes to the user's files in the
// journal: a file written (with a copy of what it held), a file removed, a folder created (a
// "folder-started" mark when it is made, and one record for the folder and what was put in it
// when the step ends). The step's first change is preceded by a "started" mark and its end
// followed by a "settled" one, so a step stopped half-way is known as such. Backups a writer makes
// ("NAME.bak"), temporary files and the app's own data and caches are not recorded, with one
// exception: a `NAME.bak` whose content the journal has no copy of is not one the app made (the
// user's own, say), so its removal is recorded with a copy, and the backup written in its place
// is recorded as created; undoing the two, newest first, puts the user's file back.
class JournalingFileSystem final : public ForwardingFileSystem {
public:
    // `inner` itself when there is no journal. `alsoWatched`: folders outside the home folder
    // that the step was asked to change (a project folder the user chose), recorded too.
    static std::shared_ptr<FileSystemOperating> forStep(std::shared_ptr<FileSystemOperating> inner,
                                                        std::shared_ptr<ChangeJournal> journal,
                                                        std::string step,
                                                        std::vector<std::string> alsoWatched = {});

    // `backupsToo`: a restore records every change, a `NAME.bak` it puts back included, so that
    // it can be undone in turn.
    JournalingFileSystem(std::shared_ptr<FileSystemOperating> inner,
                         std::shared_ptr<ChangeJournal> journal, std::string step,
                         bool backupsToo = false, std::vector<std::string> alsoWatched = {})
        : ForwardingFileSystem(std::move(inner)),
          journal_(std::move(journal)),
          step_(std::move(step)),
          backupsToo_(backupsToo),
          alsoWatched_(std::move(alsoWatched)) {
        // A trailing slash is not part of a folder's name.
        for (auto& folder : alsoWatched_)
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
    }
    // Settles the step, if `settle` has not.
    ~JournalingFileSystem() override;

    // A program the step runs is about to change `path`: the step's start is written down first,
    // as for a change of its own.
    void aboutToChange(const std::string& path) { start(path); }

    // The step has ended: records the folders it created, with what they hold, and its end.
    // Once; what it couldn't record is then among `unrecorded`.
    void settle();

    // The changes the step made that the journal couldn't record, in sentences for its transcript
    // ("The journal couldn't record that ~/.zshrc was edited (No space left on device), so that
    // change can't be undone from the app.").
    std::vector<std::string> unrecorded() const;

    Result<void> createDirectory(const std::string& path) override;
    Result<void> removeItem(const std::string& path) override;
    Result<void> moveItem(const std::string& from, const std::string& to) override;
    Result<void> writeTextAtomically(const std::string& path, std::string_view text,
                                     std::optional<unsigned> newFilePermissions = {}) override;
    Result<void> writeBytes(const std::string& path, std::string_view bytes) override;

private:
    // A path in the home folder, or in a folder the step was asked to change, that is not the
    // app's own data.
    bool inUsersHome(const std::string& path) const;
    // Appends a record; a record that couldn't be written is kept for `unrecorded`.
    void record(const ChangeRecord& record);
    // The "started" mark, before the step's first change to `path`.
    void start(const std::string& path);
    bool watched(const std::string& path) const;
    // A `NAME.bak` at `path` that the app did not make: the journal has no copy of its content.
    bool othersBackup(const std::string& path) const;
    // Whether a write to `path` is recorded (under `mutex_`).
    bool journaledWrite(const std::string& path) const;
    // Keeps a copy of what a backup the step writes holds.
    void keepBackup(const std::string& path, std::string_view content);
    bool insideCreatedFolder(const std::string& path) const;
    // What a write is about to replace, and recording it once written.
    struct Before {
        std::optional<std::string> content;
        std::optional<std::string> copy;
        std::optional<std::string> mode;
    };
    Before takeBefore(const std::string& path);
    // An error when `path` is someone else's backup and no copy of it could be kept.
    Result<void> keptIfOthers(const std::string& path, const Before& before);
    void recordWrite(const std::string& path, const Before& before, std::string_view after);

    std::shared_ptr<ChangeJournal> journal_;
    std::string step_;
    std::mutex mutex_;
    std::vector<std::string> createdFolders_;
    std::vector<std::string> displacedBackups_;  // other's backups this step removed
    bool backupsToo_ = false;
    std::vector<std::string> alsoWatched_;
    bool started_ = false;
    bool settled_ = false;
    mutable std::mutex unrecordedMutex_;
    std::vector<std::string> unrecorded_;
};

// What a program the app runs does to a file it is known to change (`git config --global` and
// `gh auth setup-git` to ~/.gitconfig, `claude mcp add` to ~/.claude.json), journaled as one
// change: the file is read when this is made, before the program runs, and again at `finish`.
class ProgramChangeRecord {
public:
    // `kind`: the record's kind when the file was changed ("git-config"); "edited", "created" or
    // "removed" as it went when empty.
    // `fs`: the step's file system; when it journals the step, the step's start is written
    // before the program runs.
    ProgramChangeRecord(std::shared_ptr<ChangeJournal> journal,
                        std::shared_ptr<FileSystemOperating> fs, std::string path, std::string step,
                        std::string kind = {});
    // Records what changed, if anything; a sentence for the step's transcript when the journal
    // couldn't record it.
    std::optional<std::string> finish();

private:
    std::shared_ptr<ChangeJournal> journal_;
    std::shared_ptr<FileSystemOperating> fs_;
    std::string path_;
    std::string step_;
    std::string kind_;
    std::optional<std::string> before_;
    std::optional<std::string> backup_;
    std::optional<std::string> mode_;
};

// Ends a step that wrote through `fs` outside a stream of events (a change the user applied from a
// sheet): settles it, and returns what the journal couldn't record, in sentences to show.
std::vector<std::string> settleStep(const std::shared_ptr<FileSystemOperating>& fs);

// The step's events, with a line for each change the journal couldn't record (see
// `JournalingFileSystem::unrecorded`) before the step's end; the events themselves when `fs` does
// not journal.
Stream<StepEvent> withUnrecordedChanges(Stream<StepEvent> events,
                                        std::shared_ptr<FileSystemOperating> fs);

// Permission bits as a record keeps them ("0644"), and back; nothing for text that is not one.
std::string modeText(unsigned permissions);
std::optional<unsigned> modeFromText(std::string_view text);

// The SHA-256 of a folder: of each file's relative path and content, in sorted order.
Result<std::string> folderDigest(const FileSystemOperating& fs, const std::string& folder);

// Puts back what change `id` changed: the file's content before it, only while the file still holds
// exactly what the change left; a created file or folder is removed, only while unchanged. The
// restore is itself a journaled change ("restore ID", or `step` when given: the undo of several
// changes to one file is one step). Returns what was done, in a sentence, or why nothing was.
Result<std::string> restoreChange(const std::shared_ptr<FileSystemOperating>& fs,
                                  const std::shared_ptr<ChangeJournal>& journal, int id,
                                  const std::optional<std::string>& step = std::nullopt);

}  // namespace kelvano
