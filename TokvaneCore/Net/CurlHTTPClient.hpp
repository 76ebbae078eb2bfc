#pragma once

#include <chrono>
#include <cstddef>

#include "TokvaneCore/Net/HTTPClient.hpp"

namespace tokvane {

// The HTTP client over libcurl. Each request gets its own handle and keeps
// nothing afterwards: no cookies, no credential store, no cache, no .netrc.
// Redirects are never followed (a 3xx is returned as the answer), every
// request is bounded to the client's timeout (15 s unless told otherwise)
// whatever it asks for, only HTTPS is spoken (plain HTTP only to a loopback
// address), and an answer's body is capped. Safe to use from several
// threads at once.
class CurlHTTPClient final : public HTTPClient {
 public:
  static constexpr std::chrono::milliseconds defaultRequestTimeout{15000};
  static constexpr size_t maxBodyBytes = size_t{1024} * 1024;

  // `requestTimeout` bounds each request, connecting included; below 1 ms
  // it is 1 ms, so that a request is never left unbounded.
  explicit CurlHTTPClient(std::chrono::milliseconds requestTimeout = defaultRequestTimeout);
  HTTPResponse send(const HTTPRequest& request) override;

  std::chrono::milliseconds requestTimeout() const { return requestTimeout_; }

 private:
  std::chrono::milliseconds requestTimeout_;
};

}  // namespace tokvane
