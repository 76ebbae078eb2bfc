#pragma once

#include <string_view>

namespace tokvane {

// The statements about the seen table's indexes that the schema step, the
// seen keys and the pruning share.
struct LedgerSchema {
  // The key is unique through an index of its own, seen_key, built right
  // after the table (a ledger made before it has its primary key instead,
  // which finds keys the same way): a first fill into an empty table drops
  // it and builds it once at its end, in one sorted pass that writes each
  // of its pages once, where keeping it up to date writes a page for almost
  // every new random key once the index outgrows the page cache.
  static constexpr const char* seenKeyIndexBuild = "CREATE UNIQUE INDEX IF NOT EXISTS seen_key ON seen(key)";
  static constexpr const char* seenKeyIndexDrop = "DROP INDEX IF EXISTS seen_key";
  // What makes the seen table's key unique, as seenKeyIndexKind reads it.
  enum class SeenKeyIndex { none = 0, primaryKey = 1, ownIndex = 2 };
  static constexpr std::string_view seenKeyIndexKind =
      "SELECT coalesce(max(CASE name WHEN 'seen_key' THEN 2 ELSE 1 END), 0) FROM sqlite_master\n"
      "  WHERE type = 'index' AND tbl_name = 'seen' AND name IN ('sqlite_autoindex_seen_1', 'seen_key')";
  // The seen table's day index serves pruning alone. A first index fills
  // an empty table without it (keeping it up to date costs a fifth of that
  // time) and the next prune builds it back over what stays, after deleting
  // without it (which costs less than deleting through it when most rows go).
  static constexpr const char* seenDayIndexDrop = "DROP INDEX IF EXISTS seen_day";
  static constexpr const char* seenDayIndexBuild = "CREATE INDEX IF NOT EXISTS seen_day ON seen(day)";
};

}  // namespace tokvane
