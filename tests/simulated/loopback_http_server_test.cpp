#include "simulated/loopback_http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>

#include "host/http.h"

namespace kelvano {
namespace {

using namespace std::chrono_literals;

int connectTo(const LoopbackHTTPServer& server) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{.sin_family = AF_INET,
                        .sin_port = htons(static_cast<uint16_t>(server.port())),
                        .sin_addr = {htonl(INADDR_LOOPBACK)}};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendText(int fd, std::string_view text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// A fetch that gives up after half a minute, so a server that never answers fails the test
// instead of hanging it.
Result<HTTPBody> fetchWithin30Seconds(const std::string& url) {
    return LiveHTTPFetcher().fetch({.url = url, .resourceTimeout = 30s});
}

// The loopback server serves a simulated Mac to whatever runs on this machine: a request it
// cannot read is dropped unanswered, and the next one is served.
TEST(LoopbackHTTPServer, DropsRequestsItCannotReadAndServesTheNext) {
    LoopbackHTTPServer server(
        [](const auto&) { return LoopbackHTTPServer::Response{.body = "fine"}; });
    for (const char* request :
         {"POST / HTTP/1.1\r\nContent-Length: lots\r\n\r\n",
          "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
          "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort"}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{.sin_family = AF_INET,
                            .sin_port = htons(static_cast<uint16_t>(server.port())),
                            .sin_addr = {htonl(INADDR_LOOPBACK)}};
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_GT(::send(fd, request, std::strlen(request), MSG_NOSIGNAL), 0);
        ::shutdown(fd, SHUT_WR);
        char answer[64];
        EXPECT_EQ(::recv(fd, answer, sizeof answer, 0), 0) << request;  // closed, unanswered
        ::close(fd);
    }
    const auto served = LiveHTTPFetcher().fetch({.url = server.url("/")});
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served->bytes, "fine");
    EXPECT_EQ(server.requests().size(), 1u);
}

// A client that sends its request a byte at a time, each well within any pause allowed between
// bytes, is served on its own: another client's request is answered meanwhile.
TEST(LoopbackHTTPServer, ASlowClientDoesNotHoldAnotherClientsRequest) {
    LoopbackHTTPServer server(
        [](const auto&) { return LoopbackHTTPServer::Response{.body = "fine"}; });
    const int slow = connectTo(server);
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(sendText(slow, "GET /slow HTTP/1.1\r\nX-Slow: "));
    std::jthread trickle([slow](std::stop_token stop) {
        while (!stop.stop_requested() && sendText(slow, "a"))
            std::this_thread::sleep_for(20ms);
    });

    const auto served = fetchWithin30Seconds(server.url("/quick"));
    trickle.request_stop();
    trickle.join();
    ::close(slow);
    ASSERT_TRUE(served.ok()) << served.error().message;
    EXPECT_EQ(served->bytes, "fine");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/quick");
}

// A client that asked for a large answer and never reads it: stopping the server (here by
// destroying it, as a program does on its way out) closes the connection instead of waiting for
// the client to make room.
TEST(LoopbackHTTPServer, StoppingDoesNotWaitForAClientThatNeverReads) {
    std::promise<void> asked;
    auto server = std::make_unique<LoopbackHTTPServer>([&](const auto&) {
        asked.set_value();
        return LoopbackHTTPServer::Response{.body = std::string(32 << 20, 'x')};
    });
    const int client = connectTo(*server);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(sendText(client, "GET /package HTTP/1.1\r\n\r\n"));
    asked.get_future().wait();  // the server now sends what the client's buffers cannot hold

    auto stopping = std::async(std::launch::async, [&] { server.reset(); });
    const bool stopped = stopping.wait_for(30s) == std::future_status::ready;
    ::close(client);  // lets a server stuck in `send` go, so a failure ends instead of hanging
    stopping.wait();
    EXPECT_TRUE(stopped) << "the server waited for a client that never reads";
}

// Whether the server has let go of the connection: the client reads its end, or is refused.
bool closedByServer(int fd) {
    char byte;
    const ssize_t count = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// The time to send a request is counted from the connection, not from the last byte: a client that
// keeps sending a byte at a time is dropped unanswered once it is up.
TEST(LoopbackHTTPServer, AClientThatTricklesItsRequestIsDroppedAtTheDeadline) {
    LoopbackHTTPServer server(
        [](const auto&) { return LoopbackHTTPServer::Response{.body = "fine"}; },
        {.requestMilliseconds = 300});
    const int slow = connectTo(server);
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(sendText(slow, "GET /slow HTTP/1.1\r\nX-Slow: "));
    bool closed = false;
    // A byte every 20 ms, for at most half a minute.
    for (int sent = 0; sent < 1500 && !closed; ++sent) {
        pollfd wait = {slow, POLLIN, 0};
        closed = !sendText(slow, "a") || (::poll(&wait, 1, 20) > 0 && closedByServer(slow));
    }
    ::close(slow);
    EXPECT_TRUE(closed) << "the trickling client was still connected";
    EXPECT_TRUE(server.requests().empty());
}

// An answer the client stops taking, or a held answer the client has left, gives its place up:
// with room for one connection, the next client is still served.
TEST(LoopbackHTTPServer, AConnectionTheClientAbandonsGivesItsPlaceUp) {
    LoopbackHTTPServer server(
        [](const LoopbackHTTPServer::Request& request) {
            if (request.target == "/package")
                return LoopbackHTTPServer::Response{.body = std::string(32 << 20, 'x')};
            if (request.target == "/held")
                return LoopbackHTTPServer::Response{.hang = true};
            return LoopbackHTTPServer::Response{.body = "fine"};
        },
        {.sendStallMilliseconds = 300, .connections = 1});

    // Asks for the package and reads none of it.
    const int reader = connectTo(server);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(sendText(reader, "GET /package HTTP/1.1\r\n\r\n"));
    const auto afterStall = fetchWithin30Seconds(server.url("/quick"));
    ASSERT_TRUE(afterStall.ok()) << afterStall.error().message;
    EXPECT_EQ(afterStall->bytes, "fine");
    // What it reads now ends before the whole package: the answer was abandoned.
    const timeval guard{.tv_sec = 30, .tv_usec = 0};
    ::setsockopt(reader, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    size_t received = 0;
    char buffer[65536];
    ssize_t count;
    while ((count = ::recv(reader, buffer, sizeof buffer, 0)) > 0)
        received += static_cast<size_t>(count);
    ::close(reader);
    EXPECT_TRUE(count == 0 || errno == ECONNRESET) << std::strerror(errno);
    EXPECT_LT(received, size_t{32 << 20});

    // Asks for an answer that never comes, then leaves.
    const int leaver = connectTo(server);
    ASSERT_GE(leaver, 0);
    ASSERT_TRUE(sendText(leaver, "GET /held HTTP/1.1\r\n\r\n"));
    ::close(leaver);
    const auto afterLeaving = fetchWithin30Seconds(server.url("/quick"));
    ASSERT_TRUE(afterLeaving.ok()) << afterLeaving.error().message;
    EXPECT_EQ(afterLeaving->bytes, "fine");
}

TEST(LoopbackHTTPServer, ParsesWhatAClientHasSentSoFar) {
    using State = ReceivedRequest::State;
    const std::string longHead = "GET / HTTP/1.1\r\nX: " + std::string(64 << 10, 'a');
    struct Case {
        std::string received;
        State state;
        std::string method, target, body;
        size_t length = 0;  // of a complete request, or what an incomplete one needs
    };
    const Case cases[] = {
        {"GET /a?b=1&c HTTP/1.1\r\nHost: x\r\n\r\n", State::complete, "GET", "/a?b=1&c", "", 34},
        // The body by its length, whatever comes after it; names in any case, spaces around values.
        {"POST /e HTTP/1.1\r\ncontent-LENGTH: \t5 \r\n\r\nhelloGET / HTTP/1.1\r\n\r\n",
         State::complete, "POST", "/e", "hello", 46},
        {"POST /e HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", State::complete,
         "POST", "/e", "ok", 60},
        {"GET / HTTP/1.1\r\nHost: x\r\n", State::incomplete, "", "", "", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort", State::incomplete, "", "", "", 49},
        {"", State::incomplete, "", "", "", 0},
        {"GET /a b HTTP/1.1\r\n\r\n", State::refused, "", "", "", 0},
        {"GET  / HTTP/1.1\r\n\r\n", State::refused, "", "", "", 0},
        {"GET / HTTP/1.1 \r\n\r\n", State::refused, "", "", "", 0},
        {" GET / HTTP/1.1\r\n\r\n", State::refused, "", "", "", 0},
        {"GET /\r\n\r\n", State::refused, "", "", "", 0},
        {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", State::refused, "", "", "", 0},
        {"GET / HTTP/1.1\r\n: no name\r\n\r\n", State::refused, "", "", "", 0},
        {"POST / HTTP/1.1\r\nContent-Length : 1\r\n\r\nx", State::refused, "", "", "", 0},
        {"POST / HTTP/1.1\r\nContent-Length: lots\r\n\r\n", State::refused, "", "", "", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 10abc\r\n\r\n", State::refused, "", "", "", 0},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", State::refused, "", "", "", 0},
        {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", State::refused, "", "", "", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", State::refused, "",
         "", "", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n", State::refused, "", "", "", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy", State::refused, "",
         "", "", 0},
        {longHead, State::refused, "", "", "", 0},  // no end in sight within the limit
        {longHead + "\r\n\r\n", State::refused, "", "", "", 0},
        {longHead.substr(0, (64 << 10) - 5) + "\r\n\r\n", State::complete, "GET", "/", "",
         (64 << 10) - 1},
    };
    for (const auto& c : cases) {
        const auto parsed = parseLoopbackRequest(c.received);
        const std::string shown = c.received.substr(0, 80);
        EXPECT_EQ(parsed.state, c.state) << shown;
        EXPECT_EQ(parsed.length, c.length) << shown;
        if (c.state != State::complete)
            continue;
        EXPECT_EQ(parsed.request.method, c.method) << shown;
        EXPECT_EQ(parsed.request.target, c.target) << shown;
        EXPECT_EQ(parsed.request.body, c.body) << shown;
    }
    const auto parsed = parseLoopbackRequest(cases[1].received);
    EXPECT_EQ(parsed.request.headers,
              (std::vector<std::pair<std::string, std::string>>{{"content-LENGTH", "5"}}));
}

}  // namespace
}  // namespace kelvano
