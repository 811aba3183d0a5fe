#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "host/result.h"

namespace kelvano {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// The `Error::code` of a transfer that ran out of time (libcurl's CURLE_OPERATION_TIMEDOUT).
inline constexpr int kHTTPTimedOutCode = 28;
// The `Error::code` of a transfer ended by its stop token (libcurl's CURLE_ABORTED_BY_CALLBACK).
inline constexpr int kHTTPStoppedCode = 42;

struct HTTPRequest {
    std::string url;
    std::string method = "GET";
    HTTPHeaders headers;
    std::string body;
    // Longest wait for the next bytes (connecting included).
    std::chrono::milliseconds requestTimeout{60'000};
    // Longest the whole exchange may take; none when absent.
    std::optional<std::chrono::milliseconds> resourceTimeout;
    // A stop request ends the transfer within about a second; the call then fails with
    // `kHTTPStoppedCode`.
    std::stop_token stop = {};
    // Whether a redirect is followed (to https only). A request that carries a key does not.
    bool followRedirects = true;
    // The largest answer body accepted; a larger one ends the transfer with an error.
    uint64_t maxBodyBytes = 16 << 20;
};

struct HTTPResponse {
    long statusCode = 0;
    HTTPHeaders headers;  // names as the server sent them
    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

struct HTTPBody {
    std::string bytes;
    HTTPResponse response;
};

struct HTTPDownload {
    std::string location;  // the downloaded file
    HTTPResponse response;
};

// Bytes received so far and the total when the server announced it.
using DownloadProgress = std::function<void(uint64_t received, std::optional<uint64_t> total)>;

class HTTPFetching {
public:
    virtual ~HTTPFetching() = default;
    // Any answer with a status is a success here, 404 and 500 included; a failure means no answer.
    virtual Result<HTTPBody> fetch(const HTTPRequest& request) = 0;
    // Streams the body to `destination` (through a temporary file beside it, renamed at the end,
    // so a broken download never leaves a partial file under the final name).
    virtual Result<HTTPDownload> download(const HTTPRequest& request,
                                          const std::string& destination,
                                          DownloadProgress progress = {}) = 0;
};

// HTTP through libcurl. Each call uses its own handle: no cookies, no cache, no credentials are
// kept between calls. Only https is spoken, and redirects go to https only; plain http is allowed
// to this machine's own loopback address alone (the tests' servers).
// libcurl is loaded when the first call starts, not when the program does; when it cannot be
// loaded (or is older than 7.85), every call fails saying so.
class LiveHTTPFetcher final : public HTTPFetching {
public:
    // The system's libcurl.
    LiveHTTPFetcher();
    // The libcurl at `library`: a file name the dynamic linker looks up, or a path.
    explicit LiveHTTPFetcher(std::string library);
    Result<HTTPBody> fetch(const HTTPRequest& request) override;
    Result<HTTPDownload> download(const HTTPRequest& request, const std::string& destination,
                                  DownloadProgress progress = {}) override;

private:
    std::string library_;
};

}  // namespace kelvano
