#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/step_printer.h"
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

// Runs remediations one after another, printing the filtered transcript as it arrives; stops at
// the first failure. Ctrl-C stops the running step instead of the whole program. Returns 0, the
// failure's code, or 130 when interrupted; 2, changing nothing, when an id is wrong.
int runApply(const ProductConfig& product, const AppServices& services, const ApplyOptions& options,
             const InstallAddresses& addresses, std::ostream& out, std::ostream& err,
             const Console& console = {});

}  // namespace kelvano
