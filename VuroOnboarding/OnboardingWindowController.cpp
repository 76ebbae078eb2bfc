/*
 * OnboardingWindow reports a close through its `closing` signal; the controller builds one such
 * window on the first show, places a new OnboardingView in it on each show, and treats that signal
 * as the end of the flow. The view's finish callback only closes the window, so the finish button
 * and every other close take the same path into finishOnce. That path, guarded by finished_, lets
 * go of the window and the view and then runs onFinish.
 */
#include "VuroOnboarding/OnboardingWindowController.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "VuroOnboarding/OnboardingView.hpp"
#include "VuroTheme/AccessibleWindow.hpp"
#include "VuroTheme/GlassSurface.hpp"

namespace vuro {

OnboardingWindow::OnboardingWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setAccessibleWindowRole(this);
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) emit closing();
}

OnboardingWindowController::OnboardingWindowController(QString title, QSize size, std::function<void()> onFinish,
                                                       QObject* parent)
    : QObject(parent), title_(std::move(title)), size_(size), onFinish_(std::move(onFinish)) {}

OnboardingWindowController::~OnboardingWindowController() {
  // Possibly from inside the window's own close: let the loop delete it.
  if (window_ != nullptr) {
    // Disconnecting first keeps the window's signals from reaching a controller that is being
    // destroyed; onFinish is not run from here.
    window_->disconnect(this);
    window_->hide();
    window_->deleteLater();
  }
}

void OnboardingWindowController::show(std::vector<OnboardingStep> steps, int startAt, const QString& finishTitle) {
  if (steps.empty()) {
    if (window_ != nullptr) {
      // Closing the window reaches finishOnce through `closing`.
      window_->close();
    } else {
      finishOnce();
    }
    return;
  }
  // The finish button closes the window; closing ends the flow.
  auto finish = [self = QPointer<OnboardingWindowController>(this)] {
    // The guard makes a finish that runs after the controller is gone do nothing.
    if (self != nullptr && self->window_ != nullptr) self->window_->close();
  };
  auto* view = new OnboardingView(std::move(steps), startAt, finishTitle, finish);
  view->setFixedSize(size_);
  view_ = view;

  const bool first = window_ == nullptr;
  if (first) {
    window_ = new OnboardingWindow;
    window_->setWindowTitle(title_);
    connect(window_, &OnboardingWindow::closing, this, [this] { finishOnce(); });
  }
  // A new flow replaces the old one in place.
  for (QWidget* old : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // The new view is not a child of the window yet, so only the earlier contents are hidden and
    // then deleted from the event loop.
    old->hide();
    old->deleteLater();
  }
  GlassSurface::configure(*window_, view, size_);
  window_->setFixedSize(size_);
  if (first) {
    if (onWindowCreated) onWindowCreated(*window_);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // On an available area of 1920 x 1040 at (0, 0), the centre (959, 519) minus half of 600 x
      // 400 places the window at (659, 319).
      window_->move(area.center() - QPoint(size_.width() / 2, size_.height() / 2));
    }
  }
  if (beforeShow) beforeShow(*window_);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void OnboardingWindowController::finishOnce() {
  // Later calls return at once, so a window shown again after the flow has ended still closes
  // without running onFinish.
  if (finished_) return;
  finished_ = true;
  if (window_ != nullptr) {
    window_->disconnect(this);
    window_->deleteLater();
    window_ = nullptr;
  }
  view_ = nullptr;
  // The handler may delete this controller: nothing of it is used after.
  const std::function<void()> onFinish = onFinish_;
  if (onFinish) onFinish();
}

}  // namespace vuro
