#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvano {

// A small HTTP/1.1 server on 127.0.0.1: each request is recorded and answered by the handler. The
// tests serve their fixtures with it, and a simulated Mac its own stand-ins for outside services.
// One connection at a time; every answer closes its connection. A client that sends no complete
// request within `kReadPatience`, or a head over 64 KiB, is dropped unanswered.
class LoopbackHTTPServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;  // in the order received
        std::string body;
    };
    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Sent in pieces with a pause after each, for progress and time-out tests.
        size_t chunkSize = 0;
        int pauseMilliseconds = 0;
        // Accept the request and never answer (until the server stops).
        bool hang = false;
    };
    using Handler = std::function<Response(const Request&)>;

    static constexpr int kReadPatienceMilliseconds = 10'000;

    // Listens on a free port; throws std::runtime_error when it cannot.
    explicit LoopbackHTTPServer(Handler handler);
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;
    ~LoopbackHTTPServer();

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;

private:
    void serve();

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

}  // namespace kelvano
