#pragma once

#include <optional>
#include <string>

#include "setup/setup_stages.h"

namespace kelvano {

// The texts of a setup domain's own screen.
struct DomainScreen {
    std::string windowTitle;
    std::string headline;
    std::string body;
    std::optional<std::string> footer;
    bool operator==(const DomainScreen&) const = default;
};

// The catalogue of domain screen texts, keyed by domain id.
namespace ClaudeSpineCopy {

std::optional<DomainScreen> screen(const std::string& domainID);

// "installed", "not installed", "needs attention" or "unknown".
std::string statusWord(SetupDiagnosisClassification classification);

// "Homebrew: installed" — for the core tools (homebrew, claude-cli, warp, claude-desktop).
std::string statusLine(const std::string& domainID, SetupDiagnosisClassification classification);

}  // namespace ClaudeSpineCopy
}  // namespace kelvano
