#pragma once

#include <array>
#include <string_view>

namespace tokvane::cli {

// What `tokvane status` is asked for.
struct StatusRequest {
  // The form each reader takes: the text alone, Waybar's custom-module JSON,
  // i3blocks' JSON block, or every field as JSON.
  enum class Format { plain, waybar, i3blocks, json };
  static constexpr std::array<Format, 4> allFormats = {Format::plain, Format::waybar, Format::i3blocks, Format::json};

  Format format = Format::plain;
  // A new line at each change, until the reader goes away.
  bool follow = false;

  friend bool operator==(const StatusRequest&, const StatusRequest&) = default;
};

// "plain", "waybar", "i3blocks", "json".
std::string_view name(StatusRequest::Format format);

}  // namespace tokvane::cli
