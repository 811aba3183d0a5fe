#include "mac/pkg_installer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "host/probe.h"
#include "host/run_as.h"
#include "host/tasks.h"
#include "host/text.h"

namespace kelvano {
namespace {

std::string lowercase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isTimeout(const Error& error) {
    return error.code == kHTTPTimedOutCode;
}

// Yields `slowResponse` once after `patience`, unless stopped first.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds patience, std::function<void()> slow)
        : thread_([patience, slow = std::move(slow)](std::stop_token stop) {
              std::mutex mutex;
              std::unique_lock lock(mutex);
              std::condition_variable_any wake;
              if (!wake.wait_for(lock, stop, patience, [] { return false; }) &&
                  !stop.stop_requested())
                  slow();
          }) {}
    ~Watchdog() { stop(); }
    void stop() {
        thread_.request_stop();
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::jthread thread_;
};

}  // namespace

std::string adoptiumArchitecture(Architecture architecture) {
    switch (architecture) {
        case Architecture::appleSilicon:
            return "aarch64";
        case Architecture::intel:
            return "x64";
        case Architecture::unknown:
            break;
    }
    return {};
}

Result<std::string> PackageSteps::packageArchitecture() const {
    if (!architecture.empty())
        return architecture;
    const auto machine =
        runProbe(*process, {.executable = "/usr/bin/uname", .arguments = {"-m"}}, kProbeTimeLimit);
    if (machine) {
        if (auto known = adoptiumArchitecture(architectureFromUname(machine->stdout));
            !known.empty())
            return known;
    }
    return Error{
        .message =
            "Couldn't tell whether this Mac has an Apple silicon or an Intel processor, so "
            "we don't know which Temurin installer to download. Try again, or use Other "
            "Java install methods."};
}

Result<AssetMetadata> AdoptiumAPI::latestInstaller(int major, const std::string& architecture,
                                                   std::stop_token stop) const {
    const std::string url = base + std::to_string(major) + "/hotspot?architecture=" + architecture +
                            "&image_type=jdk&os=mac";
    const auto answer = http->fetch({.url = url,
                                     .headers = {{"Accept", "application/json"}},
                                     .requestTimeout = timeout,
                                     .resourceTimeout = timeout,
                                     .stop = std::move(stop),
                                     .maxBodyBytes = 4 << 20});
    if (!answer)
        return answer.error();
    if (answer->response.statusCode != 200)
        return Error{.message = "Adoptium answered with HTTP status " +
                                std::to_string(answer->response.statusCode) + "."};
    const auto json = nlohmann::json::parse(answer->bytes, nullptr, false);
    const auto noInstaller = Error{.message = "No installer asset for Java " +
                                              std::to_string(major) + " on " + architecture};
    if (!json.is_array())
        return Error{.message = "Adoptium's answer isn't a list of assets."};
    if (json.empty())
        return noInstaller;
    const auto& first = json[0];
    const auto binary = first.find("binary");
    if (!first.is_object() || binary == first.end() || !binary->is_object() ||
        !binary->contains("installer") || !(*binary)["installer"].is_object())
        return noInstaller;
    const auto& installer = (*binary)["installer"];
    const auto text = [](const nlohmann::json& object, const char* key) {
        const auto found = object.find(key);
        return found != object.end() && found->is_string() ? found->get<std::string>()
                                                           : std::string();
    };
    const std::string link = text(installer, "link");
    if (!text::startsWith(link, "https://") && !text::startsWith(link, "http://"))
        return Error{.message = "Invalid installer URL from Adoptium"};
    const std::string checksum = lowercase(text(installer, "checksum"));
    // A SHA-256 in hexadecimal: anything else can never match the package, so none is downloaded.
    if (text::characterCount(checksum) != 64 ||
        checksum.find_first_not_of("0123456789abcdef") != std::string::npos)
        return Error{.message = "Unexpected checksum format from Adoptium (" +
                                std::to_string(text::characterCount(checksum)) + " chars)"};
    return AssetMetadata{link, checksum, text(installer, "name"), text(first, "release_name")};
}

Result<DownloadedPackage> PackageSteps::download(const AssetMetadata& asset, int major,
                                                 const std::string& architecture,
                                                 DownloadProgress progress,
                                                 std::stop_token stop) const {
    if (auto created = fs->createDirectory(cacheFolder); !created)
        return created.error();
    auto folder = PrivateFolder::make(fs, cacheFolder, "temurin");
    if (!folder)
        return folder.error();
    std::string destination =
        folder->path() + "/temurin-" + std::to_string(major) + "-" + architecture + ".pkg";
    const auto downloaded = http->download({.url = asset.downloadURL, .stop = std::move(stop)},
                                           destination, std::move(progress));
    if (!downloaded)
        return downloaded.error();
    const long status = downloaded->response.statusCode;
    if (status < 200 || status > 299)
        return Error{.message = "Adoptium download HTTP error"};
    return DownloadedPackage{std::move(folder).value(), std::move(destination)};
}

Result<std::string> PackageSteps::sha256(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error::fromErrno(errno);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const Error error = Error::fromErrno(errno);
            EVP_MD_CTX_free(context);
            ::close(fd);
            return error;
        }
        if (count == 0)
            break;
        EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(count));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return text::lowerHex({reinterpret_cast<const char*>(digest), length});
}

Result<void> PackageSteps::verify(const std::string& path, const std::string& expected) {
    const auto actual = sha256(path);
    if (!actual)
        return actual.error();
    if (*actual != expected)
        return Error{.message =
                         "Checksum mismatch (expected " + expected + ", got " + *actual + ")"};
    return {};
}

// $1 the package, $2 its SHA-256. The tools by their full paths; `installer` is found on PATH,
// which starts with a simulated Mac's own folders there. The package is the user's: it is copied
// as it is (a link as a link, a pipe or device as one, never read through), and only a regular
// file in the root-only folder goes on.
const char* const PackageSteps::rootInstallScript = R"(set -eu
folder=$(/usr/bin/mktemp -d /tmp/temurin-package.XXXXXX)
trap '/bin/rm -rf "$folder"' EXIT
/bin/cp -RP "$1" "$folder/package.pkg"
if [ -L "$folder/package.pkg" ] || [ ! -f "$folder/package.pkg" ]; then
    echo "The downloaded package is not a plain file any more; nothing was installed." >&2
    exit 1
fi
sum=$(/usr/bin/shasum -a 256 "$folder/package.pkg")
if [ "${sum%% *}" != "$2" ]; then
    echo "The package changed after its checksum was checked; nothing was installed." >&2
    exit 1
fi
installer -pkg "$folder/package.pkg" -target /
)";

std::pair<InstallerOutcome, std::string> PackageSteps::installPackage(
    const std::string& path, const std::string& prompt, const std::string& checksum) const {
    if (runAs::actingFor()) {
        const auto result =
            process->run({.executable = "/bin/sh",
                          .arguments = {"-c", rootInstallScript, "sh", path, checksum},
                          .environment = Environment{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}},
                          .asAdministrator = true});
        if (!result)
            return {InstallerOutcome::failed,
                    "Failed to start the installer: " + result.error().message};
        if (result->exitCode == 0)
            return {InstallerOutcome::success, {}};
        const std::string said(text::trimWhitespace(result->stdout + "\n" + result->stderr));
        return {InstallerOutcome::failed,
                said.empty() ? "installer exited " + std::to_string(result->exitCode) : said};
    }
    std::vector<std::string> arguments;
    for (const char* line : installScript) {
        arguments.push_back("-e");
        arguments.push_back(line);
    }
    arguments.push_back(path);
    arguments.push_back(prompt);
    const auto result = process->run({.executable = "/usr/bin/osascript", .arguments = arguments});
    if (!result)
        return {InstallerOutcome::failed, "Failed to start osascript: " + result.error().message};
    if (result->exitCode == 0)
        return {InstallerOutcome::success, {}};
    const std::string said(text::trimWhitespace(result->stdout + "\n" + result->stderr));
    if (text::contains(said, "(-128)") || text::contains(lowercase(said), "user canceled"))
        return {InstallerOutcome::userCanceled, {}};
    return {InstallerOutcome::failed,
            said.empty() ? "osascript exited " + std::to_string(result->exitCode) : said};
}

Stream<PKGEvent> PKGInstaller::install(int major, const std::string& prompt) const {
    return produce<PKGEvent>([self = *this, major, prompt](const StreamContinuation<PKGEvent>& out,
                                                           std::stop_token stop) {
        const auto event = [&](PKGEvent::Kind kind) { out.yield(PKGEvent{.kind = kind}); };
        const auto fail = [&](const Error& error, bool lookup) {
            if (stop.stop_requested())
                return event(PKGEvent::Kind::canceled);
            if (isTimeout(error) && lookup)
                out.yield(PKGEvent{.kind = PKGEvent::Kind::error,
                                   .message =
                                       "Adoptium didn't respond within 20 seconds. Try again in "
                                       "a moment, or use Other Java install methods."});
            else
                out.yield(PKGEvent{.kind = PKGEvent::Kind::error, .message = error.message});
        };
        event(PKGEvent::Kind::fetching);
        const auto packageArchitecture = self.steps.packageArchitecture();
        if (!packageArchitecture)
            return fail(packageArchitecture.error(), false);
        const std::string& architecture = *packageArchitecture;
        std::optional<Result<AssetMetadata>> asset;
        {
            Watchdog slow(self.lookupPatience, [&] { event(PKGEvent::Kind::slowResponse); });
            asset = self.adoptium.latestInstaller(major, architecture, stop);
        }
        if (!*asset)
            return fail(asset->error(), true);
        // The name the user may recognise from Adoptium's site; the address's last part when the
        // release gave none.
        std::string file = (*asset)->filename;
        if (file.empty())
            file = (*asset)->downloadURL.substr((*asset)->downloadURL.rfind('/') + 1);
        std::optional<Result<DownloadedPackage>> package;
        {
            Watchdog slow(self.downloadPatience, [&] { event(PKGEvent::Kind::slowResponse); });
            package.emplace(self.steps.download(
                **asset, major, architecture,
                [&](uint64_t received, std::optional<uint64_t> total) {
                    out.yield(PKGEvent{.kind = PKGEvent::Kind::downloading,
                                       .bytesReceived = received,
                                       .totalBytes = total,
                                       .file = file});
                },
                stop));
        }
        if (!*package)
            return fail(package->error(), true);
        event(PKGEvent::Kind::verifying);
        if (auto verified = PackageSteps::verify((*package)->path, (*asset)->checksum); !verified)
            return fail(verified.error(), false);
        if (stop.stop_requested())
            return event(PKGEvent::Kind::canceled);
        event(PKGEvent::Kind::installing);
        const auto [outcome, message] =
            self.steps.installPackage((*package)->path, prompt, (*asset)->checksum);
        if (outcome == InstallerOutcome::success)
            event(PKGEvent::Kind::completed);
        else if (outcome == InstallerOutcome::userCanceled)
            event(PKGEvent::Kind::canceled);
        else
            out.yield(PKGEvent{.kind = PKGEvent::Kind::error, .message = message});
    });
}

Stream<StreamEvent> temurinPackageFallback(PackageSteps steps, AdoptiumAPI adoptium,
                                           const std::string& cask, const std::string& prompt) {
    return produce<StreamEvent>(
        [steps, adoptium, cask, prompt](const StreamContinuation<StreamEvent>& out,
                                        std::stop_token stop) {
            const auto line = [&](std::string text) {
                out.yield(StreamEvent::output(std::move(text)));
            };
            const auto at = cask.find('@');
            std::string major =
                at == std::string::npos || at + 1 == cask.size() ? "25" : cask.substr(at + 1);
            const auto architecture = steps.packageArchitecture();
            if (!architecture) {
                line("Fallback failed: " + architecture.error().message);
                out.yield(StreamEvent::completed(1));
                return;
            }
            line("Looking up Temurin " + major + " (" + *architecture + ") on Adoptium…");
            const auto number = text::wholeNumber(major);
            if (!number) {
                line("Fallback failed: Bad Temurin major version: " + major);
                out.yield(StreamEvent::completed(1));
                return;
            }
            const auto failed = [&](const Error& error) {
                if (stop.stop_requested())
                    return (void)out.yield(StreamEvent::canceled());
                if (isTimeout(error))
                    line(
                        "Adoptium didn't respond in time. Try again in a moment, or use Other Java "
                        "install methods.");
                else
                    line("Fallback failed: " + error.message);
                out.yield(StreamEvent::completed(1));
            };
            const auto asset = adoptium.latestInstaller(*number, *architecture, stop);
            if (!asset)
                return failed(asset.error());
            const auto package = steps.download(*asset, *number, *architecture, {}, stop);
            if (!package)
                return failed(package.error());
            line("Verifying download checksum…");
            if (auto verified = PackageSteps::verify(package->path, asset->checksum); !verified)
                return failed(verified.error());
            // Nothing privileged starts once the user has cancelled.
            if (stop.stop_requested())
                return (void)out.yield(StreamEvent::canceled());
            line(runAs::actingFor() ? "Running /usr/sbin/installer as root…"
                                    : "Running /usr/sbin/installer (macOS will ask for your "
                                      "password)…");
            const auto [outcome, message] =
                steps.installPackage(package->path, prompt, asset->checksum);
            if (outcome == InstallerOutcome::success) {
                line("Installer completed.");
                out.yield(StreamEvent::completed(0));
            } else if (outcome == InstallerOutcome::userCanceled) {
                out.yield(StreamEvent::canceled());
            } else {
                line("Installer failed: " + message);
                out.yield(StreamEvent::completed(1));
            }
        });
}

}  // namespace kelvano
