/*
 * Tests for PKGInstaller and its PackageSteps and AdoptiumAPI parts. The flow is: look up the
 * Temurin installer on an Adoptium-style API, download it into a private cache folder, check its
 * SHA-256, then install through osascript in a SimulatedMac. The fixture's loopback server answers
 * asset look-ups with JSON built around the fixture's checksum, and everything else with a 300 KiB
 * package. Its pacing fields can be changed by a test before it runs. installer() builds fresh
 * steps and API objects each time, so changes to these fields reach the next call. Further tests
 * run the root install script alone and cover checksum format, slow and silent look-ups, cancelled
 * passwords, the Homebrew fallback's transcript, the choice of processor, and a cancel during the
 * fallback download.
 */
#include "mac/pkg_installer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "host/app_services.h"
#include "mac/homebrew.h"
#include "simulated/loopback_http_server.h"
#include "simulated/simulated_adoptium.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using Kind = PKGEvent::Kind;

class Temurin : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder.path());
    AppServices services = AppServices::live(mac.root());
    // 300 KiB of 'p': with 64 KiB chunks the download arrives in five pieces.
    std::string package = std::string(300 * 1024, 'p');
    std::string checksum = "";  // filled in SetUp
    std::string assets;
    // Milliseconds between look-up chunks; when non-zero, each chunk is one byte.
    int lookupDelay = 0;
    bool hang = false;
    // Chunk size and pause for package downloads; one test slows these to keep a download running
    // while it cancels.
    size_t downloadChunk = 64 * 1024;
    int downloadPause = 0;

    // Declared after the fields its handler reads through this, so it is destroyed before them.
    // The handler reads them per request, so changes after construction take effect.
    std::unique_ptr<LoopbackHTTPServer> server =
        std::make_unique<LoopbackHTTPServer>([this](const auto& request) {
            // rfind at position 0 is a prefix test: every look-up path gets the assets JSON, and
            // any other path gets the package.
            if (request.target.rfind("/v3/assets/latest/", 0) == 0)
                return LoopbackHTTPServer::Response{
                    .body = assets,
                    .chunkSize = lookupDelay ? size_t{1} : size_t{0},
                    .pauseMilliseconds = lookupDelay,
                    .hang = hang};
            return LoopbackHTTPServer::Response{
                .body = package, .chunkSize = downloadChunk, .pauseMilliseconds = downloadPause};
        });

    void SetUp() override {
        ASSERT_TRUE(mac.ok());
        testing::writeFile(folder / "expected.pkg", package);
        // The expected checksum is the SHA-256 of the same bytes the server sends.
        checksum = *PackageSteps::sha256(folder / "expected.pkg");
        useChecksum(checksum);
    }
    // One release whose installer link points back at this server; the checksum goes in verbatim,
    // so tests can feed malformed values.
    void useChecksum(const std::string& value) {
        assets = R"([{"release_name": "jdk-25.0.1+8", "binary": {"installer": {"link": ")" +
                 server->url("/OpenJDK25U-jdk_aarch64_mac_hotspot.pkg") + R"(", "checksum": ")" +
                 value + R"(", "name": "OpenJDK25U-jdk_aarch64_mac_hotspot.pkg"}}}])";
    }
    // The cache folder is in the simulated home, and the look-up timeout is 20 seconds.
    PKGInstaller installer() const {
        return PKGInstaller{PackageSteps{services.processRunner, services.http, services.fs,
                                         mac.path("~/Library/Caches/KelvanoClaude")},
                            AdoptiumAPI{services.http, server->url("/v3/assets/latest/"),
                                        std::chrono::milliseconds(20'000)}};
    }
    // Runs of downloading events collapse into one, since their number depends on chunking; other
    // kinds are always kept. Fetching, five downloading, verifying becomes fetching, downloading,
    // verifying.
    static std::vector<Kind> kinds(const std::vector<PKGEvent>& events) {
        std::vector<Kind> all;
        for (const auto& event : events) {
            if (all.empty() || all.back() != event.kind || event.kind != Kind::downloading)
                all.push_back(event.kind);
        }
        return all;
    }
};

TEST_F(Temurin, LooksUpDownloadsVerifiesAndInstalls) {
    std::string upper = checksum;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    useChecksum(upper);  // an upper-case checksum is accepted
    const auto events = installer().install(25, "Set up Java \"now\"").collect();
    EXPECT_EQ(kinds(events), (std::vector<Kind>{Kind::fetching, Kind::downloading, Kind::verifying,
                                                Kind::installing, Kind::completed}));
    const auto last = std::find_if(events.rbegin(), events.rend(),
                                   [](const PKGEvent& e) { return e.kind == Kind::downloading; });
    // The final progress event reports the whole package, with the total known up front.
    EXPECT_EQ(last->bytesReceived, package.size());
    EXPECT_EQ(last->totalBytes, package.size());
    EXPECT_EQ(last->file, "OpenJDK25U-jdk_aarch64_mac_hotspot.pkg");
    // The look-up asks for the aarch64 JDK installer of major version 25.
    EXPECT_EQ(server->requests()[0].target,
              "/v3/assets/latest/25/hotspot?architecture=aarch64&image_type=jdk&os=mac");
    // The path and the prompt are arguments of the script, not part of its text.
    const auto osascript = mac.calls("osascript");
    // osascript runs once, with the package path and the prompt as its last two arguments.
    ASSERT_EQ(osascript.size(), 1u);
    const auto& arguments = osascript.front();
    ASSERT_GE(arguments.size(), 2u);
    // Installed from a private folder of its own in the caches, removed afterwards.
    const std::string cache = mac.path("~/Library/Caches/KelvanoClaude");
    const std::string pkg = arguments[arguments.size() - 2];
    const auto folder = std::filesystem::path(pkg).parent_path();
    EXPECT_EQ(folder.parent_path(), cache);
    EXPECT_EQ(std::filesystem::path(pkg).filename(), "temurin-25-aarch64.pkg");
    // The private folder is gone once the install has finished.
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(arguments.back(), "Set up Java \"now\"");
    EXPECT_TRUE(std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return argument.find("quoted form of item 1 of argv") != std::string::npos;
    }));
}

// The package is downloaded into a fresh folder that only this user can enter, and checked and
// installed from there: no other program of the same user can swap the file in between.
TEST_F(Temurin, ThePackageLivesInAPrivateFolderUntilItIsInstalled) {
    // The look-up and the download run here without the installer, so the folder can be inspected
    // while the download result is alive.
    const auto asset = installer().adoptium.latestInstaller(25, "aarch64");
    ASSERT_TRUE(asset.ok());
    std::string folder;
    {
        auto downloaded = installer().steps.download(*asset, 25, "aarch64", {});
        ASSERT_TRUE(downloaded.ok());
        folder = downloaded->folder.path();
        struct stat info;
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(downloaded->path, folder + "/temurin-25-aarch64.pkg");
        EXPECT_EQ(testing::readFile(downloaded->path), package);
        EXPECT_TRUE(PackageSteps::verify(downloaded->path, checksum).ok());
    }
    // Leaving the scope destroyed the download result, and its folder went with it.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Run as root for a user, the installer gets a root-only copy of the user's download: a plain
// file whose checksum still matches. Anything else the user could have put at that path (a link,
// a pipe, a folder) is neither read through nor installed, and nothing waits on a pipe.
TEST_F(Temurin, TheRootInstallTakesOnlyAPlainFileWithTheChecksum) {
    const std::string bin = folder / "bin";
    std::filesystem::create_directory(bin);
    const std::string installed = folder / "installed";
    // Copies its second argument to "installed", so a run that reaches the installer leaves the
    // package's bytes there.
    testing::writeFile(bin + "/installer", "#!/bin/sh\n/bin/cp \"$2\" '" + installed + "'\n");
    ::chmod((bin + "/installer").c_str(), 0755);
    const std::string user = folder / "user";
    std::filesystem::create_directory(user);
    const std::string good = folder / "expected.pkg";
    struct Case {
        std::string what;
        std::function<void(const std::string&)> make;
        std::string said;  // empty: installed
    };
    // Only the first case installs: a file with other bytes fails the checksum, and a link, pipe
    // or folder fails the plain-file test.
    const std::vector<Case> cases = {
        {"a plain file", [&](const std::string& at) { std::filesystem::copy_file(good, at); }, ""},
        {"a changed file", [&](const std::string& at) { testing::writeFile(at, package + "x"); },
         "The package changed after its checksum was checked; nothing was installed."},
        {"a link to the right package",
         [&](const std::string& at) { std::filesystem::create_symlink(good, at); },
         "The downloaded package is not a plain file any more; nothing was installed."},
        {"a pipe", [&](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "The downloaded package is not a plain file any more; nothing was installed."},
        {"a folder", [&](const std::string& at) { std::filesystem::create_directory(at); },
         "The downloaded package is not a plain file any more; nothing was installed."},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        std::filesystem::remove(installed);
        // Each case gets its own path, so nothing is left over from the case before.
        const std::string path = user + "/package-" + std::to_string(i) + ".pkg";
        cases[i].make(path);
        // sh -c takes "sh" as $0, so the path is $1 and the checksum $2. bin comes first in PATH,
        // so the script's `installer` is the copier above, and the time limit bounds a run that
        // would block.
        const auto result = LiveProcessRunner().run(
            {.executable = "/bin/sh",
             .arguments = {"-c", PackageSteps::rootInstallScript, "sh", path, checksum},
             .environment = Environment{{"PATH", bin + ":/usr/bin:/bin:/usr/sbin:/sbin"}},
             .timeLimit = std::chrono::seconds(30)});
        ASSERT_TRUE(result.ok()) << result.error().message;
        if (cases[i].said.empty()) {
            EXPECT_EQ(result->exitCode, 0) << result->stderr;
            EXPECT_EQ(testing::readFile(installed), package);
        } else {
            // Every refusal exits 1 with exactly its one-line reason on stderr, and nothing is
            // copied.
            EXPECT_EQ(result->exitCode, 1);
            EXPECT_EQ(result->stderr, cases[i].said + "\n");
            EXPECT_FALSE(std::filesystem::exists(installed));
        }
    }
}

// A SHA-256 is 64 hexadecimal digits. Any other 64 characters can never match the package, so it
// is not downloaded.
TEST_F(Temurin, AChecksumThatIsNotHexadecimalIsRefusedBeforeTheDownload) {
    // Each value is refused as not hexadecimal before any download; the message reports a length
    // of 64 for all three.
    for (const std::string& value :
         {std::string(63, 'a') + "g", std::string(62, 'a') + "\u00e9a", std::string(64, ' ')}) {
        SCOPED_TRACE(value);
        useChecksum(value);
        const auto asset = installer().adoptium.latestInstaller(25, "aarch64");
        ASSERT_FALSE(asset.ok());
        EXPECT_EQ(asset.error().message, "Unexpected checksum format from Adoptium (64 chars)");
    }
    // Three look-ups and no package request, so nothing was downloaded.
    EXPECT_EQ(server->requests().size(), 3u);  // the look-ups alone
    // Capital letters are hexadecimal too.
    std::string upper = checksum;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    useChecksum(upper);
    const auto asset = installer().adoptium.latestInstaller(25, "aarch64");
    ASSERT_TRUE(asset.ok());
    // The stored checksum equals the one computed from the package, so an upper-case answer
    // compares equal after the look-up.
    EXPECT_EQ(asset->checksum, checksum);
}

TEST_F(Temurin, LookupFailures) {
    // An empty asset list is an error naming the version and the processor.
    assets = "[]";
    auto events = installer().install(25, "p").collect();
    EXPECT_EQ(events.back(), (PKGEvent{.kind = Kind::error,
                                       .message = "No installer asset for Java 25 on aarch64"}));

    // 63 characters is the wrong length, refused before any download.
    useChecksum(std::string(63, 'a'));
    events = installer().install(25, "p").collect();
    EXPECT_EQ(events.back().message, "Unexpected checksum format from Adoptium (63 chars)");
    EXPECT_EQ(server->requests().size(), 2u);  // no download was attempted

    // 64 hex digits pass the format check, so the package is downloaded and only the comparison
    // fails, naming both values.
    useChecksum(std::string(64, 'a'));
    events = installer().install(25, "p").collect();
    EXPECT_EQ(events.back().message,
              "Checksum mismatch (expected " + std::string(64, 'a') + ", got " + checksum + ")");
}

TEST_F(Temurin, SlowAndSilentAdoptium) {
    lookupDelay = 1;  // one byte a millisecond: the answer takes a while
    auto slow = installer();
    // The answer takes well over 50 ms, so exactly one slowResponse event is sent and the install
    // still completes.
    slow.lookupPatience = std::chrono::milliseconds(50);
    auto events = slow.install(25, "p").collect();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const PKGEvent& e) { return e.kind == Kind::slowResponse; }),
              1);
    EXPECT_EQ(events.back().kind, Kind::completed);

    lookupDelay = 0;
    hang = true;
    auto silent = installer();
    // The server never answers, so the look-up times out after 300 ms and gives the message a
    // look-up time-out produces.
    silent.adoptium.timeout = std::chrono::milliseconds(300);
    events = silent.install(25, "p").collect();
    EXPECT_EQ(events.back().message,
              "Adoptium didn't respond within 20 seconds. Try again in a moment, or use Other Java "
              "install methods.");
    // Destroying the server here ends its hanging response inside the test body.
    server.reset();
}

TEST_F(Temurin, CancelledPasswordPromptIsACancelNotAnError) {
    // osascript's -128 cancel text makes the install canceled; any other failure text becomes the
    // error message unchanged.
    mac.setAnswer("osascript", 1, "", "execution error: User canceled. (-128)\n");
    EXPECT_EQ(installer().install(25, "p").collect().back().kind, Kind::canceled);
    mac.setAnswer("osascript", 1, "", "installer: Error - the package is damaged\n");
    EXPECT_EQ(installer().install(25, "p").collect().back().message,
              "installer: Error - the package is damaged");
}

TEST_F(Temurin, HomebrewFallbackReportsLines) {
    const auto steps = installer().steps;
    // temurinPackageFallback turns the package steps into StreamEvents for brew's transcript;
    // "temurin@25" yields major version 25.
    const auto events =
        temurinPackageFallback(steps, installer().adoptium, "temurin@25", "p").collect();
    std::vector<std::string> lines;
    for (const auto& event : events) {
        if (event.kind == StreamEvent::Kind::output)
            lines.push_back(event.text);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Looking up Temurin 25 (aarch64) on Adoptium…", "Verifying download checksum…",
                  "Running /usr/sbin/installer (macOS will ask for your password)…",
                  "Installer completed."}));
    EXPECT_EQ(events.back(), StreamEvent::completed(0));
    const auto bad =
        temurinPackageFallback(steps, installer().adoptium, "temurin@x", "p").collect();
    // A cask name with no numeric major fails, and the reason is the second event.
    EXPECT_EQ(bad[1], StreamEvent::output("Fallback failed: Bad Temurin major version: x"));
}

// The package is the one for the Mac's processor: the profile's, else what `uname -m` says now;
// a Mac that names neither gets none. Adoptium is the one the simulated Mac answers itself.
TEST_F(Temurin, TheMacsProcessorPicksThePackage) {
    // Here the Mac itself serves the Adoptium API, with its own package names.
    auto adoptium = SimulatedAdoptium::start(mac.root());
    ASSERT_TRUE(adoptium.ok());
    const struct {
        const char* uname;
        const char* profiled;
        const char* package;  // none: no package for this Mac
    } cases[] = {
        {"x86_64", "x64", "x64"}, {"arm64", "x64", "x64"},  // the profile's answer stands
        {"x86_64", "", "x64"},    {"arm64", "", "aarch64"}, {"arm64e", "", nullptr},
    };
    const std::string unknown =
        "Couldn't tell whether this Mac has an Apple silicon or an Intel processor, so we don't "
        "know which Temurin installer to download. Try again, or use Other Java install methods.";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.uname) + " / " + c.profiled);
        // The simulated `uname -m` reads this file.
        mac.writeFile("/.simulated-mac/arch", std::string(c.uname) + "\n");
        PackageSteps steps = installer().steps;
        steps.architecture = c.profiled;
        const AdoptiumAPI api{services.http, (*adoptium)->base()};
        // osascript calls are counted from here, so each case checks only its own installs.
        const size_t before = mac.calls("osascript").size();

        // Two installs per case: major 21 directly and major 25 through the fallback, each running
        // osascript once when a package is found.
        const auto events = PKGInstaller{steps, api}.install(21, "p").collect();
        std::vector<std::string> lines;
        for (const auto& event : temurinPackageFallback(steps, api, "temurin@25", "p").collect()) {
            if (event.kind == StreamEvent::Kind::output)
                lines.push_back(event.text);
        }
        const auto installed = mac.calls("osascript");
        if (!c.package) {
            EXPECT_EQ(events.back(), (PKGEvent{.kind = Kind::error, .message = unknown}));
            EXPECT_EQ(lines, std::vector<std::string>{"Fallback failed: " + unknown});
            // With no known processor, neither path reaches the administrator install.
            EXPECT_EQ(installed.size(), before);
            continue;
        }
        EXPECT_EQ(events.back().kind, Kind::completed);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(),
                  "Looking up Temurin 25 (" + std::string(c.package) + ") on Adoptium…");
        EXPECT_EQ(lines.back(), "Installer completed.");
        ASSERT_EQ(installed.size(), before + 2);
        const std::vector<std::pair<std::vector<std::string>, int>> runs = {
            {installed[before], 21}, {installed[before + 1], 25}};
        for (const auto& [run, major] : runs) {
            ASSERT_GE(run.size(), 2u);
            EXPECT_EQ(std::filesystem::path(run[run.size() - 2]).filename(),
                      "temurin-" + std::to_string(major) + "-" + c.package + ".pkg");
        }
        EXPECT_TRUE(std::filesystem::exists(mac.path("/.simulated-mac/adoptium/OpenJDK21U-jdk_" +
                                                     std::string(c.package) +
                                                     "_mac_hotspot_21.0.9_10.pkg")));
    }
}

// Cancel while Homebrew's package fallback downloads: the download stops (libcurl's progress
// callback sees the stop) and the administrator install never starts.
TEST_F(Temurin, CancelDuringTheFallbackDownloadStopsItAndNeverInstalls) {
    downloadChunk = 1024;
    // 300 chunks of 1 KiB with 50 ms between them.
    downloadPause = 50;  // about fifteen seconds for the whole package, ample under load
    // brew bypasses the sudo wrapper, which sends a temurin cask to the package fallback passed
    // below.
    mac.installHomebrew().setAnswer("brew install --cask temurin@25", 1, "",
                                    "sudo: a terminal is required to read the password\n"
                                    "sudo: a password is required\n");
    ASSERT_TRUE(mac.ok());
    const auto steps = installer().steps;
    const auto adoptium = installer().adoptium;
    // The fallback lambda copies steps and adoptium, so the stream keeps its own copies.
    const BrewRunner brew{mac.path("/opt/homebrew/bin/brew"),
                          services.processRunner,
                          services.fs,
                          PrivilegedExecutor{services.fs, "Kelvano", folder.path()},
                          mac.root(),
                          [steps, adoptium](const std::string& cask, const std::string& prompt) {
                              return temurinPackageFallback(steps, adoptium, cask, prompt);
                          }};
    auto stream = brew.installTemurin("temurin@25", "p");
    const std::string cache = mac.path("~/Library/Caches/KelvanoClaude");
    // The walk takes errors as codes: the step removes its private folder while it may be walked.
    const auto downloading = [&] {
        std::error_code error;
        for (auto entry = std::filesystem::recursive_directory_iterator(cache, error);
             !error && entry != std::filesystem::recursive_directory_iterator();
             entry.increment(error)) {
            if (entry->path().filename().string().find(".download-") != std::string::npos)
                return true;
        }
        return false;
    };
    // Reads events until the fallback's look-up line, so the download is about to start.
    while (auto event = stream.next()) {
        if (event->text == "Looking up Temurin 25 (aarch64) on Adoptium…")
            break;
    }
    // Waits up to ten seconds for the partial file to appear.
    for (int i = 0; i < 1000 && !downloading(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(downloading());
    stream.cancel();
    // libcurl looks at its progress callback about once a second.
    for (int i = 0; i < 800 && downloading(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(downloading());
    // The private folder goes with it, once the stopped step has unwound.
    for (int i = 0; i < 800 && !std::filesystem::is_empty(cache); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::is_empty(cache));
    // The extra 300 ms gives an install that would wrongly start time to show up as an osascript
    // call.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(mac.calls("osascript").empty());
}

}  // namespace
}  // namespace kelvano
