#include "product/product_config.h"

#include <gtest/gtest.h>

namespace kelvano {
namespace {

TEST(ProductConfig, TheTwoProducts) {
    const auto& claude = ProductConfig::claude();
    const auto& java = ProductConfig::java();
    EXPECT_EQ(claude.welcomeTitle(), "Is your Mac ready for Claude Code?");
    EXPECT_EQ(java.welcomeTitle(), "Brannock for Java");
    EXPECT_EQ(claude.preferenceKey(".consented"), "tallowby.kelvano.claude.consented");
    EXPECT_EQ(claude.flow(), SetupFlow::setupWorkflow);
    EXPECT_EQ(java.flow(), SetupFlow::diagnose);
    EXPECT_FALSE(claude.datedShellMarker());
    EXPECT_EQ(headerLine("shell environment", {}, claude.shellMarker()),
              "# Kelvano — shell environment");
    EXPECT_TRUE(java.datedShellMarker());
    // The Claude product's Java links all open its one article.
    for (const auto* url :
         {&claude.urls().javaDownload, &claude.urls().javaHome, &claude.urls().javaUnableToLocate})
        EXPECT_EQ(*url, claude.urls().articleBase + "/claude-code");
    EXPECT_EQ(java.urls().warpAffiliate.substr(java.urls().warpAffiliate.size() - 26),
              "utm_content=brannock_audit");
    EXPECT_EQ(claude.consent().privacyBullets.back(), "Not affiliated with Anthropic.");
    EXPECT_EQ(java.consent().privacyBullets.size(), 5u);
    EXPECT_TRUE(claude.offerCatalog().empty());
    EXPECT_EQ(claude.diagnosisProfile().diagnose({}), Diagnosis::noErrorsFound());
    EXPECT_EQ(java.diagnosisProfile().diagnose({}), Diagnosis::noJDK());
}

TEST(ProductConfig, CurrentIsJavaUntilAssigned) {
    EXPECT_EQ(ProductConfig::current().appID(), "brk-java");
    ProductConfig::setCurrent(ProductConfig::claude());
    EXPECT_EQ(&ProductConfig::current(), &ProductConfig::claude());
    ProductConfig::setCurrent(ProductConfig::java());
}

TEST(ProductConfig, OfferRoutesCompareThroughTheirContinuation) {
    EXPECT_EQ(OfferRoute::audit(OfferRoute::content("a")),
              OfferRoute::audit(OfferRoute::content("a")));
    EXPECT_NE(OfferRoute::audit(OfferRoute::content("a")),
              OfferRoute::audit(OfferRoute::content("b")));
    EXPECT_NE(OfferRoute::audit(), OfferRoute::audit(OfferRoute::guidedHelpWTP()));
    EXPECT_EQ(OfferRoute::audit(OfferRoute::aiCodingInterest()).then()->kind(),
              OfferRoute::Kind::aiCodingInterest);
}

TEST(ProductConfigDeathTest, ALinkThatIsNotAURLStopsTheProgram) {
    const auto& claude = ProductConfig::claude();
    auto urls = claude.urls();
    urls.privacy = "not a url";
    EXPECT_DEATH(ProductConfig("x", "X", "X", "x", "X", false, "X", claude.copy(), urls,
                               claude.consent(), std::make_shared<InertDiagnosisProfile>(),
                               std::nullopt, std::nullopt, {}, SetupFlow::diagnose),
                 "not a URL");
}

}  // namespace
}  // namespace kelvano
