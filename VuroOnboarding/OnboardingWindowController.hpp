#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "VuroOnboarding/OnboardingStep.hpp"
#include "VuroOnboarding/OnboardingView.hpp"

namespace vuro {

// A kit window that tells its controller when it closes, whatever closed it
// (its own close button, the window manager, Ctrl+W, the finish button).
class OnboardingWindow : public QWidget {
  Q_OBJECT

 public:
  explicit OnboardingWindow(QWidget* parent = nullptr);

 signals:
  void closing();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// Owns the first-run window: fixed at `size`, not resizable, not
// minimisable, not modal, moved by dragging its background. The flow's end,
// by the finish button or by closing the window on any step, runs
// `onFinish` exactly once for the life of the controller; a window shown
// again after that never runs it a second time. Main thread only.
class OnboardingWindowController : public QObject {
  Q_OBJECT

 public:
  OnboardingWindowController(QString title, QSize size, std::function<void()> onFinish, QObject* parent = nullptr);
  ~OnboardingWindowController() override;

  // Shows the steps from `startAt` (clamped into the list), the last step's
  // button titled `finishTitle`, in front. The first show builds and
  // centres the window; a show while it is up starts a new flow in the same
  // window, where the user left it. With no steps there is nothing to show:
  // no window, and the flow ends at once (a window that is up closes).
  void show(std::vector<OnboardingStep> steps, int startAt, const QString& finishTitle);

  // Called once per window, when it is built.
  std::function<void(QWidget& window)> onWindowCreated;
  // Called before each showing (to bring the window up with the focus).
  std::function<void(QWidget& window)> beforeShow;

  const QString& title() const { return title_; }
  QSize size() const { return size_; }
  bool finished() const { return finished_; }
  // Null before the first show and once the window closed.
  QWidget* window() const { return window_; }
  OnboardingView* view() const { return view_; }

 private:
  void finishOnce();

  QString title_;
  QSize size_;
  std::function<void()> onFinish_;
  bool finished_ = false;
  QPointer<OnboardingWindow> window_;
  QPointer<OnboardingView> view_;
};

}  // namespace vuro
