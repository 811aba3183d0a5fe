// Start-up files as the user has them (~/.zprofile, ~/.zshrc), and what a login shell prints
// around the JAVA_HOME marker. The PATH line the app writes must be recognised as there once
// written, or every run would append it again.
#include <chrono>

#include "fuzz/fuzz_support.h"
#include "host/text.h"
#include "mac/file_append_writer.h"
#include "profile/java_probes.h"
#include "setup/shell_configurator.h"

using namespace kelvano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [original, rest] = fuzz::splitAt(fuzz::text(data, size), "\n\f\n");
    const auto [folder, home] = fuzz::splitAt(rest, "\n\f\n");

    if (const auto javaHome = javaHomeFromShellOutput(original)) {
        fuzz::expect(!javaHome->empty() && text::trimSpacesAndTabs(*javaHome) == *javaHome,
                     "JAVA_HOME is read without blanks around it", *javaHome);
        fuzz::expect(text::splitLines(*javaHome).size() == 1, "JAVA_HOME is one line", *javaHome);
    }
    textContainsUncommentedLine(original, folder);
    const bool before = textPutsFolderOnPath(original, folder, home);

    // The folders the app puts on PATH are absolute; one no line can name is refused.
    const auto line = ShellConfigurator::pathRepairLine(std::string(folder));
    if (!text::startsWith(folder, "/") || !line)
        return 0;
    const std::string header =
        headerLine("Claude Code PATH", std::chrono::system_clock::now(), {"Kelvano", true});
    const std::string updated = composeAppended(std::string(original), {header, *line});
    fuzz::expect(text::startsWith(updated, original), "an append keeps every old line", updated);
    fuzz::expect(textPutsFolderOnPath(updated, folder, home),
                 "the PATH line the app writes counts as the folder on PATH", *line);
    fuzz::expect(!before || textPutsFolderOnPath(updated, folder, home),
                 "an append never hides a PATH entry");
    return 0;
}
