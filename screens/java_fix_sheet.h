#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "java/java_fix_runner.h"
#include "java/java_remediation.h"
#include "mac/file_append_writer.h"
#include "screens/app_context.h"
#include "screens/step_sheet.h"

namespace kelvano {

// Carries out one Java fix in a sheet over the screen that chose it. The two ~/.zprofile plans are
// reviewed and applied; every other plan runs as a live transcript. Either way the owner hears
// one outcome, and the run's terminal usage event is sent exactly once.
class JavaFixSheet {
public:
    struct Outcome {
        enum class Kind { success, failure, canceled };
        Kind kind = Kind::canceled;
        std::string message;
        bool operator==(const Outcome&) const = default;
    };

    JavaFixSheet(AppContext context, Remediation remediation,
                 std::function<void(Outcome)> onFinish);
    JavaFixSheet(const JavaFixSheet&) = delete;
    JavaFixSheet& operator=(const JavaFixSheet&) = delete;

    // Starts the run, or builds the ~/.zprofile preview. Once.
    void appear();
    Element render();

    const Remediation& remediation() const { return remediation_; }

private:
    StepSheet::Options runOptions();
    std::vector<Element> zshrcFollowUp();
    std::string failureMessage(const BatchOutcome& outcome) const;
    void runEnded(const BatchOutcome& outcome);
    Element renderZprofile();
    void finish(Outcome outcome);
    // The review's one terminal usage event: the first one sent wins.
    void sendOnce(const events::Event& event);
    JavaFixRunner runner() const;
    ZprofileWriter zprofileWriter() const;
    // The .zprofile the review edits, as the user reads it ("~/.zprofile").
    std::string zprofileShown() const;

    AppContext context_;
    Remediation remediation_;
    std::function<void(Outcome)> onFinish_;
    bool started_ = false;
    bool finished_ = false;
    bool didEmitTerminalEvent_ = false;
    Lifetime life_;  // its handlers do nothing once it is gone

    // The live run, and the ~/.zshrc lines a mise or jEnv fix still needs after it.
    std::unique_ptr<StepSheet> run_;
    std::optional<DiffPreview> zshrcPreview_;
    std::optional<std::string> zshrcError_;

    // The ~/.zprofile review.
    std::optional<DiffPreview> preview_;
    std::optional<std::string> loadError_;
    std::optional<std::string> applyError_;
    bool didApply_ = false;
    bool showFullFile_ = false;
};

}  // namespace kelvano
