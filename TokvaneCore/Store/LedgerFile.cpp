#include "TokvaneCore/Store/LedgerFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TokvaneCore/Foundation/RetryOnEINTR.hpp"

namespace tokvane::LedgerFile {

namespace {

constexpr mode_t othersBits = S_IRWXG | S_IRWXO;

void dropOthersBits(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if ((info.st_mode & othersBits) == 0) return;
  // Not ours to change (another owner's file): it opens as it is.
  (void)::chmod(path.c_str(), info.st_mode & 07777 & ~othersBits);
}

}  // namespace

void makePrivate(const std::string& path) {
  if (path.empty() || path == ":memory:") return;
  const int fd =
      retryOnEINTR([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  if (errno != EEXIST) return;
  for (const char* suffix : {"", "-wal", "-shm"}) dropOthersBits(path + suffix);
}

}  // namespace tokvane::LedgerFile
