/*
 * Wraps one prepared SQLite statement for repeated use. The constructor prepares it once as
 * persistent, and failures are reported through the connection. execute() and forEachRow() bind
 * their list through bind(), step, and leave it to a Use guard whose destructor calls reset(),
 * which clears the bindings. The column readers read the row that the last nextRow() reached.
 */
#include "TokvaneCore/Store/SQLiteStatement.hpp"

#include <sqlite3.h>

#include <limits>

#include "TokvaneCore/Store/UsageStoreError.hpp"

namespace tokvane {

SQLiteStatement::SQLiteStatement(SQLiteConnection& connection, std::string_view sql) : connection_(connection) {
  sqlite3* db = connection.handle();
  if (!db) throw UsageStoreError(SQLITE_MISUSE, "closed");
  // sqlite3_prepare_v3 takes the length as an int, so a longer text is refused before the cast
  // could wrap.
  if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    throw UsageStoreError(SQLITE_TOOBIG, "string or blob too big");
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  // Text that holds no statement (empty, or only comments) prepares with SQLITE_OK but a null
  // handle, so it is reported as misuse; finalizing a null handle does nothing.
  if (rc != SQLITE_OK || !stmt) {
    sqlite3_finalize(stmt);
    connection.fail(rc == SQLITE_OK ? SQLITE_MISUSE : rc);
  }
  stmt_ = stmt;
}

SQLiteStatement::~SQLiteStatement() { sqlite3_finalize(stmt_); }

void SQLiteStatement::bind(int index, const Bind& value) {
  // Bind results are not examined: an index beyond the statement's
  // parameters leaves nothing bound, which the statement itself then
  // reports when it matters. Texts are not copied (see Bind).
  switch (value.kind) {
    case Bind::Kind::text:
      // Same int length limit as in preparing.
      if (value.text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        throw UsageStoreError(SQLITE_TOOBIG, "string or blob too big");
      }
      // A null pointer would bind NULL; an empty text is still text.
      sqlite3_bind_text(stmt_, index, value.text.data() ? value.text.data() : "", static_cast<int>(value.text.size()),
                        SQLITE_STATIC);
      break;
    case Bind::Kind::integer: sqlite3_bind_int64(stmt_, index, value.integer); break;
    case Bind::Kind::real: sqlite3_bind_double(stmt_, index, value.real); break;
    case Bind::Kind::null: sqlite3_bind_null(stmt_, index); break;
  }
}

void SQLiteStatement::bind(std::initializer_list<Bind> binds) {
  // Parameters count from 1, so {a, b} binds a to ?1 and b to ?2.
  int index = 1;
  for (const Bind& value : binds) bind(index++, value);
}

int64_t SQLiteStatement::execute(std::initializer_list<Bind> binds) {
  Use use(*this);
  bind(binds);
  const int rc = sqlite3_step(stmt_);
  // Only one step is taken, so a returned row is success and any rows after it are never read.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) connection_.fail(rc);
  return connection_.changes();
}

bool SQLiteStatement::nextRow() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  connection_.fail(rc);
}

std::string SQLiteStatement::columnText(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // A NULL column gives the empty string; the byte count is taken after the text, so both describe
  // the same conversion.
  if (!text) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
}

int64_t SQLiteStatement::columnInt64(int index) const { return sqlite3_column_int64(stmt_, index); }

std::optional<double> SQLiteStatement::columnDouble(int index) const {
  // The type is checked first because sqlite3_column_double reads NULL as 0.0.
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(stmt_, index);
}

bool SQLiteStatement::columnIsNull(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

void SQLiteStatement::reset() noexcept {
  sqlite3_reset(stmt_);
  // Clearing the bindings drops the pointers to unowned texts once each use ends.
  sqlite3_clear_bindings(stmt_);
}

}  // namespace tokvane
