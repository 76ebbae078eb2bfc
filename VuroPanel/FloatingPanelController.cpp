#include "VuroPanel/FloatingPanelController.hpp"

#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "VuroPanel/PanelPlacement.hpp"
#include "VuroPaste/X11Desktop.hpp"
#include "VuroTheme/GlassSurface.hpp"

namespace vuro {

namespace {

QRect toPixels(const QRectF& frame) {
  return {static_cast<int>(std::lround(frame.x())), static_cast<int>(std::lround(frame.y())),
          static_cast<int>(std::lround(frame.width())), static_cast<int>(std::lround(frame.height()))};
}

QString screenKeyOf(const QScreen& screen) {
  return PanelPlacement::screenKey(screen.name(), QSizeF(screen.geometry().size()));
}

}  // namespace

FloatingPanelController::FloatingPanelController(QSize size, std::optional<qreal> cornerRadius, PanelOptions options,
                                                 QSettings* settings, QWidget* content)
    : panel_(std::make_unique<FloatingPanel>(size, options.resizable)),
      options_(std::move(options)),
      ownSettings_(settings == nullptr ? std::make_unique<QSettings>() : nullptr),
      settings_(settings != nullptr ? settings : ownSettings_.get()) {
  const qreal radius = cornerRadius.value_or(GlassSurface::panelCornerRadius());
  const GlassSurface::Floating floating = GlassSurface::floating(content, size, radius);
  shadowMargin_ = GlassSurface::floatingShadowMargin();
  if (auto* grid = qobject_cast<QGridLayout*>(panel_->layout())) {
    // The resizable panel's grid holds the grip; the surface goes beneath it.
    grid->addWidget(floating.view, 0, 0);
    floating.view->lower();
  } else {
    auto* column = new QVBoxLayout(panel_.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(floating.view);
  }
  if (options_.resizable) {
    panel_->resize(floating.size);
  } else {
    panel_->setFixedSize(floating.size);
  }
  if (options_.minSize) {
    const int margin = static_cast<int>(2 * shadowMargin_);
    panel_->setMinimumSize(options_.minSize->width() + margin, options_.minSize->height() + margin);
  }

  panel_->keyHandler = [this](QKeyEvent* event) { return keyHandler && keyHandler(event); };
  panel_->onResignKey = [this] {
    if (hidesOnResignKey && panel_->isVisible()) {
      if (changed_) saveFrame();
      panel_->orderOut();
      if (onDidHide) onDidHide();
    }
  };
  if (options_.frameAutosaveKey) {
    connect(panel_.get(), &FloatingPanel::moved, this, [this] {
      if (placing_ || panel_->geometry() == placed_) return;
      changed_ = true;
      saveFrame();
    });
    connect(panel_.get(), &FloatingPanel::resizeEnded, this, [this] {
      if (placing_ || panel_->geometry() == placed_) return;
      changed_ = true;
      saveFrame();
    });
  }
}

FloatingPanelController::FloatingPanelController(QSize size, std::optional<qreal> cornerRadius, QWidget* content)
    : FloatingPanelController(size, cornerRadius, PanelOptions{}, nullptr, content) {}

FloatingPanelController::~FloatingPanelController() = default;

bool FloatingPanelController::isVisible() const { return panel_->isVisible(); }

void FloatingPanelController::rememberPreviousWindow() {
  previousWindow_ = X11Desktop::activeWindow();
  if (!previousWindow_) return;
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (window->internalWinId() != 0 && static_cast<uint32_t>(window->internalWinId()) == *previousWindow_) {
      previousWindow_.reset();
      return;
    }
  }
}

QSize FloatingPanelController::minimumFrameSize() const {
  if (!options_.minSize) return panel_->size();
  const int margin = static_cast<int>(2 * shadowMargin_);
  return {options_.minSize->width() + margin, options_.minSize->height() + margin};
}

void FloatingPanelController::place(const QRect& frame) {
  placing_ = true;
  panel_->setGeometry(frame);
  placed_ = panel_->geometry();
  placing_ = false;
}

void FloatingPanelController::show() {
  rememberPreviousWindow();
  if (onWillShow) onWillShow();
  changed_ = false;
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRectF visible(screen->availableGeometry());
    std::optional<QRectF> restored;
    if (options_.frameAutosaveKey) {
      const QString key = PanelPlacement::frameKey(*options_.frameAutosaveKey, screenKeyOf(*screen));
      restored = PanelPlacement::restoredFrame(PanelPlacement::storedFrame(settings_->value(key)),
                                               QSizeF(minimumFrameSize()), visible);
    }
    if (restored) {
      place(toPixels(*restored));
    } else {
      const QSizeF size(panel_->size());
      place(toPixels(QRectF(PanelPlacement::centredOrigin(visible, size), size)));
    }
  }
  panel_->makeKeyAndOrderFront();
}

void FloatingPanelController::showBelow(const QRect& anchor) {
  rememberPreviousWindow();
  if (onWillShow) onWillShow();
  changed_ = false;
  QScreen* screen = nullptr;
  for (QScreen* candidate : QGuiApplication::screens()) {
    if (candidate->geometry().intersects(anchor)) {
      screen = candidate;
      break;
    }
  }
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QSizeF size(panel_->size());
    const QPointF origin = PanelPlacement::originNextTo(QRectF(anchor), size, QRectF(screen->availableGeometry()));
    place(toPixels(QRectF(origin, size)));
  }
  panel_->makeKeyAndOrderFront();
}

void FloatingPanelController::hide() {
  if (!panel_->isVisible()) return;
  if (changed_) saveFrame();
  panel_->orderOut();
  if (onDidHide) onDidHide();
}

void FloatingPanelController::toggle() {
  if (panel_->isVisible()) {
    hide();
  } else {
    show();
  }
}

void FloatingPanelController::saveFrame() {
  if (!options_.frameAutosaveKey) return;
  QScreen* screen = panel_->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QString key = PanelPlacement::frameKey(*options_.frameAutosaveKey, screenKeyOf(*screen));
  settings_->setValue(key, PanelPlacement::storedValue(QRectF(panel_->geometry())));
}

}  // namespace vuro
