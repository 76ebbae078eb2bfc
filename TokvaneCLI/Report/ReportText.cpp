/*
 * Writes a UsageReport or a MachinesReport as a terminal table, as JSON or as CSV. The table forms
 * fill a Table of cell texts, which render fits to the terminal's width in steps. It tries the
 * table whole, then with one column's texts cut, then without the columns it may leave out, naming
 * them in a line. The JSON forms are written by hand, one row object per line, each dumped on one
 * line by jsonText. The CSV forms join records with csvRecord, whose csvField quotes each cell.
 * Widths are measured by TerminalText::width, in terminal columns rather than bytes.
 */
#include "TokvaneCLI/Report/ReportText.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "TokvaneCLI/Report/TerminalText.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/KeyedJSON.hpp"
#include "TokvaneCore/Format/MeterFormat.hpp"
#include "TokvaneCore/Machines/MachineRoster.hpp"

namespace tokvane::cli {

namespace {

using Kind = ReportRequest::Kind;

// ANSI styles: bold for the header and total lines, dim for rows without a cost or machines not
// counted; `plain` resets.
constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view plain = "\x1b[0m";

// The key of a row's period in the JSON and CSV forms; empty for models.
std::string_view periodKey(Kind kind) {
  switch (kind) {
    case Kind::daily:
    case Kind::sessions: return "day";
    case Kind::weekly: return "week";
    case Kind::monthly: return "month";
    case Kind::models:
    case Kind::machines: return "";
  }
  return "day";
}

// The period's column title in the table.
std::string_view periodTitle(Kind kind) {
  switch (kind) {
    case Kind::daily:
    case Kind::sessions: return "Day";
    case Kind::weekly: return "Week of";
    case Kind::monthly: return "Month";
    case Kind::models:
    case Kind::machines: return "";
  }
  return "Day";
}

// The shortest text that reads back as `value`.
std::string numberText(double value) {
  char buffer[64];
  // to_chars with no format gives the shortest text that reads back exactly: 0.1 gives "0.1". 64
  // bytes hold any double.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A cell as RFC 4180 quotes it. A cell a spreadsheet would take as a
// formula (one starting with "=", "+", "-", "@", a tab or a carriage
// return; machine and model names come from other machines' files) gets a
// leading apostrophe, which spreadsheets show as text and drop from view; no
// number of the reports starts so.
std::string csvField(std::string_view text) {
  // Only the first character decides whether a cell reads as a formula.
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  // A formula cell is always quoted, with the apostrophe inside the quotes: =SUM(A1) becomes
  // "'=SUM(A1)".
  std::string quoted = formula ? "\"'" : "\"";
  for (const char c : text) {
    // Each double quote is doubled: a"b becomes "a""b", quotes included.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The JSON text of a value, on one line.
std::string jsonText(const JSON& value) { return value.dump(-1, ' ', false, JSON::error_handler_t::replace); }

// The providers a report counts, by their stored names: all when none was named.
JSON providerNames(const std::vector<ProviderID>& providers) {
  JSON names = JSON::array();
  if (providers.empty()) {
    // With no providers named, every provider is listed, in allProviders' order.
    for (const ProviderID id : allProviders) names.push_back(std::string(rawValue(id)));
  } else {
    for (const ProviderID id : providers) names.push_back(std::string(rawValue(id)));
  }
  return names;
}

std::string machinesLine(int machines) {
  // "All machines: 1 machine counted", "All machines: 3 machines counted".
  return "All machines: " + std::to_string(machines) + (machines == 1 ? " machine" : " machines") + " counted\n";
}

std::string csvRecord(const std::vector<std::string>& fields) {
  std::string line;
  // Fields are joined by commas, each quoted as csvField needs, and every record ends with CRLF.
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i > 0 ? "," : "") + csvField(fields[i]);
  return line + "\r\n";
}

// A table as cell texts: rightAligned holds one flag per column, dimmed one per row, and total one
// cell per column of the header.
struct Table {
  std::vector<std::string> header;
  std::vector<bool> rightAligned;
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> dimmed;
  std::vector<std::string> total;
  // What gives way when the table is wider than the terminal: the column
  // whose texts are cut (the model's, the machine's name), then the
  // columns left out, with a line naming them.
  std::optional<std::size_t> cut;
  std::vector<std::size_t> leftOut;
  std::string leftOutNames;
};

// Columns between two cells.
constexpr std::size_t gap = 2;
// A cut column keeps at least this many columns (with its "…"), however
// narrow the terminal.
constexpr std::size_t narrowestCut = 12;
// Before columns are left out, a cut column keeps at least this many.
constexpr std::size_t narrowestCutOfAWholeTable = 20;

// Each column takes the width of its widest cell among the header, the rows and the total.
std::vector<std::size_t> widthsOf(const Table& table) {
  std::vector<std::size_t> widths(table.header.size(), 0);
  const auto measure = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], TerminalText::width(cells[i]));
  };
  measure(table.header);
  for (const auto& row : table.rows) measure(row);
  measure(table.total);
  return widths;
}

std::size_t sum(const std::vector<std::size_t>& widths) {
  // The widths plus a gap between each pair of columns: widths 5, 8 and 3 give 16 + 2 × 2 = 20.
  std::size_t columns = widths.empty() ? 0 : gap * (widths.size() - 1);
  for (const std::size_t width : widths) columns += width;
  return columns;
}

// The table without its columns `gone` (indexes, ascending).
Table without(const Table& table, const std::vector<std::size_t>& gone) {
  const auto keep = [&](std::size_t i) { return std::find(gone.begin(), gone.end(), i) == gone.end(); };
  const auto kept = [&](const auto& cells) {
    std::decay_t<decltype(cells)> left;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (keep(i)) left.push_back(cells[i]);
    }
    return left;
  };
  Table narrower = table;
  narrower.header = kept(table.header);
  narrower.rightAligned = kept(table.rightAligned);
  narrower.total = kept(table.total);
  narrower.rows.clear();
  for (const auto& row : table.rows) narrower.rows.push_back(kept(row));
  if (table.cut) {
    std::size_t index = *table.cut;
    // The cut column's index drops by one for each column removed before it: cut 3 with columns 1
    // and 5 gone becomes 2.
    for (const std::size_t i : gone) index -= i < *table.cut ? 1 : 0;
    narrower.cut = index;
  }
  // The narrower table has nothing more to leave out.
  narrower.leftOut.clear();
  return narrower;
}

// The column widths that fit `limit` columns by cutting `table.cut` down to
// no fewer than `narrowest`; none when even that is too wide. A limit of 0
// cuts it to `narrowest`.
std::optional<std::vector<std::size_t>> fitting(const Table& table, std::size_t limit, std::size_t narrowest) {
  std::vector<std::size_t> widths = widthsOf(table);
  const std::size_t total = sum(widths);
  // A limit of 0 never counts as fitting here, so it goes on to cut.
  if (limit > 0 && total <= limit) return widths;
  if (!table.cut) return std::nullopt;
  std::size_t& cut = widths[*table.cut];
  // Never narrower than its title, nor than the total line's label.
  const std::size_t floor =
      std::max({std::min(cut, narrowest), TerminalText::width(table.header[*table.cut]),
                table.total.size() > *table.cut ? TerminalText::width(table.total[*table.cut]) : std::size_t{0}});
  if (limit == 0) {
    cut = floor;
    return widths;
  }
  // None when the other columns, with the cut column at its floor, still exceed the limit.
  if (total - cut + floor > limit) return std::nullopt;
  // The cut column takes the whole excess: a total of 100 in an 80-column limit takes a 40-column
  // cut column to 20.
  cut -= total - limit;
  return widths;
}

std::string render(const Table& table, const std::vector<std::size_t>& widths, bool colour) {
  const auto line = [&](const std::vector<std::string>& cells, std::string_view style) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Only the cut column's cells are elided, to its width, with the "…"; the other cells
      // already fit theirs.
      const std::string cell = table.cut == i ? TerminalText::elided(cells[i], widths[i]) : cells[i];
      // The min keeps the padding from going negative for a cell wider than its column.
      const std::string padding(widths[i] - std::min(widths[i], TerminalText::width(cell)), ' ');
      if (i > 0) text += std::string(gap, ' ');
      // A left-aligned last cell gets no padding; trailing spaces are trimmed below in every case.
      text += table.rightAligned[i] ? padding + cell : cell + (i + 1 < cells.size() ? padding : "");
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // The style wraps the whole line and is reset at its end.
    if (colour && !style.empty()) text = std::string(style) + text + std::string(plain);
    return text + "\n";
  };
  std::string text = line(table.header, bold);
  // Dimmed rows are chosen by the row's own flag, set alongside it.
  for (std::size_t i = 0; i < table.rows.size(); ++i) text += line(table.rows[i], table.dimmed[i] ? dim : "");
  text += line(table.total, bold);
  return text;
}

// The table in `limit` columns of a terminal (0: as wide as it is): whole
// if it fits, else with its cut column cut, else without the columns it
// can leave out (said in a line after it) and cut as far as needed. A
// terminal too narrow even for that gets the narrowest of them.
std::string render(const Table& table, bool colour, std::size_t limit) {
  // With no limit, every column has its full width.
  if (limit == 0) return render(table, widthsOf(table), colour);
  // First step: the table whole, or with its cut column no narrower than 20 columns.
  if (const auto widths = fitting(table, limit, narrowestCutOfAWholeTable)) return render(table, *widths, colour);
  // Cut as far as it goes, when even that does not fit.
  const auto narrowest = [&](const Table& t) {
    // Then the cut column down to 12 columns. When even that does not fit, it is cut to 12 anyway
    // (fitting with limit 0), and a table with no cut column keeps its full widths.
    return fitting(t, limit, narrowestCut).value_or(fitting(t, 0, narrowestCut).value_or(widthsOf(t)));
  };
  // A table with nothing to leave out, such as the sessions table, is rendered as narrow as it
  // goes, whole.
  if (table.leftOut.empty()) return render(table, narrowest(table), colour);
  const Table narrower = without(table, table.leftOut);
  // The line after the table names the columns left out and the limit they were left out for.
  return render(narrower, narrowest(narrower), colour) + table.leftOutNames + ": left out to fit " +
         std::to_string(limit) + " columns\n";
}

}  // namespace

std::string ReportText::table(const UsageReport& report, bool colour, std::size_t width) {
  Table table;
  const bool sessions = report.kind == Kind::sessions;
  const bool hasPeriod = report.kind != Kind::models;
  if (hasPeriod) table.header.emplace_back(periodTitle(report.kind));
  table.header.emplace_back("Provider");
  if (sessions) {
    table.header.insert(table.header.end(), {"Sessions", "Total tokens", "Cost"});
  } else {
    table.header.insert(table.header.end(),
                        {"Model", "Input", "Cache write", "Cache read", "Output", "Total tokens", "Cost"});
  }
  // The text columns: Day and Provider for sessions (2); Day, Provider and Model for days, weeks
  // and months (3); Provider and Model for models (2).
  const std::size_t textColumns = (hasPeriod ? 1 : 0) + (sessions ? 1 : 2);
  // Text columns are left-aligned and the counts and costs right-aligned.
  for (std::size_t i = 0; i < table.header.size(); ++i) table.rightAligned.push_back(i >= textColumns);
  if (!sessions) {
    // The model's name is cut first, then the counts that make up the total go.
    table.cut = textColumns - 1;
    for (std::size_t i = textColumns; i < textColumns + 4; ++i) table.leftOut.push_back(i);
    table.leftOutNames = "Input, cache write, cache read, output";
  }

  for (const UsageReport::Row& row : report.rows) {
    std::vector<std::string> cells;
    if (hasPeriod) cells.push_back(row.period);
    cells.emplace_back(displayName(row.provider));
    if (sessions) {
      cells.push_back(MeterFormat::groupedInteger(row.sessions));
    } else {
      cells.push_back(row.model);
      cells.push_back(MeterFormat::groupedInteger(row.tokens.uncachedInput));
      cells.push_back(MeterFormat::groupedInteger(row.tokens.cacheWrite()));
      cells.push_back(MeterFormat::groupedInteger(row.tokens.cacheRead));
      cells.push_back(MeterFormat::groupedInteger(row.tokens.output));
    }
    cells.push_back(MeterFormat::groupedInteger(row.totalTokens));
    cells.push_back(MeterFormat::usd(row.costUSD, row.approximate));
    table.rows.push_back(std::move(cells));
    // A row without a price is dimmed.
    table.dimmed.push_back(!row.costUSD);
  }

  // The total line has a cell for each column, empty but for the label and the sums.
  table.total.assign(table.header.size(), "");
  table.total[0] = "Total";
  if (sessions) {
    // Counted from the end: Sessions comes before Total tokens and Cost.
    table.total[table.header.size() - 3] = MeterFormat::groupedInteger(report.sessions);
  } else {
    // Counted from the end: Input, Cache write, Cache read and Output come before Total tokens and
    // Cost.
    table.total[table.header.size() - 6] = MeterFormat::groupedInteger(report.tokens.uncachedInput);
    table.total[table.header.size() - 5] = MeterFormat::groupedInteger(report.tokens.cacheWrite());
    table.total[table.header.size() - 4] = MeterFormat::groupedInteger(report.tokens.cacheRead);
    table.total[table.header.size() - 3] = MeterFormat::groupedInteger(report.tokens.output);
  }
  table.total[table.header.size() - 2] = MeterFormat::groupedInteger(report.totalTokens);
  table.total[table.header.size() - 1] = MeterFormat::usd(report.totalCostUSD);

  std::string text = render(table, colour, width);
  if (report.hasUnknownPrices) text += "Excludes models without a published price\n";
  if (report.machines) text += machinesLine(*report.machines);
  return text;
}

std::string ReportText::json(const UsageReport& report) {
  // Written as it goes, a row to a line, so that a long report is never
  // held as a tree of values first.
  const auto text = jsonText;
  const JSON providers = providerNames(report.providers);
  std::string out = "{\n  \"version\": " + std::to_string(jsonVersion) +
                    ",\n  \"report\": " + text(std::string(name(report.kind))) +
                    ",\n  \"since\": " + text(report.firstDay) + ",\n  \"until\": " + text(report.lastDay) +
                    ",\n  \"providers\": " + text(providers) + ",\n  \"machines\": " +
                    (report.machines ? "\"all\",\n  \"countedMachines\": " + std::to_string(*report.machines)
                                     : std::string("\"this\"")) +
                    ",\n  \"partial\": " + text(report.partial) + ",\n  \"rows\": [";

  const std::string_view period = periodKey(report.kind);
  bool first = true;
  for (const UsageReport::Row& row : report.rows) {
    JSON object = JSON::object();
    // Models have no period key.
    if (!period.empty()) object[std::string(period)] = row.period;
    object["provider"] = std::string(rawValue(row.provider));
    if (report.kind == Kind::sessions) {
      object["sessions"] = row.sessions;
    } else {
      object["model"] = row.model;
      const JSON counts = row.tokens.toJSON();
      // The token counts are flattened into the row object under their own keys.
      for (const auto& [key, value] : counts.items()) object[key] = value;
    }
    object["totalTokens"] = row.totalTokens;
    // An unpriced row has a null cost.
    object["costUSD"] = row.costUSD ? JSON(*row.costUSD) : JSON(nullptr);
    object["approximate"] = row.approximate;
    // Rows are separated by ",\n    ", so no row line ends in a comma.
    out += (first ? "\n    " : ",\n    ") + text(object);
    first = false;
  }
  // With no rows, the array closes on its own line as "[]".
  out += first ? "],\n" : "\n  ],\n";

  JSON total = JSON::object();
  if (report.kind == Kind::sessions) {
    total["sessions"] = report.sessions;
  } else {
    const JSON counts = report.tokens.toJSON();
    for (const auto& [key, value] : counts.items()) total[key] = value;
  }
  total["totalTokens"] = report.totalTokens;
  // The total cost counts priced rows only; hasUnknownPrices tells when some were left out.
  total["costUSD"] = report.totalCostUSD;
  total["hasUnknownPrices"] = report.hasUnknownPrices;
  out += "  \"total\": " + text(total) + "\n}\n";
  return out;
}

std::string ReportText::csv(const UsageReport& report) {
  const std::string_view period = periodKey(report.kind);
  const bool sessions = report.kind == Kind::sessions;
  std::vector<std::string> header;
  if (!period.empty()) header.emplace_back(period);
  header.emplace_back("provider");
  if (sessions) {
    header.emplace_back("sessions");
  } else {
    header.emplace_back("model");
    // The header takes its count names from an empty TokenCounts. When toJSON always gives the
    // same keys, they come in the same order as each row's counts below.
    const JSON counts = TokenCounts{}.toJSON();
    for (const auto& [key, value] : counts.items()) header.push_back(key);
  }
  header.insert(header.end(), {"totalTokens", "costUSD", "approximate"});

  const auto record = csvRecord;
  std::string text = record(header);
  for (const UsageReport::Row& row : report.rows) {
    std::vector<std::string> fields;
    if (!period.empty()) fields.push_back(row.period);
    fields.emplace_back(rawValue(row.provider));
    if (sessions) {
      fields.push_back(std::to_string(row.sessions));
    } else {
      fields.push_back(row.model);
      const JSON counts = row.tokens.toJSON();
      // dump gives each count's JSON number text.
      for (const auto& [key, value] : counts.items()) fields.push_back(value.dump());
    }
    fields.push_back(std::to_string(row.totalTokens));
    // An unpriced row has an empty cost field.
    fields.push_back(row.costUSD ? numberText(*row.costUSD) : "");
    fields.emplace_back(row.approximate ? "true" : "false");
    text += record(fields);
  }
  return text;
}

// ---------------------------------------------------------------------------
// The machines

std::string ReportText::table(const MachinesReport& report, bool colour, Date now, std::size_t width) {
  Table table;
  table.header = {"Machine", "Status", "Updated", "Total tokens", "Cost"};
  table.rightAligned = {false, false, false, true, true};
  // The Machine column is the one cut; nothing is left out, so every column stays.
  table.cut = 0;
  for (const MachinesReport::Machine& machine : report.machines) {
    // A file that could not be read has no name and shows its file name.
    table.rows.push_back({machine.name.empty() ? machine.fileName : machine.name, machine.status,
                          machine.updated ? MachineRoster::updatedText(*machine.updated, now) : "",
                          machine.totalTokens ? MeterFormat::groupedInteger(*machine.totalTokens) : "",
                          machine.costUSD ? MeterFormat::usd(*machine.costUSD) : ""});
    // A machine that is not counted is dimmed.
    table.dimmed.push_back(!machine.counted);
  }
  table.total = {"Total of " + std::to_string(report.countedMachines) + " counted", "", "",
                 MeterFormat::groupedInteger(report.totalTokens), MeterFormat::usd(report.totalCostUSD)};
  std::string text = render(table, colour, width);
  if (report.hasUnknownPrices) text += "Excludes models without a published price\n";
  // A note after the table: sharing off, or else a shared folder that is not there. A file problem
  // is noted only while sharing is on.
  if (!report.sharing) {
    text += "Sharing with other machines is off (Settings → Machines): this machine alone\n";
  } else if (!report.folderFound) {
    text += "The shared folder " + report.folder + " is not there\n";
  }
  if (report.sharing && !report.fileProblem.empty()) {
    text += "This machine's file could not be written: " + report.fileProblem + "\n";
  }
  return text;
}

std::string ReportText::json(const MachinesReport& report) {
  std::string out =
      "{\n  \"version\": " + std::to_string(jsonVersion) + ",\n  \"report\": \"machines\"" +
      ",\n  \"since\": " + jsonText(report.firstDay) + ",\n  \"until\": " + jsonText(report.lastDay) +
      ",\n  \"providers\": " + jsonText(providerNames(report.providers)) +
      ",\n  \"sharing\": " + jsonText(report.sharing) + ",\n  \"folder\": " + jsonText(report.folder) +
      ",\n  \"folderFound\": " + jsonText(report.folderFound) + ",\n  \"partial\": " + jsonText(report.partial) +
      ",\n  \"fileProblem\": " + (report.fileProblem.empty() ? std::string("null") : jsonText(report.fileProblem)) +
      ",\n  \"machines\": [";
  bool first = true;
  for (const MachinesReport::Machine& machine : report.machines) {
    JSON object = JSON::object();
    object["name"] = machine.name;
    object["machineID"] = machine.machineID;
    // This machine has no file name, so "file" is null.
    object["file"] = machine.fileName.empty() ? JSON(nullptr) : JSON(machine.fileName);
    // "status" is the stable key from standingKey; "statusText" is the page's words.
    object["status"] = std::string(MachinesReport::standingKey(machine.standing));
    object["statusText"] = machine.status;
    object["counted"] = machine.counted;
    object["updated"] = machine.updated ? JSON(ISO8601::format(*machine.updated)) : JSON(nullptr);
    object["totalTokens"] = machine.totalTokens ? JSON(*machine.totalTokens) : JSON(nullptr);
    object["costUSD"] = machine.costUSD ? JSON(*machine.costUSD) : JSON(nullptr);
    out += (first ? "\n    " : ",\n    ") + jsonText(object);
    first = false;
  }
  out += first ? "],\n" : "\n  ],\n";
  JSON total = JSON::object();
  total["machines"] = report.countedMachines;
  total["totalTokens"] = report.totalTokens;
  total["costUSD"] = report.totalCostUSD;
  total["hasUnknownPrices"] = report.hasUnknownPrices;
  out += "  \"total\": " + jsonText(total) + "\n}\n";
  return out;
}

std::string ReportText::csv(const MachinesReport& report) {
  std::string text =
      csvRecord({"name", "machineID", "file", "status", "statusText", "counted", "updated", "totalTokens", "costUSD"});
  for (const MachinesReport::Machine& machine : report.machines) {
    // Values absent in the report are empty fields; this machine's file field is empty.
    text += csvRecord({machine.name, machine.machineID, machine.fileName,
                       std::string(MachinesReport::standingKey(machine.standing)), machine.status,
                       machine.counted ? "true" : "false", machine.updated ? ISO8601::format(*machine.updated) : "",
                       machine.totalTokens ? std::to_string(*machine.totalTokens) : "",
                       machine.costUSD ? numberText(*machine.costUSD) : ""});
  }
  return text;
}

}  // namespace tokvane::cli
