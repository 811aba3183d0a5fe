#include "host/shell_runner.h"

namespace kelvano {

Result<ProcessResult> ShellRunner::run(const std::string& command,
                                       std::optional<std::chrono::milliseconds> timeLimit) const {
    return process->run({
        .executable = shellPath,
        .arguments = {"-lc", command},
        .timeLimit = timeLimit,
        .stop = stop,
    });
}

Stream<StreamEvent> ShellRunner::stream(const std::string& command) const {
    auto inner =
        process->stream({.executable = shellPath, .arguments = {"-lc", command}, .stop = stop});
    return std::move(inner).flatMap<StreamEvent>([](ProcessStreamEvent event) {
        switch (event.kind) {
            case ProcessStreamEvent::Kind::line:
                return std::vector{StreamEvent::output(std::move(event.text))};
            case ProcessStreamEvent::Kind::exited:
                return std::vector{StreamEvent::completed(event.code)};
            case ProcessStreamEvent::Kind::failedToStart:
                break;
        }
        return std::vector{
            StreamEvent::output(std::string("Failed to start ") + shellPath + ": " + event.text),
            StreamEvent::completed(-1)};
    });
}

}  // namespace kelvano
