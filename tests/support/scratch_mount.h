#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace kelvano::testing {

// A small tmpfs mounted over a folder, for faults that only a real file system gives: a full
// disk, a read-only one. Mounting needs root; `available()` says whether it worked, and tests
// skip with a reason when it did not.
class ScratchMount {
public:
    ScratchMount(const std::string& folder, const std::string& size) : folder_(folder) {
        mounted_ = ::getuid() == 0 &&
                   ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~ScratchMount() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool available() const { return mounted_; }
    bool makeReadOnly() {
        return mounted_ &&
               ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    static constexpr const char* skipReason =
        "needs root to mount a small tmpfs (run the suite as root, as CI does)";

private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace kelvano::testing
