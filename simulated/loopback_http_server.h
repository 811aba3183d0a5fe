#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kelvano {

// A small HTTP/1.1 server on 127.0.0.1: each request is recorded and answered by the handler. The
// tests serve their fixtures with it, and a simulated Mac its own stand-ins for outside services.
//
// Every connection is served on a thread of its own, up to `Limits::connections` at once (more
// wait to be accepted), so one slow client never holds another. Every answer closes its
// connection. A client has `Limits::requestMilliseconds` from being accepted to send its whole
// request; one that does not, or that sends something `parseLoopbackRequest` refuses, is dropped
// unanswered. An answer the client takes nothing of for `Limits::sendStallMilliseconds` is
// abandoned. `stop()` (and the destructor) closes every connection, answered or not, so a client
// that never reads cannot keep the program from ending.
class LoopbackHTTPServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;  // in the order received
        std::string body;
        bool operator==(const Request&) const = default;
    };
    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Sent in pieces with a pause after each, for progress and time-out tests.
        size_t chunkSize = 0;
        int pauseMilliseconds = 0;
        // Accept the request and never answer (until the client leaves or the server stops).
        bool hang = false;
    };
    // Called for one request at a time, on a connection's thread.
    using Handler = std::function<Response(const Request&)>;

    struct Limits {
        int requestMilliseconds = 10'000;
        int sendStallMilliseconds = 10'000;
        size_t connections = 16;
    };

    static constexpr size_t kMaxHeadBytes = 64 << 10;  // the request line and headers
    static constexpr size_t kMaxBodyBytes = 64 << 20;

    // Listens on a free port; throws std::runtime_error when it cannot.
    explicit LoopbackHTTPServer(Handler handler);
    LoopbackHTTPServer(Handler handler, Limits limits);
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;
    ~LoopbackHTTPServer();

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;

    // Stops accepting, closes every connection and returns when none of the server's threads
    // runs any more (a handler that is running is let finish). Called by the owner; a second
    // call does nothing.
    void stop();

private:
    struct Connection {
        int fd;  // -1 once closed
        std::thread thread;
        bool finished = false;
    };

    void acceptConnections();
    void serve(int client);
    void finish(std::list<Connection>::iterator connection);

    Handler handler_;
    Limits limits_;
    int listener_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};  // readable once the server stops; every wait watches it
    std::thread acceptor_;

    mutable std::mutex mutex_;  // guards what follows
    std::condition_variable slotFreed_;
    bool stopping_ = false;
    std::list<Connection>
        connections_;  // the acceptor adds and reaps, each thread finishes its own
    std::vector<Request> requests_;

    std::mutex handlerMutex_;
};

// What the bytes a client has sent so far make of a request. `refused` is final: more bytes never
// make it a request. Refused are a head (request line and headers, blank line included) over
// `kMaxHeadBytes`; a request line that is not METHOD, TARGET and VERSION separated by single
// spaces; a header line without a name and a colon; and a Content-Length that is not a decimal
// number, is over `kMaxBodyBytes`, or is given twice with different values. A body is read by its
// Content-Length (none without one); bytes after it are not part of the request.
struct ReceivedRequest {
    enum class State { incomplete, complete, refused };
    State state = State::incomplete;
    LoopbackHTTPServer::Request request;  // when complete
    // When complete, the bytes the request took; when incomplete with its head in, the bytes it
    // needs in all; otherwise 0.
    size_t length = 0;
};
ReceivedRequest parseLoopbackRequest(std::string_view received);

}  // namespace kelvano
