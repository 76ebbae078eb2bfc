/*
 * Keeps a plain-text label in the muted colour derived from its parent's palette, or the
 * application's when it has no parent, and re-derives it whenever the palette or the parent
 * changes.
 */
#include "VuroSettings/SecondaryLabel.hpp"

#include <QApplication>
#include <QEvent>

#include "VuroSettings/SettingsColors.hpp"

namespace vuro {

SecondaryLabel::SecondaryLabel(const QString& text, int pixelSize, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  QFont small = font();
  small.setPixelSize(pixelSize);
  setFont(small);
  follow();
}

void SecondaryLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) follow();
}

void SecondaryLabel::follow() {
  // setPalette below sends a PaletteChange back through changeEvent, and this flag stops that from
  // re-entering.
  if (following_) return;
  following_ = true;
  const QPalette inherited = parentWidget() != nullptr ? parentWidget()->palette() : QApplication::palette();
  const QColor muted = SettingsColors::secondary(inherited);
  if (palette().color(QPalette::WindowText) != muted) {
    QPalette own = palette();
    own.setColor(QPalette::WindowText, muted);
    own.setColor(QPalette::Text, muted);
    setPalette(own);
  }
  following_ = false;
}

}  // namespace vuro
