#include "TokvaneCore/Foundation/AtomicFile.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "TokvaneCore/Foundation/RetryOnEINTR.hpp"

namespace tokvane::AtomicFile {

namespace {

[[noreturn]] void fail(const char* what, int error) { throw std::system_error(error, std::generic_category(), what); }

// Creates a new file beside `path` under a name no one else holds, with
// `mode` less the umask (the kernel takes the umask's bits away, as for any
// file a program creates). Returns its descriptor and sets `name`.
int createTemporary(const std::filesystem::path& folder, const std::filesystem::path& path, mode_t mode,
                    std::string& name) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
  const std::string prefix = (folder / ("." + path.filename().string() + ".")).string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix;
    for (int i = 0; i < 6; ++i) name += letters[pick(random)];
    const int fd =
        retryOnEINTR([&] { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); });
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  fail("creating a temporary file", errno);
}

}  // namespace

void write(const std::filesystem::path& path, std::string_view bytes) { write(path, bytes, sharedMode); }

void write(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms mode) {
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw std::system_error(error, "creating the folder");

  std::string temporary;
  const int fd = createTemporary(folder, path, static_cast<mode_t>(mode & std::filesystem::perms::mask), temporary);
  auto discard = [&](const char* what) {
    const int saved = errno;
    close(fd);
    unlink(temporary.c_str());
    fail(what, saved);
  };
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = retryOnEINTR([&] { return ::write(fd, bytes.data() + written, bytes.size() - written); });
    if (n < 0) discard("writing");
    written += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) discard("syncing");
  if (close(fd) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    fail("closing", saved);
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    fail("renaming", saved);
  }
  // Make the rename itself durable; a failure here leaves a complete file.
  if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A link refuses a taken name; the old name goes once the new one holds
    // the file.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    error = errno;
  }
  if (error == EEXIST) return false;
  fail("moving a file without replacing", error);
}

}  // namespace tokvane::AtomicFile
