#include "TokvaneCLI/Status/StatusText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/KeyedJSON.hpp"

namespace tokvane::cli {

namespace {

std::string_view severityName(Severity severity) {
  switch (severity) {
    case Severity::normal: return "normal";
    case Severity::warning: return "warning";
    case Severity::critical: return "critical";
  }
  return "normal";
}

// "#F28C00": the tint as i3bar reads a colour.
std::string hexColour(const AccentColor& colour) {
  const auto channel = [](double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); };
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", channel(colour.red), channel(colour.green), channel(colour.blue));
  return text;
}

// The text before its reset time ("58%" of "58% · 2h 14m").
std::string shortText(const std::string& text) {
  const auto dot = text.find(" \xC2\xB7 ");
  return dot == std::string::npos ? text : text.substr(0, dot);
}

// The text as Pango markup that reads back as it: Waybar takes a custom
// module's text and tooltip as markup, in which a bare '<' or '&' (as in
// "20% · <1m") fails to parse. The quotes as well, as GLib escapes them.
std::string markupEscaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// One line of compact JSON: Waybar and i3blocks read a line per update.
std::string line(const JSON& json) { return json.dump(-1, ' ', false, JSON::error_handler_t::replace) + "\n"; }

}  // namespace

std::string StatusText::format(const StatusView& view, StatusRequest::Format format) {
  const StatusTitle& title = view.title;
  switch (format) {
    case StatusRequest::Format::plain: return view.text() + "\n";
    case StatusRequest::Format::waybar: {
      JSON json = JSON::object();
      json["text"] = markupEscaped(view.text());
      json["tooltip"] = markupEscaped(title.tooltip);
      json["class"] = std::string(name(view.shownClass));
      if (title.percentLeft) json["percentage"] = *title.percentLeft;
      if (title.provider) json["alt"] = std::string(rawValue(*title.provider));
      return line(json);
    }
    case StatusRequest::Format::i3blocks: {
      JSON json = JSON::object();
      json["full_text"] = view.text();
      json["short_text"] = shortText(view.text());
      if (const auto tint = severityTint(title.severity)) json["color"] = hexColour(*tint);
      // i3blocks reads a block's values as texts and writes "urgent" to i3bar
      // as the boolean it names; a JSON true it would drop.
      if (title.severity == Severity::critical) json["urgent"] = "true";
      return line(json);
    }
    case StatusRequest::Format::json: {
      JSON json = JSON::object();
      json["version"] = jsonVersion;
      json["text"] = view.text();
      json["tooltip"] = title.tooltip;
      json["class"] = std::string(name(view.shownClass));
      json["severity"] = std::string(severityName(title.severity));
      json["percentage"] = title.percentLeft ? JSON(*title.percentLeft) : JSON(nullptr);
      json["provider"] = title.provider ? JSON(std::string(rawValue(*title.provider))) : JSON(nullptr);
      json["generatedAt"] = view.generatedAt ? JSON(ISO8601::format(*view.generatedAt)) : JSON(nullptr);
      return line(json);
    }
  }
  return view.text() + "\n";
}

}  // namespace tokvane::cli
