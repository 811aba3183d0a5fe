// The Java product: its screen's first frame against the Claude product's diagnosis screen (both
// probe the Mac first), and the verifier's two login shells against one.
#include <benchmark/benchmark.h>

#include "bench/programs.h"
#include "bench/ratios.h"
#include "host/app_services.h"
#include "host/shell_runner.h"
#include "java/java_verifier.h"
#include "simulated/simulated_mac.h"

namespace kelvano::bench {
namespace {

// The demo Mac with a JDK and JAVA_HOME set in ~/.zprofile.
const SimulatedMac& javaMac() {
    // The Mac is built once, on first use, and all four benchmarks in this file share it.
    static const SimulatedMac mac = [] {
        char pattern[] = "/tmp/kelvano-java-bench-XXXXXX";
        SimulatedMac made = SimulatedMac::demo(::mkdtemp(pattern));
        // JAVA_HOME is set from the Mac's own java_home path, so any login shell started on this
        // Mac finds the installed JDK.
        made.installJDK("temurin-21.jdk", "21.0.5")
            .appendFile("~/.zprofile",
                        "export JAVA_HOME=$(" + made.path("/usr/libexec/java_home") + ")\n");
        return made;
    }();
    return mac;
}

void JavaScreenFirstFrame(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Each iteration spawns the whole program and waits for it to exit, so the time covers its
    // start, its first frame and its exit.
    for (auto _ : state)
        runProgram({KELVANO_BRANNOCK, "--screenshot", "/tmp/kelvano-bench-java.png", "--screen",
                    "diagnose", "--root", javaMac().root().directory()});
}
BENCHMARK(JavaScreenFirstFrame)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void ClaudeDiagnosisFirstFrame(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (auto _ : state)
        runProgram({KELVANO_EXECUTABLE, "--screenshot", "/tmp/kelvano-bench-diagnosis.png",
                    "--screen", "diagnosis", "--root", javaMac().root().directory()});
}
BENCHMARK(ClaudeDiagnosisFirstFrame)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A new ShellRunner and JavaVerifier are built each iteration, and the result is compared against
// OneLoginShell, which runs one command in a single login shell on the same Mac.
void VerifierBothShells(benchmark::State& state) {
    const auto services = AppServices::live(javaMac().root());
    for (auto _ : state)
        benchmark::DoNotOptimize(JavaVerifier{ShellRunner{services.processRunner}}.run());
}
BENCHMARK(VerifierBothShells)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void OneLoginShell(benchmark::State& state) {
    const auto services = AppServices::live(javaMac().root());
    for (auto _ : state)
        benchmark::DoNotOptimize(ShellRunner{services.processRunner}.run("java -version 2>&1"));
}
BENCHMARK(OneLoginShell)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Both figures divide real times measured on the same Mac in the same run, so the speed of the
// machine cancels out.
const bool kFigures =
    addRatio({"the Java screen's first frame vs the Claude diagnosis screen (time)",
              "JavaScreenFirstFrame", "ClaudeDiagnosisFirstFrame", "<= 1.2x"}) &&
    addRatio({"the Java verifier's two login shells vs one login shell (time)",
              "VerifierBothShells", "OneLoginShell", "<= 1.3x"});

}  // namespace
}  // namespace kelvano::bench
