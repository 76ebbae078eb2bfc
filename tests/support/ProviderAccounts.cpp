/*
 * Builds the fake logins and usage answers for tests that run the limits providers against a local
 * server. base64URL packs bytes six bits at a time; jsonWebToken joins an encoded fixed header,
 * the encoded payload and a fixed last part; tokenExpiringAt writes the expiry into such a
 * payload. The two login writers go through writeFile, which creates the folders under `home`.
 * providerUsageAnswers returns a handler that picks the body by request path.
 */
#include "tests/support/ProviderAccounts.hpp"

#include <sstream>

#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane::testing {

std::string base64URL(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += alphabet[(buffer >> bits) & 63];
    }
  }
  // The leftover bits are shifted up and zero-filled to a whole sixth, and no '=' is added.
  if (bits > 0) out += alphabet[(buffer << (6 - bits)) & 63];
  return out;
}

std::string jsonWebToken(std::string_view payload) {
  return base64URL(R"({"alg":"RS256","typ":"JWT"})") + "." + base64URL(payload) + ".c2lnbmF0dXJl";
}

std::string tokenExpiringAt(Date expiry) {
  std::ostringstream payload;
  // With 17 significant digits a fractional seconds count survives; the default of 6 would write a
  // present-day count in exponent form, rounded.
  payload.precision(17);
  payload << R"({"sub":"user","exp":)" << expiry.unixSeconds() << "}";
  return jsonWebToken(payload.str());
}

void writeClaudeLogin(const std::filesystem::path& home, Date expiry) {
  // expiresAt is in milliseconds, truncated to a whole number: 1000.25 s becomes 1000250.
  writeFile(home / ".claude" / ".credentials.json",
            R"({"claudeAiOauth":{"accessToken":")" + std::string(claudeAccessToken) + R"(","expiresAt":)" +
                std::to_string(static_cast<long long>(expiry.unixSeconds() * 1000)) + R"(,"subscriptionType":"max"}})");
}

void writeCodexLogin(const std::filesystem::path& home, const std::string& token) {
  writeFile(home / ".codex" / "auth.json",
            R"({"tokens":{"access_token":")" + token + R"(","account_id":")" + std::string(codexAccount) + "\"}}");
}

TestHTTPServer::Handler providerUsageAnswers(Date now) {
  const std::string claudeReset = ISO8601::format(now + 3600);
  // Both resets are an hour after `now`, but one path gets ISO 8601 text and the other whole Unix
  // seconds.
  const std::string codexReset = std::to_string(static_cast<long long>((now + 3600).unixSeconds()));
  return [claudeReset, codexReset](const RecordedRequest& request) {
    if (request.path == "/api/oauth/usage") {
      return CannedResponse{
          200,
          {},
          R"({"five_hour":{"utilization":40,"resets_at":")" + claudeReset + R"("},"seven_day":{"utilization":20}})"};
    }
    if (request.path == "/backend-api/wham/usage") {
      return CannedResponse{200,
                            {},
                            R"({"plan_type":"plus","rate_limit":{"allowed":true,"primary_window":{"used_percent":12.5,)"
                            R"("limit_window_seconds":18000,"reset_at":)" +
                                codexReset + "}}}"};
    }
    // An unknown path gets a 404 with an empty JSON object, so a provider that asks the wrong path
    // sees a failure, not empty usage.
    return CannedResponse{404, {}, "{}"};
  };
}

}  // namespace tokvane::testing
