#include "simulated/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <stdexcept>

namespace kelvano {
namespace {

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

constexpr size_t kMaxHeadBytes = 64 << 10;
constexpr size_t kMaxBodyBytes = 64 << 20;

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

LoopbackHTTPServer::LoopbackHTTPServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { serve(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    const char byte = 0;
    (void)!::write(stopPipe_[1], &byte, 1);
    thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string LoopbackHTTPServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackHTTPServer::Request> LoopbackHTTPServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackHTTPServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;

        // Read the head, then the body by Content-Length.
        std::string data;
        char buffer[16384];
        size_t headEnd = std::string::npos;
        Request request;
        size_t contentLength = 0;
        bool stopped = false;
        for (;;) {
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + contentLength)
                break;
            pollfd wait[2] = {{client, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(wait, 2, kReadPatienceMilliseconds) <= 0)
                break;  // too slow: dropped below
            if (wait[1].revents) {
                stopped = true;
                break;
            }
            const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            data.append(buffer, static_cast<size_t>(count));
            if (headEnd == std::string::npos && data.size() > kMaxHeadBytes)
                break;
            if (headEnd == std::string::npos &&
                (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                const std::string head = data.substr(0, headEnd);
                size_t lineStart = 0;
                bool first = true;
                while (lineStart <= head.size()) {
                    size_t lineEnd = head.find("\r\n", lineStart);
                    if (lineEnd == std::string::npos)
                        lineEnd = head.size();
                    const std::string line = head.substr(lineStart, lineEnd - lineStart);
                    if (first) {
                        const auto space = line.find(' ');
                        request.method = line.substr(0, space);
                        request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
                        first = false;
                    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
                        std::string value = line.substr(colon + 1);
                        value.erase(0, value.find_first_not_of(' '));
                        request.headers.emplace_back(line.substr(0, colon), value);
                        if (lower(line.substr(0, colon)) == "content-length") {
                            const auto [end, error] = std::from_chars(
                                value.data(), value.data() + value.size(), contentLength);
                            if (error != std::errc() || contentLength > kMaxBodyBytes)
                                contentLength = kMaxBodyBytes + 1;
                        }
                    }
                    lineStart = lineEnd + 2;
                }
                if (contentLength > kMaxBodyBytes)
                    break;
            }
        }
        if (stopped) {
            ::close(client);
            return;
        }
        if (headEnd == std::string::npos || contentLength > kMaxBodyBytes ||
            data.size() < headEnd + 4 + contentLength) {
            ::close(client);  // incomplete, too large or too slow
            continue;
        }
        request.body = data.substr(headEnd + 4, contentLength);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const Response response = handler_(request);
        if (response.hang) {
            pollfd wait = {stopPipe_[0], POLLIN, 0};
            ::poll(&wait, 1, -1);
            ::close(client);
            return;
        }
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                           reasonPhrase(response.status) + "\r\n";
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        head += "Connection: close\r\n\r\n";
        bool sent = sendAll(client, head.data(), head.size());
        const size_t chunk = response.chunkSize ? response.chunkSize : response.body.size();
        for (size_t offset = 0; sent && offset < response.body.size(); offset += chunk) {
            sent = sendAll(client, response.body.data() + offset,
                           std::min(chunk, response.body.size() - offset));
            if (response.pauseMilliseconds > 0) {
                pollfd wait = {stopPipe_[0], POLLIN, 0};
                if (::poll(&wait, 1, response.pauseMilliseconds) > 0) {
                    ::close(client);
                    return;
                }
            }
        }
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }
}

}  // namespace kelvano
