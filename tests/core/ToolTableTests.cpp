/*
 * Checks the static tool table against `allProviders`: there is one row per provider in the same
 * order, `row(id)` points into `rows()`, and the name functions round-trip through `rawValue`.
 * Each row's log settings must agree with its parser. Its data-source text must mention every
 * folder and login file it reads. The tests also pin down how `isLogName` and `readsWholeFile`
 * tell each tool's log files apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "TokvaneCore/Usage/ToolTable.hpp"

namespace tokvane {
namespace {

TEST(ToolTable, HasOneRowPerToolInTheDefaultOrder) {
  // ASSERT rather than EXPECT, so the loop below never indexes `rows()` past its end when the
  // counts differ.
  ASSERT_EQ(ToolTable::rows().size(), allProviders.size());
  for (size_t at = 0; at < allProviders.size(); ++at) {
    const ProviderID id = allProviders[at];
    EXPECT_EQ(ToolTable::rows()[at].id, id);
    // Comparing addresses proves `row(id)` returns the very element of `rows()` at that position,
    // not a copy or a second table.
    EXPECT_EQ(&ToolTable::row(id), &ToolTable::rows()[at]);
    // `rawValue` and `providerFromRawValue` must be inverses for every listed tool, so a provider
    // stored as text reads back as the same id.
    EXPECT_EQ(providerFromRawValue(rawValue(id)), id);
  }
  // A value outside the enumeration keeps the first tool's names.
  EXPECT_EQ(rawValue(static_cast<ProviderID>(9)), "claude");
  EXPECT_EQ(displayName(static_cast<ProviderID>(9)), "Claude");
  EXPECT_EQ(toolName(static_cast<ProviderID>(9)), "Claude Code");
}

// A row that reads logs says where and how; its data-source text names each
// folder and login file it reads, under "~", so the settings never show a
// stale list.
TEST(ToolTable, EveryRowIsComplete) {
  for (const ToolTable::Row& tool : ToolTable::rows()) {
    SCOPED_TRACE(std::string(tool.rawValue));
    EXPECT_FALSE(tool.displayName.empty());
    EXPECT_FALSE(tool.toolName.empty());
    EXPECT_FALSE(tool.homeFolder.empty());
    // `hasLogs` comes from the parser alone. A row with a parser needs log folders and either an
    // extension or an exact file name. A row without one must leave all three empty.
    const bool hasLogs = tool.parser != LogParser::none;
    EXPECT_EQ(ToolTable::hasLogs(tool.id), hasLogs);
    EXPECT_EQ(!tool.logFolders.empty(), hasLogs);
    EXPECT_EQ(!tool.logExtension.empty() || !tool.logName.empty(), hasLogs);
    EXPECT_TRUE(hasLogs || !tool.loginFile.empty()) << "a tool is found by its logs or by its login";
    const std::string source(tool.dataSource);
    EXPECT_TRUE(source.starts_with("Reads: ~/")) << source;
    // For example, home folder "x" and log folder "y" require the text "~/x/y" somewhere in the
    // source line.
    const std::string home = "~/" + std::string(tool.homeFolder) + "/";
    for (const std::string_view folder : tool.logFolders) {
      EXPECT_NE(source.find(home + std::string(folder)), std::string::npos) << source;
    }
    if (!tool.loginFile.empty()) {
      EXPECT_NE(source.find(home + std::string(tool.loginFile)), std::string::npos) << source;
    }
  }
}

TEST(ToolTable, TellsTheLogFilesByName) {
  using enum ProviderID;
  struct Case {
    ProviderID tool;
    const char* name;
    bool log;
  };
  // As the cases show, claude files match ".jsonl" only as the final, lower-case extension after
  // at least one character. Grok matches only the exact name "usage.json". No cursor name tried
  // here counts as a log.
  const Case cases[] = {
      {claude, "session.jsonl", true},  {claude, "a.b.jsonl", true},          {claude, "x.jsonl", true},
      {claude, ".jsonl", false},  // the dot may not be first
      {claude, "jsonl", false},         {claude, "session.jsonl.bak", false}, {claude, "session.JSONL", false},
      {claude, "session.json", false},  {claude, "usage.json", false},        {codex, "rollout-2025.jsonl", true},
      {codex, "usage.json", false},     {grok, "usage.json", true},           {grok, "Usage.json", false},
      {grok, "old.usage.json", false},  {grok, "session.jsonl", false},       {cursor, "state.vscdb", false},
      {cursor, "session.jsonl", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToolTable::isLogName(c.tool, c.name), c.log) << rawValue(c.tool) << " " << c.name;
  }
}

TEST(ToolTable, OnlyGrokUsageIsReadWhole) {
  for (const ToolTable::Row& tool : ToolTable::rows()) {
    // Only grok's usage file is read whole. The two checks below tie claude and codex to their
    // line parsers.
    EXPECT_EQ(ToolTable::readsWholeFile(tool.id), tool.id == ProviderID::grok) << tool.rawValue;
  }
  EXPECT_EQ(ToolTable::row(ProviderID::claude).parser, LogParser::claudeLines);
  EXPECT_EQ(ToolTable::row(ProviderID::codex).parser, LogParser::codexLines);
}

}  // namespace
}  // namespace tokvane
