#include "host/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "host/text.h"

namespace kelvano {
namespace {

Error lastError() {
    return Error::fromErrno(errno);
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Result<void> writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

Result<void> syncFile(int fd) {
#ifdef __APPLE__
    // fsync on macOS leaves the data in the drive's cache; F_FULLFSYNC reaches the platter.
    if (::fcntl(fd, F_FULLFSYNC) == 0)
        return {};
#endif
    if (::fsync(fd) != 0)
        return lastError();
    return {};
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

unsigned defaultFilePermissions() {
    // The process's umask can only be read by setting it; do so once.
    static const unsigned mode = [] {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return 0666u & ~static_cast<unsigned>(mask);
    }();
    return mode;
}

}  // namespace

bool LiveFileSystem::exists(const std::string& path) const {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool LiveFileSystem::isDirectory(const std::string& path) const {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool LiveFileSystem::isExecutableFile(const std::string& path) const {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

Result<std::vector<std::string>> LiveFileSystem::contentsOfDirectory(
    const std::string& path) const {
    DIR* directory = ::opendir(path.c_str());
    if (!directory)
        return lastError();
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0)
        return Error::fromErrno(error);
    return names;
}

Result<void> LiveFileSystem::createDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        return Error{.message = error.message(), .code = error.value()};
    if (!isDirectory(path))
        return Error::fromErrno(ENOTDIR);
    return {};
}

Result<void> LiveFileSystem::removeItem(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return lastError();
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error)
        return Error{.message = error.message(), .code = error.value()};
    return {};
}

Result<void> LiveFileSystem::moveItem(const std::string& from, const std::string& to) {
    struct stat info;
    // Like the platform's move, never replace an existing item.
    if (::lstat(to.c_str(), &info) == 0)
        return Error::fromErrno(EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0)
        return lastError();
    return {};
}

Result<FileAttributes> LiveFileSystem::attributesOfItem(const std::string& path) const {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return lastError();
    FileAttributes attributes;
    if (S_ISREG(info.st_mode))
        attributes.type = FileAttributes::Type::regular;
    else if (S_ISDIR(info.st_mode))
        attributes.type = FileAttributes::Type::directory;
    else if (S_ISLNK(info.st_mode))
        attributes.type = FileAttributes::Type::symbolicLink;
    attributes.permissions = info.st_mode & 07777;
    attributes.size = static_cast<uint64_t>(info.st_size);
    attributes.modificationDate = info.st_mtime;
    return attributes;
}

Result<void> LiveFileSystem::setPermissions(const std::string& path, unsigned permissions) {
    if (::chmod(path.c_str(), static_cast<mode_t>(permissions)) != 0)
        return lastError();
    return {};
}

Result<std::string> LiveFileSystem::readBytes(const std::string& path) const {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return Error::fromErrno(EISDIR);
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, static_cast<size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const Error error = lastError();
            ::close(fd);
            return error;
        }
        break;
    }
    ::close(fd);
    return bytes;
}

Result<std::string> LiveFileSystem::readText(const std::string& path) const {
    auto bytes = readBytes(path);
    if (!bytes)
        return bytes.error();
    if (!text::isValidUtf8(*bytes))
        return Error{.message = "The file isn't UTF-8 text.", .code = EILSEQ};
    return std::move(bytes).value();
}

namespace {

// The file a path finally names: links are followed (relative ones from their own folder) until
// something that is not a link, or nothing, is reached. The result need not exist.
Result<std::string> finalTarget(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX), '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0)
            return lastError();
        link.resize(static_cast<size_t>(length));
        path = link.starts_with("/") ? link : parentOf(path) + "/" + link;
    }
    return Error::fromErrno(ELOOP);
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes what an interrupted write of `target` left beside it.
void removeStaleTemporaries(const std::string& folder, const std::string& target) {
    const std::string prefix = fileNameOf(target) + LiveFileSystem::temporarySuffix;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix))
            ::unlink((folder + "/" + std::string(name)).c_str());
    }
    ::closedir(directory);
}

}  // namespace

std::optional<unsigned> LiveFileSystem::permissionsOf(const std::string& path) const {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info.st_mode & 07777;
}

Result<void> LiveFileSystem::writeTextAtomically(const std::string& path, std::string_view text,
                                                 std::optional<unsigned> newFilePermissions) {
    auto resolved = finalTarget(path);
    if (!resolved)
        return resolved.error();
    const std::string& target = *resolved;
    struct stat existing;
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode))
        return Error::fromErrno(EISDIR);
    const unsigned permissions = replacing ? (existing.st_mode & 07777)
                                           : newFilePermissions.value_or(defaultFilePermissions());

    const std::string folder = parentOf(target);
    removeStaleTemporaries(folder, target);
    std::string temporary = target + temporarySuffix + "XXXXXX";
    // Created exclusively with mode 0600, so nobody else sees the contents before the
    // permissions are set.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return lastError();
    const auto fail = [&](Error error) -> Result<void> {
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    };
    if (auto written = writeAll(fd, text); !written)
        return fail(written.error());
    if (::fchmod(fd, static_cast<mode_t>(permissions)) != 0)
        return fail(lastError());
    if (auto synced = syncFile(fd); !synced)
        return fail(synced.error());
    if (::close(fd) != 0) {
        const Error error = lastError();
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const Error error = lastError();
        ::unlink(temporary.c_str());
        return error;
    }
    syncFolder(folder);
    return {};
}

Result<void> LiveFileSystem::writeBytes(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return lastError();
    auto written = writeAll(fd, bytes);
    if (::close(fd) != 0 && written)
        return lastError();
    return written;
}

}  // namespace kelvano
