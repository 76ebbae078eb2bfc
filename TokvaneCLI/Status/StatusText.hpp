#pragma once

#include <string>

#include "TokvaneCLI/Status/StatusRequest.hpp"
#include "TokvaneCLI/Status/StatusView.hpp"

namespace tokvane::cli {

// A status view as the line (or lines) each reader takes, ending in a line
// feed:
// - plain: the text;
// - waybar: a custom module's JSON (return-type json): "text", "tooltip"
//   (both as Pango markup, which Waybar reads them as: & < > " ' escaped),
//   "class", "percentage" (when a window is shown) and "alt" (the shown
//   provider's raw value, for format-icons);
// - i3blocks: a block's JSON (format=json): "full_text", "short_text" (the
//   percentage without the reset time) and, when tinted, "color" and, when
//   critical, "urgent" (as the text "true", the form i3blocks passes on);
// - json: "version", "text", "tooltip", "class", "severity", "percentage",
//   "provider", "generatedAt" (absent ones null).
struct StatusText {
  static constexpr int jsonVersion = 1;

  static std::string format(const StatusView& view, StatusRequest::Format format);
};

}  // namespace tokvane::cli
