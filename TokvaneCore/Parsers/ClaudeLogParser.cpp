/*
 * Parses one JSON line with the thread's shared parser and turns an assistant message's usage into
 * a UsageEvent keyed by the message id. Checks run in order: shape, key, time, model, then counts.
 * The first check that refuses decides the reason.
 */
#include "TokvaneCore/Parsers/ClaudeLogParser.hpp"

#include <string>
#include <utility>

#include "TokvaneCore/Parsers/LogJSON.hpp"

namespace tokvane {

ClaudeLogParser::Line ClaudeLogParser::read(std::string_view line, Date now, bool padded) noexcept {
  const auto refuse = [](LineRefusal why) { return Line{std::nullopt, why}; };
  try {
    const auto root = logjson::threadParser().parse(line, padded);
    // Input that is not JSON, or not an object, yields nothing and no refusal.
    if (!root || !root->is_object()) return {};

    const auto type = logjson::string(*root, "type");
    if (!type || *type != "assistant") return {};
    const auto message = logjson::object(*root, "message");
    if (!message) return {};
    const auto usage = logjson::object(*message, "usage");
    if (!usage) return {};

    auto key = logjson::string(*message, "id");
    // requestId is used only when the message has no id; with neither, the line yields nothing.
    if (!key) key = logjson::string(*root, "requestId");
    if (!key) return {};

    const auto timestamp = logjson::timestamp(*root, "timestamp");
    if (!timestamp) return {};
    // Time is checked before the model, so a line with both faults is refused as futureTime.
    if (logjson::isTooFarAhead(*timestamp, now)) return refuse(LineRefusal::futureTime);

    // A missing model is named "unknown" and then checked like any other name. "<synthetic>" lines
    // yield nothing, without a refusal.
    const std::string_view model = logjson::string(*message, "model").value_or("unknown");
    if (model == "<synthetic>") return {};
    if (!logjson::isModelName(model)) return refuse(LineRefusal::modelName);

    // `count` collects refusals across every field it reads and is asked only once, after all of
    // them.
    logjson::Counts count;
    TokenCounts tokens;
    tokens.uncachedInput = count(*usage, "input_tokens");
    tokens.cacheRead = count(*usage, "cache_read_input_tokens");
    tokens.output = count(*usage, "output_tokens");
    if (const auto details = logjson::object(*usage, "output_tokens_details")) {
      tokens.reasoning = count(*details, "thinking_tokens");
    }
    // The split by lifetime, when present, replaces the single total.
    if (const auto cacheCreation = logjson::object(*usage, "cache_creation")) {
      tokens.cacheWrite5m = count(*cacheCreation, "ephemeral_5m_input_tokens");
      tokens.cacheWrite1h = count(*cacheCreation, "ephemeral_1h_input_tokens");
    } else {
      tokens.cacheWrite5m = count(*usage, "cache_creation_input_tokens");
    }
    if (count.refused()) return refuse(LineRefusal::count);
    // A line whose processed total is zero or less yields nothing, without a refusal.
    if (tokens.processed() <= 0) return {};

    UsageEvent event;
    event.provider = ProviderID::claude;
    event.model = std::string(model);
    // A line without a sessionId gets an empty session.
    event.sessionID = std::string(logjson::string(*root, "sessionId").value_or(""));
    event.dedupKey = std::string(*key);
    event.timestamp = *timestamp;
    event.tokens = tokens;
    return Line{std::move(event), std::nullopt};
  } catch (...) {
    // Only allocation can fail here; a line that cannot be turned into an
    // event yields nothing.
    return {};
  }
}

}  // namespace tokvane
