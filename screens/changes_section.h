#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/change_journal.h"
#include "screens/app_context.h"

namespace kelvano {

// "What changed on your Mac": the changes of this visit, newest first, one per file and step, each
// with Show (what it changed, against the copy from before the step) and Undo (after a
// confirmation that names the file; it undoes the step's changes to the file, newest first).
// Both read files, so both run in the background while the section says what it waits for.
// Nothing when the visit changed nothing.
class ChangesSection {
public:
    explicit ChangesSection(AppContext context) : context_(std::move(context)) {}
    std::optional<Element> render();

private:
    void show(int id);
    void undo(int id);
    // This visit's changes, newest first; read again only when the journal has grown.
    const std::vector<ChangeJournal::Entry>& visitChanges();
    // This visit's changes, one group per file and step (a step that made a file and then
    // changed it made one change to it), the newest group first and each newest first. A group
    // is known by its newest change's number.
    std::vector<std::vector<ChangeJournal::Entry>> visitGroups();
    std::vector<ChangeJournal::Entry> group(int id);

    AppContext context_;
    std::optional<uintmax_t> readSize_;
    std::vector<ChangeJournal::Entry> changes_;
    std::optional<int> shown_;               // the change whose difference is open
    std::optional<std::string> difference_;  // its difference, once read
    std::optional<int> confirming_;          // the change whose undo waits for a yes
    std::optional<int> restoring_;           // the change being undone
    std::optional<std::string> message_;
    Lifetime life_;
};

// What a change did to a text, line by line: "- " for a line it took away, "+ " for one it added,
// "  " for one it kept.
std::string lineDifference(const std::string& before, const std::string& after);

// "Copy report": puts the report to share on the clipboard (made in the background, since it
// checks the Mac) and says so. Nothing when the app has no report to make.
class CopyReportButton {
public:
    explicit CopyReportButton(AppContext context) : context_(std::move(context)) {}
    std::optional<Element> render();
    // What the screen saw that the report would not find again by itself (a verification's
    // answer), as a Markdown section for the report's end; masked as the rest of it is.
    // A new one makes a new report: the last one's "Copied" goes.
    void setSeen(std::string section) {
        seen_ = std::move(section);
        copied_ = false;
    }

private:
    AppContext context_;
    std::string seen_;
    Lifetime life_;
    bool making_ = false;
    bool copied_ = false;
};

}  // namespace kelvano
