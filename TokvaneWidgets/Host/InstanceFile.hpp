#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneWidgets/Host/WidgetInstance.hpp"

namespace tokvane::widgets {

// The file that keeps the placed widgets between runs, next to the
// application's settings:
//
//   {"widgets": [{"kind": "app.tokvane.small", "x": 1090, "y": 40, "provider": "codex"},
//                {"kind": "app.tokvane.large", "x": 900, "y": 230}]}
//
// Only a file that is not that shape as a whole (not JSON, not an object,
// no "widgets" list) is damaged. An entry is read on its own: one that
// cannot be shown (not an object, no kind, a kind this version does not
// know, no position) is not shown and says why in `problems`, and the
// others are shown. A position is rounded to whole pixels and held within
// a million of the origin (the host then brings it onto a screen). A
// provider that this version does not know reads as Claude.
//
// Nothing the program does not know is lost when it writes the file: the
// entries it does not show, the keys of an entry besides its own, the other
// top-level keys and a provider it does not know are written back as read.
namespace InstanceFile {

inline constexpr std::string_view fileName = "widgets.json";

// One entry of the file, in the file's order.
struct Entry {
  // What the program shows; none for an entry kept only in the file.
  std::optional<WidgetInstance> widget;
  // The entry as the file held it (JSON text); empty for a new widget.
  std::string stored;
  // The stored provider is one this version does not know: it is written
  // back as read until the user picks a provider.
  bool keepsStoredProvider = false;

  friend bool operator==(const Entry&, const Entry&) = default;
};

struct ReadResult {
  // The widgets the program shows, in the file's order.
  std::vector<WidgetInstance> instances;
  // Every entry, shown or kept.
  std::vector<Entry> entries;
  // The top-level object with its list emptied (JSON text), which keeps the
  // other keys and their order; empty when the list is all there is.
  std::string otherKeys;
  bool damaged = false;
  std::vector<std::string> problems;  // why it is damaged, or what is not shown

  friend bool operator==(const ReadResult&, const ReadResult&) = default;
};

ReadResult parse(std::string_view text);
// The file holding `entries`, each stored entry with its own keys updated
// from its widget, and the `otherKeys` beside the list.
std::string serialize(const std::vector<Entry>& entries, std::string_view otherKeys = {});
std::string serialize(const std::vector<WidgetInstance>& instances);

// $XDG_CONFIG_HOME/app.tokvane/widgets.json, beside the settings file.
std::filesystem::path defaultPath();

// A missing file is no widgets and no problem; an unreadable one is damaged.
ReadResult read(const std::filesystem::path& path);
// Replaces the file atomically (creating its folder). Throws std::system_error.
void write(const std::filesystem::path& path, const std::vector<Entry>& entries, std::string_view otherKeys);
void write(const std::filesystem::path& path, const std::vector<WidgetInstance>& instances);

// Where a damaged file is kept: beside it, named with the time (UTC) and,
// when a copy of that second is already there, a counter, so that no
// earlier copy is ever replaced.
std::filesystem::path damagedCopyPath(const std::filesystem::path& path, Date now);
// Moves a damaged file to `damagedCopyPath`; the new name, or none when
// it could not be moved.
std::optional<std::filesystem::path> keepDamaged(const std::filesystem::path& path, Date now);

}  // namespace InstanceFile

}  // namespace tokvane::widgets
