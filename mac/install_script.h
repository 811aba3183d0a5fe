#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/process_runner.h"

namespace kelvano {

// A folder only this user can enter (mkdtemp, mode 0700, a name nobody can guess or take first),
// removed with everything in it when the object goes. For what a privileged or downloaded step
// runs: nothing else of the same user can swap a file in it between the check and the use.
class PrivateFolder {
public:
    static Result<PrivateFolder> make(std::shared_ptr<FileSystemOperating> fs,
                                      const std::string& parent, const std::string& prefix);
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    PrivateFolder(const PrivateFolder&) = delete;
    ~PrivateFolder();

    const std::string& path() const { return path_; }

private:
    PrivateFolder(std::shared_ptr<FileSystemOperating> fs, std::string path)
        : fs_(std::move(fs)), path_(std::move(path)) {}
    std::shared_ptr<FileSystemOperating> fs_;
    std::string path_;
};

// Downloads an install script to `destination` with `/usr/bin/curl` and `options`, passing curl's
// own messages to `say`, and returns curl's exit code (-1 when it could not start). A script is
// run only once curl has said it got all of it: piping or substituting a download would run
// whatever arrived, and nothing at all counts as success.
int32_t fetchScript(ProcessRunning& process, const std::string& url,
                    const std::vector<std::string>& options, const std::string& destination,
                    const std::stop_token& stop, const std::function<void(std::string)>& say);

}  // namespace kelvano
