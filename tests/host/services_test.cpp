#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "host/app_services.h"
#include "simulated/loopback_http_server.h"
#include "simulated/simulated_mac.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

unsigned modeOf(const std::string& path) {
    struct stat info;
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(LiveFileSystem, AtomicWriteKeepsTheReplacedFilesPermissions) {
    TemporaryFolder folder;
    LiveFileSystem fs(folder.path(), folder.path());
    const std::string secrets = folder / ".env";
    testing::writeFile(secrets, "OLD=1\n");
    ::chmod(secrets.c_str(), 0600);
    ASSERT_TRUE(fs.writeTextAtomically(secrets, "NEW=2\n").ok());
    EXPECT_EQ(testing::readFile(secrets), "NEW=2\n");
    EXPECT_EQ(modeOf(secrets), 0600u);

    const std::string fresh = folder / "fresh";
    ASSERT_TRUE(fs.writeTextAtomically(fresh, "x", 0640).ok());
    EXPECT_EQ(modeOf(fresh), 0640u);
    // No temporary file is left beside them.
    EXPECT_EQ(fs.contentsOfDirectory(folder.path())->size(), 2u);
}

TEST(LiveFileSystem, FailuresCarryTheSystemsText) {
    TemporaryFolder folder;
    LiveFileSystem fs(folder.path(), folder.path());
    const auto missing = fs.readText(folder / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "No such file or directory");

    testing::writeFile(folder / "latin1", "caf\xE9");
    EXPECT_FALSE(fs.readText(folder / "latin1").ok());
    EXPECT_EQ(*fs.readBytes(folder / "latin1"), "caf\xE9");

    const auto intoMissingFolder = fs.writeTextAtomically(folder / "no/such/folder/file", "x");
    ASSERT_FALSE(intoMissingFolder.ok());
    EXPECT_EQ(intoMissingFolder.error().message, "No such file or directory");
}

TEST(LiveFileSystem, FolderOperations) {
    TemporaryFolder folder;
    LiveFileSystem fs(folder.path(), folder.path());
    ASSERT_TRUE(fs.createDirectory(folder / "a/b/c").ok());
    ASSERT_TRUE(fs.createDirectory(folder / "a/b/c").ok());
    EXPECT_TRUE(fs.isDirectory(folder / "a/b"));
    ASSERT_TRUE(fs.writeBytes(folder / "a/b/c/tool", "#!/bin/sh\n").ok());
    EXPECT_FALSE(fs.isExecutableFile(folder / "a/b/c/tool"));
    ASSERT_TRUE(fs.setPermissions(folder / "a/b/c/tool", 0755).ok());
    EXPECT_TRUE(fs.isExecutableFile(folder / "a/b/c/tool"));
    EXPECT_FALSE(fs.isExecutableFile(folder / "a/b"));
    ASSERT_TRUE(fs.moveItem(folder / "a/b/c/tool", folder / "tool").ok());
    EXPECT_FALSE(fs.moveItem(folder / "a", folder / "tool").ok());
    ASSERT_TRUE(fs.removeItem(folder / "a").ok());
    EXPECT_FALSE(fs.exists(folder / "a"));
    EXPECT_EQ(*fs.contentsOfDirectory(folder.path()), std::vector<std::string>{"tool"});
}

TEST(LiveKeyValueStore, KeepsValuesAcrossInstancesAndRemovesOnNothing) {
    TemporaryFolder folder;
    auto fs = std::make_shared<LiveFileSystem>(folder.path(), folder.path());
    const std::string path = folder / "prefs/kelvano/preferences.json";
    {
        LiveKeyValueStore store(fs, path);
        store.set("kelvano.session_id", std::string("ABC"));
        store.set("kelvano.consented", true);
        store.set("kelvano.gone", std::string("x"));
        store.set("kelvano.gone", std::nullopt);
    }
    LiveKeyValueStore again(fs, path);
    EXPECT_EQ(again.string("kelvano.session_id"), "ABC");
    EXPECT_EQ(again.boolean("kelvano.consented"), true);
    EXPECT_EQ(again.string("kelvano.gone"), std::nullopt);
    EXPECT_EQ(again.boolean("kelvano.session_id"), std::nullopt);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(LiveKeyValueStore, NeverOverwritesAFileItCannotRead) {
    // Not JSON, not UTF-8, and a file the disk would not give back (for any user).
    const std::string settings = "{\"tallowby.kelvano.claude.telemetry_key\": \"k\"}";
    struct Case {
        std::string contents;
        int readError;  // 0: the read works
    };
    for (const auto& c :
         {Case{"{ not json", 0}, Case{"{\"a\": \"\xff\"}", 0}, Case{settings, EACCES}}) {
        TemporaryFolder folder;
        auto fs = std::make_shared<testing::FaultyFileSystem>(
            std::make_shared<LiveFileSystem>(folder.path(), folder.path()));
        const std::string path = folder / "preferences.json";
        testing::writeFile(path, c.contents);
        if (c.readError)
            fs->failNth(testing::FaultyFileSystem::Operation::read, 1, c.readError);
        LiveKeyValueStore store(fs, path);
        store.set("kelvano.consented", true);
        EXPECT_EQ(store.boolean("kelvano.consented"), true);  // kept for this run
        EXPECT_EQ(testing::readFile(path), c.contents);
    }
}

// Two running copies of the app each hold a store on the same file, read when they started. What
// one writes must not undo what the other wrote in between: each change touches its own key.
TEST(LiveKeyValueStore, TwoCopiesKeepEachOthersChanges) {
    TemporaryFolder folder;
    auto fs = std::make_shared<LiveFileSystem>(folder.path(), folder.path());
    const std::string path = folder / "prefs/kelvano/preferences.json";
    LiveKeyValueStore first(fs, path);
    LiveKeyValueStore second(fs, path);
    first.set("kelvano.left_by_both", std::string("x"));
    // Both have read the file before either changes it.
    EXPECT_EQ(first.string("kelvano.left_by_both"), "x");
    EXPECT_EQ(second.string("kelvano.left_by_both"), "x");

    first.set("kelvano.consented", true);
    second.set("kelvano.feedback_asked", true);
    first.set("kelvano.session_id", std::string("ABC"));
    second.set("kelvano.left_by_both", std::nullopt);

    LiveKeyValueStore later(fs, path);
    EXPECT_EQ(later.boolean("kelvano.consented"), true);
    EXPECT_EQ(later.boolean("kelvano.feedback_asked"), true);
    EXPECT_EQ(later.string("kelvano.session_id"), "ABC");
    EXPECT_EQ(later.string("kelvano.left_by_both"), std::nullopt);
    // A copy that writes also sees what the other wrote.
    EXPECT_EQ(first.boolean("kelvano.feedback_asked"), true);
}

// Copies that write at the same time take turns: every key each of them set is in the file.
TEST(LiveKeyValueStore, CopiesWritingAtOnceLoseNothing) {
    TemporaryFolder folder;
    auto fs = std::make_shared<LiveFileSystem>(folder.path(), folder.path());
    const std::string path = folder / "preferences.json";
    constexpr int kCopies = 4;
    constexpr int kKeysEach = 20;
    {
        std::vector<std::jthread> copies;
        for (int copy = 0; copy < kCopies; ++copy)
            copies.emplace_back([&, copy] {
                LiveKeyValueStore store(fs, path);
                for (int key = 0; key < kKeysEach; ++key)
                    store.set("kelvano." + std::to_string(copy) + "." + std::to_string(key), true);
            });
    }
    LiveKeyValueStore later(fs, path);
    int missing = 0;
    for (int copy = 0; copy < kCopies; ++copy)
        for (int key = 0; key < kKeysEach; ++key)
            missing +=
                !later.boolean("kelvano." + std::to_string(copy) + "." + std::to_string(key));
    EXPECT_EQ(missing, 0);
}

TEST(LiveHTTPFetcher, FetchSendsTheRequestAndReturnsAnyStatus) {
    LoopbackHTTPServer server([](const auto& request) {
        return LoopbackHTTPServer::Response{.status = request.target == "/missing" ? 404 : 201,
                                            .body = "{\"ok\":true}",
                                            .headers = {{"X-Answer", "42"}}};
    });
    LiveHTTPFetcher http;
    const auto created = http.fetch({.url = server.url("/records"),
                                     .method = "POST",
                                     .headers = {{"Content-Type", "application/json"}},
                                     .body = "[1]"});
    ASSERT_TRUE(created.ok()) << created.error().message;
    EXPECT_EQ(created->response.statusCode, 201);
    EXPECT_EQ(created->bytes, "{\"ok\":true}");
    EXPECT_EQ(created->response.header("x-answer"), "42");
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "[1]");

    const auto missing = http.fetch({.url = server.url("/missing")});
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->response.statusCode, 404);
}

TEST(LiveHTTPFetcher, DownloadWritesTheFileAndReportsProgress) {
    const std::string payload(256 * 1024, 'p');
    LoopbackHTTPServer server([&](const auto&) {
        return LoopbackHTTPServer::Response{.body = payload, .chunkSize = 64 * 1024};
    });
    TemporaryFolder folder;
    LiveHTTPFetcher http;
    uint64_t lastReceived = 0;
    std::optional<uint64_t> total;
    const auto download = http.download({.url = server.url("/package.pkg")}, folder / "package.pkg",
                                        [&](uint64_t received, std::optional<uint64_t> expected) {
                                            lastReceived = received;
                                            total = expected;
                                        });
    ASSERT_TRUE(download.ok()) << download.error().message;
    EXPECT_EQ(download->location, folder / "package.pkg");
    EXPECT_EQ(testing::readFile(folder / "package.pkg"), payload);
    EXPECT_EQ(lastReceived, payload.size());
    EXPECT_EQ(total, payload.size());
}

TEST(LiveHTTPFetcher, ServerThatNeverAnswersEndsAtTheResourceTimeOut) {
    LoopbackHTTPServer server(
        [](const auto&) { return LoopbackHTTPServer::Response{.hang = true}; });
    TemporaryFolder folder;
    LiveHTTPFetcher http;
    const auto result = http.download(
        {.url = server.url("/slow"), .resourceTimeout = std::chrono::milliseconds(300)},
        folder / "never");
    ASSERT_FALSE(result.ok());
    // A failed download leaves nothing behind.
    EXPECT_TRUE(
        LiveFileSystem(folder.path(), folder.path()).contentsOfDirectory(folder.path())->empty());
}

// Only https leaves the machine (http only to loopback, for the tests' servers), a redirect never
// leads to http, a request can refuse redirects, and an answer larger than its cap is an error.
TEST(LiveHTTPFetcher, HttpsOnlyRedirectsAndBodyCaps) {
    LoopbackHTTPServer server([](const auto& request) {
        if (request.target == "/to-http")
            return LoopbackHTTPServer::Response{
                .status = 302, .headers = {{"Location", "http://example.com/plain"}}};
        if (request.target == "/to-self")
            return LoopbackHTTPServer::Response{.status = 302, .headers = {{"Location", "/big"}}};
        return LoopbackHTTPServer::Response{.body = std::string(100'000, 'b')};
    });
    LiveHTTPFetcher http;
    const auto plain =
        http.fetch({.url = "http://example.com/", .requestTimeout = std::chrono::seconds(2)});
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error().message.rfind("only https addresses are allowed", 0), 0u)
        << plain.error().message;
    // A redirect never leads to plain http.
    const auto redirected = http.fetch({.url = server.url("/to-http")});
    ASSERT_FALSE(redirected.ok());
    EXPECT_EQ(redirected.error().message.rfind("only https addresses are allowed", 0), 0u)
        << redirected.error().message;
    // A request that carries a key gets the redirect itself, and does not follow it.
    const auto kept = http.fetch({.url = server.url("/to-self"), .followRedirects = false});
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->response.statusCode, 302);
    EXPECT_EQ(server.requests().back().target, "/to-self");
    // Caps, for a fetch and a download.
    const auto capped = http.fetch({.url = server.url("/big"), .maxBodyBytes = 1000});
    ASSERT_FALSE(capped.ok());
    EXPECT_EQ(capped.error().message, "the answer was larger than 1000 bytes");
    TemporaryFolder folder;
    const auto download =
        http.download({.url = server.url("/big"), .maxBodyBytes = 1000}, folder / "file");
    ASSERT_FALSE(download.ok());
    EXPECT_FALSE(std::filesystem::exists(folder / "file"));
    EXPECT_TRUE(http.fetch({.url = server.url("/big"), .maxBodyBytes = 100'000}).ok());
}

TEST(LiveHTTPFetcher, NoServerIsAFailure) {
    int port;
    {
        LoopbackHTTPServer closed([](const auto&) { return LoopbackHTTPServer::Response{}; });
        port = closed.port();
    }
    LiveHTTPFetcher http;
    EXPECT_FALSE(http.fetch({.url = "http://127.0.0.1:" + std::to_string(port) + "/"}).ok());
}

// libcurl loads on the first call; without a usable one every call fails saying why, and a
// download leaves nothing behind.
TEST(LiveHTTPFetcher, WithoutAUsableLibraryEveryCallFailsSayingWhy) {
    LoopbackHTTPServer server([](const auto&) { return LoopbackHTTPServer::Response{}; });
    const struct {
        const char* library;
        const char* says;
    } cases[] = {
        {"libcurl-that-is-not-there.so.4", "the HTTP library couldn't be loaded ("},
        // A real library that is not libcurl.
        {"libz.so.1", "the HTTP library libz.so.1 lacks curl_global_init, curl_version_info"},
    };
    for (const auto& [library, says] : cases) {
        SCOPED_TRACE(library);
        LiveHTTPFetcher http(library);
        const auto fetched = http.fetch({.url = server.url("/")});
        ASSERT_FALSE(fetched.ok());
        EXPECT_EQ(fetched.error().message.rfind(says, 0), 0u) << fetched.error().message;
        TemporaryFolder folder;
        const auto downloaded = http.download({.url = server.url("/")}, folder / "file");
        ASSERT_FALSE(downloaded.ok());
        EXPECT_EQ(downloaded.error().message, fetched.error().message);
        EXPECT_TRUE(LiveFileSystem(folder.path(), folder.path())
                        .contentsOfDirectory(folder.path())
                        ->empty());
    }
    EXPECT_TRUE(server.requests().empty());
    // The system's own still works in the same process.
    EXPECT_TRUE(LiveHTTPFetcher().fetch({.url = server.url("/")}).ok());
}

TEST(SystemRoot, ResolvesMacPathsAndChildEnvironment) {
    TemporaryFolder folder;
    const SystemRoot root(folder.path() + "/");
    EXPECT_FALSE(root.isMachineRoot());
    EXPECT_EQ(root.path("/opt/homebrew/bin/brew"), folder / "opt/homebrew/bin/brew");
    EXPECT_EQ(root.home(), folder / ("Users/" + SystemRoot::userName()));
    EXPECT_EQ(root.homePath(".zprofile"), root.home() + "/.zprofile");
    EXPECT_EQ(root.applicationSupportDirectory(), root.home() + "/Library/Application Support");
    EXPECT_EQ(root.preferencesDirectory(), root.home() + "/Library/Preferences");

    const Environment environment = root.environmentFor({{"PATH", "/usr/bin:/bin"},
                                                         {"HOME", "/root"},
                                                         {"ZDOTDIR", "/x"},
                                                         {"XDG_DATA_HOME", "/root/.local/share"},
                                                         {"MISE_DATA_DIR", "/root/mise"},
                                                         {"LANG", "C.UTF-8"}});
    EXPECT_EQ(environment.at("HOME"), root.home());
    EXPECT_EQ(environment.at("PATH"), folder / "usr/bin:" + folder / "bin:" + folder / "usr/sbin:" +
                                          folder / "sbin:/usr/bin:/bin");
    // This machine's user's folders are not the simulated home's.
    for (const char* variable : {"ZDOTDIR", "XDG_DATA_HOME", "MISE_DATA_DIR"})
        EXPECT_EQ(environment.count(variable), 0u) << variable;
    EXPECT_EQ(environment.at("LANG"), "C.UTF-8");

    // A program the root lacks is the machine's own; one it holds is the root's.
    EXPECT_EQ(root.program("/bin/zsh"), "/bin/zsh");
    auto mac = SimulatedMac::create(folder.path());
    ASSERT_TRUE(mac.ok());
    EXPECT_EQ(root.program("/usr/bin/uname"), folder / "usr/bin/uname");

    const SystemRoot machine("/");
    EXPECT_TRUE(machine.isMachineRoot());
    EXPECT_EQ(machine.path("/Applications"), "/Applications");
    EXPECT_EQ(machine.environmentFor({{"HOME", "/h"}}), (Environment{{"HOME", "/h"}}));
}

}  // namespace
}  // namespace kelvano
