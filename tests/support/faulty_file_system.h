#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "host/file_system.h"

namespace kelvano::testing {

// A file system that fails on purpose: the Nth write, fsync, rename or read from now on fails
// with the error asked for, whoever runs the test. Everything else goes to the file system it
// wraps. An atomic write counts one write, one fsync and one rename, in that order; when one of
// them fails the file is left as it was, as the live atomic write leaves it.
class FaultyFileSystem final : public FileSystemOperating {
public:
    enum class Operation { write, fsync, rename, read };

    explicit FaultyFileSystem(std::shared_ptr<FileSystemOperating> inner)
        : inner_(std::move(inner)) {}

    // The `nth` (1 for the next one) `operation` fails with `error` (ENOSPC, EIO, EACCES, …).
    void failNth(Operation operation, int nth, int error) {
        std::lock_guard lock(mutex_);
        faults_[operation] = {count_[operation] + nth, error};
    }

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
        if (const auto error = fault(Operation::rename))
            return Error::fromErrno(error);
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
        if (const auto error = fault(Operation::read))
            return Error::fromErrno(error);
        return inner_->readText(path);
    }
    Result<std::string> readBytes(const std::string& path) const override {
        if (const auto error = fault(Operation::read))
            return Error::fromErrno(error);
        return inner_->readBytes(path);
    }
    Result<void> writeTextAtomically(const std::string& path, std::string_view text,
                                     std::optional<unsigned> newFilePermissions) override {
        for (const auto step : {Operation::write, Operation::fsync, Operation::rename}) {
            if (const auto error = fault(step))
                return Error::fromErrno(error);
        }
        return inner_->writeTextAtomically(path, text, newFilePermissions);
    }
    Result<void> writeBytes(const std::string& path, std::string_view bytes) override {
        if (const auto error = fault(Operation::write))
            return Error::fromErrno(error);
        return inner_->writeBytes(path, bytes);
    }
    std::string applicationSupportDirectory() const override {
        return inner_->applicationSupportDirectory();
    }

private:
    struct Fault {
        int at = 0;
        int error = 0;
    };
    // Counts one `operation`; the error to fail it with, or 0.
    int fault(Operation operation) const {
        std::lock_guard lock(mutex_);
        const int number = ++count_[operation];
        const auto planned = faults_.find(operation);
        if (planned == faults_.end() || planned->second.at != number)
            return 0;
        return planned->second.error;
    }

    std::shared_ptr<FileSystemOperating> inner_;
    mutable std::mutex mutex_;
    mutable std::map<Operation, int> count_;
    std::map<Operation, Fault> faults_;
};

}  // namespace kelvano::testing
