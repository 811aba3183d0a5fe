#include "mac/private_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <utility>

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

}  // namespace kelvano
