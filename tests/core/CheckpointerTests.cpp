#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "tests/core/UsageStoreTesting.hpp"
#include "tests/support/TempDir.hpp"

// The write-ahead log's checkpoints while the indexer writes.

namespace tokvane {

namespace {

using namespace storetesting;

TEST_F(UsageStoreIngest, TheWriteAheadLogIsCheckpointedAndStartsOverWhileTheIndexerWrites) {
  // A small mark, so that a few batches pass it.
  constexpr int mark = 64;
  UsageStoreInspector::checkpointAfter(*store, mark);
  // The log file is reused, not shrunk, when it starts over: its size shows
  // the longest it ever was (a header, then frames of a page and a header).
  const int64_t pageSize = std::stoll(scalar(db(), "PRAGMA page_size"));
  const auto walFrames = [&] {
    return (static_cast<int64_t>(std::filesystem::file_size(path.string() + "-wal")) - 32) / (pageSize + 24);
  };
  int64_t largest = 0;
  int key = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<UsageEvent> events;
    for (int i = 0; i < 200; ++i, ++key) {
      // Keys all over the index, as new message ids are.
      events.push_back(event("k" + std::to_string((key * 2654435761u) % 1000003u), "2025-03-01T10:00:00Z"));
    }
    const TestChunk chunk{events, FileCursor{"/logs/a.jsonl", 1, round, {}}};
    ASSERT_EQ(store->ingestChunks(writesOf({chunk}), utc), std::vector<int>{200});
    largest = std::max<int64_t>(largest, walFrames());
  }
  // Without checkpoints the log would hold every batch's pages (well over a
  // thousand frames); with them it stays within the mark and one batch.
  EXPECT_LT(largest, 4 * mark);
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM seen"), "8000");
}

TEST_F(UsageStoreIngest, APassedMarkIsCheckpointedWhileTheWriterIsAway) {
  // A batch is logged, the mark is then set at its size, and a write with
  // nothing in it finds the log past the mark (under twice it): the writer
  // returns at once, and the store's own thread copies the log into the
  // ledger file meanwhile.
  std::vector<UsageEvent> events;
  events.reserve(150);
  for (int i = 0; i < 150; ++i) {
    events.push_back(event("k" + std::to_string((i * 2654435761u) % 1000003u), "2025-03-01T10:00:00Z"));
  }
  const TestChunk chunk{events, FileCursor{"/logs/a.jsonl", 1, 1, {}}};
  ASSERT_EQ(store->ingestChunks(writesOf({chunk}), utc), std::vector<int>{150});
  const int logged = UsageStoreInspector::loggedPages(*store);
  ASSERT_GT(logged, 2);
  UsageStoreInspector::checkpointAfter(*store, logged);
  // The checkpoint writes the logged pages into the ledger file.
  const auto ledgerBytes = [&] { return testing::readFile(path); };
  const std::string before = ledgerBytes();

  ASSERT_EQ(store->ingestChunks(writesOf({TestChunk{{}, std::nullopt}}), utc), std::vector<int>{0});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ledgerBytes() == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(ledgerBytes(), before);
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM seen"), "150");
}

}  // namespace

}  // namespace tokvane
