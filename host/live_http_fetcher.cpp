#include "host/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>

#include "host/text.h"

namespace kelvano {

static_assert(kHTTPTimedOutCode == CURLE_OPERATION_TIMEDOUT);

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// http://127.0.0.1…, http://localhost… or http://[::1]…: this machine's own servers.
bool isLoopbackHTTP(const std::string& url) {
    for (const char* prefix : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:",
                               "http://localhost/", "http://[::1]:", "http://[::1]/"}) {
        if (text::startsWith(url, prefix))
            return true;
    }
    return false;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

size_t collectHeader(char* data, size_t size, size_t count, void* context) {
    auto* response = static_cast<HTTPResponse*>(context);
    const std::string_view line(data, size * count);
    if (text::startsWith(line, "HTTP/")) {
        response->headers.clear();  // a new response (after a redirect or a 100 Continue)
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        response->headers.emplace_back(std::string(text::trimSpacesAndTabs(line.substr(0, colon))),
                                       std::string(text::trimWhitespace(line.substr(colon + 1))));
    }
    return size * count;
}

// Where an answer's body goes, and how much of it is accepted.
struct BodySink {
    std::string* bytes = nullptr;  // a fetch keeps the body in memory
    int fd = -1;                   // a download writes it to a file
    uint64_t limit = 0;
    uint64_t received = 0;
    bool tooLarge = false;
};

// Counts what arrives; false (after marking the sink) once it passes the limit.
bool accept(BodySink& sink, size_t count) {
    sink.received += count;
    if (sink.received <= sink.limit)
        return true;
    sink.tooLarge = true;
    return false;
}

size_t collectBody(char* data, size_t size, size_t count, void* context) {
    auto* sink = static_cast<BodySink*>(context);
    if (!accept(*sink, size * count))
        return 0;  // makes curl stop with a write error
    sink->bytes->append(data, size * count);
    return size * count;
}

size_t writeToFile(char* data, size_t size, size_t count, void* context) {
    auto* sink = static_cast<BodySink*>(context);
    if (!accept(*sink, size * count))
        return 0;
    size_t left = size * count;
    while (left > 0) {
        const ssize_t written = ::write(sink->fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return 0;  // makes curl stop with a write error
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return size * count;
}

// What libcurl's progress callback sees: the caller's progress report, if any, and its stop token.
struct ProgressContext {
    const DownloadProgress* progress = nullptr;
    std::stop_token stop;
};

// libcurl calls this about once a second even when no bytes arrive, so a stop is noticed soon.
int reportProgress(void* context, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    const auto* state = static_cast<const ProgressContext*>(context);
    if (state->stop.stop_requested())
        return 1;  // non-zero aborts the transfer
    if (state->progress && *state->progress) {
        (*state->progress)(
            static_cast<uint64_t>(received),
            total > 0 ? std::optional<uint64_t>(static_cast<uint64_t>(total)) : std::nullopt);
    }
    return 0;
}

void watchProgress(CURL* curl, ProgressContext& context) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &context);
}

// A configured handle and the header list it points to.
struct PreparedTransfer {
    std::unique_ptr<CURL, CurlDeleter> handle;
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    char errorText[CURL_ERROR_SIZE] = {};
};

std::unique_ptr<PreparedTransfer> prepare(const HTTPRequest& request, HTTPResponse& response) {
    auto transfer = std::make_unique<PreparedTransfer>();
    transfer->handle.reset(curl_easy_init());
    CURL* curl = transfer->handle.get();
    if (!curl)
        return nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer->errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // https only, for the request and any redirect; plain http only to this machine's own
    // servers (the tests'), and never by way of a redirect.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, isLoopbackHTTP(request.url) ? "http" : "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    const long requestSeconds = std::max<long>(
        1,
        static_cast<long>(std::chrono::ceil<std::chrono::seconds>(request.requestTimeout).count()));
    // The request time-out is an idle time-out: no progress for that long ends the transfer.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.requestTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, requestSeconds);
    if (request.resourceTimeout)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(request.resourceTimeout->count()));
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }
    curl_slist* list = nullptr;
    bool namesAccept = false;
    for (const auto& [name, value] : request.headers) {
        list = curl_slist_append(list, (name + ": " + value).c_str());
        namesAccept = namesAccept || equalsIgnoringCase(name, "Accept");
    }
    // Only the headers the caller names (and those HTTP itself needs): no default "Accept: */*",
    // no "Expect: 100-continue" on larger bodies.
    if (!namesAccept)
        list = curl_slist_append(list, "Accept:");
    list = curl_slist_append(list, "Expect:");
    transfer->headers.reset(list);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
    return transfer;
}

Error transferError(CURLcode code, const PreparedTransfer& transfer, const BodySink& sink) {
    if (sink.tooLarge)
        return Error{
            .message = "the answer was larger than " + std::to_string(sink.limit) + " bytes",
            .code = static_cast<int>(code)};
    std::string message = transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(code);
    if (code == CURLE_UNSUPPORTED_PROTOCOL)
        message = "only https addresses are allowed (" + message + ")";
    return Error{.message = std::move(message), .code = static_cast<int>(code)};
}

}  // namespace

std::optional<std::string> HTTPResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

LiveHTTPFetcher::LiveHTTPFetcher() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HTTPBody> LiveHTTPFetcher::fetch(const HTTPRequest& request) {
    HTTPBody result;
    auto transfer = prepare(request, result.response);
    if (!transfer)
        return Error{.message = "Couldn't start an HTTP transfer."};
    BodySink sink{.bytes = &result.bytes, .limit = request.maxBodyBytes};
    curl_easy_setopt(transfer->handle.get(), CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(transfer->handle.get(), CURLOPT_WRITEDATA, &sink);
    ProgressContext context{.progress = nullptr, .stop = request.stop};
    if (request.stop.stop_possible())
        watchProgress(transfer->handle.get(), context);
    const CURLcode code = curl_easy_perform(transfer->handle.get());
    if (code != CURLE_OK)
        return transferError(code, *transfer, sink);
    curl_easy_getinfo(transfer->handle.get(), CURLINFO_RESPONSE_CODE, &result.response.statusCode);
    return result;
}

Result<HTTPDownload> LiveHTTPFetcher::download(const HTTPRequest& request,
                                               const std::string& destination,
                                               DownloadProgress progress) {
    HTTPDownload result;
    auto transfer = prepare(request, result.response);
    if (!transfer)
        return Error{.message = "Couldn't start an HTTP transfer."};
    std::string temporary = destination + ".download-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Error::fromErrno(errno);
    BodySink sink{.fd = fd, .limit = request.maxBodyBytes};
    CURL* curl = transfer->handle.get();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    ProgressContext context{.progress = &progress, .stop = request.stop};
    watchProgress(curl, context);
    const CURLcode code = curl_easy_perform(curl);
    const bool closed = ::close(fd) == 0;
    if (code != CURLE_OK || !closed) {
        const Error error =
            code != CURLE_OK ? transferError(code, *transfer, sink) : Error::fromErrno(errno);
        ::unlink(temporary.c_str());
        return error;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.response.statusCode);
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const Error error = Error::fromErrno(errno);
        ::unlink(temporary.c_str());
        return error;
    }
    result.location = destination;
    return result;
}

}  // namespace kelvano
