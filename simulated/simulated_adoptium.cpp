/*
 * Answers a simulated Mac's Adoptium requests on a loopback server. There are two routes: a
 * release look-up that writes the matching package file on first use and reports its name, size,
 * SHA-256 and download link, and the download of that file. `start` creates the object and then
 * the server, whose handler calls `answer` on the server's threads. `origin_` is set only after
 * the server exists, under `mutex_`, because those threads read it. A package must be looked up
 * before it can be downloaded, since the download route only reads files that a look-up wrote.
 */
#include "simulated/simulated_adoptium.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/text.h"
#include "mac/pkg_installer.h"

namespace kelvano {
namespace {

// One entry per major. `fileVersion` goes into the package file name, while `javaVersion` and
// `releaseName` go into the package head.
struct Release {
    int major;
    const char* javaVersion;  // as the JDK's release file gives it
    const char* releaseName;
    const char* fileVersion;  // as Adoptium's file names give it
};

// The latest Temurin release of each major Adoptium publishes for macOS.
constexpr std::array kReleases{
    Release{8, "1.8.0_472", "jdk8u472-b08", "8u472b08"},
    Release{11, "11.0.29", "jdk-11.0.29+7", "11.0.29_7"},
    Release{17, "17.0.17", "jdk-17.0.17+10", "17.0.17_10"},
    Release{21, "21.0.9", "jdk-21.0.9+10", "21.0.9_10"},
    Release{25, "25.0.1", "jdk-25.0.1+8", "25.0.1_8"},
};

// Upper bound for a package: 3 << 20 is 3,145,728 bytes, and `packageBytes` never goes past it.
constexpr size_t kPackageBytes = 3 << 20;
// 128 << 10 is 131,072 bytes, so a package just under 3 MiB is sent in 24 pieces, with about 600
// ms of pauses at 25 ms each.
constexpr size_t kPieceBytes = 128 << 10;
constexpr int kPauseMilliseconds = 25;

// For major 17 and "aarch64" this gives "OpenJDK17U-jdk_aarch64_mac_hotspot_17.0.17_10.pkg". The
// download route matches names against exactly these strings.
std::string packageName(const Release& release, std::string_view architecture) {
    return "OpenJDK" + std::to_string(release.major) + "U-jdk_" + std::string(architecture) +
           "_mac_hotspot_" + release.fileVersion + ".pkg";
}

// The package: a head the simulated installer reads, then filler up to a believable size.
std::string packageBytes(const Release& release, std::string_view architecture) {
    // Head of KEY=value lines, one per line, holding the values the simulated installer takes from
    // the package.
    std::string bytes = "Simulated Eclipse Temurin installer package\nJAVA_VERSION=" +
                        std::string(release.javaVersion) + "\nRELEASE=" + release.releaseName +
                        "\nARCHITECTURE=" + std::string(architecture) + "\n";
    const std::string filler = "This line stands for the JDK's files in a real package.\n";
    // Only whole filler lines are added, and only while the total stays within `kPackageBytes`, so
    // the size ends less than one filler line short of it.
    while (bytes.size() + filler.size() <= kPackageBytes)
        bytes += filler;
    return bytes;
}

// Always returns at least one part, and neighbouring separators give empty parts: "21/hotspot"
// gives {"21", "hotspot"}, while "21/hotspot/" gives three parts, the last one empty. The views
// point into `text`'s storage, so that storage must outlive the result.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// The first `key=value` pair with a matching key wins, and parts without '=' are skipped. Nothing
// is percent-decoded. A missing key and "key=" both give an empty string; for example
// "os=mac&architecture=x64" with key "architecture" gives "x64".
std::string queryValue(std::string_view query, std::string_view key) {
    for (const auto part : split(query, '&')) {
        const auto equals = part.find('=');
        if (equals != std::string_view::npos && part.substr(0, equals) == key)
            return std::string(part.substr(equals + 1));
    }
    return {};
}

LoopbackHTTPServer::Response json(int status, const nlohmann::json& body) {
    return {
        .status = status, .body = body.dump(), .headers = {{"Content-Type", "application/json"}}};
}

}  // namespace

// The object is built with `new` because its constructor is private. The handler captures a raw
// pointer to it. That pointer stays usable because `server_`, declared last, is destroyed first,
// and the server's destructor stops its threads before the fields `answer` reads go away.
Result<std::unique_ptr<SimulatedAdoptium>> SimulatedAdoptium::start(const SystemRoot& root) {
    std::unique_ptr<SimulatedAdoptium> adoptium(
        new SimulatedAdoptium(root.directory() + "/.simulated-mac/adoptium"));
    try {
        adoptium->server_ = std::make_unique<LoopbackHTTPServer>(
            [self = adoptium.get()](const LoopbackHTTPServer::Request& request) {
                return self->answer(request);
            });
    } catch (const std::exception& error) {
        // The server's constructor throws when it cannot listen; the throw is turned into an
        // `Error` here.
        return Error{.message = std::string("Couldn't start the simulated Mac's Adoptium: ") +
                                error.what()};
    }
    // The server may already be serving requests, and `answer` reads `origin_` through `origin()`,
    // so this write takes the same lock.
    std::lock_guard lock(adoptium->mutex_);
    adoptium->origin_ = adoptium->server_->url("");
    return adoptium;
}

std::string SimulatedAdoptium::origin() const {
    std::lock_guard lock(mutex_);
    return origin_;
}

// The prefix that `answer`'s look-up route expects, followed by MAJOR/hotspot.
std::string SimulatedAdoptium::base() const {
    return origin() + "/v3/assets/latest/";
}

// The target is split at its first '?'. With no '?', `substr(0, npos)` keeps the whole target as
// the path and the query stays empty.
LoopbackHTTPServer::Response SimulatedAdoptium::answer(const LoopbackHTTPServer::Request& request) {
    const std::string_view target = request.target;
    const auto question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const auto notFound = [] {
        return json(404, {{"errorMessage", "No releases match the request"}});
    };
    // This check runs before any routing, so a non-GET request gets 405 even on an unknown path.
    if (request.method != "GET")
        return json(405, {{"errorMessage", "Only GET is served"}});

    constexpr std::string_view packages = "/packages/";
    // Only the ten names built from five releases and two architectures ever reach the file
    // system. Any other name gives 404.
    if (path.starts_with(packages)) {
        const std::string_view name = path.substr(packages.size());
        for (const auto& release : kReleases) {
            for (const char* architecture : {"aarch64", "x64"}) {
                if (name != packageName(release, architecture))
                    continue;
                // A file that no look-up has written yet fails to open, which sets `file`'s
                // failbit and gives 404 below.
                std::ifstream file(folder_ + "/" + std::string(name), std::ios::binary);
                std::stringstream bytes;
                bytes << file.rdbuf();
                if (!file)
                    return notFound();
                return {.body = std::move(bytes).str(),
                        .headers = {{"Content-Type", "application/octet-stream"}},
                        .chunkSize = kPieceBytes,
                        .pauseMilliseconds = kPauseMilliseconds};
            }
        }
        return notFound();
    }

    // /v3/assets/latest/MAJOR/hotspot
    constexpr std::string_view latest = "/v3/assets/latest/";
    // For example: /v3/assets/latest/17/hotspot?architecture=aarch64&os=mac.
    if (!path.starts_with(latest))
        return notFound();
    const auto parts = split(path.substr(latest.size()), '/');
    if (parts.size() != 2 || parts[1] != "hotspot")
        return notFound();
    const auto major = text::wholeNumber(parts[0]);
    const std::string architecture = queryValue(query, "architecture");
    const std::string os = queryValue(query, "os");
    const Release* release = nullptr;
    // The majors are distinct, so at most one release matches. A non-number or an unknown major
    // leaves `release` null and gives 404.
    for (const auto& candidate : kReleases)
        if (major && candidate.major == *major)
            release = &candidate;
    if (!release)
        return notFound();
    // A missing or unknown architecture, or an os other than mac, is answered with 200 and an
    // empty list rather than 404. A missing os is accepted.
    if ((architecture != "aarch64" && architecture != "x64") || (!os.empty() && os != "mac"))
        return json(200, nlohmann::json::array());

    const std::string name = packageName(*release, architecture);
    const std::string file = folder_ + "/" + name;
    std::error_code error;
    // The package is written only once, so later look-ups report the same checksum and size. If
    // `exists` itself fails, it returns false and the file is written again.
    if (!std::filesystem::exists(file, error)) {
        std::filesystem::create_directories(folder_, error);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << packageBytes(*release, architecture);
        // If the stream never opened, for example because the folder could not be created, the
        // flush fails and the answer is 500.
        if (!out.flush())
            return json(500, {{"errorMessage", "The package couldn't be written"}});
    }
    const auto checksum = PackageSteps::sha256(file);
    if (!checksum)
        return json(500, {{"errorMessage", checksum.error().message}});
    // `file_size` clears `error` on success, so an earlier failure from `exists` or
    // `create_directories` does not make the size 0.
    const auto size = std::filesystem::file_size(file, error);
    // The link points back at this server's /packages/ route under the same name, which is what
    // ties the look-up to the download.
    return json(200, nlohmann::json::array({{{"binary",
                                              {{"architecture", architecture},
                                               {"heap_size", "normal"},
                                               {"image_type", "jdk"},
                                               {"installer",
                                                {{"checksum", *checksum},
                                                 {"link", origin() + std::string(packages) + name},
                                                 {"name", name},
                                                 {"size", error ? 0 : size}}},
                                               {"jvm_impl", "hotspot"},
                                               {"os", "mac"},
                                               {"project", "jdk"}}},
                                             {"release_name", release->releaseName},
                                             {"vendor", "eclipse"}}}));
}

}  // namespace kelvano
