#include "TokvaneCore/Store/LedgerOpeningLock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "TokvaneCore/Foundation/RetryOnEINTR.hpp"

namespace tokvane {

LedgerOpeningLock::LedgerOpeningLock(const std::string& ledgerPath, Mode mode, std::chrono::milliseconds wait)
    : mode_(mode) {
  if (ledgerPath.empty() || ledgerPath == ":memory:") return;
  std::filesystem::path folder = std::filesystem::path(ledgerPath).parent_path();
  if (folder.empty()) folder = ".";
  FileDescriptor descriptor = FileDescriptor::openForReading(folder, O_DIRECTORY);
  if (!descriptor) return;
  const int operation = (mode == Mode::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  // Another opening takes milliseconds: asked again after a pause that
  // grows from one millisecond, rather than a blocking wait that could not
  // give up.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::microseconds(1000);
  for (;;) {
    if (retryOnEINTR([&] { return ::flock(descriptor.get(), operation); }) == 0) {
      folder_ = std::move(descriptor);
      return;
    }
    // A file system without locks, or any other refusal: not worth a wait.
    if (errno != EWOULDBLOCK) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

}  // namespace tokvane
