#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tokvane::testing {

// A ledger as rows of text: every column of every row with its storage
// type, reals to the last bit, and what SQLite's integrity check says.
struct LedgerRows {
  std::vector<std::string> daily;
  std::vector<std::string> sessions;
  std::vector<std::string> seen;
  std::vector<std::string> cursors;
  std::string integrity;
};

// Reads the ledger at `path` through a read-only connection of its own (a
// program may be writing it meanwhile).
LedgerRows readLedgerRows(const std::filesystem::path& path);

// Fails, with the tables' sizes and the first rows where they part, when a
// table differs from the expected one.
void expectSameTable(const char* table, const std::vector<std::string>& expected,
                     const std::vector<std::string>& actual);

// The usage tables and the cursors alike. The limits table is left out: the
// Codex limits read from the logs are stored when a run ends, so which a
// run keeps depends on where it ended.
void expectSameLedger(const LedgerRows& expected, const LedgerRows& actual);
bool sameLedger(const LedgerRows& expected, const LedgerRows& actual);

}  // namespace tokvane::testing
