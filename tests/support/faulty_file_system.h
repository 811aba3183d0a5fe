#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "host/file_system.h"

namespace kelvano::testing {

// A file system that fails on purpose: the Nth write, fsync, rename or read from now on fails
// with the error asked for, whoever runs the test. Everything else goes to the file system it
// wraps. An atomic write counts one write, one fsync and one rename, in that order; when one of
// them fails the file is left as it was, as the live atomic write leaves it.
class FaultyFileSystem final : public ForwardingFileSystem {
public:
    enum class Operation { write, fsync, rename, read };

    explicit FaultyFileSystem(std::shared_ptr<FileSystemOperating> inner)
        : ForwardingFileSystem(std::move(inner)) {}

    // The `nth` (1 for the next one) `operation` fails with `error` (ENOSPC, EIO, EACCES, …).
    void failNth(Operation operation, int nth, int error) {
        std::lock_guard lock(mutex_);
        faults_[operation] = {count_[operation] + nth, error};
    }
    // `action` runs once, just before the first read of a file whose path starts with `prefix`:
    // what another program might do to the disk in the middle of an operation.
    void beforeReading(std::string prefix, std::function<void()> action) {
        std::lock_guard lock(mutex_);
        readPrefix_ = std::move(prefix);
        beforeRead_ = std::move(action);
    }

    Result<void> moveItem(const std::string& from, const std::string& to) override {
        if (const auto error = fault(Operation::rename))
            return Error::fromErrno(error);
        return inner_->moveItem(from, to);
    }
    Result<std::string> readText(const std::string& path) const override {
        interrupt(path);
        if (const auto error = fault(Operation::read))
            return Error::fromErrno(error);
        return inner_->readText(path);
    }
    Result<std::string> readBytes(const std::string& path) const override {
        interrupt(path);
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

    // Runs the action `beforeReading` set, once, when `path` is the one it waits for.
    void interrupt(const std::string& path) const {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            if (!beforeRead_ || !path.starts_with(readPrefix_))
                return;
            action = std::exchange(beforeRead_, nullptr);
        }
        action();
    }

    mutable std::mutex mutex_;
    mutable std::map<Operation, int> count_;
    std::map<Operation, Fault> faults_;
    std::string readPrefix_;
    mutable std::function<void()> beforeRead_;
};

}  // namespace kelvano::testing
