#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "TokvaneCore/Machines/OwnFileRecord.hpp"

namespace tokvane {

// The machines of the shared folder as this machine counts them: which
// files add to the totals, and why each other one does not. A pure
// function of the folder's scan, this machine's id and the hashes of its
// newest keys.
struct MachineRoster {
  // A machine silent longer than this (seconds) is shown as stale; it is
  // still counted.
  static constexpr double staleAfter = 7 * 86400;

  enum class Standing {
    thisMachine,     // the machine that reads (never from a file)
    counted,         // its rows add to the totals
    stale,           // counted, but silent for more than staleAfter
    sameLogsAsThis,  // its fingerprint overlaps this machine's keys: not counted
    sameLogsAs,      // it reads the logs of another machine that is counted: not counted
    copyOfThis,      // a second file with this machine's id (a copied home folder): not counted
    refused,         // a file that cannot be counted (`refusal` says why)
  };

  struct Machine {
    std::string fileName;  // empty for this machine
    std::string machineID;
    std::string name;
    std::optional<Date> madeAt;
    Standing standing = Standing::refused;
    std::string sameAs;  // with sameLogsAs: the counted machine's name
    std::optional<MachineFile::Refusal> refusal;
    std::shared_ptr<const MachineFile> file;  // none for this machine and a refused file
    // How far its file's time is ahead of this machine's clock (seconds),
    // when by an hour or more: the two clocks disagree, and the file is
    // read all the same.
    double clockAhead = 0;
    // clockAhead in whole days, rounded: its rows' days are moved back by
    // as many in every sum (MachineUsage), so that its usage falls on this
    // machine's days.
    int daysAhead() const { return static_cast<int>(std::lround(clockAhead / 86400.0)); }

    // Why it is not counted, or how it is: "This machine", "Counted",
    // "Stale, still counted" (silent for over a week), "Same logs as
    // this machine", "Same logs as <name>", "Copy of this machine's file",
    // or the refusal's words ("Needs a newer Tokvane", "Unreadable", ...,
    // "Impossible values: <what>"); with a clock ahead of this one's, what
    // clockText() says follows (", clock 3 days ahead").
    std::string standingText() const;

    bool isCounted() const { return MachineRoster::isCounted(standing); }
    friend bool operator==(const Machine&, const Machine&) = default;
  };

  // How long ago a machine's file was written: "just now" (under a
  // minute, or a time ahead of this machine's clock), "3 min ago", "5 h
  // ago", "1 day ago", "6 days ago".
  static std::string updatedText(Date madeAt, Date now);
  // A clock `ahead` seconds ahead of this machine's, in whole units rounded
  // down: "clock 5 h ahead", "clock 1 day ahead", "clock 3 days ahead".
  static std::string clockText(double ahead);
  // From how far ahead (seconds) a machine's clock is named.
  static constexpr double clockAheadNamed = 3600;

  // Whether a machine of that standing adds to the totals: this one, a
  // counted one, a stale one.
  static bool isCounted(Standing standing) {
    return standing == Standing::thisMachine || standing == Standing::counted || standing == Standing::stale;
  }

  // This machine first, then the other machines: those counted, those left
  // out, then the files that could not be read, each by name (the user's
  // name for them, then the file name).
  std::vector<Machine> machines;
  bool folderFound = false;

  friend bool operator==(const MachineRoster&, const MachineRoster&) = default;

  // Whether any machine besides this one is counted.
  bool hasOtherCounted() const;
  // The files whose rows add to this machine's.
  std::vector<std::shared_ptr<const MachineFile>> countedFiles() const;

  // This machine (`thisID`, `thisName`) and what `scan` found: its own file
  // is passed over, and so is a file this machine did not write itself
  // under its own name (`ownFileIsOurs` false: another machine with the same
  // id, which is then listed as a copy). A file that names this machine's
  // id under another name is a copy; one whose fingerprint overlaps
  // `ownKeyHashes` reads this machine's logs. Of other machines whose
  // fingerprints overlap each other, the one with the most tokens is counted
  // (on a tie the one made last, then the smaller id), the others are
  // listed as reading its logs.
  static MachineRoster assess(const MachineFolder::Scan& scan, const std::string& thisID, const std::string& thisName,
                              const std::vector<uint64_t>& ownKeyHashes, bool ownFileIsOurs, Date now);

  // The roster every program of this machine shows (the engine's, for the
  // views; the command line's): assess() with its own file judged by what
  // this machine recorded of its last write (OwnFileRecord::isOwn), so
  // that an older copy restored into the folder, or a file another machine
  // wrote under this id, is "Copy of this machine's file" to both.
  static MachineRoster judge(const MachineFolder::Scan& scan, const std::string& thisID, const std::string& thisName,
                             const std::vector<uint64_t>& ownKeyHashes,
                             const std::optional<OwnFileRecord::Written>& written, Date now);
};

}  // namespace tokvane
