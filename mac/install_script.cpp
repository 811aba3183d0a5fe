#include "mac/install_script.h"

#include "host/tasks.h"

namespace kelvano {

int32_t fetchScript(ProcessRunning& process, const std::string& url,
                    const std::vector<std::string>& options, const std::string& destination,
                    const std::stop_token& stop, const std::function<void(std::string)>& say) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"-o", destination, url});
    const ProgramEnd end =
        followProgram(process, {.executable = "/usr/bin/curl", .arguments = arguments}, stop, say);
    if (end.launchError)
        say("Failed to start curl: " + *end.launchError);
    return end.exitCode.value_or(-1);
}

}  // namespace kelvano
