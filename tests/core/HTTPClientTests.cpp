/*
 * Exercises CurlHTTPClient against a local TestHTTPServer, which records every request it receives
 * and answers with whatever response was last set through respondWith. The helpers build GET
 * requests, look up response headers, find a loopback port with no listener, and find a
 * non-loopback IPv4 address of this machine. Each test makes its own server and client, sends real
 * requests, and then checks both the returned HTTPResponse and what the server recorded. Between
 * them the tests cover header pass-through, redirects that are not followed, no cookie or cache
 * state, the body size limit, plain HTTP only to loopback, header and method validation, transport
 * failures, timeouts and use from several threads.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TokvaneCore/Net/CurlHTTPClient.hpp"
#include "tests/support/TestHTTPServer.hpp"

namespace tokvane {
namespace {

using testing::CannedResponse;
using testing::TestHTTPServer;

// Leaves method, body and timeout at HTTPRequest's defaults; the tests expect that default method
// to arrive at the server as GET.
HTTPRequest get(std::string url, std::vector<std::pair<std::string, std::string>> headers = {}) {
  HTTPRequest request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  return request;
}

// Matches the name exactly, case included, and returns the first match; nullopt when absent, so
// EXPECT_EQ against a string passes only if the header is present.
std::optional<std::string> headerOf(const HTTPResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// A loopback port on which nothing listens.
uint16_t closedPort() {
  // The address is value-initialised, so sin_port is 0 and bind lets the kernel pick a free port;
  // the socket is closed without listen, so connecting to that port afterwards is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("closedPort: bind failed");
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // sin_port is in network order as read back by getsockname, so it is converted before returning.
  return ntohs(address.sin_port);
}

// An IPv4 address of this machine that is not a loopback one, or none.
std::optional<std::string> nonLoopbackAddress() {
  ifaddrs* list = nullptr;
  // A failed interface query yields none, and the caller then skips the extra refused URL.
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  // The loop condition tests !found, so it stops at the first usable address.
  for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

// The server splits the target into path and query, so "/api/usage?x=1" is recorded as
// "/api/usage" and "x=1"; a body-less GET must carry no Content-Length and the client must add no
// Cookie.
TEST(CurlHTTPClient, SendsOneRequestWithItsHeadersAndReturnsTheAnswer) {
  TestHTTPServer server;
  server.respondWith(CannedResponse{200, {{"X-Answer", "yes"}, {"Content-Type", "application/json"}}, "{\"a\":1}"});
  CurlHTTPClient client;

  const HTTPResponse response = client.send(
      get(server.baseURL() + "/api/usage?x=1", {{"Authorization", "Bearer abc"}, {"User-Agent", "Tokvane/9"}}));

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{\"a\":1}");
  EXPECT_EQ(headerOf(response, "X-Answer"), "yes");
  EXPECT_EQ(headerOf(response, "Content-Type"), "application/json");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/usage");
  EXPECT_EQ(requests[0].query, "x=1");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer abc");
  EXPECT_EQ(requests[0].header("User-Agent"), "Tokvane/9");
  EXPECT_TRUE(requests[0].body.empty());
  EXPECT_FALSE(requests[0].header("Content-Length").has_value());
  EXPECT_FALSE(requests[0].header("Cookie").has_value());
  EXPECT_FALSE(requests[0].header("Authorization").value().empty());
}

// Every response, redirects included, carries a Location that points at a second server; the
// client must hand each status back as it is, and that second server must see no request, so the
// Authorization header never goes to it.
TEST(CurlHTTPClient, ReturnsEveryStatusAsAnAnswerAndNeverFollowsARedirect) {
  TestHTTPServer server;
  TestHTTPServer elsewhere;
  CurlHTTPClient client;
  for (const int status : {201, 301, 302, 303, 307, 308, 400, 401, 403, 404, 429, 500, 503}) {
    SCOPED_TRACE(status);
    const std::string body = "body of " + std::to_string(status);
    // Replacing the canned response on each pass lets one server and one client serve every status
    // in turn.
    server.respondWith(CannedResponse{status, {{"Location", elsewhere.baseURL() + "/stolen"}}, body});
    const HTTPResponse response = client.send(get(server.baseURL() + "/x", {{"Authorization", "Bearer secret"}}));
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, body);
    EXPECT_EQ(headerOf(response, "Location"), elsewhere.baseURL() + "/stolen");
  }
  EXPECT_EQ(elsewhere.requestCount(), 0u);
}

// The first answer sets a cookie and validators; if the client kept them, the second request would
// carry Cookie, If-None-Match or If-Modified-Since.
TEST(CurlHTTPClient, KeepsNoCookiesAndNoCacheBetweenRequests) {
  TestHTTPServer server;
  server.respondWith(CannedResponse{200,
                                    {{"Set-Cookie", "session=abc; Path=/"},
                                     {"Cache-Control", "max-age=3600"},
                                     {"ETag", "\"v1\""},
                                     {"Last-Modified", "Wed, 01 Oct 2025 12:00:00 GMT"}},
                                    "first"});
  CurlHTTPClient client;
  EXPECT_EQ(client.send(get(server.baseURL() + "/same")).body, "first");
  // This answer has no caching headers, so getting "second" back shows the first body was not
  // reused.
  server.respondWith(CannedResponse{200, {}, "second"});
  EXPECT_EQ(client.send(get(server.baseURL() + "/same")).body, "second");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_FALSE(request.header("Cookie").has_value());
    EXPECT_FALSE(request.header("If-None-Match").has_value());
    EXPECT_FALSE(request.header("If-Modified-Since").has_value());
  }
}

// The limit is checked both ways: from a declared Content-Length and, with the header left out,
// from counting bytes as they arrive, including a body eight times the limit.
TEST(CurlHTTPClient, RefusesAnAnswerLargerThanOneMebibyte) {
  struct Case {
    size_t size;
    bool withLength;
    bool accepted;
  };
  const size_t limit = CurlHTTPClient::maxBodyBytes;
  const Case cases[] = {
      {limit, true, true},       {limit + 1, true, false},  {limit, false, true},
      {limit + 1, false, false}, {8 * limit, false, false},
  };
  TestHTTPServer server;
  CurlHTTPClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.withLength ? " with length" : " without length"));
    CannedResponse canned{200, {}, std::string(c.size, 'x')};
    // With no length header the client can only learn the size by counting the bytes it receives.
    canned.omitContentLength = !c.withLength;
    server.respondWith(canned);
    if (c.accepted) {
      EXPECT_EQ(client.send(get(server.baseURL() + "/big")).body.size(), c.size);
    } else {
      EXPECT_THROW(client.send(get(server.baseURL() + "/big")), HTTPTransportError);
    }
  }
}

TEST(CurlHTTPClient, SpeaksPlainHTTPOnlyToTheLoopbackAddress) {
  // Listening everywhere: a refused address would otherwise reach it.
  TestHTTPServer server(/*allInterfaces=*/true);
  CurlHTTPClient client;
  const std::string port = std::to_string(server.port());
  EXPECT_EQ(client.send(get("http://localhost:" + port + "/ok")).status, 200);
  EXPECT_EQ(client.send(get("HTTP://127.0.0.1:" + port + "/ok")).status, 200);
  // Two requests reached the server; the last check compares against this count to prove that none
  // of the refused URLs added one.
  const size_t reached = server.requestCount();
  ASSERT_EQ(reached, 2u);

  // Other hosts, other loopback addresses, names that merely start with a loopback name, other
  // schemes, a missing scheme, unparsable text and an empty string.
  std::vector<std::string> refused = {
      "http://example.com/api/oauth/usage",
      "http://10.0.0.1:" + port + "/",
      "http://127.0.0.2:" + port + "/",
      "http://127.0.0.1.example.com:" + port + "/",
      "http://localhost.example.com:" + port + "/",
      "ftp://127.0.0.1:" + port + "/",
      "file:///etc/passwd",
      "gopher://127.0.0.1:" + port + "/",
      "127.0.0.1:" + port + "/no-scheme",
      "not a url",
      "",
  };
  if (const auto address = nonLoopbackAddress()) {
    // This machine's own address would reach the server, because it listens on all interfaces, so
    // refusing it shows the check is on the address and not on reachability.
    refused.push_back("http://" + *address + ":" + port + "/api/oauth/usage");
  } else {
    std::cout << "note: no non-loopback IPv4 address; plain HTTP to one is not exercised\n";
  }
  for (const auto& url : refused) {
    SCOPED_TRACE(url);
    EXPECT_THROW(client.send(get(url)), HTTPTransportError);
  }
  EXPECT_EQ(server.requestCount(), reached);
}

// Each bad header or method must throw without a request being sent, which the zero request count
// at the end confirms.
TEST(CurlHTTPClient, RefusesHeadersThatCouldSplitTheRequest) {
  TestHTTPServer server;
  CurlHTTPClient client;
  const std::vector<std::pair<std::string, std::string>> bad[] = {
      {{"Authorization", "Bearer abc\r\nX-Injected: 1"}},
      {{"Authorization", "Bearer abc\nX-Injected: 1"}},
      {{"Authorization", std::string("Bearer abc\0def", 14)}},
      {{"Bad Name", "v"}},
      {{"Bad:Name", "v"}},
      {{"", "v"}},
  };
  for (const auto& headers : bad) {
    EXPECT_THROW(client.send(get(server.baseURL() + "/x", headers)), HTTPTransportError);
  }
  HTTPRequest badMethod = get(server.baseURL() + "/x");
  // A method containing spaces and CRLF would add a second request line if it were sent as it is.
  badMethod.method = "GET /evil HTTP/1.1\r\n";
  EXPECT_THROW(client.send(badMethod), HTTPTransportError);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CurlHTTPClient, FailsInTransportWhenNoHTTPAnswerComes) {
  CurlHTTPClient client;
  const auto started = std::chrono::steady_clock::now();
  // The connection to the closed port is refused, and the failure must come in well under 5
  // seconds rather than waiting for a timeout.
  EXPECT_THROW(client.send(get("http://127.0.0.1:" + std::to_string(closedPort()) + "/")), HTTPTransportError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  TestHTTPServer server;
  for (const char* raw : {"", "garbage without a status line\r\n\r\n", "HTTP/1.1 abc Nope\r\n\r\n",
                          "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"}) {
    SCOPED_TRACE(raw);
    CannedResponse canned;
    canned.raw = raw;
    server.respondWith(canned);
    EXPECT_THROW(client.send(get(server.baseURL() + "/")), HTTPTransportError);
  }
}

// The default timeout is 15 s; a zero or negative timeout is raised to 1 ms, so no client is left
// unbounded.
TEST(CurlHTTPClient, BoundsEveryRequestByItsTimeout) {
  using std::chrono::milliseconds;
  EXPECT_EQ(CurlHTTPClient().requestTimeout(), std::chrono::seconds(15));

  TestHTTPServer server;
  CannedResponse slow{200, {}, "late"};
  // The server waits 30 s before answering, so only the client's timeout can end each request.
  slow.delaySeconds = 30;
  server.respondWith(slow);
  struct Case {
    milliseconds timeout;
    milliseconds applied;  // none is unbounded, as 0 would be to libcurl
  };
  for (const Case c : {Case{milliseconds(100), milliseconds(100)}, Case{milliseconds(0), milliseconds(1)},
                       Case{milliseconds(-5), milliseconds(1)}}) {
    SCOPED_TRACE(c.timeout.count());
    CurlHTTPClient client(c.timeout);
    EXPECT_EQ(client.requestTimeout(), c.applied);
    // Whatever bound the request itself asks for.
    HTTPRequest request = get(server.baseURL() + "/slow");
    request.timeout = 60;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(client.send(request), HTTPTransportError);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // The lower slack of 10 ms allows for clock granularity, and the upper 2 s allows for
    // scheduling delay.
    EXPECT_GE(elapsed, c.applied - milliseconds(10));
    EXPECT_LT(elapsed, c.applied + milliseconds(2000));
  }
}

TEST(CurlHTTPClient, ServesSeveralThreadsAtOnce) {
  // Each request is answered only once all six have reached the server
  // (or, should the client send them one after another, after a wait that
  // then marks the answer): every answer shows that the six were in flight
  // together.
  constexpr int requests = 6;
  std::mutex mutex;
  std::condition_variable arrivals;
  int arrived = 0;
  TestHTTPServer server;
  // The handler can run for several requests at once, so the counter is guarded by the mutex;
  // wait_for releases the lock while it waits, which lets the other requests arrive.
  server.respondWith([&](const testing::RecordedRequest& request) {
    std::unique_lock lock(mutex);
    ++arrived;
    arrivals.notify_all();
    // The predicate holds as soon as six have arrived; after 5 s without that, the body starts
    // with "alone:" and the test fails.
    const bool together = arrivals.wait_for(lock, std::chrono::seconds(5), [&] { return arrived >= requests; });
    return CannedResponse{200, {}, (together ? "answer to " : "alone: ") + request.path};
  });
  CurlHTTPClient client;
  std::vector<std::future<HTTPResponse>> answers;
  answers.reserve(requests);
  for (int i = 0; i < requests; ++i) {
    // std::launch::async puts each send on its own thread, and all six share the one client
    // object.
    answers.push_back(std::async(std::launch::async,
                                 [&, i] { return client.send(get(server.baseURL() + "/r" + std::to_string(i))); }));
  }
  // get() rethrows any exception thrown by send, which fails the test.
  for (int i = 0; i < requests; ++i) EXPECT_EQ(answers[i].get().body, "answer to /r" + std::to_string(i));
}

}  // namespace
}  // namespace tokvane
