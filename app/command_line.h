#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kelvano {

enum class ProductChoice { claude, java };

// The executables' command line: `check [--json] [--root DIR | --demo]`. Returns the exit code.
int runCommandLine(ProductChoice product, const std::vector<std::string>& arguments,
                   std::ostream& out, std::ostream& err);

// main() of both executables.
int commandLineMain(ProductChoice product, int argc, char** argv);

}  // namespace kelvano
