#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneEngine/Indexing/IndexingProgress.hpp"

namespace tokvane::cli {

// The first reading of the tools' logs into a new ledger, by the engine's
// indexer, for a report asked before the tray program ever ran.
struct FirstIndex {
  struct Result {
    bool ok = false;
    std::string message;  // why it failed
    int newEvents = 0;
  };

  // Creates the ledger at `ledger` (its folders too), reads every log
  // under `home` into it and prunes it as the engine does (LedgerRetention). With `bar`, a progress bar on `err` (a
  // terminal), redrawn in place; otherwise one line says what is being done.
  static Result run(const std::filesystem::path& ledger, const std::filesystem::path& home, const Calendar& calendar,
                    std::FILE* err, bool bar);

  // The bar's text, `width` cells of bar: "Reading Claude Code's logs
  // [#####.....]  50%  1.2 of 2.4 MB".
  static std::string progressLine(const IndexingProgress& progress, int width);
};

}  // namespace tokvane::cli
