#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"

namespace tokvane {

// The folder the user's machines share, as a sync engine (Syncthing,
// Nextcloud, NFS, an rsync from cron) carries it: each machine's file
// "<id>.tokvane-machine" beside whatever else the folder holds. A scan
// reads the machine files in it; what sync engines leave behind while
// they work or when two machines wrote at once (their temporary files and
// conflict copies) and every file of another name is passed over.
//
// A scan reads again only the files whose size, change time or inode moved
// since the last scan of the same object, so a folder of twenty machines
// costs a few stat calls when one of them changed. Not thread-safe: one
// scan at a time.
class MachineFolder {
 public:
  static constexpr std::string_view suffix = ".tokvane-machine";

  // One machine file found.
  struct Entry {
    std::string fileName;
    // The file as read, or why it is not counted.
    std::shared_ptr<const MachineFile> file;
    std::optional<MachineFile::Refusal> refusal;

    friend bool operator==(const Entry& a, const Entry& b) {
      return a.fileName == b.fileName && a.refusal == b.refusal &&
             (a.file == b.file || (a.file && b.file && *a.file == *b.file));
    }
  };
  struct Scan {
    bool folderFound = false;    // false: no folder, or not one that can be listed
    std::vector<Entry> entries;  // by file name
    int filesChanged = 0;        // files read anew by this scan, or gone since the last one
  };

  // The file name of a machine's file.
  static std::string fileName(std::string_view machineID);
  // Whether a name is one a sync engine left behind: a conflict copy
  // ("*.sync-conflict-*", "* (conflicted copy *)", "*conflicted copy*"), a
  // temporary or partial file (a name starting with "." or "~", or ending
  // in ".tmp", ".part" or "~").
  static bool isLeftBehind(std::string_view name);
  // Whether a file of that name is read: a machine file's name that is
  // not left behind.
  static bool isMachineFileName(std::string_view name);

  // Reads the machine files in `folder` (not below it). A file that cannot
  // be opened or is not a regular file (a link included) is listed as
  // unreadable; one over MachineFile::maxBytes as too large, without being
  // read. `now` and `calendar` are those of MachineFile::decode.
  Scan scan(const std::filesystem::path& folder, Date now, const Calendar& calendar);

  // A file this machine has just written into the folder of the last scan
  // as `file`: the next scan takes it as it is, without reading it back,
  // unless it changed since.
  void remember(const std::string& fileName, std::shared_ptr<const MachineFile> file);

 private:
  struct Seen {
    uint64_t size = 0;
    int64_t changedNanoseconds = 0;
    uint64_t inode = 0;
    Entry entry;
  };
  static Seen seenAs(const struct stat& status);
  std::filesystem::path folder_;
  std::map<std::string, Seen> seen_;
};

}  // namespace tokvane
