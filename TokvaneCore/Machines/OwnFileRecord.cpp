/*
 * Keeps a one-line record of the machine file this machine last wrote (its id and time) so that a
 * later scan can tell its own file from a copy: write() stores the line atomically with private
 * permissions, read() parses it back or gives nothing, and isOwn() compares it with a file found.
 */
#include "TokvaneCore/Machines/OwnFileRecord.hpp"

#include <fcntl.h>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Foundation/CappedFileRead.hpp"
#include "TokvaneCore/Foundation/FileDescriptor.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Machines/MachineID.hpp"

namespace tokvane::OwnFileRecord {

namespace {

// "tokvane-written <machine id> <ISO 8601 time>\n"
constexpr std::string_view word = "tokvane-written ";

}  // namespace

std::filesystem::path in(const std::filesystem::path& ledgerFolder) { return ledgerFolder / "machine-file-written"; }

std::optional<Written> read(const std::filesystem::path& path) {
  const FileDescriptor file = FileDescriptor::openForReading(path, O_NOFOLLOW);
  if (!file) return std::nullopt;
  const CappedFileRead contents = CappedFileRead::from(file, 256);
  if (!contents.ok()) return std::nullopt;
  std::string_view text = contents.bytes;
  // The line must start with the word and end in a newline; both are cut off before the id and
  // time are split at the first space.
  if (text.substr(0, word.size()) != word || text.empty() || text.back() != '\n') return std::nullopt;
  text = text.substr(word.size(), text.size() - word.size() - 1);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view id = text.substr(0, space);
  const std::optional<Date> madeAt = ISO8601::parse(text.substr(space + 1));
  if (!MachineID::isValid(id) || !madeAt) return std::nullopt;
  return Written{std::string(id), *madeAt};
}

void write(const std::filesystem::path& path, const Written& written) {
  AtomicFile::write(path, std::string(word) + written.machineID + ' ' + ISO8601::format(written.madeAt) + '\n',
                    AtomicFile::privateMode);
}

bool isOwn(const std::optional<Written>& record, const std::string& machineID, Date madeAt) {
  // With no record, or a record of another id, the file counts as this machine's own; only the
  // same id with a different time makes it a copy.
  return !record || record->machineID != machineID || record->madeAt == madeAt;
}

}  // namespace tokvane::OwnFileRecord
