#include "TokvaneWidgets/Host/InstanceFile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/KeyedJSON.hpp"
#include "TokvaneCore/Foundation/XDGPaths.hpp"

namespace tokvane::widgets::InstanceFile {

namespace {

// Far beyond any screen, well inside an int: the host brings a widget
// stored there back onto a screen.
constexpr double coordinateLimit = 1'000'000;

// A coordinate is any number, rounded to a whole pixel and held within the
// limit; anything else (a text, null, missing) is none.
std::optional<int> readCoordinate(const JSON& item, const char* key) {
  const auto value = item.find(key);
  if (value == item.end() || !value->is_number()) return std::nullopt;
  const double number = std::clamp(value->get<double>(), -coordinateLimit, coordinateLimit);
  return static_cast<int>(std::lround(number));
}

ReadResult damaged(std::string why) {
  ReadResult result;
  result.damaged = true;
  result.problems.push_back(std::move(why));
  return result;
}

// Why an entry cannot be shown, or none when `entry` was filled in.
std::optional<std::string> readEntry(const JSON& item, Entry& entry) {
  if (!item.is_object()) return "is not an object";
  const auto kind = item.find("kind");
  if (kind == item.end() || !kind->is_string()) return "has no kind";
  const auto parsedKind = widgetKindFromIdentifier(kind->get<std::string>());
  if (!parsedKind) return "is of a kind this version does not know (\"" + kind->get<std::string>() + "\")";
  const auto x = readCoordinate(item, "x");
  const auto y = readCoordinate(item, "y");
  if (!x || !y) return "has no position (\"x\" and \"y\" numbers)";
  WidgetInstance instance{*parsedKind, *x, *y, ProviderID::claude};
  const auto provider = item.find("provider");
  if (provider != item.end()) {
    const auto parsed = provider->is_string() ? providerFromRawValue(provider->get<std::string>()) : std::nullopt;
    if (parsed) {
      instance.provider = *parsed;
    } else {
      entry.keepsStoredProvider = true;
    }
  }
  entry.widget = instance;
  return std::nullopt;
}

// Whether something (a file, a folder, a dangling link) is at `path`; a
// name that cannot be looked at counts as free, and moving there fails.
bool taken(const std::filesystem::path& path) {
  std::error_code error;
  const auto type = std::filesystem::symlink_status(path, error).type();
  return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

JSON entryJSON(const Entry& entry) {
  JSON item = JSON::object();
  if (!entry.stored.empty()) {
    item = JSON::parse(entry.stored, nullptr, false);
    // Only a stored object takes the widget's keys; the rest stays as read.
    if (!entry.widget || !item.is_object()) return item;
  }
  if (!entry.widget) return item;
  const WidgetInstance& instance = *entry.widget;
  item["kind"] = std::string(info(instance.kind).identifier);
  item["x"] = instance.x;
  item["y"] = instance.y;
  if (instance.kind == WidgetKind::small && !entry.keepsStoredProvider) {
    item["provider"] = std::string(rawValue(instance.provider));
  }
  return item;
}

}  // namespace

ReadResult parse(std::string_view text) {
  const JSON root = JSON::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) return damaged("not valid JSON");
  if (!root.is_object()) return damaged("not a JSON object");
  const auto list = root.find("widgets");
  if (list == root.end() || !list->is_array()) return damaged("no \"widgets\" list");

  ReadResult result;
  if (root.size() > 1) {
    // The list's place among the other keys is kept by an empty stand-in.
    JSON others = root;
    others["widgets"] = JSON::array();
    result.otherKeys = others.dump();
  }
  size_t index = 0;
  for (const auto& item : *list) {
    Entry entry;
    entry.stored = item.dump();
    if (const auto why = readEntry(item, entry)) {
      result.problems.push_back("widget " + std::to_string(index) + " " + *why + ": not shown, kept in the file");
    } else {
      if (entry.keepsStoredProvider) {
        result.problems.push_back("widget " + std::to_string(index) +
                                  " has a provider this version does not know: showing Claude, kept in the file");
      }
      result.instances.push_back(*entry.widget);
    }
    result.entries.push_back(std::move(entry));
    ++index;
  }
  return result;
}

std::string serialize(const std::vector<Entry>& entries, std::string_view otherKeys) {
  JSON list = JSON::array();
  for (const auto& entry : entries) list.push_back(entryJSON(entry));
  JSON root = otherKeys.empty() ? JSON::object() : JSON::parse(otherKeys.begin(), otherKeys.end(), nullptr, false);
  if (!root.is_object()) root = JSON::object();
  root["widgets"] = std::move(list);
  return root.dump(2) + "\n";
}

std::string serialize(const std::vector<WidgetInstance>& instances) {
  std::vector<Entry> entries;
  entries.reserve(instances.size());
  for (const auto& instance : instances) entries.push_back(Entry{instance, {}, false});
  return serialize(entries);
}

std::filesystem::path defaultPath() { return XDGPaths::configHome() / "app.tokvane" / fileName; }

ReadResult read(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return {};
  if (!std::filesystem::is_regular_file(path, error)) return damaged("not a regular file");
  if (std::filesystem::file_size(path, error) > (1u << 20) || error) return damaged("too large or unreadable");
  std::ifstream file(path, std::ios::binary);
  if (!file) return damaged("cannot be read");
  std::ostringstream text;
  text << file.rdbuf();
  return parse(text.str());
}

void write(const std::filesystem::path& path, const std::vector<Entry>& entries, std::string_view otherKeys) {
  AtomicFile::write(path, serialize(entries, otherKeys));
}

void write(const std::filesystem::path& path, const std::vector<WidgetInstance>& instances) {
  AtomicFile::write(path, serialize(instances));
}

std::filesystem::path damagedCopyPath(const std::filesystem::path& path, Date now) {
  std::string stamp;
  for (char c : ISO8601::format(now)) {
    if (c != '-' && c != ':') stamp += c;
  }
  std::filesystem::path base = path;
  base += ".damaged-" + stamp;
  std::filesystem::path candidate = base;
  for (int counter = 2; taken(candidate); ++counter) {
    candidate = base;
    candidate += "-" + std::to_string(counter);
  }
  return candidate;
}

std::optional<std::filesystem::path> keepDamaged(const std::filesystem::path& path, Date now) {
  // A copy that appears between choosing the name and moving the file is
  // not replaced either: the move refuses, and the next name is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path aside = damagedCopyPath(path, now);
    try {
      if (AtomicFile::moveWithoutReplacing(path, aside)) return aside;
    } catch (const std::system_error&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tokvane::widgets::InstanceFile
