#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// What the screen says under a verification that failed: why the shell gave no answer, when the
// verifier knows, and what to run in a new Terminal window.
std::vector<Element> verificationFailureHelp(const JavaVerifier::Result& result);

// The verification's answer as a section of the report the user shares.
std::string verificationReportSection(const Remediation& remediation,
                                      const JavaVerifier::Result& result);

// The Java screen: probes the Mac, shows the verdict, lets the user pick a fix and runs it in a
// sheet, verifies it in a fresh login shell, and hands over to the audit.
//
// States and transitions:
//   probing ──(the look is in)──> diagnosed
//   diagnosed ──(install, remediate, keep legacy)──> remediating (the sheet over the diagnosis)
//   remediating ──(the sheet: success)──> verifying, or completed for a fix with nothing to verify
//   remediating ──(the sheet: failure)──> failed;  ──(the sheet: canceled)──> diagnosed, as it was
//   verifying ──(the answer)──> verified
//   verified (failed) ──Try again──> verifying
//   verified (installed, no JAVA_HOME) ──Set JAVA_HOME──> verified, probing ──> remediating
//   verified (failed), failed ──Back──> probing: the diagnosis shows what the fix did
// A fix starts only from `diagnosed` or `verified`, and only while this screen is the one on top;
// while the screen probes, nothing on it leads away from it.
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
    // After a fix that failed or did not verify, Back is the screen's own "Back": the Mac is
    // looked at again. A sheet that is up takes Escape itself.
    bool back() override;
    bool showsOwnBack() const override;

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
    // Back after a fix that failed or did not verify: the Mac is looked at again, since the fix
    // may have changed it.
    void lookAgain();
    void continueToAudit(const std::optional<Diagnosis>& diagnosis);
    // Whether this screen is the one the user sees: nothing has been pushed over it.
    bool onTop() const;
    const SystemProfile* planningProfile() const;

    Element renderState();
    // Where the user is: diagnose, fix, verify, audit, each with its state.
    Element place() const;
    // Diagnose, fix and verify, each with its state.
    std::vector<Element::StepMark> stepMarks() const;
    Element renderDetail(const Diagnosis& diagnosis);
    Element renderChooser(const std::string& context, int& chosenMajor);
    Element renderVerified(const Verified& verified);

    AppContext context_;
    // Its place on the navigation stack: the stack's length when the screen was made for its entry.
    size_t depth_ = 0;
    State state_;
    std::unique_ptr<JavaFixSheet> sheet_;
    std::optional<Diagnosis> lastDiagnosis_;
    std::optional<Remediation> lastD1Remediation_;
    std::optional<Remediation> lastD2Remediation_;
    bool probing_ = false;
    bool looked_ = false;  // the screen's own look has come in
    // The Set JAVA_HOME follow-up found no JDK; the diagnosis of the fresh look says so.
    bool noJDKForJavaHome_ = false;
    // The fix running or last run is the JAVA_HOME follow-up of a verified install.
    bool followUp_ = false;
    // The verification the follow-up was started from: a review cancelled returns to it.
    std::optional<Verified> beforeFollowUp_;

    int d1ChosenMajor_ = kRecommendedJavaMajor;
    int d3ChosenMajor_ = kRecommendedJavaMajor;
    VisitEvents visit_;

    // On `noErrorsFound`.
    ClosingFeedback feedback_;
    ChangesSection changes_;               // on the verification's result
    CopyReportButton copyReport_;          // on the error frame
    CopyReportButton verificationReport_;  // on a verification that failed, with its answer
};

}  // namespace kelvano
