/*
 * Builds a widget's screen-reader parts from its WidgetModel in the order the widget lays them
 * out. The small widget reads the provider's name and then its cells, or its note and cost line.
 * The medium and large widgets read "Tokvane" and then each row; the large one adds the cost line
 * and the chart. Stale text comes last.
 */
#include "TokvaneWidgets/Display/WidgetSpeech.hpp"

#include <optional>

#include "TokvaneCore/Presentation/LimitBarModel.hpp"

namespace tokvane::widgets {

namespace {

std::string nameOf(ProviderID provider) { return std::string(displayName(provider)); }

SpokenPart text(std::string name) { return SpokenPart{SpokenPart::Kind::text, std::move(name)}; }

}  // namespace

std::string spokenCell(const WindowCell& cell, Date clock) {
  std::optional<std::string> reset;
  // A running countdown is read at `clock`, for example "2h 9m"; a fixed one reads its stored
  // text.
  if (cell.countdown) reset = cell.countdown->spokenText(clock);
  return limitAccessibilityLabel(cell.label, cell.percentLeftText, reset);
}

std::vector<SpokenPart> spokenParts(const WidgetModel& model, Date clock) {
  // An empty model gives this one part alone, not even the stale text.
  if (model.empty) return {text("Open Tokvane to start")};
  std::vector<SpokenPart> parts;
  if (model.kind == WidgetKind::small) {
    parts.push_back(text(nameOf(model.provider)));
    for (const auto& cell : model.windows) parts.push_back(SpokenPart{SpokenPart::Kind::cell, spokenCell(cell, clock)});
    if (model.windows.empty()) {
      parts.push_back(text(model.note));
      parts.push_back(text(model.costLine));
    }
  } else {
    parts.push_back(text("Tokvane"));
    for (const auto& row : model.rows) {
      // A row without windows is its one line, name and note.
      if (row.noLimitsText) {
        parts.push_back(text(*row.noLimitsText));
        continue;
      }
      parts.push_back(text(nameOf(row.provider)));
      for (const auto& cell : row.cells) parts.push_back(SpokenPart{SpokenPart::Kind::cell, spokenCell(cell, clock)});
    }
    if (model.kind == WidgetKind::large) {
      parts.push_back(text(model.costLine));
      parts.push_back(SpokenPart{SpokenPart::Kind::chart, sparklineLabel});
    }
  }
  // Stale text is read last, after the chart.
  if (model.staleText) parts.push_back(text(*model.staleText));
  return parts;
}

}  // namespace tokvane::widgets
