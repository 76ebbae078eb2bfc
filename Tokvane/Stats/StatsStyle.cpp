#include "Tokvane/Stats/StatsStyle.hpp"

#include <QLayout>
#include <QWidget>

#include "TokvaneCore/Presentation/ProviderDisplay.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane::StatsStyle {

QColor accent(ProviderID provider, Appearance appearance) {
  const AccentColor colour = tokvane::accent(provider);
  switch (colour.role) {
    case AccentColor::Role::primary:
      return SystemColors::label().resolve(appearance);
    case AccentColor::Role::secondary:
      return SystemColors::secondaryLabel().resolve(appearance);
    case AccentColor::Role::rgb:
      break;
  }
  QColor rgb;
  rgb.setRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green), static_cast<float>(colour.blue),
              static_cast<float>(colour.opacity));
  return rgb;
}

namespace {

// A layout's cached sizes and those of the layouts nested in it.
void invalidateTree(QLayout* layout) {
  layout->invalidate();
  for (int i = 0; i < layout->count(); ++i) {
    if (QLayout* inner = layout->itemAt(i)->layout()) invalidateTree(inner);
  }
}

}  // namespace

void relayoutFrom(QWidget* widget) {
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    // A widget that was never shown skips its parent's layout in
    // updateGeometry, so each layout on the way is invalidated as well.
    if (w->layout() != nullptr) invalidateTree(w->layout());
    w->updateGeometry();
    if (w->isWindow()) break;
  }
}

}  // namespace tokvane::StatsStyle
