#include "platform/linux/JSONFileUserDefaults.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Foundation/XDGPaths.hpp"

namespace tokvane {

namespace {

std::optional<DefaultsValue> decode(const JSON& value) {
  if (value.is_boolean()) return DefaultsValue(value.get<bool>());
  if (value.is_number()) return DefaultsValue(value.get<double>());
  if (value.is_string()) return DefaultsValue(value.get<std::string>());
  if (value.is_array()) {
    std::vector<std::string> list;
    for (const auto& item : value) {
      if (!item.is_string()) return std::nullopt;
      list.push_back(item.get<std::string>());
    }
    return DefaultsValue(std::move(list));
  }
  if (value.is_object()) {
    if (value.size() == 1 && value.contains("$date") && value["$date"].is_number()) {
      return DefaultsValue(Date{value["$date"].get<double>()});
    }
    std::map<std::string, std::string> map;
    for (const auto& [key, item] : value.items()) {
      if (!item.is_string()) return std::nullopt;
      map[key] = item.get<std::string>();
    }
    return DefaultsValue(std::move(map));
  }
  return std::nullopt;
}

JSON encode(const DefaultsValue& value) {
  return std::visit(
      [](const auto& v) -> JSON {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Date>) {
          return JSON{{"$date", std::isfinite(v.secondsSinceReferenceDate) ? v.secondsSinceReferenceDate : 0.0}};
        } else if constexpr (std::is_same_v<T, double>) {
          return std::isfinite(v) ? JSON(v) : JSON(0.0);
        } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
          JSON object = JSON::object();
          for (const auto& [key, item] : v) object[key] = item;
          return object;
        } else {
          return JSON(v);
        }
      },
      value);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the string token that starts at `at` (just past its closing
// quote), or npos when it does not end.
size_t stringEnd(std::string_view text, size_t at) {
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the value token that starts at `at`: a string, an object or an
// array up to its matching bracket, anything else up to the next separator.
// npos when it does not end.
size_t valueEnd(std::string_view text, size_t at) {
  if (at >= text.size()) return std::string_view::npos;
  if (text[at] == '"') return stringEnd(text, at);
  if (text[at] != '{' && text[at] != '[') {
    size_t i = at;
    while (i < text.size() && !isSpace(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
    return i == at ? std::string_view::npos : i;
  }
  int depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = stringEnd(text, i);
      if (i == std::string_view::npos) return i;
      --i;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

// The members of a top-level object whose layout is sound although some of
// its values are not valid JSON (a number beyond range, for instance): each
// key with its value, or none for a value that does not parse. None at all
// when the text is not such an object (cut short, not an object, a key that
// does not parse).
std::optional<std::vector<std::pair<std::string, std::optional<JSON>>>> readMembers(std::string_view text) {
  std::vector<std::pair<std::string, std::optional<JSON>>> members;
  size_t i = 0;
  const auto skipSpace = [&] {
    while (i < text.size() && isSpace(text[i])) ++i;
  };
  skipSpace();
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  ++i;
  skipSpace();
  if (i < text.size() && text[i] == '}') {
    ++i;
  } else {
    for (;;) {
      skipSpace();
      if (i >= text.size() || text[i] != '"') return std::nullopt;
      const size_t keyEnd = stringEnd(text, i);
      if (keyEnd == std::string_view::npos) return std::nullopt;
      std::string key;
      try {
        key = JSON::parse(text.substr(i, keyEnd - i)).get<std::string>();
      } catch (const std::exception&) {
        return std::nullopt;
      }
      i = keyEnd;
      skipSpace();
      if (i >= text.size() || text[i] != ':') return std::nullopt;
      ++i;
      skipSpace();
      const size_t end = valueEnd(text, i);
      if (end == std::string_view::npos) return std::nullopt;
      std::optional<JSON> value;
      try {
        value = JSON::parse(text.substr(i, end - i));
      } catch (const std::exception&) {
        value.reset();
      }
      members.emplace_back(std::move(key), std::move(value));
      i = end;
      skipSpace();
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (i < text.size() && text[i] == '}') {
        ++i;
        break;
      }
      return std::nullopt;
    }
  }
  skipSpace();
  if (i != text.size()) return std::nullopt;
  return members;
}

}  // namespace

std::filesystem::path JSONFileUserDefaults::defaultFile() {
  return XDGPaths::configHome() / "app.tokvane" / "defaults.json";
}

namespace {

// What the file holds: each value that reads, each entry of another shape,
// and what kept it from reading whole. `object` is false when it is not a
// sound object at all (then nothing of it is taken).
struct FileContents {
  bool object = true;
  bool opened = true;
  std::map<std::string, DefaultsValue> values;
  std::map<std::string, JSON> opaque;
  std::vector<std::string> problems;
};

// Held while a program reads the file and writes it back with its own
// changes: the programs that write it (the tray program, the engine, the
// command line) take turns, so that none writes over what another wrote
// between its reading and its writing. A lock on the folder, so that no
// file of its own is needed; where none can be had, the write goes ahead.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

FileContents readContents(const std::filesystem::path& file) {
  FileContents contents;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code error;
    if (std::filesystem::exists(file, error) || error) {
      contents.object = false;
      contents.opened = false;
      contents.problems.emplace_back("Tokvane: reading the settings failed: the file cannot be opened");
    }
    return contents;
  }
  std::stringstream text;
  text << in.rdbuf();
  const auto take = [&](const std::string& key, const JSON& item) {
    if (auto value = decode(item)) {
      contents.values[key] = std::move(*value);
    } else {
      contents.opaque[key] = item;
    }
  };
  const std::string content = text.str();
  try {
    const JSON root = JSON::parse(content);
    if (!root.is_object()) throw DecodingError("the settings file does not hold an object");
    for (const auto& [key, item] : root.items()) take(key, item);
  } catch (const std::exception& error) {
    // One value that is not valid JSON (1e309) must not cost the others:
    // when the file is otherwise a sound object, every value that reads is
    // kept and only the bad ones fall back to their defaults.
    const auto members = readMembers(content);
    contents.values.clear();
    contents.opaque.clear();
    if (!members) {
      contents.object = false;
      contents.problems.push_back(std::string("Tokvane: reading the settings failed: ") + error.what());
      return contents;
    }
    for (const auto& [key, item] : *members) {
      if (item) {
        take(key, *item);
      } else {
        contents.problems.push_back("Tokvane: reading the setting \"" + key + "\" failed; using its default");
      }
    }
  }
  return contents;
}

}  // namespace

JSONFileUserDefaults::JSONFileUserDefaults(std::filesystem::path file, Log log, Access access)
    : file_(std::move(file)), log_(std::move(log)), access_(access) {
  FileContents contents = readContents(file_);
  if (log_) {
    for (const auto& problem : contents.problems) log_(problem);
  }
  if (!contents.object) {
    std::error_code ignored;
    if (access_ == Access::readWrite && contents.opened) {
      std::filesystem::rename(file_, file_.string() + ".corrupt", ignored);
    }
    return;
  }
  opaque_ = std::move(contents.opaque);
  known_ = contents.values;
  replaceAll(std::move(contents.values));
}

std::optional<std::string> JSONFileUserDefaults::damage(const std::filesystem::path& file) {
  const FileContents contents = readContents(file);
  if (contents.problems.empty()) return std::nullopt;
  std::string text = contents.problems.front();
  if (const std::string prefix = "Tokvane: "; text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
  return text;
}

bool JSONFileUserDefaults::reload() {
  FileContents contents = readContents(file_);
  if (!contents.problems.empty()) {
    if (log_) log_("Tokvane: the settings file changed but does not read whole; the settings in use are kept");
    return false;
  }
  // What a write (perhaps under way on another thread) compares with
  // changes together with the values themselves.
  std::map<std::string, DefaultsValue> values = contents.values;
  replaceAll(std::move(values), [this, &contents] {
    opaque_ = std::move(contents.opaque);
    known_ = std::move(contents.values);
  });
  return true;
}

void JSONFileUserDefaults::persist(const std::map<std::string, DefaultsValue>& values) {
  if (access_ == Access::readOnly) return;
  // What the file holds now, with what this program changed since it last
  // read or wrote it. A file that is gone, or that does not read whole, is
  // written with this program's values as they stand.
  // The folder is made first, so that the first writers of a new file
  // take turns too.
  std::error_code made;
  std::filesystem::create_directories(file_.parent_path(), made);
  const FolderLock lock(file_.parent_path());
  std::map<std::string, DefaultsValue> merged = values;
  std::map<std::string, JSON> opaque = opaque_;
  std::error_code error;
  if (std::filesystem::exists(file_, error)) {
    FileContents now = readContents(file_);
    if (now.problems.empty()) {
      merged = std::move(now.values);
      opaque = std::move(now.opaque);
      for (const auto& [key, value] : values) {
        const auto known = known_.find(key);
        if (known == known_.end() || !(known->second == value)) merged[key] = value;
      }
      for (const auto& [key, value] : known_) {
        if (!values.count(key)) {
          merged.erase(key);
          opaque.erase(key);
        }
      }
    }
  }
  known_ = values;
  JSON root = JSON::object();
  for (const auto& [key, item] : opaque) {
    if (!merged.count(key)) root[key] = item;
  }
  for (const auto& [key, value] : merged) root[key] = encode(value);
  try {
    // The settings are the user's alone.
    AtomicFile::write(file_, root.dump(2), AtomicFile::privateMode);
  } catch (const std::exception& error) {
    if (log_) log_(std::string("Tokvane: writing the settings failed: ") + error.what());
  }
}

}  // namespace tokvane
