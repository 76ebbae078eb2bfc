/*
 * Gives each status format the text it is written as; a value outside the four named cases falls
 * back to "plain".
 */
#include "TokvaneCLI/Status/StatusRequest.hpp"

namespace tokvane::cli {

std::string_view name(StatusRequest::Format format) {
  switch (format) {
    case StatusRequest::Format::plain: return "plain";
    case StatusRequest::Format::waybar: return "waybar";
    case StatusRequest::Format::i3blocks: return "i3blocks";
    case StatusRequest::Format::json: return "json";
  }
  return "plain";
}

}  // namespace tokvane::cli
