#include "screens/java_fix_sheet.h"

#include "host/tasks.h"
#include "host/text.h"
#include "journal/change_journal.h"

namespace kelvano {
namespace {

using Style = Element::Style;
using Role = Element::Role;

Element transcriptOf(std::vector<std::string> lines, std::string id) {
    Element transcript;
    transcript.kind = Element::Kind::transcript;
    transcript.id = std::move(id);
    transcript.lines = std::move(lines);
    return transcript;
}

}  // namespace

JavaFixSheet::JavaFixSheet(AppContext context, Remediation remediation,
                           std::function<void(Outcome)> onFinish)
    : context_(std::move(context)),
      remediation_(std::move(remediation)),
      onFinish_(std::move(onFinish)) {}

JavaFixRunner JavaFixSheet::runner() const {
    const ProductConfig& product = *context_.product;
    return JavaFixRunner{MacInstallKit::forMac(context_.services, product.shellMarker(),
                                               product.displayName(), product.cacheDirName())};
}

JavaFixSheet::~JavaFixSheet() {
    cancel_.request_stop();
}

ZprofileWriter JavaFixSheet::zprofileWriter() const {
    const auto fs = JournalingFileSystem::forStep(context_.services.fs, context_.services.journal,
                                                  remediation_.id());
    return ZprofileWriter{
        FileAppendWriter{fs->homeDirectory() + "/.zprofile", fs, context_.product->shellMarker()},
        context_.services.root.path("/usr/libexec/java_home")};
}

void JavaFixSheet::appear() {
    if (started_)
        return;
    started_ = true;
    if (remediation_.editsZprofile()) {
        auto preview = zprofileWriter().previewJavaHome(true);
        if (preview)
            preview_ = std::move(preview).value();
        else
            loadError_ = "Couldn't read ~/.zprofile: " + preview.error().description();
        return;
    }
    // The run's lines come back through the main queue, and only while this sheet exists.
    MainQueue& main = *context_.main;
    const std::weak_ptr<int> alive = alive_;
    const auto post = [&main, alive, self = this](std::function<void(JavaFixSheet&)> change) {
        main.post([alive, self, change = std::move(change)] {
            if (!alive.expired())
                change(*self);
        });
    };
    context_.work->run<int>(
        {alive_, cancel_.get_token()},
        [runner = runner(), remediation = remediation_, post](std::stop_token stop) {
            auto run = runner.run(remediation);
            std::optional<int32_t> code;
            follow(run, stop, [&](StreamEvent event) {
                if (event.kind == StreamEvent::Kind::output)
                    post([line = std::move(event.text)](JavaFixSheet& sheet) {
                        sheet.lines_.push_back(line);
                    });
                else if (event.kind == StreamEvent::Kind::completed)
                    code = event.exitCode;
            });
            post([code](JavaFixSheet& sheet) { sheet.runEnded(code); });
            return 0;
        },
        [](int) {});
}

void JavaFixSheet::cancel() {
    if (!running() || canceledByUser_)
        return;
    canceledByUser_ = true;
    cancel_.request_stop();
    // The run stops its program; its end arrives through the main queue, but the user has left
    // already, and a sheet that goes away sends its event now.
    sendTerminalEvent();
    finish({Outcome::Kind::canceled, {}});
}

void JavaFixSheet::runEnded(std::optional<int32_t> exitCode) {
    ended_ = true;
    exitCode_ = exitCode;
    sendTerminalEvent();
    if (canceledByUser_)
        return finish({Outcome::Kind::canceled, {}});
    if (exitCode_ != 0) {
        if (context_.services.journal)
            (void)context_.services.journal->recordFailure(remediation_.id(), lines_);
        return;
    }
    auto followUp = runner().zshrcFollowUp(remediation_);
    if (!followUp)
        zshrcError_ = followUp.error().description();
    else if (*followUp)
        zshrcPreview_ = std::move(**followUp);
}

void JavaFixSheet::sendTerminalEvent() {
    const std::string id = remediation_.id();
    if (canceledByUser_)
        sendOnce(events::remediationCanceled(id));
    else if (!exitCode_)
        sendOnce(events::remediationFailed(id, std::nullopt, "process ended without exit code"));
    else if (*exitCode_ != 0)
        sendOnce(
            events::remediationFailed(id, *exitCode_, "exit code " + std::to_string(*exitCode_)));
    else
        sendOnce(events::remediationCompleted(id, 0));
}

void JavaFixSheet::sendOnce(const events::Event& event) {
    if (didEmitTerminalEvent_)
        return;
    didEmitTerminalEvent_ = true;
    context_.telemetry->track(event);
}

void JavaFixSheet::finish(Outcome outcome) {
    if (finished_)
        return;
    finished_ = true;
    // The owner usually destroys this sheet in its handler: nothing of it is touched after.
    auto onFinish = std::move(onFinish_);
    onFinish(std::move(outcome));
}

Element JavaFixSheet::render() {
    return remediation_.editsZprofile() ? renderZprofile() : renderLive();
}

Element JavaFixSheet::renderLive() {
    std::vector<Element> children = {
        ui::text(remediation_.progressTitle(), Style::title, "remediation-title"),
        ui::secondaryText(remediation_.progressExplainer(), Style::footnote),
        transcriptOf(filter_.apply(lines_), "remediation-transcript"),
    };
    // Homebrew's recovery from a JDK missing behind "already installed" is called out.
    for (const auto& line : lines_) {
        if (text::contains(line, "Retrying with `brew reinstall")) {
            children.push_back(ui::text(line, Style::caption, "remediation-retry-line"));
            break;
        }
    }
    if (!ended_) {
        Element cancelButton = ui::cancelling(ui::button("remediation-cancel",
                                                         canceledByUser_ ? "Canceling…" : "Cancel",
                                                         Role::bordered, [this] { cancel(); }));
        cancelButton.enabled = !canceledByUser_;
        children.push_back(ui::labelled(ui::progress(), remediation_.progressTitle()));
        children.push_back(std::move(cancelButton));
    } else if (exitCode_ == 0 && zshrcPreview_ && !zshrcApplied_) {
        const DiffPreview& preview = *zshrcPreview_;
        children.push_back(ui::text("One more thing: we need to append to `" + preview.path +
                                    "` so JAVA_HOME gets set in fresh shells."));
        children.push_back(transcriptOf(preview.linesAdded, "zshrc-lines"));
        children.push_back(ui::secondaryText("Backup: " + preview.backupPath, Style::footnote));
        if (zshrcError_)
            children.push_back(ui::text(*zshrcError_, Style::callout, "zshrc-error"));
        children.push_back(ui::row({
            ui::button("zshrc-apply", "Apply ~/.zshrc change", Role::prominent,
                       [this] {
                           const FileAppendWriter writer{
                               zshrcPreview_->path,
                               JournalingFileSystem::forStep(context_.services.fs,
                                                             context_.services.journal,
                                                             remediation_.id()),
                               context_.product->shellMarker()};
                           if (const auto applied = writer.apply(*zshrcPreview_); !applied) {
                               zshrcError_ = applied.error().description();
                               return;
                           }
                           zshrcApplied_ = true;
                           lines_.push_back("Updated " + zshrcPreview_->path + ". Backup at " +
                                            zshrcPreview_->backupPath + ".");
                       }),
            ui::button("zshrc-skip", "Skip", Role::bordered,
                       [this] {
                           zshrcPreview_.reset();
                           lines_.push_back(
                               "Skipped ~/.zshrc edit. JAVA_HOME may stay unset in fresh shells "
                               "until you add the line manually.");
                       }),
        }));
    } else if (exitCode_ == 0) {
        if (zshrcError_ && !zshrcPreview_)
            children.push_back(ui::text("Couldn't check ~/.zshrc: " + *zshrcError_, Style::callout,
                                        "zshrc-error"));
        children.push_back(
            ui::button("remediation-continue",
                       remediation_.skipsVerification() ? "Continue" : "Continue to verify",
                       Role::prominent, [this] {
                           finish({Outcome::Kind::success, remediation_.successMessage()});
                       }));
    } else {
        const std::string code =
            exitCode_ ? "exit code " + std::to_string(*exitCode_) : "no exit code";
        const std::string message = "Install failed (" + code + "). The article at [Tallowby](" +
                                    context_.product->urls().javaUnableToLocate + ") may help.";
        children.push_back(ui::text(message, Style::body, "remediation-failure"));
        children.push_back(webLink(context_.platform, "remediation-article-link",
                                   "Open the article", context_.product->urls().javaDownload));
        if (auto copy = copyReport_.render())
            children.push_back(std::move(*copy));
        children.push_back(ui::cancelling(
            ui::button("remediation-close", "Close", Role::bordered, [this, message] {
                finish({Outcome::Kind::failure, message});
            })));
    }
    return ui::column(std::move(children), "remediation-progress");
}

Element JavaFixSheet::renderZprofile() {
    std::vector<Element> children = {
        ui::text("Set `JAVA_HOME` in `~/.zprofile`", Style::title, "remediation-title"),
        ui::secondaryText("Review the change before we write it. Your current file is backed up to "
                          "`~/.zprofile.bak`.",
                          Style::footnote),
    };
    if (loadError_) {
        children.push_back(ui::text(*loadError_, Style::body, "zprofile-error"));
        children.push_back(
            ui::cancelling(ui::button("remediation-close", "Close", Role::bordered, [this] {
                finish({Outcome::Kind::failure, *loadError_});
            })));
        return ui::column(std::move(children), "zprofile-sheet");
    }
    if (!preview_)
        return ui::column(std::move(children), "zprofile-sheet");
    const auto complete = [this](std::string message) {
        sendOnce(events::remediationCompleted(remediation_.id(), 0));
        finish({Outcome::Kind::success, std::move(message)});
    };
    if (preview_->alreadySet) {
        children.push_back(ui::text(
            "Your ~/.zprofile already sets JAVA_HOME via `$(/usr/libexec/java_home)` — no changes "
            "needed."));
        children.push_back(
            ui::button("remediation-continue", "Continue to verify", Role::prominent,
                       [complete] { complete("JAVA_HOME already set in ~/.zprofile."); }));
        return ui::column(std::move(children), "zprofile-sheet");
    }
    if (preview_->wasCreated)
        children.push_back(ui::text("Creating `~/.zprofile` (didn't exist before)."));
    children.push_back(ui::secondaryText("Backup: " + preview_->backupPath, Style::footnote));
    const std::string onlyChanges = "Show only changes";
    const std::string fullFile = "Show full file";
    Element picker;
    picker.kind = Element::Kind::picker;
    picker.id = "zprofile-diff-mode";
    picker.options = {onlyChanges, fullFile};
    picker.value = showFullFile_ ? fullFile : onlyChanges;
    picker.onEdit = [this, fullFile](const std::string& choice) {
        showFullFile_ = choice == fullFile;
    };
    children.push_back(std::move(picker));
    children.push_back(transcriptOf(
        showFullFile_ ? text::splitLines(preview_->proposedContents) : preview_->linesAdded,
        "zprofile-diff"));
    if (applyError_)
        children.push_back(ui::text(*applyError_, Style::callout, "zprofile-error"));
    if (didApply_) {
        children.push_back(
            ui::button("remediation-continue", "Continue to verify", Role::prominent, [this] {
                finish({Outcome::Kind::success, remediation_.successMessage()});
            }));
        return ui::column(std::move(children), "zprofile-sheet");
    }
    children.push_back(ui::row({
        ui::button("zprofile-apply", "Apply", Role::prominent,
                   [this] {
                       if (const auto applied = zprofileWriter().writer.apply(*preview_);
                           !applied) {
                           applyError_ = applied.error().description();
                           sendOnce(events::remediationFailed(remediation_.id(), 1, *applyError_));
                           return;
                       }
                       didApply_ = true;
                       applyError_.reset();
                       sendOnce(events::remediationCompleted(remediation_.id(), 0));
                   }),
        ui::cancelling(ui::button("zprofile-cancel", "Cancel", Role::bordered,
                                  [this] {
                                      sendOnce(events::remediationCanceled(remediation_.id()));
                                      finish({Outcome::Kind::canceled, {}});
                                  })),
    }));
    return ui::column(std::move(children), "zprofile-sheet");
}

}  // namespace kelvano
