#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>

#include "TokvaneCLI/Report/ReportRequest.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"

namespace tokvane::cli {

// `tokvane report`: reads the ledger for reading alone (never writing it,
// never moving a damaged one aside, never waiting for a lock the tray
// program holds), makes the UsageReport and writes it in the format asked.
// With no ledger yet, it first reads the tools' logs into a new one. With
// every machine's rows, or for the machines report, it also reads the
// folder the settings share with the user's other machines (reading only,
// as it reads the settings).
struct ReportCommand {
  struct Surroundings {
    std::filesystem::path dataHome;      // the ledger is <dataHome>/Tokvane/usage.sqlite
    std::filesystem::path home;          // where the tools keep their logs
    std::filesystem::path settingsFile;  // the programs' settings (sharing, its folder, the user's choice)
    const Calendar& calendar;
    Date now;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool colour = false;              // the table in colour
    std::size_t width = 0;            // the columns the table fits (0: no limit)
    bool progressOnTerminal = false;  // a first index draws a progress bar on `err`
  };

  // Returns the exit status: 0, 1 for a failure (a one-line message on
  // `err`; every machine's rows asked while sharing is off is one),
  // UsageError::exitStatus for a range that ends before it begins or that
  // reaches outside the days a date can name.
  static int run(const ReportRequest& request, const Surroundings& surroundings);
};

}  // namespace tokvane::cli
