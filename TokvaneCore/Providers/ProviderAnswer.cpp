/*
 * Helpers that read outside answers leniently. parse first rewrites numbers that are out of range.
 * The number readers then turn unusable or implausible values into absence, and
 * optionalUsedPercent builds on optionalNumber, so both filters apply to a percent.
 */
#include "TokvaneCore/Providers/ProviderAnswer.hpp"

#include "TokvaneCore/Foundation/JSONNumbers.hpp"
#include "TokvaneCore/Foundation/TextCase.hpp"
#include "TokvaneCore/Limits/LimitWindow.hpp"

namespace tokvane::ProviderAnswer {

JSON parse(std::string_view text) {
  // When clampOverflowingNumbers returns nothing, the text needs no rewrite and is parsed as it
  // stands.
  if (auto rewritten = JSONNumbers::clampOverflowingNumbers(text)) return keyed::parse(*rewritten);
  return keyed::parse(text);
}

std::optional<double> optionalNumber(const JSON& object, std::string_view key) {
  const auto value = keyed::optionalDouble(object, key);
  if (!value || !JSONNumbers::isUsableAmount(*value)) return std::nullopt;
  return value;
}

std::optional<double> optionalUsedPercent(const JSON& object, std::string_view key) {
  const auto value = optionalNumber(object, key);
  if (!value || !LimitWindow::isPlausibleUsedPercent(*value)) return std::nullopt;
  return value;
}

const JSON* optionalObject(const JSON& object, std::string_view key) {
  const JSON* value = keyed::optional(object, key);
  // Called only for its check: a present value that is not an object throws, and otherwise the
  // pointer is returned unchanged.
  if (value) keyed::requireObject(*value, key);
  return value;
}

bool isPlausibleDate(Date date) { return Date::isPlausibleUnixTime(date.unixSeconds()); }

std::optional<std::string> planName(const std::optional<std::string>& reported) {
  if (!reported || reported->empty()) return std::nullopt;
  return capitalizingFirstLetter(*reported);
}

}  // namespace tokvane::ProviderAnswer
