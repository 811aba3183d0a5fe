#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

namespace kelvano {

struct FileAttributes {
    enum class Type { regular, directory, symbolicLink, other };
    Type type = Type::other;
    unsigned permissions = 0;  // the POSIX permission bits (07777)
    uint64_t size = 0;
    std::time_t modificationDate = 0;
};

// The file system as the engine sees it. Paths are absolute host paths (already resolved through
// the system root). Failures carry the system's error unchanged; callers word them for the user.
class FileSystemOperating {
public:
    virtual ~FileSystemOperating() = default;

    // The home folder; every `~/` the engine writes is resolved against it.
    virtual std::string homeDirectory() const = 0;
    // Whether an item exists (a link counts when its target exists).
    virtual bool exists(const std::string& path) const = 0;
    virtual bool isDirectory(const std::string& path) const = 0;
    // A regular file (or a link to one) that the current user may execute.
    virtual bool isExecutableFile(const std::string& path) const = 0;
    // Entry names, not recursive, in the file system's order (no "." or "..").
    virtual Result<std::vector<std::string>> contentsOfDirectory(const std::string& path) const = 0;
    // Creates missing intermediate folders too; an existing folder is not an error.
    virtual Result<void> createDirectory(const std::string& path) = 0;
    // Removes an item, a folder with everything in it.
    virtual Result<void> removeItem(const std::string& path) = 0;
    virtual Result<void> moveItem(const std::string& from, const std::string& to) = 0;
    // The item's own attributes (a link is described as a link).
    virtual Result<FileAttributes> attributesOfItem(const std::string& path) const = 0;
    virtual Result<void> setPermissions(const std::string& path, unsigned permissions) = 0;
    // The permission bits of the file a path names, following links; nothing when it is missing.
    virtual std::optional<unsigned> permissionsOf(const std::string& path) const = 0;
    // The whole file as text; fails when it is missing or not valid UTF-8.
    virtual Result<std::string> readText(const std::string& path) const = 0;
    virtual Result<std::string> readBytes(const std::string& path) const = 0;
    // Replaces the file in one step: a temporary file created beside it, synced, renamed over it,
    // and the folder synced. A path that is a symbolic link (one or more levels) is written
    // through to its final target, so the link stays a link. An existing file keeps its
    // permission bits; a new one gets `newFilePermissions` or the user's default. A temporary
    // file left by an interrupted write of the same file is removed first.
    virtual Result<void> writeTextAtomically(const std::string& path, std::string_view text,
                                             std::optional<unsigned> newFilePermissions = {}) = 0;
    virtual Result<void> writeBytes(const std::string& path, std::string_view bytes) = 0;
    // The per-user folder where the app keeps its own data (the telemetry queue).
    virtual std::string applicationSupportDirectory() const = 0;
};

// A file system that hands every call to another: a wrapper (the journal's, a restore's, a
// test's) derives from it and overrides only what it changes.
class ForwardingFileSystem : public FileSystemOperating {
public:
    explicit ForwardingFileSystem(std::shared_ptr<FileSystemOperating> inner)
        : inner_(std::move(inner)) {}

    std::string homeDirectory() const override { return inner_->homeDirectory(); }
    bool exists(const std::string& path) const override { return inner_->exists(path); }
    bool isDirectory(const std::string& path) const override { return inner_->isDirectory(path); }
    bool isExecutableFile(const std::string& path) const override {
        return inner_->isExecutableFile(path);
    }
    Result<std::vector<std::string>> contentsOfDirectory(const std::string& path) const override {
        return inner_->contentsOfDirectory(path);
    }
    Result<void> createDirectory(const std::string& path) override {
        return inner_->createDirectory(path);
    }
    Result<void> removeItem(const std::string& path) override { return inner_->removeItem(path); }
    Result<void> moveItem(const std::string& from, const std::string& to) override {
        return inner_->moveItem(from, to);
    }
    Result<FileAttributes> attributesOfItem(const std::string& path) const override {
        return inner_->attributesOfItem(path);
    }
    Result<void> setPermissions(const std::string& path, unsigned permissions) override {
        return inner_->setPermissions(path, permissions);
    }
    std::optional<unsigned> permissionsOf(const std::string& path) const override {
        return inner_->permissionsOf(path);
    }
    Result<std::string> readText(const std::string& path) const override {
        return inner_->readText(path);
    }
    Result<std::string> readBytes(const std::string& path) const override {
        return inner_->readBytes(path);
    }
    Result<void> writeTextAtomically(const std::string& path, std::string_view text,
                                     std::optional<unsigned> newFilePermissions = {}) override {
        return inner_->writeTextAtomically(path, text, newFilePermissions);
    }
    Result<void> writeBytes(const std::string& path, std::string_view bytes) override {
        return inner_->writeBytes(path, bytes);
    }
    std::string applicationSupportDirectory() const override {
        return inner_->applicationSupportDirectory();
    }

protected:
    std::shared_ptr<FileSystemOperating> inner_;
};

// The machine's file system, with the home and per-user folders of a system root.
class LiveFileSystem final : public FileSystemOperating {
public:
    LiveFileSystem(std::string home, std::string applicationSupport)
        : home_(std::move(home)), applicationSupport_(std::move(applicationSupport)) {}

    std::string homeDirectory() const override { return home_; }
    bool exists(const std::string& path) const override;
    bool isDirectory(const std::string& path) const override;
    bool isExecutableFile(const std::string& path) const override;
    Result<std::vector<std::string>> contentsOfDirectory(const std::string& path) const override;
    Result<void> createDirectory(const std::string& path) override;
    Result<void> removeItem(const std::string& path) override;
    Result<void> moveItem(const std::string& from, const std::string& to) override;
    Result<FileAttributes> attributesOfItem(const std::string& path) const override;
    Result<void> setPermissions(const std::string& path, unsigned permissions) override;
    std::optional<unsigned> permissionsOf(const std::string& path) const override;
    Result<std::string> readText(const std::string& path) const override;
    Result<std::string> readBytes(const std::string& path) const override;
    Result<void> writeTextAtomically(const std::string& path, std::string_view text,
                                     std::optional<unsigned> newFilePermissions = {}) override;
    Result<void> writeBytes(const std::string& path, std::string_view bytes) override;
    std::string applicationSupportDirectory() const override { return applicationSupport_; }

    // The suffix of the temporary files of atomic writes: NAME + this + six random characters.
    static constexpr const char* temporarySuffix = ".kelvano-tmp-";

private:
    std::string home_;
    std::string applicationSupport_;
};

}  // namespace kelvano
