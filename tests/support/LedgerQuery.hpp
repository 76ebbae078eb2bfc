#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct sqlite3;

namespace tokvane::testing {

// Raw SQL on a ledger, for tests that look at its rows as another process
// would: through a connection of its own to the file, or through one the
// caller holds (a store's own, for an in-memory ledger). Values come back
// as text. A statement that fails throws std::runtime_error naming it.
class LedgerQuery {
 public:
  enum class Access { readOnly, readWrite };
  // How values are written: plainly (NULL as "NULL", integers in decimal,
  // reals with all their digits, text as it is), or with their storage
  // type shown too (text in single quotes, reals followed by " (real)").
  enum class Values { plain, typed };
  using Rows = std::vector<std::vector<std::string>>;

  // Opens the file (readWrite creates it when missing); closed when the
  // object goes.
  explicit LedgerQuery(const std::filesystem::path& ledger, Access access = Access::readOnly);
  // Over a connection the caller keeps open.
  explicit LedgerQuery(sqlite3* db);
  ~LedgerQuery();
  LedgerQuery(const LedgerQuery&) = delete;
  LedgerQuery& operator=(const LedgerQuery&) = delete;

  sqlite3* db() const { return db_; }

  // Every row of the query, each value as text.
  Rows rows(const std::string& sql, Values values = Values::plain);
  // Every row's values joined by `separator`.
  std::vector<std::string> lines(const std::string& sql, const std::string& separator = "|",
                                 Values values = Values::plain);
  // The first value of every row.
  std::vector<std::string> column(const std::string& sql);
  // The first value of the first row; "<none>" when there is none.
  std::string scalar(const std::string& sql);
  // Runs one or more statements, ignoring any rows.
  void exec(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
  bool owned_ = false;
};

}  // namespace tokvane::testing
