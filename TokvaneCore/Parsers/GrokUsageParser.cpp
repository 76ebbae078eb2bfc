#include "TokvaneCore/Parsers/GrokUsageParser.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/Saturating.hpp"
#include "TokvaneCore/Parsers/LogJSON.hpp"

namespace tokvane {

namespace {

using logjson::Element;
using simdjson::dom::element_type;

// A turn number: any JSON number (not a boolean) as a signed 64-bit integer,
// the fraction truncated toward zero and values beyond the range saturated.
std::optional<int64_t> turnNumber(Element turn) {
  Element value;
  if (turn.at_key("turnNumber").get(value) != simdjson::SUCCESS) return std::nullopt;
  switch (value.type()) {
    case element_type::INT64: return value.get_int64().value_unsafe();
    case element_type::UINT64: return saturating::fromUnsigned(value.get_uint64().value_unsafe());
    case element_type::DOUBLE: return saturating::fromDouble(value.get_double().value_unsafe());
    default: return std::nullopt;
  }
}

struct Turn {
  int64_t number;
  Element object;
};

// The event of one model's entry; none when its counts are refused.
std::optional<UsageEvent> modelEvent(std::string_view sessionID, int64_t turn, std::string_view model, Element entry,
                                     Date endedAt) {
  logjson::Counts count;
  const int64_t input = count(entry, "inputTokens");
  const int64_t cachedRead = count(entry, "cachedReadTokens");

  UsageEvent event;
  event.provider = ProviderID::grok;
  event.model = std::string(model);
  event.sessionID = std::string(sessionID);
  event.dedupKey = std::string(sessionID) + "#" + std::to_string(turn) + "#" + std::string(model);
  event.timestamp = endedAt;
  event.tokens.uncachedInput = input < cachedRead ? 0 : input - cachedRead;
  event.tokens.cacheRead = cachedRead;
  event.tokens.cacheWrite5m = count(entry, "cacheCreationTokens");
  event.tokens.cacheWrite1h = 0;
  event.tokens.output = count(entry, "outputTokens");
  event.tokens.reasoning = count(entry, "reasoningTokens");
  if (count.refused()) return std::nullopt;
  // A cost beyond range (1e400 in the file) is left out rather than carried
  // as an infinity into sums and stored JSON; the tokens still count.
  if (const auto ticks = logjson::amount(entry, "costUsdTicks")) {
    const double usd = *ticks * 1e-10;
    if (std::isfinite(usd)) event.reportedCostUSD = usd;
  }
  return event;
}

}  // namespace

GrokUsageParser::Result GrokUsageParser::events(std::string_view data, int64_t afterTurn, Date now) {
  Result result{{}, afterTurn};
  const auto root = logjson::threadParser().parse(data);
  if (!root || !root->is_object()) return result;
  const auto sessionID = logjson::string(*root, "sessionId");
  simdjson::dom::array turnsArray;
  if (!sessionID || root->at_key("turns").get(turnsArray) != simdjson::SUCCESS) return result;

  std::vector<Turn> turns;
  for (const Element turn : turnsArray) {
    if (!turn.is_object()) return result;
    if (const auto number = turnNumber(turn); number && *number > afterTurn) turns.push_back({*number, turn});
  }
  std::stable_sort(turns.begin(), turns.end(), [](const Turn& a, const Turn& b) { return a.number < b.number; });

  bool sawUnfinished = false;
  std::vector<std::pair<std::string_view, Element>> models;
  for (const auto& turn : turns) {
    const auto endedAtText = logjson::string(turn.object, "endedAt");
    const bool finished = endedAtText && !endedAtText->empty();
    if (!finished) {
      sawUnfinished = true;
    } else if (!sawUnfinished) {
      result.lastTurn = turn.number;
    }

    const auto modelUsage = logjson::object(turn.object, "modelUsage");
    if (!modelUsage || !endedAtText) continue;
    const auto endedAt = ISO8601::parse(*endedAtText);
    if (!endedAt) continue;
    if (logjson::isTooFarAhead(*endedAt, now)) {
      result.refused.push_back({turn.number, LineRefusal::futureTime});
      continue;
    }

    simdjson::dom::object entries;
    if (modelUsage->get(entries) != simdjson::SUCCESS) continue;
    models.clear();
    for (const auto field : entries) models.emplace_back(field.key, field.value);
    std::stable_sort(models.begin(), models.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < models.size(); ++i) {
      // A name written twice in one object is one model: the first entry wins,
      // as it does for every other key lookup.
      if (i > 0 && models[i].first == models[i - 1].first) continue;
      if (!models[i].second.is_object()) continue;
      if (!logjson::isModelName(models[i].first)) {
        result.refused.push_back({turn.number, LineRefusal::modelName});
        continue;
      }
      if (auto event = modelEvent(*sessionID, turn.number, models[i].first, models[i].second, *endedAt)) {
        result.events.push_back(std::move(*event));
      } else {
        result.refused.push_back({turn.number, LineRefusal::count});
      }
    }
  }
  return result;
}

}  // namespace tokvane
