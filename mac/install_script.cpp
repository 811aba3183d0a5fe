#include "mac/install_script.h"

#include <stdlib.h>

#include <cerrno>

#include "host/tasks.h"

namespace kelvano {

Result<PrivateFolder> PrivateFolder::make(std::shared_ptr<FileSystemOperating> fs,
                                          const std::string& parent, const std::string& prefix) {
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return Error::fromErrno(errno);
    return PrivateFolder(std::move(fs), std::move(pattern));
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : fs_(std::move(other.fs_)), path_(std::exchange(other.path_, std::string())) {}

PrivateFolder::~PrivateFolder() {
    if (fs_ && !path_.empty())
        (void)fs_->removeItem(path_);
}

int32_t fetchScript(ProcessRunning& process, const std::string& url,
                    const std::vector<std::string>& options, const std::string& destination,
                    const std::stop_token& stop, const std::function<void(std::string)>& say) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"-o", destination, url});
    auto stream = process.stream({.executable = "/usr/bin/curl", .arguments = arguments});
    int32_t code = -1;
    follow(stream, stop, [&](ProcessStreamEvent event) {
        switch (event.kind) {
            case ProcessStreamEvent::Kind::line:
                say(std::move(event.text));
                break;
            case ProcessStreamEvent::Kind::exited:
                code = event.code;
                break;
            case ProcessStreamEvent::Kind::failedToStart:
                say("Failed to start curl: " + event.text);
                break;
        }
    });
    return code;
}

}  // namespace kelvano
