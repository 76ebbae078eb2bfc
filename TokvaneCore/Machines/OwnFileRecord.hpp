#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "TokvaneCore/Foundation/Date.hpp"

namespace tokvane::OwnFileRecord {

// What this machine last wrote into the shared folder: its id and the file's
// time (whole seconds, as the file holds it). Kept in a small file beside the
// ledger, never in the shared folder and never in the settings (a copied
// ~/.config carries the id but not this), so that every program of this
// machine and every run of the engine tell its own file from a copy of it
// alike: the file under its name is its own while it holds the time last
// written, and a copy (an older one restored, another machine with the same
// id) otherwise.
struct Written {
  std::string machineID;
  Date madeAt;
  friend bool operator==(const Written&, const Written&) = default;
};

// The record's file in the folder that holds the ledger.
std::filesystem::path in(const std::filesystem::path& ledgerFolder);

// The record, or none when there is none or it cannot be read (then a file
// under this machine's name is taken as its own). Never throws.
std::optional<Written> read(const std::filesystem::path& path);

// Replaces the record whole (AtomicFile). Throws std::system_error.
void write(const std::filesystem::path& path, const Written& written);

// Whether a file of this machine's id under its own name, made at
// `madeAt`, is the one it wrote: yes with no record of this id, else when
// the times agree.
bool isOwn(const std::optional<Written>& record, const std::string& machineID, Date madeAt);

}  // namespace tokvane::OwnFileRecord
