#include "product/product_config.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "host/text.h"
#include "product/addresses.h"

namespace kelvano {
namespace {

// Every link is a constant; one that is not an absolute http(s) address is a programming error.
void requireAbsoluteURL(const std::string& url) {
    const auto scheme = url.find("://");
    const bool valid = (text::startsWith(url, "https://") || text::startsWith(url, "http://")) &&
                       scheme != std::string::npos && url.size() > scheme + 3 &&
                       url.find_first_of(" \t\n") == std::string::npos;
    if (!valid) {
        std::fprintf(stderr, "Product configuration holds a link that is not a URL: %s\n",
                     url.c_str());
        std::abort();
    }
}

std::string site(const char* path) {
    return std::string(addresses::kPublisherSite) + path;
}

std::string warpPage(const char* content) {
    return std::string(addresses::kWarpDownloadPage) +
           "?utm_source=tallowby&utm_medium=app&utm_campaign=tallowby_20260516&utm_content=" +
           content;
}

const std::vector<std::string> kSharedPrivacyOpening = {
    "The app never identifies you and never records your IP address.",
    "No passwords or file contents are ever recorded.",
    "Usage events are anonymous.",
};

std::atomic<const ProductConfig*> currentProduct{nullptr};

}  // namespace

const char* toString(Outcome outcome) {
    switch (outcome) {
        case Outcome::ready:
            return "ready";
        case Outcome::still_blocked:
            return "still_blocked";
        case Outcome::unsure:
            break;
    }
    return "unsure";
}

bool OfferRoute::operator==(const OfferRoute& other) const {
    if (kind_ != other.kind_ || offerID_ != other.offerID_)
        return false;
    if (!then_ || !other.then_)
        return !then_ && !other.then_;
    return *then_ == *other.then_;
}

ProductConfig::ProductConfig(std::string appID, std::string displayName,
                             std::string appSupportDirName, std::string userDefaultsPrefix,
                             std::string shellConfigMarker, bool datedShellMarker,
                             std::string cacheDirName, ProductCopy copy, ProductURLs urls,
                             ConsentCopy consent,
                             std::shared_ptr<const DiagnosisProfile> diagnosisProfile,
                             std::optional<GoalPrompt> goalPrompt,
                             std::optional<NextStepPrompt> nextStepPrompt,
                             std::map<std::string, OfferSpec> offerCatalog, SetupFlow flow)
    : appID_(std::move(appID)),
      displayName_(std::move(displayName)),
      appSupportDirName_(std::move(appSupportDirName)),
      userDefaultsPrefix_(std::move(userDefaultsPrefix)),
      shellConfigMarker_(std::move(shellConfigMarker)),
      datedShellMarker_(datedShellMarker),
      cacheDirName_(std::move(cacheDirName)),
      copy_(std::move(copy)),
      urls_(std::move(urls)),
      consent_(std::move(consent)),
      diagnosisProfile_(std::move(diagnosisProfile)),
      goalPrompt_(std::move(goalPrompt)),
      nextStepPrompt_(std::move(nextStepPrompt)),
      offerCatalog_(std::move(offerCatalog)),
      flow_(flow) {
    for (const auto* url :
         {&urls_.articleBase, &urls_.privacy, &urls_.javaDownload, &urls_.javaUnableToLocate,
          &urls_.javaHome, &urls_.commandLineTools, &urls_.macosUpgrade, &urls_.warpAffiliate})
        requireAbsoluteURL(*url);
}

const ProductConfig& ProductConfig::claude() {
    static const ProductConfig product(
        "kelvano-claude", "Kelvano for Claude Code", "Kelvano for Claude Code",
        "tallowby.kelvano.claude", "Kelvano", false, "KelvanoClaude",
        ProductCopy{.welcomeExplainer =
                        "Run a check to find if anything is missing. Nothing changes "
                        "on your Mac without your okay.",
                    .primaryCTA = "Check my setup",
                    .welcomeHeadline = "Is your Mac ready for Claude Code?"},
        ProductURLs{.articleBase = site(""),
                    .privacy = site("/kelvano/privacy"),
                    .javaDownload = site("/claude-code"),
                    .javaUnableToLocate = site("/claude-code"),
                    .javaHome = site("/claude-code"),
                    .commandLineTools = site("/commandlinetools"),
                    .macosUpgrade = site("/macos/upgrade"),
                    .warpAffiliate = warpPage("kelvano_claude")},
        ConsentCopy{
            .whatTitle = "What this app does",
            .whatBullets = {"Checks what is needed to run Claude Code.",
                            "Installs the Claude Code CLI and Claude Desktop with Homebrew, "
                            "if you wish.",
                            "Asks for your permission before installing or changing "
                            "anything."},
            .privacyTitle = "Your privacy and Mac integrity are respected",
            .privacyBullets =
                [] {
                    auto bullets = kSharedPrivacyOpening;
                    bullets.push_back("A random session ID is created for anonymous usage counts.");
                    bullets.push_back("Not affiliated with Anthropic.");
                    return bullets;
                }()},
        std::make_shared<InertDiagnosisProfile>(), std::nullopt, std::nullopt, {},
        SetupFlow::setupWorkflow);
    return product;
}

const ProductConfig& ProductConfig::java() {
    static const ProductConfig product(
        "brk-java", "Brannock for Java", "Brannock", "tallowby.brannock.java", "Brannock", true,
        "Brannock",
        ProductCopy{.welcomeExplainer = "Diagnose and fix common Mac setup errors.",
                    .primaryCTA = "Diagnose Java",
                    .welcomeHeadline = std::nullopt},
        ProductURLs{.articleBase = site(""),
                    .privacy = site("/brannock/privacy"),
                    .javaDownload = site("/java/download"),
                    .javaUnableToLocate = site("/java/unable-to-locate"),
                    .javaHome = site("/java/java-home"),
                    .commandLineTools = site("/commandlinetools"),
                    .macosUpgrade = site("/macos/upgrade"),
                    .warpAffiliate = warpPage("brannock_audit")},
        ConsentCopy{
            .whatTitle = "What this app does",
            .whatBullets = {"Checks and installs Java, if you wish.",
                            "Performs a system check for your Mac setup.",
                            "Asks for your permission before installing or changing "
                            "anything."},
            .privacyTitle = "Your privacy and Mac integrity are respected",
            .privacyBullets =
                [] {
                    auto bullets = kSharedPrivacyOpening;
                    bullets.push_back("The “How did we do?” score is reported anonymously.");
                    bullets.push_back("A random session ID is created for anonymous usage counts.");
                    return bullets;
                }()},
        std::make_shared<JavaProfile>(), std::nullopt, std::nullopt, {}, SetupFlow::diagnose);
    return product;
}

const ProductConfig& ProductConfig::current() {
    const ProductConfig* product = currentProduct.load(std::memory_order_acquire);
    return product ? *product : java();
}

void ProductConfig::setCurrent(const ProductConfig& product) {
    // The configurations live for the whole process; keep a copy so any product can be made
    // current, not only the two built-in ones.
    static std::mutex mutex;
    static std::vector<std::unique_ptr<ProductConfig>> kept;
    std::lock_guard lock(mutex);
    if (&product == &claude() || &product == &java()) {
        currentProduct.store(&product, std::memory_order_release);
        return;
    }
    kept.push_back(std::make_unique<ProductConfig>(product));
    currentProduct.store(kept.back().get(), std::memory_order_release);
}

}  // namespace kelvano
