/*
 * Exercises the telemetry service end to end against a loopback HTTP server and a temporary
 * folder. Events passed to track are queued and then sent one per POST; waitUntilIdle blocks until
 * that sending has settled, so tests call it before reading the server's requests. Sends that fail
 * are retried and then kept in a JSON queue file under the support folder, which later services,
 * or a second copy running at the same time, lock, read and send from. The fixture roots a live
 * file system and key-value store in the temporary folder, so each test sees only its own files.
 * Further tests cover the session identifier, the do-not-track switch, the timestamp format and
 * JSON decoding.
 */
#include "telemetry/telemetry_service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "host/diagnostic_log.h"
#include "simulated/loopback_http_server.h"
#include "tests/support/captured_log.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::CapturedLog;
using testing::TemporaryFolder;
using Clock = std::chrono::steady_clock;

// Each test gets a fresh temporary folder holding both the support directory and the preferences
// file. queueFile is where the service is expected to write its queue, under the configured app
// support directory name.
class Telemetry : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::shared_ptr<LiveFileSystem> fs =
        std::make_shared<LiveFileSystem>(folder.path(), folder / "Support");
    std::shared_ptr<LiveKeyValueStore> store =
        std::make_shared<LiveKeyValueStore>(fs, folder / "prefs.json");
    std::string queueFile = folder / "Support/Kelvano for Claude Code/pending-events.json";

    // Builds an enabled configuration, one with both an endpoint and a non-empty key. Tests blank
    // one of these fields to disable the service.
    TelemetryService::Configuration configuration(const std::string& endpoint) {
        return {.endpointURL = endpoint,
                .anonKey = "anon-key",
                .appVersion = "1.2 (34)",
                .appID = "kelvano-claude",
                .http = std::make_shared<LiveHTTPFetcher>(),
                .kvStore = store,
                .fs = fs,
                .sessionKey = "tallowby.kelvano.claude.session_id",
                .appSupportDirName = "Kelvano for Claude Code"};
    }

    // Answers with the given statuses in order, then 201 for every later request. The list and its
    // mutex sit behind shared pointers, so every copy of the handler takes statuses from one list,
    // and two requests never get the same status.
    static LoopbackHTTPServer::Handler answering(std::vector<int> statuses) {
        auto remaining = std::make_shared<std::vector<int>>(std::move(statuses));
        auto mutex = std::make_shared<std::mutex>();
        return [remaining, mutex](const auto&) {
            std::lock_guard lock(*mutex);
            int status = 201;
            if (!remaining->empty()) {
                status = remaining->front();
                remaining->erase(remaining->begin());
            }
            return LoopbackHTTPServer::Response{.status = status};
        };
    }
};

TEST_F(Telemetry, UploadsOneEventPerRequestWithTheTwoHeaders) {
    LoopbackHTTPServer server(answering({201}));
    TelemetryService telemetry(configuration(server.url("/api/database/records/usage_events")));
    telemetry.track("consent_given", {{"n", JSONValue(1)}});
    // track only queues the event, so the requests must not be read until the service is idle.
    telemetry.waitUntilIdle();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/database/records/usage_events");
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) {
        // Host and Content-Length belong to HTTP itself; nothing else is sent but the two.
        if (name != "Host" && name != "Content-Length")
            names.push_back(name + ": " + value);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Type: application/json",
                                               "Authorization: Bearer anon-key"}));
    const auto body = nlohmann::json::parse(request.body);
    ASSERT_TRUE(body.is_array());
    ASSERT_EQ(body.size(), 1u);
    const auto& payload = body[0];
    // The session identifier is kept in upper case but sent in lower case, so the expected value
    // is lowered before comparing.
    std::string lower = telemetry.sessionID();
    for (char& c : lower)
        c = static_cast<char>(std::tolower(c));
    EXPECT_EQ(payload.at("session_id"), lower);
    EXPECT_EQ(payload.at("app_id"), "kelvano-claude");
    EXPECT_EQ(payload.at("app_version"), "1.2 (34)");
    EXPECT_EQ(payload.at("event_name"), "consent_given");
    EXPECT_EQ(payload.at("event_data"), nlohmann::json({{"n", 1}}));
    // 24 characters is the ISO form with milliseconds and a trailing Z, as the timestamp test
    // below shows.
    EXPECT_EQ(payload.at("client_timestamp").get<std::string>().size(), 24u);
    // Uploaded and nothing left: no queue file.
    EXPECT_FALSE(fs->exists(queueFile));
    EXPECT_EQ(telemetry.pendingCount(), 0u);
}

// No event carries the user's name: every path in any value has the home folder hidden, not just
// the fields that hold paths.
TEST_F(Telemetry, EveryValueHasTheHomeFolderHidden) {
    LoopbackHTTPServer server(answering({201}));
    TelemetryService telemetry(configuration(server.url("/api/database/records/usage_events")));
    // home is the temporary folder's path. The expected values show it rewritten to "/Users/~"
    // wherever it begins a path: inside a longer string and inside an array.
    const std::string home = folder.path();
    telemetry.track("remediation_applied",
                    {{"remediation_id", JSONValue("path-repair:" + home + "/.local/bin")},
                     {"list", JSONValue(JSONValue::Array{JSONValue(home), JSONValue(home + "x")})},
                     {"method", JSONValue("brew")}});
    telemetry.waitUntilIdle();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto data = nlohmann::json::parse(requests[0].body)[0].at("event_data");
    EXPECT_EQ(data.at("remediation_id"), "path-repair:/Users/~/.local/bin");
    // home + "x" is a different folder, not one under home, so it keeps its full path.
    EXPECT_EQ(data.at("list"), nlohmann::json::array({"/Users/~", home + "x"}));
    EXPECT_EQ(data.at("method"), "brew");
    // No raw home path followed by a separator may remain anywhere in the request body.
    EXPECT_EQ(requests[0].body.find(home + "/"), std::string::npos);
}

TEST_F(Telemetry, ClientErrorDropsTheEventWithALogLine) {
    CapturedLog log;
    // A 409 is a client error. It is not retried and not queued, only logged once.
    LoopbackHTTPServer server(answering({409}));
    TelemetryService telemetry(configuration(server.url("/e")));
    telemetry.track("bad_event");
    telemetry.waitUntilIdle();
    EXPECT_EQ(telemetry.pendingCount(), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "Telemetry: dropping event after 409 (likely event_name or schema "
                               "mismatch)"});
}

TEST_F(Telemetry, ServerErrorIsTriedThreeTimesThenKeptFirstInTheQueueFile) {
    // Three 500 answers use up every try of the first send.
    LoopbackHTTPServer server(answering({500, 500, 500}));
    TelemetryService telemetry(configuration(server.url("/e")));
    const auto start = Clock::now();
    telemetry.track("first");
    telemetry.waitUntilIdle();
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(server.requests().size(), 3u);
    // The two waits between the tries: 500 ms and 1 s.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
    EXPECT_EQ(telemetry.pendingCount(), 1u);
    const auto queued = nlohmann::json::parse(testing::readFile(queueFile));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].at("eventName"), "first");
    // The file keeps the session identifier as stored, in upper case, while uploads lower it.
    EXPECT_EQ(queued[0].at("sessionID"), telemetry.sessionID());  // upper case in the file

    // The next track flushes again, the kept event first.
    telemetry.track("second");
    telemetry.waitUntilIdle();
    const auto requests = server.requests();
    // The three failed tries plus two successful posts make five. The kept event goes first, then
    // the new one; both get 201 because the status list is used up.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(nlohmann::json::parse(requests[3].body)[0].at("event_name"), "first");
    EXPECT_EQ(nlohmann::json::parse(requests[4].body)[0].at("event_name"), "second");
    // Once everything has been sent, the queue file is removed rather than left as an empty array.
    EXPECT_FALSE(fs->exists(queueFile));
}

TEST_F(Telemetry, QueueOfAnEarlierLaunchGoesOutFirst) {
    {
        // The first service is destroyed at the end of this block, which leaves its unsent event
        // in the queue file for the next service.
        LoopbackHTTPServer down(answering({500, 500, 500}));
        TelemetryService earlier(configuration(down.url("/e")));
        earlier.track("from_earlier_launch");
        earlier.waitUntilIdle();
    }
    ASSERT_TRUE(fs->exists(queueFile));
    // An empty status list means every request is answered 201.
    LoopbackHTTPServer server(answering({}));
    TelemetryService telemetry(configuration(server.url("/e")));
    telemetry.track("from_this_launch");
    telemetry.waitUntilIdle();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(requests[0].body)[0].at("event_name"), "from_earlier_launch");
    EXPECT_EQ(nlohmann::json::parse(requests[1].body)[0].at("event_name"), "from_this_launch");
}

TEST_F(Telemetry, CorruptQueueFileIsLoggedAndLeftAlone) {
    CapturedLog log;
    // The JSON is cut off, so parsing the whole file fails.
    testing::writeFile(queueFile, "[{\"eventName\": 3");
    LoopbackHTTPServer server(answering({}));
    TelemetryService telemetry(configuration(server.url("/e")));
    // Loading happens at construction, with no call to track. The failure is logged once, and
    // tracking still works afterwards.
    telemetry.waitUntilIdle();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("Telemetry: couldn't load pending events: ", 0), 0u);
    telemetry.track("still_works");
    telemetry.waitUntilIdle();
    EXPECT_EQ(server.requests().size(), 1u);
}

// One entry that is not an event is skipped on its own; the others still go out. A queue file that
// nests deeper than any event is refused before it is parsed.
TEST_F(Telemetry, ABadQueuedEntryIsSkippedAloneAndDeepNestingIsRefused) {
    {
        CapturedLog log;
        // The first entry has an eventName of the wrong type and lacks the other fields. The
        // second is complete except for an id.
        testing::writeFile(queueFile, R"([{"eventName": 3},
            {"sessionID": "5F2B1C3A-0000-4000-8000-000000000001", "clientTimestamp": "2026-01-01T00:00:00.000Z",
             "appVersion": "1", "eventName": "kept", "eventData": {}}])");
        LoopbackHTTPServer server(answering({}));
        TelemetryService telemetry(configuration(server.url("/e")));
        telemetry.waitUntilIdle();
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(server.requests()[0].body)[0].at("event_name"), "kept");
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], "Telemetry: skipped 1 unreadable queued event(s)");
    }
    CapturedLog log;
    // 100,000 nested brackets go deeper than any event can. The service refuses the file before
    // parsing it, so the parser never recurses that far.
    testing::writeFile(queueFile, std::string(100'000, '[') + std::string(100'000, ']'));
    LoopbackHTTPServer server(answering({}));
    TelemetryService telemetry(configuration(server.url("/e")));
    telemetry.waitUntilIdle();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "Telemetry: couldn't load pending events: the queue file nests deeper than an event "
              "can");
}

// The queue keeps at most a thousand events, dropping the oldest; quitting while the backend
// does not answer waits about a second, then keeps everything for the next launch.
TEST_F(Telemetry, TheQueueIsCappedAndQuittingKeepsWhatWasNotSent) {
    // The server never answers, so no event leaves the queue.
    LoopbackHTTPServer server(
        [](const auto&) { return LoopbackHTTPServer::Response{.hang = true}; });
    {
        TelemetryService telemetry(configuration(server.url("/e")));
        // 1005 events are tracked against a cap of 1000. The five oldest, event_0 to event_4, are
        // dropped, which is why event_5 is first.
        for (int i = 0; i < 1005; ++i)
            telemetry.track("event_" + std::to_string(i));
        EXPECT_EQ(telemetry.pendingCount(), TelemetryService::kMaxQueuedEvents);
    }
    const auto queued = nlohmann::json::parse(testing::readFile(queueFile));
    ASSERT_EQ(queued.size(), TelemetryService::kMaxQueuedEvents);
    EXPECT_EQ(queued.back().at("eventName"), "event_1004");
    EXPECT_EQ(queued.front().at("eventName"), "event_5");
}

// Two copies of the app running at once share the queue file: nothing is lost and nothing is
// sent twice. One sends; the other adds its events to the file, and a later launch sends what
// is left.
TEST_F(Telemetry, TwoRunningCopiesShareTheQueueWithoutLossOrRepeats) {
    std::mutex mutex;
    std::map<std::string, int> received;
    LoopbackHTTPServer server([&](const LoopbackHTTPServer::Request& request) {
        // Parsing without exceptions means a body that is not JSON is counted as nothing, instead
        // of throwing inside the server's handler.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::lock_guard lock(mutex);
        if (body.is_array() && !body.empty())
            ++received[body[0].value("event_name", "")];
        return LoopbackHTTPServer::Response{.status = 201};
    });
    // An earlier launch left events behind (written before queued events had an id): both copies
    // see them, and they must still go out once.
    nlohmann::json earlier = nlohmann::json::array();
    // The 20 older entries have no id, so each copy must still recognise them as the same events
    // and send them only once.
    for (int i = 0; i < 20; ++i)
        earlier.push_back({{"sessionID", "5F2B1C3A-0000-4000-8000-000000000001"},
                           {"clientTimestamp", "2026-01-01T00:00:00.000Z"},
                           {"appVersion", "1"},
                           {"eventName", "earlier_" + std::to_string(i)},
                           {"eventData", nlohmann::json::object()}});
    testing::writeFile(queueFile, earlier.dump());
    {
        TelemetryService first(configuration(server.url("/e")));
        TelemetryService second(configuration(server.url("/e")));
        // The two copies track alternately, so their writes to the shared file overlap.
        for (int i = 0; i < 40; ++i) {
            first.track("first_" + std::to_string(i));
            second.track("second_" + std::to_string(i));
        }
        first.waitUntilIdle();
        second.waitUntilIdle();
    }
    {
        TelemetryService later(configuration(server.url("/e")));
        later.waitUntilIdle();
    }
    std::lock_guard lock(mutex);
    // 20 older events plus 40 from each copy make 100 distinct names, and each must have arrived
    // exactly once.
    EXPECT_EQ(received.size(), 100u);
    for (const auto& [name, count] : received)
        EXPECT_EQ(count, 1) << name;
    EXPECT_FALSE(fs->exists(queueFile));
}

// The cap holds for the file too: a file another copy filled keeps the thousand newest, this
// copy's new event among them.
TEST_F(Telemetry, AFullQueueFileDropsItsOldestForANewEvent) {
    LoopbackHTTPServer server(
        [](const auto&) { return LoopbackHTTPServer::Response{.hang = true}; });
    nlohmann::json full = nlohmann::json::array();
    // The file is filled exactly to the cap, and every entry carries an id.
    for (size_t i = 0; i < TelemetryService::kMaxQueuedEvents; ++i)
        full.push_back({{"id", "queued-" + std::to_string(i)},
                        {"sessionID", "5F2B1C3A-0000-4000-8000-000000000001"},
                        {"clientTimestamp", "2026-01-01T00:00:00.000Z"},
                        {"appVersion", "1"},
                        {"eventName", "queued_" + std::to_string(i)},
                        {"eventData", nlohmann::json::object()}});
    testing::writeFile(queueFile, full.dump());
    {
        TelemetryService telemetry(configuration(server.url("/e")));
        telemetry.track("newest");
    }
    const auto queued = nlohmann::json::parse(testing::readFile(queueFile));
    ASSERT_EQ(queued.size(), TelemetryService::kMaxQueuedEvents);
    EXPECT_EQ(queued.back().at("eventName"), "newest");
    // The oldest entry, queued_0, was dropped to make room for the new event.
    EXPECT_EQ(queued.front().at("eventName"), "queued_1");
}

// Another copy holding the queue's lock is waited for: what it writes while it holds the lock is
// read before this copy writes, so neither copy's events are lost.
TEST_F(Telemetry, AnotherCopyHoldingTheQueueLockIsWaitedFor) {
    std::mutex mutex;
    std::set<std::string> received;
    LoopbackHTTPServer server([&](const LoopbackHTTPServer::Request& request) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::lock_guard lock(mutex);
        if (body.is_array() && !body.empty())
            received.insert(body[0].value("event_name", ""));
        return LoopbackHTTPServer::Response{.status = 201};
    });
    // The directory must exist before the lock files beside the queue can be opened.
    std::filesystem::create_directories(std::filesystem::path(queueFile).parent_path());
    // The other copy is the one that sends, so this one's events live in the file alone.
    const int sender = ::open((queueFile + ".sender").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int lock = ::open((queueFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(sender, LOCK_EX), 0);
    // Holding the .lock file blocks the service from writing the queue until the lock is released
    // below.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    {
        TelemetryService telemetry(configuration(server.url("/e")));
        for (int i = 0; i < 5; ++i)
            telemetry.track("mine_" + std::to_string(i));
        // The other copy, under its lock, writes the queue as it found it (empty) plus its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        testing::writeFile(queueFile,
                           nlohmann::json::array({{{"id", "other-0"},
                                                   {"sessionID",
                                                    "5F2B1C3A-0000-4000-8000-0000000"
                                                    "00002"},
                                                   {"clientTimestamp", "2026-01-01T00:00:00.000Z"},
                                                   {"appVersion", "1"},
                                                   {"eventName", "other"},
                                                   {"eventData", nlohmann::json::object()}}})
                               .dump());
        ::flock(lock, LOCK_UN);
        ::close(lock);
        // After the unlock, the service must read the "other" entry and write it back together
        // with its own five events.
        telemetry.waitUntilIdle();
    }
    ::close(sender);
    {
        // With the sender lock now closed, this later service becomes the sender and posts
        // everything in the file.
        TelemetryService later(configuration(server.url("/e")));
        later.waitUntilIdle();
    }
    std::lock_guard guard(mutex);
    EXPECT_EQ(received,
              (std::set<std::string>{"other", "mine_0", "mine_1", "mine_2", "mine_3", "mine_4"}));
}

// A link in the queue's place is not followed: the file it leads to is neither read nor written.
TEST_F(Telemetry, ALinkInTheQueuesPlaceIsNotFollowed) {
    LoopbackHTTPServer server(
        [](const auto&) { return LoopbackHTTPServer::Response{.hang = true}; });
    testing::writeFile(folder / "elsewhere", "[]");
    std::filesystem::create_directories(std::filesystem::path(queueFile).parent_path());
    // A symbolic link now sits where the queue file should be, pointing at a file outside the
    // support folder.
    std::filesystem::create_symlink(folder / "elsewhere", queueFile);
    {
        TelemetryService telemetry(configuration(server.url("/e")));
        telemetry.track("app_launched");
    }
    // The link's target still holds "[]", and the link has not been replaced by a regular file.
    EXPECT_EQ(testing::readFile(folder / "elsewhere"), "[]");
    EXPECT_TRUE(std::filesystem::is_symlink(queueFile));
}

TEST_F(Telemetry, SessionIdentifierIsKeptAndAnInvalidOneReplaced) {
    // A stored value that is not a UUID is discarded and a new one is generated.
    store->set("tallowby.kelvano.claude.session_id", std::string("not-a-uuid"));
    SessionID session{store, "tallowby.kelvano.claude.session_id"};
    const std::string fresh = session.obtain();
    // 36 characters is the length of a UUID in its text form with hyphens.
    EXPECT_EQ(fresh.size(), 36u);
    EXPECT_EQ(store->string("tallowby.kelvano.claude.session_id"), fresh);
    // The second call returns the stored value instead of generating another.
    EXPECT_EQ(session.obtain(), fresh);
    store->set("tallowby.kelvano.claude.session_id",
               std::string("0b5e7c1a-7f0e-4a44-9d4e-2f1b1c3d4e5f"));
    // A valid lower-case UUID is kept, but it is returned in upper case.
    EXPECT_EQ(session.obtain(), "0B5E7C1A-7F0E-4A44-9D4E-2F1B1C3D4E5F");
}

TEST_F(Telemetry, WithoutEndpointKeyOrConsentToTrackNothingIsWritten) {
    LoopbackHTTPServer server(answering({}));
    auto noKey = configuration(server.url("/e"));
    noKey.anonKey.clear();
    auto noEndpoint = configuration("");
    auto doNotTrack = configuration(server.url("/e"));
    doNotTrack.doNotTrack = true;
    // Each configuration lacks one requirement: a key, an endpoint, or consent to track.
    for (auto* config : {&noKey, &noEndpoint, &doNotTrack}) {
        TelemetryService telemetry(*config);
        EXPECT_FALSE(telemetry.isEnabled());
        telemetry.track("anything");
        telemetry.waitUntilIdle();
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs->exists(folder / "Support"));
    // Nothing touches the disk: no support folder is made, and no preferences file is written.
    EXPECT_FALSE(fs->exists(folder / "prefs.json"));  // not even a session identifier
}

TEST(TelemetryEnvironment, DoNotTrackValues) {
    // Only "1" and "true" count as a request. "0", an empty value and an unset variable do not.
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"true", true}, {"0", false}, {"", false}};
    for (const auto& [value, expected] : cases) {
        ::setenv("DO_NOT_TRACK", value, 1);
        EXPECT_EQ(TelemetryService::doNotTrackRequested(), expected) << value;
    }
    ::unsetenv("DO_NOT_TRACK");
    EXPECT_FALSE(TelemetryService::doNotTrackRequested());
}

TEST(TelemetryTimestamp, IsoWithMillisecondsInUTC) {
    using namespace std::chrono;
    const auto time = system_clock::time_point(seconds(1'796'919'600) + milliseconds(7));
    // The 7 ms part is printed as three zero-padded digits, and the time is in UTC with a Z
    // suffix.
    EXPECT_EQ(TelemetryService::timestamp(time), "2026-12-10T16:20:00.007Z");
}

TEST(JSONValue, DecodesInTheDocumentedOrder) {
    const auto decoded = JSONValue::fromJSON(nlohmann::json::parse(
        R"({"i": 1, "d": 1.5, "s": "text", "b": true, "n": null, "a": [1, "x"], "o": {"k": false}})"));
    ASSERT_TRUE(decoded.ok());
    const auto& object = *decoded->get<JSONValue::Object>();
    // Whole numbers decode to the integer kind and fractions to the number kind, so 1 and 1.5
    // differ.
    EXPECT_EQ(object.at("i").kind(), JSONValue::Kind::integer);
    EXPECT_EQ(object.at("d").kind(), JSONValue::Kind::number);
    EXPECT_EQ(object.at("s"), JSONValue("text"));
    EXPECT_EQ(object.at("b"), JSONValue(true));
    EXPECT_EQ(object.at("n"), JSONValue(nullptr));
    EXPECT_EQ(object.at("a"), JSONValue(JSONValue::Array{JSONValue(1), JSONValue("x")}));
    // When encoded back to JSON, object keys come out sorted rather than in their input order.
    EXPECT_EQ(decoded->toJSON().dump(),
              R"({"a":[1,"x"],"b":true,"d":1.5,"i":1,"n":null,"o":{"k":false},"s":"text"})");
}

}  // namespace
}  // namespace kelvano
