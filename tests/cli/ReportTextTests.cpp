/*
 * Checks how ReportText renders a UsageReport or a MachinesReport as an aligned table (with or
 * without colour and fitted to a terminal width), as JSON and as CSV, and how TerminalText
 * measures and cuts text by terminal columns. sample() and machines() build fixed reports whose
 * totals agree with their rows. Each test renders one of them, sometimes after changing a field,
 * and compares the whole output or the parsed JSON. The machines tests pass a fixed "now" so that
 * "Updated" reads the same on every run.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TokvaneCLI/Report/ReportText.hpp"
#include "TokvaneCLI/Report/TerminalText.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/KeyedJSON.hpp"

namespace tokvane::cli {
namespace {

using Kind = ReportRequest::Kind;

// Three rows cover the cases the renderers handle: a priced row, an approximate Grok row whose
// model name holds quotes and a comma, and a Codex row with no price (nullopt cost).
UsageReport sample(Kind kind) {
  UsageReport report;
  report.kind = kind;
  report.firstDay = "2025-03-01";
  report.lastDay = "2025-03-02";
  // The models report has no period column, the monthly report keys rows by month, and every other
  // kind by day.
  const std::string period = kind == Kind::models ? "" : kind == Kind::monthly ? "2025-03" : "2025-03-01";
  // By the JSON and CSV below, the TokenCounts fields are uncached input, cache read, 5-minute
  // cache write, 1-hour cache write, output and reasoning. The first row's total 45596 is 1200 +
  // 34000 + 500 + 20 + 9876.
  report.rows = {
      UsageReport::Row{period, ProviderID::claude, "claude-sonnet-4-5", TokenCounts{1200, 34000, 500, 20, 9876, 0},
                       45596, 1234.5, false, 2},
      UsageReport::Row{period, ProviderID::grok, "odd \"model\", v2", TokenCounts{5, 0, 0, 0, 7, 3}, 12, 0.004, true,
                       0},
      UsageReport::Row{period, ProviderID::codex, "gpt-x", TokenCounts{10, 0, 0, 0, 0, 0}, 10, std::nullopt, false, 1},
  };
  // The totals are set to the rows' sums: input 1200 + 5 + 10 = 1215, tokens 45596 + 12 + 10 =
  // 45618, cost 1234.5 + 0.004 = 1234.504.
  report.tokens = TokenCounts{1215, 34000, 500, 20, 9883, 3};
  report.totalTokens = 45618;
  report.totalCostUSD = 1234.504;
  // Because of the unpriced Codex row, every table below ends with the "Excludes models without a
  // published price" note.
  report.hasUnknownPrices = true;
  // 2 + 0 + 1 sessions across the rows.
  report.sessions = 3;
  return report;
}

TEST(ReportText, TheTableIsAlignedWithATotalLine) {
  const std::string table = ReportText::table(sample(Kind::daily), false);
  // The table merges the two cache-write counts (500 + 20 = 520), groups thousands with commas,
  // shows a cost under a cent on an approximate row as "≈<$0.01" and an unknown cost as "—", and
  // rounds 1234.504 to $1,234.50. Numbers are right-aligned and text is left-aligned.
  EXPECT_EQ(
      table,
      "Day         Provider  Model              Input  Cache write  Cache read  Output  Total tokens       Cost\n"
      "2025-03-01  Claude    claude-sonnet-4-5  1,200          520      34,000   9,876        45,596  $1,234.50\n"
      "2025-03-01  Grok      odd \"model\", v2        5            0           0       7            12    ≈<$0.01\n"
      "2025-03-01  Codex     gpt-x                 10            0           0       0            10          —\n"
      "Total                                    1,215          520      34,000   9,883        45,618  $1,234.50\n"
      "Excludes models without a published price\n");
  // With colour off no escape byte appears anywhere.
  EXPECT_EQ(table.find('\x1b'), std::string::npos);

  // The sessions kind replaces the model and token columns with a session count, and its total
  // line sums the sessions.
  EXPECT_EQ(ReportText::table(sample(Kind::sessions), false),
            "Day         Provider  Sessions  Total tokens       Cost\n"
            "2025-03-01  Claude           2        45,596  $1,234.50\n"
            "2025-03-01  Grok             0            12    ≈<$0.01\n"
            "2025-03-01  Codex            1            10          —\n"
            "Total                        3        45,618  $1,234.50\n"
            "Excludes models without a published price\n");
}

TEST(ReportText, ColourMarksTheHeaderTheTotalAndUnpricedRows) {
  // The models kind is used so that the header starts with Provider, there being no period column.
  const std::string table = ReportText::table(sample(Kind::models), true);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(table.substr(start, end - start));
  }
  // Header, three rows, total line and price note.
  ASSERT_EQ(lines.size(), 6U);
  // Bold opens the header line.
  EXPECT_EQ(lines[0].rfind("\x1b[1mProvider", 0), 0U) << lines[0];
  // A priced row carries no escape at all.
  EXPECT_EQ(lines[1].find('\x1b'), std::string::npos);
  // The unpriced Codex row is dimmed.
  EXPECT_EQ(lines[3].rfind("\x1b[2mCodex", 0), 0U) << lines[3];
  // The total line is bold.
  EXPECT_EQ(lines[4].rfind("\x1b[1mTotal", 0), 0U) << lines[4];
  // Each coloured line closes with the 4-byte reset, so colour does not spill into the next line.
  for (std::size_t i : {0, 3, 4}) EXPECT_EQ(lines[i].substr(lines[i].size() - 4), "\x1b[0m");
}

TEST(ReportText, JSONCarriesEveryCountAndItsVersion) {
  const JSON json = JSON::parse(ReportText::json(sample(Kind::weekly)));
  // The JSON form carries a version number, 1 here.
  EXPECT_EQ(json["version"], 1);
  EXPECT_EQ(json["report"], "weekly");
  EXPECT_EQ(json["since"], "2025-03-01");
  EXPECT_EQ(json["until"], "2025-03-02");
  EXPECT_EQ(json["providers"], JSON::parse(R"(["claude","codex","grok","cursor"])"));
  ASSERT_EQ(json["rows"].size(), 3U);
  // Unlike the table, JSON keeps each token count separate, names the period key after the kind
  // ("week" here), and sends the exact cost.
  EXPECT_EQ(json["rows"][0], JSON::parse(R"({"week":"2025-03-01","provider":"claude","model":"claude-sonnet-4-5",
      "uncachedInput":1200,"cacheRead":34000,"cacheWrite5m":500,"cacheWrite1h":20,"output":9876,"reasoning":0,
      "totalTokens":45596,"costUSD":1234.5,"approximate":false})"));
  // An unknown cost is null, not 0.
  EXPECT_TRUE(json["rows"][2]["costUSD"].is_null());
  EXPECT_EQ(json["total"], JSON::parse(R"({"uncachedInput":1215,"cacheRead":34000,"cacheWrite5m":500,
      "cacheWrite1h":20,"output":9883,"reasoning":3,"totalTokens":45618,"costUSD":1234.504,"hasUnknownPrices":true})"));

  // A models row has no period key at all.
  const JSON models = JSON::parse(ReportText::json(sample(Kind::models)));
  EXPECT_FALSE(models["rows"][0].contains("day"));
  const JSON sessions = JSON::parse(ReportText::json(sample(Kind::sessions)));
  EXPECT_EQ(sessions["rows"][0], JSON::parse(R"({"day":"2025-03-01","provider":"claude","sessions":2,
      "totalTokens":45596,"costUSD":1234.5,"approximate":false})"));
  EXPECT_EQ(sessions["total"]["sessions"], 3);

  // Whose rows: this machine's, or every machine's and how many.
  EXPECT_EQ(json["machines"], "this");
  // A report on this machine alone carries no countedMachines.
  EXPECT_FALSE(json.contains("countedMachines"));
  EXPECT_EQ(json["partial"], false);
  UsageReport all = sample(Kind::daily);
  // Setting a machine count switches "machines" to "all", adds countedMachines, and adds a line
  // under the table.
  all.machines = 3;
  const JSON every = JSON::parse(ReportText::json(all));
  EXPECT_EQ(every["machines"], "all");
  EXPECT_EQ(every["countedMachines"], 3);
  EXPECT_NE(ReportText::table(all, false).find("\nAll machines: 3 machines counted\n"), std::string::npos);
}

TEST(ReportText, CSVFollowsRFC4180) {
  // Lines end in CRLF. A field holding a quote or comma is wrapped in quotes, with each inner
  // quote doubled. An unknown cost is an empty field. The first column is named after the kind
  // ("month").
  EXPECT_EQ(ReportText::csv(sample(Kind::monthly)),
            "month,provider,model,uncachedInput,cacheRead,cacheWrite5m,cacheWrite1h,output,reasoning,totalTokens,"
            "costUSD,approximate\r\n"
            "2025-03,claude,claude-sonnet-4-5,1200,34000,500,20,9876,0,45596,1234.5,false\r\n"
            "2025-03,grok,\"odd \"\"model\"\", v2\",5,0,0,0,7,3,12,0.004,true\r\n"
            "2025-03,codex,gpt-x,10,0,0,0,0,0,10,,false\r\n");
  EXPECT_EQ(ReportText::csv(sample(Kind::sessions)),
            "day,provider,sessions,totalTokens,costUSD,approximate\r\n"
            "2025-03-01,claude,2,45596,1234.5,false\r\n"
            "2025-03-01,grok,0,12,0.004,true\r\n"
            "2025-03-01,codex,1,10,,false\r\n");
  // A report without rows still gives its header line, with no period column for the models kind.
  UsageReport empty;
  empty.kind = Kind::models;
  EXPECT_EQ(ReportText::csv(empty),
            "provider,model,uncachedInput,cacheRead,cacheWrite5m,cacheWrite1h,output,reasoning,totalTokens,costUSD,"
            "approximate\r\n");
}

// Machines in each standing: this one, a counted one whose name needs
// quoting, one left out, and a file that could not be read.
MachinesReport machines() {
  using Standing = MachineRoster::Standing;
  // Rows, in order: this machine (with no file), a counted machine whose name holds a comma and
  // quotes, a twin with the same logs that is not counted, and a refused file with no name, ID or
  // totals. The fields run name, file, machine ID, standing, status text, counted, updated, tokens
  // and cost, as the CSV below shows.
  MachinesReport report;
  report.sharing = true;
  report.folder = "/home/a/Sync";
  report.folderFound = true;
  report.firstDay = "2025-02-11";
  report.lastDay = "2025-03-12";
  report.providers = {ProviderID::codex};
  // Three minutes before the "now" the tests pass, which gives the "3 min ago" text.
  const Date made = *ISO8601::parse("2025-03-12T14:57:00Z");
  report.machines = {
      {"laptop", "", std::string(32, 'a'), Standing::thisMachine, "This machine", true, std::nullopt, 1200, 2.5},
      {"desk, \"big\"", "d.tokvane-machine", std::string(32, 'd'), Standing::counted, "Counted", true, made, 300, 0.13},
      {"twin", "t.tokvane-machine", std::string(32, 'f'), Standing::sameLogsAsThis, "Same logs as this machine", false,
       made, 1200, 2.5},
      {"", "x.tokvane-machine", "", Standing::refused, "Needs a newer Tokvane", false, std::nullopt, std::nullopt,
       std::nullopt},
  };
  // Only the two rows marked counted add to the totals: 1200 + 300 = 1500 tokens and 2.5 + 0.13 =
  // 2.63 dollars; the twin's equal figures are left out.
  report.countedMachines = 2;
  report.totalTokens = 1500;
  report.totalCostUSD = 2.63;
  return report;
}

TEST(ReportText, TheMachinesInEachForm) {
  const Date now = *ISO8601::parse("2025-03-12T15:00:00Z");
  // A row with no name shows its file name instead, and a row without figures ends after its
  // status; the total line names how many machines were counted.
  EXPECT_EQ(ReportText::table(machines(), false, now),
            "Machine             Status                     Updated    Total tokens   Cost\n"
            "laptop              This machine                                 1,200  $2.50\n"
            "desk, \"big\"         Counted                    3 min ago           300  $0.13\n"
            "twin                Same logs as this machine  3 min ago         1,200  $2.50\n"
            "x.tokvane-machine   Needs a newer Tokvane\n"
            "Total of 2 counted                                               1,500  $2.63\n");
  // Not counted, dimmed.
  const std::string coloured = ReportText::table(machines(), true, now);
  // Rows that are not counted are dimmed and counted ones are not.
  EXPECT_NE(coloured.find("\x1b[2mtwin"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[2mx.tokvane-machine"), std::string::npos);
  EXPECT_EQ(coloured.find("\x1b[2mdesk"), std::string::npos);

  const JSON json = JSON::parse(ReportText::json(machines()));
  EXPECT_EQ(json["report"], "machines");
  EXPECT_EQ(json["providers"], JSON::parse(R"(["codex"])"));
  EXPECT_EQ(json["folder"], "/home/a/Sync");
  // An empty file name becomes null, as does a missing update time; times are written in ISO 8601
  // UTC.
  EXPECT_EQ(json["machines"][0], JSON::parse(R"({"name":"laptop","machineID":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "file":null,"status":"thisMachine","statusText":"This machine","counted":true,"updated":null,
      "totalTokens":1200,"costUSD":2.5})"));
  EXPECT_EQ(json["machines"][1]["updated"], "2025-03-12T14:57:00Z");
  // A refused file's missing tokens are null.
  EXPECT_EQ(json["machines"][3]["totalTokens"], nullptr);
  EXPECT_EQ(json["total"], JSON::parse(R"({"machines":2,"totalTokens":1500,"costUSD":2.63,"hasUnknownPrices":false})"));

  // Empty optionals become empty fields; the name holding a comma is quoted with its quotes
  // doubled.
  EXPECT_EQ(ReportText::csv(machines()),
            "name,machineID,file,status,statusText,counted,updated,totalTokens,costUSD\r\n"
            "laptop,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa,,thisMachine,This machine,true,,1200,2.5\r\n"
            "\"desk, \"\"big\"\"\",dddddddddddddddddddddddddddddddd,d.tokvane-machine,counted,Counted,true,"
            "2025-03-12T14:57:00Z,300,0.13\r\n"
            "twin,ffffffffffffffffffffffffffffffff,t.tokvane-machine,sameLogsAsThis,Same logs as this machine,false,"
            "2025-03-12T14:57:00Z,1200,2.5\r\n"
            ",,x.tokvane-machine,refused,Needs a newer Tokvane,false,,,\r\n");
}

// Width counts terminal columns: CJK characters and the emoji take two each, combining accents
// none, and the two leading bytes of the last case one each (4 = 2 + 2 for "ab"). Text already
// within five columns is returned unchanged; longer text keeps as much of the start as fits beside
// a one-column "…". So "ab模型c" (7) becomes "ab模…", while "abc模型" becomes "abc…" because 模 would
// need columns 4 and 5, leaving no room for the ellipsis.
TEST(TerminalText, ColumnsATerminalGivesTheText) {
  struct Case {
    const char* text;
    std::size_t width;
    const char* elidedToFive;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"gpt-5", 5, "gpt-5"},
      {"claude-sonnet", 13, "clau…"},
      {"模型名字", 8, "模型…"},
      {"a模型", 5, "a模型"},
      {"ab模型c", 7, "ab模…"},
      {"abc模型", 7, "abc…"},
      {"e\u0301t\u0301e\u0301s", 4, "e\u0301t\u0301e\u0301s"},
      {"caf\u00e9-r\u00e9sum\u00e9", 11, "caf\u00e9…"},
      {"\U0001F600\U0001F600\U0001F600", 6, "\U0001F600\U0001F600…"},
      {"\xff\xfe"
       "ab",
       4,
       "\xff\xfe"
       "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TerminalText::width(c.text), c.width);
    EXPECT_EQ(TerminalText::elided(c.text, 5), c.elidedToFive);
    // Whatever the input, the cut text fits the limit.
    EXPECT_LE(TerminalText::width(TerminalText::elided(c.text, 5)), 5U);
  }
}

// getline drops the final newline, so the last line does not leave an empty entry.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Wide model names (Chinese, Japanese, emoji) and long ones, in terminals of
// several widths: every line of the table as wide as the others, so the
// columns stay in line, and no wider than the terminal wherever the
// table can be made to fit.
TEST(ReportText, TheTableFitsTheTerminalsWidth) {
  UsageReport wide = sample(Kind::daily);
  // Eight-digit counts and a long CJK model name make the full table far wider than most
  // terminals.
  wide.rows.push_back({"2025-03-02", ProviderID::claude, "模型-超长的名字-claude-sonnet-4-5-20250929",
                       TokenCounts{1234567, 98765432, 1234567, 0, 7654321, 0}, 108888887, 98765.43, false, 0});
  wide.rows.push_back({"2025-03-02", ProviderID::codex, "gpt-5-codex-\U0001F680-preview-2025-09-15",
                       TokenCounts{1, 2, 3, 0, 4, 0}, 10, 0.5, false, 0});
  // fits: the table's width must not exceed the terminal's. leavesCountsOut: the header lacks
  // Input and a note says what was left out.
  struct Case {
    Kind kind;
    std::size_t width;
    bool fits;
    bool leavesCountsOut;
  };
  // Width 0 sets no limit, so nothing is left out. The daily table keeps every column at 120 but
  // drops the four count columns at 100 and below. At 40 even that does not fit, and the test then
  // only checks that the lines stay level. The sessions table has no count columns to drop.
  const Case cases[] = {
      {Kind::daily, 0, false, false},     {Kind::daily, 200, true, false}, {Kind::daily, 140, true, false},
      {Kind::daily, 120, true, false},    {Kind::daily, 100, true, true},  {Kind::daily, 80, true, true},
      {Kind::daily, 60, true, true},      {Kind::daily, 40, false, true},  {Kind::models, 80, true, true},
      {Kind::monthly, 80, true, true},    {Kind::weekly, 100, true, true}, {Kind::sessions, 80, true, false},
      {Kind::sessions, 40, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << name(c.kind) << " in " << c.width << " columns");
    UsageReport report = wide;
    report.kind = c.kind;
    if (c.kind == Kind::models) {
      // A models report has no period, as in sample().
      for (auto& row : report.rows) row.period.clear();
    }
    const std::vector<std::string> lines = linesOf(ReportText::table(report, false, c.width));
    // The header, the rows and the total line.
    const std::size_t tableLines = report.rows.size() + 2;
    ASSERT_GE(lines.size(), tableLines);
    // Every table line must match the header's width in columns (CJK and emoji counted as two), so
    // the columns line up.
    const std::size_t width = TerminalText::width(lines[0]);
    for (std::size_t i = 0; i < tableLines; ++i) EXPECT_EQ(TerminalText::width(lines[i]), width) << lines[i];
    if (c.fits) {
      EXPECT_LE(width, c.width);
    }
    // Sessions tables never carry an Input column, so its absence there does not mean anything was
    // dropped.
    const bool leftOut = lines[0].find("Input") == std::string::npos && c.kind != Kind::sessions;
    EXPECT_EQ(leftOut, c.leavesCountsOut);
    bool saidSo = false;
    // Only the lines after the total line are searched for the note.
    for (std::size_t i = tableLines; i < lines.size(); ++i)
      saidSo = saidSo || lines[i].find(": left out to fit") != std::string::npos;
    EXPECT_EQ(saidSo, c.leavesCountsOut);
  }
}

TEST(ReportText, AnEightyColumnTable) {
  UsageReport report = sample(Kind::daily);
  report.rows.push_back({"2025-03-02", ProviderID::claude, "模型-超长的名字-claude-sonnet-4-5-20250929",
                         TokenCounts{1, 2, 3, 0, 4, 0}, 10, 0.5, false, 0});
  // At 80 columns the counts are dropped and the long model name is cut with "…" so the Model
  // column fits. The note lists the dropped columns and the width, and comes before the price
  // note.
  EXPECT_EQ(ReportText::table(report, false, 80),
            "Day         Provider  Model                              Total tokens       Cost\n"
            "2025-03-01  Claude    claude-sonnet-4-5                        45,596  $1,234.50\n"
            "2025-03-01  Grok      odd \"model\", v2                              12    ≈<$0.01\n"
            "2025-03-01  Codex     gpt-x                                        10          —\n"
            "2025-03-02  Claude    模型-超长的名字-claude-sonnet-4-…            10      $0.50\n"
            "Total                                                          45,618  $1,234.50\n"
            "Input, cache write, cache read, output: left out to fit 80 columns\n"
            "Excludes models without a published price\n");
  // The machines' names are cut, never the total line's label.
  MachinesReport named = machines();
  // A wide CJK name forces the Machine column to be cut at 78 columns.
  named.machines[1].name = "ワークステーション・デスク";
  EXPECT_EQ(ReportText::table(named, false, *ISO8601::parse("2025-03-12T15:00:00Z"), 78),
            "Machine              Status                     Updated    Total tokens   Cost\n"
            "laptop               This machine                                 1,200  $2.50\n"
            "ワークステーション…  Counted                    3 min ago           300  $0.13\n"
            "twin                 Same logs as this machine  3 min ago         1,200  $2.50\n"
            "x.tokvane-machine    Needs a newer Tokvane\n"
            "Total of 2 counted                                                1,500  $2.63\n");
}

// A name from another machine's file never reaches a spreadsheet as a
// formula: a cell starting with what starts one is quoted after an
// apostrophe, in both reports that carry such names.
TEST(ReportText, CSVCellsThatWouldBeFormulasAreText) {
  // Any cell whose first character is =, +, -, @, a tab or a carriage return gets a leading
  // apostrophe and is quoted. Inner quotes are still doubled, as the HYPERLINK case shows. Only
  // the first character matters, so "a=1" and "desk-1" pass unchanged.
  const struct {
    std::string name;
    std::string cell;
  } cases[] = {
      {"=1+2", "\"'=1+2\""},
      {"+1", "\"'+1\""},
      {"-1", "\"'-1\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"a=1", "a=1"},
      {"desk-1", "desk-1"},
  };
  for (const auto& c : cases) {
    MachinesReport report = machines();
    report.machines[1].name = c.name;
    const std::string machinesCSV = ReportText::csv(report);
    // The cell must be followed by the counted machine's ID, so the match falls on the name
    // column.
    EXPECT_NE(machinesCSV.find("\r\n" + c.cell + ",dddd"), std::string::npos) << machinesCSV;
    UsageReport models = sample(Kind::models);
    models.rows[0].model = c.name;
    const std::string modelsCSV = ReportText::csv(models);
    // In the models CSV the model cell sits between the provider and the first count, 1200.
    EXPECT_NE(modelsCSV.find("\r\nclaude," + c.cell + ",1200,"), std::string::npos) << modelsCSV;
  }
}

// A file the sharing program could not write is said under the table and
// named in the JSON form.
TEST(ReportText, AFileThatCouldNotBeWrittenIsSaid) {
  const Date now = *ISO8601::parse("2025-03-12T15:00:00Z");
  // With no problem set, the JSON's fileProblem is null and the table says nothing about it.
  EXPECT_EQ(JSON::parse(ReportText::json(machines()))["fileProblem"], nullptr);
  EXPECT_EQ(ReportText::table(machines(), false, now).find("could not be written"), std::string::npos);
  MachinesReport failing = machines();
  // Once set, the problem text appears as given in the JSON and on its own line under the table.
  failing.fileProblem = "writing: No space left on device";
  EXPECT_EQ(JSON::parse(ReportText::json(failing))["fileProblem"], "writing: No space left on device");
  const std::string table = ReportText::table(failing, false, now);
  EXPECT_NE(table.find("\nThis machine's file could not be written: writing: No space left on device\n"),
            std::string::npos)
      << table;
}

}  // namespace
}  // namespace tokvane::cli
