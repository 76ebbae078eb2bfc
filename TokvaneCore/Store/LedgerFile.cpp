#include "TokvaneCore/Store/LedgerFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "TokvaneCore/Foundation/RetryOnEINTR.hpp"
#include "TokvaneCore/Foundation/Saturating.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"

namespace tokvane {

namespace {

namespace sql {

// The whole schema, run inside the migration's transaction: the seen
// table, its key index unless it has its primary key, the other tables
// (below), and the seen table's day index.
// A seen key remembers the row it was counted into and the output and
// reasoning counted for it, so that a later line of the same reply with a
// larger output adds only the difference there; keys counted before the
// ledger remembered them hold NULL and are never corrected.
// Its key's uniqueness: see LedgerSchema.
constexpr const char* seenTable =
    "CREATE TABLE IF NOT EXISTS seen(key TEXT NOT NULL, day TEXT NOT NULL,\n"
    "  provider TEXT, model TEXT, output INTEGER, reasoning INTEGER)";
constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS daily(\n"
    "  provider TEXT NOT NULL, model TEXT NOT NULL, day TEXT NOT NULL,\n"
    "  uncached INTEGER NOT NULL DEFAULT 0, cache_read INTEGER NOT NULL DEFAULT 0,\n"
    "  w5m INTEGER NOT NULL DEFAULT 0, w1h INTEGER NOT NULL DEFAULT 0,\n"
    "  output INTEGER NOT NULL DEFAULT 0, reasoning INTEGER NOT NULL DEFAULT 0,\n"
    "  reported_usd REAL,\n"
    "  PRIMARY KEY(provider, model, day));\n"
    "CREATE INDEX IF NOT EXISTS daily_day ON daily(day);\n"
    "CREATE TABLE IF NOT EXISTS sessions(\n"
    "  provider TEXT NOT NULL, session_id TEXT NOT NULL, day TEXT NOT NULL,\n"
    "  PRIMARY KEY(provider, session_id));\n"
    "CREATE INDEX IF NOT EXISTS sessions_day ON sessions(day);\n"
    "CREATE TABLE IF NOT EXISTS cursors(path TEXT PRIMARY KEY, json TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS limits(provider TEXT PRIMARY KEY, json TEXT NOT NULL);";

// The columns that schema version 2 added to `seen`, added to an older
// ledger's table by the migration.
constexpr std::pair<const char*, const char*> seenAddedColumns[] = {
    {"provider", "TEXT"}, {"model", "TEXT"}, {"output", "INTEGER"}, {"reasoning", "INTEGER"}};

// The version whose `seen` table remembers what each key counted; version 3
// (UsageStore::schemaVersion) adds the giving back of free pages.
constexpr int32_t seenColumnsVersion = 2;
// Free pages are given back on request (after a prune), not at every
// commit: 2 is "incremental" in PRAGMA auto_vacuum's answer.
constexpr const char* incrementalVacuumOn = "PRAGMA auto_vacuum = INCREMENTAL";
constexpr int64_t incrementalVacuum = 2;

// The store's notes about its file, by name. Not part of the versioned
// schema: an older ledger gets the table with its first note, and a
// program that does not know it leaves it alone.
constexpr const char* metaTable = "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)";
constexpr const char* metaPresent = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'";
constexpr const char* metaRead = "SELECT value FROM meta WHERE name = ?1";
constexpr const char* metaWrite = "INSERT OR REPLACE INTO meta(name, value) VALUES(?1, ?2)";
// The day of the last quick check that found every page sound.
constexpr std::string_view pagesCheckedNote = "pages checked";

}  // namespace sql

// sat_add(a, b): a + b clamped to the signed 64-bit range. A value that an
// older ledger kept as a real is brought back into the range; NULL stays NULL.
void saturatingAdd(sqlite3_context* context, int, sqlite3_value** argv) {
  const int typeA = sqlite3_value_type(argv[0]);
  const int typeB = sqlite3_value_type(argv[1]);
  if (typeA == SQLITE_NULL || typeB == SQLITE_NULL) {
    sqlite3_result_null(context);
  } else if (typeA == SQLITE_INTEGER && typeB == SQLITE_INTEGER) {
    sqlite3_result_int64(context, saturating::add(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1])));
  } else {
    sqlite3_result_int64(context,
                         saturating::fromDouble(sqlite3_value_double(argv[0]) + sqlite3_value_double(argv[1])));
  }
}

UsageStoreError newerVersion(int64_t version) {
  return UsageStoreError(UsageStore::newerVersionCode, "ledger version " + std::to_string(version) +
                                                           " is newer than this program's " +
                                                           std::to_string(UsageStore::schemaVersion));
}

// The version SQLite keeps in a database file's header (user_version, the
// big-endian 32-bit number at byte 60), read without opening it; none for
// a file that cannot be read or is no SQLite database.
std::optional<int64_t> headerVersion(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[64];
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return std::nullopt;
  const uint32_t raw = static_cast<uint32_t>(header[60]) << 24 | static_cast<uint32_t>(header[61]) << 16 |
                       static_cast<uint32_t>(header[62]) << 8 | static_cast<uint32_t>(header[63]);
  return static_cast<int32_t>(raw);
}

}  // namespace

std::string LedgerFile::databasePath(const std::filesystem::path& url) {
  std::string last;
  for (const auto& component : url) {
    const std::string text = component.string();
    if (!text.empty() && text != "/") last = text;
  }
  if (last == ":memory:") return ":memory:";
  std::string path = url.string();
  // A relative path must never be taken for a URI.
  if (path.rfind("file:", 0) == 0) path = "./" + path;
  return path;
}

// A ledger file cut short (a copy interrupted, a full disk, a damaged
// backup) can still open: SQLite reads what is there and silently misses
// the rest, and a `seen` index missing keys would count old events again.
// So a file that is shorter than its own header says, or that ends inside a
// page, is refused like any other damaged file. The test is only sound
// while no write-ahead log is waiting to be applied: a checkpoint that was
// interrupted may leave the file short until the log is replayed.
bool LedgerFile::looksTruncated(const std::string& path) {
  if (path == ":memory:") return false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size == 0) return false;
  if (const auto wal = std::filesystem::file_size(path + "-wal", error); !error && wal > 0) return false;
  std::ifstream file(path, std::ios::binary);
  unsigned char header[100];
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;  // SQLite refuses it itself
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return false;             // not ours to judge
  const auto big16 = [&](size_t at) { return static_cast<uint32_t>(header[at] << 8 | header[at + 1]); };
  const auto big32 = [&](size_t at) {
    return static_cast<uint32_t>(header[at]) << 24 | static_cast<uint32_t>(header[at + 1]) << 16 |
           static_cast<uint32_t>(header[at + 2]) << 8 | static_cast<uint32_t>(header[at + 3]);
  };
  const uint32_t pageSize = big16(16) == 1 ? 65536 : big16(16);
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return false;  // SQLite refuses it itself
  const uint32_t pages = big32(28);
  const bool countValid = pages > 0 && big32(92) == big32(24);
  return size % pageSize != 0 || (countValid && size < static_cast<uint64_t>(pages) * pageSize);
}

void LedgerFile::refuseTruncatedFile(const std::string& path) {
  if (looksTruncated(path)) throw UsageStoreError(SQLITE_CORRUPT, sqlite3_errstr(SQLITE_CORRUPT));
}

std::optional<bool> LedgerFile::heldOpen(const std::string& path) {
  if (path == ":memory:") return false;
  // The inodes of the ledger and of its shared-memory file. Only the inode
  // is compared: the device the kernel lists a lock under is its file
  // system's, which a stacked or subvolume file system reports otherwise
  // through stat(2); a lock on a file of the same number elsewhere only makes
  // the answer err on the side of "held".
  std::vector<ino_t> inodes;
  for (const char* suffix : {"", "-shm"}) {
    struct stat info {};
    if (::stat((path + suffix).c_str(), &info) == 0) inodes.push_back(info.st_ino);
  }
  if (inodes.empty()) return false;
  // Reading the kernel's list opens no descriptor on the ledger: closing one
  // would drop every lock this process's own connections hold on it.
  std::ifstream locks("/proc/locks");
  if (!locks) return std::nullopt;
  // "1: POSIX  ADVISORY  READ 30200 fe:00:10953294 128 128", a lock waiting
  // for another shown as "1: -> POSIX ...".
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string field;
    while (fields >> field) {
      unsigned major = 0, minor = 0;
      unsigned long long inode = 0;
      char end = 0;
      if (std::sscanf(field.c_str(), "%x:%x:%llu%c", &major, &minor, &inode, &end) != 3) continue;
      if (std::find(inodes.begin(), inodes.end(), static_cast<ino_t>(inode)) != inodes.end()) return true;
      break;
    }
  }
  if (locks.bad()) return std::nullopt;
  return false;
}

namespace {

// The stores of this process on each ledger file, by its canonical path.
std::mutex holdersMutex;
std::map<std::string, int> holders;

}  // namespace

LedgerFile::Holder::Holder(const std::string& path) {
  if (path == ":memory:") return;
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  key_ = error ? path : canonical.string();
  const std::lock_guard lock(holdersMutex);
  ++holders[key_];
}

LedgerFile::Holder::~Holder() {
  if (key_.empty()) return;
  const std::lock_guard lock(holdersMutex);
  if (--holders[key_] > 0) return;
  holders.erase(key_);
  if (removeCompanionsWhenLast) removeUnusedCompanions(key_);
}

void LedgerFile::removeUnusedCompanions(const std::string& path) {
  const std::string wal = path + "-wal";
  const std::string shm = path + "-shm";
  const auto emptyLog = [&] {
    std::error_code error;
    return std::filesystem::file_size(wal, error) == 0 && !error;
  };
  if (!emptyLog()) return;
  const int fd = retryOnEINTR([&] { return ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) return;
  // SQLite's lock bytes: the pending byte, the reserved byte and the shared
  // range after them. Every connection to a ledger in write-ahead-log mode
  // holds a read lock on the shared range for as long as it is open, and
  // one that opens takes it before it looks for the log. A lock of an open
  // file description conflicts with every process's locks, this one's too.
  struct flock everyone {};
  everyone.l_type = F_WRLCK;
  everyone.l_whence = SEEK_SET;
  everyone.l_start = 0x40000000;
  everyone.l_len = 512;
  if (::fcntl(fd, F_OFD_SETLK, &everyone) == 0 && emptyLog()) {
    std::error_code ignored;
    std::filesystem::remove(wal, ignored);
    std::filesystem::remove(shm, ignored);
  }
  ::close(fd);  // the lock goes with it
}

LedgerFile::LedgerFile(std::string path, Options options, CommitHook onCommit)
    : path_(std::move(path)), options_(std::move(options)), onCommit_(std::move(onCommit)) {}

void LedgerFile::makePrivate(const std::string& path) {
  if (path.empty() || path == ":memory:") return;
  const int fd =
      retryOnEINTR([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  if (errno != EEXIST) return;
  constexpr mode_t othersBits = S_IRWXG | S_IRWXO;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = path + suffix;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if ((info.st_mode & othersBits) == 0) continue;
    // Not ours to change (another owner's file): it opens as it is.
    (void)::chmod(file.c_str(), info.st_mode & 07777 & ~othersBits);
  }
}

void LedgerFile::openForWriting() {
  if (options_.writingRefused && options_.writingRefused())
    throw UsageStoreError(SQLITE_READONLY, sqlite3_errstr(SQLITE_READONLY));
  // SQLite makes a log and its index beside a ledger in write-ahead-log
  // mode as it reads it; those it made for a file that is then refused hold
  // nothing and go with the connection, so the file stays as it was.
  const std::string wal = path_ + "-wal";
  const std::string shm = path_ + "-shm";
  std::error_code ignored;
  const bool hadCompanions =
      path_ != ":memory:" && (std::filesystem::exists(wal, ignored) || std::filesystem::exists(shm, ignored));
  makePrivate(path_);
  // Every use of the connection holds the store's lock, so SQLite's own
  // lock around each call would only be taken a second time, a dozen times
  // for every event written: the connection is opened without it. (The
  // checkpoint's connection keeps it; it is used outside the store's lock.)
  connection_ =
      std::make_unique<SQLiteConnection>(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  try {
    // SQLite quietly falls back to reading a write-protected file; the
    // ledger must be writable, so that is a failure to open.
    if (connection_->isReadOnly()) throw UsageStoreError(SQLITE_READONLY, sqlite3_errstr(SQLITE_READONLY));
    setUpConnection();
    if (path_ != ":memory:") {
      // Until the file has shown itself a sound ledger, closing must not
      // apply its write-ahead log and delete it: a damaged ledger is kept
      // aside with its log as they were.
      configureCheckpointOnClose(false);
      checkedPagesAtOpening_ = pageCheckDue();
      if (checkedPagesAtOpening_) requireSoundPages();
      configureCheckpointOnClose(true);
    }
    migrate();
    if (checkedPagesAtOpening_) notePagesChecked();
    SQLiteStatement pageSizeRead(*connection_, "PRAGMA page_size");
    pageSizeRead.forEachRow({}, [&](SQLiteStatement& row) { pageSize_ = row.columnInt64(0); });
  } catch (...) {
    statements_.clear();
    connection_.reset();
    if (path_ != ":memory:" && !hadCompanions && std::filesystem::file_size(wal, ignored) == 0 && !ignored) {
      std::filesystem::remove(wal, ignored);
      std::filesystem::remove(shm, ignored);
    }
    throw;
  }
}

void LedgerFile::openForReading() {
  if (path_ == ":memory:") throw UsageStoreError(SQLITE_CANTOPEN, "an in-memory ledger cannot be read alone");
  // A ledger whose header says a newer program wrote it is refused before
  // SQLite opens it, which would make its log and index files beside it:
  // such a ledger is left exactly as it is. (One whose newer version still
  // waits in the write-ahead log is refused once read, below.)
  if (const std::optional<int64_t> version = headerVersion(path_); version && *version > UsageStore::schemaVersion) {
    throw newerVersion(*version);
  }
  // SQLite reads a ledger in write-ahead-log mode through its shared-memory
  // file, which it must be able to make beside the ledger: in a folder that
  // is write-protected it cannot, and only the immutable mode (no locks, no
  // log) reads the file then. Nothing else writes the ledger meanwhile.
  std::string uri = "file:";
  for (const unsigned char c : path_) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      static constexpr char hex[] = "0123456789ABCDEF";
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  for (const char* mode : {"?mode=ro", "?immutable=1"}) {
    try {
      connection_ =
          std::make_unique<SQLiteConnection>(uri + mode, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
      setUpConnection();
      if (const int64_t version = storedVersion(); version > UsageStore::schemaVersion) throw newerVersion(version);
      requireLedgerTables();
      checkedPagesAtOpening_ = options_.checkPages && pageCheckDue();
      if (checkedPagesAtOpening_) requireSoundPages();
      writesRefused_ = true;
      // Through the log and its index, which it makes beside a ledger that
      // was closed cleanly and cannot remove: its store does once it closes
      // (removeUnusedCompanions).
      leavesCompanions_ = std::string_view(mode) == "?mode=ro";
      return;
    } catch (const UsageStoreError& error) {
      statements_.clear();
      connection_.reset();
      // Only a failure to read at all is worth the second way; what it
      // read and refused stays refused.
      if (std::string_view(mode) == "?mode=ro" && !UsageStore::isDamage(error) &&
          error.code != UsageStore::newerVersionCode)
        continue;
      throw;
    }
  }
}

void LedgerFile::setUpConnection() {
  int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
#ifdef SQLITE_INNOCUOUS
  flags |= SQLITE_INNOCUOUS;
#endif
  const int rc = sqlite3_create_function_v2(connection_->handle(), "sat_add", 2, flags, nullptr, saturatingAdd, nullptr,
                                            nullptr, nullptr);
  if (rc != SQLITE_OK) connection_->fail(rc);
  // Another process holding the ledger for a moment (a backup, a look
  // with the sqlite3 tool) is waited for instead of failing the write.
  waitWhileBusy(*connection_, options_.busyTimeout);
}

void LedgerFile::waitWhileBusy(SQLiteConnection& connection, std::chrono::milliseconds busyTimeout) {
  sqlite3_busy_timeout(connection.handle(), static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
                                                busyTimeout.count(), 0, std::numeric_limits<int>::max())));
}

void LedgerFile::configureCheckpointOnClose(bool checkpoint) {
  const int rc =
      sqlite3_db_config(connection_->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, checkpoint ? 0 : 1, nullptr);
  if (rc != SQLITE_OK) connection_->fail(rc);
}

void LedgerFile::requireSoundPages() {
  // The quick check reads every page of the file once (about 0.1 s for a
  // ledger of 47 MB, 300,000 keys, with the file cached; the full integrity
  // check takes 4 s) and finds what a damaged page breaks: a page that is
  // not a b-tree page, cells out of order, a page claimed twice or lost. It
  // leaves out only the comparison of each index with its table, which a
  // damaged page would rarely spare.
  std::string verdict;
  SQLiteStatement check(*connection_, "PRAGMA quick_check(1)");
  check.forEachRow({}, [&](SQLiteStatement& row) {
    if (verdict.empty()) verdict = row.columnText(0);
  });
  if (verdict != "ok") throw UsageStoreError(SQLITE_CORRUPT, "the ledger is damaged: " + verdict);
}

bool LedgerFile::pageCheckDue() {
  if (options_.today.empty()) return true;
  // Reading the note reaches only the schema's page and the note's: damage
  // there fails the opening as damage.
  bool present = false;
  SQLiteStatement presence(*connection_, sql::metaPresent);
  presence.forEachRow({}, [&](SQLiteStatement&) { present = true; });
  if (!present) return true;
  std::string checked;
  SQLiteStatement read(*connection_, sql::metaRead);
  read.forEachRow({Bind::textValue(sql::pagesCheckedNote)}, [&](SQLiteStatement& row) { checked = row.columnText(0); });
  return checked != options_.today;
}

void LedgerFile::notePagesChecked() {
  if (options_.today.empty() || path_ == ":memory:") return;
  try {
    Transaction transaction(*this);
    connection_->exec(sql::metaTable);
    SQLiteStatement write(*connection_, sql::metaWrite);
    write.execute({Bind::textValue(sql::pagesCheckedNote), Bind::textValue(options_.today)});
    transaction.commit();
  } catch (const UsageStoreError&) {
    // Unnoted, the next opening checks again.
  }
}

int64_t LedgerFile::storedVersion() {
  int64_t version = 0;
  bool first = true;
  SQLiteStatement versionRead(*connection_, "PRAGMA user_version");
  versionRead.forEachRow({}, [&](SQLiteStatement& row) {
    if (first) version = row.columnInt64(0);
    first = false;
  });
  return version;
}

void LedgerFile::reopenForWriting() {
  // The reading connection stays open until the writing one is ready, so a
  // refusal leaves the store exactly as it was.
  statements_.clear();
  std::unique_ptr<SQLiteConnection> reading = std::move(connection_);
  writesRefused_ = false;
  try {
    openForWriting();
  } catch (...) {
    connection_ = std::move(reading);
    writesRefused_ = true;
    throw;
  }
  // The writing connection removes them when it closes.
  leavesCompanions_ = false;
}

void LedgerFile::migrate() {
  // What the file is, read before anything writes to it: a ledger this
  // program cannot use is refused with its bytes exactly as they were (the
  // journal mode below rewrites the file's header).
  const int64_t version = storedVersion();
  if (version > UsageStore::schemaVersion) {
    // Written by a newer program: its tables may mean something else now.
    throw newerVersion(version);
  }
  if (version >= 1) requireLedgerTables();

  if (version < sql::seenColumnsVersion) {
    // A new ledger gets pages of 16 KiB: a key's index entry and its row
    // are reached through fewer pages than with SQLite's 4 KiB, and a
    // commit of a first index's new keys, which dirty pages all over the
    // index, writes its log in a quarter of the frames (two writes each).
    // (Only an empty file takes it, and only outside a transaction; a file
    // with pages keeps its size.) An empty file also takes incremental
    // auto-vacuum here, before its first table, without a rewrite.
    if (version < 1) {
      connection_->exec("PRAGMA page_size = 16384");
      connection_->exec(sql::incrementalVacuumOn);
    }
    // Version 0 (a new file) gets the whole schema, keeping any tables it
    // already holds; version 1 keeps every table and row, and its `seen`
    // table gains the columns of version 2, NULL for the keys it holds.
    // The version is read again inside the transaction: another connection
    // may have migrated the file since it was read above.
    Transaction transaction(*this);
    const int64_t current = storedVersion();
    if (current < sql::seenColumnsVersion) {
      if (current < 1) {
        connection_->exec(sql::seenTable);
        if (seenKeyIndex() == LedgerSchema::SeenKeyIndex::none) connection_->exec(LedgerSchema::seenKeyIndexBuild);
        connection_->exec(sql::schema);
        connection_->exec(LedgerSchema::seenDayIndexBuild);
      }
      std::vector<std::string> present;
      SQLiteStatement columns(*connection_, "SELECT name FROM pragma_table_info('seen')");
      columns.forEachRow({}, [&](SQLiteStatement& row) { present.push_back(row.columnText(0)); });
      for (const auto& [name, type] : sql::seenAddedColumns) {
        if (std::find(present.begin(), present.end(), name) != present.end()) continue;
        connection_->exec((std::string("ALTER TABLE seen ADD COLUMN ") + name + " " + type).c_str());
      }
      connection_->exec(("PRAGMA user_version = " + std::to_string(sql::seenColumnsVersion)).c_str());
    }
    transaction.commit();
  }
  // Version 3 keeps every table and row; the file gives back free pages.
  if (version < UsageStore::schemaVersion) startGivingBackFreePages();

  connection_->exec("PRAGMA journal_mode=WAL");
  // In WAL mode commits stay atomic and ordered without a sync per commit;
  // a power cut loses at most the newest ones, whose lines are read again.
  connection_->exec("PRAGMA synchronous=NORMAL");
  // A batch of new random keys (a chunk's, or a group of chunks written at
  // once) dirties pages all over the seen index, and once the ledger is
  // large no cache of a sensible size holds them all: what does not fit
  // goes to the journal before the commit, which would write it there
  // anyway. 6 MiB holds most of a first index's transaction, so that little
  // is written while a checkpoint syncs (below); more measured no faster,
  // and costs memory.
  connection_->exec("PRAGMA cache_size=-6144");
  // A checkpoint, which the Checkpointer sets off outside the lock (in
  // place of SQLite's own at commit), copies the journal's batches into the
  // ledger and syncs both. Its syncs hold up the file system's other writes
  // meanwhile (any caller's commit among them) for as long as they take, so
  // checkpoints come often and stay small; once applied, the log starts
  // over (its file is reused, not shrunk: cutting it at a restart would
  // hold up the write that restarts it).
  sqlite3_wal_hook(connection_->handle(), &LedgerFile::noteCommit, this);
}

void LedgerFile::startGivingBackFreePages() {
  const auto autoVacuum = [&] {
    int64_t mode = 0;
    SQLiteStatement read(*connection_, "PRAGMA auto_vacuum");
    read.forEachRow({}, [&](SQLiteStatement& row) { mode = row.columnInt64(0); });
    return mode;
  };
  bool rewritten = false;
  if (autoVacuum() != sql::incrementalVacuum) {
    // A file that already has tables takes the mode only through a
    // rewrite. VACUUM is one transaction: when it fails, the file is as it
    // was, and stays a version 2 ledger, which this store uses just the
    // same; the next opening tries again.
    if (connection_->execIgnoringFailure(sql::incrementalVacuumOn) != SQLITE_OK ||
        connection_->execIgnoringFailure("VACUUM") != SQLITE_OK || autoVacuum() != sql::incrementalVacuum) {
      return;
    }
    rewritten = true;
  }
  connection_->exec(("PRAGMA user_version = " + std::to_string(UsageStore::schemaVersion)).c_str());
  // The rewrite went through the write-ahead log, a whole ledger's worth (a
  // ledger in rollback-journal mode has none): it is applied and cut now.
  if (rewritten) (void)connection_->execIgnoringFailure("PRAGMA wal_checkpoint(TRUNCATE)");
}

void LedgerFile::requireLedgerTables() {
  std::vector<std::string> present;
  SQLiteStatement tables(*connection_, "SELECT name FROM sqlite_master WHERE type = 'table'");
  tables.forEachRow({}, [&](SQLiteStatement& row) { present.push_back(row.columnText(0)); });
  for (const char* table : {"seen", "daily", "sessions", "cursors", "limits"}) {
    if (std::find(present.begin(), present.end(), table) == present.end()) {
      // A ledger without its tables would fail every write, quietly, at
      // every start.
      throw UsageStoreError(SQLITE_CORRUPT, std::string("the ledger has no table ") + table);
    }
  }
}

SQLiteStatement& LedgerFile::statement(std::string_view sql) {
  std::string key(sql);
  auto it = statements_.find(key);
  if (it == statements_.end()) {
    auto prepared = std::make_unique<SQLiteStatement>(*connection_, sql);
    it = statements_.emplace(std::move(key), std::move(prepared)).first;
  }
  return *it->second;
}

void LedgerFile::refuseWhileReadOnly() const {
  if (writesRefused_) {
    throw UsageStoreError(SQLITE_READONLY, sqlite3_errstr(SQLITE_READONLY));
  }
}

std::string LedgerFile::errorMessage() const { return connection_ ? connection_->errorMessage() : "closed"; }

LedgerSchema::SeenKeyIndex LedgerFile::seenKeyIndex() {
  int64_t kind = 0;
  statement(LedgerSchema::seenKeyIndexKind).forEachRow({}, [&](SQLiteStatement& row) { kind = row.columnInt64(0); });
  return static_cast<LedgerSchema::SeenKeyIndex>(kind);
}

LedgerFile::Transaction::Transaction(LedgerFile& file) : file_(file) {
  file_.refuseWhileReadOnly();
  file_.connection_->exec("BEGIN IMMEDIATE");
}

LedgerFile::Transaction::~Transaction() {
  if (open_) file_.connection_->execIgnoringFailure("ROLLBACK");
}

void LedgerFile::Transaction::commit() {
  open_ = false;
  if (const int rc = file_.connection_->execIgnoringFailure("COMMIT"); rc != 0) {
    UsageStoreError error(rc, file_.errorMessage());
    file_.connection_->execIgnoringFailure("ROLLBACK");
    throw error;
  }
}

void LedgerFile::close() {
  statements_.clear();
  connection_.reset();
}

int LedgerFile::noteCommit(void* file, sqlite3*, const char*, int pages) {
  const auto* self = static_cast<LedgerFile*>(file);
  if (self->onCommit_) self->onCommit_(pages);
  return SQLITE_OK;
}

}  // namespace tokvane
