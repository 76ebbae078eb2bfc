#include "TokvaneEngine/Model/LedgerOpening.hpp"

#include <stdio.h>
#include <time.h>

#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Store/LedgerFile.hpp"
#include "TokvaneCore/Store/LedgerOpeningLock.hpp"
#include "TokvaneCore/Store/UsageStoreError.hpp"

namespace tokvane {

namespace fs = std::filesystem;

namespace {

std::string utcStamp(Date now) {
  double seconds = std::floor(now.unixSeconds());
  if (!std::isfinite(seconds)) seconds = 0;
  const auto time = static_cast<time_t>(seconds);
  struct tm parts {};
  gmtime_r(&time, &parts);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace

std::string pageCheckDay(Date now) { return utcStamp(now).substr(0, 8); }

fs::path ledgerFile(const fs::path& dataHome) { return dataHome / "Tokvane" / "usage.sqlite"; }

fs::path moveDamagedLedgerAside(const fs::path& ledger, Date now) {
  const std::string base = ledger.string() + ".damaged-" + utcStamp(now);
  for (int attempt = 1;; ++attempt) {
    fs::path aside = attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
    // The companions of an earlier copy make the name taken as well.
    std::error_code ignored;
    if (fs::exists(aside.string() + "-wal", ignored) || fs::exists(aside.string() + "-shm", ignored)) continue;
    if (!AtomicFile::moveWithoutReplacing(ledger, aside)) continue;
    for (const char* suffix : {"-wal", "-shm"}) {
      const fs::path companion = ledger.string() + suffix;
      if (!fs::exists(fs::symlink_status(companion, ignored))) continue;
      // Checked free above; a companion that cannot move stays, and SQLite
      // starts the new ledger over it (a log whose salt does not match the
      // new file is ignored and then reset).
      try {
        (void)AtomicFile::moveWithoutReplacing(companion, aside.string() + suffix);
      } catch (const std::system_error&) {
      }
    }
    return aside;
  }
}

OpenedLedger openLedger(Env& env, const fs::path& dataHome, const UsageStore::WritingRefused& writingRefused) {
  const auto temporary = [&](const std::string& why) {
    env.log("Tokvane: opening the usage store failed (" + why + "); using a temporary one");
    return OpenedLedger{std::make_shared<UsageStore>(":memory:"), true};
  };
  fs::path ledger;
  try {
    // A relative folder would put the ledger wherever the program was started.
    if (!dataHome.is_absolute()) {
      throw std::runtime_error("the data folder \"" + dataHome.string() + "\" is not absolute");
    }
    ledger = ledgerFile(dataHome);
    fs::create_directories(ledger.parent_path());
  } catch (const std::exception& error) {
    return temporary(error.what());
  }

  // Every step below, from the first look at the file to the new ledger
  // that replaces a damaged one, runs while no other program opens it: one
  // starting at the same moment waits, and finds the file this opening left.
  const LedgerOpeningLock opening(ledger.string(), LedgerOpeningLock::Mode::exclusive);
  // The pages are read for damage at the day's first opening.
  const std::string today = pageCheckDay(env.now());
  const auto open = [&](UsageStore::Access access) {
    return std::make_shared<UsageStore>(
        ledger, UsageStore::Options{
                    .access = access, .writingRefused = writingRefused, .today = today, .openingLock = &opening});
  };
  std::optional<UsageStoreError> refusal;
  try {
    return OpenedLedger{open(UsageStore::Access::readWrite)};
  } catch (const UsageStoreError& error) {
    refusal = error;
  } catch (const std::exception& error) {
    return temporary(error.what());
  }
  if (refusal->code == UsageStore::newerVersionCode) return temporary(refusal->what());

  if (!UsageStore::isDamage(*refusal)) {
    // It may read all the same: a write-protected file or folder.
    try {
      auto store = open(UsageStore::Access::readOnly);
      env.log("Tokvane: the usage store " + ledger.string() + " cannot be written (" + refusal->what() +
              "); showing its history without saving new usage, and trying again at each index run");
      return OpenedLedger{std::move(store)};
    } catch (const UsageStoreError& error) {
      if (error.code == UsageStore::newerVersionCode || !UsageStore::isDamage(error)) return temporary(refusal->what());
      refusal = error;
    } catch (const std::exception&) {
      return temporary(refusal->what());
    }
  }

  // It cannot be read as a ledger: kept aside as it is, and a new one
  // begins, unless another program may still write to it: what it counts
  // would go on into the file moved aside, out of view for good. The file
  // stays for that program, and for this one's next start.
  if (!opening.held()) {
    return temporary(std::string(refusal->what()) +
                     "; left where it is: its folder could not be locked against other programs opening it");
  }
  if (const std::optional<bool> held = LedgerFile::heldOpen(ledger.string()); held != false) {
    return temporary(
        std::string(refusal->what()) + "; left where it is: " +
        (held == true ? "another program has it open" : "whether another program has it open cannot be told"));
  }
  fs::path aside;
  try {
    aside = moveDamagedLedgerAside(ledger, env.now());
  } catch (const std::exception& error) {
    return temporary(std::string(refusal->what()) + "; moving it aside failed: " + error.what());
  }
  try {
    auto store = open(UsageStore::Access::readWrite);
    env.log("Tokvane: the usage store was damaged (" + std::string(refusal->what()) + "); it was moved to " +
            aside.string() + " and a new one is started");
    return OpenedLedger{std::move(store)};
  } catch (const std::exception& error) {
    return temporary(std::string(refusal->what()) + "; moved to " + aside.string() +
                     ", and starting a new one failed: " + error.what());
  }
}

}  // namespace tokvane
