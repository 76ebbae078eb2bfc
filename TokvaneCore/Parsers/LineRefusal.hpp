#pragma once

#include <cstdint>
#include <string_view>

namespace tokvane {

// Why a log line that reads as usage was refused as malformed: it broke one
// of the rules every parser applies (LogJSON). A refused line yields no
// usage; the indexer skips it and writes why to the log.
enum class LineRefusal : uint8_t {
  // A token count that is not a whole number from 0 to logjson::maxCount.
  count,
  // A time more than logjson::maxSecondsAhead past the time it was read.
  futureTime,
  // A model name that is not plain text of at most logjson::maxModelNameBytes.
  modelName,
};

// The reason as the log gives it.
constexpr std::string_view describe(LineRefusal refusal) {
  switch (refusal) {
    case LineRefusal::count: return "a token count that is not a whole number from 0 to 10^12";
    case LineRefusal::futureTime: return "a time more than a day after it was read";
    case LineRefusal::modelName: return "a model name that is not plain text of at most 256 bytes";
  }
  return "";
}

}  // namespace tokvane
