#pragma once

#include <string>

namespace tokvane::LedgerFile {

// Makes the ledger at `path` private to the user before SQLite opens it for
// writing: a new ledger is created empty with mode 0600, whatever the umask
// (SQLite gives the -wal and -shm files it makes beside it the ledger's
// mode); an existing ledger, and the -wal and -shm present beside it, lose
// the group's and others' bits and keep the owner's (a write-protected
// ledger stays so). ":memory:" and paths that cannot be reached are left
// alone: SQLite reports those itself.
void makePrivate(const std::string& path);

}  // namespace tokvane::LedgerFile
