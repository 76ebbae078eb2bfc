// The stored cursors an index run looks files up in, and the quick answer
// for a file read to its end, which must never differ from what decoding
// the cursor says.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "TokvaneCore/Logs/FileCursor.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneEngine/Indexing/StoredCursors.hpp"

namespace tokvane {
namespace {

TEST(StoredCursors, AFileReadToItsEndIsToldWithoutDecodingAndAgreesWithTheDecodedCursor) {
  UsageStore store(":memory:");
  const std::string plain = "/logs/a.jsonl";
  // A path that spells out the members: inside a string its quotes are escaped.
  const std::string spelled = R"(/logs/"inode":5,"offset":7,.jsonl)";
  const std::string contextual = "/logs/c.jsonl";
  store.save(FileCursor{plain, 123, 4567, {{"provider", "claude"}, {"tail", "256:00ff"}}});
  store.save(FileCursor{spelled, 1, 2, {}});
  store.save(FileCursor{contextual, 8, 9, {{"inode", "5"}, {"offset", "7"}}});
  const StoredCursors scanned = StoredCursors::scanned(store);

  struct Case {
    const char* name;
    std::string path;
    uint64_t inode;
    int64_t size;
    bool readToEnd;
  };
  const Case cases[] = {
      {"read to its end", plain, 123, 4567, true},
      {"grown since", plain, 123, 4568, false},
      {"cut shorter", plain, 123, 456, false},
      {"cut to a prefix of the digits", plain, 123, 45, false},
      {"another inode", plain, 12, 4567, false},
      {"an inode ending in the same digits", plain, 23, 4567, false},
      {"members spelled in the path, read to its end", spelled, 1, 2, true},
      {"members spelled in the path", spelled, 5, 7, false},
      {"members named in the context", contextual, 5, 7, false},
      {"members named in the context, read to its end", contextual, 8, 9, true},
      {"no cursor", "/logs/none.jsonl", 123, 4567, false},
      {"a negative size", plain, 123, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scanned.showsReadToEnd(c.path, c.inode, c.size), c.readToEnd);
    // Path by path nothing is scanned, so nothing is told.
    EXPECT_FALSE(StoredCursors::perPath(store).showsReadToEnd(c.path, c.inode, c.size));
    const auto cursor = scanned.find(c.path).cursor;
    const bool decodedToEnd = cursor && cursor->inode == c.inode && cursor->offset == c.size;
    EXPECT_EQ(decodedToEnd, c.readToEnd);
  }
}

}  // namespace
}  // namespace tokvane
