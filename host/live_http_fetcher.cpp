#include "host/http.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#include "host/text.h"

namespace kelvano {

static_assert(kHTTPTimedOutCode == CURLE_OPERATION_TIMEDOUT);

namespace {

// The libcurl functions HTTP uses, looked up in the library when the first transfer starts. The
// program does not link libcurl: the library and the two dozen it pulls in (TLS, Kerberos, LDAP,
// SSH and more) would load at every start, though most starts download nothing.
struct Curl {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_version_info) versionInfo = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;

    // curl_easy_setopt takes its value through "...": only the types libcurl reads there.
    template <class T>
    void set(CURL* handle, CURLoption option, T value) const {
        static_assert(std::is_same_v<T, long> || std::is_same_v<T, curl_off_t> ||
                      std::is_pointer_v<T>);
        easySetopt(handle, option, value);
    }
};

// The oldest libcurl that knows CURLOPT_PROTOCOLS_STR, which keeps transfers to https.
constexpr unsigned kOldestCurl = 0x075500;  // 7.85.0

// Loads libcurl from `file` (a name the dynamic linker looks up, or a path) and starts it. The
// library stays loaded for the rest of the process, as a linked one would.
Result<Curl> loadCurl(const std::string& file) {
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        return Error{.message = "the HTTP library couldn't be loaded (" +
                                (reason ? std::string(reason) : file + " not found") + ")"};
    }
    Curl curl;
    std::string missing;
    const auto find = [&](auto& function, const char* name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
        if (!function)
            missing += std::string(missing.empty() ? "" : ", ") + name;
    };
    find(curl.globalInit, "curl_global_init");
    find(curl.versionInfo, "curl_version_info");
    find(curl.easyInit, "curl_easy_init");
    find(curl.easySetopt, "curl_easy_setopt");
    find(curl.easyPerform, "curl_easy_perform");
    find(curl.easyGetinfo, "curl_easy_getinfo");
    find(curl.easyCleanup, "curl_easy_cleanup");
    find(curl.easyStrerror, "curl_easy_strerror");
    find(curl.slistAppend, "curl_slist_append");
    find(curl.slistFreeAll, "curl_slist_free_all");
    if (!missing.empty())
        return Error{.message = "the HTTP library " + file + " lacks " + missing};
    const curl_version_info_data* version = curl.versionInfo(CURLVERSION_NOW);
    if (!version || version->version_num < kOldestCurl) {
        const std::string found = version && version->version ? version->version : "unknown";
        return Error{.message = "the HTTP library " + file + " is libcurl " + found +
                                ", and 7.85 or later is needed"};
    }
    if (const CURLcode code = curl.globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return Error{.message = "the HTTP library " + file + " didn't start (" +
                                curl.easyStrerror(code) + ")",
                     .code = static_cast<int>(code)};
    return curl;
}

// The library loaded from `file`, once per file for the life of the process.
const Result<Curl>& curlFrom(const std::string& file) {
    static std::mutex mutex;
    static std::map<std::string, Result<Curl>> loaded;
    const std::lock_guard lock(mutex);
    auto found = loaded.find(file);
    if (found == loaded.end())
        found = loaded.emplace(file, loadCurl(file)).first;
    return found->second;
}

struct CurlDeleter {
    const Curl* curl;
    void operator()(CURL* handle) const { curl->easyCleanup(handle); }
};
struct HeaderListDeleter {
    const Curl* curl;
    void operator()(curl_slist* list) const { curl->slistFreeAll(list); }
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

void watchProgress(const Curl& api, CURL* curl, ProgressContext& context) {
    api.set(curl, CURLOPT_NOPROGRESS, 0L);
    api.set(curl, CURLOPT_XFERINFOFUNCTION, reportProgress);
    api.set(curl, CURLOPT_XFERINFODATA, &context);
}

// A configured handle and the header list it points to.
struct PreparedTransfer {
    explicit PreparedTransfer(const Curl& api)
        : handle(api.easyInit(), CurlDeleter{&api}), headers(nullptr, HeaderListDeleter{&api}) {}
    std::unique_ptr<CURL, CurlDeleter> handle;
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    char errorText[CURL_ERROR_SIZE] = {};
};

std::unique_ptr<PreparedTransfer> prepare(const Curl& api, const HTTPRequest& request,
                                          HTTPResponse& response) {
    auto transfer = std::make_unique<PreparedTransfer>(api);
    CURL* curl = transfer->handle.get();
    if (!curl)
        return nullptr;
    api.set(curl, CURLOPT_URL, request.url.c_str());
    api.set(curl, CURLOPT_ERRORBUFFER, transfer->errorText);
    api.set(curl, CURLOPT_NOSIGNAL, 1L);
    api.set(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    api.set(curl, CURLOPT_MAXREDIRS, 10L);
    // https only, for the request and any redirect; plain http only to this machine's own
    // servers (the tests'), and never by way of a redirect.
    api.set(curl, CURLOPT_PROTOCOLS_STR, isLoopbackHTTP(request.url) ? "http" : "https");
    api.set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    const long requestSeconds = std::max<long>(
        1,
        static_cast<long>(std::chrono::ceil<std::chrono::seconds>(request.requestTimeout).count()));
    // The request time-out is an idle time-out: no progress for that long ends the transfer.
    api.set(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.requestTimeout.count()));
    api.set(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.set(curl, CURLOPT_LOW_SPEED_TIME, requestSeconds);
    if (request.resourceTimeout)
        api.set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.resourceTimeout->count()));
    if (request.method == "GET") {
        api.set(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        api.set(curl, CURLOPT_NOBODY, 1L);
    } else {
        api.set(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
        api.set(curl, CURLOPT_POSTFIELDS, request.body.data());
        api.set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_slist* list = nullptr;
    bool namesAccept = false;
    for (const auto& [name, value] : request.headers) {
        list = api.slistAppend(list, (name + ": " + value).c_str());
        namesAccept = namesAccept || equalsIgnoringCase(name, "Accept");
    }
    // Only the headers the caller names (and those HTTP itself needs): no default "Accept: */*",
    // no "Expect: 100-continue" on larger bodies.
    if (!namesAccept)
        list = api.slistAppend(list, "Accept:");
    list = api.slistAppend(list, "Expect:");
    transfer->headers.reset(list);
    api.set(curl, CURLOPT_HTTPHEADER, list);
    api.set(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    api.set(curl, CURLOPT_HEADERDATA, &response);
    return transfer;
}

Error transferError(const Curl& api, CURLcode code, const PreparedTransfer& transfer,
                    const BodySink& sink) {
    if (sink.tooLarge)
        return Error{
            .message = "the answer was larger than " + std::to_string(sink.limit) + " bytes",
            .code = static_cast<int>(code)};
    std::string message = transfer.errorText[0] ? transfer.errorText : api.easyStrerror(code);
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

#ifdef __APPLE__
LiveHTTPFetcher::LiveHTTPFetcher() : LiveHTTPFetcher("libcurl.4.dylib") {}
#else
LiveHTTPFetcher::LiveHTTPFetcher() : LiveHTTPFetcher("libcurl.so.4") {}
#endif

LiveHTTPFetcher::LiveHTTPFetcher(std::string library) : library_(std::move(library)) {}

Result<HTTPBody> LiveHTTPFetcher::fetch(const HTTPRequest& request) {
    const Result<Curl>& loaded = curlFrom(library_);
    if (!loaded)
        return loaded.error();
    const Curl& api = *loaded;
    HTTPBody result;
    auto transfer = prepare(api, request, result.response);
    if (!transfer)
        return Error{.message = "Couldn't start an HTTP transfer."};
    BodySink sink{.bytes = &result.bytes, .limit = request.maxBodyBytes};
    api.set(transfer->handle.get(), CURLOPT_WRITEFUNCTION, collectBody);
    api.set(transfer->handle.get(), CURLOPT_WRITEDATA, &sink);
    ProgressContext context{.progress = nullptr, .stop = request.stop};
    if (request.stop.stop_possible())
        watchProgress(api, transfer->handle.get(), context);
    const CURLcode code = api.easyPerform(transfer->handle.get());
    if (code != CURLE_OK)
        return transferError(api, code, *transfer, sink);
    api.easyGetinfo(transfer->handle.get(), CURLINFO_RESPONSE_CODE, &result.response.statusCode);
    return result;
}

Result<HTTPDownload> LiveHTTPFetcher::download(const HTTPRequest& request,
                                               const std::string& destination,
                                               DownloadProgress progress) {
    const Result<Curl>& loaded = curlFrom(library_);
    if (!loaded)
        return loaded.error();
    const Curl& api = *loaded;
    HTTPDownload result;
    auto transfer = prepare(api, request, result.response);
    if (!transfer)
        return Error{.message = "Couldn't start an HTTP transfer."};
    std::string temporary = destination + ".download-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Error::fromErrno(errno);
    BodySink sink{.fd = fd, .limit = request.maxBodyBytes};
    CURL* curl = transfer->handle.get();
    api.set(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    api.set(curl, CURLOPT_WRITEDATA, &sink);
    ProgressContext context{.progress = &progress, .stop = request.stop};
    watchProgress(api, curl, context);
    const CURLcode code = api.easyPerform(curl);
    const bool closed = ::close(fd) == 0;
    if (code != CURLE_OK || !closed) {
        const Error error =
            code != CURLE_OK ? transferError(api, code, *transfer, sink) : Error::fromErrno(errno);
        ::unlink(temporary.c_str());
        return error;
    }
    api.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &result.response.statusCode);
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const Error error = Error::fromErrno(errno);
        ::unlink(temporary.c_str());
        return error;
    }
    result.location = destination;
    return result;
}

}  // namespace kelvano
