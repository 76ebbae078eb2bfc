/*
 * Gives tests a private scratch folder and small file helpers. TempDir makes a uniquely named
 * folder under the system temp folder and, when destroyed, gives the owner full rights on
 * everything in it before removing it all. The destructor ignores every error. writeFile and
 * appendFile create missing parent folders and throw when the stream fails. readFile returns
 * whatever it could read.
 */
#include "tests/support/TempDir.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tokvane::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tokvane-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, so `pattern` then holds the created
  // name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything removable again in case a test took permissions away.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  // trunc replaces any earlier contents; appendFile uses app instead.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check after the write catches a failed open as well as a failed write.
  if (!out) throw std::runtime_error("writing " + path.string() + " failed");
}

void appendFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("appending to " + path.string() + " failed");
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  // Whether the file opened is never checked here, so a missing file gives back an empty string
  // rather than an error.
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace tokvane::testing
