#include "TokvaneQt/Controls/Relayout.hpp"

#include <QLayout>
#include <QWidget>

namespace tokvane {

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

}  // namespace tokvane
