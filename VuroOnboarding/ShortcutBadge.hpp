#pragma once

#include <QString>
#include <QWidget>

namespace vuro {

// A keyboard shortcut shown as a rounded badge: the text as given (already
// formatted by the caller), 22 pixels semibold, padded 16 left and right and
// 8 top and bottom, over a rounded rectangle (radius 10) of the text colour
// at opacity 0.08.
class ShortcutBadge : public QWidget {
  Q_OBJECT

 public:
  explicit ShortcutBadge(QString text, QWidget* parent = nullptr);

  static constexpr int fontPixelSize = 22;
  static constexpr int horizontalPadding = 16;
  static constexpr int verticalPadding = 8;
  static constexpr qreal cornerRadius = 10;
  static constexpr qreal fillOpacity = 0.08;

  const QString& text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace vuro
