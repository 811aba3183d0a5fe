#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/app_services.h"
#include "product/product_config.h"
#include "setup/claude_remediation.h"
#include "setup/claude_remediation_runner.h"

namespace kelvano {

struct ApplyOptions {
    std::vector<std::string> ids;
    std::optional<std::string> gitName;
    std::optional<std::string> gitEmail;
    std::map<std::string, std::string> apiKeys;  // server slug → key
    std::optional<std::string> projectFolder;
};

// The remediations the ids name, or the message that says which id is wrong.
Result<std::vector<ClaudeRemediation>> remediationsForIDs(const ApplyOptions& options);

// Makes Ctrl-C stop the running step instead of the whole program. Call it before any other
// thread starts, so that none of them takes the signal.
void prepareApplyInterruption();

// Runs remediations one after another, printing the filtered transcript as it arrives; stops at
// the first failure. Returns 0, the failure's code, or 130 when interrupted.
int runApply(const ProductConfig& product, const AppServices& services, const ApplyOptions& options,
             const InstallAddresses& addresses, std::ostream& out, std::ostream& err);

}  // namespace kelvano
