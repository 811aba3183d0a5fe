#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <stop_token>
#include <string>

#include "host/app_services.h"
#include "product/product_config.h"

namespace kelvano {

// `changes [--json]`: the journal, newest first. Exit 0, or 1 when it can't be read.
int runChanges(const AppServices& services, bool json, std::ostream& out, std::ostream& err);

// `restore N`: puts back what change N changed, or says why it didn't. Exit 0, 1 when refused.
int runRestore(const AppServices& services, const std::string& id, std::ostream& out,
               std::ostream& err);

// `report [--output FILE]`: the Markdown report to share when asking for help.
int runReport(const ProductConfig& product, const AppServices& services,
              const std::optional<std::string>& output, std::ostream& out, std::ostream& err);

// The report itself: the product and version, the Mac, the check, the journal of the last
// visit and the transcript of the last failed step; the home folder written as "~", the login
// name, the secrets the app knows of, keys, tokens and one-time codes masked.
std::string shareableReport(const ProductConfig& product, const AppServices& services);

// The report as the screens' "Copy report" makes it, in the background.
std::function<std::string(std::stop_token)> reportMaker(const ProductConfig& product,
                                                        const AppServices& services);

// `demo-mac DIR`: a demo Mac at DIR that stays. Exit 0, 1 when it can't be made, 2 for a DIR that
// is not an empty folder.
int makeDemoMac(const std::string& folder, std::ostream& out, std::ostream& err);

}  // namespace kelvano
