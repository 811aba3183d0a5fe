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
#include "screens/changes_section.h"
#include "setup/install_output_filter.h"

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
    // A sheet that goes away stops its run.
    ~JavaFixSheet();
    JavaFixSheet(const JavaFixSheet&) = delete;
    JavaFixSheet& operator=(const JavaFixSheet&) = delete;

    // Starts the run, or builds the ~/.zprofile preview. Once.
    void appear();
    Element render();

    const Remediation& remediation() const { return remediation_; }
    const std::vector<std::string>& lines() const { return lines_; }
    bool running() const { return started_ && !ended_; }

private:
    Element renderLive();
    Element renderZprofile();
    void cancel();
    void runEnded(std::optional<int32_t> exitCode);
    void finish(Outcome outcome);
    void sendTerminalEvent();
    // The run's one terminal usage event: the first one sent wins.
    void sendOnce(const events::Event& event);
    JavaFixRunner runner() const;
    ZprofileWriter zprofileWriter() const;

    AppContext context_;
    Remediation remediation_;
    std::function<void(Outcome)> onFinish_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::stop_source cancel_;
    bool started_ = false;
    bool finished_ = false;
    bool didEmitTerminalEvent_ = false;
    CopyReportButton copyReport_{context_};  // on a failed run's footer

    // The live run.
    std::vector<std::string> lines_;
    InstallOutputFilter filter_;
    std::optional<int32_t> exitCode_;
    bool ended_ = false;  // the run is over, with or without a code
    bool canceledByUser_ = false;
    std::optional<DiffPreview> zshrcPreview_;
    bool zshrcApplied_ = false;
    std::optional<std::string> zshrcError_;

    // The ~/.zprofile review.
    std::optional<DiffPreview> preview_;
    std::optional<std::string> loadError_;
    std::optional<std::string> applyError_;
    bool didApply_ = false;
    bool showFullFile_ = false;
};

}  // namespace kelvano
