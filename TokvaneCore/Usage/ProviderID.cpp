/*
 * Maps each ProviderID to and from its names by reading the matching ToolTable row.
 */
#include "TokvaneCore/Usage/ProviderID.hpp"

#include "TokvaneCore/Usage/ToolTable.hpp"

namespace tokvane {

std::string_view rawValue(ProviderID id) { return ToolTable::row(id).rawValue; }

// A linear scan of the rows with an exact comparison, so "Claude" or " claude" gives nullopt.
std::optional<ProviderID> providerFromRawValue(std::string_view raw) {
  for (const ToolTable::Row& tool : ToolTable::rows()) {
    if (tool.rawValue == raw) return tool.id;
  }
  return std::nullopt;
}

std::string_view displayName(ProviderID id) { return ToolTable::row(id).displayName; }

std::string_view toolName(ProviderID id) { return ToolTable::row(id).toolName; }

}  // namespace tokvane
