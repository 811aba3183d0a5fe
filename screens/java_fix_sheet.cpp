/*
 * Runs one chosen Java fix in a sheet and reports its end to the owner through `finish`, which
 * calls the handler given at construction once with success, failure or canceled. A fix that edits
 * the zprofile reads a preview of the append, shows it for review and writes it on Apply; any
 * other fix runs as a single step inside a `StepSheet`, which after success may offer to append to
 * the zshrc as well. `appear` must come before `render`: it reads the preview or builds the
 * `StepSheet`, and `render` shows the `StepSheet` when there is one and the zprofile review
 * otherwise. On the zprofile path `sendOnce` sends the run's usage event; on the step path
 * `endEvents` does.
 */
#include "screens/java_fix_sheet.h"

#include <algorithm>

#include "host/text.h"
#include "journal/change_journal.h"
#include "screens/mac_observer.h"

namespace kelvano {
namespace {

using Style = Element::Style;
using Role = Element::Role;

// Takes the lines and id by value and moves them into the element, so callers can hand over
// temporaries without a copy.
Element transcriptOf(std::vector<std::string> lines, std::string id) {
    Element transcript;
    transcript.kind = Element::Kind::transcript;
    transcript.id = std::move(id);
    transcript.lines = std::move(lines);
    return transcript;
}

// The review's lines: the new ones marked "+ ", and in the whole file the others indented to match,
// so what the edit adds stands out wherever it is read.
std::vector<std::string> reviewLines(const DiffPreview& preview, bool wholeFile) {
    std::vector<std::string> shown;
    // Only the changes: each added line with its marker, nothing else.
    if (!wholeFile) {
        for (const auto& line : preview.linesAdded)
            shown.push_back("+ " + line);
        return shown;
    }
    const std::vector<std::string> lines = text::splitLines(preview.proposedContents);
    // The edit appends: the added lines are the file's last ones.
    const size_t added = preview.linesAdded.size();
    const bool atTheEnd =
        lines.size() >= added &&
        std::equal(preview.linesAdded.begin(), preview.linesAdded.end(), lines.end() - added);
    std::vector<bool> isAdded(lines.size(), false);
    if (atTheEnd) {
        std::fill(isAdded.end() - static_cast<std::ptrdiff_t>(added), isAdded.end(), true);
    } else {
        // Not at the end after all: each added line's last match is the one added.
        for (const auto& line : preview.linesAdded) {
            for (size_t i = lines.size(); i-- > 0;) {
                if (!isAdded[i] && lines[i] == line) {
                    isAdded[i] = true;
                    break;
                }
            }
        }
    }
    // Unmarked lines get two spaces, the width of "+ ", so the file's text stays aligned.
    for (size_t i = 0; i < lines.size(); ++i)
        shown.push_back((isAdded[i] ? "+ " : "  ") + lines[i]);
    return shown;
}

}  // namespace

// Keeps the context, the plan and the handler; nothing is read or run until `appear`.
JavaFixSheet::JavaFixSheet(AppContext context, Remediation remediation,
                           std::function<void(Outcome)> onFinish)
    : context_(std::move(context)),
      remediation_(std::move(remediation)),
      onFinish_(std::move(onFinish)) {}

// Builds a fresh runner on each call, from the product's settings and whatever the Mac observer
// holds at that moment.
JavaFixRunner JavaFixSheet::runner() const {
    const ProductConfig& product = *context_.product;
    MacInstallKit kit = MacInstallKit::forMac(context_.services, product.shellMarker(),
                                              product.displayName(), product.cacheDirName());
    // The sheet's texts and edits are made on the main thread, which never waits for zsh: the
    // start-up files are where the look under the sheet saw them (the home folder without one).
    kit.startupFiles = {};
    // With no observer or no look yet, the kit keeps the architecture `forMac` gave it and the
    // empty start-up files.
    if (const auto& look = context_.mac ? context_.mac->current() : std::nullopt) {
        // Adoptium's package for the processor the look found, too.
        kit.architecture = adoptiumArchitecture(look->profile.architecture);
        if (!look->profile.startupFiles.zprofile.empty())
            kit.startupFiles = StartupFilesSource::known(look->profile.startupFiles);
    }
    return JavaFixRunner{std::move(kit)};
}

// Each call opens a journaling file system for the step named by the plan's id, so the append and
// its backup are recorded under this fix.
ZprofileWriter JavaFixSheet::zprofileWriter() const {
    const JavaFixRunner fixes = runner();
    const auto fs = JournalingFileSystem::forStep(context_.services.fs, context_.services.journal,
                                                  remediation_.id());
    return ZprofileWriter{FileAppendWriter{fixes.kit.startupFiles.get(fs->homeDirectory()).zprofile,
                                           fs, context_.product->shellMarker()},
                          context_.services.root.path("/usr/libexec/java_home")};
}

// The zprofile's path as the user reads it, used before a preview exists and in the read error.
std::string JavaFixSheet::zprofileShown() const {
    const std::string& home = context_.services.root.home();
    return text::homeShown(runner().kit.startupFiles.get(home).zprofile, home);
}

void JavaFixSheet::appear() {
    // Repeated calls do nothing, so the preview is read once and the `StepSheet` is made once.
    if (started_)
        return;
    started_ = true;
    // The zprofile path reads its preview here, synchronously, and returns without a `StepSheet`,
    // so `render` takes the review branch; a read error leaves the preview empty and `loadError_`
    // set.
    if (remediation_.editsZprofile()) {
        auto preview = zprofileWriter().previewJavaHome(true);
        if (preview)
            preview_ = std::move(preview).value();
        else
            loadError_ = "Couldn't read " + zprofileShown() + ": " + preview.error().description();
        return;
    }
    // Maps the batch's end to the sheet's outcome; the owner then moves on from its handler.
    run_ = std::make_unique<StepSheet>(context_, runOptions(), [this](BatchOutcome outcome) {
        switch (outcome.kind) {
            case BatchOutcome::Kind::succeeded:
                return finish({Outcome::Kind::success, remediation_.successMessage()});
            case BatchOutcome::Kind::failed:
                return finish({Outcome::Kind::failure, failureMessage(outcome)});
            case BatchOutcome::Kind::cancelled:
                return finish({Outcome::Kind::canceled, {}});
        }
    });
    run_->appear();
}

// The step's code text goes into the message, e.g. the exit code of the install that failed.
std::string JavaFixSheet::failureMessage(const BatchOutcome& outcome) const {
    return "Install failed (" + outcome.step.codeText() + "). The article at [Tallowby](" +
           context_.product->urls().javaUnableToLocate + ") may help.";
}

// One step built from the plan; the success button says only "Continue" for a plan that skips
// verification.
StepSheet::Options JavaFixSheet::runOptions() {
    StepSheet::Options options{
        .title = remediation_.progressTitle(),
        .explainer = remediation_.progressExplainer(),
        .batch = {{runner().step(remediation_)}, false},
        .idPrefix = "remediation",
        .succeeded = {"remediation-continue",
                      remediation_.skipsVerification() ? "Continue" : "Continue to verify"},
        .failed = {"remediation-close", "Close"},
    };
    options.failureMessage = [this](const BatchOutcome& outcome) {
        return failureMessage(outcome);
    };
    options.failureHelp = [this] {
        return std::vector{webLink(context_.platform, "remediation-article-link",
                                   "Open the article", context_.product->urls().javaDownload)};
    };
    // The run's one terminal usage event; `remediation_applied` went out when it was chosen.
    options.endEvents = [](const Step& step, const StepOutcome& outcome) {
        // Success reports code 0; a failure reports its exit code and code text, or no code and a
        // fixed text when the process gave none; a user cancel or a stop falls through to the
        // canceled event.
        switch (outcome.kind) {
            case StepOutcome::Kind::succeeded:
                return std::vector{events::remediationCompleted(step.id, 0)};
            case StepOutcome::Kind::failed:
                return std::vector{
                    outcome.exitCode
                        ? events::remediationFailed(step.id, outcome.exitCode, outcome.codeText())
                        : events::remediationFailed(step.id, std::nullopt,
                                                    "process ended without exit code")};
            case StepOutcome::Kind::cancelledByUser:
            case StepOutcome::Kind::stopped:
                break;
        }
        return std::vector{events::remediationCanceled(step.id)};
    };
    options.ended = [this](const BatchOutcome& outcome) { runEnded(outcome); };
    options.followUp = [this] { return zshrcFollowUp(); };
    return options;
}

void JavaFixSheet::runEnded(const BatchOutcome& outcome) {
    // Only a run that succeeded checks whether the zshrc needs the JAVA_HOME lines.
    if (outcome.kind != BatchOutcome::Kind::succeeded)
        return;
    auto followUp = runner().zshrcFollowUp(remediation_);
    // A check that failed is kept in `zshrcError_` and written into the run's log; an empty answer
    // means nothing to append, and the follow-up stays empty.
    if (!followUp) {
        zshrcError_ = followUp.error().description();
        run_->say(
            "Couldn't check " +
            text::homeShown(runner().kit.startupFiles.get(context_.services.root.home()).zshrc,
                            context_.services.root.home()) +
            ": " + *zshrcError_);
    } else if (*followUp) {
        zshrcPreview_ = std::move(**followUp);
    }
}

std::vector<Element> JavaFixSheet::zshrcFollowUp() {
    // Nothing pending, nothing asked: the `StepSheet` shows no follow-up.
    if (!zshrcPreview_)
        return {};
    const DiffPreview& preview = *zshrcPreview_;
    std::vector<Element> asked;
    asked.push_back(ui::text("One more thing: we need to append to `" + preview.shownPath +
                             "` so JAVA_HOME gets set in fresh shells."));
    asked.push_back(transcriptOf(preview.linesAdded, "zshrc-lines"));
    asked.push_back(ui::secondaryText("Backup: " + preview.shownBackupPath, Style::footnote));
    if (zshrcError_)
        asked.push_back(ui::text(*zshrcError_, Style::callout, "zshrc-error"));
    asked.push_back(ui::row({
        ui::button("zshrc-apply", "Apply " + preview.shownPath + " change", Role::prominent,
                   life_.guarded([this] {
                       const auto fs = JournalingFileSystem::forStep(
                           context_.services.fs, context_.services.journal, remediation_.id());
                       const FileAppendWriter writer{zshrcPreview_->path, fs,
                                                     context_.product->shellMarker()};
                       // A failed append keeps the preview, so the question stays up with the
                       // error under it and the user can try again or skip.
                       if (const auto applied = writer.apply(*zshrcPreview_); !applied) {
                           zshrcError_ = applied.error().shown();
                           return;
                       }
                       run_->say("Updated " + zshrcPreview_->shownPath + ". Backup at " +
                                 zshrcPreview_->shownBackupPath + ".");
                       for (auto& line : settleStep(fs))
                           run_->say(std::move(line));
                       // Clearing the preview after success is what removes the question from the
                       // sheet.
                       zshrcPreview_.reset();
                       zshrcError_.reset();
                   })),
        ui::button("zshrc-skip", "Skip", Role::bordered, life_.guarded([this] {
            // The path is copied out first, since the reset below destroys the preview that holds
            // it.
            const std::string skipped = zshrcPreview_->shownPath;
            zshrcPreview_.reset();
            zshrcError_.reset();
            run_->say("Skipped " + skipped +
                      " edit. JAVA_HOME may stay unset in fresh shells until you add the line "
                      "manually.");
        })),
    }));
    return asked;
}

void JavaFixSheet::sendOnce(const events::Event& event) {
    // Only the first event is tracked; any later one on the same sheet is dropped.
    if (didEmitTerminalEvent_)
        return;
    didEmitTerminalEvent_ = true;
    context_.telemetry->track(event);
}

void JavaFixSheet::finish(Outcome outcome) {
    // A second call, e.g. a button pressed twice, does nothing.
    if (finished_)
        return;
    finished_ = true;
    // The owner usually destroys this sheet in its handler: nothing of it is touched after.
    auto onFinish = std::move(onFinish_);
    onFinish(std::move(outcome));
}

Element JavaFixSheet::render() {
    // The step path's `StepSheet` renders itself; otherwise the zprofile review.
    return run_ ? run_->render() : renderZprofile();
}

Element JavaFixSheet::renderZprofile() {
    // Before the preview is read, the path comes from the runner's start-up files.
    const std::string zprofile = preview_ ? preview_->shownPath : zprofileShown();
    std::vector<Element> children = {
        ui::text("Set `JAVA_HOME` in `" + zprofile + "`", Style::title, "remediation-title")};
    if (didApply_ && preview_) {
        // Written: the review has become its record.
        children.push_back(ui::row(
            {ui::symbol("checkmark.circle.fill", "green", "Done"),
             ui::text(preview_->wasCreated ? "Created `" + zprofile + "` with the lines below."
                                           : "Added the lines below to `" + zprofile +
                                                 "`. Your earlier file is backed up to `" +
                                                 preview_->shownBackupPath + "`.",
                      Style::body, "zprofile-written")}));
    } else {
        children.push_back(ui::secondaryText(
            "Review the change before we write it. Your current file is backed up to `" + zprofile +
                ".bak`.",
            Style::footnote));
    }
    // A file that could not be read leaves only Close, which ends the sheet as a failure carrying
    // the read error.
    if (loadError_) {
        children.push_back(ui::text(*loadError_, Style::body, "zprofile-error"));
        children.push_back(ui::cancelling(
            ui::button("remediation-close", "Close", Role::bordered, life_.guarded([this] {
                finish({Outcome::Kind::failure, *loadError_});
            }))));
        return ui::column(std::move(children), "zprofile-sheet");
    }
    // The preview is read in `appear`; until it is there, only a progress line shows.
    if (!preview_) {
        children.push_back(ui::progress("Reading `" + zprofile + "`…", "zprofile-progress"));
        return ui::column(std::move(children), "zprofile-sheet");
    }
    // Used only when the file already sets JAVA_HOME: nothing is written, yet the run counts as
    // completed with code 0.
    const auto complete = [this](std::string message) {
        sendOnce(events::remediationCompleted(remediation_.id(), 0));
        finish({Outcome::Kind::success, std::move(message)});
    };
    if (preview_->alreadySet) {
        children.push_back(ui::text(
            "Your " + zprofile +
            " already sets JAVA_HOME via `$(/usr/libexec/java_home)` — no changes needed."));
        children.push_back(ui::button("remediation-continue", "Continue to verify", Role::prominent,
                                      life_.guarded([complete, zprofile] {
                                          complete("JAVA_HOME already set in " + zprofile + ".");
                                      })));
        return ui::column(std::move(children), "zprofile-sheet");
    }
    // Before writing, the review says whether the file is new and where its backup goes.
    if (!didApply_) {
        if (preview_->wasCreated)
            children.push_back(ui::text("Creating `" + zprofile + "` (didn't exist before)."));
        children.push_back(
            ui::secondaryText("Backup: " + preview_->shownBackupPath, Style::footnote));
    }
    const std::string onlyChanges = "Show only changes";
    const std::string fullFile = "Show full file";
    Element picker;
    picker.kind = Element::Kind::picker;
    picker.id = "zprofile-diff-mode";
    picker.options = {onlyChanges, fullFile};
    picker.value = showFullFile_ ? fullFile : onlyChanges;
    // The handler holds a handle to the sheet's life and ignores an edit that arrives after the
    // sheet is gone.
    picker.onEdit = [this, alive = life_.handle(), fullFile](const std::string& choice) {
        if (!alive.expired())
            showFullFile_ = choice == fullFile;
    };
    children.push_back(std::move(picker));
    // The picker's choice decides between the added lines alone and the whole file with them
    // marked.
    children.push_back(transcriptOf(reviewLines(*preview_, showFullFile_), "zprofile-diff"));
    if (applyError_)
        children.push_back(ui::text(*applyError_, Style::callout, "zprofile-error"));
    // Once written, Apply gives way to Continue, which ends the sheet as a success.
    if (didApply_) {
        children.push_back(ui::button(
            "remediation-continue", "Continue to verify", Role::prominent, life_.guarded([this] {
                finish({Outcome::Kind::success, remediation_.successMessage()});
            })));
        return ui::column(std::move(children), "zprofile-sheet");
    }
    children.push_back(ui::row({
        ui::button("zprofile-apply", "Apply", Role::prominent, life_.guarded([this] {
            const ZprofileWriter writer = zprofileWriter();
            // A failed write reports exit code 1 with the error and keeps the review up;
            // `sendOnce` means only this first event is tracked, even if a later Apply succeeds.
            if (const auto applied = writer.writer.apply(*preview_); !applied) {
                applyError_ = applied.error().shown();
                sendOnce(events::remediationFailed(remediation_.id(), 1, *applyError_));
                return;
            }
            // The file is written even when the journal is not, so the sheet counts as applied and
            // the journal's complaints show as the error.
            didApply_ = true;
            applyError_.reset();
            // Written; the journal may not have been.
            if (const auto unrecorded = settleStep(writer.writer.fs); !unrecorded.empty())
                applyError_ = text::join(unrecorded, " ");
            sendOnce(events::remediationCompleted(remediation_.id(), 0));
        })),
        ui::cancelling(
            ui::button("zprofile-cancel", "Cancel", Role::bordered, life_.guarded([this] {
                // Cancel ends the sheet with no message; the owner goes back to the diagnosis as
                // it was.
                sendOnce(events::remediationCanceled(remediation_.id()));
                finish({Outcome::Kind::canceled, {}});
            }))),
    }));
    return ui::column(std::move(children), "zprofile-sheet");
}

}  // namespace kelvano
