/*
 * Keeps a fixed square of the given size and, on each paint, draws the application's window icon
 * scaled into it, leaving the square blank while no icon is set.
 */
#include "VuroSettings/AppIcon.hpp"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

namespace vuro {

AppIcon::AppIcon(int size, QWidget* parent) : QWidget(parent), size_(size) { setFixedSize(size, size); }

void AppIcon::paintEvent(QPaintEvent*) {
  const QIcon icon = QGuiApplication::windowIcon();
  if (icon.isNull()) return;
  QPainter painter(this);
  icon.paint(&painter, rect());
}

}  // namespace vuro
