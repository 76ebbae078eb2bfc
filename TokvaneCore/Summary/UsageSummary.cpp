/*
 * Converts a UsageSummary and its nested records to and from JSON, builds one provider's chart
 * series from the summary's daily points, and holds two fixed summaries that are each built once,
 * on first use. Encoding writes each field under its own key, and a model row with no cost leaves
 * its cost key out. Decoding requires every other key and throws DecodingError that names the key
 * when a value has the wrong type, names no provider, or holds a day count that does not fit in
 * int. Dated records take the caller's DateCoding, so a reader must pass the same coding the
 * writer used. The preview is a synthetic 30-day sample, computed from three fixed provider
 * profiles on UTC days.
 */
#include "TokvaneCore/Summary/UsageSummary.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace tokvane {

using namespace keyed;

namespace {

// A provider is written as its raw text, which decodeProvider maps back through
// providerFromRawValue.
JSON encodeProvider(ProviderID provider) { return JSON(std::string(rawValue(provider))); }

// The value is read as a string first, so a non-string fails with decodeString's error. A string
// that names no provider throws here, with the text quoted in the message.
ProviderID decodeProvider(const JSON& value, std::string_view key) {
  const std::string text = decodeString(value, key);
  const auto provider = providerFromRawValue(text);
  if (!provider) {
    throw DecodingError("data corrupted at \"" + std::string(key) +
                        "\": Cannot initialize ProviderID from invalid String value " + text);
  }
  return *provider;
}

// The key must be present and must hold an array. Each element goes through `decode`, so the first
// bad element's exception ends the whole decode. An empty array gives an empty vector.
template <typename Element, typename Decode>
std::vector<Element> decodeList(const JSON& object, std::string_view key, Decode decode) {
  const JSON& list = required(object, key);
  if (!list.is_array()) {
    throw DecodingError("type mismatch for key \"" + std::string(key) + "\": expected an array");
  }
  std::vector<Element> elements;
  elements.reserve(list.size());
  for (const JSON& element : list) elements.push_back(decode(element));
  return elements;
}

template <typename Element, typename Encode>
JSON encodeList(const std::vector<Element>& elements, Encode encode) {
  // Starting from JSON::array() makes an empty vector encode as [] rather than null, so decodeList
  // accepts it on the way back.
  JSON list = JSON::array();
  for (const Element& element : elements) list.push_back(encode(element));
  return list;
}

int decodeDays(const JSON& value) {
  // The value is read as 64-bit first so that one outside int is reported with its value instead
  // of being wrapped; for example, 3000000000 throws "does not fit in Int".
  const int64_t days = decodeInt64(value, "days");
  if (days < INT_MIN || days > INT_MAX) {
    throw DecodingError("data corrupted at \"days\": " + std::to_string(days) + " does not fit in Int");
  }
  return static_cast<int>(days);
}

}  // namespace

// MARK: Records

JSON UsageSummary::Tool::toJSON() const {
  JSON json = JSON::object();
  json["provider"] = encodeProvider(provider);
  json["sessions"] = sessions;
  json["tokens"] = tokens;
  json["costUSD"] = encodeDouble(costUSD);
  json["costShare"] = encodeDouble(costShare);
  json["tokenShare"] = encodeDouble(tokenShare);
  json["approximate"] = approximate;
  return json;
}

UsageSummary::Tool UsageSummary::Tool::fromJSON(const JSON& json) {
  Tool tool;
  // Each key is required, and the first one that is missing or mistyped throws, naming that key.
  tool.provider = decodeProvider(required(json, "provider"), "provider");
  tool.sessions = decodeInt64(required(json, "sessions"), "sessions");
  tool.tokens = decodeInt64(required(json, "tokens"), "tokens");
  tool.costUSD = decodeDouble(required(json, "costUSD"), "costUSD");
  tool.costShare = decodeDouble(required(json, "costShare"), "costShare");
  tool.tokenShare = decodeDouble(required(json, "tokenShare"), "tokenShare");
  tool.approximate = decodeBool(required(json, "approximate"), "approximate");
  return tool;
}

JSON UsageSummary::DayPoint::toJSON(DateCoding coding) const {
  JSON json = JSON::object();
  json["day"] = encodeDate(day, coding);
  json["provider"] = encodeProvider(provider);
  json["tokens"] = tokens;
  json["costUSD"] = encodeDouble(costUSD);
  return json;
}

UsageSummary::DayPoint UsageSummary::DayPoint::fromJSON(const JSON& json, DateCoding coding) {
  DayPoint point;
  point.day = decodeDate(required(json, "day"), coding, "day");
  point.provider = decodeProvider(required(json, "provider"), "provider");
  point.tokens = decodeInt64(required(json, "tokens"), "tokens");
  point.costUSD = decodeDouble(required(json, "costUSD"), "costUSD");
  return point;
}

JSON UsageSummary::ModelRow::toJSON() const {
  JSON json = JSON::object();
  json["provider"] = encodeProvider(provider);
  json["model"] = model;
  // An absent cost leaves the key out, and fromJSON's optionalDouble reads that back as absent,
  // not as 0.
  if (costUSD) json["costUSD"] = encodeDouble(*costUSD);
  json["costShare"] = encodeDouble(costShare);
  json["tokenShare"] = encodeDouble(tokenShare);
  json["tokens"] = tokens.toJSON();
  json["approximate"] = approximate;
  return json;
}

UsageSummary::ModelRow UsageSummary::ModelRow::fromJSON(const JSON& json) {
  ModelRow row;
  row.provider = decodeProvider(required(json, "provider"), "provider");
  row.model = decodeString(required(json, "model"), "model");
  // This is the only key a record may lack; every other field below is required.
  row.costUSD = optionalDouble(json, "costUSD");
  row.costShare = decodeDouble(required(json, "costShare"), "costShare");
  row.tokenShare = decodeDouble(required(json, "tokenShare"), "tokenShare");
  row.tokens = TokenCounts::fromJSON(required(json, "tokens"));
  row.approximate = decodeBool(required(json, "approximate"), "approximate");
  return row;
}

JSON UsageSummary::DayRow::toJSON(DateCoding coding) const {
  JSON json = JSON::object();
  json["day"] = encodeDate(day, coding);
  json["costUSD"] = encodeDouble(costUSD);
  json["tokens"] = tokens;
  json["sessions"] = sessions;
  return json;
}

UsageSummary::DayRow UsageSummary::DayRow::fromJSON(const JSON& json, DateCoding coding) {
  DayRow row;
  row.day = decodeDate(required(json, "day"), coding, "day");
  row.costUSD = decodeDouble(required(json, "costUSD"), "costUSD");
  row.tokens = decodeInt64(required(json, "tokens"), "tokens");
  row.sessions = decodeInt64(required(json, "sessions"), "sessions");
  return row;
}

JSON UsageSummary::toJSON(DateCoding coding) const {
  JSON json = JSON::object();
  json["days"] = days;
  json["windowEnd"] = encodeDate(windowEnd, coding);
  json["totalCostUSD"] = encodeDouble(totalCostUSD);
  json["sessions"] = sessions;
  // The lists are written in their stored order, so the orderings the aggregation gives them
  // (tools by cost, perDay newest first) survive a write and a read.
  json["tools"] = encodeList(tools, [](const Tool& tool) { return tool.toJSON(); });
  json["daily"] = encodeList(daily, [coding](const DayPoint& point) { return point.toJSON(coding); });
  json["models"] = encodeList(models, [](const ModelRow& row) { return row.toJSON(); });
  json["perDay"] = encodeList(perDay, [coding](const DayRow& row) { return row.toJSON(coding); });
  json["tokens"] = tokens.toJSON();
  json["costByType"] = costByType.toJSON();
  json["cacheSavingsUSD"] = encodeDouble(cacheSavingsUSD);
  json["hasUnknownPrices"] = hasUnknownPrices;
  return json;
}

UsageSummary UsageSummary::fromJSON(const JSON& json, DateCoding coding) {
  UsageSummary summary;
  // decodeDays is used so that a day count too large for int fails instead of being truncated.
  summary.days = decodeDays(required(json, "days"));
  summary.windowEnd = decodeDate(required(json, "windowEnd"), coding, "windowEnd");
  summary.totalCostUSD = decodeDouble(required(json, "totalCostUSD"), "totalCostUSD");
  summary.sessions = decodeInt64(required(json, "sessions"), "sessions");
  summary.tools = decodeList<Tool>(json, "tools", [](const JSON& e) { return Tool::fromJSON(e); });
  summary.daily =
      decodeList<DayPoint>(json, "daily", [coding](const JSON& e) { return DayPoint::fromJSON(e, coding); });
  summary.models = decodeList<ModelRow>(json, "models", [](const JSON& e) { return ModelRow::fromJSON(e); });
  summary.perDay = decodeList<DayRow>(json, "perDay", [coding](const JSON& e) { return DayRow::fromJSON(e, coding); });
  summary.tokens = TokenCounts::fromJSON(required(json, "tokens"));
  summary.costByType = CostBreakdown::fromJSON(required(json, "costByType"));
  summary.cacheSavingsUSD = decodeDouble(required(json, "cacheSavingsUSD"), "cacheSavingsUSD");
  summary.hasUnknownPrices = decodeBool(required(json, "hasUnknownPrices"), "hasUnknownPrices");
  return summary;
}

// MARK: Chart series

std::vector<UsageSummary::DayPoint> UsageSummary::lastDays(int n, ProviderID provider, const Calendar& calendar) const {
  // Any n below 1 gives an empty series before the daily points are indexed.
  if (n < 1) return {};

  // The provider's points by exact instant; the first point of a day wins.
  // A NaN day equals no date, so such a point could never be looked up.
  std::unordered_map<double, const DayPoint*> byDay;
  // Only this provider's points are indexed, keyed by their raw seconds. try_emplace keeps the
  // first point at an instant and ignores later duplicates.
  for (const DayPoint& point : daily) {
    if (point.provider != provider || std::isnan(point.day.secondsSinceReferenceDate)) continue;
    byDay.try_emplace(point.day.secondsSinceReferenceDate, &point);
  }

  std::vector<DayPoint> series;
  // The reservation is capped at 65536 entries, so a huge n cannot force a huge allocation up
  // front; the vector still grows past the cap when needed.
  series.reserve(static_cast<std::size_t>(std::min(n, 1 << 16)));
  // k runs from 1-n to 0. For n = 3 the dates are windowEnd minus two days, minus one day, and
  // windowEnd itself, oldest first.
  for (int k = 1 - n; k <= 0; ++k) {
    const std::optional<Date> date = calendar.addingDays(windowEnd, k);
    // A date the calendar cannot form is skipped, so the series can hold fewer than n points.
    if (!date) continue;
    // The match is on exact seconds. A point whose day differs from the calendar's date by any
    // amount is not found, and a zero point takes its place.
    const auto found = byDay.find(date->secondsSinceReferenceDate);
    if (found != byDay.end()) {
      series.push_back(*found->second);
    } else {
      series.push_back(DayPoint{*date, provider, 0, 0});
    }
  }
  return series;
}

// MARK: Fixed summaries

const UsageSummary& UsageSummary::empty() {
  // The lambda runs once, on the first call; a function-local static is initialized thread-safely.
  // Apart from days and windowEnd, every field keeps its default.
  static const UsageSummary value = [] {
    UsageSummary summary;
    summary.days = 30;
    summary.windowEnd = Date::fromUnix(0);
    return summary;
  }();
  return value;
}

namespace {

// One provider of the preview: a daily token volume, an average price, and
// how it splits over its models.
struct PreviewProvider {
  ProviderID provider;
  // Processed tokens on a weekday at the curve's midpoint, before the curve and the weekend factor
  // scale it.
  double tokensPerDay;
  double usdPerMillion;
  double phase;  // shifts its curve so the providers do not peak together
  // Scaled by the same curve and weekend factor as the tokens.
  double sessionsPerDay;
  // Copied into the provider's tool row and into each of its model rows.
  bool approximate;
  struct Model {
    const char* name;
    // tokenPart and costPart are fractions of the provider's window totals. Within a provider,
    // each column sums to 1.
    double tokenPart;
    double costPart;
  };
  std::array<Model, 2> models;
};

// For example, 3.14159 becomes 314.159, rounds to 314, and gives 3.14.
double roundedToCents(double usd) { return std::round(usd * 100) / 100; }

UsageSummary makePreview() {
  // This is a constant expression because it also sizes the per-day arrays below.
  constexpr int days = 30;
  // Monday 2025-06-30 00:00 UTC.
  const Date windowEnd = Date::fromUnix(1751241600.0);
  // A fixed-offset calendar keeps the sample's days the same whatever the machine's time zone is.
  const FixedOffsetCalendar utc;

  const std::array<PreviewProvider, 3> providers = {{
      {ProviderID::claude,
       46e6,
       0.92,
       0.0,
       7,
       false,
       {{{"claude-sonnet-4-5", 0.78, 0.55}, {"claude-opus-4-1", 0.22, 0.45}}}},
      {ProviderID::codex, 24e6, 0.61, 1.9, 4, false, {{{"gpt-5-codex", 0.86, 0.9}, {"gpt-5", 0.14, 0.1}}}},
      {ProviderID::grok, 5.5e6, 0.34, 3.7, 2, true, {{{"grok-code-fast-1", 1.0, 1.0}, {"", 0, 0}}}},
  }};

  UsageSummary summary;
  summary.days = days;
  summary.windowEnd = windowEnd;

  struct Totals {
    int64_t tokens = 0;
    double cost = 0;
    int64_t sessions = 0;
  };
  // byDay and dates are indexed by day, with 0 the oldest day and 29 windowEnd.
  std::array<Totals, 3> byProvider{};
  std::array<Totals, days> byDay{};
  std::array<Date, days> dates{};

  for (std::size_t p = 0; p < providers.size(); ++p) {
    const PreviewProvider& source = providers[p];
    for (int i = 0; i < days; ++i) {
      // The offset is i - 29, so i = 0 is 29 days before windowEnd and i = 29 is windowEnd itself.
      const Date day = *utc.addingDays(windowEnd, i - (days - 1));
      // Each provider pass writes the same 30 dates again.
      dates[static_cast<std::size_t>(i)] = day;
      // 1970-01-01 was a Thursday: 0 is Thursday, 2 Saturday, 3 Sunday.
      const auto weekday = static_cast<int64_t>(std::floor(day.unixSeconds() / 86400.0)) % 7;
      const double weekend = (weekday == 2 || weekday == 3) ? 0.35 : 1.0;
      // The sine has an 11-day period and swings the volume by up to 30% either way; each
      // provider's phase shifts where its peaks fall.
      const double curve = 1.0 + 0.3 * std::sin(2 * std::numbers::pi * i / 11.0 + source.phase);
      // On a weekday where the curve is 1, the first provider processes 46,000,000 tokens. Its
      // cost is 46 × 0.92 = 42.32 dollars.
      const auto tokens = static_cast<int64_t>(std::llround(source.tokensPerDay * curve * weekend));
      const double cost = roundedToCents(static_cast<double>(tokens) / 1e6 * source.usdPerMillion);
      // On a weekend day where the curve is 1, the first provider's sessions are llround(7 × 0.35)
      // = llround(2.45) = 2.
      const auto sessions = static_cast<int64_t>(std::llround(source.sessionsPerDay * curve * weekend));

      summary.daily.push_back(UsageSummary::DayPoint{day, source.provider, tokens, cost});
      byProvider[p].tokens += tokens;
      byProvider[p].cost += cost;
      byProvider[p].sessions += sessions;
      auto& dayTotals = byDay[static_cast<std::size_t>(i)];
      dayTotals.tokens += tokens;
      dayTotals.cost += cost;
      dayTotals.sessions += sessions;
    }
  }

  // Grand totals are summed from the provider totals; they are the divisors for every share below.
  Totals total;
  for (const Totals& t : byProvider) {
    total.tokens += t.tokens;
    total.cost += t.cost;
    total.sessions += t.sessions;
  }
  summary.totalCostUSD = total.cost;
  summary.sessions = total.sessions;

  // Most of what coding tools process is read back from the prompt cache.
  const auto split = [](int64_t processed) {
    // The processed count is split into fixed fractions. For 1,000,000 tokens this gives 50,000
    // uncached input, 840,000 cache reads, 60,000 and 20,000 cache writes, and 30,000 output, plus
    // 10,000 reasoning on top.
    const auto part = [processed](double fraction) {
      return static_cast<int64_t>(std::llround(static_cast<double>(processed) * fraction));
    };
    TokenCounts counts;
    counts.uncachedInput = part(0.05);
    counts.cacheRead = part(0.84);
    counts.cacheWrite5m = part(0.06);
    counts.cacheWrite1h = part(0.02);
    // Output takes the remainder, so the five processed counters add up to exactly `processed`
    // despite rounding. Reasoning is not part of the processed count.
    counts.output = processed - counts.uncachedInput - counts.cacheRead - counts.cacheWrite5m - counts.cacheWrite1h;
    counts.reasoning = part(0.01);
    return counts;
  };

  for (std::size_t p = 0; p < providers.size(); ++p) {
    const Totals& t = byProvider[p];
    // Both shares divide by grand totals, which are positive for this fixed data.
    summary.tools.push_back(UsageSummary::Tool{providers[p].provider, t.sessions, t.tokens, t.cost, t.cost / total.cost,
                                               static_cast<double>(t.tokens) / static_cast<double>(total.tokens),
                                               providers[p].approximate});
    for (const auto& model : providers[p].models) {
      // This skips the empty placeholder model.
      if (model.tokenPart <= 0) continue;
      // Model tokens and costs are rounded separately from the provider's figures, so a provider's
      // model rows may miss its tool totals by a cent or a token.
      const auto tokens = static_cast<int64_t>(std::llround(static_cast<double>(t.tokens) * model.tokenPart));
      const double cost = roundedToCents(t.cost * model.costPart);
      summary.models.push_back(UsageSummary::ModelRow{providers[p].provider, model.name, cost, cost / total.cost,
                                                      static_cast<double>(tokens) / static_cast<double>(total.tokens),
                                                      split(tokens), providers[p].approximate});
    }
  }
  // The sort is stable, so tools with equal costs keep the provider order of the array above.
  std::stable_sort(summary.tools.begin(), summary.tools.end(),
                   [](const auto& a, const auto& b) { return a.costUSD > b.costUSD; });
  // Every model row built above carries a cost, so *costUSD is always set. Equal costs fall back
  // to the processed count.
  std::sort(summary.models.begin(), summary.models.end(), [](const auto& a, const auto& b) {
    if (*a.costUSD != *b.costUSD) return *a.costUSD > *b.costUSD;
    return a.tokens.processed() > b.tokens.processed();
  });

  // Walking the days from the last one gives perDay its newest-first order. Every day has usage,
  // so all 30 days are listed.
  for (int i = days - 1; i >= 0; --i) {
    const auto& t = byDay[static_cast<std::size_t>(i)];
    summary.perDay.push_back(UsageSummary::DayRow{dates[static_cast<std::size_t>(i)], t.cost, t.tokens, t.sessions});
  }

  // The summary's counters are split from the grand total, not summed from the model rows, so the
  // two can differ by rounding.
  summary.tokens = split(total.tokens);
  // Reported costs (the approximate provider's) are not split by kind.
  double reported = 0;
  for (std::size_t p = 0; p < providers.size(); ++p) {
    if (providers[p].approximate) reported += byProvider[p].cost;
  }
  // Only priced cost is divided by kind. The fractions 0.14, 0.31, 0.19 and 0.36 sum to 1, and the
  // reported cost fills the last field, so the breakdown adds up to totalCostUSD.
  const double priced = total.cost - reported;
  summary.costByType = CostBreakdown{priced * 0.14, priced * 0.31, priced * 0.19, priced * 0.36, reported};
  // Cache savings are set at 3.8 times the priced cost and rounded to cents.
  summary.cacheSavingsUSD = roundedToCents(priced * 3.8);
  summary.hasUnknownPrices = false;
  return summary;
}

}  // namespace

const UsageSummary& UsageSummary::preview() {
  // makePreview runs only on the first call, and every later call returns the same object.
  static const UsageSummary value = makePreview();
  return value;
}

}  // namespace tokvane
