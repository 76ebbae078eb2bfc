#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace vuro {

// One entry of the shortcut section's "In the panel" list: what the keys do
// and the keys, one text per cap.
struct InPanelEntry {
  QString label;
  QStringList keys;
  friend bool operator==(const InPanelEntry&, const InPanelEntry&) = default;
};

// What a ready-made settings section shows, row by row, before the caller's
// own rows: the values the section widgets are built from.
struct SectionRowPlan {
  enum class Kind {
    recorder,  // the shortcut recorder, titled `title` / `subtitle`
    heading,   // a small secondary heading inside the box
    keys,      // a row titled `title` showing `keys` as caps
    toggle,    // a switch titled `title` / `subtitle`
  };
  Kind kind;
  QString title;
  QString subtitle;
  QStringList keys;
  friend bool operator==(const SectionRowPlan&, const SectionRowPlan&) = default;
};

struct SectionPlan {
  QString header;
  QString footer;
  std::vector<SectionRowPlan> rows;
  friend bool operator==(const SectionPlan&, const SectionPlan&) = default;
};

// The shortcut section: the recorder row, then (only when there are
// entries) the "In the panel" heading and one row per entry, in order.
SectionPlan shortcutSectionPlan(const QString& label, const QString& detail, const std::vector<InPanelEntry>& inPanel);
// The app section: launch at login and the taskbar switch, their subtitles
// naming the application.
SectionPlan appSectionPlan(const QString& appName);
// The sound section: one switch with the caller's caption.
SectionPlan soundSectionPlan(const QString& caption);

}  // namespace vuro
