/*
 * Takes an exclusive flock on a file it opens or creates, and holds it for the FileLock's
 * lifetime; the destructor closes the descriptor, which releases the lock.
 */
#include "host/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kelvano {

std::unique_ptr<FileLock> FileLock::acquire(const std::string& path, Waiting waiting) {
    // O_NOFOLLOW makes the open fail when path is a symbolic link; a file created here is readable
    // and writable by its owner only.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    const int operation = LOCK_EX | (waiting == Waiting::never ? LOCK_NB : 0);
    int locked;
    // A wait cut short by a signal is retried; any other failure, such as the lock being held
    // elsewhere under LOCK_NB, closes the file and gives null.
    while ((locked = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() {
    ::close(fd_);
}

}  // namespace kelvano
