/*
 * Writes a machine's file as a header line and a compact JSON body, and reads one back by checking
 * the header, the length and the checksum before any of the body is parsed. encoded() builds the
 * body with the append helpers, then puts in front the header word, the format, the body's length
 * and the FNV-1a 64 checksum of exactly those bytes. decode() refuses on size, header, format,
 * length and checksum in that order, then hands the body to decodeBody. decodeBody's helpers throw
 * Refused at the first bad value, and decode returns that as a Refusal, so a half-checked body
 * never becomes a MachineFile.
 */
#include "TokvaneCore/Machines/MachineFile.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "TokvaneCore/Foundation/FNV1a.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/JSONStrings.hpp"
#include "TokvaneCore/Foundation/KeyedJSON.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/MachineID.hpp"
#include "TokvaneCore/Parsers/LogJSON.hpp"
#include "TokvaneCore/Snapshot/Snapshot.hpp"

namespace tokvane {

namespace {

using Element = simdjson::dom::element;
using Type = simdjson::dom::element_type;

// A JSON string literal of a text (UTF-8 passes through; quotes, the
// backslash and control characters are escaped).
void appendString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // Runs of bytes that need no escape go in whole: names and days mostly are one.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    // Flushes the plain bytes from `run` up to i, then moves run past the byte escaped below. For
    // a"b: at i=1 it flushes a, run becomes 2, \" is written, and the last append flushes b.
    out.append(text, run, i - run);
    run = i + 1;
    if (byte >= 0x20) {
      out += '\\';
      out += static_cast<char>(byte);
    } else {
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

void appendInteger(std::string& out, int64_t value) {
  // 24 bytes hold the longest int64, -9223372036854775808 (20 characters), so to_chars cannot run
  // out of room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendNumber(std::string& out, double value) {
  // JSON has no literal for NaN or infinity, so such a cost stops the encoding rather than yield a
  // body no reader parses.
  if (!std::isfinite(value)) throw EncodingError("A cost that is not finite cannot be written.");
  char buffer[32];
  // to_chars with no format writes the shortest text that reads back as the same double, so a cost
  // survives a write and a read unchanged.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Thrown inside decode() and turned into its Refusal.
struct Refused {
  MachineFile::Problem problem;
  std::string detail;
};

// Both throw instead of returning, so decodeBody stops at the first bad value: unreadable for a
// wrong shape, absurd for a well-formed value no ledger holds.
[[noreturn]] void unreadable() { throw Refused{MachineFile::Problem::unreadable, {}}; }
[[noreturn]] void absurd(std::string detail) { throw Refused{MachineFile::Problem::absurd, std::move(detail)}; }

Element member(Element object, std::string_view key) {
  Element value;
  if (object.at_key(key).get(value) != simdjson::SUCCESS) unreadable();
  return value;
}

std::string_view text(Element value) {
  std::string_view result;
  if (value.get(result) != simdjson::SUCCESS) unreadable();
  return result;
}

simdjson::dom::array array(Element value) {
  simdjson::dom::array result;
  if (value.get(result) != simdjson::SUCCESS) unreadable();
  return result;
}

// A count the ledger could hold for one row: a whole number from 0 to the
// largest a log line may report.
int64_t count(Element value) {
  switch (value.type()) {
    case Type::INT64: {
      const int64_t whole = value.get_int64().value_unsafe();
      if (whole < 0 || whole > logjson::maxCount) absurd("a count out of range");
      return whole;
    }
    // simdjson types an integer above the int64 range as UINT64, which is past any allowed count.
    // A number written with a point or exponent, even 3.0, is a DOUBLE and is refused as not
    // whole.
    case Type::UINT64: absurd("a count out of range");
    case Type::DOUBLE: absurd("a count that is not a whole number");
    default: unreadable();
  }
}

std::optional<double> cost(Element value) {
  switch (value.type()) {
    // null is a row with no reported cost, kept apart from a cost of 0.
    case Type::NULL_VALUE: return std::nullopt;
    case Type::INT64: {
      const int64_t whole = value.get_int64().value_unsafe();
      if (whole < 0 || static_cast<double>(whole) > Snapshot::maxCostUSD) absurd("a cost out of range");
      return static_cast<double>(whole);
    }
    case Type::UINT64: absurd("a cost out of range");
    case Type::DOUBLE: {
      const double amount = value.get_double().value_unsafe();
      // The negated range test also refuses a NaN, which compares false both ways.
      if (!(amount >= 0 && amount <= Snapshot::maxCostUSD)) absurd("a cost out of range");
      return amount;
    }
    default: unreadable();
  }
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// "YYYY-MM-DD" of a real day from 2001 on.
bool isDayKey(std::string_view day) {
  // Only the fixed shape passes: 2024-5-01 fails on size, and from_chars must take each field
  // whole, so 2024-0a-01 fails too.
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  int year = 0, month = 0, dayOfMonth = 0;
  const auto digits = [&](std::size_t from, std::size_t length, int& out) {
    const auto result = std::from_chars(day.data() + from, day.data() + from + length, out);
    return result.ec == std::errc() && result.ptr == day.data() + from + length;
  };
  if (!digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, dayOfMonth)) return false;
  static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 2001 || month < 1 || month > 12 || dayOfMonth < 1) return false;
  // February has 29 days only in a leap year: 2024-02-29 passes, 2100-02-29 fails because 2100
  // divides by 100 and not by 400.
  const int length = lengths[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
  return dayOfMonth <= length;
}

std::string checkedDay(Element value, const std::string& latestDay) {
  const std::string_view day = text(value);
  if (!isDayKey(day)) absurd("a day that is not a date");
  // A plain text comparison, which for zero-padded keys of the same shape is date order.
  if (day > latestDay) absurd("a day in the future");
  return std::string(day);
}

// The provider of a row; none for one this program does not know (a newer
// program's), whose row is left out.
std::optional<ProviderID> provider(Element value) { return providerFromRawValue(text(value)); }

uint64_t fingerprintHash(Element value) {
  const std::string_view hex = text(value);
  uint64_t result = 0;
  // Exactly 16 hex digits. from_chars takes no 0x prefix and no sign, so any other text is
  // unreadable.
  if (hex.size() != 16) unreadable();
  const auto parsed = std::from_chars(hex.data(), hex.data() + hex.size(), result, 16);
  if (parsed.ec != std::errc() || parsed.ptr != hex.data() + hex.size()) unreadable();
  return result;
}

MachineFile decodeBody(std::string_view body, Date now, const Calendar& calendar) {
  // Both a failed parse and a root that is not an object are unreadable.
  const auto root = logjson::threadParser().parse(body);
  if (!root || !root->is_object()) unreadable();

  MachineFile file;
  file.machineID = std::string(text(member(*root, "machine")));
  if (!MachineID::isValid(file.machineID)) unreadable();
  file.name = std::string(text(member(*root, "name")));
  if (MachineFile::nameProblem(file.name)) absurd("a machine name that is not plain text");
  const auto madeAt = ISO8601::parse(text(member(*root, "madeAt")));
  if (!madeAt) unreadable();
  // A clock set wrong by days is a machine's all the same; a time no clock
  // could be that wrong about is not.
  if (*madeAt < Date{0}) absurd("made before 2001");
  // The difference is in seconds: a file made 30 days ahead of now is read, one made 400 days
  // ahead is absurd.
  if (*madeAt - now > MachineFile::maxClockAhead) absurd("made in the future");
  file.madeAt = *madeAt;

  // The writer's day may run ahead of the reader's by up to two calendar
  // days (UTC+14 against UTC-12), counted from the writer's clock when it
  // runs ahead; anything later is no real day yet.
  const Date writerNow = std::max(now, *madeAt);
  // If adding the two days fails, the latest day is writerNow's own day. Example: a file made at
  // the reader's now on 10 May allows days up to 12 May; a file made 5 days ahead allows days up
  // to 17 May.
  const std::string latestDay = dayKey(calendar.addingDays(writerNow, 2).value_or(writerNow), calendar);

  for (Element item : array(member(*root, "rows"))) {
    const simdjson::dom::array row = array(item);
    if (row.size() != 10) unreadable();
    auto at = row.begin();
    const auto id = provider(*at);
    const std::string_view model = text(*++at);
    if (model.empty() || !logjson::isModelName(model)) absurd("a model name that is not plain text");
    std::string day = checkedDay(*++at, latestDay);
    TokenCounts tokens;
    tokens.uncachedInput = count(*++at);
    tokens.cacheRead = count(*++at);
    tokens.cacheWrite5m = count(*++at);
    tokens.cacheWrite1h = count(*++at);
    tokens.output = count(*++at);
    tokens.reasoning = count(*++at);
    const std::optional<double> reported = cost(*++at);
    // The whole row is checked before an unknown provider's row is dropped, so such a row with a
    // bad day or count still refuses the file.
    if (!id) continue;
    file.rows.daily.push_back(LedgerRows::Daily{*id, std::string(model), std::move(day), tokens, reported});
  }
  // Each provider, model and day once: equal rows lie side by side once sorted.
  std::vector<const LedgerRows::Daily*> order;
  order.reserve(file.rows.daily.size());
  // Pointers are sorted rather than rows, so file.rows.daily keeps the file's own order. Only rows
  // of known providers are here to compare.
  for (const LedgerRows::Daily& row : file.rows.daily) order.push_back(&row);
  const auto key = [](const LedgerRows::Daily* row) { return std::tie(row->day, row->provider, row->model); };
  std::sort(order.begin(), order.end(), [&](const auto* a, const auto* b) { return key(a) < key(b); });
  const auto twice =
      std::adjacent_find(order.begin(), order.end(), [&](const auto* a, const auto* b) { return key(a) == key(b); });
  if (twice != order.end()) absurd("a model listed twice on one day");
  for (Element item : array(member(*root, "sessions"))) {
    const simdjson::dom::array group = array(item);
    if (group.size() != 3) unreadable();
    auto at = group.begin();
    const auto id = provider(*at);
    std::string day = checkedDay(*++at, latestDay);
    const int64_t sessions = count(*++at);
    if (id) file.rows.sessions.push_back(LedgerRows::Sessions{*id, std::move(day), sessions});
  }
  const simdjson::dom::array fingerprint = array(member(*root, "fingerprint"));
  if (fingerprint.size() > KeyFingerprint::size) unreadable();
  for (Element item : fingerprint) file.fingerprint.push_back(fingerprintHash(item));
  std::sort(file.fingerprint.begin(), file.fingerprint.end());
  // The fingerprint ends ascending, each hash once, whatever order the writer used.
  file.fingerprint.erase(std::unique(file.fingerprint.begin(), file.fingerprint.end()), file.fingerprint.end());
  return file;
}

}  // namespace

std::optional<std::string> MachineFile::nameProblem(std::string_view name) {
  if (name.empty()) return "A machine name cannot be empty.";
  if (name.size() > maxNameBytes) {
    return "A machine name can be at most " + std::to_string(maxNameBytes) + " bytes long; this one has " +
           std::to_string(name.size()) + ".";
  }
  if (!JSONStrings::isPlainText(name)) {
    return "A machine name must be plain text: no line breaks, tabs or other control characters, and no "
           "characters that change the direction of text.";
  }
  return std::nullopt;
}

std::string_view MachineFile::problemText(Problem problem) {
  switch (problem) {
    case Problem::notOurs: return "Not a Tokvane file";
    case Problem::tooLarge: return "Larger than 16 MiB";
    case Problem::newerFormat: return "Needs a newer Tokvane";
    case Problem::truncated: return "Incomplete";
    case Problem::damaged: return "Damaged";
    case Problem::unreadable: return "Unreadable";
    case Problem::absurd: return "Impossible values";
  }
  return "Unreadable";
}

std::string MachineFile::encoded() const {
  std::string body;
  body.reserve(256 + rows.daily.size() * 96 + rows.sessions.size() * 32 + fingerprint.size() * 20);
  body += "{\"machine\":";
  appendString(body, machineID);
  body += ",\"name\":";
  appendString(body, name);
  body += ",\"madeAt\":";
  appendString(body, ISO8601::format(madeAt));
  body += ",\"rows\":[";
  bool first = true;
  for (const LedgerRows::Daily& row : rows.daily) {
    // std::exchange returns the old flag and clears it, so each element but the first gets a
    // leading comma.
    if (!std::exchange(first, false)) body += ',';
    body += '[';
    appendString(body, rawValue(row.provider));
    body += ',';
    appendString(body, row.model);
    body += ',';
    appendString(body, row.day);
    for (const int64_t value : {row.tokens.uncachedInput, row.tokens.cacheRead, row.tokens.cacheWrite5m,
                                row.tokens.cacheWrite1h, row.tokens.output, row.tokens.reasoning}) {
      body += ',';
      appendInteger(body, value);
    }
    body += ',';
    if (row.reported) {
      appendNumber(body, *row.reported);
    } else {
      body += "null";
    }
    body += ']';
  }
  body += "],\"sessions\":[";
  first = true;
  for (const LedgerRows::Sessions& group : rows.sessions) {
    if (!std::exchange(first, false)) body += ',';
    body += '[';
    appendString(body, rawValue(group.provider));
    body += ',';
    appendString(body, group.day);
    body += ',';
    appendInteger(body, group.count);
    body += ']';
  }
  body += "],\"fingerprint\":[";
  first = true;
  for (const uint64_t hash : fingerprint) {
    if (!std::exchange(first, false)) body += ',';
    body += '"' + FNV1a::hex16(hash) + '"';
  }
  // The closing newline belongs to the body, so it counts in the length and the checksum.
  body += "]}\n";

  std::string file(headerWord);
  file +=
      ' ' + std::to_string(format) + ' ' + std::to_string(body.size()) + ' ' + FNV1a::hex16(FNV1a::hash64(body)) + '\n';
  file += body;
  return file;
}

MachineFile::Read MachineFile::decode(std::string_view bytes, Date now, const Calendar& calendar) {
  // Checked on the raw byte count before any parsing.
  if (bytes.size() > maxBytes) return Refusal{Problem::tooLarge, {}};
  // The header: "tokvane-machine <format> <bytes> <checksum>\n".
  const std::string prefix = std::string(headerWord) + ' ';
  const std::size_t lineEnd = bytes.find('\n');
  const std::string_view header = bytes.substr(0, lineEnd);
  if (header.substr(0, prefix.size()) != prefix) {
    // A file cut inside the header's first word is one of ours cut short.
    const bool cutInHeader = lineEnd == std::string_view::npos && !bytes.empty() &&
                             std::string_view(prefix).substr(0, bytes.size()) == bytes;
    // Bytes "tokv" with no newline are truncated; empty bytes or any other start are notOurs.
    return Refusal{cutInHeader ? Problem::truncated : Problem::notOurs, {}};
  }
  std::string_view rest = header.substr(prefix.size());
  // Takes the text up to the next space and drops it and the space from rest. Two spaces in a row
  // give an empty word, which the checks below refuse.
  const auto word = [&rest]() {
    const std::size_t end = rest.find(' ');
    const std::string_view value = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return value;
  };
  const std::string_view formatText = word();
  int fileFormat = 0;
  if (std::from_chars(formatText.data(), formatText.data() + formatText.size(), fileFormat).ptr !=
          formatText.data() + formatText.size() ||
      formatText.empty()) {
    // With no newline the header itself may be cut, for example right after the header word and
    // its space, so a missing number is truncated; with a newline it is notOurs.
    return Refusal{lineEnd == std::string_view::npos ? Problem::truncated : Problem::notOurs, {}};
  }
  // A newer format may lay out the rest differently: its version is all
  // that is read of it.
  if (fileFormat > format) return Refusal{Problem::newerFormat, {}};
  if (fileFormat < 1) return Refusal{Problem::unreadable, {}};
  // A missing newline is reported only now, so a newer format is named even when the file is cut
  // inside its header.
  if (lineEnd == std::string_view::npos) return Refusal{Problem::truncated, {}};
  const std::string_view lengthText = word();
  const std::string_view checksumText = word();
  std::size_t length = 0;
  uint64_t checksum = 0;
  if (std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length).ptr !=
          lengthText.data() + lengthText.size() ||
      lengthText.empty() || checksumText.size() != 16 ||
      std::from_chars(checksumText.data(), checksumText.data() + 16, checksum, 16).ptr != checksumText.data() + 16 ||
      !rest.empty()) {
    return Refusal{Problem::unreadable, {}};
  }
  const std::string_view body = bytes.substr(lineEnd + 1);
  // A body shorter than the header says is truncated. One that is longer, or of the right length
  // with another checksum, is damaged.
  if (body.size() < length) return Refusal{Problem::truncated, {}};
  if (body.size() > length || FNV1a::hash64(body) != checksum) return Refusal{Problem::damaged, {}};
  try {
    return decodeBody(body, now, calendar);
  } catch (const Refused& refused) {
    return Refusal{refused.problem, refused.detail};
  }
}

}  // namespace tokvane
