#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace vuro {

// How a key cap is drawn: its font, its size for a text, its colours, read
// from a palette so that light and dark follow the application.
namespace KeyCapLook {

// 12 px, medium weight, the system font.
QFont font(const QFont& base);
// At least 24 x 22, the text with 6 on either side.
QSize size(int textWidth);
constexpr int minimumWidth = 24;
constexpr int height = 22;
constexpr int padding = 6;
constexpr qreal radius = 5;
constexpr int spacing = 4;
// The primary text colour at 0.07 (fill) and 0.13 (0.5 px border).
QColor fill(const QPalette& palette);
QColor border(const QPalette& palette);
QColor text(const QPalette& palette);

}  // namespace KeyCapLook

// One key drawn as a small cap with its label.
class KeyCap : public QWidget {
  Q_OBJECT

 public:
  explicit KeyCap(const QString& text, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// A row of key caps, one per text, 4 apart, in order (equal texts repeat).
// A screen reader gets the keys joined with "+".
class KeyCaps : public QWidget {
  Q_OBJECT

 public:
  explicit KeyCaps(const QStringList& keys = {}, QWidget* parent = nullptr);

  const QStringList& keys() const { return keys_; }
  void setKeys(const QStringList& keys);

 private:
  QStringList keys_;
};

}  // namespace vuro
