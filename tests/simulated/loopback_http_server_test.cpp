#include "simulated/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "host/http.h"

namespace kelvano {
namespace {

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

}  // namespace
}  // namespace kelvano
