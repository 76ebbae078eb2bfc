#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "TokvaneCore/Foundation/Date.hpp"
#include "tests/support/TestHTTPServer.hpp"

// The coding tools' logins and their providers' usage endpoints, for the
// tests that run the limits providers against a local server.
namespace tokvane::testing {

// Base64 with the URL alphabet and no padding, as tokens carry it.
std::string base64URL(std::string_view bytes);
// A JSON Web Token with this payload; its signature is never checked.
std::string jsonWebToken(std::string_view payload);
// A user's token whose payload says it expires at `expiry`, fractions of a
// second included.
std::string tokenExpiringAt(Date expiry);

// The access token of the login writeClaudeLogin writes.
inline constexpr std::string_view claudeAccessToken = "claude-token-1";
// The account of the login writeCodexLogin writes.
inline constexpr std::string_view codexAccount = "acct-9";

// Claude Code's login under `home`, on a Max plan, valid until `expiry`.
void writeClaudeLogin(const std::filesystem::path& home, Date expiry);
// Codex's login under `home`, with `token`.
void writeCodexLogin(const std::filesystem::path& home, const std::string& token);

// Both providers' usage as of `now`: Claude's five-hour window 40 % used and
// reset in an hour, its week 20 %; Codex on a Plus plan, its five-hour window
// 12.5 % used and reset in an hour. Any other path is not found.
TestHTTPServer::Handler providerUsageAnswers(Date now);

}  // namespace tokvane::testing
