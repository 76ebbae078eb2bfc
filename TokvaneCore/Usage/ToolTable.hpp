#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "TokvaneCore/Usage/ProviderID.hpp"

namespace tokvane {

// How a tool's log files are read, and by which parser.
enum class LogParser : uint8_t {
  none,         // the tool writes no logs the system reads
  claudeLines,  // appended JSON lines, each read on its own (ClaudeLogParser)
  codexLines,   // appended JSON lines read in order, the parser's context kept in the cursor (CodexLogParser)
  grokUsage,    // one JSON document, read whole whenever it changes (GrokUsageParser)
};

// Everything the system knows of each tool in one row: its names, where its
// files are, which of them are logs and how they are read. The indexer, the
// locations, the chunk producer and the views loop over these rows instead
// of naming the tools.
struct ToolTable {
  struct Row {
    ProviderID id;
    // The stored name ("claude"), the short name ("Claude") and the name
    // of the program whose logs or login are read ("Claude Code").
    std::string_view rawValue;
    std::string_view displayName;
    std::string_view toolName;
    // The tool's own folder, relative to the home.
    std::string_view homeFolder;
    // The folders of its session logs, relative to its own folder, in the
    // order they are read. Each is walked deep, skipping hidden entries
    // and not following symbolic links.
    std::span<const std::string_view> logFolders;
    // Which files under those folders are logs: a name whose extension (the
    // part after the last dot, the dot not first) is exactly `logExtension`,
    // or a name that is exactly `logName`. Neither set: no file is.
    std::string_view logExtension;
    std::string_view logName;
    // A login file, relative to its own folder, whose presence alone makes
    // the tool present (its folder is watched with the log folders); empty
    // for none.
    std::string_view loginFile;
    LogParser parser = LogParser::none;
    // What the settings show it reads.
    std::string_view dataSource;
  };

  // The rows in the tools' default order (that of `allProviders`).
  static const std::array<Row, allProviders.size()>& rows();
  // The tool's row; a value outside the enumeration gets the first row.
  static const Row& row(ProviderID id);

  // Whether a file of that name can be one of the tool's logs.
  static bool isLogName(ProviderID id, std::string_view name);
  // Whether the tool's log is one document read whole at each change, not
  // lines appended and read on from where the last read ended.
  static bool readsWholeFile(ProviderID id) { return row(id).parser == LogParser::grokUsage; }
  // Whether the system reads any logs of the tool.
  static bool hasLogs(ProviderID id) { return row(id).parser != LogParser::none; }
};

}  // namespace tokvane
