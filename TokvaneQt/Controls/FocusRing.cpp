#include "TokvaneQt/Controls/FocusRing.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>
#include <algorithm>

namespace tokvane::FocusRing {

namespace {

// Turns a window's keyboard state on or off and redraws the control that
// holds its focus, whose ring comes or goes.
void setKeyboardUse(QWidget* window, bool used) {
  if (window == nullptr || window->testAttribute(Qt::WA_KeyboardFocusChange) == used) return;
  window->setAttribute(Qt::WA_KeyboardFocusChange, used);
  if (QWidget* focused = window->focusWidget()) {
    focused->update();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(focused)) area->viewport()->update();
  }
}

// Follows the input of the whole application: a mouse press ends the
// keyboard use of its window, a key pressed in a control (not typed into a
// text field, where the caret shows the place) starts it, and a window shows
// without it. Qt itself starts it on Tab and on shortcuts.
class InputWatch final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: setKeyboardUse(widget->window(), false); break;
      case QEvent::KeyPress:
        if (!widget->testAttribute(Qt::WA_InputMethodEnabled)) setKeyboardUse(widget->window(), true);
        break;
      case QEvent::Show:
        if (widget->isWindow()) setKeyboardUse(widget, false);
        break;
      default: break;
    }
    return false;
  }
};

}  // namespace

bool isShown(const QWidget& widget) {
  const QWidget* window = widget.window();
  return widget.hasFocus() && window != nullptr && window->testAttribute(Qt::WA_KeyboardFocusChange);
}

QColor color(const QPalette& palette) {
  // The accent as text takes it (the link colour), which stands out from
  // the window in both appearances; the selection's fill is darker, to
  // carry white text, and too dark for a thin line on a dark window.
  QColor ring = palette.color(QPalette::Active, QPalette::Link);
  ring.setAlpha(255);
  return ring;
}

void paint(QPainter& painter, const QRectF& bounds, qreal radius, const QPalette& palette) {
  const qreal half = strokeWidth / 2;
  const QRectF path = bounds.adjusted(half, half, -half, -half);
  if (path.isEmpty()) return;
  const qreal corner = std::clamp(radius - half, 0.0, std::min(path.width(), path.height()) / 2);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color(palette), strokeWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(path, corner, corner);
  painter.restore();
}

void paintFor(QPainter& painter, const QWidget& widget, const QRectF& bounds, qreal radius) {
  if (isShown(widget)) paint(painter, bounds, radius, widget.palette());
}

void watchInput() {
  static InputWatch* watch = nullptr;
  if (watch != nullptr || qApp == nullptr) return;
  watch = new InputWatch(qApp);
  qApp->installEventFilter(watch);
}

}  // namespace tokvane::FocusRing
