/*
 * Sends one HTTP request per call through a fresh libcurl easy handle, after checking its address,
 * method and headers. send parses the URL once with curl's URL API, picks the one protocol allowed
 * (HTTPS, or HTTP to a loopback host) and builds the header list. It then sets the options and
 * hands the handle an Exchange, which receiveBody and receiveHeader fill while the transfer runs.
 * Afterwards the size flags are checked before curl's result, so an abort caused by a cap is
 * reported as that cap. Global initialisation runs once per process, and its stored result is
 * checked on every call.
 */
#include "TokvaneCore/Net/CurlHTTPClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

namespace tokvane {

namespace {

// Caps all header bytes of one answer, interim status blocks included, since headerBytes is never
// reset.
constexpr size_t maxHeaderBytes = size_t{1024} * 1024;

// Written only inside call_once; every later read is ordered after that write by call_once.
CURLcode globalInitResult = CURLE_OK;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { globalInitResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (globalInitResult != CURLE_OK) throw HTTPTransportError("the HTTP library could not be initialised");
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct URLDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using URLHandle = std::unique_ptr<CURLU, URLDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// What the callbacks collect during one exchange.
struct Exchange {
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  size_t headerBytes = 0;
  bool bodyTooLarge = false;
  bool headersTooLarge = false;
};

// Strips blanks and tabs in front, and also CR and LF at the back, since curl hands over each
// header line with its line end.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

size_t receiveBody(char* data, size_t size, size_t count, void* context) {
  auto& exchange = *static_cast<Exchange*>(context);
  const size_t bytes = size * count;
  // Compared against the room left, so body.size() + bytes cannot overflow; body.size() never
  // exceeds maxBodyBytes, so the subtraction cannot wrap. Example: with 1 MiB − 10 bytes held, a
  // 20-byte chunk sets the flag and nothing is appended.
  if (bytes > CurlHTTPClient::maxBodyBytes - exchange.body.size()) {
    exchange.bodyTooLarge = true;
    return 0;  // aborts the transfer
  }
  exchange.body.append(data, bytes);
  return bytes;
}

size_t receiveHeader(char* data, size_t size, size_t count, void* context) {
  auto& exchange = *static_cast<Exchange*>(context);
  const size_t bytes = size * count;
  exchange.headerBytes += bytes;
  // Returning fewer bytes than were given makes curl abort the transfer; send then reports the
  // flag.
  if (exchange.headerBytes > maxHeaderBytes) {
    exchange.headersTooLarge = true;
    return 0;
  }
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim answer's headers are not the final ones.
    exchange.headers.clear();
    return bytes;
  }
  const auto colon = line.find(':');
  // Lines without a colon, such as the blank line that ends a block, and lines with an empty name
  // are skipped but still accepted.
  if (colon == std::string_view::npos || colon == 0) return bytes;
  exchange.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                std::string(trimmed(line.substr(colon + 1))));
  return bytes;
}

bool isTokenCharacter(char c) {
  // The cast is needed because std::isalnum is undefined for negative char values.
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter); }

// A header value must not be able to end its line and start another.
bool isSafeHeaderValue(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The host is compared as curl's URL API returns it, where an IPv6 host keeps its brackets. Only
// these three spellings count as loopback.
bool isLoopbackHost(std::string_view host) {
  return host == "127.0.0.1" || host == "[::1]" || equalsIgnoringCase(host, "localhost");
}

template <typename Value>
void setOption(CURL* handle, CURLoption option, Value value) {
  if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
    throw HTTPTransportError("the HTTP library refused a request setting");
  }
}

}  // namespace

// The upper bound keeps the count within the long that curl's timeout options take. The lower
// bound turns 0 ms into 1 ms.
CurlHTTPClient::CurlHTTPClient(std::chrono::milliseconds requestTimeout)
    : requestTimeout_(std::clamp(requestTimeout, std::chrono::milliseconds(1),
                                 std::chrono::milliseconds(std::numeric_limits<long>::max()))) {
  initialiseCurlOnce();
}

HTTPResponse CurlHTTPClient::send(const HTTPRequest& request) {
  initialiseCurlOnce();

  // The address: parsed once, and only HTTPS, or HTTP to this machine.
  URLHandle url(curl_url());
  if (!url) throw HTTPTransportError("out of memory");
  if (curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
    throw HTTPTransportError("the request address is not a valid URL");
  }
  // Strings from curl_url_get belong to the caller and are freed with curl_free, which is why they
  // go into a CurlString.
  char* rawScheme = nullptr;
  char* rawHost = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &rawScheme, 0) != CURLUE_OK) {
    throw HTTPTransportError("the request address has no scheme");
  }
  const CurlString scheme(rawScheme);
  if (curl_url_get(url.get(), CURLUPART_HOST, &rawHost, 0) != CURLUE_OK) {
    throw HTTPTransportError("the request address has no host");
  }
  const CurlString host(rawHost);
  // This one flag decides both whether plain HTTP is allowed and whether every proxy is bypassed.
  const bool loopback = isLoopbackHost(host.get());
  const std::string_view schemeText(scheme.get());
  const char* allowedProtocol = nullptr;
  if (equalsIgnoringCase(schemeText, "https")) {
    allowedProtocol = "https";
  } else if (equalsIgnoringCase(schemeText, "http") && loopback) {
    allowedProtocol = "http";
  } else {
    throw HTTPTransportError("only HTTPS addresses are allowed");
  }

  // The method must be a token, so it cannot carry blanks or line breaks into the request line.
  if (!isToken(request.method)) throw HTTPTransportError("the request method is not valid");
  HeaderList headerList;
  for (const auto& [name, value] : request.headers) {
    // One bad header rejects the whole request before anything is sent.
    if (!isToken(name) || !isSafeHeaderValue(value)) throw HTTPTransportError("a request header is not valid");
    // "Name;" is how an empty value is sent rather than removing the header.
    std::string line = name;
    line += value.empty() ? ";" : ": ";
    line += value;
    // curl_slist_append copies the text, so `line` may go out of scope. On failure the existing
    // list stays in headerList and is freed with it.
    curl_slist* extended = curl_slist_append(headerList.get(), line.c_str());
    if (!extended) throw HTTPTransportError("out of memory");
    // `extended` is the list's head: the one passed in, or the new item when
    // the list was empty. Ownership moves to it without a free.
    static_cast<void>(headerList.release());
    headerList.reset(extended);
  }

  // A new handle per request, so no cookies or connections carry over from an earlier request.
  EasyHandle handle(curl_easy_init());
  if (!handle) throw HTTPTransportError("the HTTP library could not start a request");
  CURL* easy = handle.get();
  Exchange exchange;

  // Keeps libcurl from using signals, which several threads sending at once require.
  setOption(easy, CURLOPT_NOSIGNAL, 1L);
  // Uses the URL already parsed and checked, so the address that was checked is the one fetched.
  // `url` outlives curl_easy_perform.
  setOption(easy, CURLOPT_CURLU, url.get());
  setOption(easy, CURLOPT_PROTOCOLS_STR, allowedProtocol);
  setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, allowedProtocol);
  setOption(easy, CURLOPT_FOLLOWLOCATION, 0L);
  setOption(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // 0 would mean no bound at all; the constructor keeps it at 1 ms or more.
  const auto timeoutMilliseconds = static_cast<long>(requestTimeout_.count());
  setOption(easy, CURLOPT_TIMEOUT_MS, timeoutMilliseconds);
  setOption(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMilliseconds);
  // Lets curl refuse an answer whose announced size is over the cap; receiveBody catches bodies
  // that announce no size.
  setOption(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes));
  // A proxy cannot reach this machine's loopback interface.
  if (loopback) setOption(easy, CURLOPT_NOPROXY, "*");
  // HEAD goes through NOBODY so that curl does not wait for a body. Any other method is sent as a
  // custom request string, which stays alive in `request` until the transfer ends.
  if (request.method == "GET") {
    setOption(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    setOption(easy, CURLOPT_NOBODY, 1L);
  } else {
    setOption(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (headerList) setOption(easy, CURLOPT_HTTPHEADER, headerList.get());
  setOption(easy, CURLOPT_WRITEFUNCTION, &receiveBody);
  // `exchange` lives on the stack until after curl_easy_perform, which is all the callbacks need.
  setOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
  setOption(easy, CURLOPT_HEADERFUNCTION, &receiveHeader);
  setOption(easy, CURLOPT_HEADERDATA, static_cast<void*>(&exchange));

  const CURLcode result = curl_easy_perform(easy);
  // Checked before `result`, because an abort from a callback makes curl return a write error
  // instead.
  if (exchange.bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    throw HTTPTransportError("the answer is larger than 1 MiB");
  }
  if (exchange.headersTooLarge) throw HTTPTransportError("the answer's headers are too large");
  if (result != CURLE_OK) throw HTTPTransportError(std::string("the request failed: ") + curl_easy_strerror(result));

  long status = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 100 || status > 999) {
    throw HTTPTransportError("the answer is not an HTTP response");
  }
  HTTPResponse response;
  response.status = static_cast<int>(status);
  // These are the headers of the last status block only, since receiveHeader clears them at each
  // status line.
  response.headers = std::move(exchange.headers);
  response.body = std::move(exchange.body);
  return response;
}

}  // namespace tokvane
