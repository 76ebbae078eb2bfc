#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Summary/UsageSummary.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"
#include "TokvaneCore/Usage/TokenCounts.hpp"

namespace tokvane {

// Daily rows and session counts as the ledger keeps them, before pricing:
// what a summary is made from. The ledger reads its own; another machine's
// file carries its own; rows of several machines put together make one
// summary as if one ledger held them all (a provider, model and day listed
// by two machines adds up).
struct UsageRows {
  // One `daily` row: a provider's model on one local day.
  struct Daily {
    ProviderID provider = ProviderID::claude;
    std::string model;
    std::string day;  // day key "YYYY-MM-DD"
    TokenCounts tokens;
    std::optional<double> reportedUSD;  // the sum of the costs the logs reported, if any did

    friend bool operator==(const Daily&, const Daily&) = default;
  };
  // The sessions of a provider that started on a day.
  struct Sessions {
    ProviderID provider = ProviderID::claude;
    std::string day;
    int64_t count = 0;

    friend bool operator==(const Sessions&, const Sessions&) = default;
  };
  // The day keys a window of `days` local days ending today spans.
  struct DayRange {
    std::string first;
    std::string last;
  };

  std::vector<Daily> daily;
  std::vector<Sessions> sessions;

  friend bool operator==(const UsageRows&, const UsageRows&) = default;

  // The rows of `other` after these.
  void append(const UsageRows& other);

  // The first and last day key of the last `days` local days of `calendar`
  // up to the day of `now` (at least one day).
  static DayRange window(int days, Date now, const Calendar& calendar);

  // Token use and cost of the last `days` local days, today included (at
  // least one), priced with `prices`: rows whose day lies outside the
  // window are left out, rows of one provider, model and day add up.
  UsageSummary summarize(int days, Date now, const Calendar& calendar, const PriceTable& prices) const;

  // Rows of several machines summed as one, without putting them together
  // first. A part not `counted` adds nothing to the summary.
  struct Part {
    const UsageRows* rows = nullptr;
    bool counted = true;
  };
  // One part's own figures over the window: its cost and its processed tokens.
  struct PartTotal {
    double costUSD = 0;
    int64_t tokens = 0;
    friend bool operator==(const PartTotal&, const PartTotal&) = default;
  };
  // The summary of the counted parts' rows, as summarize() of all of them
  // appended in order makes it; with `totals`, each part's own figures
  // there too, as summarize() of the part alone gives them.
  static UsageSummary summarize(const std::vector<Part>& parts, int days, Date now, const Calendar& calendar,
                                const PriceTable& prices, std::vector<PartTotal>* totals = nullptr);
};

}  // namespace tokvane
