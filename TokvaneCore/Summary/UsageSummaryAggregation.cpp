// The usage summary made from ledger rows: priced and summed by provider,
// model and day.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TokvaneCore/Foundation/Saturating.hpp"
#include "TokvaneCore/Summary/UsageSummary.hpp"

namespace tokvane {

namespace {

// This gives one slot per provider in the per-provider arrays. slotOf indexes them by the enum's
// underlying value.
constexpr std::size_t providerCount = allProviders.size();

std::size_t slotOf(ProviderID provider) { return static_cast<std::size_t>(provider); }

// Sums of one window day: over all providers, and per provider.
struct DaySums {
  // present lets perDay list a day that has sessions but no tokens, and leave out a day that has
  // neither.
  bool present = false;  // some row or session group carries the day's key
  int64_t tokens = 0;
  double costUSD = 0;
  int64_t sessions = 0;
  // The per-provider arrays let the daily chart points be filled provider by provider after the
  // row pass.
  std::array<int64_t, providerCount> providerTokens{};
  std::array<double, providerCount> providerCostUSD{};
};

struct ProviderSums {
  bool present = false;  // some row or session group in the window
  int64_t tokens = 0;
  double costUSD = 0;
  bool approximate = false;
  int64_t sessions = 0;
};

struct ModelKey {
  ProviderID provider;
  std::string model;

  friend bool operator==(const ModelKey&, const ModelKey&) = default;
};

struct ModelKeyHash {
  std::size_t operator()(const ModelKey& key) const noexcept {
    const std::size_t h = std::hash<std::string_view>{}(key.model);
    // The provider is mixed into the model name's hash, so one model name under two providers gets
    // different hashes.
    return h ^ (static_cast<std::size_t>(key.provider) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
  }
};

struct ModelSums {
  TokenCounts tokens;
  // Keeping the cost optional separates a model that had no cost from one whose costs summed to 0.
  std::optional<double> costUSD;  // absent while none of the pair's rows had a cost
  bool approximate = false;
};

// A cost as the orderings compare it. Sums of extreme reported costs in a
// damaged ledger could reach NaN, which compares with nothing; ranking it
// lowest keeps every ordering total.
double costRank(double cost) { return std::isnan(cost) ? -std::numeric_limits<double>::infinity() : cost; }

// Models: priced first, then the larger cost, the larger processed count,
// the provider's raw text, the model name.
bool modelBefore(const UsageSummary::ModelRow& a, const UsageSummary::ModelRow& b) {
  // When exactly one of the two rows has a cost, that row sorts first.
  if (a.costUSD.has_value() != b.costUSD.has_value()) return a.costUSD.has_value();
  if (a.costUSD) {
    const double costA = costRank(*a.costUSD);
    const double costB = costRank(*b.costUSD);
    if (costA != costB) return costA > costB;
  }
  const int64_t tokensA = a.tokens.processed();
  const int64_t tokensB = b.tokens.processed();
  // The final ties on provider text and model name make the order total, so the arbitrary
  // iteration order of byModel never shows in the result.
  if (tokensA != tokensB) return tokensA > tokensB;
  const std::string_view providerA = rawValue(a.provider);
  const std::string_view providerB = rawValue(b.provider);
  if (providerA != providerB) return providerA < providerB;
  return a.model < b.model;
}

// A whole of zero, a negative whole, or NaN gives 0 instead of dividing.
double share(double part, double whole) { return whole > 0 ? part / whole : 0; }

// For example, 250 of 1000 gives 0.25; a total of 0 gives 0.
double tokenShare(int64_t part, int64_t processedTotal) {
  return processedTotal >= 1 ? static_cast<double>(part) / static_cast<double>(processedTotal) : 0;
}

}  // namespace

UsageSummary UsageSummary::make(const LedgerRows& rows, const SummaryWindow& window, const PriceTable& prices) {
  // The single-ledger form is one counted part with no part totals.
  return make({Part{&rows, true}}, window, prices);
}

UsageSummary UsageSummary::make(const std::vector<Part>& parts, const SummaryWindow& window, const PriceTable& prices,
                                std::vector<PartTotal>* totals) {
  // There is one DaySums per distinct day key, so two window dates that share a key also share
  // their sums.
  std::vector<DaySums> byDay(window.slotCount());
  // A key inside the window's range that no window date carries gives null. Such a row still
  // counts in the totals, the tools and the models, but on no day.
  const auto daySums = [&](const std::string& key) -> DaySums* {
    const auto it = window.slotOfKey.find(key);
    return it == window.slotOfKey.end() ? nullptr : &byDay[it->second];
  };
  std::array<ProviderSums, providerCount> byProvider{};
  std::unordered_map<ModelKey, ModelSums, ModelKeyHash> byModel;

  UsageSummary summary;
  summary.days = window.days;
  summary.windowEnd = window.start;
  // Rows of one model look its price up once (a name the list lacks costs a
  // pattern search each time).
  std::unordered_map<std::string_view, const ModelPrice*> priceOf;

  // Part totals start at zero, one per part in order, so a part with no rows in the window reports
  // 0 and 0.
  if (totals) totals->assign(parts.size(), PartTotal{});
  for (std::size_t part = 0; part < parts.size(); ++part) {
    const bool counted = parts[part].counted;
    // A part's own sums, made as the summary's are.
    double partCost = 0;
    TokenCounts partTokens;
    // Each part's rows pointer must be set, because it is dereferenced without a check.
    for (const LedgerRows::Daily& row : parts[part].rows->daily) {
      if (!window.holds(row.day)) continue;
      // Each distinct model name is priced once across all parts. A failed lookup is also cached
      // as null, so later rows skip the search.
      auto [known, added] = priceOf.try_emplace(row.model, nullptr);
      if (added) known->second = prices.price(row.model);
      // Pricing runs for uncounted parts as well, because their own PartTotal needs the cost.
      const PricedCost priced = PriceTable::cost(known->second, row.tokens, row.reported);
      partTokens += row.tokens;
      if (priced.usd) partCost += *priced.usd;
      // From here on only counted parts add to the summary; an uncounted part reaches only its
      // PartTotal.
      if (!counted) continue;
      const int64_t processed = row.tokens.processed();
      const std::size_t p = slotOf(row.provider);

      summary.tokens += row.tokens;
      ProviderSums& provider = byProvider[p];
      provider.present = true;
      // Counts add with saturation, so an extreme ledger caps at the limit instead of overflowing.
      provider.tokens = saturating::add(provider.tokens, processed);
      provider.approximate = provider.approximate || priced.approximate;
      DaySums* day = daySums(row.day);
      if (day) {
        day->present = true;
        day->tokens = saturating::add(day->tokens, processed);
        day->providerTokens[p] = saturating::add(day->providerTokens[p], processed);
      }
      // operator[] creates the model's sums on the pair's first row.
      ModelSums& model = byModel[ModelKey{row.provider, row.model}];
      model.tokens += row.tokens;
      model.approximate = model.approximate || priced.approximate;

      if (priced.usd) {
        const double usd = *priced.usd;
        summary.totalCostUSD += usd;
        provider.costUSD += usd;
        if (day) {
          day->costUSD += usd;
          day->providerCostUSD[p] += usd;
        }
        // value_or(0) turns an absent cost into the first row's cost.
        model.costUSD = model.costUSD.value_or(0) + usd;
        // A cost without a breakdown reaches totalCostUSD but not costByType.
        if (priced.breakdown) {
          summary.costByType.input += priced.breakdown->input;
          summary.costByType.cacheRead += priced.breakdown->cacheRead;
          summary.costByType.cacheWrite += priced.breakdown->cacheWrite;
          summary.costByType.output += priced.breakdown->output;
          summary.costByType.other += priced.breakdown->other;
        }
      } else {
        // A single counted row in the window without a cost is enough to set the flag.
        summary.hasUnknownPrices = true;
      }
      // Savings are added whether or not the row got a cost.
      summary.cacheSavingsUSD += priced.cacheSavingsUSD;
    }
    // The part's counters are summed first and then reduced to processed, as the summary's total
    // is.
    if (totals) (*totals)[part] = PartTotal{partCost, partTokens.processed()};
    if (!counted) continue;

    // Sessions are read only for counted parts, and PartTotal carries none.
    for (const LedgerRows::Sessions& group : parts[part].rows->sessions) {
      if (!window.holds(group.day)) continue;
      ProviderSums& provider = byProvider[slotOf(group.provider)];
      provider.present = true;
      provider.sessions = saturating::add(provider.sessions, group.count);
      if (DaySums* day = daySums(group.day)) {
        day->present = true;
        day->sessions = saturating::add(day->sessions, group.count);
      }
    }
  }

  const int64_t processedTotal = summary.tokens.processed();

  // Providers are visited in the allProviders order; a provider with no row and no session group
  // in the window gets no tool and no chart points.
  for (const ProviderID id : allProviders) {
    const ProviderSums& provider = byProvider[slotOf(id)];
    if (!provider.present) continue;
    summary.sessions = saturating::add(summary.sessions, provider.sessions);
    summary.tools.push_back(UsageSummary::Tool{id, provider.sessions, provider.tokens, provider.costUSD,
                                               share(provider.costUSD, summary.totalCostUSD),
                                               tokenShare(provider.tokens, processedTotal), provider.approximate});
    // Every window date gets a point, with zeros on days without use. Dates that share a key
    // repeat that key's sums.
    for (std::size_t i = 0; i < window.dates.size(); ++i) {
      const DaySums& day = byDay[window.daySlots[i]];
      summary.daily.push_back(
          UsageSummary::DayPoint{window.dates[i], id, day.providerTokens[slotOf(id)], day.providerCostUSD[slotOf(id)]});
    }
  }
  // Equal costs keep the declared provider order.
  std::stable_sort(summary.tools.begin(), summary.tools.end(),
                   [](const auto& a, const auto& b) { return costRank(a.costUSD) > costRank(b.costUSD); });

  summary.models.reserve(byModel.size());
  // byModel iterates in no fixed order; the sort below fixes the order.
  for (auto& [key, model] : byModel) {
    summary.models.push_back(UsageSummary::ModelRow{
        key.provider, key.model, model.costUSD, share(model.costUSD.value_or(0), summary.totalCostUSD),
        tokenShare(model.tokens.processed(), processedTotal), model.tokens, model.approximate});
  }
  std::sort(summary.models.begin(), summary.models.end(), modelBefore);

  // The walk goes from the newest date to the oldest, and i-- > 0 ends after index 0 without
  // wrapping. Days not present are left out.
  for (std::size_t i = window.dates.size(); i-- > 0;) {
    const DaySums& day = byDay[window.daySlots[i]];
    if (!day.present) continue;
    summary.perDay.push_back(UsageSummary::DayRow{window.dates[i], day.costUSD, day.tokens, day.sessions});
  }

  return summary;
}

}  // namespace tokvane
