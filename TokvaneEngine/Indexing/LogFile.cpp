/*
 * Builds LogFile records from one stat result, orders them newest first and renders their name and
 * time as text. at stats the path itself, without following a link, and hands the result to from,
 * which keeps only regular files.
 */
#include "TokvaneEngine/Indexing/LogFile.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <system_error>

namespace tokvane {

std::optional<LogFile> LogFile::at(const std::string& path) {
  struct stat status;
  // With lstat a symbolic link is seen as a link, so from refuses it as not regular.
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return from(path, status);
}

std::optional<LogFile> LogFile::from(std::string path, const struct ::stat& status) {
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  LogFile file;
  file.path = std::move(path);
  file.size = static_cast<int64_t>(status.st_size);
  file.inode = static_cast<uint64_t>(status.st_ino);
  file.modifiedSeconds = static_cast<int64_t>(status.st_mtim.tv_sec);
  file.modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
  return file;
}

bool LogFile::modifiedLater(const LogFile& a, const LogFile& b) {
  // Seconds decide first; nanoseconds only break a tie within one second, so 10 s 0 ns orders
  // before 9 s 999999999 ns.
  if (a.modifiedSeconds != b.modifiedSeconds) return a.modifiedSeconds > b.modifiedSeconds;
  return a.modifiedNanoseconds > b.modifiedNanoseconds;
}

std::string_view LogFile::lastComponent() const {
  const std::string_view text = path;
  const size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

std::string LogFile::modificationTimeText() const {
  const double seconds =
      static_cast<double>(modifiedSeconds) + static_cast<double>(modifiedNanoseconds) / 1'000'000'000.0;
  char text[64];
  // Fixed notation: the shortest round-trip text without an exponent.
  const auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
  // A time whose text does not fit the buffer gives "0.0".
  if (error != std::errc{}) return "0.0";
  std::string result(text, end);
  // Fixed notation writes a whole value without a point, for example 1767225600.0 as "1767225600",
  // so ".0" is added.
  if (result.find('.') == std::string::npos) result += ".0";
  return result;
}

}  // namespace tokvane
