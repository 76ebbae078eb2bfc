#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Machines/LedgerExcerpt.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "TokvaneCore/Machines/MachineRoster.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneEngine/Indexing/DirectoryWatcher.hpp"
#include "TokvaneEngine/Runtime/Env.hpp"
#include "TokvaneEngine/Runtime/ObserverList.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneEngine/Settings/UserDefaults.hpp"

namespace tokvane {

// This machine's side of the shared folder: while the user shares usage,
// it writes this machine's file there (whole and atomically, readable by its
// owner alone unless the folder is one its group writes into, when this
// machine's rows changed, at most once every exportInterval seconds) and
// reads the other machines' files whenever the folder changes (inotify
// through Env::watchFiles; nothing is polled), keeping the roster the views
// and the publishing read. At every read its own file is made whole again
// when the folder lacks it as it was written (deleted, damaged, an older
// copy put back, the folder made anew); a file written by another machine
// under its id and holding later rows waits exportInterval between writes. Other machines' rows never reach the ledger.
// While sharing is off it writes nothing and reads nothing.
//
// The machine id is made once, the first time sharing is on, and kept in
// the settings under machineIDKey. A machine that finds its file written
// by another (a copied settings folder: later than what it wrote, from
// events that share none of its keys) takes a new id, so that both count.
//
// Every member runs on the main thread; the file work runs off it, one job
// at a time, and its results come back through Env::postToMain.
class MachineExchange : public std::enable_shared_from_this<MachineExchange> {
 public:
  static constexpr double exportInterval = 60;
  static constexpr double watchLatency = 1;
  static constexpr const char* machineIDKey = "machineID";
  // Why this machine's file could not be written, while it cannot; kept
  // in the settings for the command line.
  static constexpr const char* fileProblemKey = "machineFileProblem";

  // What a program's options put in place of the settings (tokvane-headless).
  struct Overrides {
    std::optional<std::filesystem::path> folder;  // given: sharing is on, into this folder
    std::optional<std::string> name;
  };

  // What the settings, and any overrides, say of sharing: whether it is on,
  // the folder, this machine's name and its id (empty while none was made).
  // Read without writing anything: what a program that only reads the
  // folder goes by (the command line).
  struct Sharing {
    bool on = false;
    std::filesystem::path folder;
    std::string name;
    std::string machineID;
    // Why the name given (the settings' or the program's option) is not
    // used, when it breaks MachineFile::nameProblem's rule; empty otherwise.
    std::string nameProblem;
    // While sharing is on: why the sharing program could not write this
    // machine's file when it last tried; empty when it could.
    std::string fileProblem;

    friend bool operator==(const Sharing&, const Sharing&) = default;
  };
  // `hostName` gives the name while none is chosen; the system's host name
  // when none is given. A name that breaks the rule every reader holds it
  // to is never used: the next one is, and `nameProblem` says why.
  static Sharing sharing(const Preferences& preferences, const UserDefaults& defaults, const Overrides& overrides = {},
                         const std::function<std::string()>& hostName = {});

  struct Dependencies {
    std::shared_ptr<UsageStore> store;
    Env& env;
    Preferences& preferences;
    UserDefaults& defaults;
    std::shared_ptr<const Calendar> calendar;
    Overrides overrides;
    // The machine's host name (the default machine name); gethostname unless given.
    std::function<std::string()> hostName;
    // Whether the ledger is a temporary one: then nothing is written, as
    // it lacks this machine's history.
    bool temporaryLedger = false;
    // Where what this machine last wrote is recorded (OwnFileRecord), so
    // that the next run and the command line tell its own file from a copy
    // as this run does; empty: kept in memory only.
    std::filesystem::path ownFileRecord;
  };

  static std::shared_ptr<MachineExchange> create(Dependencies dependencies);
  ~MachineExchange();
  MachineExchange(const MachineExchange&) = delete;
  MachineExchange& operator=(const MachineExchange&) = delete;

  // Begins: reads the settings and, when sharing is on, watches the folder
  // and reads it. `changed` runs on the main thread after every change of
  // the roster (and when sharing goes on or off).
  void start(std::function<void()> changed);

  bool isSharing() const { return sharing_; }
  std::filesystem::path folder() const;
  std::string machineName() const;
  // The id, made when sharing first went on; empty before.
  const std::string& machineID() const { return machineID_; }
  // The machines as last read; this machine alone while nothing was read,
  // empty while sharing is off.
  const MachineRoster& roster() const { return roster_; }

  // This machine's rows may have changed (a publish found something new):
  // its file is written again if they did, now or, when one was written
  // less than exportInterval ago, once that much time has passed. Nothing
  // is written before the first call (the model makes it once its first
  // index run is published, so that a machine's first file is not an empty
  // one that holds the next back for a minute).
  void ledgerMayHaveChanged();

  // Whether a batch of changed paths asks for a read of the folder, known
  // by `folders` (its path, and its path with links resolved): a change
  // of the folder itself or of anything but its entries, or of an entry
  // named as a machine file (not a sync engine's temporary file, not
  // another file of the folder).
  static bool asksForRead(const std::vector<std::string>& paths, const std::vector<std::string>& folders);

  // When this machine's file was last written in this run.
  std::optional<Date> lastExport() const { return lastExport_; }
  // Why this machine's file could not be written when it was last due
  // ("the folder ... does not exist", "creating a temporary file:
  // Permission denied", "writing: No space left on device"); none while it
  // was written. A failed write is tried again whenever the folder changes
  // and within exportInterval.
  const std::optional<std::string>& fileProblem() const { return fileProblem_; }

 private:
  explicit MachineExchange(Dependencies dependencies);

  // The settings read again; the watch and the jobs follow them.
  void configure();
  void stop();
  void requestScan();
  void requestExport();
  void runJobs();
  void setFileProblem(std::optional<std::string> problem);
  // Another machine writes under this id: a new one, and this machine's
  // file under it (the other's file stays, and counts).
  void takeNewID();
  // Exports after `seconds`, unless an export is already timed.
  void exportWithin(double seconds);

  Dependencies deps_;
  std::function<void()> changed_;
  std::shared_ptr<Subscription> settingsObserver_;

  bool sharing_ = false;
  std::filesystem::path folder_;
  std::string name_;
  std::string nameProblem_;  // the last one logged
  std::string machineID_;
  MachineRoster roster_;
  std::unique_ptr<DirectoryWatcher> watcher_;

  // The job flags: a job runs off the main thread at a time; what is asked
  // meanwhile runs in the next one.
  bool busy_ = false;
  bool scanWanted_ = false;
  bool exportWanted_ = false;
  bool exportsAllowed_ = false;
  bool cleanWanted_ = false;
  // This machine's files to remove, in the jobs' line.
  std::vector<std::filesystem::path> removals_;
  // Counts configurations: a job's result for an earlier one is dropped.
  uint64_t generation_ = 0;
  std::optional<Date> lastExport_;
  std::shared_ptr<Cancellable> exportTimer_;
  std::optional<std::string> fileProblem_;
  // What this machine last wrote (its own file holding anything else was
  // written by another machine under this id) and the excerpt's revision
  // it was made from; the folder reader and the excerpt are used only by
  // the running job.
  std::shared_ptr<const MachineFile> written_;
  uint64_t writtenRevision_ = 0;
  std::shared_ptr<MachineFolder> reader_;
  // This machine's rows and keys as the last job read them: each job reads
  // only what changed since.
  std::shared_ptr<LedgerExcerpt> excerpt_;
};

}  // namespace tokvane
