/*
 * Finds each file path's stored cursor for an index run, either in one map of cursor texts read
 * from the store in a single scan or by asking the store for that path alone. A path whose bytes
 * fail the JSON encoding check skips the map and always goes to the store. Cursor text that fails
 * to decode counts as no cursor, while any other store failure is handed back in the lookup.
 */
#include "TokvaneEngine/Indexing/StoredCursors.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace tokvane {

namespace {

// Whether the ledger keeps the path's cursor under the path's own bytes:
// true unless they are not UTF-8 (such a path is kept with replacements).
bool keptUnderItsOwnText(const std::string& path) {
  // Pure ASCII is always valid UTF-8, so most paths skip the costlier encoding check below.
  if (std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return true;
  }
  try {
    (void)JSON(path).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

std::optional<FileCursor> decoded(const std::string& text) {
  try {
    return FileCursor::fromJSONText(text);
  } catch (const DecodingError&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

StoredCursors StoredCursors::scanned(UsageStore& store) {
  StoredCursors cursors(store);
  try {
    // On failure texts_ stays nullopt, so find asks the store for every path and showsReadToEnd
    // answers false.
    cursors.texts_ = store.allCursorTexts();
  } catch (const UsageStoreError&) {
    // Path by path then: each lookup meets the failure (or not) itself.
  }
  return cursors;
}

StoredCursors StoredCursors::perPath(UsageStore& store) { return StoredCursors(store); }

bool StoredCursors::showsReadToEnd(const std::string& path, uint64_t inode, int64_t size) const {
  if (!texts_ || size < 0 || !keptUnderItsOwnText(path)) return false;
  const auto it = texts_->find(path);
  if (it == texts_->end()) return false;
  char members[64];
  // Inode 42 and size 1000 give "inode":42,"offset":1000, and the trailing comma keeps a size of
  // 100 from matching a stored offset of 1000.
  const int length = std::snprintf(members, sizeof members, "\"inode\":%llu,\"offset\":%lld,",
                                   static_cast<unsigned long long>(inode), static_cast<long long>(size));
  // An encoding error or a pattern cut short by the 64-byte buffer answers false rather than
  // matching part of it.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof members) return false;
  return std::string_view(it->second).find(std::string_view(members, static_cast<size_t>(length))) !=
         std::string_view::npos;
}

StoredCursors::Lookup StoredCursors::find(const std::string& path) const {
  Lookup lookup;
  if (texts_ && keptUnderItsOwnText(path)) {
    const auto it = texts_->find(path);
    // A path missing from the scan means no cursor, without asking the store again.
    if (it != texts_->end()) lookup.cursor = decoded(it->second);
    return lookup;
  }
  try {
    lookup.cursor = store_->cursor(path);
  } catch (const DecodingError&) {
  } catch (const nlohmann::json::exception&) {
  } catch (...) {
    lookup.error = std::current_exception();
  }
  return lookup;
}

}  // namespace tokvane
