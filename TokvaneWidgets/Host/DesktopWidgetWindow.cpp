#include "TokvaneWidgets/Host/DesktopWidgetWindow.hpp"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "VuroDesktop/Compositor.hpp"
#include "TokvaneQt/Appearance/Appearance.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/FocusRing.hpp"
#include "TokvaneWidgets/Host/WindowHints.hpp"

namespace tokvane::widgets {

namespace {

// The refresh button for the keyboard: the widget paints its symbol, this
// adds only the focus ring while it has the keyboard focus. Clicks go through it to the
// window, which tells a click on the button from a drag.
class RefreshKey final : public QAbstractButton {
 public:
  explicit RefreshKey(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Refresh"));
    setToolTip(QStringLiteral("Refresh"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    FocusRing::paintFor(painter, *this, rect(), 4);
  }
  // Space presses as on any button; Return and Enter too.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      click();
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }
};

}  // namespace

DesktopWidgetWindow::DesktopWidgetWindow(WidgetKind kind, bool translucent) : WidgetView(kind, nullptr) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
  setWindowTitle(
      QString::fromUtf8(info(kind).displayName.data(), static_cast<qsizetype>(info(kind).displayName.size())));
  // On a desktop that can show translucent windows the window always can,
  // and its corners follow the compositor as it starts and stops: rounded
  // over one, square and opaque without.
  if (translucent || vuro::Compositor::windowsMayBeTranslucent()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  setRoundedCorners(translucent);
  connect(&vuro::Compositor::Watch::instance(), &vuro::Compositor::Watch::changed, this,
          [this](bool running) { setRoundedCorners(running); });
  setAttribute(Qt::WA_ShowWithoutActivating);
  refresh_ = new RefreshKey(this);
  connect(refresh_, &QAbstractButton::clicked, this, &DesktopWidgetWindow::refreshClicked);
  const auto place = [this] {
    const QRect rect = refreshButtonRect().toAlignedRect();
    refresh_->setGeometry(rect);
    refresh_->setVisible(!rect.isEmpty());
  };
  connect(this, &WidgetView::modelChanged, this, place);
  place();
}

void DesktopWidgetWindow::showOnDesktop(QPoint position) {
  move(position);
  winId();  // the native window exists from here on; hints set before this are lost
  WindowHints::setBeforeShow(*this);
  show();
  WindowHints::requestAfterShow(*this);
}

void DesktopWidgetWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return WidgetView::mousePressEvent(event);
  pressed_ = true;
  dragging_ = false;
  pressGlobal_ = event->globalPosition().toPoint();
  pressWindow_ = pos();
}

void DesktopWidgetWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const QPoint delta = event->globalPosition().toPoint() - pressGlobal_;
  if (!dragging_ && delta.manhattanLength() < QApplication::startDragDistance()) return;
  dragging_ = true;
  move(pressWindow_ + delta);
}

void DesktopWidgetWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return WidgetView::mouseReleaseEvent(event);
  pressed_ = false;
  if (dragging_) {
    dragging_ = false;
    emit moved(pos());
    return;
  }
  if (refreshButtonRect().contains(event->position())) {
    emit refreshClicked();
  } else {
    emit openClicked();
  }
}

void DesktopWidgetWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  if (kind() == WidgetKind::small) {
    QMenu* providers = menu.addMenu(QStringLiteral("Provider"));
    auto* group = new QActionGroup(providers);
    for (ProviderID provider : allProviders) {
      const auto name = displayName(provider);
      QAction* action = providers->addAction(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
      action->setCheckable(true);
      action->setChecked(provider == model().provider);
      group->addAction(action);
      connect(action, &QAction::triggered, this, [this, provider] { emit providerChosen(provider); });
    }
    menu.addSeparator();
  }
  connect(menu.addAction(QStringLiteral("Remove Widget")), &QAction::triggered, this,
          &DesktopWidgetWindow::removeRequested);
  connect(menu.addAction(QStringLiteral("Add Widget\u2026")), &QAction::triggered, this,
          &DesktopWidgetWindow::addRequested);
  menu.exec(event->globalPos());
}

}  // namespace tokvane::widgets
