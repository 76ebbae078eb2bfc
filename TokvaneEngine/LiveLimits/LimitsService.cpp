#include "TokvaneEngine/LiveLimits/LimitsService.hpp"

#include <algorithm>
#include <utility>

namespace tokvane {

namespace {

bool backsOff(ProviderStatus status) {
  return status == ProviderStatus::unreachable || status == ProviderStatus::rateLimited;
}

// Runs `done` once every one of `count` parts has called the returned callback.
std::function<void()> joining(size_t count, std::function<void()> done) {
  auto remaining = std::make_shared<size_t>(count);
  auto shared = std::make_shared<std::function<void()>>(std::move(done));
  return [remaining, shared] {
    if (*remaining == 0) return;
    if (--*remaining == 0 && *shared) (*shared)();
  };
}

}  // namespace

// clang-tidy 14 does not see the providers moved into try_emplace below.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
LimitsService::LimitsService(std::vector<std::shared_ptr<LimitsProvider>> providers, UsageStore& store,
                             Preferences& preferences, Env& env)
    : store_(store), preferences_(preferences), env_(env) {
  for (auto& provider : providers) {
    if (!provider) continue;
    providers_.try_emplace(provider->id(), std::move(provider));
  }
}

double LimitsService::clampedDelay(double seconds) {
  // Written so that NaN lands on the floor.
  if (!(seconds > minimumSleep)) return minimumSleep;
  return std::min(seconds, RefreshPolicy::maxBackoff);
}

void LimitsService::start(std::weak_ptr<LimitsServiceClient> model) {
  model_ = std::move(model);
  restoreFromStore();
  // The first refresh keeps the service and the model alive until it ends.
  auto self = shared_from_this();
  auto strongModel = model_.lock();
  env_.postToMain([self, strongModel] {
    std::vector<ProviderID> ids;
    if (strongModel) ids = strongModel->present();
    self->refresh(std::move(ids), false, [self, strongModel] {});
  });
}

void LimitsService::restoreFromStore() {
  const Date now = env_.now();
  for (const auto& [id, provider] : providers_) {
    const auto stored = storedLimits(id);
    if (!stored) continue;
    // A fetchedAt ahead of the clock (a skewed clock, a hand-edited ledger)
    // counts as now, or the provider would wait until the clock caught up.
    const Date attempt = std::min(stored->fetchedAt, now);
    State& state = states_[id];
    state.lastAttempt = attempt;
    state.lastStatus = stored->status;
    if (stored->status == ProviderStatus::ok) state.lastSuccess = attempt;
    if (auto model = model_.lock()) model->limitsRestored(id, *stored);
  }
}

// `ids` is a copy on purpose: an evaluation can report to the model at once,
// and the model may change the list it passed while this one is walked.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void LimitsService::refresh(std::vector<ProviderID> ids, bool force, std::function<void()> done) {
  if (ids.empty()) {
    if (done) done();
    return;
  }
  auto part = joining(ids.size(), std::move(done));
  for (ProviderID id : ids) evaluate(id, force, part);
}

void LimitsService::refreshIfStale(const std::vector<ProviderID>& ids, std::function<void()> done) {
  const Date now = env_.now();
  std::vector<ProviderID> stale;
  for (ProviderID id : ids) {
    const auto it = states_.find(id);
    if (it == states_.end() ||
        RefreshPolicy::shouldRefreshOnOpen(it->second.lastSuccess, it->second.lastAttempt, now)) {
      stale.push_back(id);
    }
  }
  refresh(std::move(stale), false, std::move(done));
}

// A copy of `ids` for the same reason as in refresh.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void LimitsService::reevaluate(std::vector<ProviderID> ids, std::function<void()> done) {
  if (ids.empty()) {
    if (done) done();
    return;
  }
  auto part = joining(ids.size(), std::move(done));
  for (ProviderID id : ids) {
    const auto it = states_.find(id);
    const bool force = it != states_.end() && it->second.lastStatus == ProviderStatus::accessDenied;
    evaluate(id, force, part);
  }
}

void LimitsService::evaluate(ProviderID id, bool force, std::function<void()> done) {
  const Date now = env_.now();
  auto finish = [&done] {
    if (done) done();
  };

  if (!providers_.count(id)) return finish();

  if (id == ProviderID::claude && !preferences_.claudeLiveLimits()) {
    cancelScheduled(id);
    const auto stored = storedLimits(id);
    const bool placeholderStored = stored && stored->status == ProviderStatus::unavailable && stored->windows.empty() &&
                                   !stored->credits && !stored->plan;
    if (!placeholderStored) {
      ProviderLimits placeholder;
      placeholder.status = ProviderStatus::unavailable;
      placeholder.fetchedAt = now;
      storeLimits(placeholder, id);
      report(id, placeholder);
    }
    return finish();
  }

  if (!isEnabled(id)) {
    cancelScheduled(id);
    return finish();
  }

  const auto it = states_.find(id);
  State fresh;
  State& state = it != states_.end() ? it->second : fresh;

  if (state.inFlight) return finish();

  if (state.lastStatus == ProviderStatus::accessDenied && !force) {
    cancelScheduled(id);
    return finish();
  }

  // An attempt ahead of the clock (the clock was set back) counts as now.
  if (state.lastAttempt && *state.lastAttempt > now) state.lastAttempt = now;

  const bool failed = state.lastStatus && *state.lastStatus != ProviderStatus::ok;
  const bool backingOff = state.lastStatus && backsOff(*state.lastStatus);
  const double normalInterval =
      backingOff ? std::max(state.currentDelay, RefreshPolicy::minInterval) : RefreshPolicy::minInterval;

  bool due = true;
  if (state.lastAttempt) {
    const double elapsed = now - *state.lastAttempt;
    due = elapsed >= ((force && failed) ? forcedRetryInterval : normalInterval);
  }

  if (!due) {
    // A forced evaluation that is not due schedules with the normal delay too.
    if (!state.scheduled) scheduleEvaluation(id, (*state.lastAttempt + normalInterval) - now);
    return finish();
  }

  state.inFlight = true;
  state.lastAttempt = now;
  if (state.scheduled) state.scheduled->cancel();
  state.scheduled = nullptr;
  if (it == states_.end()) states_.emplace(id, fresh);
  fetch(id, now, std::move(done));
}

bool LimitsService::storedLimitsChanged(ProviderID id) {
  if (!providers_.count(id) || !isActive(id)) return false;
  const auto it = states_.find(id);
  if (it == states_.end()) return false;
  State& state = it->second;
  if (state.inFlight) return true;
  // An ok answer stands beside newer limits; access denied is retried only
  // when forced.
  if (!state.lastStatus || *state.lastStatus == ProviderStatus::ok ||
      *state.lastStatus == ProviderStatus::accessDenied) {
    return false;
  }
  // Limits read from logs are ok ones; a failure stored is this service's
  // own answer, which an answer asked again after they came already is.
  if (const auto stored = storedLimits(id); !stored || stored->status != ProviderStatus::ok) return false;
  const Date now = env_.now();
  state.inFlight = true;
  state.lastAttempt = now;
  if (state.scheduled) state.scheduled->cancel();
  state.scheduled = nullptr;
  fetch(id, now, {});
  return true;
}

void LimitsService::fetch(ProviderID id, Date evaluationTime, std::function<void()> done, int asks) {
  std::shared_ptr<LimitsProvider> provider = providers_.at(id);
  std::weak_ptr<LimitsService> weak = weak_from_this();
  Env* env = &env_;
  // What is stored as the provider is asked: whatever is stored after this,
  // its answer may not have seen.
  std::optional<ProviderLimits> before = storedLimits(id);
  env_.runInBackground(
      [provider, weak, env, id, evaluationTime, asks, before = std::move(before), done = std::move(done)]() mutable {
        ProviderLimits result;
        try {
          result = provider->fetch(evaluationTime);
        } catch (...) {
          // Providers report failures as a status; one that throws anyway is
          // taken as unreachable rather than leaving the provider in flight.
          result = ProviderLimits{};
          result.status = ProviderStatus::unreachable;
          result.fetchedAt = evaluationTime;
        }
        env->postToMain([weak, id, evaluationTime, asks, result = std::move(result), before = std::move(before),
                         done = std::move(done)]() mutable {
          if (auto self = weak.lock()) {
            self->apply(result, before, id, evaluationTime, asks, std::move(done));
          } else if (done) {
            done();
          }
        });
      });
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): `done` moves on to a fetch asked again.
void LimitsService::apply(const ProviderLimits& result, const std::optional<ProviderLimits>& before, ProviderID id,
                          Date evaluationTime, int asks, std::function<void()> done) {
  if (!isActive(id)) {
    states_[id].inFlight = false;
    cancelScheduled(id);
    // Limits stored meanwhile by someone else are the model's to show.
    if (const auto stored = storedLimits(id); stored && stored != before) report(id, *stored);
    if (done) done();
    return;
  }

  ProviderLimits merged = mergedWithStored(result, before);
  if (!replaceStoredLimits(before, merged, id)) {
    // Limits were stored while the provider was asked: the indexer's, from
    // Codex's logs. An ok answer at least as new as them still stands; any
    // other answer was made without them (a failure that knew of no windows,
    // older windows come back stale, or older limits answered as fresh), so
    // the provider is asked again, with them stored.
    const auto stored = storedLimits(id);
    const bool answerIsNewest =
        result.status == ProviderStatus::ok && (!stored || !(stored->fetchedAt > result.fetchedAt));
    if (!answerIsNewest && asks < maximumAsks) {
      const Date now = env_.now();
      states_[id].lastAttempt = now;
      fetch(id, now, std::move(done), asks + 1);
      return;
    }
    merged = answerIsNewest ? result : mergedWithStored(result, stored);
    storeLimits(merged, id);
  }

  State& state = states_[id];
  state.inFlight = false;
  state.lastStatus = result.status;
  if (result.status == ProviderStatus::ok) state.lastSuccess = evaluationTime;
  state.currentDelay = RefreshPolicy::nextDelay(result.status, state.currentDelay);
  const double delay = state.currentDelay;

  report(id, merged);
  if (result.status != ProviderStatus::accessDenied) scheduleEvaluation(id, delay);
  if (done) done();
}

ProviderLimits LimitsService::mergedWithStored(const ProviderLimits& fetched,
                                               const std::optional<ProviderLimits>& stored) {
  if (fetched.status == ProviderStatus::ok || !fetched.windows.empty() || !stored ||
      (stored->windows.empty() && !stored->credits)) {
    return fetched;
  }
  ProviderLimits kept = stored->markedStale();
  kept.status = fetched.status;
  return kept;
}

void LimitsService::scheduleEvaluation(ProviderID id, double delaySeconds) {
  const auto active = activeIDs();
  if (std::find(active.begin(), active.end(), id) == active.end()) return;
  cancelScheduled(id);
  std::weak_ptr<LimitsService> weak = weak_from_this();
  auto handle = env_.scheduleOnMain(clampedDelay(delaySeconds), [weak, id] {
    auto self = weak.lock();
    if (!self) return;
    // The task is over: forget its handle without cancelling anything.
    self->states_[id].scheduled = nullptr;
    self->evaluate(id, false);
  });
  states_[id].scheduled = std::move(handle);
}

void LimitsService::cancelScheduled(ProviderID id) {
  const auto it = states_.find(id);
  if (it == states_.end()) return;
  if (it->second.scheduled) it->second.scheduled->cancel();
  it->second.scheduled = nullptr;
}

std::optional<ProviderLimits> LimitsService::storedLimits(ProviderID id) {
  try {
    return store_.limits(id);
  } catch (...) {
    return std::nullopt;
  }
}

bool LimitsService::replaceStoredLimits(const std::optional<ProviderLimits>& expected, const ProviderLimits& limits,
                                        ProviderID id) {
  try {
    return store_.replaceLimits(expected, limits, id);
  } catch (...) {
    // The state and the report go on as if the value had been stored.
    return true;
  }
}

void LimitsService::storeLimits(const ProviderLimits& limits, ProviderID id) {
  try {
    store_.setLimits(limits, id);
  } catch (...) {
    // The state and the report go on as if the value had been stored.
  }
}

void LimitsService::report(ProviderID id, const ProviderLimits& limits) {
  if (auto model = model_.lock()) model->limitsDidUpdate(id, limits);
}

std::vector<ProviderID> LimitsService::activeIDs() const {
  if (auto model = model_.lock()) return model->present();
  return {};
}

bool LimitsService::isEnabled(ProviderID id) const {
  const auto enabled = preferences_.enabledProviders();
  return std::find(enabled.begin(), enabled.end(), id) != enabled.end();
}

bool LimitsService::isActive(ProviderID id) const {
  return isEnabled(id) && (id != ProviderID::claude || preferences_.claudeLiveLimits());
}

std::optional<LimitsService::StateView> LimitsService::state(ProviderID id) const {
  const auto it = states_.find(id);
  if (it == states_.end()) return std::nullopt;
  const State& s = it->second;
  return StateView{s.lastAttempt,  s.lastSuccess, s.lastStatus,
                   s.currentDelay, s.inFlight,    s.scheduled && !s.scheduled->isCancelled()};
}

}  // namespace tokvane
