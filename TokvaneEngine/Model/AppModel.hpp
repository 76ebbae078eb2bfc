#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TokvaneEngine/Indexing/DirectoryWatcher.hpp"
#include "TokvaneEngine/Runtime/DistributedNotificationCenter.hpp"
#include "TokvaneEngine/Runtime/Env.hpp"
#include "TokvaneEngine/Indexing/IndexOutcome.hpp"
#include "TokvaneEngine/Indexing/IndexerService.hpp"
#include "TokvaneEngine/Indexing/IndexingProgress.hpp"
#include "TokvaneEngine/LiveLimits/LimitsService.hpp"
#include "TokvaneEngine/LiveLimits/LimitsServiceClient.hpp"
#include "TokvaneEngine/Machines/MachineExchange.hpp"
#include "TokvaneEngine/Model/ClockTrust.hpp"
#include "TokvaneEngine/Model/DayWatch.hpp"
#include "TokvaneEngine/Model/LedgerRetention.hpp"
#include "TokvaneEngine/Model/SnapshotWriter.hpp"
#include "TokvaneEngine/Runtime/ObserverList.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneEngine/Settings/UserDefaults.hpp"
#include "TokvaneEngine/Runtime/WidgetCenter.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Limits/ProviderLimits.hpp"
#include "TokvaneCore/Machines/MachineUsage.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Providers/ProviderLocations.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneCore/Summary/UsageSummary.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"

namespace tokvane {

// The application's central model: the state every view, the status title
// and the widget snapshot are made from, and the orchestration of the
// engine. At start it publishes what the ledger holds, starts the limits
// service, answers the widget's refresh notification, watches the log folders
// and the tools' login folders and runs a first full index; every index
// outcome becomes a Codex limits reload, a ledger prune when one is due and a
// publish, and every change the watcher reports has the present providers
// evaluated again.
//
// Every member runs on the main thread. Work that must not block it goes to
// the indexer's thread or to Env::runInBackground, and its result comes back
// through Env::postToMain; such callbacks hold the model weakly. Completion
// callbacks (`done`) run on the main thread. The model must be owned by a
// std::shared_ptr (see create).
class AppModel final : public LimitsServiceClient, public std::enable_shared_from_this<AppModel> {
 public:
  // The observed fields; observers hear which one changed.
  enum class Property {
    summary,
    limits,
    present,
    indexing,
    lastUpdated,
    rereading,
    isRefreshing,
    savesHistory,
    machines
  };

  // The user-defaults key of the time of the last successful prune.
  static constexpr const char* lastPruneAtKey = "lastPruneAt";
  // The user-defaults keys of the last time the model saw the clock, and of
  // when it first saw the clock after a jump ahead (see ClockTrust).
  static constexpr const char* clockSeenAtKey = "clockSeenAt";
  static constexpr const char* clockJumpSeenAtKey = "clockJumpSeenAt";
  // The distributed notification that asks for a limits refresh.
  static constexpr const char* refreshNotificationName = "app.tokvane.refresh";
  // Days of usage every publish summarises.
  static constexpr int summaryDays = 30;
  // A prune runs at most once in this many seconds...
  static constexpr double pruneInterval = 86400;
  // ...and drops the rows of the days before this many calendar days ago,
  // and before this many days before the newest day of usage the ledger
  // holds (LedgerRetention, the rule every writer of the ledger follows).
  static constexpr int retainedDays = LedgerRetention::retainedDays;
  // The watcher's batching latency.
  static constexpr double watchLatency = 2.0;

  // What the model works with. Every reference, and `store`, must outlive
  // the model; background work holds the store, the calendar and the prices
  // by shared ownership, so a publish in flight outlives the model safely.
  struct Dependencies {
    std::shared_ptr<UsageStore> store;
    ProviderLocations locations;
    IndexerService& indexer;
    std::shared_ptr<LimitsService> limitsService;
    Preferences& preferences;
    UserDefaults& defaults;
    Env& env;
    DistributedNotificationCenter& notifications;
    WidgetCenter& widgets;
    std::shared_ptr<const Calendar> calendar;
    std::shared_ptr<const PriceTable> prices;
    // Where the widget snapshot goes.
    SnapshotStore snapshots;
    // Whether `store` is an in-memory stand-in for a ledger that could not be
    // opened: it lacks the stored history, so no snapshot is made from it.
    bool temporaryLedger = false;
    // This machine's side of the folder shared with the user's other
    // machines; none: nothing is shared or read (tests).
    std::shared_ptr<MachineExchange> machines;
  };

  static std::shared_ptr<AppModel> create(Dependencies dependencies);
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  // Observed state.
  const UsageSummary& summary() const { return summary_; }
  const std::map<ProviderID, ProviderLimits>& limits() const { return limits_; }
  // The enabled providers, in the user's order, whose files exist.
  std::vector<ProviderID> present() const override { return present_; }
  const std::optional<IndexingProgress>& indexing() const { return indexing_; }
  const std::optional<Date>& lastUpdated() const { return lastUpdated_; }
  const std::set<ProviderID>& rereading() const { return rereading_; }
  bool isRefreshing() const { return isRefreshing_; }
  // Whether what is counted now is kept: false while the ledger is read-only
  // or a temporary one.
  bool savesHistory() const { return savesHistory_; }
  // The machines of the shared folder (empty while sharing is off) and,
  // while the folder holds another machine's file, every machine's usage as
  // of the last publish: each machine's figures, and the summary the views
  // show when they show all machines (which counts others only when
  // countedMachines() is above 1).
  const MachineRoster& machines() const;
  const std::optional<MachineUsage>& machineUsage() const { return machineUsage_; }
  // The exchange the model was made with, if any.
  MachineExchange* machineExchange() const { return deps_.machines.get(); }

  // Calls `callback` after each real change of an observed field, until the
  // returned subscription is dropped or cancelled.
  [[nodiscard]] std::shared_ptr<Subscription> observe(std::function<void(Property)> callback);

  // Set by the application shell; kept, never called by the model.
  std::function<void()> onOpenRequest;

  // Once, right after creation: publishes what the ledger holds, starts the
  // limits service, observes the refresh notification and the provider
  // preferences (a change of the enabled providers or of their order is
  // published at once), starts watching the day (a publish at each local
  // midnight and after a change of the clock or of the zone, see DayWatch),
  // starts the watcher and then the first full index run: a log written
  // while that run reads is read again by a change run after it. Returns at
  // once.
  void start();

  // Recomputes the present providers and refreshes their limits; `done`
  // runs once the refresh has finished. isRefreshing holds while any
  // refresh started here runs.
  void refresh(bool force, std::function<void()> done = {});
  // Refreshes the limits of the present providers that are stale.
  void refreshLimitsIfStale(std::function<void()> done = {});
  // Reads one provider's history again: forgets its cursors, then runs a
  // full index. `done` runs when the outcome was applied (or the reset
  // failed, or a re-read of that provider already runs).
  void reread(ProviderID id, std::function<void()> done = {});
  void updatePresent();
  // The present providers evaluated again after the watcher saw a change on
  // disk (a log root or a login that came or went); a provider that has just
  // become present has its limits evaluated at once.
  void presenceMayHaveChanged();

  void limitsRestored(ProviderID id, const ProviderLimits& limits) override;
  void limitsDidUpdate(ProviderID id, const ProviderLimits& limits) override;
  // Whether the provider's limits are still the ones restored from the
  // ledger at the start, which this run has neither read nor fetched (a
  // provider answering with those same limits leaves them so).
  bool limitsAreRestored(ProviderID id) const { return restored_.count(id) != 0; }
  void applyOutcome(const IndexOutcome& outcome);
  // Prunes the ledger when a day has passed since the last prune, then
  // drops the cursors of log files that no longer exist; both off the main
  // thread, the time of the prune kept once they are done. The rows that go
  // are those of the days before both the day 90 calendar days before now
  // and the day 90 days before the newest day of usage in the ledger, so no
  // clock, however far ahead, deletes the 90 days of history up to the
  // newest usage. A clock that moved ahead by more than a day since the
  // model last saw it holds the prune off until it is believed again (see
  // ClockTrust); that is logged.
  void pruneIfDue();
  // The local day may have changed (DayWatch): the clock is read for the
  // prune's trust, and a new day, or any change of the clock or the zone,
  // is published.
  void dayMayHaveChanged(DayWatch::Reason reason);
  void handleProgress(const std::optional<IndexingProgress>& progress);
  void startWatching();
  void indexChanged(const std::vector<std::string>& paths);

  // Asks for a publish: the 30-day summary and the widget snapshot are
  // computed off the main thread, then the summary and lastUpdated are set
  // and the widgets reloaded. Requests made while a pass runs are served by
  // one more pass.
  void schedulePublish();

  // The live-limits service the model was made with (a settings page asks
  // it to re-evaluate after the providers were switched).
  LimitsService& limitsService() const { return *deps_.limitsService; }

  // The watcher, once startWatching made it.
  const DirectoryWatcher* watcher() const { return watcher_.get(); }
  // Whether the first full index run of this launch has ended and its
  // outcome was applied.
  bool firstIndexEnded() const { return firstIndexEnded_; }
  bool isPublishing() const { return publishing_; }

 private:
  explicit AppModel(Dependencies dependencies);

  // The progress callback handed to full runs: posts each value to the main
  // queue, in order.
  IndexerService::Progress progressForwarder();
  // A full run whose outcome reaches `then` on the main thread.
  void runFullIndex(std::function<void(AppModel&, const IndexOutcome&)> then);
  // The end of a prune, on its thread: cursors of log files that are gone
  // go too.
  static void dropCursorsOfRemovedLogs(UsageStore& store, Env& env);

  // Reads the clock for ClockTrust: remembers when it was seen (written to
  // the defaults once it moved on by an hour or more since last written, or
  // went back, and at once for a jump), logs a jump ahead and the end of a
  // wait, and returns whether the clock is believed.
  bool readClock(Date now);

  // One pass of the publish loop; `passEnded` runs on the main thread.
  void publish(std::function<void()> passEnded);
  void runPublishLoop();
  // `now` is the instant the pass's summary was made for.
  void finishPublish(const std::optional<UsageSummary>& summary, std::optional<MachineUsage> machineUsage, Date now,
                     bool afterIndex);
  // The writer of the widget snapshot, made on first use; it retries a
  // failed write and reloads the widgets when a retry lands.
  std::shared_ptr<SnapshotWriter> snapshotWriter();

  void setPresent(std::vector<ProviderID> present);
  void setIndexing(const std::optional<IndexingProgress>& progress);
  void setLastUpdated(Date date);
  void setRefreshing(bool value);
  // Reads again whether the ledger keeps what is counted (a read-only one
  // becomes writable at an index run, and writes that failed are taken up).
  void updateSavesHistory();
  // After every index run, on the main thread: while a run leaves files it
  // could not write, a change run of their own reads them again after a
  // wait that doubles from unsavedRetryFirst up to unsavedRetryLongest, so
  // that once the ledger takes writes again they are counted within that
  // long, with no change to the logs; history reads as not saved meanwhile.
  void noteUnsaved(const IndexOutcome& outcome);
  // A change run over `paths` (none: only what earlier runs could not write).
  void runChangeIndex(const std::vector<std::string>& paths);
  static constexpr double unsavedRetryFirst = 2;
  static constexpr double unsavedRetryLongest = 30;
  bool writesFailing_ = false;
  double unsavedRetryDelay_ = unsavedRetryFirst;
  std::shared_ptr<Cancellable> unsavedRetry_;

  Dependencies deps_;
  ObserverList<Property> observers_;

  UsageSummary summary_ = UsageSummary::empty();
  std::map<ProviderID, ProviderLimits> limits_;
  std::set<ProviderID> restored_;
  std::vector<ProviderID> present_;
  std::optional<IndexingProgress> indexing_;
  std::optional<Date> lastUpdated_;
  std::set<ProviderID> rereading_;
  bool isRefreshing_ = false;
  bool savesHistory_ = true;
  std::optional<MachineUsage> machineUsage_;
  // Whether the first full index run has ended, and whether a publish has
  // handed this machine's rows to the shared folder since (the first one
  // after that run does, whatever it found).
  bool indexedOnce_ = false;
  bool handedOver_ = false;

  std::unique_ptr<DirectoryWatcher> watcher_;
  bool firstIndexEnded_ = false;
  std::shared_ptr<Cancellable> refreshObserver_;
  // Publishes when the enabled providers or their order change.
  std::shared_ptr<Subscription> providersObserver_;
  bool publishing_ = false;
  bool publishAgain_ = false;
  // A prune is running off the main thread.
  bool pruning_ = false;
  // What the model knows of the clock (read from the defaults at the first
  // look), the time of it last written there, and whether this launch has
  // said why the prune waits.
  std::optional<ClockTrust::Record> clock_;
  std::optional<Date> clockSeenWritten_;
  bool pruneWaitLogged_ = false;
  std::shared_ptr<DayWatch> dayWatch_;
  // The local day of the last publish.
  std::optional<std::string> publishedDay_;
  std::shared_ptr<SnapshotWriter> snapshotWriter_;
  int refreshesInFlight_ = 0;
};

}  // namespace tokvane
