#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "VuroSettings/SettingsIconLook.hpp"
#include "VuroSettings/SymbolPainter.hpp"

namespace vuro {

// A page's symbol on a small rounded tile: a faint primary-coloured tile
// with a hairline border, the glyph in the tint (the standard gray draws in
// the secondary colour instead).
class SettingsIcon : public QWidget {
  Q_OBJECT

 public:
  SettingsIcon(QString symbol, QColor tint, SymbolPainter symbols, qreal size = 20, QWidget* parent = nullptr);

  // The standard gray tint, drawn in the palette's secondary colour.
  static QColor gray();

  // The tile, border and glyph for a size, tint and palette.
  static SettingsIconLook look(qreal size, const QColor& tint, const QPalette& palette);

  // Paints the icon into `rect`'s top-left size x size square.
  static void paint(QPainter& painter, const QPointF& origin, qreal size, const QString& symbol, const QColor& tint,
                    const QPalette& palette, const SymbolPainter& symbols);

  const QString& symbol() const { return symbol_; }
  const QColor& tint() const { return tint_; }
  qreal size() const { return size_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  QColor tint_;
  SymbolPainter symbols_;
  qreal size_;
};

}  // namespace vuro
