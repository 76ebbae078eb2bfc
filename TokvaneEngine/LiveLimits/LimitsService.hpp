#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "TokvaneEngine/Runtime/Env.hpp"
#include "TokvaneEngine/LiveLimits/LimitsServiceClient.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Limits/ProviderLimits.hpp"
#include "TokvaneCore/Limits/ProviderStatus.hpp"
#include "TokvaneCore/Providers/LimitsProvider.hpp"
#include "TokvaneCore/Providers/RefreshPolicy.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"

namespace tokvane {

// Keeps every detected provider's live limits fresh. Per provider it decides
// when its limits provider may be asked again (300 s after the last attempt;
// 600, 1,200, then at most 1,800 s while it is unreachable or rate-limited;
// 30 s after a failed attempt when forced; after access was denied only when
// forced), runs at most one fetch at a time, keeps the stored windows, marked
// stale, when a failed fetch brings none, stores and reports every outcome
// and schedules the next attempt.
//
// Codex's limits are stored by the indexer too, from its logs, whenever it
// finds newer ones, and its provider answers from them while they are
// fresh. Whichever ends first, the newest limits known win: an answer is
// stored only in place of the limits that were stored when its provider was
// asked, and one made without limits stored meanwhile is asked for again.
//
// Everything runs on the main thread except the providers' fetches, which
// run through Env::runInBackground. Completion callbacks (`done`) run on the
// main thread once the operation, fetch and store included, has finished.
// The service must be owned by a std::shared_ptr: its scheduled tasks and
// pending fetch results hold it weakly.
class LimitsService : public std::enable_shared_from_this<LimitsService> {
 public:
  // Providers are keyed by their id; when two share one, the first wins.
  LimitsService(std::vector<std::shared_ptr<LimitsProvider>> providers, UsageStore& store, Preferences& preferences,
                Env& env);
  LimitsService(const LimitsService&) = delete;
  LimitsService& operator=(const LimitsService&) = delete;

  // Binds the service to the model (held weakly), reports the limits stored
  // for every registered provider (their fetchedAt counting as the last
  // attempt) and then, from the main queue, refreshes the model's present
  // providers, unforced. Call once.
  void start(std::weak_ptr<LimitsServiceClient> model);

  // Evaluates each provider with the given force; `done` runs when every
  // evaluation has finished.
  void refresh(std::vector<ProviderID> ids, bool force, std::function<void()> done = {});
  // Refreshes, unforced, the providers not attempted in the last 300 s whose
  // last success is none or more than 60 s old (a provider never seen counts).
  void refreshIfStale(const std::vector<ProviderID>& ids, std::function<void()> done = {});
  // Evaluates each provider, forced exactly for those whose last status was
  // accessDenied.
  void reevaluate(std::vector<ProviderID> ids, std::function<void()> done = {});
  // Decides for one provider whether a fetch is due and runs it, or schedules
  // the next evaluation.
  void evaluate(ProviderID id, bool force, std::function<void()> done = {});
  // Someone else stored limits of `id` (the indexer, from Codex's logs).
  // True when the service reports what they come to itself, once its
  // provider was asked with them stored: a fetch runs (it asks again when it
  // ends, if it was asked before they came), or the last answer was a
  // failure (asked again now: limits fresh enough for the provider replace
  // the failure, older ones come back stale with it). False when they stand
  // as stored, for the caller to take.
  bool storedLimitsChanged(ProviderID id);

  // Enabled in the preferences and, for Claude, with its live limits on.
  bool isActive(ProviderID id) const;

  // A read-only view of one provider's fetch state.
  struct StateView {
    std::optional<Date> lastAttempt, lastSuccess;
    std::optional<ProviderStatus> lastStatus;
    double currentDelay;
    bool inFlight;
    bool scheduled;
  };
  std::optional<StateView> state(ProviderID id) const;

  // A scheduled delay as actually slept: at least 1 s and at most the
  // longest back-off, whatever time left was computed (NaN sleeps 1 s).
  static double clampedDelay(double seconds);

  // Seconds after a failed attempt when a forced evaluation may retry.
  static constexpr double forcedRetryInterval = 30;
  // The shortest scheduled sleep.
  static constexpr double minimumSleep = 1;
  // How many times one evaluation asks its provider while limits stored
  // meanwhile keep overtaking the answers; the last answer is then merged
  // with what is stored by then.
  static constexpr int maximumAsks = 3;

 private:
  struct State {
    std::optional<Date> lastAttempt;
    std::optional<Date> lastSuccess;
    std::optional<ProviderStatus> lastStatus;
    double currentDelay = RefreshPolicy::minInterval;
    bool inFlight = false;
    std::shared_ptr<Cancellable> scheduled;
  };

  // Asks the provider, off the main thread (the `asks`th time for this
  // evaluation), noting first what is stored.
  void fetch(ProviderID id, Date evaluationTime, std::function<void()> done, int asks = 1);
  // `before`: the limits stored when the provider was asked.
  void apply(const ProviderLimits& result, const std::optional<ProviderLimits>& before, ProviderID id,
             Date evaluationTime, int asks, std::function<void()> done);
  void restoreFromStore();
  void scheduleEvaluation(ProviderID id, double delaySeconds);
  void cancelScheduled(ProviderID id);
  static ProviderLimits mergedWithStored(const ProviderLimits& fetched, const std::optional<ProviderLimits>& stored);

  // The stored limits; a failing read counts as nothing stored.
  std::optional<ProviderLimits> storedLimits(ProviderID id);
  // Stores the limits; a failing write is ignored.
  void storeLimits(const ProviderLimits& limits, ProviderID id);
  // Stores the limits in place of `expected`; false when something else is
  // stored by now. A failing write is ignored (true).
  bool replaceStoredLimits(const std::optional<ProviderLimits>& expected, const ProviderLimits& limits, ProviderID id);
  void report(ProviderID id, const ProviderLimits& limits);
  std::vector<ProviderID> activeIDs() const;
  bool isEnabled(ProviderID id) const;

  std::map<ProviderID, std::shared_ptr<LimitsProvider>> providers_;
  UsageStore& store_;
  Preferences& preferences_;
  Env& env_;
  std::map<ProviderID, State> states_;
  std::weak_ptr<LimitsServiceClient> model_;
};

}  // namespace tokvane
