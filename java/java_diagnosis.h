#pragma once

#include <optional>
#include <string>

#include "java/completion_surface.h"
#include "profile/java_probes.h"

namespace kelvano {

// A JDK is modern from this major version on; users are pointed at the recommended one.
inline constexpr int kMinimumModernJavaMajor = 21;
inline constexpr int kRecommendedJavaMajor = 25;

// One of the six Java verdicts.
class Diagnosis {
public:
    enum class Kind {
        D1_NoJDK,
        D2_HomeUnset,
        D3_LegacyOnly,
        D4_ModernHomeSet,
        noErrorsFound,
        unknown
    };

    static Diagnosis noJDK() { return {Kind::D1_NoJDK, {}, {}}; }
    static Diagnosis homeUnset(JDKInfo detected) {
        return {Kind::D2_HomeUnset, std::move(detected), {}};
    }
    static Diagnosis legacyOnly(JDKInfo detected) {
        return {Kind::D3_LegacyOnly, std::move(detected), {}};
    }
    static Diagnosis modernHomeSet(JDKInfo detected) {
        return {Kind::D4_ModernHomeSet, std::move(detected), {}};
    }
    static Diagnosis noErrorsFound() { return {Kind::noErrorsFound, {}, {}}; }
    static Diagnosis unknown(std::string reason) { return {Kind::unknown, {}, std::move(reason)}; }

    Kind kind() const { return kind_; }
    // The JDK of D2, D3 and D4.
    const std::optional<JDKInfo>& detectedJDK() const { return detectedJDK_; }
    // The reason of `unknown`.
    const std::string& reason() const { return reason_; }
    bool operator==(const Diagnosis&) const = default;

    std::string headline() const;
    std::string detail() const;
    // "D1_NoJDK", …, "no_errors_found", "unknown".
    std::string telemetryCode() const;
    std::string telemetrySummary() const;
    CompletionSurface completionSurface() const;
    // Whether the Mac needs a fix: false only for D4 and noErrorsFound.
    bool needsFix() const;

private:
    Diagnosis(Kind kind, std::optional<JDKInfo> detected, std::string reason)
        : kind_(kind), detectedJDK_(std::move(detected)), reason_(std::move(reason)) {}

    Kind kind_;
    std::optional<JDKInfo> detectedJDK_;
    std::string reason_;
};

class DiagnosisProfile {
public:
    virtual ~DiagnosisProfile() = default;
    virtual Diagnosis diagnose(const ProbeBundle& bundle) const = 0;
};

// The real verdict, from the probe record alone.
class JavaProfile final : public DiagnosisProfile {
public:
    Diagnosis diagnose(const ProbeBundle& bundle) const override;
};

// For a product that does not diagnose Java: always `noErrorsFound`.
class InertDiagnosisProfile final : public DiagnosisProfile {
public:
    Diagnosis diagnose(const ProbeBundle&) const override { return Diagnosis::noErrorsFound(); }
};

}  // namespace kelvano
