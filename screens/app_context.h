#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "host/app_services.h"
#include "host/main_queue.h"
#include "host/tasks.h"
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

// A link that opens `url` in the browser through the platform's actions.
Element webLink(PlatformActions* platform, std::string id, std::string label, std::string url);

// Where screens send usage events; fire and forget.
class TelemetryTracking {
public:
    virtual ~TelemetryTracking() = default;
    virtual void track(const events::Event& event) = 0;
};

// Usage events that go out once per visit of a screen, sent where the screen enters the state that
// shows them (never while drawing): the first `trackOnce` of a key sends its event, later ones
// do nothing until `newVisit`.
class VisitEvents {
public:
    void trackOnce(TelemetryTracking& telemetry, const std::string& key,
                   const events::Event& event) {
        if (sent_.insert(key).second)
            telemetry.track(event);
    }
    bool sent(const std::string& key) const { return sent_.count(key) > 0; }
    void newVisit() { sent_.clear(); }

private:
    std::set<std::string> sent_;
};

// Who asked for background work: the result is delivered only while `alive` still exists, and
// the work's stop token is stopped when `stop` is (the owner going away).
struct WorkOwner {
    std::weak_ptr<void> alive;
    std::stop_token stop;
};

// Runs work off the main thread, each piece on a thread of its own, and hands its result back on
// the main queue. The work gets a stop token, stopped when its owner goes away or this object is
// destroyed (the window closing); work passes it to what it runs (`AppServices::stoppingAt`), so
// destroying this object ends the programs and returns at once.
class BackgroundWork {
public:
    explicit BackgroundWork(MainQueue& main) : main_(main) {}
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    template <class T>
    void run(WorkOwner owner, std::function<T(std::stop_token)> work, std::function<void(T)> done) {
        started();
        tasks_.spawn([this, owner = std::move(owner), work = std::move(work),
                      done = std::move(done),
                      alive = std::weak_ptr<int>(alive_)](std::stop_token shutdown) mutable {
            std::stop_source stop;
            std::stop_callback onShutdown(shutdown, [&stop] { stop.request_stop(); });
            std::stop_callback onOwnerGone(owner.stop, [&stop] { stop.request_stop(); });
            auto result = std::make_shared<T>(work(stop.get_token()));
            main_.post([this, alive, owner = owner.alive, result, done = std::move(done)] {
                if (alive.expired())
                    return;  // the window is gone
                if (!owner.expired())
                    done(std::move(*result));
                finished();
            });
        });
    }

    // Work without a result: `done`, if any, runs on the main thread after it while its owner
    // exists. Work that changes its owner as it goes does so through a `ScreenPoster`.
    void start(WorkOwner owner, std::function<void(std::stop_token)> work,
               std::function<void()> done = {}) {
        run<bool>(
            std::move(owner),
            [work = std::move(work)](std::stop_token stop) {
                work(std::move(stop));
                return true;
            },
            [done = std::move(done)](bool) {
                if (done)
                    done();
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
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    TaskGroup tasks_;
};

class MacObserving;

// What every screen is handed: the services, the product, the main queue and background work,
// telemetry, the platform's actions, the navigation, and what is on the Mac.
struct AppContext {
    AppServices services;
    const ProductConfig* product = nullptr;
    MainQueue* main = nullptr;
    BackgroundWork* work = nullptr;
    TelemetryTracking* telemetry = nullptr;
    PlatformActions* platform = nullptr;
    AppNavigation* navigation = nullptr;
    // The Markdown report a user shares when asking for help (it checks the Mac, so it runs in
    // the background); none where the app makes no report.
    std::function<std::string(std::stop_token)> makeReport;
    // The one owner of what is on this Mac (screens/mac_observer.h); the root flow makes one
    // when it is handed none.
    std::shared_ptr<MacObserving> mac;
};

// How background work changes a screen: each change runs on the main thread, and only while the
// screen still exists. Copies may go to any thread.
class ScreenPoster {
public:
    ScreenPoster(MainQueue& main, std::weak_ptr<void> alive)
        : main_(&main), alive_(std::move(alive)) {}
    void operator()(std::function<void()> change) const {
        main_->post([alive = alive_, change = std::move(change)] {
            if (!alive.expired())
                change();
        });
    }

private:
    MainQueue* main_;
    std::weak_ptr<void> alive_;
};

// The life of a screen or of a part of one, for what outlives a call into it: background work
// whose results are dropped once it is gone, work that stops when it goes, changes posted to it,
// and handlers a window may still hold after it has gone.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    ~Lifetime() { stopWhenGone_.request_stop(); }

    std::weak_ptr<void> handle() const { return alive_; }
    // Work whose results are dropped, and whose stop token is stopped, once this is gone.
    WorkOwner owner() const { return {alive_, stopWhenGone_.get_token()}; }
    // Work whose results are dropped once this is gone, and which runs on regardless.
    WorkOwner resultsOnly() const { return {alive_, {}}; }
    ScreenPoster poster(MainQueue& main) const { return {main, alive_}; }
    // A handler that does nothing once this is gone.
    std::function<void()> guarded(std::function<void()> handler) const {
        return [alive = std::weak_ptr<void>(alive_), handler = std::move(handler)] {
            if (!alive.expired())
                handler();
        };
    }

private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::stop_source stopWhenGone_;
};

// One handler per alternative of a screen's state: `std::visit(Overloaded{…}, state_)`.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// A screen: its state, a view tree rendered from it, and handlers (in the tree) that change it.
// State changes only on the main thread.
class ScreenModel {
public:
    ScreenModel() = default;
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;
    // A screen that goes away stops the work it started (its lifetime does).
    virtual ~ScreenModel() = default;
    virtual std::string windowTitle() const = 0;
    virtual Element render() = 0;
    // The screen has been shown (it starts its background work here).
    virtual void appear() {}
    // The window's Back (and Escape): a screen with steps of its own goes back to the one the user
    // saw before and says true; false when it has none left, and the window leaves the screen.
    virtual bool back() { return false; }
    // Whether the screen shows its own way back, so the window shows none beside it.
    virtual bool showsOwnBack() const { return false; }

protected:
    // Handed to background work so that results for a screen that is gone are dropped.
    std::weak_ptr<void> lifetime() const { return life_.handle(); }
    // The same, with a stop token that is stopped when the screen goes away, so its work ends.
    WorkOwner owner() const { return life_.owner(); }
    // Changes to this screen from background work, dropped once the screen is gone.
    ScreenPoster poster(MainQueue& main) const { return life_.poster(main); }
    // A handler that does nothing once the screen is gone: a window that has not redrawn yet
    // may still hold it.
    std::function<void()> guarded(std::function<void()> handler) const {
        return life_.guarded(std::move(handler));
    }

private:
    Lifetime life_;
};

}  // namespace kelvano
