#pragma once

#include <string>
#include <vector>

#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneWidgets/Display/WidgetModel.hpp"

namespace tokvane::widgets {

// What a screen reader finds in a widget, in reading order: its texts, one
// element per limit cell (the cell's texts read as one), and the sparkline.
// The refresh button is a control of its own, not listed here.
struct SpokenPart {
  enum class Kind { text, cell, chart };
  Kind kind = Kind::text;
  std::string name;

  friend bool operator==(const SpokenPart&, const SpokenPart&) = default;
};

// The sparkline's label.
inline constexpr const char* sparklineLabel = "Daily cost, last 30 days";

// The parts of a model at the wall-clock moment `clock` (running
// countdowns read as they are shown).
std::vector<SpokenPart> spokenParts(const WidgetModel& model, Date clock);

// A cell read as the popover reads a limit row: "Session, 58% left, resets
// in 2h 9m", in every kind of widget.
std::string spokenCell(const WindowCell& cell, Date clock);

}  // namespace tokvane::widgets
