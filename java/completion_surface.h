#pragma once

#include <variant>

namespace kelvano {

// Where the build-intent prompt shows at the end of the audit that follows the Java flow, and
// under which surface name telemetry reports it.
enum class BuildIntentSurface { postFix, modernHomeSet, noErrorsFound };
const char* toString(BuildIntentSurface surface);  // "post_fix", "modern_home_set", …

struct CompletionSurface {
    enum class Kind { prompt, excluded };
    Kind kind = Kind::excluded;
    BuildIntentSurface surface = BuildIntentSurface::postFix;  // for `prompt`

    static CompletionSurface prompt(BuildIntentSurface surface) { return {Kind::prompt, surface}; }
    static CompletionSurface excluded() { return {Kind::excluded, BuildIntentSurface::postFix}; }
    bool operator==(const CompletionSurface& other) const {
        return kind == other.kind && (kind == Kind::excluded || surface == other.surface);
    }
};

}  // namespace kelvano
