/*
 * Builds, writes and reads the snapshot the widget shows. make folds a usage summary and
 * per-provider limits into one Snapshot, and toJSON and encoded write it. decode and fromJSON read
 * it back, bounding every cost, fraction, count and window duration so that a damaged or extreme
 * file still yields sane values. An optional allMachines block carries figures taken from every
 * machine; forAllMachines swaps them into a copy, and a bad block is dropped on its own.
 * placeholder supplies fixed sample figures.
 */
#include "TokvaneCore/Snapshot/Snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "TokvaneCore/Foundation/JSONNumbers.hpp"
#include "TokvaneCore/Foundation/Saturating.hpp"

namespace tokvane {

using namespace keyed;

namespace {

// Dates in the snapshot file are always whole-second UTC texts.
constexpr DateCoding dateCoding = DateCoding::iso8601;

// An unknown provider name throws with the key and the text, which fails the enclosing decode.
ProviderID decodeProvider(const JSON& value, std::string_view key) {
  const std::string text = decodeString(value, key);
  const auto provider = providerFromRawValue(text);
  if (!provider) {
    throw DecodingError("data corrupted at \"" + std::string(key) +
                        "\": Cannot initialize ProviderID from invalid String value " + text);
  }
  return *provider;
}

// Like required, but also rejects a non-array, so the loops below can iterate without further type
// checks.
const JSON& requiredArray(const JSON& object, std::string_view key) {
  const JSON& list = required(object, key);
  if (!list.is_array()) throw DecodingError("type mismatch for key \"" + std::string(key) + "\": expected an array");
  return list;
}

// Each day's cost goes through encodeDouble, the same as the single cost fields.
JSON encodeCosts(const std::vector<double>& costs) {
  JSON list = JSON::array();
  for (double cost : costs) list.push_back(encodeDouble(cost));
  return list;
}

// MARK: Bounds on reading

double boundedFraction(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0); }

// NaN is tested first because std::clamp passes NaN through unchanged. Otherwise the value is held
// to 0...maxCostUSD, so -5 reads as 0.
double boundedCost(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, Snapshot::maxCostUSD); }

// Balances may be negative, so they are held to plus or minus maxCostUSD rather than starting at
// 0.
double boundedBalance(double value) {
  return std::isnan(value) ? 0 : std::clamp(value, -Snapshot::maxCostUSD, Snapshot::maxCostUSD);
}

// An absent amount stays absent; only a present value is bounded.
std::optional<double> boundedCost(std::optional<double> value) {
  if (!value) return std::nullopt;
  return boundedCost(*value);
}

double decodeCost(const JSON& value, std::string_view key) { return boundedCost(decodeDouble(value, key)); }

// A count of tokens: a whole number, negative ones as 0 and those beyond
// the 64-bit range as its largest value. A fraction or a non-number is the
// wrong type.
int64_t decodeCount(const JSON& value, std::string_view key) {
  // Checked before is_number_integer, which is also true for unsigned JSON numbers, so values
  // above the signed range never reach get<int64_t>.
  if (value.is_number_unsigned()) return saturating::fromUnsigned(value.get<uint64_t>());
  // A negative integer reads as 0; for example, -12 gives 0.
  if (value.is_number_integer()) return std::max<int64_t>(value.get<int64_t>(), 0);
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // A whole float such as 4e3 reads as 4000, while 2.5, NaN or infinity falls through to the
    // throw.
    if (std::isfinite(number) && std::trunc(number) == number) {
      // The <= 0 test also turns -0.0 and negative whole floats into 0.
      return number <= 0 ? 0 : saturating::fromDouble(number);
    }
  }
  throw DecodingError("type mismatch for key \"" + std::string(key) + "\": expected a whole number of tokens");
}

// A duration that is NaN, infinite, zero or negative is dropped rather than kept, while the used
// fraction is clamped to 0...1, so 7 reads as 1.
LimitWindow boundedWindow(LimitWindow window) {
  window.usedFraction = boundedFraction(window.usedFraction);
  if (window.duration && !(std::isfinite(*window.duration) && *window.duration > 0)) window.duration.reset();
  return window;
}

// The balance keeps its sign and is bounded only when present; spent and limit are held between 0
// and the maximum cost.
Credits boundedCredits(Credits credits) {
  if (credits.balanceUSD) credits.balanceUSD = boundedBalance(*credits.balanceUSD);
  credits.spentUSD = boundedCost(credits.spentUSD);
  credits.limitUSD = boundedCost(credits.limitUSD);
  return credits;
}

// A provider's token and cost sums over the summary's day points.
struct Usage {
  int64_t tokens = 0;
  double costUSD = 0;
};

}  // namespace

// MARK: - JSON

JSON Snapshot::Provider::toJSON() const {
  // plan and credits are omitted when absent, matching fromJSON, which reads them as optional;
  // every other key is always written.
  JSON json = JSON::object();
  json["id"] = std::string(rawValue(id));
  if (plan) json["plan"] = *plan;
  JSON list = JSON::array();
  for (const auto& window : windows) list.push_back(window.toJSON(dateCoding));
  json["windows"] = std::move(list);
  if (credits) json["credits"] = credits->toJSON();
  json["status"] = tokvane::toJSON(status);
  json["tokens30d"] = tokens30d;
  json["cost30dUSD"] = encodeDouble(cost30dUSD);
  json["approximate"] = approximate;
  return json;
}

// Every key is required except plan and credits, and a missing key or wrong type throws. Windows,
// credits, counts and costs pass through the reading bounds.
Snapshot::Provider Snapshot::Provider::fromJSON(const JSON& json) {
  Provider provider;
  provider.id = decodeProvider(required(json, "id"), "id");
  provider.plan = optionalString(json, "plan");
  for (const JSON& window : requiredArray(json, "windows")) {
    provider.windows.push_back(boundedWindow(LimitWindow::fromJSON(window, dateCoding)));
  }
  if (const JSON* credits = optional(json, "credits")) {
    provider.credits = boundedCredits(Credits::fromJSON(*credits));
  }
  provider.status = providerStatusFromJSON(required(json, "status"));
  provider.tokens30d = decodeCount(required(json, "tokens30d"), "tokens30d");
  provider.cost30dUSD = decodeCost(required(json, "cost30dUSD"), "cost30dUSD");
  provider.approximate = decodeBool(required(json, "approximate"), "approximate");
  return provider;
}

JSON Snapshot::toJSON() const {
  JSON json = JSON::object();
  json["generatedAt"] = encodeDate(generatedAt, dateCoding);
  JSON list = JSON::array();
  for (const auto& provider : providers) list.push_back(provider.toJSON());
  json["providers"] = std::move(list);
  json["costTodayUSD"] = encodeDouble(costTodayUSD);
  json["cost30dUSD"] = encodeDouble(cost30dUSD);
  json["dailyCost30"] = encodeCosts(dailyCost30);
  if (allMachines) json["allMachines"] = allMachines->toJSON();
  return json;
}

// Copies the totals out of a snapshot built from every machine's usage. Per provider it keeps only
// tokens, cost and the approximate flag, together with the machine count the caller gives.
Snapshot::AllMachines Snapshot::AllMachines::make(const Snapshot& everyMachine, int64_t machines) {
  AllMachines all;
  all.machines = machines;
  for (const Provider& provider : everyMachine.providers) {
    all.providers.push_back(Usage{provider.id, provider.tokens30d, provider.cost30dUSD, provider.approximate});
  }
  all.costTodayUSD = everyMachine.costTodayUSD;
  all.cost30dUSD = everyMachine.cost30dUSD;
  all.dailyCost30 = everyMachine.dailyCost30;
  return all;
}

JSON Snapshot::AllMachines::toJSON() const {
  JSON json = JSON::object();
  json["machines"] = machines;
  JSON list = JSON::array();
  for (const Usage& usage : providers) {
    JSON entry = JSON::object();
    entry["id"] = std::string(rawValue(usage.id));
    entry["tokens30d"] = usage.tokens30d;
    entry["cost30dUSD"] = encodeDouble(usage.cost30dUSD);
    entry["approximate"] = usage.approximate;
    list.push_back(std::move(entry));
  }
  json["providers"] = std::move(list);
  json["costTodayUSD"] = encodeDouble(costTodayUSD);
  json["cost30dUSD"] = encodeDouble(cost30dUSD);
  json["dailyCost30"] = encodeCosts(dailyCost30);
  return json;
}

Snapshot::AllMachines Snapshot::AllMachines::fromJSON(const JSON& json) {
  // A block that is not an object throws DecodingError here, and Snapshot::fromJSON catches it.
  requireObject(json, "allMachines");
  AllMachines all;
  // The machine count uses the token-count reader, so it is a whole number and never negative.
  all.machines = decodeCount(required(json, "machines"), "machines");
  for (const JSON& entry : requiredArray(json, "providers")) {
    all.providers.push_back(Usage{decodeProvider(required(entry, "id"), "id"),
                                  decodeCount(required(entry, "tokens30d"), "tokens30d"),
                                  decodeCost(required(entry, "cost30dUSD"), "cost30dUSD"),
                                  decodeBool(required(entry, "approximate"), "approximate")});
  }
  all.costTodayUSD = decodeCost(required(json, "costTodayUSD"), "costTodayUSD");
  all.cost30dUSD = decodeCost(required(json, "cost30dUSD"), "cost30dUSD");
  for (const JSON& cost : requiredArray(json, "dailyCost30"))
    all.dailyCost30.push_back(decodeCost(cost, "dailyCost30"));
  return all;
}

Snapshot Snapshot::forAllMachines() const {
  // Without the block there is nothing to swap, so the snapshot is returned as is.
  if (!allMachines) return *this;
  Snapshot all = *this;
  // The copy already holds the cross-machine figures, so it carries no block of its own.
  all.allMachines.reset();
  for (Provider& provider : all.providers) {
    // Zeroed first, so a provider with no entry in the block shows no usage instead of this
    // machine's figures.
    provider.tokens30d = 0;
    provider.cost30dUSD = 0;
    provider.approximate = false;
    for (const AllMachines::Usage& usage : allMachines->providers) {
      if (usage.id != provider.id) continue;
      provider.tokens30d = usage.tokens30d;
      provider.cost30dUSD = usage.cost30dUSD;
      provider.approximate = usage.approximate;
      // If an id repeats in the block, only its first entry is used.
      break;
    }
  }
  all.costTodayUSD = allMachines->costTodayUSD;
  all.cost30dUSD = allMachines->cost30dUSD;
  all.dailyCost30 = allMachines->dailyCost30;
  return all;
}

Snapshot Snapshot::fromJSON(const JSON& json) {
  Snapshot snapshot;
  // generatedAt is required and read as an ISO 8601 date, unlike the reading of costs, which are
  // bounded instead of rejected.
  snapshot.generatedAt = decodeDate(required(json, "generatedAt"), dateCoding, "generatedAt");
  for (const JSON& provider : requiredArray(json, "providers")) {
    snapshot.providers.push_back(Provider::fromJSON(provider));
  }
  snapshot.costTodayUSD = decodeCost(required(json, "costTodayUSD"), "costTodayUSD");
  snapshot.cost30dUSD = decodeCost(required(json, "cost30dUSD"), "cost30dUSD");
  for (const JSON& cost : requiredArray(json, "dailyCost30")) {
    snapshot.dailyCost30.push_back(decodeCost(cost, "dailyCost30"));
  }
  // A damaged block of every machine's figures costs only that block.
  if (const JSON* all = optional(json, "allMachines")) {
    try {
      snapshot.allMachines = AllMachines::fromJSON(*all);
    } catch (const DecodingError&) {
      snapshot.allMachines.reset();
    }
  }
  return snapshot;
}

std::string Snapshot::encoded() const {
  // Every text in a snapshot arrived through a validating JSON parser, so it
  // is UTF-8; should one not be, it is written with U+FFFD in place of the
  // bad bytes rather than costing the widget its whole snapshot.
  return toJSON().dump(-1, ' ', false, JSON::error_handler_t::replace);
}

Snapshot Snapshot::decode(std::string_view text) {
  // 1e400 or an integer wider than 64 bits would fail the whole parse; such
  // a number reads as the largest of its kind and is bounded with the rest.
  if (const auto clamped = JSONNumbers::clampOverflowingNumbers(text)) return fromJSON(keyed::parse(*clamped));
  return fromJSON(keyed::parse(text));
}

// MARK: - Building

Snapshot Snapshot::make(const UsageSummary& summary, const std::map<ProviderID, ProviderLimits>& limits,
                        const std::vector<ProviderID>& order, Date now, const Calendar& calendar) {
  // The cost of each day over all providers, keyed by the start of the day.
  std::map<Date, double> costByDay;
  // operator[] creates a zeroed Usage on a provider's first point, so sums start at 0.
  std::unordered_map<ProviderID, Usage> usageByProvider;
  for (const auto& point : summary.daily) {
    // A point whose day the calendar cannot resolve still counts toward its provider's sum, but
    // not toward any day.
    if (const auto day = calendar.startOfDay(point.day)) costByDay[*day] += point.costUSD;
    Usage& usage = usageByProvider[point.provider];
    // The saturating add keeps many large days from overflowing the token sum.
    usage.tokens = saturating::add(usage.tokens, point.tokens);
    usage.costUSD += point.costUSD;
  }
  std::unordered_map<ProviderID, const UsageSummary::Tool*> toolByProvider;
  // try_emplace keeps the first tool row when the summary lists a provider twice.
  for (const auto& tool : summary.tools) toolByProvider.try_emplace(tool.provider, &tool);

  // The date is normalised to its day start before the lookup, so a missing date, an unresolvable
  // day or a day with no points all give 0.
  auto costOfDay = [&](std::optional<Date> date) -> double {
    if (!date) return 0;
    const auto day = calendar.startOfDay(*date);
    if (!day) return 0;
    const auto it = costByDay.find(*day);
    return it == costByDay.end() ? 0 : it->second;
  };

  Snapshot snapshot;
  snapshot.generatedAt = now;
  // Entries follow the caller's order, and an id not in order is never emitted, even when it has
  // limits or usage.
  for (ProviderID id : order) {
    const auto limitsIt = limits.find(id);
    const ProviderLimits* providerLimits = limitsIt == limits.end() ? nullptr : &limitsIt->second;
    const auto toolIt = toolByProvider.find(id);
    const UsageSummary::Tool* tool = toolIt == toolByProvider.end() ? nullptr : toolIt->second;
    const auto usageIt = usageByProvider.find(id);
    const Usage* usage = usageIt == usageByProvider.end() ? nullptr : &usageIt->second;

    // Only positive tokens or positive cost count as usage: tokens 0 with cost 0 has none, while
    // tokens 0 with cost 0.01 has some.
    const bool hasUsage = usage && !(usage->tokens < 1 && usage->costUSD <= 0);
    // A provider is skipped only when it has no limits, no tool row and no usage.
    if (!providerLimits && !tool && !hasUsage) continue;

    Provider entry;
    entry.id = id;
    if (providerLimits) {
      entry.plan = providerLimits->plan;
      entry.windows = providerLimits->windows;
      entry.credits = providerLimits->credits;
      entry.status = providerLimits->status;
    } else {
      entry.status = ProviderStatus::unavailable;
    }
    // The tool row wins over the summed points, and the summed fallback leaves approximate false.
    if (tool) {
      entry.tokens30d = tool->tokens;
      entry.cost30dUSD = tool->costUSD;
      entry.approximate = tool->approximate;
    } else if (usage) {
      entry.tokens30d = usage->tokens;
      entry.cost30dUSD = usage->costUSD;
    }
    snapshot.providers.push_back(std::move(entry));
  }

  // The 30 days end at the day of summary.windowEnd, not at now. k = -29 is 29 days before it and
  // k = 0 is that day, stored at index 29. If windowEnd has no day start, all 30 entries are 0.
  const auto base = calendar.startOfDay(summary.windowEnd);
  snapshot.dailyCost30.reserve(30);
  for (int k = -29; k <= 0; ++k) {
    snapshot.dailyCost30.push_back(base ? costOfDay(calendar.addingDays(*base, k)) : 0);
  }
  // Today's cost is looked up by now, so it can differ from the last daily entry when now falls on
  // a later day than windowEnd.
  snapshot.costTodayUSD = costOfDay(now);
  // The 30-day total is taken from the summary as it stands, not summed from dailyCost30.
  snapshot.cost30dUSD = summary.totalCostUSD;
  return snapshot;
}

// MARK: - Placeholder

namespace {

// Rounds to whole cents; for example, 7.3456 becomes 7.35.
double roundedToCents(double value) { return std::round(value * 100) / 100; }

Snapshot makePlaceholder() {
  const Date g = Date::fromUnix(1'793'275'200);  // 2026-10-29 12:00:00 UTC

  Snapshot::Provider claude;
  claude.id = ProviderID::claude;
  claude.plan = "Max 5x";
  // Each reset is an offset in seconds from g; for example, the session resets 780 s (13 min)
  // after it.
  claude.windows = {
      LimitWindow("session", "Session", 0.15, 18'000, g + 780, LimitSource::live()),
      LimitWindow("weekly", "Weekly", 0.42, 604'800, g + 259'200, LimitSource::live()),
  };
  claude.status = ProviderStatus::ok;
  claude.tokens30d = 182'400'000;
  claude.cost30dUSD = 214.6;
  claude.approximate = false;

  Snapshot::Provider codex;
  codex.id = ProviderID::codex;
  codex.plan = "Plus";
  codex.windows = {LimitWindow("weekly", "Weekly", 0.01, 604'800, g + 511'200, LimitSource::live())};
  codex.credits = Credits{"Credits", 12.5, std::nullopt, std::nullopt, false};
  codex.status = ProviderStatus::ok;
  codex.tokens30d = 64'300'000;
  codex.cost30dUSD = 71.2;
  codex.approximate = false;

  Snapshot::Provider grok;
  grok.id = ProviderID::grok;
  grok.status = ProviderStatus::unavailable;
  grok.tokens30d = 5'200'000;
  grok.cost30dUSD = 6.8;
  grok.approximate = true;

  Snapshot snapshot;
  snapshot.generatedAt = g;
  snapshot.providers = {claude, codex, grok};
  // A wavy month between $3.50 and $10 a day.
  for (int i = 0; i < 30; ++i) {
    // For i = 0, sin is 0, so the day is 0.35 × 10 = 3.50.
    snapshot.dailyCost30.push_back(roundedToCents((std::abs(std::sin(0.9 * i)) * 0.65 + 0.35) * 10));
  }
  // Today is the last of the 30 days.
  snapshot.costTodayUSD = snapshot.dailyCost30.back();
  // Equals the three providers' 30-day costs summed: 214.6 + 71.2 + 6.8.
  snapshot.cost30dUSD = 292.6;
  return snapshot;
}

}  // namespace

const Snapshot& Snapshot::placeholder() {
  // Built on first use and then shared by every caller.
  static const Snapshot value = makePlaceholder();
  return value;
}

}  // namespace tokvane
