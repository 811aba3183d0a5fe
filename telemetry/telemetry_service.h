#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/file_lock.h"
#include "host/file_system.h"
#include "host/http.h"
#include "host/key_value_store.h"
#include "telemetry/json_value.h"

namespace kelvano {

// The anonymous session identifier, kept in the preference store across launches.
struct SessionID {
    std::shared_ptr<KeyValueStoring> store;
    std::string key;  // the product's prefix + ".session_id"

    // The stored identifier when it is a UUID; otherwise a new random one, stored. Upper case.
    std::string obtain() const;
};

// One queued event.
struct TelemetryEvent {
    std::string id;         // names the queued event across running copies of the app; never sent
    std::string sessionID;  // canonical upper-case UUID
    std::string clientTimestamp;
    std::string appVersion;
    std::string eventName;
    JSONValue::Object eventData;
    bool operator==(const TelemetryEvent&) const = default;

    // The queue file's form (keeps "sessionID" in upper case).
    nlohmann::ordered_json toQueueJSON() const;
    static Result<TelemetryEvent> fromQueueJSON(const nlohmann::json& json);
    // The queue file's text: a JSON array of events, in order. An entry that does not read as an
    // event is skipped and counted; text that is not such an array at all is an error.
    struct Queue {
        std::vector<TelemetryEvent> events;
        size_t skipped = 0;
    };
    static Result<Queue> readQueue(std::string_view contents);
    static std::string queueText(const std::deque<TelemetryEvent>& events);
    // The upload's form, with the lower-case `session_id` and the app's identifier.
    nlohmann::ordered_json toPayloadJSON(const std::string& appID) const;
};

// The usage events of the app: stamped, queued in memory and in a file that survives restarts,
// and uploaded one at a time, oldest first. Two running copies of an app share the queue file:
// every change to it is made under a lock (flock on "pending-events.lock"), and only the copy
// that holds the sender's lock ("pending-events.sender") uploads, so no event is sent twice;
// the other adds its events to the file, and takes over the sending once the first has quit.
// Callers never wait for the network and never see an error. All state is behind one lock and one
// worker thread uploads, so operations are serialised and only one flush runs at a time.
class TelemetryService {
public:
    struct Configuration {
        // The backend's insert endpoint and its key are settings; without either, or with
        // DO_NOT_TRACK set, nothing is tracked, written or sent.
        std::string endpointURL;
        std::string anonKey;
        std::string appVersion;
        std::string appID;
        std::shared_ptr<HTTPFetching> http;
        std::shared_ptr<KeyValueStoring> kvStore;
        std::shared_ptr<FileSystemOperating> fs;
        std::string sessionKey;         // where SessionID keeps the identifier
        std::string appSupportDirName;  // the product's folder under Application Support
        std::optional<std::string> pendingFileURL;  // derived from the two above when absent
        bool doNotTrack = false;
        std::chrono::milliseconds requestTimeout{15'000};
        std::chrono::milliseconds resourceTimeout{30'000};
        std::chrono::milliseconds retryDelayUnit{250};  // waits of 2 and 4 units between tries
    };

    // The most events kept waiting; beyond it the oldest are dropped first. A thousand events is
    // hours of use offline, and a queue file of about 200 kB.
    static constexpr size_t kMaxQueuedEvents = 1000;
    // How long quitting may spend sending what is left before it is saved for the next launch.
    static constexpr std::chrono::milliseconds kQuitFlushLimit{1000};

    explicit TelemetryService(Configuration configuration);
    // Gives the upload up to `kQuitFlushLimit` to send what is queued, stops it (a request in
    // flight is abandoned), and saves what is left to the queue file.
    ~TelemetryService();
    TelemetryService(const TelemetryService&) = delete;
    TelemetryService& operator=(const TelemetryService&) = delete;

    bool isEnabled() const { return enabled_; }

    // Queues the event and starts a flush; returns at once.
    void track(const std::string& eventName, JSONValue::Object eventData = {});
    // Starts a flush unless one is running.
    void flush();
    // Blocks until the queue file has been loaded and no flush runs or is waiting to run.
    void waitUntilIdle();

    const std::string& sessionID() const { return sessionID_; }
    const std::string& pendingFile() const { return pendingFile_; }
    size_t pendingCount() const;

    // Brings the queue file up to date now: this copy's new events are added to it (the uploader
    // does this before and after every attempt).
    void persistPending();

    // "2026-12-12T17:20:00.123Z"
    static std::string timestamp(std::chrono::system_clock::time_point time);
    // True when DO_NOT_TRACK is set to anything but "" and "0".
    static bool doNotTrackRequested();

private:
    enum class Sent { done, notDone };

    void run(std::stop_token stop);
    void loadPending();
    void flushLoop(std::stop_token stop);
    // With the file lock held: reads the file, drops `sentID` from it, adds this copy's unsaved
    // events, writes it back (at most `kMaxQueuedEvents`, newest kept), and, for the sender,
    // makes it the queue in memory.
    void syncWithFile(const std::string& sentID = {});
    bool becomeSender();
    bool makeQueueFolder();
    // Called with mutex_ held.
    void dropOldestBeyondCap();
    Sent send(const TelemetryEvent& event, std::stop_token stop);
    bool wait(std::chrono::milliseconds delay, std::stop_token stop);

    Configuration configuration_;
    bool enabled_ = false;
    std::string sessionID_;
    std::string pendingFile_;
    std::string home_;  // hidden in every event

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    // The sender's view of the queue file; empty for a copy that does not send.
    std::deque<TelemetryEvent> pending_;
    // Tracked and not yet in the file.
    std::deque<TelemetryEvent> unsaved_;
    std::unique_ptr<FileLock> senderLock_;  // held for as long as this copy sends
    bool loaded_ = false;
    bool flushRequested_ = false;
    bool isFlushing_ = false;
    std::mutex persistMutex_;
    std::jthread worker_;
};

}  // namespace kelvano
