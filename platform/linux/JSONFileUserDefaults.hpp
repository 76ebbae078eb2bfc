#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TokvaneEngine/Settings/UserDefaults.hpp"
#include "TokvaneCore/Foundation/KeyedJSON.hpp"

namespace tokvane {

// User defaults kept in one JSON file, by default
// ${XDG_CONFIG_HOME:-~/.config}/app.tokvane/defaults.json, rewritten
// atomically on every set. Values: true/false, numbers, texts, arrays of
// texts, objects of texts, and dates as {"$date": seconds since 2001}.
// Entries of any other shape are kept in the file untouched but read as
// missing. A value that is not valid JSON (a number beyond range) reads as
// missing, is logged, and is dropped at the next write; every other value
// is kept. A file that does not parse as an object at all is moved aside
// (".corrupt") so that nothing the user had is overwritten.
//
// Read alone (Access::readOnly), as a program that only shows the settings
// reads them, the file is never written nor moved: a damaged one reads as
// the defaults and stays where it is for the program that owns it.
class JSONFileUserDefaults final : public UserDefaults {
 public:
  using Log = std::function<void(std::string_view)>;
  enum class Access { readWrite, readOnly };
  explicit JSONFileUserDefaults(std::filesystem::path file, Log log = {}, Access access = Access::readWrite);

  static std::filesystem::path defaultFile();
  // Why `file` cannot be taken whole, in one line ("reading the settings
  // failed: ..."): it cannot be opened, is not an object, or holds a value
  // that does not read. None for a sound file or none at all. A program
  // that changes a few keys of someone else's file refuses a damaged one
  // rather than writing over what it could not read.
  static std::optional<std::string> damage(const std::filesystem::path& file);

  // Reads the file again, as another program rewrote it; the values of a
  // file that does not read whole are kept as they were (false, logged).
  bool reload();
  const std::filesystem::path& file() const { return file_; }

 protected:
  void persist(const std::map<std::string, DefaultsValue>& values) override;

 private:
  std::filesystem::path file_;
  Log log_;
  Access access_;
  std::map<std::string, JSON> opaque_;
  // The values as this program last read or wrote them: a write hands on
  // only what it changed since, over what the file holds then, so that a
  // key another program wrote meanwhile (the command line's `share`, the
  // other one of the tray program and the engine) is not put back.
  std::map<std::string, DefaultsValue> known_;
};

}  // namespace tokvane
