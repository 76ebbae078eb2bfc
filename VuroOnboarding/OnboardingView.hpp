#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "VuroOnboarding/OnboardingFlow.hpp"
#include "VuroOnboarding/OnboardingStep.hpp"

class QPushButton;
class QParallelAnimationGroup;

namespace vuro {

class StepDots;

// The body of the first-run window: the current step's content over the
// bottom row (the step dots at the left; at the right the skip link while
// the step says it is unfinished, and the main button, Return's default
// action). Both buttons move to the next step, sliding the new content in;
// on the last step they run `finish`. A one-second tick asks the current
// step's check again, so the skip link follows it within about a second.
// `steps` must not be empty.
class OnboardingView : public QWidget {
  Q_OBJECT

 public:
  OnboardingView(std::vector<OnboardingStep> steps, int startAt, QString finishTitle, std::function<void()> finish,
                 QWidget* parent = nullptr);
  ~OnboardingView() override;

  static constexpr int horizontalPadding = 28;
  static constexpr int topPadding = 36;
  static constexpr int bottomPadding = 24;
  static constexpr int tickMilliseconds = 1000;
  static constexpr int slideMilliseconds = 500;
  // The main button in the large control size.
  static constexpr int mainButtonHeight = 28;
  static constexpr int mainButtonMinimumWidth = 96;
  static constexpr int mainButtonPadding = 16;

  // What the buttons and Return do.
  void advance();

  int index() const { return flow_.index(); }
  const OnboardingStep& currentStep() const;
  const OnboardingLook& look() const { return look_; }
  int ticks() const { return ticks_; }
  // The current step's content (the one sliding in while the slide runs).
  QWidget* content() const { return content_; }
  QPushButton* mainButton() const { return main_; }
  QPushButton* skipButton() const { return skip_; }
  StepDots* dots() const { return dots_; }
  bool isSliding() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void tick();
  void refresh();
  void showStep(bool slide);
  // Puts the buttons after `content`'s controls in the order of Tab.
  void placeButtonsAfter(QWidget* content);
  void endSlide();

  std::vector<OnboardingStep> steps_;
  OnboardingFlow flow_;
  QString finishTitle_;
  std::function<void()> finish_;
  OnboardingLook look_;
  int ticks_ = 0;

  QWidget* stage_ = nullptr;
  QPointer<QWidget> content_;
  QPointer<QWidget> leaving_;
  QParallelAnimationGroup* slide_ = nullptr;
  StepDots* dots_ = nullptr;
  QPushButton* skip_ = nullptr;
  QPushButton* main_ = nullptr;
  QTimer timer_;
};

}  // namespace vuro
