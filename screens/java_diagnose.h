#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "java/java_diagnosis.h"
#include "java/java_remediation.h"
#include "java/java_verifier.h"
#include "product/mac_look.h"
#include "profile/system_profile.h"
#include "screens/app_context.h"
#include "screens/changes_section.h"
#include "screens/feedback_card.h"
#include "screens/java_fix_sheet.h"

namespace kelvano {

// The Java screen: probes the Mac, shows the verdict, lets the user pick a fix and runs it in a
// sheet, verifies it in a fresh login shell, and hands over to the audit.
class JavaDiagnoseScreen final : public ScreenModel {
public:
    // Where the screen is, each state with what it shows.
    struct Probing {};
    struct Diagnosed {
        Diagnosis diagnosis;
        std::optional<Remediation> d1Remediation;
        std::optional<Remediation> d2Remediation;
    };
    struct Remediating {
        Remediation remediation;
    };
    struct Verifying {
        Remediation remediation;
    };
    struct Verified {
        Remediation remediation;
        JavaVerifier::Result result;
    };
    // A fix that needs no verification has run.
    struct Completed {
        std::string message;
    };
    struct Failed {
        std::string message;
    };
    using State =
        std::variant<Probing, Diagnosed, Remediating, Verifying, Verified, Completed, Failed>;

    explicit JavaDiagnoseScreen(AppContext context);

    std::string windowTitle() const override { return context_.product->displayName(); }
    Element render() override;
    void appear() override;

    const State& state() const { return state_; }
    JavaFixSheet* sheet() { return sheet_.get(); }

private:
    void run(const SystemProfile& profile);
    // Reports what a diagnosis on screen shows: its version chooser, its feedback card.
    void diagnosisShown(const Diagnosis& diagnosis);
    // Looks at the Mac afresh in the background, then `then` runs with the look.
    void probe(std::function<void(const MacLook&)> then);
    void startRemediation(const Remediation& plan, std::optional<Diagnosis> lastDiagnosis,
                          std::optional<Remediation> lastD1, std::optional<Remediation> lastD2);
    void sheetFinished(JavaFixSheet::Outcome outcome);
    void verify(const Remediation& plan);
    void verified(const Remediation& plan, JavaVerifier::Result result);
    void setJavaHomeFollowUp();
    void backToDiagnosis();
    void continueToAudit(const std::optional<Diagnosis>& diagnosis);
    const SystemProfile* planningProfile() const;

    Element renderState();
    // Where the user is: diagnose, fix, verify, audit, each with its state.
    Element place() const;
    Element renderDetail(const Diagnosis& diagnosis);
    Element renderChooser(const std::string& context, int& chosenMajor);
    Element renderVerified(const Verified& verified);

    AppContext context_;
    State state_;
    std::unique_ptr<JavaFixSheet> sheet_;
    std::optional<Diagnosis> lastDiagnosis_;
    std::optional<Remediation> lastD1Remediation_;
    std::optional<Remediation> lastD2Remediation_;
    bool probing_ = false;
    bool looked_ = false;  // the screen's own look has come in
    // The Set JAVA_HOME follow-up found no JDK; the diagnosis of the fresh look says so.
    bool noJDKForJavaHome_ = false;

    int d1ChosenMajor_ = kRecommendedJavaMajor;
    int d3ChosenMajor_ = kRecommendedJavaMajor;
    VisitEvents visit_;

    // On `noErrorsFound`.
    ClosingFeedback feedback_;
    ChangesSection changes_;       // on the verification's result
    CopyReportButton copyReport_;  // on the error frame
};

}  // namespace kelvano
