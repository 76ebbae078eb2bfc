/*
 * Wraps one SQLite connection, either opened here or lent by the caller, and turns results into
 * strings. rows steps a prepared statement to its end and renders each value by its storage type;
 * lines, column and scalar reshape what rows returns. exec runs statement text and collects
 * nothing. Each failure becomes a std::runtime_error carrying SQLite's message and the SQL.
 */
#include "tests/support/LedgerQuery.hpp"

#include <cstdio>
#include <stdexcept>

#include <sqlite3.h>

namespace tokvane::testing {

namespace {

// Switches on the value's storage type in this row, not on the column's declared type. For
// example, the real 0.1 prints as 0.10000000000000001, with " (real)" appended when typed.
std::string valueText(sqlite3_stmt* statement, int column, LedgerQuery::Values values) {
  const bool typed = values == LedgerQuery::Values::typed;
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL: return "NULL";
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: {
      char text[48];
      std::snprintf(text, sizeof text, typed ? "%.17g (real)" : "%.17g", sqlite3_column_double(statement, column));
      return text;
    }
    // Text and blobs land here. The length comes from sqlite3_column_bytes, read after the text
    // call, so embedded zero bytes are kept; a null pointer gives an empty string.
    default: {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      std::string text(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(statement, column)));
      return typed ? "'" + text + "'" : text;
    }
  }
}

}  // namespace

// owned_ is set only here, so the destructor closes only connections this object opened.
LedgerQuery::LedgerQuery(const std::filesystem::path& ledger, Access access) : owned_(true) {
  const int flags = access == Access::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // A failed open can still hand back a handle. Its message is read before the handle is closed,
  // and a null handle means nothing could be allocated.
  if (sqlite3_open_v2(ledger.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open " + ledger.string() + ": " + message);
  }
}

LedgerQuery::LedgerQuery(sqlite3* db) : db_(db) {}

LedgerQuery::~LedgerQuery() {
  if (owned_) sqlite3_close(db_);
}

// Only the first statement of `sql` is compiled, because the unparsed tail is discarded.
LedgerQuery::Rows LedgerQuery::rows(const std::string& sql, Values values) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error("prepare failed: " + std::string(sqlite3_errmsg(db_)) + " in " + sql);
  }
  Rows rows;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const int columns = sqlite3_column_count(statement);
    std::vector<std::string> row;
    row.reserve(static_cast<size_t>(columns));
    for (int column = 0; column < columns; ++column) {
      row.push_back(valueText(statement, column, values));
    }
    rows.push_back(std::move(row));
  }
  // Finalizes before rc is checked, so the statement is released even when the step error throws.
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) throw std::runtime_error("step failed: " + std::string(sqlite3_errmsg(db_)) + " in " + sql);
  return rows;
}

std::vector<std::string> LedgerQuery::lines(const std::string& sql, const std::string& separator, Values values) {
  std::vector<std::string> lines;
  for (const auto& row : rows(sql, values)) {
    std::string line;
    // For example, the row {"1","a"} with "|" gives "1|a", and a row without values gives an empty
    // line.
    for (size_t i = 0; i < row.size(); ++i) line += (i ? separator : "") + row[i];
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> LedgerQuery::column(const std::string& sql) {
  std::vector<std::string> values;
  // A row without columns gives an empty string, so the result keeps one entry per row.
  for (auto& row : rows(sql)) values.push_back(row.empty() ? "" : std::move(row[0]));
  return values;
}

std::string LedgerQuery::scalar(const std::string& sql) {
  const Rows found = rows(sql);
  return found.empty() || found[0].empty() ? "<none>" : found[0][0];
}

void LedgerQuery::exec(const std::string& sql) {
  char* error = nullptr;
  // Runs the statements in turn and stops at the first one that fails. SQLite allocates its
  // message, which must be freed with sqlite3_free; the SQL quoted in the error is cut to 200
  // characters.
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw std::runtime_error("exec failed: " + message + " in " + sql.substr(0, 200));
  }
}

}  // namespace tokvane::testing
