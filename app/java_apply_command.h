#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/step_printer.h"
#include "host/app_services.h"
#include "java/java_fix_runner.h"
#include "java/java_remediation.h"
#include "mac/install_kit.h"
#include "product/product_config.h"

namespace kelvano {

struct JavaApplyOptions {
    std::vector<std::string> ids;
    bool dryRun = false;  // print every preview and command; run and write nothing
};

// `brannock apply`: carries out Java fixes by id, one after another, as the fix sheet does:
// the transcript as it arrives, a start-up file's change printed before it is written. Stops at
// the first failure. Ctrl-C stops the running program. Returns 0, the failure's code, or 130 when
// interrupted; 2, changing nothing, when an id is wrong.
int runJavaApply(const ProductConfig& product, const AppServices& services,
                 const JavaApplyOptions& options, const InstallAddresses& addresses,
                 std::ostream& out, std::ostream& err, const Console& console = {});

// A fix as a step, as `brannock apply` runs it: a start-up file's change is printed before it is
// written.
Step javaFixStep(const Remediation& fix, const JavaFixRunner& runner);

// The ids `brannock apply` takes, as a user reads them.
std::string javaFixIDForms();

}  // namespace kelvano
