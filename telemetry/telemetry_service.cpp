/*
 * Queues usage events, keeps them in a JSON file shared by every running copy of the app, and
 * posts them one at a time from a worker thread. track scrubs and stamps each event and appends it
 * to unsaved_ under mutex_. The worker merges unsaved_ into the file under a cross-process lock;
 * only the copy holding the sender lock keeps the merged queue as pending_ and uploads its front.
 * After each delivery or drop the file is rewritten without that event. flushRequested_,
 * isFlushing_ and loaded_ share mutex_ and changed_, which also wake waitUntilIdle and the
 * destructor.
 */
#include "telemetry/telemetry_service.h"

#include <uuid/uuid.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "host/diagnostic_log.h"
#include "host/json_text.h"
#include "host/text.h"
#include "telemetry/events.h"

namespace kelvano {
namespace {

// Accepts only the 36-character textual form and returns it in upper case, so IDs stored in either
// case compare equal.
std::optional<std::string> canonicalUUID(const std::string& text) {
    uuid_t parsed;
    if (text.size() != 36 || uuid_parse(text.c_str(), parsed) != 0)
        return std::nullopt;
    char canonical[37];
    uuid_unparse_upper(parsed, canonical);
    return std::string(canonical);
}

std::string lowercase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// A stored value that parses is reused in canonical form without being rewritten; a missing or
// malformed one is replaced by a fresh random UUID, which is saved for later launches.
std::string SessionID::obtain() const {
    if (const auto stored = store->string(key)) {
        if (auto valid = canonicalUUID(*stored))
            return *valid;
    }
    std::string fresh = text::randomUUID();
    store->set(key, fresh);
    return fresh;
}

// The queue form keeps the event's id and camelCase keys so fromQueueJSON can read it back; the
// uploaded form is toPayloadJSON.
nlohmann::ordered_json TelemetryEvent::toQueueJSON() const {
    return {{"id", id},
            {"sessionID", sessionID},
            {"clientTimestamp", clientTimestamp},
            {"appVersion", appVersion},
            {"eventName", eventName},
            {"eventData", JSONValue(eventData).toJSON()}};
}

// Every field but id must be a string, eventData must decode to an object, and the session ID must
// be a UUID (rewritten in upper case). Any failure rejects this entry alone.
Result<TelemetryEvent> TelemetryEvent::fromQueueJSON(const nlohmann::json& json) {
    const auto text = [&](const char* key) -> std::optional<std::string> {
        if (!json.is_object() || !json.contains(key) || !json.at(key).is_string())
            return std::nullopt;
        return json.at(key).get<std::string>();
    };
    TelemetryEvent event;
    const auto session = text("sessionID");
    const auto timestamp = text("clientTimestamp");
    const auto version = text("appVersion");
    const auto name = text("eventName");
    if (!session || !timestamp || !version || !name || !json.contains("eventData"))
        return Error{.message = "an event is missing one of its fields"};
    const auto uuid = canonicalUUID(*session);
    if (!uuid)
        return Error{.message = "an event's sessionID is not a UUID"};
    auto data = JSONValue::fromJSON(json.at("eventData"));
    if (!data)
        return data.error();
    const auto* members = data->get<JSONValue::Object>();
    if (!members)
        return Error{.message = "an event's eventData is not an object"};
    // Entries written before events had an id get one now.
    auto id = text("id");
    return TelemetryEvent{id && !id->empty() ? *id : text::randomUUID(),
                          *uuid,
                          *timestamp,
                          *version,
                          *name,
                          *members};
}

// The nesting depth is checked on the raw text, so an over-deep file is rejected before parsing or
// recursive decoding. Parsing runs without exceptions: malformed text yields a discarded value,
// which fails the array test.
Result<TelemetryEvent::Queue> TelemetryEvent::readQueue(std::string_view contents) {
    if (!text::jsonNestingWithin(contents, text::kMaxJSONNesting))
        return Error{.message = "the queue file nests deeper than an event can"};
    const auto json = nlohmann::json::parse(contents, nullptr, false);
    if (!json.is_array())
        return Error{.message = "the queue file is not a JSON array of events"};
    Queue queue;
    for (const auto& element : json) {
        // One entry that does not read as an event is dropped on its own.
        if (auto event = fromQueueJSON(element))
            queue.events.push_back(std::move(event).value());
        else
            ++queue.skipped;
    }
    return queue;
}

std::string TelemetryEvent::queueText(const std::deque<TelemetryEvent>& events) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& event : events)
        array.push_back(event.toQueueJSON());
    return jsonText(array);
}

// Unlike the queue form: snake_case keys, the session ID lowercased, the app ID added and the
// event's id left out.
nlohmann::ordered_json TelemetryEvent::toPayloadJSON(const std::string& appID) const {
    return {{"session_id", lowercase(sessionID)},
            {"client_timestamp", clientTimestamp},
            {"app_version", appVersion},
            {"app_id", appID},
            {"event_name", eventName},
            {"event_data", JSONValue(eventData).toJSON()}};
}

// Flooring rather than truncating keeps the milliseconds within 0 to 999 even before the epoch.
// Example: 1.2345 s after the epoch gives "1970-01-01T00:00:01.234Z".
std::string TelemetryService::timestamp(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count();
    const std::time_t whole = seconds.count();
    std::tm utc;
    gmtime_r(&whole, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

bool TelemetryService::doNotTrackRequested() {
    const char* value = std::getenv("DO_NOT_TRACK");
    // Any non-empty value other than "0" counts, so "1", "true" and even "false" all disable
    // tracking.
    return value && *value && std::string_view(value) != "0";
}

TelemetryService::TelemetryService(Configuration configuration)
    : configuration_(std::move(configuration)) {
    // A disabled service starts no worker and obtains no session, so track, flush and
    // waitUntilIdle return at once and the destructor has nothing to join.
    enabled_ = !configuration_.endpointURL.empty() && !configuration_.anonKey.empty() &&
               !configuration_.doNotTrack;
    if (!enabled_)
        return;
    sessionID_ = SessionID{configuration_.kvStore, configuration_.sessionKey}.obtain();
    if (configuration_.fs)
        home_ = configuration_.fs->homeDirectory();
    if (configuration_.pendingFileURL) {
        pendingFile_ = *configuration_.pendingFileURL;
    } else {
        // Without an explicit file the queue lives under the application support folder; when that
        // folder can't be created the system temporary folder is used instead.
        std::string folder = configuration_.fs->applicationSupportDirectory();
        if (!configuration_.fs->createDirectory(folder))
            folder = std::filesystem::temp_directory_path().string();
        pendingFile_ = folder + "/" + configuration_.appSupportDirName + "/pending-events.json";
    }
    // Started last, since run reads every field set above.
    worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

TelemetryService::~TelemetryService() {
    if (!worker_.joinable())
        return;
    {
        std::unique_lock lock(mutex_);
        // Gives a requested or running flush up to kQuitFlushLimit to finish; the stop request
        // after it also ends any retry wait or fetch that takes the stop token.
        changed_.wait_for(lock, kQuitFlushLimit,
                          [&] { return loaded_ && !flushRequested_ && !isFlushing_; });
    }
    worker_.request_stop();
    changed_.notify_all();
    worker_.join();
    // Whatever was tracked just before quitting goes out with the next launch, or with the
    // other copy that is still running.
    persistPending();
}

void TelemetryService::track(const std::string& eventName, JSONValue::Object eventData) {
    if (!enabled_)
        return;
    // Only values that mention the home folder are rebuilt; the rest are left untouched.
    for (auto& [key, value] : eventData) {
        if (events::mentionsHome(value, home_))
            value = events::withoutHome(value, home_);
    }
    TelemetryEvent event{
        text::randomUUID(),        sessionID_, timestamp(std::chrono::system_clock::now()),
        configuration_.appVersion, eventName,  std::move(eventData)};
    {
        std::lock_guard lock(mutex_);
        unsaved_.push_back(std::move(event));
        dropOldestBeyondCap();
        // A running flush sends it; otherwise start one.
        if (!isFlushing_)
            flushRequested_ = true;
    }
    changed_.notify_all();
}

void TelemetryService::flush() {
    if (!enabled_)
        return;
    {
        std::lock_guard lock(mutex_);
        // A running flush already loops until pending_ is empty, so another request would add
        // nothing.
        if (isFlushing_)
            return;
        flushRequested_ = true;
    }
    changed_.notify_all();
}

void TelemetryService::waitUntilIdle() {
    if (!enabled_)
        return;
    std::unique_lock lock(mutex_);
    // No time limit: blocks until the queue file has been loaded and no flush is requested or
    // running.
    changed_.wait(lock, [&] { return loaded_ && !flushRequested_ && !isFlushing_; });
}

void TelemetryService::dropOldestBeyondCap() {
    // Called with mutex_ held. pending_ is emptied from its front before anything in unsaved_ is
    // dropped, since its events are older.
    while (pending_.size() + unsaved_.size() > kMaxQueuedEvents)
        (pending_.empty() ? unsaved_ : pending_).pop_front();
}

size_t TelemetryService::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size() + unsaved_.size();
}

void TelemetryService::run(std::stop_token stop) {
    loadPending();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // The stop-token wait also returns when a stop is requested, and that case ends the
            // thread without flushing.
            changed_.wait(lock, stop, [&] { return flushRequested_; });
            if (stop.stop_requested())
                return;
            flushRequested_ = false;
            // Set before unlocking, so track and flush see the flush as running and leave
            // flushRequested_ alone.
            isFlushing_ = true;
        }
        flushLoop(stop);
        {
            std::lock_guard lock(mutex_);
            isFlushing_ = false;
        }
        changed_.notify_all();
    }
}

void TelemetryService::loadPending() {
    // becomeSender runs first, so the persist below already fills pending_ when this copy is the
    // sender.
    becomeSender();
    persistPending();
    {
        std::lock_guard lock(mutex_);
        // loaded_ releases waitUntilIdle and the destructor's wait; anything left from an earlier
        // launch or tracked while loading starts a flush.
        loaded_ = true;
        if (!pending_.empty() || !unsaved_.empty())
            flushRequested_ = true;
    }
    changed_.notify_all();
}

// Tries the sender lock without waiting and, once it is held, keeps it for the rest of the
// service's life; a copy without it tries again on every flush.
bool TelemetryService::becomeSender() {
    // On a first launch the folder is not there yet, and the lock file lives in it.
    if (!senderLock_ && makeQueueFolder())
        senderLock_ = FileLock::acquire(pendingFile_ + ".sender", FileLock::Waiting::never);
    return senderLock_ != nullptr;
}

bool TelemetryService::makeQueueFolder() {
    // The folder is everything before the last '/', or "." for a bare file name. Failures are
    // logged, not returned.
    const auto slash = pendingFile_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : pendingFile_.substr(0, slash);
    if (auto created = configuration_.fs->createDirectory(folder); !created) {
        diagnostics::log("Telemetry: couldn't persist pending events: " + created.error().message);
        return false;
    }
    return true;
}

void TelemetryService::persistPending() {
    // persistMutex_ keeps a save from loading or the destructor from overlapping one made by the
    // flush loop.
    std::lock_guard writing(persistMutex_);
    syncWithFile();
}

// Merges the file with unsaved_ while holding the cross-process ".lock" file, waiting for any
// other copy to release it. sentID names the event just delivered, which is left out of the file's
// copy.
void TelemetryService::syncWithFile(const std::string& sentID) {
    auto& fs = *configuration_.fs;
    if (!makeQueueFolder())
        return;
    const auto fileLock = FileLock::acquire(pendingFile_ + ".lock", FileLock::Waiting::untilFree);
    if (!fileLock) {
        diagnostics::log("Telemetry: couldn't lock the queue file " + pendingFile_);
        return;
    }

    // The queue is the app's own file: a link put in its place is never read or written through.
    if (const auto attributes = fs.attributesOfItem(pendingFile_);
        attributes && attributes->type != FileAttributes::Type::regular) {
        diagnostics::log("Telemetry: the queue file " + pendingFile_ +
                         " is not a plain file; it is left as it is");
        return;
    }
    // What the file holds: the queue of every copy of the app.
    std::deque<TelemetryEvent> queue;
    bool unreadable = false;
    const auto fail = [&](const std::string& description) {
        diagnostics::log("Telemetry: couldn't load pending events: " + description);
        unreadable = true;
    };
    if (fs.exists(pendingFile_)) {
        if (const auto contents = fs.readText(pendingFile_); !contents) {
            fail(contents.error().message);
        } else if (auto read = TelemetryEvent::readQueue(*contents); !read) {
            fail(read.error().message);
        } else {
            for (auto& event : read->events) {
                if (event.id != sentID)
                    queue.push_back(std::move(event));
            }
            if (read->skipped)
                diagnostics::log("Telemetry: skipped " + std::to_string(read->skipped) +
                                 " unreadable queued event(s)");
        }
    }
    std::deque<TelemetryEvent> added;
    {
        std::lock_guard lock(mutex_);
        if (unreadable && unsaved_.empty())
            return;  // a file we cannot read is left as it is until there is something to write
        // Copied, not taken: until they are written they still count as this copy's.
        added = unsaved_;
    }
    // Events of an earlier launch, and of the other copy, go out before this copy's new ones.
    queue.insert(queue.end(), added.begin(), added.end());
    // Oldest entries go first when the merged queue is over the cap: with a cap of 3, file [a, b]
    // and new [c, d] keep [b, c, d].
    while (queue.size() > kMaxQueuedEvents)
        queue.pop_front();

    // An empty queue removes the file rather than writing an empty array; a non-empty one is
    // written atomically with owner-only permissions.
    const Result<void> written =
        queue.empty()
            ? (fs.exists(pendingFile_) ? fs.removeItem(pendingFile_) : Result<void>())
            : fs.writeTextAtomically(pendingFile_, TelemetryEvent::queueText(queue), 0600);
    std::lock_guard lock(mutex_);
    if (!written) {
        // Kept in memory for the next try: nothing is lost to a full disk.
        diagnostics::log("Telemetry: couldn't persist pending events: " + written.error().message);
        return;
    }
    // What was written is no longer this copy's alone; what was tracked meanwhile stays.
    std::set<std::string> writtenIDs;
    for (const auto& event : added)
        writtenIDs.insert(event.id);
    // Matching by id removes only what this write covered.
    std::erase_if(unsaved_,
                  [&](const TelemetryEvent& event) { return writtenIDs.count(event.id); });
    // Only the sender keeps the merged queue as its send list; for any other copy its events now
    // live in the file, where the sender reads them.
    if (senderLock_)
        pending_ = std::move(queue);
    else
        pending_.clear();
    // Events tracked while the file was written count against the cap too.
    dropOldestBeyondCap();
}

void TelemetryService::flushLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // Only the sender uploads; another copy adds its events to the file and leaves them.
        if (!becomeSender())
            return persistPending();
        persistPending();
        TelemetryEvent first;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty())
                return;
            // Copied so that the send below runs without mutex_ held.
            first = pending_.front();
        }
        const Sent sent = send(first, stop);
        if (sent == Sent::notDone)
            return;  // it stays first; the next track or launch tries again
        // Holds persistMutex_ as persistPending does, since syncWithFile takes no mutex of its own
        // around the file.
        std::lock_guard writing(persistMutex_);
        syncWithFile(first.id);
    }
}

TelemetryService::Sent TelemetryService::send(const TelemetryEvent& event, std::stop_token stop) {
    // The body is a one-element JSON array holding the payload form.
    const std::string body =
        jsonText(nlohmann::ordered_json::array({event.toPayloadJSON(configuration_.appID)}));
    for (int attempt = 0;; ++attempt) {
        const auto answer = configuration_.http->fetch({
            .url = configuration_.endpointURL,
            .method = "POST",
            .headers = {{"Content-Type", "application/json"},
                        {"Authorization", "Bearer " + configuration_.anonKey}},
            .body = body,
            .requestTimeout = configuration_.requestTimeout,
            .resourceTimeout = configuration_.resourceTimeout,
            .stop = stop,
            // The key goes to the configured endpoint and nowhere else: no redirect is followed.
            .followRedirects = false,
            .maxBodyBytes = 64 << 10,
        });
        if (answer) {
            const long status = answer->response.statusCode;
            // A 2xx counts as delivered, and a 4xx is logged and counted as done too, so a
            // rejected event is dropped instead of blocking the queue. Any other status, or no
            // answer at all, is retried.
            if (status >= 200 && status <= 299)
                return Sent::done;
            if (status >= 400 && status <= 499) {
                diagnostics::log("Telemetry: dropping event after " + std::to_string(status) +
                                 " (likely event_name or schema mismatch)");
                return Sent::done;
            }
        }
        // At most three attempts (0, 1 and 2); after the third failure the event stays first for a
        // later flush.
        if (attempt > 1)
            return Sent::notDone;
        // 500 ms after the first try, 1 s after the second.
        if (!wait(configuration_.retryDelayUnit * (1 << (attempt + 1)), stop))
            return Sent::notDone;
    }
}

bool TelemetryService::wait(std::chrono::milliseconds delay, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The predicate is always false, so notifications never end the wait early: it gives true
    // after the full delay and false once a stop is requested.
    return !changed_.wait_for(lock, stop, delay, [] { return false; }) && !stop.stop_requested();
}

}  // namespace kelvano
