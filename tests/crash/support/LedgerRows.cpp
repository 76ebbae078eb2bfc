/*
 * Reads a ledger's daily, sessions, seen and cursors tables as sorted, typed text rows, together
 * with SQLite's integrity check, and compares two such readings. Because each table is ordered by
 * its key columns, two ledgers filled in a different order compare equal when they hold the same
 * rows. expectSameLedger reports each differing table as a test failure; sameLedger gives the same
 * answer silently. Neither compares the integrity text.
 */
#include "tests/crash/support/LedgerRows.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "tests/support/LedgerQuery.hpp"

namespace tokvane::testing {

namespace {

std::vector<std::string> rows(sqlite3* db, const char* sql) {
  // Each row's columns are typed values joined with " | ".
  return LedgerQuery(db).lines(sql, " | ", LedgerQuery::Values::typed);
}

}  // namespace

LedgerRows readLedgerRows(const std::filesystem::path& path) {
  LedgerRows ledger;
  sqlite3* db = nullptr;
  // The handle can be set even when opening fails, so it is used for the message and then closed.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "opening " << path << " failed: " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return ledger;
  }
  // A query that fails (a file another program is still making) throws; the
  // connection is closed on that way out too.
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
  // One read transaction: the tables as of one moment.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  ledger.daily = rows(db, "SELECT * FROM daily ORDER BY provider, model, day");
  ledger.sessions = rows(db, "SELECT * FROM sessions ORDER BY provider, session_id");
  ledger.seen = rows(db, "SELECT * FROM seen ORDER BY key");
  ledger.cursors = rows(db, "SELECT path, json FROM cursors ORDER BY path");
  for (const auto& line : rows(db, "PRAGMA integrity_check")) ledger.integrity += line + "\n";
  // The results of BEGIN and COMMIT are not checked; a failing query throws out of rows before
  // this line.
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return ledger;
}

void expectSameTable(const char* table, const std::vector<std::string>& expected,
                     const std::vector<std::string>& actual) {
  if (expected == actual) return;
  // With both ranges given, mismatch stops at the shorter end: three expected rows against the
  // first two of them finds row 2, and "(none)" is printed for the missing one.
  const auto [a, b] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  ADD_FAILURE() << table << ": " << expected.size() << " rows expected, " << actual.size()
                << " found; first difference at row " << (a - expected.begin())
                << ":\n  expected: " << (a != expected.end() ? *a : "(none)")
                << "\n  found:    " << (b != actual.end() ? *b : "(none)");
}

void expectSameLedger(const LedgerRows& expected, const LedgerRows& actual) {
  expectSameTable("daily", expected.daily, actual.daily);
  expectSameTable("sessions", expected.sessions, actual.sessions);
  expectSameTable("seen", expected.seen, actual.seen);
  expectSameTable("cursors", expected.cursors, actual.cursors);
}

bool sameLedger(const LedgerRows& expected, const LedgerRows& actual) {
  return expected.daily == actual.daily && expected.sessions == actual.sessions && expected.seen == actual.seen &&
         expected.cursors == actual.cursors;
}

}  // namespace tokvane::testing
