#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "TokvaneCLI/Report/DayBound.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"
#include "TokvaneEngine/Settings/PreferenceValues.hpp"

namespace tokvane::cli {

// What `tokvane report` is asked for.
struct ReportRequest {
  // Rows per local day, per week (from Monday), per month, per model over
  // the whole range, the sessions begun per day, or the machines of the
  // shared folder with their standing.
  enum class Kind { daily, weekly, monthly, models, sessions, machines };
  enum class Format { table, json, csv };

  static constexpr std::array<Kind, 6> allKinds = {Kind::daily,  Kind::weekly,   Kind::monthly,
                                                   Kind::models, Kind::sessions, Kind::machines};
  static constexpr std::array<Format, 3> allFormats = {Format::table, Format::json, Format::csv};

  Kind kind = Kind::daily;
  // None: the default range of the kind (see defaultSince).
  std::optional<DayBound> since;
  // None: today.
  std::optional<DayBound> until;
  // The providers whose rows are shown, in the order asked; empty: all.
  std::vector<ProviderID> providers;
  Format format = Format::table;
  // Whose rows: this machine's, or every machine's of the shared folder.
  // None: the user's choice in the settings while sharing is on, else this
  // machine's.
  std::optional<MachineScope> machines;

  // Without --since: the popover's 30 days, and for weeks and months the
  // 90 days the ledger keeps.
  static DayBound defaultSince(Kind kind);

  friend bool operator==(const ReportRequest&, const ReportRequest&) = default;
};

// "daily", "weekly", "monthly", "models", "sessions", "machines"; "table",
// "json", "csv".
std::string_view name(ReportRequest::Kind kind);
std::string_view name(ReportRequest::Format format);

}  // namespace tokvane::cli
