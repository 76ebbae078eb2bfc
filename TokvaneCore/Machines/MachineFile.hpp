#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Summary/LedgerRows.hpp"

namespace tokvane {

// The one file a machine writes about itself into the folder its machines
// share: its usage of the last days as the ledger keeps it, never anything
// that names a log, a project, a session or a login. Every other machine
// reads it and adds its rows to what its views show; no other machine's
// file ever enters a ledger.
//
// The file is a header line and a JSON body:
//
//   tokvane-machine <format> <body bytes> <FNV-1a 64 of the body, 16 hex digits>
//   {"machine":"<id>","name":"<name>","madeAt":"<ISO 8601>",
//    "rows":[[provider,model,day,uncached,cacheRead,cacheWrite5m,cacheWrite1h,output,reasoning,reportedUSD|null],...],
//    "sessions":[[provider,day,count],...],"fingerprint":["<16 hex digits>",...]}
//
// The reader knows a whole file by the length and the checksum of the
// header: a file cut short (a copy still going on) has fewer bytes than the
// header says, a damaged one fails the checksum. The sync engines replace a
// file by renaming a whole copy over it, as this machine writes its own, so
// a reader sees such a file only when something went wrong. A format the
// reader does not know is a newer program's: refused as such, never guessed at.
struct MachineFile {
  // The format this program writes and the newest it reads.
  static constexpr int format = 1;
  // A file larger than this is not read at all.
  static constexpr std::size_t maxBytes = std::size_t{16} << 20;
  // Days of rows a machine hands over, today included: what its ledger keeps.
  static constexpr int days = 90;
  // How far ahead of the reader's clock a file's time may be (seconds): a
  // machine whose clock runs days ahead is still read, and its rows' days
  // are held to its own clock; later than this no wrong clock explains.
  static constexpr double maxClockAhead = 366 * 86400.0;
  // The longest machine name kept, in bytes.
  static constexpr std::size_t maxNameBytes = 256;
  static constexpr std::string_view headerWord = "tokvane-machine";

  std::string machineID;              // MachineID: names the file
  std::string name;                   // what the user calls the machine
  Date madeAt;                        // whole seconds
  LedgerRows rows;                    // daily rows and session counts of the last `days`
  std::vector<uint64_t> fingerprint;  // KeyFingerprint of its newest keys, ascending

  friend bool operator==(const MachineFile&, const MachineFile&) = default;

  // Why a file is not counted.
  enum class Problem {
    notOurs,      // no header of ours
    tooLarge,     // over maxBytes
    newerFormat,  // a format newer than `format`
    truncated,    // fewer bytes than its header says
    damaged,      // more bytes than its header says, or a checksum that does not match
    unreadable,   // not the JSON this format holds, or no file that can be read
    absurd,       // values no ledger holds (see `detail`)
  };
  // The words the Machines page shows: "Not a Tokvane file", "Larger than
  // 16 MiB", "Needs a newer Tokvane", "Incomplete", "Damaged", "Unreadable",
  // "Impossible values".
  static std::string_view problemText(Problem problem);

  struct Refusal {
    Problem problem = Problem::unreadable;
    std::string detail;  // for absurd values: which rule it broke
    friend bool operator==(const Refusal&, const Refusal&) = default;
  };
  using Read = std::variant<MachineFile, Refusal>;

  // The whole file: header and body. Throws EncodingError for a cost that
  // is not finite.
  std::string encoded() const;

  // Why a machine name cannot be written, in words for the user ("A
  // machine name cannot be empty.", ...); none for a name every reader
  // takes: 1 to maxNameBytes bytes of plain text (JSONStrings::isPlainText:
  // valid UTF-8, no line break or other control character, no character
  // that reorders text). The one rule for a name, where it enters (the
  // settings, the program's options) and where a file is read.
  static std::optional<std::string> nameProblem(std::string_view name);

  // Reads a file's bytes, holding every value to the ledger's own rules: a
  // valid machine id; a name of plain text; a time from 2001 on, at most
  // maxClockAhead ahead of `now`; rows of a known provider (rows of a
  // provider this program does not know are left out), a model name the
  // parsers would keep, a real day no more than two days ahead of the
  // day of `now` or of the file's time, whichever is later, in `calendar`
  // (the writer may live in another time zone, or its clock run ahead),
  // counts from 0 to the largest a log line may
  // report, a reported cost from 0 to Snapshot::maxCostUSD; each provider,
  // model and day once. Never throws.
  static Read decode(std::string_view bytes, Date now, const Calendar& calendar);
};

}  // namespace tokvane
