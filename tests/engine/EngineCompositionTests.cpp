/*
 * Tests openUsageStore, which opens the SQLite ledger at dataHome/Tokvane/usage.sqlite, creating
 * folders as needed, and when that fails logs one line and returns a working temporary store
 * instead of null. Each case writes marker() limits and reads them back to prove the returned
 * store works, and fallbackLine builds the expected log text. Every case gets its own FakeEnv and
 * TempDir, so log lines and files never carry over between cases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TokvaneEngine/Model/EngineComposition.hpp"
#include "tests/engine/support/FakeEnv.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FakeEnv;
using ::testing::IsEmpty;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A fixed fetchedAt keeps the value exact, so a write and read back compare equal with ==.
ProviderLimits marker() {
  ProviderLimits limits;
  limits.plan = "marker";
  limits.status = ProviderStatus::ok;
  limits.fetchedAt = Date::fromUnix(1767225600);
  return limits;
}

std::string fallbackLine(const std::string& error) {
  return "Tokvane: opening the usage store failed (" + error + "); using a temporary one";
}

TEST(OpenUsageStore, OpensTheLedgerInItsFolderCreatingTheFolders) {
  FakeEnv env;
  TempDir dir;
  const fs::path dataHome = dir / "deep" / "share";

  auto store = openUsageStore(env, dataHome);
  ASSERT_TRUE(store);
  store->setLimits(marker(), ProviderID::claude);
  // Closing the store first lets the second open see what was written.
  store.reset();

  EXPECT_THAT(env.logLines(), IsEmpty());
  const fs::path ledger = dataHome / "Tokvane" / "usage.sqlite";
  ASSERT_TRUE(fs::is_regular_file(ledger));
  // The same file again: what went in is there.
  auto again = openUsageStore(env, dataHome);
  EXPECT_EQ(again->limits(ProviderID::claude), marker());
  EXPECT_THAT(env.logLines(), IsEmpty());
}

TEST(OpenUsageStore, FallsBackToATemporaryLedgerAndLeavesTheFileAlone) {
  struct Case {
    const char* name;
    // Lays out the data folder; returns the file to keep unchanged, if any.
    std::function<std::optional<fs::path>(const fs::path& dataHome)> layOut;
    // The error text; empty: the text of the failing folder creation.
    std::string error;
  };
  const Case cases[] = {
      {"the folder cannot be created",
       [](const fs::path& dataHome) -> std::optional<fs::path> {
         // A regular file at the folder's path makes creating the folder fail.
         writeFile(dataHome / "Tokvane", "a file where the folder goes");
         return dataHome / "Tokvane";
       },
       ""},
      {"the ledger is of a newer version",
       [](const fs::path& dataHome) -> std::optional<fs::path> {
         const fs::path ledger = dataHome / "Tokvane" / "usage.sqlite";
         fs::create_directories(ledger.parent_path());
         { UsageStore store(ledger); }
         // After UsageStore makes a valid ledger, its user_version is raised one past
         // schemaVersion so opening it is refused.
         sqlite3* db = nullptr;
         sqlite3_open_v2(ledger.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
         const std::string sql = "PRAGMA user_version = " + std::to_string(UsageStore::schemaVersion + 1);
         EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(db);
         return ledger;
       },
       "sqlite(code: 24, message: \"ledger version " + std::to_string(UsageStore::schemaVersion + 1) +
           " is newer than this program's " + std::to_string(UsageStore::schemaVersion) + "\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnv env;
    TempDir dir;
    const fs::path dataHome = dir / "share";
    fs::create_directories(dataHome);
    const auto kept = c.layOut(dataHome);
    const std::string bytes = kept ? readFile(*kept) : "";
    std::string error = c.error;
    // An empty error is filled by repeating the failing folder creation here, so the expected text
    // matches the platform's own wording.
    if (error.empty()) {
      try {
        fs::create_directories(dataHome / "Tokvane");
      } catch (const fs::filesystem_error& e) {
        error = e.what();
      }
    }
    ASSERT_FALSE(error.empty());

    std::shared_ptr<UsageStore> store = openUsageStore(env, dataHome);
    ASSERT_TRUE(store);
    // The temporary ledger works.
    store->setLimits(marker(), ProviderID::grok);
    EXPECT_EQ(store->limits(ProviderID::grok), marker());
    store.reset();

    EXPECT_THAT(env.logLines(), ElementsAre(fallbackLine(error)));
    ASSERT_TRUE(kept.has_value());
    // The fallback must leave the existing file byte-identical and create no SQLite side files
    // beside it.
    EXPECT_EQ(readFile(*kept), bytes);
    EXPECT_FALSE(fs::exists(kept->string() + "-wal"));
    EXPECT_FALSE(fs::exists(kept->string() + "-journal"));
  }
}

TEST(OpenUsageStore, RelativeDataFolderIsRefused) {
  FakeEnv env;
  // A relative folder is refused before anything is created; only the log line's start and end are
  // checked, since its error text is not fixed here.
  auto store = openUsageStore(env, "relative/share");
  ASSERT_TRUE(store);
  EXPECT_FALSE(fs::exists("relative"));
  ASSERT_EQ(env.logLines().size(), 1u);
  EXPECT_THAT(env.logLines()[0], ::testing::StartsWith("Tokvane: opening the usage store failed ("));
  EXPECT_THAT(env.logLines()[0], ::testing::EndsWith("); using a temporary one"));
}

}  // namespace
}  // namespace tokvane
