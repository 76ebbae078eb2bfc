#pragma once

#include <QColor>
#include <QPalette>

#include "TokvaneCore/Usage/ProviderID.hpp"
#include "TokvaneQt/Appearance/Appearance.hpp"

namespace tokvane::widgets {

// The colours the widgets paint with, for one appearance.
struct WidgetColors {
  QColor background;  // the widget's container
  QColor primary;     // labels
  QColor secondary;
  QColor tertiary;
  QColor orange;  // the stale badge
  QColor separator;
  Appearance appearance = Appearance::light;

  static WidgetColors of(Appearance appearance);
  // A provider's accent in this appearance.
  QColor accent(ProviderID provider) const;

  // The Qt palette of the widget program's own windows (gallery, menus).
  static QPalette palette(Appearance appearance);
};

}  // namespace tokvane::widgets
