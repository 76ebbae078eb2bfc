#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Usage/ProviderID.hpp"
#include "TokvaneCore/Usage/TokenCounts.hpp"

namespace tokvane {

// What a summary is made of: the ledger's `daily` rows of some days (one per
// provider, model and local day) and its sessions begun per provider and
// day, as read. Rows of several ledgers may stand in one list: the summary
// adds up rows that share a key, as it adds up anything else.
struct LedgerRows {
  struct Daily {
    ProviderID provider = ProviderID::claude;
    std::string model;
    std::string day;  // day key
    TokenCounts tokens;
    std::optional<double> reported;  // the costs the logs reported, summed

    friend bool operator==(const Daily&, const Daily&) = default;
  };
  struct Sessions {
    ProviderID provider = ProviderID::claude;
    std::string day;  // day key
    int64_t count = 0;

    friend bool operator==(const Sessions&, const Sessions&) = default;
  };

  std::vector<Daily> daily;
  std::vector<Sessions> sessions;

  friend bool operator==(const LedgerRows&, const LedgerRows&) = default;
};

}  // namespace tokvane
