/*
 * Registers, as SQLite's default, a file layer that wraps the previous default and turns every
 * write past a budget into SQLITE_FULL. Opening puts a small header and the underlying layer's
 * file in one allocation, and each file method forwards to that underlying file except writes,
 * which spend the budget first, and fetch and unfetch, which map nothing. The constructor takes
 * the budget and admitWrite spends it and counts refusals; the destructor makes the underlying
 * layer the default again and unregisters the wrapper.
 */
#include "tests/support/FailingWritesVFS.hpp"

#include <sqlite3.h>

#include <cstddef>
#include <stdexcept>

namespace tokvane::testing {

namespace {

// A file of the layer: its own header, then the underlying layer's file in
// the same allocation.
struct File {
  // base comes first, so a pointer to File and to its sqlite3_file are one address, which every
  // cast here relies on.
  sqlite3_file base;
  FailingWritesVFS* owner;
  // Points just past this header, into the same allocation.
  sqlite3_file* real;
};

// Valid because SQLite hands back the very block vfsOpen laid out, sized by szOsFile.
sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

int fileClose(sqlite3_file* file) { return real(file)->pMethods->xClose(real(file)); }
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  // A refused write returns the code a full disk gives and never reaches the underlying file.
  if (!reinterpret_cast<File*>(file)->owner->admitWrite()) return SQLITE_FULL;
  return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) { return real(file)->pMethods->xTruncate(real(file), size); }
int fileSync(sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); }
int fileSize(sqlite3_file* file, sqlite3_int64* size) { return real(file)->pMethods->xFileSize(real(file), size); }
int fileLock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int fileUnlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
int fileCheckReservedLock(sqlite3_file* file, int* result) {
  return real(file)->pMethods->xCheckReservedLock(real(file), result);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
  return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int fileSectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int fileDeviceCharacteristics(sqlite3_file* file) { return real(file)->pMethods->xDeviceCharacteristics(real(file)); }
int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
  return real(file)->pMethods->xShmMap(real(file), region, size, extend, memory);
}
int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
int fileShmUnmap(sqlite3_file* file, int deleteFlag) { return real(file)->pMethods->xShmUnmap(real(file), deleteFlag); }
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer) {
  *pointer = nullptr;  // no memory-mapped pages: every read goes through xRead
  (void)file;
  (void)offset;
  (void)amount;
  // A null page with SQLITE_OK makes SQLite fall back to xRead.
  return SQLITE_OK;
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  (void)file;
  (void)offset;
  (void)pointer;
  return SQLITE_OK;
}

// Version 3 tables carry the shared-memory slots and the fetch and unfetch slots, listed in
// SQLite's fixed order.
const sqlite3_io_methods fileMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

// The constructor stores the FailingWritesVFS in pAppData.
FailingWritesVFS* owner(sqlite3_vfs* vfs) { return static_cast<FailingWritesVFS*>(vfs->pAppData); }
sqlite3_vfs* underlying(sqlite3_vfs* vfs) { return owner(vfs)->underlying(); }

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* wrapped = reinterpret_cast<File*>(file);
  wrapped->owner = owner(vfs);
  // The underlying file sits right after the header, within the szOsFile bytes the constructor
  // reserved.
  wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
  // Stays null unless the underlying open leaves methods on its file.
  wrapped->base.pMethods = nullptr;
  const int rc = underlying(vfs)->xOpen(underlying(vfs), name, wrapped->real, flags, outFlags);
  // Without methods the file was not opened and SQLite will not close it.
  if (wrapped->real->pMethods) wrapped->base.pMethods = &fileMethods;
  // The underlying layer's result and flags pass through unchanged.
  return rc;
}

}  // namespace

FailingWritesVFS::FailingWritesVFS(int allowedWrites) : allowed_(allowedWrites) {
  // A null name asks for the current default layer.
  underlying_ = sqlite3_vfs_find(nullptr);
  if (!underlying_ || underlying_->iVersion < 1) throw std::runtime_error("no default SQLite file layer");
  // A copy of the underlying layer, so every function pointer but xOpen, and limits such as the
  // path length, are the underlying layer's own.
  vfs_ = std::make_unique<sqlite3_vfs>(*underlying_);
  // Each file needs room for the header plus the underlying file: sizeof(File) + the underlying
  // szOsFile.
  vfs_->szOsFile = static_cast<int>(sizeof(File)) + underlying_->szOsFile;
  vfs_->zName = "tokvane-failing-writes";
  vfs_->pAppData = this;
  // Only opening is the layer's own; the other calls are the underlying
  // layer's functions, which look at nothing of the layer they are given
  // but its limits, copied with it.
  vfs_->xOpen = vfsOpen;
  // The second argument 1 makes it the default, so every database opened afterwards without naming
  // a layer goes through it.
  if (sqlite3_vfs_register(vfs_.get(), 1) != SQLITE_OK) throw std::runtime_error("registering the file layer failed");
}

FailingWritesVFS::~FailingWritesVFS() {
  // The underlying layer becomes the default again before the wrapper is unregistered.
  sqlite3_vfs_register(underlying_, 1);
  sqlite3_vfs_unregister(vfs_.get());
}

bool FailingWritesVFS::admitWrite() {
  // fetch_sub returns the value before it subtracts, and does so atomically: with 2 allowed, the
  // first two writes see 2 and 1 and pass, the third sees 0 and is refused, and the count goes on
  // below zero.
  if (allowed_.fetch_sub(1) > 0) return true;
  refused_.fetch_add(1);
  return false;
}

}  // namespace tokvane::testing
