#include "TokvaneEngine/Machines/MachineExchange.hpp"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/LedgerExcerpt.hpp"
#include "TokvaneCore/Machines/MachineID.hpp"
#include "TokvaneCore/Machines/OwnFileRecord.hpp"
#include "TokvaneEngine/Runtime/ErrorText.hpp"

namespace tokvane {

namespace {

std::string systemHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "This machine";
  return name;
}

// What a job does and what it works with, taken on the main thread.
struct Job {
  bool exporting = false;
  bool scanning = false;
  std::filesystem::path folder;
  std::string machineID;
  std::string name;
  std::shared_ptr<const MachineFile> written;
  uint64_t writtenRevision = 0;
  std::shared_ptr<MachineFolder> reader;
  std::shared_ptr<LedgerExcerpt> excerpt;
  std::shared_ptr<UsageStore> store;
  std::shared_ptr<const Calendar> calendar;
  uint64_t generation = 0;
  std::filesystem::path ownFileRecord;
};

struct JobResult {
  std::shared_ptr<const MachineFile> written;  // a file written now
  uint64_t writtenRevision = 0;                // of the excerpt it was made from
  std::optional<MachineRoster> roster;
};

// The excerpt brought up to date; false when the ledger could not be read.
bool refresh(const Job& job, Date now, Env& env) {
  try {
    job.excerpt->refresh(*job.store, MachineFile::days, now, *job.calendar, KeyFingerprint::keysRecognised);
    return true;
  } catch (...) {
    env.log("Tokvane: reading the ledger for the shared folder failed: " + errorText(std::current_exception()));
    return false;
  }
}

JobResult runJob(const Job& job, Env& env) {
  JobResult result;
  // The file's time has whole seconds, as its text keeps it.
  const Date now{std::floor(env.now().secondsSinceReferenceDate)};
  std::shared_ptr<const MachineFile> written = job.written;
  std::error_code error;
  const bool folderThere = std::filesystem::is_directory(job.folder, error);
  // Only what changed since the last job is read from the ledger.
  const bool read = (job.exporting && folderThere) || job.scanning ? refresh(job, now, env) : false;
  if (job.exporting && folderThere && read) {
    // Written again only when it would say something new.
    if (!written || written->name != job.name || job.writtenRevision != job.excerpt->revision()) {
      try {
        auto file = std::make_shared<const MachineFile>(job.excerpt->file(job.machineID, job.name, now));
        const std::string fileName = MachineFolder::fileName(job.machineID);
        AtomicFile::write(job.folder / fileName, file->encoded(), AtomicFile::privateMode);
        // The next scan takes it as written, unless another machine wrote over it.
        job.reader->remember(fileName, file);
        written = file;
        result.written = std::move(file);
        result.writtenRevision = job.excerpt->revision();
      } catch (...) {
        env.log("Tokvane: writing this machine's file failed: " + errorText(std::current_exception()));
      }
      if (result.written && !job.ownFileRecord.empty()) {
        try {
          OwnFileRecord::write(job.ownFileRecord, {job.machineID, result.written->madeAt});
        } catch (...) {
          env.log("Tokvane: recording this machine's file failed: " + errorText(std::current_exception()));
        }
      }
    }
  }
  if (job.scanning) {
    static const std::vector<uint64_t> none;
    // Without its keys this machine recognises no file as its own logs.
    const std::vector<uint64_t>& ownHashes = read ? job.excerpt->sortedHashes() : none;
    const MachineFolder::Scan scan = job.reader->scan(job.folder, now, *job.calendar);
    // What this run wrote, else what an earlier run recorded.
    std::optional<OwnFileRecord::Written> record;
    if (written) {
      record = OwnFileRecord::Written{job.machineID, written->madeAt};
    } else if (!job.ownFileRecord.empty()) {
      record = OwnFileRecord::read(job.ownFileRecord);
    }
    result.roster = MachineRoster::judge(scan, job.machineID, job.name, ownHashes, record, now);
  }
  return result;
}

}  // namespace

std::shared_ptr<MachineExchange> MachineExchange::create(Dependencies dependencies) {
  return std::shared_ptr<MachineExchange>(new MachineExchange(std::move(dependencies)));
}

MachineExchange::MachineExchange(Dependencies dependencies) : deps_(std::move(dependencies)) {
  if (!deps_.hostName) deps_.hostName = systemHostName;
  if (!deps_.calendar) deps_.calendar = std::make_shared<LocalCalendar>();
  excerpt_ = std::make_shared<LedgerExcerpt>();
}

MachineExchange::~MachineExchange() {
  watcher_.reset();
  if (exportTimer_) exportTimer_->cancel();
}

void MachineExchange::start(std::function<void()> changed) {
  changed_ = std::move(changed);
  std::weak_ptr<MachineExchange> weak = weak_from_this();
  settingsObserver_ = deps_.preferences.observe([weak](Preferences::Property property) {
    if (property != Preferences::Property::shareUsage && property != Preferences::Property::shareFolder &&
        property != Preferences::Property::machineName) {
      return;
    }
    if (auto self = weak.lock()) self->configure();
  });
  configure();
}

MachineExchange::Sharing MachineExchange::sharing(const Preferences& preferences, const UserDefaults& defaults,
                                                  const Overrides& overrides,
                                                  const std::function<std::string()>& hostName) {
  Sharing sharing;
  sharing.on = overrides.folder.has_value() || preferences.shareUsage();
  if (overrides.folder) {
    sharing.folder = *overrides.folder;
  } else {
    const std::string& chosen = preferences.shareFolder();
    sharing.folder = chosen.empty() ? Preferences::defaultShareFolder() : chosen;
  }
  // The first name given that every reader takes.
  const auto usable = [&sharing](const std::string& name, const std::string& where) {
    if (name.empty() || !sharing.name.empty()) return;
    if (const auto problem = MachineFile::nameProblem(name)) {
      if (sharing.nameProblem.empty()) sharing.nameProblem = where + ": " + *problem;
      return;
    }
    sharing.name = name;
  };
  if (overrides.name) usable(*overrides.name, "--machine-name");
  usable(preferences.machineName(), "machineName in the settings");
  usable(hostName ? hostName() : systemHostName(), "the host name");
  if (sharing.name.empty()) sharing.name = "This machine";
  const auto stored = defaults.stringValue(machineIDKey);
  if (stored && MachineID::isValid(*stored)) sharing.machineID = *stored;
  return sharing;
}

std::filesystem::path MachineExchange::folder() const {
  return sharing(deps_.preferences, deps_.defaults, deps_.overrides, deps_.hostName).folder;
}

std::string MachineExchange::machineName() const {
  return sharing(deps_.preferences, deps_.defaults, deps_.overrides, deps_.hostName).name;
}

void MachineExchange::configure() {
  const Sharing settings = sharing(deps_.preferences, deps_.defaults, deps_.overrides, deps_.hostName);
  if (!settings.on) {
    if (sharing_) stop();
    return;
  }
  if (machineID_.empty()) {
    machineID_ = settings.machineID;
    if (machineID_.empty()) {
      machineID_ = MachineID::make();
      deps_.defaults.set(machineIDKey, machineID_);
    }
  }
  if (settings.nameProblem != nameProblem_) {
    nameProblem_ = settings.nameProblem;
    if (!nameProblem_.empty()) deps_.env.log("Tokvane: the machine name is not used (" + nameProblem_ + ")");
  }
  const std::filesystem::path& folder = settings.folder;
  const bool moved = !sharing_ || folder != folder_;
  sharing_ = true;
  name_ = settings.name;
  if (moved) {
    ++generation_;
    folder_ = folder;
    reader_ = std::make_shared<MachineFolder>();
    written_.reset();
    lastExport_.reset();
    roster_ = MachineRoster::assess({}, machineID_, name_, {}, true, deps_.env.now());
    std::weak_ptr<MachineExchange> weak = weak_from_this();
    Env* env = &deps_.env;
    watcher_.reset();
    watcher_ = std::make_unique<DirectoryWatcher>(
        std::vector<std::filesystem::path>{folder_}, watchLatency,
        [weak, env](const std::vector<std::string>&) {
          env->postToMain([weak] {
            if (auto self = weak.lock()) self->requestScan();
          });
        },
        deps_.env);
    watcher_->start();
    if (changed_) changed_();
  }
  // A new name or folder is written at once; otherwise the file only
  // changes when the rows did.
  requestExport();
}

void MachineExchange::stop() {
  ++generation_;
  sharing_ = false;
  watcher_.reset();
  if (exportTimer_) exportTimer_->cancel();
  exportTimer_.reset();
  // The other machines stop counting this one: its file goes.
  const std::filesystem::path own = folder_ / MachineFolder::fileName(machineID_);
  deps_.env.runInBackground([own] {
    std::error_code ignored;
    std::filesystem::remove(own, ignored);
  });
  written_.reset();
  lastExport_.reset();
  roster_ = MachineRoster();
  if (changed_) changed_();
}

void MachineExchange::ledgerMayHaveChanged() {
  exportsAllowed_ = true;
  if (!sharing_) return;
  const Date now = deps_.env.now();
  if (!lastExport_ || now - *lastExport_ >= exportInterval || now < *lastExport_) {
    requestExport();
    return;
  }
  if (exportTimer_ && !exportTimer_->isCancelled()) return;
  std::weak_ptr<MachineExchange> weak = weak_from_this();
  exportTimer_ = deps_.env.scheduleOnMain(exportInterval - (now - *lastExport_), [weak] {
    if (auto self = weak.lock()) {
      self->exportTimer_.reset();
      self->requestExport();
    }
  });
}

void MachineExchange::requestScan() {
  scanWanted_ = true;
  runJobs();
}

void MachineExchange::requestExport() {
  // Nothing of a temporary ledger is handed on: it lacks the history.
  if (!deps_.temporaryLedger && exportsAllowed_) exportWanted_ = true;
  // Written or not, this machine's keys may have moved on: read again.
  scanWanted_ = true;
  runJobs();
}

void MachineExchange::runJobs() {
  if (busy_ || !sharing_ || (!scanWanted_ && !exportWanted_)) return;
  busy_ = true;
  Job job{exportWanted_, scanWanted_, folder_,     machineID_,     name_,       written_,           writtenRevision_,
          reader_,       excerpt_,    deps_.store, deps_.calendar, generation_, deps_.ownFileRecord};
  exportWanted_ = false;
  scanWanted_ = false;
  std::weak_ptr<MachineExchange> weak = weak_from_this();
  Env* env = &deps_.env;
  env->runInBackground([job = std::move(job), weak, env] {
    JobResult result = runJob(job, *env);
    env->postToMain([weak, result = std::move(result), generation = job.generation]() mutable {
      auto self = weak.lock();
      if (!self) return;
      self->busy_ = false;
      if (generation == self->generation_) {
        if (result.written) {
          self->writtenRevision_ = result.writtenRevision;
          self->written_ = std::move(result.written);
          self->lastExport_ = self->written_->madeAt;
        }
        if (result.roster && *result.roster != self->roster_) {
          self->roster_ = std::move(*result.roster);
          if (self->changed_) self->changed_();
        }
      }
      self->runJobs();
    });
  });
}

}  // namespace tokvane
