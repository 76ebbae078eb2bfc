#include "TokvaneEngine/Machines/MachineExchange.hpp"

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Two files that hold the same, whenever each was made.
bool sameContent(const MachineFile& a, const MachineFile& b) {
  return a.machineID == b.machineID && a.name == b.name && a.fingerprint == b.fingerprint && a.rows == b.rows;
}

// What a job does and what it works with, taken on the main thread.
struct Job {
  // This machine's files to remove first (sharing turned off, another
  // folder chosen): in the same line as the writes, so none lands after.
  std::vector<std::filesystem::path> removals;
  // Whether to remove the temporary files of this machine's writes that a
  // run stopped midway (killed, the power gone) left in the folder.
  bool cleanTemporaries = false;
  bool exporting = false;
  bool scanning = false;
  // Whether this machine's file may be written at all (after the first
  // publish, from a ledger of its own), and whether one in the folder that
  // holds something newer than what was written here may be written over
  // now (at most once every exportInterval: two machines under one id
  // reading the same logs do not take turns at the sync engine's pace).
  bool mayWrite = false;
  bool mayReplaceNewer = false;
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
  // Whether the job had this machine's file to write, and why that failed
  // (none: it was written).
  bool wrote = false;
  std::optional<std::string> problem;
  // A file to write that has to wait for mayReplaceNewer.
  bool postponed = false;
  // Another machine writes under this machine's id: a copied settings
  // folder, with logs of its own.
  bool idTaken = false;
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

// The mode of this machine's file: its owner's alone, unless the folder is
// one its group writes into (a folder shared between user ids, on NFS or a
// server): then the group's too, less the umask, as for the folder's other files.
std::filesystem::perms fileMode(const std::filesystem::path& folder) {
  struct stat status;
  if (::stat(folder.c_str(), &status) == 0 && (status.st_mode & S_IWGRP)) {
    return AtomicFile::privateMode | std::filesystem::perms::group_read | std::filesystem::perms::group_write;
  }
  return AtomicFile::privateMode;
}

// What this machine's file in the folder asks for, against what this run
// last wrote there.
enum class OwnFile {
  asWritten,  // nothing to do
  damaged,    // missing, unreadable, refused, or older than what was written: written again at once
  newer,      // holds something else, made later: written again, at most once every exportInterval
};

OwnFile ownFileState(const MachineFolder::Entry* entry, const MachineFile& written) {
  if (!entry || !entry->file) return OwnFile::damaged;
  if (entry->file.get() == &written) return OwnFile::asWritten;
  const MachineFile& found = *entry->file;
  if (sameContent(found, written) && found.madeAt == written.madeAt) return OwnFile::asWritten;
  return found.madeAt <= written.madeAt ? OwnFile::damaged : OwnFile::newer;
}

// Removes from `folder` the temporary files AtomicFile makes for
// `fileName` (".<fileName>.XXXXXX"). Only this program writes them, one
// job at a time: any found between jobs was left by a run that stopped
// while writing, and a sync engine would copy it to every machine.
void removeTemporaries(const std::filesystem::path& folder, const std::string& fileName) {
  const std::string prefix = "." + fileName + ".";
  DIR* directory = ::opendir(folder.c_str());
  if (!directory) return;
  std::vector<std::string> found;
  while (const dirent* item = ::readdir(directory)) {
    const std::string_view name = item->d_name;
    if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix) found.emplace_back(name);
  }
  ::closedir(directory);
  for (const std::string& name : found) ::unlink((folder / name).c_str());
}

void removeOwnFile(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  removeTemporaries(file.parent_path(), file.filename().string());
}

JobResult runJob(const Job& job, Env& env) {
  JobResult result;
  for (const auto& file : job.removals) removeOwnFile(file);
  if (!job.exporting && !job.scanning) return result;
  // The file's time has whole seconds, as its text keeps it.
  const Date now{std::floor(env.now().secondsSinceReferenceDate)};
  std::shared_ptr<const MachineFile> written = job.written;
  std::error_code error;
  const bool folderThere = std::filesystem::is_directory(job.folder, error);
  // Only what changed since the last job is read from the ledger.
  const bool read = job.exporting || job.scanning ? refresh(job, now, env) : false;
  const std::string ownName = MachineFolder::fileName(job.machineID);
  if (job.cleanTemporaries && folderThere) removeTemporaries(job.folder, ownName);
  std::optional<MachineFolder::Scan> scan;
  if (job.scanning) scan = job.reader->scan(job.folder, now, *job.calendar);
  // Reading a file costs memory while it is read (a file of up to 16 MiB
  // decoded), not after: the allocator hands back what it holds free, in
  // this thread's arena and the others'.
  if (scan && scan->filesChanged > 0) ::malloc_trim(0);

  // This machine's file is written when its rows or name changed (an
  // export), and whenever the folder lacks it as it was written: deleted,
  // damaged, an older copy put back, a folder made again. The first job
  // that may write writes it whatever the folder holds.
  bool due = false;
  if (job.mayWrite && read) {
    const MachineFolder::Entry* own = nullptr;
    if (scan) {
      for (const auto& entry : scan->entries) {
        if (entry.fileName == ownName) own = &entry;
      }
    }
    // A file of this id that this run did not write, made after what it
    // wrote, whose events share none of this machine's keys: another
    // machine took the id with a copy of the settings. Writing over it
    // would make the two take turns; this machine takes a new id instead,
    // and both count.
    if (own && own->file && own->file != written && (!written || own->file->madeAt > written->madeAt) &&
        !(written && sameContent(*own->file, *written)) && !own->file->fingerprint.empty() &&
        !job.excerpt->sortedHashes().empty() &&
        !KeyFingerprint::overlaps(own->file->fingerprint, job.excerpt->sortedHashes())) {
      result.idTaken = true;
      return result;
    }
    const bool changed =
        written && job.exporting && (written->name != job.name || job.writtenRevision != job.excerpt->revision());
    if (!written || changed) {
      due = true;
    } else if (scan) {
      switch (ownFileState(own, *written)) {
        case OwnFile::asWritten: break;
        case OwnFile::damaged: due = true; break;
        case OwnFile::newer:
          due = job.mayReplaceNewer;
          result.postponed = !due;
          break;
      }
    }
  }
  if (due) {
    result.wrote = true;
    if (!folderThere) {
      result.problem = "the folder " + job.folder.string() + " does not exist";
    } else {
      try {
        auto file = std::make_shared<const MachineFile>(job.excerpt->file(job.machineID, job.name, now));
        AtomicFile::write(job.folder / ownName, file->encoded(), fileMode(job.folder));
        // The next scan takes it as written, unless another machine wrote over it.
        job.reader->remember(ownName, file);
        written = file;
        result.written = std::move(file);
        result.writtenRevision = job.excerpt->revision();
        if (!job.ownFileRecord.empty()) {
          try {
            OwnFileRecord::write(job.ownFileRecord, {job.machineID, result.written->madeAt});
          } catch (...) {
            env.log("Tokvane: recording this machine's file failed: " + errorText(std::current_exception()));
          }
        }
        if (scan) {
          std::erase_if(scan->entries, [&](const MachineFolder::Entry& entry) { return entry.fileName == ownName; });
          const auto at = std::lower_bound(
              scan->entries.begin(), scan->entries.end(), ownName,
              [](const MachineFolder::Entry& entry, const std::string& name) { return entry.fileName < name; });
          scan->entries.insert(at, MachineFolder::Entry{ownName, written, std::nullopt});
        }
      } catch (...) {
        result.problem = errorText(std::current_exception());
        env.log("Tokvane: writing this machine's file failed: " + *result.problem);
      }
    }
  }
  if (scan) {
    static const std::vector<uint64_t> none;
    // Without its keys this machine recognises no file as its own logs.
    const std::vector<uint64_t>& ownHashes = read ? job.excerpt->sortedHashes() : none;
    // What this run wrote, else what an earlier run recorded.
    std::optional<OwnFileRecord::Written> record;
    if (written) {
      record = OwnFileRecord::Written{job.machineID, written->madeAt};
    } else if (!job.ownFileRecord.empty()) {
      record = OwnFileRecord::read(job.ownFileRecord);
    }
    result.roster = MachineRoster::judge(*scan, job.machineID, job.name, ownHashes, record, now);
  }
  return result;
}

}  // namespace

bool MachineExchange::asksForRead(const std::vector<std::string>& paths, const std::vector<std::string>& folders) {
  for (const std::string& text : paths) {
    const std::filesystem::path path(text);
    const std::string parent = path.parent_path().string();
    const bool entry = std::find(folders.begin(), folders.end(), parent) != folders.end();
    // The folder itself (made, removed, to be read whole), or a path not
    // among its entries, asks for a read; an entry only by its name.
    if (!entry || MachineFolder::isMachineFileName(path.filename().string())) return true;
  }
  return false;
}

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
  if (sharing.on) sharing.fileProblem = defaults.stringValue(fileProblemKey).value_or("");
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
  // The folder left behind no longer holds this machine's file.
  if (sharing_ && moved) removals_.push_back(folder_ / MachineFolder::fileName(machineID_));
  sharing_ = true;
  name_ = settings.name;
  if (moved) {
    ++generation_;
    cleanWanted_ = true;
    folder_ = folder;
    reader_ = std::make_shared<MachineFolder>();
    written_.reset();
    lastExport_.reset();
    roster_ = MachineRoster::assess({}, machineID_, name_, {}, true, deps_.env.now());
    std::weak_ptr<MachineExchange> weak = weak_from_this();
    Env* env = &deps_.env;
    watcher_.reset();
    // Only the folder's own entries are read: nothing below it is watched,
    // and only a machine file's name, or the folder itself, asks for a read.
    std::error_code error;
    std::vector<std::string> folders{folder_.string()};
    if (auto canonical = std::filesystem::canonical(folder_, error); !error) folders.push_back(canonical.string());
    watcher_ = std::make_unique<DirectoryWatcher>(
        std::vector<std::filesystem::path>{folder_}, watchLatency,
        [weak, env, folders = std::move(folders)](const std::vector<std::string>& paths) {
          if (!asksForRead(paths, folders)) return;
          env->postToMain([weak] {
            if (auto self = weak.lock()) self->requestScan();
          });
        },
        deps_.env, WatchDepth::topLevel);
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
  // The other machines stop counting this one: its file goes, after any
  // write already under way.
  removals_.push_back(folder_ / MachineFolder::fileName(machineID_));
  runJobs();
  written_.reset();
  lastExport_.reset();
  roster_ = MachineRoster();
  setFileProblem(std::nullopt);
  if (changed_) changed_();
}

void MachineExchange::takeNewID() {
  deps_.env.log(
      "Tokvane: another machine writes its usage under this machine's id (a copy of its settings); this "
      "machine takes a new id");
  machineID_ = MachineID::make();
  deps_.defaults.set(machineIDKey, machineID_);
  ++generation_;
  written_.reset();
  lastExport_.reset();
  roster_ = MachineRoster::assess({}, machineID_, name_, {}, true, deps_.env.now());
  if (changed_) changed_();
  requestExport();
}

void MachineExchange::setFileProblem(std::optional<std::string> problem) {
  if (problem == fileProblem_) return;
  fileProblem_ = std::move(problem);
  // Kept where the command line reads the settings.
  if (fileProblem_) {
    deps_.defaults.set(fileProblemKey, *fileProblem_);
  } else if (deps_.defaults.stringValue(fileProblemKey)) {
    deps_.defaults.remove(fileProblemKey);
  }
}

void MachineExchange::exportWithin(double seconds) {
  if (exportTimer_ && !exportTimer_->isCancelled()) return;
  std::weak_ptr<MachineExchange> weak = weak_from_this();
  exportTimer_ = deps_.env.scheduleOnMain(seconds, [weak] {
    if (auto self = weak.lock()) {
      self->exportTimer_.reset();
      self->requestExport();
    }
  });
}

void MachineExchange::ledgerMayHaveChanged() {
  exportsAllowed_ = true;
  if (!sharing_) return;
  const Date now = deps_.env.now();
  if (!lastExport_ || now - *lastExport_ >= exportInterval || now < *lastExport_) {
    requestExport();
    return;
  }
  exportWithin(exportInterval - (now - *lastExport_));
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
  const bool work = sharing_ && (scanWanted_ || exportWanted_);
  if (busy_ || (!work && removals_.empty())) return;
  busy_ = true;
  const Date now = deps_.env.now();
  Job job;
  job.removals = std::exchange(removals_, {});
  job.cleanTemporaries = work && std::exchange(cleanWanted_, false);
  job.exporting = work && exportWanted_;
  job.scanning = work && scanWanted_;
  job.mayWrite = exportsAllowed_ && !deps_.temporaryLedger;
  job.mayReplaceNewer = !lastExport_ || now - *lastExport_ >= exportInterval || now < *lastExport_;
  job.folder = folder_;
  job.machineID = machineID_;
  job.name = name_;
  job.written = written_;
  job.writtenRevision = writtenRevision_;
  job.reader = reader_;
  job.excerpt = excerpt_;
  job.store = deps_.store;
  job.calendar = deps_.calendar;
  job.generation = generation_;
  job.ownFileRecord = deps_.ownFileRecord;
  if (work) {
    exportWanted_ = false;
    scanWanted_ = false;
  }
  std::weak_ptr<MachineExchange> weak = weak_from_this();
  Env* env = &deps_.env;
  env->runInBackground([job = std::move(job), weak, env] {
    JobResult result = runJob(job, *env);
    env->postToMain([weak, result = std::move(result), generation = job.generation]() mutable {
      auto self = weak.lock();
      if (!self) return;
      self->busy_ = false;
      if (generation == self->generation_ && result.idTaken) {
        self->takeNewID();
      } else if (generation == self->generation_) {
        if (result.written) {
          self->writtenRevision_ = result.writtenRevision;
          self->written_ = std::move(result.written);
          self->lastExport_ = self->written_->madeAt;
        }
        bool changed = false;
        if (result.wrote && result.problem != self->fileProblem_) {
          self->setFileProblem(std::move(result.problem));
          changed = true;
        }
        // A write that failed is tried again when the folder changes, and
        // within exportInterval; one that waits for the interval, then.
        if (self->fileProblem_) {
          self->exportWithin(exportInterval);
        } else if (result.postponed && self->lastExport_) {
          const double since = self->deps_.env.now() - *self->lastExport_;
          self->exportWithin(std::max(0.0, exportInterval - since));
        }
        if (result.roster && *result.roster != self->roster_) {
          // The files no longer listed go off the main thread, and the
          // memory they held back to the system.
          self->deps_.env.runInBackground([old = std::exchange(self->roster_, std::move(*result.roster))]() mutable {
            old = MachineRoster();
            ::malloc_trim(0);
          });
          changed = true;
        }
        if (changed && self->changed_) self->changed_();
      }
      self->runJobs();
    });
  });
}

}  // namespace tokvane
