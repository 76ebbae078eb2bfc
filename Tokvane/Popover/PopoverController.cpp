#include "Tokvane/Popover/PopoverController.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "TokvaneEngine/Model/AppModel.hpp"
#include "Tokvane/Popover/OutsideClickWatch.hpp"
#include "Tokvane/Popover/PanelStruts.hpp"
#include "Tokvane/Popover/PopoverPlacement.hpp"
#include "Tokvane/Popover/PopoverRoot.hpp"
#include "Tokvane/Popover/PopoverTransition.hpp"
#include "VuroDesktop/Compositor.hpp"
#include "VuroDesktop/ToolWindow.hpp"
#include "VuroTheme/AccessibleWindow.hpp"
#include "TokvaneQt/Windows/SwayPlacement.hpp"

namespace tokvane {

namespace {

// A frameless tool window, not a popup: Qt leaves popups out of the
// application's accessibility tree, so a screen reader would find nothing
// in the popover. On X11 it stays above other windows as a popup would,
// and names no parent window (vuro::ToolWindow).
Qt::WindowFlags popoverWindowFlags(bool wayland) {
  Qt::WindowFlags flags = vuro::ToolWindow::qtType() | Qt::FramelessWindowHint;
  if (!wayland) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

// How often, and how many times, sway is asked to put the window in its
// place while it has not mapped it yet.
constexpr int swayRetryMs = 20;
constexpr int swayAttempts = 25;

}  // namespace

// The popover's top-level window; tells the controller of every close.
class PopoverWindow final : public QWidget {
 public:
  PopoverWindow(PopoverController& controller, bool wayland)
      : QWidget(nullptr, popoverWindowFlags(wayland)), controller_(controller), wayland_(wayland) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    vuro::ToolWindow::setToolWindow(*this, true);
    setWindowTitle(QStringLiteral("Tokvane"));
    // Announced by its title when it opens.
    vuro::setAccessibleWindowRole(this);
  }

 protected:
  // Every way the window goes (our close, Qt's outside-click close, the
  // compositor or window manager taking it away) is a close.
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    controller_.didClose();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  // While the outside-click watch holds the pointer grab, a click anywhere
  // on the screen arrives here; one outside the window closes it.
  void mousePressEvent(QMouseEvent* event) override {
    if (!rect().contains(event->position().toPoint())) {
      close();
      return;
    }
    QWidget::mousePressEvent(event);
  }
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible() && isActiveWindow()) {
      controller_.activatedSinceShow_ = true;
    }
    // A tool window gets no grab: losing activation is the outside click.
    if (wayland_ && event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) close();
  }

 private:
  PopoverController& controller_;
  bool wayland_;
};

PopoverController::PopoverController(AppModel& model, Preferences& preferences, std::function<void()> onSettings,
                                     ProviderLocations locations, QObject* parent)
    : QObject(parent), model_(model) {
  wayland_ = QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
  window_ = new PopoverWindow(*this, wayland_);
  auto* layout = new QVBoxLayout(window_);
  layout->setContentsMargins(0, 0, 0, 0);
  PopoverRoot::Actions actions;
  QPointer<PopoverController> self(this);
  actions.onSettings = [self, onSettings = std::move(onSettings)] {
    if (self) self->close();
    if (onSettings) onSettings();
  };
  actions.onHeightChange = [self](double height) {
    if (self) self->contentHeightChanged(height);
  };
  root_ = new PopoverRoot(model, preferences, std::move(actions), std::move(locations), window_);
  layout->addWidget(root_);
  // The compositor places the window and keeps its top where it was when
  // it grows: one size for every tab, so switching never pushes the
  // bottom off the screen.
  if (wayland_) root_->measureEveryTab();
  // Rounded translucent corners only while a compositor draws them. The
  // window can show translucent pixels from the start, so the corners
  // follow a compositor that starts or stops; without one they are square
  // and opaque.
  auto& compositor = vuro::Compositor::Watch::instance();
  if (vuro::Compositor::windowsMayBeTranslucent()) window_->setAttribute(Qt::WA_TranslucentBackground);
  root_->setRoundedCorners(compositor.running());
  connect(&compositor, &vuro::Compositor::Watch::changed, root_, &PopoverRoot::setRoundedCorners);
  // Qt's Wayland plugin cannot change a window's opacity (and says so in
  // the log at every step of a fade): there the popover comes and goes at
  // once.
  transition_ = new PopoverTransition(*window_, PopoverTransition::platformFades());
  swayPlacer_.setInterval(swayRetryMs);
  connect(&swayPlacer_, &QTimer::timeout, this, &PopoverController::placeOnSway);
  // Until the content reports a height: 420 x 300.
  setWindowSize(static_cast<int>(PopoverHeight::initialMaxHeight * 0.5));
  if (!wayland_) {
    outsideWatch_ = new OutsideClickWatch(*window_, this);
    connect(outsideWatch_, &OutsideClickWatch::outside, this, &PopoverController::close);
  }
}

PopoverController::~PopoverController() {
  QObject::disconnect(stateConnection_);
  delete window_;
}

bool PopoverController::isShown() const { return window_->isVisible() && !transition_->isClosing(); }

QWidget* PopoverController::window() { return window_; }

void PopoverController::show(const PopoverAnchor& given) {
  if (transition_->isClosing()) transition_->finish();
  if (isShown()) return;
  PopoverAnchor anchor = given;
  if (!wayland_) {
    const std::optional<SwayPlacement> sway = SwayPlacement::locate();
    onSway_ = sway.has_value();
    if (sway) {
      // Under sway's XWayland only sway knows where the pointer is (over
      // the bar, a Wayland surface) and what the bars leave free.
      anchor.cursor = sway->pointer;
      anchor.screen = sway->output;
      anchor.available = sway->usable;
    } else if (!anchor.screen.isEmpty()) {
      // Where the window manager publishes no work area, the panels'
      // struts say where they are.
      anchor.available = panelFreeArea(anchor.screen, anchor.available);
    }
  }
  anchor_ = anchor;
  if (!anchor.available.isEmpty()) visibleHeight_ = anchor.available.height();
  height_.setScreen(visibleHeight_);
  if (auto target = targetHeight()) resizeTo(*target);
  if (!wayland_) moveTo(popoverOrigin(anchor, window_->size()));
  open_ = true;
  activatedSinceShow_ = false;
  shownAt_ = Clock::now();
  if (!wayland_) {
    // In no taskbar, pager or window switcher: a utility window, its
    // states written again for each mapping.
    window_->winId();
    vuro::ToolWindow::prepare(*window_);
    vuro::ToolWindow::keepOutOfTaskbar(*window_);
  }
  window_->show();
  transition_->appeared();
  window_->raise();
  window_->activateWindow();
  // Losing focus to another program closes the popover, once it had it.
  stateConnection_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive && activatedSinceShow_ && isShown()) close();
  });
  if (outsideWatch_ != nullptr) outsideWatch_->start();
  model_.refreshLimitsIfStale();
}

void PopoverController::close() {
  if (!isShown()) return;
  // Closed at once for everyone asking; the window fades out, then goes.
  didClose();
  transition_->close([this] { window_->close(); });
}

void PopoverController::contentHeightChanged(double height) {
  if (wayland_) {
    // Resized on the next show: a window that grows while shown would
    // grow down from where the compositor put its top.
    if (!isShown()) {
      if (auto target = targetHeight()) resizeTo(*target);
    }
    return;
  }
  if (!height_.report(height)) return;
  if (auto target = height_.target()) resizeTo(*target);
}

std::optional<int> PopoverController::targetHeight() const {
  if (wayland_) return fixedPopoverHeight(root_->tabHeights(), visibleHeight_);
  return height_.target();
}

void PopoverController::resizeTo(int height) {
  if (window_->size() == QSize(PopoverHeight::width, height)) return;
  setWindowSize(height);
  // A popover that grows or shrinks while open stays against its anchor.
  if (isShown() && anchor_ && !wayland_) moveTo(popoverOrigin(*anchor_, window_->size()));
}

void PopoverController::moveTo(QPoint origin) {
  window_->move(origin);
  if (!onSway_) return;
  // sway centres the window at its mapping and at every resize: it is
  // asked, until it knows the window, to put it here.
  swayOrigin_ = origin;
  swayAttemptsLeft_ = swayAttempts;
  swayPlacer_.start();
}

void PopoverController::placeOnSway() {
  if (!open_ || swayAttemptsLeft_-- <= 0 ||
      SwayPlacement::moveWindow(static_cast<uint32_t>(window_->winId()), swayOrigin_))
    swayPlacer_.stop();
}

void PopoverController::setWindowSize(int height) {
  // On Wayland the window's least and greatest size are its size: a
  // compositor that tiles windows (sway) floats one that cannot be resized.
  if (wayland_) window_->setFixedSize(PopoverHeight::width, height);
  else window_->resize(PopoverHeight::width, height);
}

void PopoverController::didClose() {
  if (!open_) return;
  open_ = false;
  if (outsideWatch_ != nullptr) outsideWatch_->stop();
  closedAt_ = Clock::now();
  QObject::disconnect(stateConnection_);
}

}  // namespace tokvane
