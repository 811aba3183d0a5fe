#pragma once

#include <memory>
#include <string>

namespace kelvano {

// An exclusive flock on a file, held while the object lives. Copies of the app that share a file
// take the lock on one beside it before they read and rewrite it. Each acquire opens the file
// anew, so two holders in one process exclude each other too. The kernel lets go of the lock when
// the process ends, however it ends.
class FileLock {
public:
    enum class Waiting { untilFree, never };

    // Creates the lock file (mode 0600) when missing. Nothing when it cannot be opened, or when
    // another holds the lock and `waiting` is `never`.
    static std::unique_ptr<FileLock> acquire(const std::string& path, Waiting waiting);

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace kelvano
