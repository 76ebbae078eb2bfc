/*
 * Holds one constant row per tool and answers lookups against it. The rows sit in allProviders
 * order, which the build checks, so row() can index by the enum value. isLogName applies a row's
 * logName or logExtension rule to a file name.
 */
#include "TokvaneCore/Usage/ToolTable.hpp"

namespace tokvane {

namespace {

// Each log folder list is a static array, so the rows' spans point at storage that lasts for the
// whole program.
constexpr std::string_view claudeLogs[] = {"projects"};
// The live sessions first, then the archived ones.
constexpr std::string_view codexLogs[] = {"sessions", "archived_sessions"};
constexpr std::string_view grokLogs[] = {"sessions"};

constexpr std::array<ToolTable::Row, allProviders.size()> table{{
    {.id = ProviderID::claude,
     .rawValue = "claude",
     .displayName = "Claude",
     .toolName = "Claude Code",
     .homeFolder = ".claude",
     .logFolders = claudeLogs,
     .logExtension = "jsonl",
     .logName = {},
     .loginFile = {},
     .parser = LogParser::claudeLines,
     .dataSource = "Reads: ~/.claude/projects and ~/.claude/.credentials.json"},
    {.id = ProviderID::codex,
     .rawValue = "codex",
     .displayName = "Codex",
     .toolName = "Codex",
     .homeFolder = ".codex",
     .logFolders = codexLogs,
     .logExtension = "jsonl",
     .logName = {},
     .loginFile = "auth.json",
     .parser = LogParser::codexLines,
     .dataSource = "Reads: ~/.codex/sessions, ~/.codex/archived_sessions and ~/.codex/auth.json"},
    {.id = ProviderID::grok,
     .rawValue = "grok",
     .displayName = "Grok",
     .toolName = "Grok Build",
     .homeFolder = ".grok",
     .logFolders = grokLogs,
     .logExtension = {},
     .logName = "usage.json",
     .loginFile = {},
     .parser = LogParser::grokUsage,
     .dataSource = "Reads: ~/.grok/sessions"},
    {.id = ProviderID::cursor,
     .rawValue = "cursor",
     .displayName = "Cursor",
     .toolName = "Cursor",
     .homeFolder = ".config/Cursor",
     .logFolders = {},
     .logExtension = {},
     .logName = {},
     .loginFile = "User/globalStorage/state.vscdb",
     .parser = LogParser::none,
     .dataSource = "Reads: ~/.config/Cursor/User/globalStorage/state.vscdb (detection only)"},
}};

// Checked at compile time: table[at].id must equal allProviders[at] at every index, so reordering
// one array without the other fails the build.
constexpr bool rowsInOrder() {
  for (size_t at = 0; at < table.size(); ++at) {
    if (table[at].id != allProviders[at]) return false;
  }
  return true;
}
static_assert(rowsInOrder(), "the rows follow allProviders, so that a tool's row is found by its value");

}  // namespace

const std::array<ToolTable::Row, allProviders.size()>& ToolTable::rows() { return table; }

const ToolTable::Row& ToolTable::row(ProviderID id) {
  const auto at = static_cast<size_t>(id);
  // An out-of-range value, such as a cast of 7, falls back to the claude row instead of reading
  // past the table.
  return at < table.size() ? table[at] : table[0];
}

bool ToolTable::isLogName(ProviderID id, std::string_view name) {
  const Row& tool = row(id);
  // An exact name takes precedence over the extension rule: grok's rule matches only "usage.json".
  if (!tool.logName.empty()) return name == tool.logName;
  if (tool.logExtension.empty()) return false;
  const size_t dot = name.rfind('.');
  // The dot > 0 test keeps a name like ".jsonl" from matching. Because rfind takes the last dot,
  // "a.b.jsonl" compares "jsonl".
  return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == tool.logExtension;
}

}  // namespace tokvane
