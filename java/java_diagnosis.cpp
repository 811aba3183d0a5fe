#include "java/java_diagnosis.h"

#include "host/text.h"

namespace kelvano {
namespace {

// The JDK with the highest major; an absent major counts as -1 and ties go to the earlier one.
const JDKInfo* highestMajor(const std::vector<const JDKInfo*>& jdks) {
    const JDKInfo* best = nullptr;
    int bestMajor = 0;
    for (const JDKInfo* jdk : jdks) {
        const int major = parseMajorVersion(jdk->version).value_or(-1);
        if (!best || major > bestMajor) {
            best = jdk;
            bestMajor = major;
        }
    }
    return best;
}

std::string majorOrVersion(const JDKInfo& jdk) {
    const auto major = parseMajorVersion(jdk.version);
    return major ? std::to_string(*major) : jdk.version;
}

}  // namespace

const char* toString(BuildIntentSurface surface) {
    switch (surface) {
        case BuildIntentSurface::postFix:
            return "post_fix";
        case BuildIntentSurface::modernHomeSet:
            return "modern_home_set";
        case BuildIntentSurface::noErrorsFound:
            break;
    }
    return "no_errors_found";
}

Diagnosis JavaProfile::diagnose(const ProbeBundle& bundle) const {
    if (bundle.installedJDKs.empty()) {
        if (bundle.jvmDirContents.empty())
            return Diagnosis::noJDK();
        std::string entries;
        for (const auto& entry : bundle.jvmDirContents)
            entries += (entries.empty() ? "" : ", ") + entry;
        return Diagnosis::unknown("JavaVirtualMachines directory has entries (" + entries +
                                  ") but /usr/libexec/java_home couldn't parse any JDKs — possible "
                                  "malformed install.");
    }
    std::vector<const JDKInfo*> all, modern;
    for (const auto& jdk : bundle.installedJDKs) {
        all.push_back(&jdk);
        const auto major = parseMajorVersion(jdk.version);
        if (major && *major >= kMinimumModernJavaMajor)
            modern.push_back(&jdk);
    }
    if (modern.empty())
        return Diagnosis::legacyOnly(*highestMajor(all));
    if (bundle.javaHomeInActiveShell) {
        // Exact text: a trailing slash or a link to the same folder is not the same JAVA_HOME.
        // But for a version manager's JDK: its hook points JAVA_HOME at its own link to the JDK
        // it uses (SDKMAN's `candidates/java/current`).
        for (const JDKInfo* jdk : modern) {
            const bool managersLink =
                jdk->manager != JDKManager::none && bundle.javaHomeResolved == jdk->path;
            if (jdk->path == *bundle.javaHomeInActiveShell || managersLink)
                return Diagnosis::modernHomeSet(*jdk);
        }
    }
    return Diagnosis::homeUnset(*highestMajor(modern));
}

std::string Diagnosis::headline() const {
    switch (kind_) {
        case Kind::D1_NoJDK:
            return "Java is not installed";
        case Kind::D2_HomeUnset:
            return "JAVA_HOME isn't set";
        case Kind::D3_LegacyOnly:
            return "Java is installed, but it's too old";
        case Kind::D4_ModernHomeSet:
            return "Java is set up correctly";
        case Kind::noErrorsFound:
            return "Java is installed";
        case Kind::unknown:
            break;
    }
    return "Couldn't auto-diagnose";
}

std::string Diagnosis::detail() const {
    const std::string recommended = std::to_string(kRecommendedJavaMajor);
    switch (kind_) {
        case Kind::D1_NoJDK:
            return "Java is not installed on this Mac. We'll install Eclipse Temurin (a free, "
                   "well-maintained Java distribution) for you. Java " +
                   recommended +
                   " is the current LTS and a good default; if you work or study somewhere that "
                   "uses a specific Java version, check with your team before choosing.";
        case Kind::D2_HomeUnset: {
            const JDKInfo& jdk = *detectedJDK_;
            return "Java " + jdk.version + " (" + jdk.vendor + ", " + jdk.architecture +
                   ") is installed at " + jdk.path +
                   ", but JAVA_HOME isn't set in your shell. Many build tools (Maven, Gradle, some "
                   "IDE plugins) depend on JAVA_HOME pointing at the Java installation.";
        }
        case Kind::D3_LegacyOnly: {
            const JDKInfo& jdk = *detectedJDK_;
            return "We found Java " + majorOrVersion(jdk) + " on your Mac (at `" + jdk.path +
                   "`). Most modern Java software requires Java " +
                   std::to_string(kMinimumModernJavaMajor) + " or newer. We recommend Java " +
                   recommended +
                   " if you have no specific requirement; if you work or study somewhere that uses "
                   "a specific Java version, check with your team before choosing.";
        }
        case Kind::D4_ModernHomeSet: {
            const JDKInfo& jdk = *detectedJDK_;
            return "Java " + majorOrVersion(jdk) + " is installed at " + jdk.path +
                   ", and JAVA_HOME is pointing at it. Nothing to fix.";
        }
        case Kind::noErrorsFound:
            return "Java is installed and JAVA_HOME is set. Let us know if we should do more.";
        case Kind::unknown:
            break;
    }
    return reason_;
}

std::string Diagnosis::telemetryCode() const {
    switch (kind_) {
        case Kind::D1_NoJDK:
            return "D1_NoJDK";
        case Kind::D2_HomeUnset:
            return "D2_HomeUnset";
        case Kind::D3_LegacyOnly:
            return "D3_LegacyOnly";
        case Kind::D4_ModernHomeSet:
            return "D4_ModernHomeSet";
        case Kind::noErrorsFound:
            return "no_errors_found";
        case Kind::unknown:
            break;
    }
    return "unknown";
}

std::string Diagnosis::telemetrySummary() const {
    switch (kind_) {
        case Kind::D1_NoJDK:
            return "no JDK installed";
        case Kind::D2_HomeUnset:
            return "JDK installed, JAVA_HOME unset";
        case Kind::D3_LegacyOnly:
            return "only legacy JDK installed";
        case Kind::D4_ModernHomeSet:
            return "modern JDK installed, JAVA_HOME set";
        case Kind::noErrorsFound:
            return "JDK installed, JAVA_HOME set";
        case Kind::unknown:
            break;
    }
    return std::string(text::firstCharacters(reason_, 120));
}

CompletionSurface Diagnosis::completionSurface() const {
    switch (kind_) {
        case Kind::D1_NoJDK:
        case Kind::D2_HomeUnset:
        case Kind::D3_LegacyOnly:
            return CompletionSurface::prompt(BuildIntentSurface::postFix);
        case Kind::D4_ModernHomeSet:
            return CompletionSurface::prompt(BuildIntentSurface::modernHomeSet);
        case Kind::noErrorsFound:
            return CompletionSurface::prompt(BuildIntentSurface::noErrorsFound);
        case Kind::unknown:
            break;
    }
    return CompletionSurface::excluded();
}

bool Diagnosis::needsFix() const {
    return kind_ != Kind::D4_ModernHomeSet && kind_ != Kind::noErrorsFound;
}

}  // namespace kelvano
