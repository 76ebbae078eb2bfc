#include "TokvaneCore/Pricing/PriceTable.hpp"

#include <utility>

#include "TokvaneCore/Foundation/CoreResources.hpp"

namespace tokvane {

namespace {

constexpr double perMillion = 1'000'000.0;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` is made of ASCII digits and hyphens in the places the
// pattern holds: 'd' a digit, '-' a hyphen.
bool matchesPattern(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (pattern[i] == 'd' ? !isDigit(text[i]) : text[i] != pattern[i]) return false;
  }
  return true;
}

// The name without its date stamp when it ends in one: "-" and exactly eight
// ASCII digits ("-20250929"), or "-" and a dashed date ("-2025-11-13");
// otherwise none. A digit more before the date, or no hyphen, means there is
// no stamp. Only one stamp goes.
std::optional<std::string_view> withoutDateStamp(std::string_view model) {
  for (const std::string_view pattern : {std::string_view("-dddddddd"), std::string_view("-dddd-dd-dd")}) {
    if (model.size() < pattern.size()) continue;
    const std::size_t start = model.size() - pattern.size();
    if (matchesPattern(model.substr(start), pattern)) return model.substr(0, start);
  }
  return std::nullopt;
}

bool removePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Cloud platforms that run the vendors' models on their own name the model
// in their own way, for example Bedrock's
// "converse/jp.anthropic.claude-haiku-4-5-20251001-v1:0": the API route the
// call took, the region its inference profile covers, the vendor, and the
// platform's version of the model. These are the parts around the listed
// name.
constexpr std::string_view routes[] = {"bedrock/", "converse/", "invoke/"};
constexpr std::string_view regions[] = {"us.", "us-gov.", "eu.", "apac.", "jp.", "au.", "global."};
constexpr std::string_view vendors[] = {"anthropic.", "openai."};

bool startsWithVendor(std::string_view text) {
  for (const std::string_view vendor : vendors) {
    if (text.starts_with(vendor)) return true;
  }
  return false;
}

// A version suffix such as "-v1:0" or "-1:0": "-", an optional "v", digits,
// ":" and digits at the end.
std::string_view withoutVersionSuffix(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == name.size()) return name;
  for (std::size_t i = colon + 1; i < name.size(); ++i) {
    if (!isDigit(name[i])) return name;
  }
  std::size_t start = colon;
  while (start > 0 && isDigit(name[start - 1])) --start;
  if (start == colon) return name;
  if (start > 0 && name[start - 1] == 'v') --start;
  if (start == 0 || name[start - 1] != '-') return name;
  return name.substr(0, start - 1);
}

// The listed name inside a cloud platform's name for it, or none when the
// name is not one: leading routes, in the order above, each at most once; a
// region, only where a vendor follows; the vendor; and then a version
// suffix. A name without a route or a vendor is left alone.
std::optional<std::string_view> routedModel(std::string_view model) {
  bool routed = false;
  for (const std::string_view route : routes) routed = removePrefix(model, route) || routed;
  for (const std::string_view region : regions) {
    if (model.starts_with(region) && startsWithVendor(model.substr(region.size()))) {
      model.remove_prefix(region.size());
      break;
    }
  }
  for (const std::string_view vendor : vendors) {
    if (removePrefix(model, vendor)) {
      routed = true;
      break;
    }
  }
  if (!routed) return std::nullopt;
  model = withoutVersionSuffix(model);
  if (model.empty()) return std::nullopt;
  return model;
}

PriceTable::Models decodeModels(std::string_view text) {
  const JSON file = keyed::parse(text);
  const JSON& models = keyed::required(file, "models");
  keyed::requireObject(models, "models");
  PriceTable::Models decoded;
  decoded.reserve(models.size());
  for (const auto& [name, price] : models.items()) {
    decoded.insert_or_assign(name, ModelPrice::fromJSON(price));
  }
  return decoded;
}

}  // namespace

PriceTable::PriceTable(std::unordered_map<std::string, ModelPrice> models) {
  models_.reserve(models.size());
  for (auto& entry : models) models_.emplace(entry.first, std::move(entry.second));
}

PriceTable PriceTable::bundled() {
  const auto text = CoreResources::data("prices.json");
  if (!text) return PriceTable();
  return fromJSONText(*text);
}

PriceTable PriceTable::fromJSONText(std::string_view text) {
  PriceTable table;
  try {
    table.models_ = decodeModels(text);
  } catch (...) {
    // One bad entry rejects the whole resource; every model goes unpriced.
    return PriceTable();
  }
  return table;
}

const ModelPrice* PriceTable::entry(std::string_view model) const {
  if (const auto it = models_.find(model); it != models_.end()) return &it->second;
  const auto base = withoutDateStamp(model);
  if (!base) return nullptr;
  if (const auto it = models_.find(*base); it != models_.end()) return &it->second;
  return nullptr;
}

const ModelPrice* PriceTable::price(std::string_view model) const {
  if (const ModelPrice* found = entry(model)) return found;
  if (const auto listed = routedModel(model)) return entry(*listed);
  return nullptr;
}

PricedCost PriceTable::cost(std::string_view model, const TokenCounts& tokens,
                            std::optional<double> reportedUSD) const {
  return cost(price(model), tokens, reportedUSD);
}

PricedCost PriceTable::cost(const ModelPrice* p, const TokenCounts& tokens, std::optional<double> reportedUSD) {
  PricedCost result;
  if (p) {
    const auto count = [](int64_t n) { return static_cast<double>(n); };
    // Each product is formed first and only then divided by a million.
    CostBreakdown breakdown;
    breakdown.input = p->input * count(tokens.uncachedInput) / perMillion;
    breakdown.cacheRead = p->cacheRead * count(tokens.cacheRead) / perMillion;
    breakdown.cacheWrite =
        (p->cacheWrite5m * count(tokens.cacheWrite5m) + p->cacheWrite1h * count(tokens.cacheWrite1h)) / perMillion;
    breakdown.output = p->output * count(tokens.output) / perMillion;
    breakdown.other = 0;
    result.usd = breakdown.total();
    result.breakdown = breakdown;
    result.approximate = p->proxyFor.has_value();
    result.cacheSavingsUSD = (p->input - p->cacheRead) * count(tokens.cacheRead) / perMillion;
    return result;
  }
  if (reportedUSD) {
    result.usd = *reportedUSD;
    result.breakdown = CostBreakdown{0, 0, 0, 0, *reportedUSD};
    result.approximate = true;
  }
  return result;
}

}  // namespace tokvane
