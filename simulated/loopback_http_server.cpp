#include "simulated/loopback_http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace kelvano {
namespace {

using Clock = std::chrono::steady_clock;

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Waits for `events` on `fd`, or for the stop pipe, at most `milliseconds` (-1: without end).
// True when `fd` is ready; false on stop, time-out or a failed poll.
bool waitFor(int fd, short events, int stopFd, int milliseconds) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, milliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && !fds[1].revents;
    }
}

// Sends everything, giving up when the client takes nothing for `stallMilliseconds` or the server
// stops. A blocking send would wait for a client that never reads for as long as it stays.
bool sendAll(int fd, std::string_view data, int stopFd, int stallMilliseconds) {
    while (!data.empty()) {
        if (!waitFor(fd, POLLOUT, stopFd, stallMilliseconds))
            return false;
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

std::string_view withoutSpaceAround(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

}  // namespace

ReceivedRequest parseLoopbackRequest(std::string_view received) {
    using State = ReceivedRequest::State;
    constexpr auto npos = std::string_view::npos;
    const ReceivedRequest refused{.state = State::refused};

    const size_t headEnd = received.find("\r\n\r\n");
    if (headEnd == npos)
        return {.state = received.size() >= LoopbackHTTPServer::kMaxHeadBytes ? State::refused
                                                                              : State::incomplete};
    const size_t headLength = headEnd + 4;
    if (headLength > LoopbackHTTPServer::kMaxHeadBytes)
        return refused;
    const std::string_view head = received.substr(0, headEnd);

    ReceivedRequest parsed;
    auto& request = parsed.request;
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const auto first = line.find(' ');
    const auto second = first == npos ? npos : line.find(' ', first + 1);
    if (first == 0 || second == npos || second == first + 1 || second + 1 == line.size() ||
        line.find(' ', second + 1) != npos)
        return refused;
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);

    std::optional<size_t> contentLength;
    for (size_t at = line.size(); at < head.size();) {
        at += 2;  // the line break before the field
        const size_t end = std::min(head.find("\r\n", at), head.size());
        const std::string_view field = head.substr(at, end - at);
        at = end;
        const auto colon = field.find(':');
        if (colon == 0 || colon == npos || field.substr(0, colon).find_first_of(" \t") != npos)
            return refused;
        const std::string_view name = field.substr(0, colon);
        const std::string_view value = withoutSpaceAround(field.substr(colon + 1));
        request.headers.emplace_back(name, value);
        if (!equalIgnoringCase(name, "content-length"))
            continue;
        size_t length = 0;
        const auto [stop, error] =
            std::from_chars(value.data(), value.data() + value.size(), length);
        if (value.empty() || error != std::errc() || stop != value.data() + value.size() ||
            length > LoopbackHTTPServer::kMaxBodyBytes ||
            (contentLength && *contentLength != length))
            return refused;
        contentLength = length;
    }

    parsed.length = headLength + contentLength.value_or(0);
    if (received.size() < parsed.length)
        return parsed;
    request.body = received.substr(headLength, parsed.length - headLength);
    parsed.state = State::complete;
    return parsed;
}

LoopbackHTTPServer::LoopbackHTTPServer(Handler handler)
    : LoopbackHTTPServer(std::move(handler), Limits{}) {}

LoopbackHTTPServer::LoopbackHTTPServer(Handler handler, Limits limits)
    : handler_(std::move(handler)), limits_(limits) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        ::close(listener_);
        throw std::runtime_error("pipe failed");
    }
    if (limits_.connections == 0)
        limits_.connections = 1;
    acceptor_ = std::thread([this] { acceptConnections(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    stop();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

void LoopbackHTTPServer::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
        // The client sees its connection end at once, and a thread blocked on it wakes up.
        for (const auto& connection : connections_)
            if (connection.fd >= 0)
                ::shutdown(connection.fd, SHUT_RDWR);
    }
    slotFreed_.notify_all();
    const char byte = 0;
    (void)!::write(stopPipe_[1], &byte, 1);
    acceptor_.join();
    // The acceptor is gone: the list changes no more, only the entries' own fields.
    for (auto& connection : connections_)
        connection.thread.join();
}

std::string LoopbackHTTPServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackHTTPServer::Request> LoopbackHTTPServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackHTTPServer::acceptConnections() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            for (auto connection = connections_.begin(); connection != connections_.end();) {
                if (!connection->finished) {
                    ++connection;
                    continue;
                }
                connection->thread.join();  // it took the lock for the last time
                connection = connections_.erase(connection);
            }
            slotFreed_.wait(lock, [&] {
                if (stopping_)
                    return true;
                return static_cast<size_t>(std::count_if(
                           connections_.begin(), connections_.end(),
                           [](const Connection& c) { return !c.finished; })) < limits_.connections;
            });
            if (stopping_)
                return;
        }
        if (!waitFor(listener_, POLLIN, stopPipe_[0], -1)) {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(client);
            return;
        }
        const auto connection = connections_.insert(connections_.end(), Connection{.fd = client});
        connection->thread = std::thread([this, client, connection] {
            serve(client);
            finish(connection);
        });
    }
}

void LoopbackHTTPServer::finish(std::list<Connection>::iterator connection) {
    {
        std::lock_guard lock(mutex_);
        ::shutdown(connection->fd, SHUT_WR);
        ::close(connection->fd);
        connection->fd = -1;
        connection->finished = true;
    }
    slotFreed_.notify_all();
}

void LoopbackHTTPServer::serve(int client) {
    const int stopFd = stopPipe_[0];
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits_.requestMilliseconds);
    std::string received;
    char buffer[65536];
    ReceivedRequest parsed;
    while ((parsed = parseLoopbackRequest(received)).state == ReceivedRequest::State::incomplete) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !waitFor(client, POLLIN, stopFd, static_cast<int>(left.count())))
            return;  // too slow, or the server stops: dropped unanswered
        const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        received.append(buffer, static_cast<size_t>(count));
    }
    if (parsed.state == ReceivedRequest::State::refused)
        return;

    {
        std::lock_guard lock(mutex_);
        requests_.push_back(parsed.request);
    }
    Response response;
    {
        std::lock_guard lock(handlerMutex_);
        response = handler_(parsed.request);
    }
    if (response.hang) {
        // Until the client leaves (whatever else it sends is not read as a request) or the
        // server stops.
        while (waitFor(client, POLLIN, stopFd, -1)) {
            const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
            if (count == 0 || (count < 0 && errno != EINTR))
                return;
        }
        return;
    }

    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       reasonPhrase(response.status) + "\r\n";
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    const int stall = limits_.sendStallMilliseconds;
    if (!sendAll(client, head, stopFd, stall))
        return;
    const std::string_view body = response.body;
    const size_t chunk = response.chunkSize ? response.chunkSize : body.size();
    for (size_t offset = 0; offset < body.size(); offset += chunk) {
        if (!sendAll(client, body.substr(offset, chunk), stopFd, stall))
            return;
        if (response.pauseMilliseconds > 0) {
            pollfd wait = {stopFd, POLLIN, 0};
            if (::poll(&wait, 1, response.pauseMilliseconds) > 0)
                return;
        }
    }
}

}  // namespace kelvano
