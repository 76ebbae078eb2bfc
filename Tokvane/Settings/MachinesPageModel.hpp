#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Machines/MachineRoster.hpp"
#include "TokvaneCore/Machines/MachineUsage.hpp"

namespace tokvane::MachinesPageModel {

// One machine of the Machines page's list.
struct Row {
  std::string id;        // the file's name; "this" for this machine
  std::string title;     // the machine's name, a refused file's name
  std::string subtitle;  // "This machine", "Updated 3 min ago", "Not updated since Dec 3"
  std::string cost;      // "$12.34" over 30 days; empty for a refused file
  std::string status;    // why it is not counted; empty while it is
  bool counted = false;

  friend bool operator==(const Row&, const Row&) = default;
};

// The most machines listed one by one; the rest make one row.
inline constexpr std::size_t maxMachineRows = 100;

// What a person can read, however full the folder: this machine first, then
// the folder's other machines as the roster lists them (up to
// maxMachineRows, the rest counted in one row), their 30-day costs from
// `usage` (each machine's own figures); this machine's is
// `thisMachineCostUSD` while `usage` lacks it (no other machine's file was
// read). The files that could not be read come last, one row for each
// reason with how many ("20,000 files", two of their names), a reason of one
// file as that file.
std::vector<Row> rows(const MachineRoster& roster, const std::optional<MachineUsage>& usage, double thisMachineCostUSD,
                      Date now, const Calendar& calendar);

// The machines section's footer: while no other machine has written into
// the folder, what to do on them; empty otherwise.
std::string machinesFooter(const std::vector<Row>& rows);

// A folder as the page shows it: under the home folder as "~/...".
std::string folderText(const std::string& folder, const std::string& home);

// The folder section's footer: why this machine's file could not be written
// (`fileProblem`, empty when it could), else where the files go and what
// leaves the machine.
std::string folderFooter(bool sharing, bool folderFound, const std::string& folder,
                         const std::string& fileProblem = {});

// What each machine's file holds, for the page and the README alike.
inline constexpr const char* sharedText =
    "Each machine writes one file into this folder: its name, its daily token counts and costs per provider and "
    "model for the last 90 days, and hashes of its newest events. No paths, projects, sessions or logins.";

}  // namespace tokvane::MachinesPageModel
