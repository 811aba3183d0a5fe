#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/app_services.h"
#include "host/main_queue.h"
#include "product/navigation.h"
#include "product/product_config.h"
#include "profile/system_profile.h"
#include "screens/view.h"
#include "telemetry/events.h"

namespace kelvano {

// What a screen asks of the desktop: the window performs these; tests and `--drive` record them.
class PlatformActions {
public:
    struct FolderRequest {
        std::string prompt;
        std::string message;
    };
    virtual ~PlatformActions() = default;
    virtual void openURL(const std::string& url) = 0;
    virtual void copyToClipboard(const std::string& text) = 0;
    // Calls `chosen` on the main thread with the folder, or nothing when the user cancels.
    virtual void chooseFolder(const FolderRequest& request,
                              std::function<void(std::optional<std::string>)> chosen) = 0;
    // False when there is nothing to open at `path`.
    virtual bool openApplication(const std::string& path) = 0;
};

// Where screens send usage events; fire and forget.
class TelemetryTracking {
public:
    virtual ~TelemetryTracking() = default;
    virtual void track(const events::Event& event) = 0;
};

// Runs work off the main thread and hands its result back on the main queue. A result is
// delivered only while its owner (the screen that asked) still exists.
class BackgroundWork {
public:
    explicit BackgroundWork(MainQueue& main) : main_(main) {}
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    template <class T>
    void run(std::weak_ptr<void> owner, std::function<T()> work, std::function<void(T)> done) {
        started();
        std::lock_guard lock(mutex_);
        threads_.emplace_back([this, owner = std::move(owner), work = std::move(work),
                               done = std::move(done)]() mutable {
            auto result = std::make_shared<T>(work());
            main_.post([this, owner, result, done = std::move(done)] {
                if (!owner.expired())
                    done(std::move(*result));
                finished();
            });
        });
    }

    // Work started and not yet delivered.
    int pending() const { return pending_.load(); }
    // Called on the main thread after each delivery (the window redraws).
    void onDelivered(std::function<void()> action) { onDelivered_ = std::move(action); }

private:
    void started() { ++pending_; }
    void finished();

    MainQueue& main_;
    std::atomic<int> pending_{0};
    std::function<void()> onDelivered_;
    std::mutex mutex_;
    std::vector<std::jthread> threads_;
};

// What every screen is handed: the services, the product, the main queue and background work,
// telemetry, the platform's actions, the navigation, and the profile the root has taken.
struct AppContext {
    AppServices services;
    const ProductConfig* product = nullptr;
    MainQueue* main = nullptr;
    BackgroundWork* work = nullptr;
    TelemetryTracking* telemetry = nullptr;
    PlatformActions* platform = nullptr;
    AppNavigation* navigation = nullptr;
    // The root's background profile; absent until profiling has finished.
    std::shared_ptr<std::optional<SystemProfile>> rootProfile =
        std::make_shared<std::optional<SystemProfile>>();
};

// A screen: its state, a view tree rendered from it, and handlers (in the tree) that change it.
// State changes only on the main thread.
class ScreenModel {
public:
    virtual ~ScreenModel() = default;
    virtual std::string windowTitle() const = 0;
    virtual Element render() = 0;
    // The screen has been shown (it starts its background work here).
    virtual void appear() {}

protected:
    // Handed to background work so that results for a screen that is gone are dropped.
    std::weak_ptr<void> lifetime() const { return alive_; }

private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kelvano
