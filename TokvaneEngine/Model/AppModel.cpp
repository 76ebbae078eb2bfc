#include "TokvaneEngine/Model/AppModel.hpp"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "TokvaneEngine/Runtime/ErrorText.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Snapshot/Snapshot.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"

namespace tokvane {

std::shared_ptr<AppModel> AppModel::create(Dependencies dependencies) {
  return std::shared_ptr<AppModel>(new AppModel(std::move(dependencies)));
}

AppModel::AppModel(Dependencies dependencies) : deps_(std::move(dependencies)) {
  if (!deps_.calendar) deps_.calendar = std::make_shared<LocalCalendar>();
  if (!deps_.prices) deps_.prices = std::make_shared<PriceTable>();
  savesHistory_ = !deps_.temporaryLedger && !(deps_.store && deps_.store->isReadOnly());
}

std::shared_ptr<Subscription> AppModel::observe(std::function<void(Property)> callback) {
  return observers_.subscribe(std::move(callback));
}

// ---------------------------------------------------------------------------
// Start

void AppModel::start() {
  updatePresent();
  updateSavesHistory();
  // The first publish shows what the ledger already holds.
  schedulePublish();
  deps_.limitsService->start(std::weak_ptr<LimitsServiceClient>(weak_from_this()));

  std::weak_ptr<AppModel> weak = weak_from_this();
  Env* env = &deps_.env;
  refreshObserver_ = deps_.notifications.observe(refreshNotificationName, [weak, env] {
    env->postToMain([weak] {
      if (auto self = weak.lock()) self->refresh(false);
    });
  });
  // The snapshot lists the enabled providers in the user's order: a switch
  // or a move shows on the widgets now, not at the next limits change; so
  // does the choice of every machine or this one.
  providersObserver_ = deps_.preferences.observe([weak](Preferences::Property property) {
    if (property != Preferences::Property::disabledProviders && property != Preferences::Property::providerOrder &&
        property != Preferences::Property::machineScope) {
      return;
    }
    if (auto self = weak.lock()) self->schedulePublish();
  });

  if (deps_.machines) {
    deps_.machines->start([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->observers_.notify(Property::machines);
      // The other machines' rows reach the views and the widgets.
      self->schedulePublish();
    });
  }

  // "Today" follows the calendar without new usage: a new day, a clock
  // set or a zone changed is published.
  dayWatch_ = DayWatch::start(deps_.env, deps_.calendar, [weak](DayWatch::Reason reason) {
    if (auto self = weak.lock()) self->dayMayHaveChanged(reason);
  });

  // The watch is in place before the first run reads a log: a line written
  // after the run read its file raises an event, whose change run waits
  // behind the first run and reads it. A watch set up only once the run had
  // ended would miss such a line until the next change of its log, which
  // never comes once the tool's session is over.
  startWatching();
  runFullIndex([](AppModel& self, const IndexOutcome& outcome) {
    self.indexedOnce_ = true;
    self.applyOutcome(outcome);
    self.firstIndexEnded_ = true;
  });
}

void AppModel::dayMayHaveChanged(DayWatch::Reason reason) {
  const Date now = deps_.env.now();
  // Read while nothing else happens, so that a computer left on without
  // usage for days is not taken for a clock that jumped.
  readClock(now);
  if (reason == DayWatch::Reason::timer && publishedDay_ && dayKey(now, *deps_.calendar) == *publishedDay_) return;
  schedulePublish();
}

IndexerService::Progress AppModel::progressForwarder() {
  std::weak_ptr<AppModel> weak = weak_from_this();
  Env* env = &deps_.env;
  return [weak, env](const std::optional<IndexingProgress>& progress) {
    env->postToMain([weak, progress] {
      if (auto self = weak.lock()) self->handleProgress(progress);
    });
  };
}

void AppModel::runFullIndex(std::function<void(AppModel&, const IndexOutcome&)> then) {
  std::weak_ptr<AppModel> weak = weak_from_this();
  Env* env = &deps_.env;
  // The completion runs on the indexer's thread, after the run's last
  // progress value was posted, so the main thread sees them in that order.
  deps_.indexer.indexAll(progressForwarder(), [weak, env, then = std::move(then)](IndexOutcome outcome) {
    env->postToMain([weak, then, outcome] {
      auto self = weak.lock();
      if (!self) return;
      self->noteUnsaved(outcome);
      then(*self, outcome);
    });
  });
}

// ---------------------------------------------------------------------------
// Limits

void AppModel::refresh(bool force, std::function<void()> done) {
  ++refreshesInFlight_;
  setRefreshing(true);
  updatePresent();
  std::weak_ptr<AppModel> weak = weak_from_this();
  deps_.limitsService->refresh(present_, force, [weak, done = std::move(done)] {
    if (auto self = weak.lock()) {
      if (--self->refreshesInFlight_ <= 0) {
        self->refreshesInFlight_ = 0;
        self->setRefreshing(false);
      }
    }
    if (done) done();
  });
}

void AppModel::refreshLimitsIfStale(std::function<void()> done) {
  deps_.limitsService->refreshIfStale(present_, std::move(done));
}

void AppModel::limitsRestored(ProviderID id, const ProviderLimits& limits) {
  restored_.insert(id);
  if (auto it = limits_.find(id); it != limits_.end() && it->second == limits) return;
  limits_[id] = limits;
  observers_.notify(Property::limits);
  schedulePublish();
}

void AppModel::limitsDidUpdate(ProviderID id, const ProviderLimits& limits) {
  if (auto it = limits_.find(id); it != limits_.end() && it->second == limits) return;
  restored_.erase(id);
  limits_[id] = limits;
  observers_.notify(Property::limits);
  schedulePublish();
}

void AppModel::updatePresent() { setPresent(deps_.locations.presentAmong(deps_.preferences.enabledProviders())); }

void AppModel::presenceMayHaveChanged() {
  const std::vector<ProviderID> before = present_;
  updatePresent();
  std::vector<ProviderID> arrived;
  for (ProviderID id : present_) {
    if (std::find(before.begin(), before.end(), id) == before.end()) arrived.push_back(id);
  }
  // Its limits were never asked for: without this the card would wait for
  // the next refresh.
  if (!arrived.empty()) deps_.limitsService->refresh(std::move(arrived), false);
}

// ---------------------------------------------------------------------------
// Index runs

void AppModel::reread(ProviderID id, std::function<void()> done) {
  if (rereading_.count(id)) {
    if (done) done();
    return;
  }
  rereading_.insert(id);
  observers_.notify(Property::rereading);

  std::weak_ptr<AppModel> weak = weak_from_this();
  Env* env = &deps_.env;
  std::shared_ptr<UsageStore> store = deps_.store;
  env->runInBackground([weak, env, store, id, done = std::move(done)]() mutable {
    std::optional<std::string> failure;
    try {
      store->resetCursors(id);
    } catch (...) {
      failure = errorText(std::current_exception());
    }
    env->postToMain([weak, id, failure = std::move(failure), done = std::move(done)] {
      auto self = weak.lock();
      if (!self) return;
      if (failure) {
        self->deps_.env.log("Tokvane: resetting " + std::string(rawValue(id)) + " cursors failed: " + *failure);
        self->rereading_.erase(id);
        self->observers_.notify(Property::rereading);
        if (done) done();
        return;
      }
      // A full run: this provider's files are read from their beginning
      // (their cursors are gone), the others go on from their cursors.
      self->runFullIndex([id, done](AppModel& model, const IndexOutcome& outcome) {
        model.applyOutcome(outcome);
        model.rereading_.erase(id);
        model.observers_.notify(Property::rereading);
        if (done) done();
      });
    });
  });
}

void AppModel::applyOutcome(const IndexOutcome& outcome) {
  // Limits from the logs that a fetch may not have seen, or that came after
  // a failed one, are first asked of Codex's provider again by the limits
  // service, which reports what they come to; otherwise they are shown as
  // stored.
  if (outcome.codexLimitsUpdated && !deps_.limitsService->storedLimitsChanged(ProviderID::codex)) {
    std::optional<ProviderLimits> stored;
    try {
      stored = deps_.store->limits(ProviderID::codex);
    } catch (...) {
      // A failing read counts as nothing stored.
    }
    if (stored) {
      restored_.erase(ProviderID::codex);
      limits_[ProviderID::codex] = *stored;
      observers_.notify(Property::limits);
    }
  }
  updateSavesHistory();
  pruneIfDue();
  schedulePublish();
}

bool AppModel::readClock(Date now) {
  if (!clock_) {
    // A ledger pruned before the clock was remembered: its last prune is
    // the last time the clock was seen.
    clock_ = ClockTrust::Record{deps_.defaults.dateValue(clockSeenAtKey), deps_.defaults.dateValue(clockJumpSeenAtKey)};
    if (!clock_->seenAt) clock_->seenAt = deps_.defaults.dateValue(lastPruneAtKey);
    clockSeenWritten_ = deps_.defaults.dateValue(clockSeenAtKey);
  }
  const ClockTrust::Record before = *clock_;
  const ClockTrust::Reading reading = ClockTrust::read(before, now);
  *clock_ = reading.record;
  if (const auto line = ClockTrust::logLine(reading, before)) {
    deps_.env.log(*line);
    pruneWaitLogged_ = reading.verdict == ClockTrust::Verdict::jumpedAhead;
  }
  if (reading.record.jumpSeenAt != before.jumpSeenAt) {
    if (reading.record.jumpSeenAt) {
      deps_.defaults.set(clockJumpSeenAtKey, *reading.record.jumpSeenAt);
    } else {
      deps_.defaults.remove(clockJumpSeenAtKey);
    }
  }
  // The time seen is written an hour apart at most (a day's gap is what
  // counts), and at once when the clock went back or a jump came or went.
  constexpr double writeEvery = 3600;
  if (!clockSeenWritten_ || !std::isfinite(clockSeenWritten_->secondsSinceReferenceDate) || now < *clockSeenWritten_ ||
      now - *clockSeenWritten_ >= writeEvery || reading.verdict == ClockTrust::Verdict::jumpedAhead ||
      reading.verdict == ClockTrust::Verdict::believedAgain) {
    deps_.defaults.set(clockSeenAtKey, now);
    clockSeenWritten_ = now;
  }
  return reading.believed();
}

void AppModel::pruneIfDue() {
  const Date now = deps_.env.now();
  const bool clockBelieved = readClock(now);
  if (const auto last = deps_.defaults.dateValue(lastPruneAtKey);
      last && std::isfinite(last->secondsSinceReferenceDate)) {
    const double elapsed = now - *last;
    // A last prune in the future means the clock was set back since; it must
    // not hold pruning off until the clock catches up, so it counts as due.
    if (elapsed >= 0 && elapsed < pruneInterval) return;
  }
  // A read-only ledger keeps every row until it can be written again.
  if (pruning_ || deps_.store->isReadOnly()) return;
  if (!clockBelieved) {
    if (!pruneWaitLogged_) {
      deps_.env.log("Tokvane: the ledger is not pruned yet: the clock moved ahead on " +
                    ISO8601::format(*clock_->jumpSeenAt) + " and has not run on from there for a day");
      pruneWaitLogged_ = true;
    }
    return;
  }
  // Deleting years of rows takes a good part of a second: it runs off the
  // main thread, and the day counts as pruned once it is done.
  pruning_ = true;
  std::shared_ptr<UsageStore> store = deps_.store;
  std::shared_ptr<const Calendar> calendar = deps_.calendar;
  std::weak_ptr<AppModel> weak = weak_from_this();
  Env* env = &deps_.env;
  env->runInBackground([store = std::move(store), calendar = std::move(calendar), now, weak, env]() mutable {
    bool pruned = false;
    try {
      pruned = LedgerRetention::prune(*store, now, *calendar);
    } catch (...) {
      // "lastPruneAt" stays, so the next outcome tries again.
      env->log("Tokvane: prune failed: " + errorText(std::current_exception()));
    }
    if (pruned) dropCursorsOfRemovedLogs(*store, *env);
    env->postToMain([weak, pruned, now] {
      auto self = weak.lock();
      if (!self) return;
      self->pruning_ = false;
      if (pruned) self->deps_.defaults.set(lastPruneAtKey, now);
    });
  });
}

void AppModel::dropCursorsOfRemovedLogs(UsageStore& store, Env& env) {
  // Without this the cursors table only grows: every log ever read keeps
  // its row after the tool deleted it. Only a file that is certainly gone
  // loses its cursor; one that cannot be looked at now (a folder without
  // permission, a path kept with its invalid bytes replaced) keeps it.
  const auto isGone = [](const std::string& path) {
    if (path.find("\xEF\xBF\xBD") != std::string::npos) return false;
    struct stat status;
    return ::lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
  };
  try {
    store.dropCursors(isGone);
  } catch (...) {
    env.log("Tokvane: dropping the cursors of removed logs failed: " + errorText(std::current_exception()));
  }
}

void AppModel::handleProgress(const std::optional<IndexingProgress>& progress) {
  // A provider's pass ended: its rows are complete enough to show.
  if (indexing_ && (!progress || progress->provider != indexing_->provider)) schedulePublish();
  setIndexing(progress);
}

void AppModel::startWatching() {
  if (watcher_) return;
  // Every root, whether it exists yet or not: one that is missing (the tool
  // is installed later) or removed is waited for, and read once it appears.
  // The login folders come along so that a login that appears is seen too;
  // the indexer ignores what lies outside the log roots.
  std::vector<std::filesystem::path> roots;
  for (auto& root : deps_.locations.logRoots()) roots.push_back(std::move(root.folder));
  for (auto& folder : deps_.locations.loginFolders()) roots.push_back(std::move(folder));

  std::weak_ptr<AppModel> weak = weak_from_this();
  Env* env = &deps_.env;
  watcher_ = std::make_unique<DirectoryWatcher>(
      std::move(roots), watchLatency,
      [weak, env](const std::vector<std::string>& paths) {
        env->postToMain([weak, paths] {
          if (auto self = weak.lock()) self->indexChanged(paths);
        });
      },
      deps_.env);
  watcher_->start();
  // What came or went before the watch was in place.
  presenceMayHaveChanged();
}

void AppModel::indexChanged(const std::vector<std::string>& paths) {
  // Any change may be a tool's folder or login coming or going; asking is a
  // few stat calls, cheaper than telling which paths could matter.
  presenceMayHaveChanged();
  runChangeIndex(paths);
}

void AppModel::runChangeIndex(const std::vector<std::string>& paths) {
  std::weak_ptr<AppModel> weak = weak_from_this();
  Env* env = &deps_.env;
  deps_.indexer.index(paths, [weak, env](IndexOutcome outcome) {
    env->postToMain([weak, outcome] {
      auto self = weak.lock();
      if (!self) return;
      self->noteUnsaved(outcome);
      self->updateSavesHistory();
      // A run that found nothing new changes nothing worth a prune or a publish.
      if (outcome.newEvents > 0 || outcome.codexLimitsUpdated) self->applyOutcome(outcome);
    });
  });
}

void AppModel::noteUnsaved(const IndexOutcome& outcome) {
  writesFailing_ = outcome.unsavedFiles > 0;
  if (!writesFailing_) {
    unsavedRetryDelay_ = unsavedRetryFirst;
    if (unsavedRetry_) unsavedRetry_->cancel();
    unsavedRetry_.reset();
    return;
  }
  // One retry waits at a time; a run that ends meanwhile leaves it be.
  if (unsavedRetry_ && !unsavedRetry_->isCancelled()) return;
  const double delay = unsavedRetryDelay_;
  unsavedRetryDelay_ = std::min(delay * 2, unsavedRetryLongest);
  std::weak_ptr<AppModel> weak = weak_from_this();
  unsavedRetry_ = deps_.env.scheduleOnMain(delay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->unsavedRetry_.reset();
    self->runChangeIndex({});
  });
}

// ---------------------------------------------------------------------------
// Publishing

void AppModel::schedulePublish() {
  if (publishing_) {
    publishAgain_ = true;
    return;
  }
  publishing_ = true;
  std::weak_ptr<AppModel> weak = weak_from_this();
  deps_.env.postToMain([weak] {
    if (auto self = weak.lock()) self->runPublishLoop();
  });
}

void AppModel::runPublishLoop() {
  publishAgain_ = false;
  std::weak_ptr<AppModel> weak = weak_from_this();
  publish([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->publishAgain_) {
      self->runPublishLoop();
    } else {
      self->publishing_ = false;
    }
  });
}

void AppModel::publish(std::function<void()> passEnded) {
  // The inputs are taken now; a change during the pass is published by the
  // pass its own request causes.
  std::shared_ptr<UsageStore> store = deps_.store;
  std::shared_ptr<const PriceTable> prices = deps_.prices;
  std::shared_ptr<const Calendar> calendar = deps_.calendar;
  std::map<ProviderID, ProviderLimits> limits = limits_;
  std::vector<ProviderID> order = deps_.preferences.enabledProviders();
  std::shared_ptr<SnapshotWriter> snapshots = snapshotWriter();
  // The other machines of the shared folder, if any: the rows of those
  // counted join this machine's in a summary of every machine, and each
  // gets its own figures for the Machines page.
  std::optional<MachineRoster> roster;
  if (deps_.machines && deps_.machines->isSharing() && deps_.machines->roster().machines.size() > 1) {
    roster = deps_.machines->roster();
  }
  // A snapshot from a ledger without the stored history would show the
  // widgets less than the file they hold now: that file stays.
  const bool writesSnapshot = !deps_.temporaryLedger;
  // Only a pass that began once the first index run had ended reads the
  // whole ledger: it, not an earlier one, hands the rows over first.
  const bool afterIndex = indexedOnce_;
  // The widgets show every machine while the user's choice says so.
  const bool widgetsShowAll = deps_.preferences.machineScope() == MachineScope::all;
  std::weak_ptr<AppModel> weak = weak_from_this();
  Env* env = &deps_.env;

  env->runInBackground([store = std::move(store), prices = std::move(prices), calendar = std::move(calendar),
                        limits = std::move(limits), order = std::move(order), snapshots = std::move(snapshots),
                        roster = std::move(roster), writesSnapshot, afterIndex, widgetsShowAll, weak, env,
                        passEnded = std::move(passEnded)]() mutable {
    // One instant for the summary and its snapshot.
    const Date now = env->now();
    std::optional<UsageSummary> summary;
    std::optional<MachineUsage> machineUsage;
    try {
      if (roster) {
        // This machine's rows read once, for its own summary and for every machine's.
        const SummaryWindow window = SummaryWindow::lastDays(summaryDays, now, *calendar);
        const LedgerRows own = store->rows(window.firstKey, window.lastKey);
        summary = UsageSummary::make(own, window, *prices);
        machineUsage = MachineUsage::make(own, *roster, window, *prices);
      } else {
        summary = store->summary(summaryDays, now, *calendar, *prices);
      }
    } catch (...) {
      // Nothing to publish; a later request tries again.
    }
    if (summary && writesSnapshot) {
      Snapshot snapshot = Snapshot::make(*summary, limits, order, now, *calendar);
      if (widgetsShowAll && machineUsage && machineUsage->countedMachines() > 1) {
        snapshot.allMachines = Snapshot::AllMachines::make(
            Snapshot::make(machineUsage->allMachines, limits, order, now, *calendar), machineUsage->countedMachines());
      }
      // A failed write is logged and tried again until it lands.
      snapshots->write(snapshot);
    }
    env->postToMain([weak, summary = std::move(summary), machineUsage = std::move(machineUsage), now, afterIndex,
                     passEnded = std::move(passEnded)]() mutable {
      if (auto self = weak.lock()) self->finishPublish(summary, std::move(machineUsage), now, afterIndex);
      passEnded();
    });
  });
}

std::shared_ptr<SnapshotWriter> AppModel::snapshotWriter() {
  if (!snapshotWriter_) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    snapshotWriter_ = SnapshotWriter::create(deps_.env, deps_.snapshots, [weak] {
      if (auto self = weak.lock()) self->deps_.widgets.reloadAllTimelines();
    });
  }
  return snapshotWriter_;
}

const MachineRoster& AppModel::machines() const {
  static const MachineRoster none;
  return deps_.machines ? deps_.machines->roster() : none;
}

void AppModel::finishPublish(const std::optional<UsageSummary>& summary, std::optional<MachineUsage> machineUsage,
                             Date now, bool afterIndex) {
  if (!summary) return;
  publishedDay_ = dayKey(now, *deps_.calendar);
  const bool changed = *summary != summary_;
  if (changed) {
    summary_ = *summary;
    observers_.notify(Property::summary);
  }
  if (machineUsage != machineUsage_) {
    machineUsage_ = std::move(machineUsage);
    observers_.notify(Property::machines);
  }
  // This machine's rows moved on: its file in the shared folder follows,
  // from the first publish after the first index run on.
  if (deps_.machines && afterIndex && (changed || !handedOver_)) {
    deps_.machines->ledgerMayHaveChanged();
    handedOver_ = true;
  }
  setLastUpdated(deps_.env.now());
  deps_.widgets.reloadAllTimelines();
}

// ---------------------------------------------------------------------------
// Observed fields

void AppModel::setPresent(std::vector<ProviderID> present) {
  if (present == present_) return;
  present_ = std::move(present);
  observers_.notify(Property::present);
}

void AppModel::setIndexing(const std::optional<IndexingProgress>& progress) {
  if (progress == indexing_) return;
  indexing_ = progress;
  observers_.notify(Property::indexing);
}

void AppModel::setLastUpdated(Date date) {
  if (lastUpdated_ == date) return;
  lastUpdated_ = date;
  observers_.notify(Property::lastUpdated);
}

void AppModel::updateSavesHistory() {
  const bool saves = !deps_.temporaryLedger && !(deps_.store && deps_.store->isReadOnly()) && !writesFailing_;
  if (savesHistory_ == saves) return;
  savesHistory_ = saves;
  observers_.notify(Property::savesHistory);
}

void AppModel::setRefreshing(bool value) {
  if (isRefreshing_ == value) return;
  isRefreshing_ = value;
  observers_.notify(Property::isRefreshing);
}

}  // namespace tokvane
