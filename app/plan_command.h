#pragma once

#include <iosfwd>
#include <map>
#include <string>

#include "app/check_command.h"
#include "app/plan_file.h"
#include "app/step_printer.h"
#include "host/app_services.h"
#include "mac/install_kit.h"
#include "product/product_config.h"

namespace kelvano {

struct PlanRunOptions {
    bool apply = false;    // `plan apply`; otherwise `plan check`
    bool dryRun = false;   // with `apply`: say what would run, run and write nothing
    bool json = false;     // one JSON object a line on `out`; the transcript on `err`
    std::string macShown;  // how the heading names the Mac ("the demo Mac (…)")
    // The options that chose the Mac and the user (" --root DIR --user NAME"), for the command a
    // check suggests.
    std::string macOptions;
};

// `plan check` and `plan apply`: looks at the Mac once, then says for each item of the plan
// whether the Mac already matches it; `apply` runs what does not, in the catalogue's order, one
// item after another. After a failure the items of a domain that moves on after a failure (skills,
// MCP servers, languages, the example project) go on; any other stops the run, and what follows
// is not run. When something ran, the Mac is looked at again, and an item that still does not
// match has failed. Returns 0 when the Mac matches the plan now (a dry run: when every item could
// be worked out), 1 when something failed or does not match, 130 when interrupted.
int runPlan(const ProductConfig& product, const AppServices& services, const Plan& plan,
            const std::map<std::string, std::string>& keys, const PlanRunOptions& options,
            const InstallAddresses& addresses, std::ostream& out, std::ostream& err,
            const Console& console = {});

// What a plan command prints with --json when it cannot start (a bad plan, a Mac it cannot use):
// one line, {"type":"error",…}.
std::string planErrorJSONLine(const std::string& message, int exitCode);

}  // namespace kelvano
