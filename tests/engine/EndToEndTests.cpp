// The whole engine as the application builds it, on the Linux runtime: the
// real main loop (pumped by the test), inotify, the indexer's threads, libcurl
// against a local server standing in for both providers, and Claude Code's
// login read through the real tokvane-security program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneEngine/Model/EngineComposition.hpp"
#include "platform/linux/LinuxEnv.hpp"
#include "tests/engine/support/AppModelHarness.hpp"
#include "tests/engine/support/LinuxLoop.hpp"
#include "tests/support/EngineWorld.hpp"
#include "tests/support/HomeOverride.hpp"
#include "tests/support/LogLines.hpp"
#include "tests/support/ProviderAccounts.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestHTTPServer.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::appendFile;
using testing::claudeAccessToken;
using testing::codexAccount;
using testing::codexSessionMeta;
using testing::codexTurnContext;
using testing::codexUsageLine;
using testing::engineIsIdle;
using testing::EngineWorldOn;
using testing::HomeOverride;
using testing::ledgerSQL;
using testing::providerUsageAnswers;
using testing::pumpUntil;
using testing::RecordedRequest;
using testing::TempDir;
using testing::TestHTTPServer;
using testing::tokenExpiringAt;
using testing::writeClaudeLogin;
using testing::writeCodexLogin;
using testing::writeFile;
using Rows = std::vector<std::string>;

std::string claudeLine(const std::string& id, Date at, int64_t input, int64_t output) {
  return testing::claudeLine(
      id, {.timestamp = ISO8601::format(at), .model = "claude-sonnet-4-5", .input = input, .output = output});
}

const Snapshot::Provider* entry(const std::optional<Snapshot>& snapshot, ProviderID id) {
  if (!snapshot) return nullptr;
  for (const auto& provider : snapshot->providers) {
    if (provider.id == id) return &provider;
  }
  return nullptr;
}

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

TEST(EndToEnd, LogsAndLoginsReachTheLedgerTheSnapshotAndTheLimits) {
  EngineWorldOn<LinuxEnv> world;
  LinuxEnv& env = world.env;
  const TempDir& home = world.home;
  // The security tool finds Claude Code's login under $HOME.
  HomeOverride homeOverride(home.path());
  const Date now = Date::now();
  const Date used = now - 1800;  // half an hour ago
  const std::string codexToken = tokenExpiringAt(now + 86400);

  // Claude Code: two requests, one of them logged twice.
  const fs::path claudeLog = home / ".claude" / "projects" / "demo" / "session.jsonl";
  writeFile(claudeLog, claudeLine("msg-a", used, 1000000, 0) + claudeLine("msg-b", used, 0, 100000) +
                           claudeLine("msg-a", used, 1000000, 0));
  writeClaudeLogin(home.path(), now + 86400);
  // Codex: one request.
  writeFile(home / ".codex" / "sessions" / "2026" / "rollout-1.jsonl",
            codexSessionMeta("codex-1", ISO8601::format(used - 60)) +
                codexTurnContext("gpt-5", ISO8601::format(used - 30)) +
                codexUsageLine("r1", {.timestamp = ISO8601::format(used), .input = 800000, .output = 10000}));
  writeCodexLogin(home.path(), codexToken);
  // Grok: one finished turn.
  writeFile(home / ".grok" / "sessions" / "g1" / "usage.json",
            R"({"sessionId":"g1","turns":[{"turnNumber":1,"endedAt":")" + ISO8601::format(used) +
                R"(","modelUsage":{"grok-4":{"inputTokens":100000,"outputTokens":10000}}}]})");

  TestHTTPServer server;
  server.respondWith(providerUsageAnswers(now));

  std::unique_ptr<Engine> engine =
      buildModel(world.surroundings(), world.configuration(server.baseURL(), TOKVANE_SECURITY_TOOL));
  AppModel& model = *engine->model;
  const fs::path ledger = world.data / "Tokvane" / "usage.sqlite";
  const SnapshotStore snapshots(world.container);
  const std::string day = dayKey(used, LocalCalendar());

  auto limitsArrived = [&] {
    const auto& limits = model.limits();
    return limits.count(ProviderID::claude) && limits.at(ProviderID::claude).status == ProviderStatus::ok &&
           !limits.at(ProviderID::claude).windows.empty() && limits.count(ProviderID::codex) &&
           limits.at(ProviderID::codex).status == ProviderStatus::ok && limits.count(ProviderID::grok);
  };
  auto snapshotHas = [&](double claudeCost) {
    const auto snapshot = snapshots.read();
    const auto* claude = entry(snapshot, ProviderID::claude);
    const auto* codex = entry(snapshot, ProviderID::codex);
    // Grok's pass comes last in a full run: its cost is there once that
    // pass has published.
    const auto* grok = entry(snapshot, ProviderID::grok);
    return claude && codex && near(claude->cost30dUSD, claudeCost) && !claude->windows.empty() &&
           !codex->windows.empty() && grok && near(grok->cost30dUSD, 0.45);
  };
  ASSERT_TRUE(pumpUntil(env, [&] { return model.watcher() && limitsArrived() && snapshotHas(4.5); }));

  // The ledger: one row per provider, model and day; the repeated line counted once.
  EXPECT_EQ(ledgerSQL(ledger, "SELECT provider, model, day, uncached, cache_read, output FROM daily ORDER BY provider"),
            (Rows{"claude|claude-sonnet-4-5|" + day + "|1000000|0|100000", "codex|gpt-5|" + day + "|800000|0|10000",
                  "grok|grok-4|" + day + "|100000|0|10000"}));

  // The snapshot: the providers in the default order with their costs at the
  // bundled prices, and the live limits.
  const auto snapshot = snapshots.read();
  ASSERT_TRUE(snapshot.has_value());
  ASSERT_EQ(snapshot->providers.size(), 3u);
  EXPECT_EQ(snapshot->providers[0].id, ProviderID::claude);
  EXPECT_EQ(snapshot->providers[1].id, ProviderID::codex);
  EXPECT_EQ(snapshot->providers[2].id, ProviderID::grok);
  EXPECT_NEAR(snapshot->providers[0].cost30dUSD, 4.5, 1e-9);   // 1M in at $3, 0.1M out at $15
  EXPECT_NEAR(snapshot->providers[1].cost30dUSD, 1.1, 1e-9);   // 0.8M in at $1.25, 10k out at $10
  EXPECT_NEAR(snapshot->providers[2].cost30dUSD, 0.45, 1e-9);  // 0.1M in at $3, 10k out at $15
  EXPECT_EQ(snapshot->providers[0].tokens30d, 1100000);
  EXPECT_NEAR(snapshot->cost30dUSD, 6.05, 1e-9);
  EXPECT_EQ(snapshot->providers[1].plan, "Plus");
  EXPECT_EQ(snapshot->providers[2].status, ProviderStatus::unavailable);
  EXPECT_NEAR(model.limits().at(ProviderID::claude).windows[0].usedFraction, 0.4, 1e-9);

  // The providers were asked with their own logins.
  std::optional<RecordedRequest> claudeRequest;
  std::optional<RecordedRequest> codexRequest;
  for (const auto& request : server.requests()) {
    if (request.path == "/api/oauth/usage") claudeRequest = request;
    if (request.path == "/backend-api/wham/usage") codexRequest = request;
  }
  ASSERT_TRUE(claudeRequest.has_value());
  EXPECT_EQ(claudeRequest->header("Authorization"), "Bearer " + std::string(claudeAccessToken));
  EXPECT_EQ(claudeRequest->header("anthropic-beta"), "oauth-2025-04-20");
  EXPECT_FALSE(claudeRequest->header("ChatGPT-Account-Id").has_value());
  ASSERT_TRUE(codexRequest.has_value());
  EXPECT_EQ(codexRequest->header("Authorization"), "Bearer " + codexToken);
  EXPECT_EQ(codexRequest->header("ChatGPT-Account-Id"), std::string(codexAccount));

  // A line appended to a watched log reaches the ledger and the snapshot.
  appendFile(claudeLog, claudeLine("msg-c", used, 2000000, 0));
  EXPECT_TRUE(pumpUntil(env, [&] { return snapshotHas(10.5); }));
  EXPECT_EQ(ledgerSQL(ledger, "SELECT uncached, output FROM daily WHERE provider = 'claude'"),
            (Rows{"3000000|100000"}));

  // Let every publish and fetch in flight end before the engine goes.
  EXPECT_TRUE(pumpUntil(env, [&] { return engineIsIdle(*engine); }));
  env.mainLoop().runUntil([] { return false; }, std::chrono::milliseconds(100));
  engine.reset();
  env.mainLoop().drain();
}

}  // namespace
}  // namespace tokvane
