#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneEngine/LimitAlerts/LimitAlertRule.hpp"
#include "TokvaneEngine/Settings/UserDefaults.hpp"

namespace tokvane {

// The notifications already sent, kept in the user defaults across
// restarts: a dictionary under `key` whose keys are
// "<provider>/<level>/<window id>" and whose values are the period's reset
// time in seconds since 2001-01-01 UTC ("" when none).
namespace SentLimitAlerts {

inline constexpr const char* key = "limitAlertsSent";

std::map<std::string, std::string> encode(const std::vector<SentLimitAlert>& sent);
// Entries that do not read as a record (a hand edit, a newer version's) are
// left out; a value under the key that is not a dictionary reads as none.
std::vector<SentLimitAlert> decode(const std::map<std::string, std::string>& stored);

std::vector<SentLimitAlert> read(const UserDefaults& defaults);
void write(UserDefaults& defaults, const std::vector<SentLimitAlert>& sent);

}  // namespace SentLimitAlerts

}  // namespace tokvane
