/*
 * Creates a new ledger and fills it once from the tools' logs through the engine's IndexerService,
 * then prunes it by LedgerRetention. run opens the UsageStore, builds the indexer over it and
 * blocks until indexAll is done. Progress reports, guarded by a mutex, redraw one line on `err` in
 * place: progressLine builds it, and barCells sizes its bar to the terminal. Failing to create the
 * ledger comes back as the Result's message; a failed prune is passed over.
 */
#include "TokvaneCLI/Report/FirstIndex.hpp"

#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "TokvaneCLI/Report/TerminalText.hpp"
#include "TokvaneCore/Providers/CursorProvider.hpp"
#include "TokvaneCore/Providers/ProviderLocations.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneEngine/Indexing/IndexerService.hpp"
#include "TokvaneEngine/Model/LedgerOpening.hpp"
#include "TokvaneEngine/Model/LedgerRetention.hpp"
#include "platform/linux/LinuxEnv.hpp"

namespace tokvane::cli {

namespace {

std::string megabytes(int64_t bytes) {
  char text[32];
  // Decimal megabytes to one place: 1234567 bytes gives "1.2".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

// The cells of the bar, so that the line fits the terminal's width (at
// most 30, at least 5).
int barCells(std::FILE* err, const std::string& lineWithOneCell) {
  winsize size{};
  // When `err` is not a terminal, or its width is unknown, the bar gets its widest, 30 cells.
  if (::ioctl(fileno(err), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 30;
  // The caller measures the line with one cell of bar, so the rest of the line is that width less
  // one. One column is kept free at the right edge. With 80 columns and a 60-column line: 80 - 1 -
  // 59 = 20 cells.
  const int room = static_cast<int>(size.ws_col) - 1 - (static_cast<int>(TerminalText::width(lineWithOneCell)) - 1);
  return std::clamp(room, 5, 30);
}

}  // namespace

std::string FirstIndex::progressLine(const IndexingProgress& progress, int width) {
  // With nothing to read the bar shows full; the clamp keeps a read count past the total from
  // overfilling it.
  const double fraction =
      progress.bytesTotal > 0
          ? std::clamp(static_cast<double>(progress.bytesRead) / static_cast<double>(progress.bytesTotal), 0.0, 1.0)
          : 1.0;
  // At least one cell, so `width - filled` is never negative.
  width = std::max(width, 1);
  // Rounded down, so the bar is full and shows 100% only at the very end: 999 of 1000 bytes over
  // 30 cells gives 29 cells and 99%.
  const int filled = static_cast<int>(std::floor(fraction * width));
  const int percent = static_cast<int>(std::floor(fraction * 100));
  char share[8];
  std::snprintf(share, sizeof share, "%3d%%", percent);
  return "Reading " + std::string(toolName(progress.provider)) + "'s logs  [" + std::string(filled, '#') +
         std::string(width - filled, '.') + "] " + share + "  " + megabytes(progress.bytesRead) + " of " +
         megabytes(progress.bytesTotal) + " MB";
}

FirstIndex::Result FirstIndex::run(const std::filesystem::path& ledger, const std::filesystem::path& home,
                                   const Calendar& calendar, std::FILE* err, bool bar) {
  Result result;
  LinuxEnv env;
  std::unique_ptr<UsageStore> store;
  try {
    std::filesystem::create_directories(ledger.parent_path());
    UsageStore::Options options;
    options.today = pageCheckDay(env.now());
    store = std::make_unique<UsageStore>(ledger, std::move(options));
  } catch (const std::exception& error) {
    result.message = "cannot create the ledger " + ledger.string() + ": " + error.what();
    return result;
  }
  // Without a bar, one line says what is done; with a bar, the bar's own text says it.
  if (!bar) std::fprintf(err, "tokvane: no ledger yet: reading the tools' logs into %s\n", ledger.c_str());

  const ProviderLocations locations(home);
  // The shared pointer does not own the caller's calendar (its deleter does nothing), so that
  // calendar must outlive the indexer.
  const std::shared_ptr<const Calendar> sharedCalendar(&calendar, [](const Calendar*) {});
  IndexerService indexer(*store, locations, std::make_shared<CursorProvider>(), sharedCalendar, env);

  std::mutex drawing;
  auto lastDrawn = std::chrono::steady_clock::time_point();
  bool drawn = false;
  const auto progress = [&](const std::optional<IndexingProgress>& state) {
    if (!bar || !state) return;
    const std::lock_guard lock(drawing);
    const auto now = std::chrono::steady_clock::now();
    // Redraws at most every 100 ms, except the first report and any that reports the whole read,
    // so the last bar drawn is full.
    if (drawn && now - lastDrawn < std::chrono::milliseconds(100) && state->bytesRead < state->bytesTotal) return;
    lastDrawn = now;
    drawn = true;
    // "\r" goes back to the line's start, and "\x1b[K" clears what a longer earlier line left to
    // the right.
    std::fprintf(err, "\r%s\x1b[K", progressLine(*state, barCells(err, progressLine(*state, 1))).c_str());
    std::fflush(err);
  };
  // Waits for the whole reading; each progress report passes through the lambda above.
  const IndexOutcome outcome = indexer.indexAll(progress).get();
  // The ledger keeps what the tray program's engine keeps of it, by the
  // same rule; should the prune fail, the engine's next one does it.
  try {
    LedgerRetention::prune(*store, env.now(), calendar);
  } catch (const std::exception&) {
  }
  // Clears the bar's line, only when one was drawn, so the summary line takes its place.
  if (drawn) std::fputs("\r\x1b[K", err);
  result.ok = true;
  result.newEvents = outcome.newEvents;
  std::fprintf(err, "tokvane: read %d usage events from the tools' logs into %s\n", outcome.newEvents, ledger.c_str());
  std::fflush(err);
  return result;
}

}  // namespace tokvane::cli
