#pragma once

#include <atomic>
#include <memory>

struct sqlite3_vfs;

namespace tokvane::testing {

// SQLite's default file layer for as long as the object lives, standing in
// front of the one it replaces: every call goes through to that one, except
// that once `allowedWrites` writes have gone through, every further write
// fails with SQLITE_FULL, as on a disk that has filled up. Reads, locks and
// the write-ahead log's shared memory are untouched. Only connections opened
// while it lives use it; one per process at a time.
class FailingWritesVFS {
 public:
  explicit FailingWritesVFS(int allowedWrites);
  ~FailingWritesVFS();
  FailingWritesVFS(const FailingWritesVFS&) = delete;
  FailingWritesVFS& operator=(const FailingWritesVFS&) = delete;

  // Whether some write was refused.
  bool refusedAny() const { return refused_.load() > 0; }
  // From now on, `writes` more writes go through before the next refusal
  // (0: the disk is full now; many: space was made again).
  void allowWrites(int writes) { allowed_.store(writes); }

  // For the layer's callbacks: whether the next write may go through, and
  // the layer every call goes on to.
  bool admitWrite();
  sqlite3_vfs* underlying() const { return underlying_; }

 private:
  std::atomic<int> allowed_;
  std::atomic<int> refused_{0};
  sqlite3_vfs* underlying_ = nullptr;
  std::unique_ptr<sqlite3_vfs> vfs_;
};

}  // namespace tokvane::testing
