#pragma once

#include <memory>
#include <string>

#include "host/file_system.h"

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

}  // namespace kelvano
