#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "java/java_diagnosis.h"
#include "mac/file_append_writer.h"
#include "setup/setup_stages.h"

namespace kelvano {

struct ProductCopy {
    std::string welcomeExplainer;
    std::string primaryCTA;                      // the welcome screen's start button
    std::optional<std::string> welcomeHeadline;  // absent: the title is `displayName`
};

// Outbound links, all absolute.
struct ProductURLs {
    std::string articleBase;
    std::string privacy;
    std::string javaDownload;
    std::string javaUnableToLocate;
    std::string javaHome;
    std::string commandLineTools;
    std::string macosUpgrade;
    std::string warpAffiliate;
};

struct ConsentCopy {
    std::string whatTitle;
    std::vector<std::string> whatBullets;
    std::string privacyTitle;
    std::vector<std::string> privacyBullets;
};

struct GoalOption {
    std::string key;
    std::string label;
    std::optional<std::string> detailPrompt;
};

struct GoalPrompt {
    std::string question;
    std::string subcopy;
    std::string surface;
    int detailMaxChars = 0;
    std::vector<GoalOption> options;
};

enum class Outcome { ready, still_blocked, unsure };
const char* toString(Outcome outcome);

// Where a next-step answer leads.
class OfferRoute {
public:
    enum class Kind { content, audit, guidedHelpWTP, aiCodingInterest };

    static OfferRoute content(std::string offerID) {
        return {Kind::content, std::move(offerID), nullptr};
    }
    static OfferRoute audit(std::optional<OfferRoute> then = {}) {
        return {Kind::audit, {}, then ? std::make_shared<const OfferRoute>(*then) : nullptr};
    }
    static OfferRoute guidedHelpWTP() { return {Kind::guidedHelpWTP, {}, nullptr}; }
    static OfferRoute aiCodingInterest() { return {Kind::aiCodingInterest, {}, nullptr}; }

    Kind kind() const { return kind_; }
    const std::string& offerID() const { return offerID_; }
    // The route followed after the audit.
    const OfferRoute* then() const { return then_.get(); }

    bool operator==(const OfferRoute& other) const;

private:
    OfferRoute(Kind kind, std::string offerID, std::shared_ptr<const OfferRoute> then)
        : kind_(kind), offerID_(std::move(offerID)), then_(std::move(then)) {}

    Kind kind_;
    std::string offerID_;
    std::shared_ptr<const OfferRoute> then_;
};

struct NextStepOption {
    std::string key;
    std::string label;
    Outcome outcome = Outcome::unsure;
    OfferRoute offer = OfferRoute::guidedHelpWTP();
};

struct NextStepPrompt {
    std::string question;
    std::string leadIn;
    std::string surface;
    std::vector<NextStepOption> options;
};

struct OfferSpec {
    std::string offerID;
    std::string surface;
    std::string title;
    std::string body;
    std::string actionLabel;
    std::optional<std::string> price;
    std::optional<std::string> disclosure;
    std::optional<std::string> destination;
    std::string eligibilityReason;
};

// Everything that differs between the two products. Immutable; the engine reads the current one.
class ProductConfig {
public:
    ProductConfig(std::string appID, std::string displayName, std::string appSupportDirName,
                  std::string userDefaultsPrefix, std::string shellConfigMarker,
                  bool datedShellMarker, std::string cacheDirName, ProductCopy copy,
                  ProductURLs urls, ConsentCopy consent,
                  std::shared_ptr<const DiagnosisProfile> diagnosisProfile,
                  std::optional<GoalPrompt> goalPrompt,
                  std::optional<NextStepPrompt> nextStepPrompt,
                  std::map<std::string, OfferSpec> offerCatalog, SetupFlow flow);

    const std::string& appID() const { return appID_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& appSupportDirName() const { return appSupportDirName_; }
    const std::string& userDefaultsPrefix() const { return userDefaultsPrefix_; }
    const std::string& shellConfigMarker() const { return shellConfigMarker_; }
    bool datedShellMarker() const { return datedShellMarker_; }
    const std::string& cacheDirName() const { return cacheDirName_; }
    const ProductCopy& copy() const { return copy_; }
    const ProductURLs& urls() const { return urls_; }
    const ConsentCopy& consent() const { return consent_; }
    const DiagnosisProfile& diagnosisProfile() const { return *diagnosisProfile_; }
    const std::optional<GoalPrompt>& goalPrompt() const { return goalPrompt_; }
    const std::optional<NextStepPrompt>& nextStepPrompt() const { return nextStepPrompt_; }
    const std::map<std::string, OfferSpec>& offerCatalog() const { return offerCatalog_; }
    SetupFlow flow() const { return flow_; }

    // The welcome screen's title.
    std::string welcomeTitle() const { return copy_.welcomeHeadline.value_or(displayName_); }
    // How this product marks the lines it adds to start-up files.
    ShellMarker shellMarker() const { return ShellMarker{shellConfigMarker_, datedShellMarker_}; }
    // A preference key of this product: the prefix and the suffix (which starts with a dot).
    std::string preferenceKey(const std::string& suffix) const {
        return userDefaultsPrefix_ + suffix;
    }

    // This product asking a goal question and a next-step question, with an offer catalogue:
    // what a configured build of it carries (the shipped ones carry none).
    ProductConfig withRouting(std::optional<GoalPrompt> goalPrompt,
                              std::optional<NextStepPrompt> nextStepPrompt,
                              std::map<std::string, OfferSpec> offerCatalog) const {
        ProductConfig configured = *this;
        configured.goalPrompt_ = std::move(goalPrompt);
        configured.nextStepPrompt_ = std::move(nextStepPrompt);
        configured.offerCatalog_ = std::move(offerCatalog);
        return configured;
    }

    static const ProductConfig& claude();
    static const ProductConfig& java();

    // The process-wide product. The entry point assigns it once, before any screen exists; until
    // then it is the Java product.
    static const ProductConfig& current();
    static void setCurrent(const ProductConfig& product);

private:
    std::string appID_;
    std::string displayName_;
    std::string appSupportDirName_;
    std::string userDefaultsPrefix_;
    std::string shellConfigMarker_;
    bool datedShellMarker_;
    std::string cacheDirName_;
    ProductCopy copy_;
    ProductURLs urls_;
    ConsentCopy consent_;
    std::shared_ptr<const DiagnosisProfile> diagnosisProfile_;
    std::optional<GoalPrompt> goalPrompt_;
    std::optional<NextStepPrompt> nextStepPrompt_;
    std::map<std::string, OfferSpec> offerCatalog_;
    SetupFlow flow_;
};

}  // namespace kelvano
