/*
 * Walks a widget tree depth first to list its Tab stops in layout order, then links them with
 * setTabOrder. A widget's children come from its layout, with nested layouts flattened in place,
 * followed by any direct children not already listed, in QObject child order. Each child is
 * followed by the stops in its own subtree.
 */
#include "TokvaneQt/Controls/FocusOrder.hpp"

#include <QLayout>
#include <QWidget>
#include <algorithm>

namespace tokvane::FocusOrder {

namespace {

void visit(QWidget& widget, std::vector<QWidget*>& stops);

void collectLayout(QLayout& layout, std::vector<QWidget*>& held) {
  for (int i = 0; i < layout.count(); ++i) {
    QLayoutItem* item = layout.itemAt(i);
    // Null items are skipped, and spacers (neither widget nor layout) drop out.
    if (item == nullptr) continue;
    if (QWidget* child = item->widget()) {
      held.push_back(child);
    } else if (QLayout* inner = item->layout()) {
      collectLayout(*inner, held);
    }
  }
}

// `widget`'s children in reading order.
std::vector<QWidget*> childrenInOrder(QWidget& widget) {
  std::vector<QWidget*> ordered;
  if (QLayout* layout = widget.layout()) collectLayout(*layout, ordered);
  for (QObject* object : widget.children()) {
    if (!object->isWidgetType()) continue;
    auto* child = static_cast<QWidget*>(object);
    if (std::find(ordered.begin(), ordered.end(), child) == ordered.end()) ordered.push_back(child);
  }
  // A layout can hold widgets that are not direct children, and top-level windows are children
  // too; both are removed, so each widget is visited only under its own parent.
  ordered.erase(
      std::remove_if(ordered.begin(), ordered.end(),
                     [&widget](QWidget* child) { return child->isWindow() || child->parentWidget() != &widget; }),
      ordered.end());
  return ordered;
}

void visit(QWidget& widget, std::vector<QWidget*>& stops) {
  for (QWidget* child : childrenInOrder(widget)) {
    // Any policy that includes Tab, such as TabFocus or StrongFocus, makes a stop. Every child is
    // descended into either way, so a container that takes no focus still contributes its
    // children.
    if ((child->focusPolicy() & Qt::TabFocus) != 0) stops.push_back(child);
    visit(*child, stops);
  }
}

}  // namespace

std::vector<QWidget*> readingOrder(QWidget& root) {
  std::vector<QWidget*> stops;
  visit(root, stops);
  return stops;
}

void follow(QWidget& root) {
  const std::vector<QWidget*> stops = readingOrder(root);
  // Links each stop to the next in pairs; with fewer than two stops, nothing is linked.
  for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

}  // namespace tokvane::FocusOrder
