#pragma once

#include <string>

#include "java/java_diagnosis.h"
#include "profile/java_probes.h"
#include "profile/system_profile.h"
#include "telemetry/events.h"

// The usage events whose data comes from engine records: the machine profile and the Java
// diagnosis. The screens that send them build them here, so the telemetry layer knows nothing of
// the engine.
namespace kelvano::events {

Event appLaunched(const SystemProfile* profile);  // {} without a profile (and in fixture mode)
Event javaDiagnosisReached(const Diagnosis& diagnosis, const ProbeBundle& bundle,
                           const std::string& home);
Event auditReached(const SystemProfile& profile, const std::string& entry);

}  // namespace kelvano::events
