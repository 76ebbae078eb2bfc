#pragma once

#include <QColor>
#include <QPalette>

namespace vuro {

// The colours of the settings window, read from a widget's palette so that
// light and dark follow the application: text, muted text, the grouped
// boxes and their hairlines.
namespace SettingsColors {

// The primary text colour.
QColor primary(const QPalette& palette);
// Muted text: footers, subtitles, placeholders, the search field's symbols.
QColor secondary(const QPalette& palette);
// `color` with its alpha set to `opacity` (0 to 1).
QColor withOpacity(QColor color, qreal opacity);
// The fill of a grouped section's box, a step off the window colour.
QColor sectionFill(const QPalette& palette);
// The hairline between the rows of a section.
QColor separator(const QPalette& palette);

}  // namespace SettingsColors

}  // namespace vuro
