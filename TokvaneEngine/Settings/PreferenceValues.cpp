/*
 * Maps each preference enum to the text it is stored under and back again. Each enum has one
 * rawValue switch, and one shared template reads a text back by scanning that enum's list of all
 * values for the one whose raw value matches, so the two directions always agree.
 */
#include "TokvaneEngine/Settings/PreferenceValues.hpp"

namespace tokvane {

namespace {

// Compares the text against the raw value of each value in order and returns the first match, or
// none. This only works if the array names every value of the enum.
template <typename Value, size_t N>
std::optional<Value> fromRawValue(const std::array<Value, N>& all, std::string_view raw) {
  for (Value value : all) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(MenuBarStyle style) {
  switch (style) {
    case MenuBarStyle::icon: return "icon";
    case MenuBarStyle::provider: return "provider";
  }
  // Reached only by an enum value outside the named cases, such as one cast from a stray integer.
  // It is given the same text as a named value.
  return "provider";
}

std::string_view rawValue(SummaryUnit unit) {
  switch (unit) {
    case SummaryUnit::cost: return "cost";
    case SummaryUnit::tokens: return "tokens";
  }
  return "cost";
}

std::string_view rawValue(PopoverTab tab) {
  switch (tab) {
    case PopoverTab::usage: return "usage";
    case PopoverTab::stats: return "stats";
    case PopoverTab::models: return "models";
  }
  return "usage";
}

std::string_view rawValue(MachineScope scope) {
  switch (scope) {
    case MachineScope::all: return "all";
    case MachineScope::thisMachine: return "this";
  }
  return "all";
}

std::optional<MenuBarStyle> menuBarStyleFromRawValue(std::string_view raw) {
  return fromRawValue(allMenuBarStyles, raw);
}

std::optional<SummaryUnit> summaryUnitFromRawValue(std::string_view raw) { return fromRawValue(allSummaryUnits, raw); }

std::optional<PopoverTab> popoverTabFromRawValue(std::string_view raw) { return fromRawValue(allPopoverTabs, raw); }

std::optional<MachineScope> machineScopeFromRawValue(std::string_view raw) {
  return fromRawValue(allMachineScopes, raw);
}

}  // namespace tokvane
