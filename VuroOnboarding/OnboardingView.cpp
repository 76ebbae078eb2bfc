/*
 * Lays out the first-run window's body: a stage that fills the space above a bottom row of step
 * dots, the skip link and the main button. The OnboardingFlow holds the step index. advance moves
 * it and either builds and shows the next step's content, sliding the old page out to the left and
 * the new one in from the right, or runs `finish` after the last step. refresh recomputes an
 * OnboardingLook from the flow and the current step's check on every tick and after each move, and
 * touches the widgets only when that look has changed.
 */
#include "VuroOnboarding/OnboardingView.hpp"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "VuroOnboarding/StepDots.hpp"
#include "VuroTheme/GlassSurface.hpp"
#include "VuroDesktop/Motion.hpp"

namespace vuro {

namespace {

// A step's content in the room the bottom row leaves: as wide as that room
// and centred in its height.
QWidget* page(QWidget* content, QWidget* stage) {
  auto* holder = new QWidget(stage);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addStretch(1);
  // A step without a content builder still gets an empty holder, so content_ is set after any
  // showStep.
  if (content != nullptr) column->addWidget(content);
  column->addStretch(1);
  return holder;
}

}  // namespace

OnboardingView::OnboardingView(std::vector<OnboardingStep> steps, int startAt, QString finishTitle,
                               std::function<void()> finish, QWidget* parent)
    : QWidget(parent),
      steps_(std::move(steps)),
      flow_(static_cast<int>(steps_.size()), startAt),
      finishTitle_(std::move(finishTitle)),
      finish_(std::move(finish)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(horizontalPadding, topPadding, horizontalPadding, bottomPadding);
  stage_ = new QWidget;
  stage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Resizes of the stage reach eventFilter, which ends any slide and refits the content to the new
  // size.
  stage_->installEventFilter(this);
  column->addWidget(stage_, 1);

  auto* row = new QHBoxLayout;
  dots_ = new StepDots;
  row->addWidget(dots_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  skip_ = new QPushButton(skipTitle());
  skip_->setFlat(true);
  skip_->setCursor(Qt::PointingHandCursor);
  QPalette link = skip_->palette();
  // The flat skip button takes the palette's link colour for its text, so it reads as a link.
  link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
  skip_->setPalette(link);
  row->addWidget(skip_, 0, Qt::AlignVCenter);
  main_ = new QPushButton;
  GlassSurface::primaryGlassButtonStyle(*main_);
  main_->setMinimumHeight(mainButtonHeight);
  row->addWidget(main_, 0, Qt::AlignVCenter);
  column->addLayout(row);

  connect(skip_, &QPushButton::clicked, this, [this] { advance(); });
  connect(main_, &QPushButton::clicked, this, [this] { advance(); });
  // Return (and the keypad's Enter) is the main button's, wherever the
  // focus is in the window.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { advance(); });
  }

  timer_.setInterval(tickMilliseconds);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  timer_.start();

  // With no steps nothing is shown; refresh still runs, giving zero dots and the finish title,
  // since isLast holds for an empty flow.
  if (!steps_.empty()) showStep(false);
  refresh();
}

OnboardingView::~OnboardingView() { timer_.stop(); }

void OnboardingView::placeButtonsAfter(QWidget* content) {
  // A step's content is made after the buttons; Tab still reaches its
  // controls first, as they are read, then "Skip for now" and the main
  // button.
  QWidget* last = nullptr;
  // One lap of the focus chain, from main_ back round to it, keeps the last tab-focusable widget
  // inside the content in the chain's current order.
  for (QWidget* stop = main_->nextInFocusChain(); stop != main_; stop = stop->nextInFocusChain()) {
    if (content->isAncestorOf(stop) && (stop->focusPolicy() & Qt::TabFocus) != 0) last = stop;
  }
  // A page with no tab stops leaves the order unchanged.
  if (last == nullptr) return;
  QWidget::setTabOrder(last, skip_);
  QWidget::setTabOrder(skip_, main_);
}

const OnboardingStep& OnboardingView::currentStep() const { return steps_.at(static_cast<size_t>(flow_.index())); }

bool OnboardingView::isSliding() const { return slide_ != nullptr; }

void OnboardingView::advance() {
  if (steps_.empty()) return;
  if (flow_.advance() == OnboardingFlow::Advance::finished) {
    // `finish` may close the window; nothing of this view is used after it.
    if (finish_) {
      // The copy keeps the callable alive even if running it destroys this view and with it
      // finish_.
      const std::function<void()> finish = finish_;
      finish();
    }
    return;
  }
  showStep(true);
  refresh();
}

void OnboardingView::tick() {
  ++ticks_;
  refresh();
}

void OnboardingView::refresh() {
  std::optional<bool> complete;
  // The check runs on every refresh, so once a second from the timer; a step without one gives
  // nullopt and never shows the skip link.
  if (!steps_.empty() && currentStep().isComplete) complete = currentStep().isComplete();
  const OnboardingLook look = onboardingLook(flow_, finishTitle_, complete);
  // The empty-text test keeps the first refresh from being skipped when the computed look happens
  // to equal the default look_.
  if (look == look_ && !main_->text().isEmpty()) return;
  look_ = look;
  dots_->set(look_.dots, look_.currentDot);
  main_->setText(look_.mainTitle);
  // The large control size: room on both sides of any title.
  main_->setMinimumWidth(std::max(mainButtonMinimumWidth,
                                  main_->fontMetrics().horizontalAdvance(look_.mainTitle) + 2 * mainButtonPadding));
  skip_->setVisible(look_.showsSkip);
}

void OnboardingView::showStep(bool slide) {
  // A slide still running is finished first (its leaving page deleted), so the current content can
  // become the new leaving_.
  endSlide();
  const OnboardingStep& step = currentStep();
  QWidget* next = page(step.content ? step.content() : nullptr, stage_);
  next->setObjectName(step.id);
  placeButtonsAfter(next);
  const QRect area = stage_->rect();
  // The swap is instant when not asked to slide, with motion off, with nothing shown yet or while
  // the window is hidden; the old page is deleted at once.
  if (!slide || !Motion::enabled() || content_ == nullptr || !isVisible()) {
    delete content_;
    content_ = next;
    next->setGeometry(area);
    next->show();
    return;
  }
  leaving_ = content_;
  content_ = next;
  // On a stage 400 wide at (0, 0) the new page starts at (400, 0) and moves to (0, 0) while the
  // old one goes from (0, 0) to (-400, 0).
  next->setGeometry(area.translated(area.width(), 0));
  next->show();
  // The animations are children of the group, so deleting the group deletes them too.
  slide_ = new QParallelAnimationGroup(this);
  auto move = [this](QWidget* widget, QPoint from, QPoint to) {
    auto* animation = new QPropertyAnimation(widget, "pos", slide_);
    animation->setDuration(slideMilliseconds);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(from);
    animation->setEndValue(to);
    slide_->addAnimation(animation);
  };
  move(leaving_, area.topLeft(), area.topLeft() - QPoint(area.width(), 0));
  move(next, next->pos(), area.topLeft());
  connect(slide_, &QParallelAnimationGroup::finished, this, [this] { endSlide(); });
  slide_->start();
}

void OnboardingView::endSlide() {
  if (slide_ != nullptr) {
    QParallelAnimationGroup* group = slide_;
    // slide_ is cleared before the group is stopped, so isSliding is already false and a re-entry
    // finds no slide to end.
    slide_ = nullptr;
    group->stop();
    // Deferred, since endSlide can run from inside this group's own finished signal.
    group->deleteLater();
  }
  // leaving_ is a QPointer, so it is null once the page is gone and deleting it does nothing.
  delete leaving_;
  // Snaps the content to the stage, covering a slide cut short midway and a stage that has just
  // been resized.
  if (content_ != nullptr) content_->setGeometry(stage_->rect());
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
  // The content fills the stage whatever its size (a slide ends first).
  if (watched == stage_ && event->type() == QEvent::Resize) endSlide();
  // The event is never consumed; the stage still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

}  // namespace vuro
