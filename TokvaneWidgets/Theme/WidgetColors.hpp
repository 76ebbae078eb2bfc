#pragma once

#include <QColor>
#include <QPalette>

#include "TokvaneCore/Presentation/ProviderDisplay.hpp"
#include "TokvaneQt/Appearance/Appearance.hpp"

namespace tokvane::widgets {

// The colours the widgets paint with, for one appearance.
struct WidgetColors {
  QColor background;  // the widget's container
  QColor primary;     // labels
  QColor secondary;
  QColor tertiary;
  QColor orange;      // the stale badge
  QColor separator;

  static WidgetColors of(Appearance appearance);
  // A provider's accent resolved against these colours.
  QColor accent(const AccentColor& accent) const;

  // The Qt palette of the widget program's own windows (gallery, menus).
  static QPalette palette(Appearance appearance);
};

}  // namespace tokvane::widgets
