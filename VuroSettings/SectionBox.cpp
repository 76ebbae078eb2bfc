/*
 * Paints a section's rounded box behind a vertical layout of rows, with a separator under each row
 * that is not hidden, except the last. The rows set their own geometry, and this widget only reads
 * it when painting.
 */
#include "VuroSettings/SectionBox.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "VuroSettings/SettingsColors.hpp"

namespace vuro {

namespace {
// The hairlines start and end where the rows' text does.
constexpr int rowPadding = 12;
}  // namespace

SectionBox::SectionBox(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

QList<QWidget*> SectionBox::shownRows() const {
  QList<QWidget*> shown;
  for (int i = 0; i < layout_->count(); ++i) {
    QWidget* row = layout_->itemAt(i)->widget();
    if (row != nullptr && !row->isHidden()) shown.append(row);
  }
  return shown;
}

void SectionBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  // The box is inset by half a pixel so the antialiased 0.5 px outline stays inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setBrush(SettingsColors::sectionFill(pal));
  painter.setPen(QPen(SettingsColors::separator(pal), 0.5));
  painter.drawRoundedRect(box, cornerRadius, cornerRadius);

  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(SettingsColors::separator(pal), 1));
  const QList<QWidget*> shown = shownRows();
  // Three shown rows give two lines, at the bottom edges of the first and second rows.
  for (int i = 0; i + 1 < shown.size(); ++i) {
    const int y = shown[i]->geometry().bottom();
    painter.drawLine(rowPadding, y, width() - 1 - rowPadding, y);
  }
}

}  // namespace vuro
