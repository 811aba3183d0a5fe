#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/process_runner.h"
#include "mac/private_folder.h"

namespace kelvano {

// Downloads an install script to `destination` with `/usr/bin/curl` and `options`, passing curl's
// own messages to `say`, and returns curl's exit code (-1 when it could not start). A script is
// run only once curl has said it got all of it: piping or substituting a download would run
// whatever arrived, and nothing at all counts as success.
int32_t fetchScript(ProcessRunning& process, const std::string& url,
                    const std::vector<std::string>& options, const std::string& destination,
                    const std::stop_token& stop, const std::function<void(std::string)>& say);

}  // namespace kelvano
