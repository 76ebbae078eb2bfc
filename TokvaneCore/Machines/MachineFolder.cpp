/*
 * Reads the machine files of a shared folder and caches each one under its name, with the size,
 * change time and inode it had when read. A later scan parses only the files whose stat differs.
 * scan() keeps the cache only while the folder stays the same, and it rebuilds the cache from each
 * listing, so a file that vanished drops out. remember() puts a file this machine just wrote into
 * the cache, so the next scan takes it as unchanged instead of reading it back.
 */
#include "TokvaneCore/Machines/MachineFolder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "TokvaneCore/Foundation/CappedFileRead.hpp"
#include "TokvaneCore/Foundation/FileDescriptor.hpp"

namespace tokvane {

namespace {

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

MachineFolder::Entry read(const std::filesystem::path& path, const std::string& name, Date now,
                          const Calendar& calendar) {
  MachineFolder::Entry entry{name, nullptr, std::nullopt};
  // No link is followed: a file of the folder is read, never one it points at.
  const FileDescriptor file = FileDescriptor::openForReading(path, O_NOFOLLOW);
  if (!file) {
    entry.refusal = MachineFile::Refusal{MachineFile::Problem::unreadable, {}};
    return entry;
  }
  // The cap is decode's own limit, so a file that grew past it after its stat is still refused as
  // tooLarge.
  CappedFileRead contents = CappedFileRead::from(file, static_cast<int64_t>(MachineFile::maxBytes));
  if (contents.outcome == CappedFileRead::Outcome::tooLarge) {
    entry.refusal = MachineFile::Refusal{MachineFile::Problem::tooLarge, {}};
    return entry;
  }
  if (!contents.ok()) {
    entry.refusal = MachineFile::Refusal{MachineFile::Problem::unreadable, {}};
    return entry;
  }
  MachineFile::Read decoded = MachineFile::decode(contents.bytes, now, calendar);
  if (auto* machine = std::get_if<MachineFile>(&decoded)) {
    entry.file = std::make_shared<const MachineFile>(std::move(*machine));
  } else {
    entry.refusal = std::get<MachineFile::Refusal>(std::move(decoded));
  }
  return entry;
}

}  // namespace

MachineFolder::Seen MachineFolder::seenAs(const struct stat& status) {
  // The change time in nanoseconds is seconds times 1e9 plus the nanosecond part. Together with
  // size and inode it tells a rewrite, and a copy renamed over the file brings its own inode.
  return Seen{static_cast<uint64_t>(status.st_size),
              static_cast<int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec,
              static_cast<uint64_t>(status.st_ino),
              {}};
}

void MachineFolder::remember(const std::string& fileName, std::shared_ptr<const MachineFile> file) {
  struct stat status;
  // Nothing is stored before a scan has set a folder, or when the path is gone or is not a regular
  // file. lstat keeps a link from counting.
  if (folder_.empty() || ::lstat((folder_ / fileName).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  Seen seen = seenAs(status);
  seen.entry = Entry{fileName, std::move(file), std::nullopt};
  seen_[fileName] = std::move(seen);
}

std::string MachineFolder::fileName(std::string_view machineID) { return std::string(machineID) + std::string(suffix); }

bool MachineFolder::isLeftBehind(std::string_view name) {
  // Hidden names, backup copies ending in a tilde, partial downloads and sync tools' conflict
  // copies are never taken as a machine's file.
  if (name.empty() || name.front() == '.' || name.front() == '~' || name.back() == '~') return true;
  if (endsWith(name, ".tmp") || endsWith(name, ".part")) return true;
  return name.find(".sync-conflict-") != std::string_view::npos ||
         name.find("conflicted copy") != std::string_view::npos ||
         name.find("Conflicted copy") != std::string_view::npos;
}

bool MachineFolder::isMachineFileName(std::string_view name) {
  // The name must be longer than the suffix, so the suffix alone is not a machine file name.
  return name.size() > suffix.size() && endsWith(name, suffix) && !isLeftBehind(name);
}

MachineFolder::Scan MachineFolder::scan(const std::filesystem::path& folder, Date now, const Calendar& calendar) {
  if (folder != folder_) {
    seen_.clear();
    folder_ = folder;
  }
  Scan result;
  DIR* directory = ::opendir(folder.c_str());
  // A folder that cannot be opened empties the cache and reports folderFound false, so when it
  // returns every file is read again.
  if (!directory) {
    seen_.clear();
    return result;
  }
  result.folderFound = true;
  std::map<std::string, Seen> current;
  while (const dirent* item = ::readdir(directory)) {
    const std::string name = item->d_name;
    if (!isMachineFileName(name)) continue;
    const std::filesystem::path path = folder / name;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) continue;  // gone since it was listed
    Seen seen = seenAs(status);
    const auto before = seen_.find(name);
    if (before != seen_.end() && before->second.size == seen.size &&
        before->second.changedNanoseconds == seen.changedNanoseconds && before->second.inode == seen.inode) {
      seen.entry = before->second.entry;
    } else if (static_cast<uint64_t>(status.st_size) > MachineFile::maxBytes) {
      seen.entry = Entry{name, nullptr, MachineFile::Refusal{MachineFile::Problem::tooLarge, {}}};
    } else {
      seen.entry = read(path, name, now, calendar);
      ++result.filesChanged;
    }
    current.emplace(name, std::move(seen));
  }
  ::closedir(directory);
  // Entries come out in file-name order, because current is a map.
  for (const auto& [name, seen] : current) result.entries.push_back(seen.entry);
  for (const auto& [name, seen] : seen_) {
    // A file gone since the last scan counts as a change too.
    if (!current.count(name)) ++result.filesChanged;
  }
  seen_ = std::move(current);
  return result;
}

}  // namespace tokvane
