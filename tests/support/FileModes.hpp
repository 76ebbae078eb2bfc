#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>

namespace tokvane::testing {

// Sets the process's umask while it lives.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : outer_(::umask(mask)) {}
  ~UmaskScope() { ::umask(outer_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t outer_;
};

// A file's permission bits (07777), or -1 when it cannot be read.
inline int fileMode(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

}  // namespace tokvane::testing
