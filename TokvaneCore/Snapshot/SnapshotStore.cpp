#include "TokvaneCore/Snapshot/SnapshotStore.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>

#include <string>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Foundation/CappedFileRead.hpp"
#include "TokvaneCore/Foundation/FileDescriptor.hpp"

namespace tokvane {

const char* SnapshotStore::StoreError::what() const noexcept {
  switch (code_) {
    case Code::noContainer: return "no app-group container";
  }
  return "snapshot store error";
}

SnapshotStore::SnapshotStore() : SnapshotStore(appGroupContainer()) {}

// The snapshot tells what the user spent and with whom: for them alone.
SnapshotStore::SnapshotStore(std::optional<std::filesystem::path> directory)
    : SnapshotStore(std::move(directory), [](const std::filesystem::path& path, std::string_view bytes) {
        AtomicFile::write(path, bytes, AtomicFile::privateMode);
      }) {}

SnapshotStore::SnapshotStore(std::optional<std::filesystem::path> directory, FileWriter writer)
    : directory_(std::move(directory)), writer_(std::move(writer)) {}

std::optional<std::filesystem::path> SnapshotStore::appGroupContainer() {
  std::filesystem::path dataHome;
  if (const char* xdg = getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    dataHome = xdg;
  } else if (const char* home = getenv("HOME"); home && home[0] == '/') {
    dataHome = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return dataHome / appGroup;
}

void SnapshotStore::write(const Snapshot& snapshot) const {
  if (!directory_) throw StoreError(StoreError::Code::noContainer);
  const std::string bytes = snapshot.encoded();
  // Throws std::filesystem::filesystem_error, a std::system_error.
  std::filesystem::create_directories(*directory_);
  writer_(*directory_ / fileName, bytes);
}

namespace {

// The whole file when it is a regular file of at most `limit` bytes; none
// with `missing` set when there is no file under the name.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::uintmax_t limit, bool& missing) {
  const FileDescriptor file = FileDescriptor::openForReading(path, O_NOCTTY);
  if (!file) {
    missing = errno == ENOENT || errno == ENOTDIR;
    return std::nullopt;
  }
  CappedFileRead whole = CappedFileRead::from(file, static_cast<int64_t>(limit));
  if (!whole.ok()) return std::nullopt;
  return std::move(whole.bytes);
}

}  // namespace

std::optional<Snapshot> SnapshotStore::read() const { return readResult().snapshot; }

SnapshotStore::ReadResult SnapshotStore::readResult() const {
  if (!directory_) return {ReadState::noContainer, std::nullopt};
  try {
    bool missing = false;
    const auto bytes = readSmallFile(*directory_ / fileName, maxFileSize, missing);
    if (!bytes) return {missing ? ReadState::missing : ReadState::unreadable, std::nullopt};
    return {ReadState::snapshot, Snapshot::decode(*bytes)};
  } catch (...) {
    // A damaged file is no snapshot; the widget decides what to show.
    return {ReadState::unreadable, std::nullopt};
  }
}

}  // namespace tokvane
